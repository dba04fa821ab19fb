#pragma once

class QWidget;

// A window that is maximised or full screen must take the size the window manager gives it:
// a Wayland compositor ends the client whose window keeps another size. A fixed-size window
// (a dialog, a message box) lifts the size limit on its native window while it is in such a
// state, and takes it back once restored; its widget keeps its fixed size for the restore.
// Makes the widget's native window if it has none yet. A client's own request (a title bar
// drawn by Qt, a program's call) reaches the window's state before the window manager's
// answer is applied, so the answer is not cut to the fixed size.
void FollowWindowManagerSizes(QWidget* window);
