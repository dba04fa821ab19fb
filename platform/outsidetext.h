#pragma once

#include <QByteArray>
#include <QByteArrayView>

// Text that comes from outside the program (a friend, a page, a router) is shown as plain
// text and only up to a length a person can read: laying out megabytes in a label or a box
// would hold the window for seconds. These are the bounds, in bytes of UTF-8.
inline constexpr qsizetype kMaxNoticeText = 4000;
inline constexpr qsizetype kMaxLabelText = 256;
inline constexpr qsizetype kMaxLineText = 1024;

// text itself when it holds at most maxBytes bytes; otherwise its first bytes, cut at the
// start of a UTF-8 character, followed by an ellipsis, maxBytes bytes in all at most.
QByteArray boundedText(QByteArrayView text, qsizetype maxBytes);
