#pragma once

#include <cstdio>
#include <cstdlib>

// Ends the fuzz run with a message when an invariant does not hold.
inline void check(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}
