#pragma once

#include "support/rawpeer.h"
#include "support/testwindow.h"

// A started window whose stored friend is 127.0.0.1, with a raw peer that it accepted.
struct LinkedWindow
{
    LinkedWindow();
    TestWindow w;
    RawPeer peer;
};
