#pragma once

#include <thread>

// Loads the system's font list and resolves the dialog's font on a thread of its own, so
// that the first window does not wait for the font configuration to be read. Started before
// a long task of the user-interface thread (the engine's start), which it overlaps; the
// destructor waits for it. The font database is safe to use from several threads, and the
// user-interface thread simply finds it filled.
class FontWarmUp
{
public:
    FontWarmUp();
    ~FontWarmUp();
    FontWarmUp(const FontWarmUp&) = delete;
    FontWarmUp& operator=(const FontWarmUp&) = delete;

    // Waits until the fonts are loaded.
    void wait();

private:
    std::thread m_thread;
};
