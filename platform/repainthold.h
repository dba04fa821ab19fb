#pragma once

#include <chrono>

class QWidget;

// Holds back the repaint of a window for a short while: the first steps of work that another
// part of the program has just started (a page's load, whose request the engine sends from
// the same message loop) then run before the window's controls are painted, rather than after
// them. What the window is to show is painted when the hold ends, all in one go; a window that
// is shown, resized or exposed meanwhile is painted at once, as ever.
//
// A new hold on a window that is held already ends at the later of the two times.
void HoldRepaint(QWidget* window, std::chrono::milliseconds duration);
