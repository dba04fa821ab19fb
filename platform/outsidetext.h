#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// Text that comes from outside the program (a friend, a page, a router) is shown as plain
// text and only up to a length a person can read: laying out megabytes in a label or a box
// would hold the window for seconds. These are the bounds, in bytes of UTF-8.
inline constexpr qsizetype kMaxNoticeText = 4000;
inline constexpr qsizetype kMaxLabelText = 256;
inline constexpr qsizetype kMaxLineText = 1024;

// text itself when it holds at most maxBytes bytes; otherwise its first bytes, cut at the
// start of a UTF-8 character, followed by an ellipsis, maxBytes bytes in all at most.
QByteArray boundedText(QByteArrayView text, qsizetype maxBytes);

// text for a window title, shown as it is: Qt takes "[*]" in a title for the mark of unsaved
// changes and removes it, unless it is doubled.
QString literalWindowTitle(QString text);
