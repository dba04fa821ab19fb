#pragma once

#include <thread>

// Reads what the first window needs from the desktop, on a thread of its own: the system's
// font list with the dialog's font, and the image format plug-ins that the first icons are
// read with. Started before a long task of the user-interface thread (the engine's start),
// which it overlaps, so that the window is not built while these are read; the destructor
// waits for it. The font database and the plug-in loader are safe to use from several
// threads, and the user-interface thread simply finds them filled.
class DesktopWarmUp
{
public:
    DesktopWarmUp();
    ~DesktopWarmUp();
    DesktopWarmUp(const DesktopWarmUp&) = delete;
    DesktopWarmUp& operator=(const DesktopWarmUp&) = delete;

    // Waits until everything is read.
    void wait();

private:
    std::thread m_thread;
};
