#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>

class QObject;
class QWidget;

// Styles and answers of the program's message boxes.
enum : unsigned
{
    MB_OK = 0x0,
    MB_YESNO = 0x4,
    MB_ICONQUESTION = 0x20,
    // The second button (No) is the default: what a stray Enter answers.
    MB_DEFBUTTON2 = 0x100,
    MB_ICONWARNING = 0x30,
};
enum : int
{
    IDOK = 1,
    IDCANCEL = 2,
    IDYES = 6,
    IDNO = 7,
};

struct MessageBoxRequest
{
    // Plain text, never markup (it may hold what a friend or a page sent), shown up to
    // kMaxBoxText bytes.
    QByteArray text;
    unsigned type = MB_OK;
    // When nonzero, a box left unanswered this long closes by itself as if answered No
    // (or OK for a box without a No button).
    std::chrono::milliseconds timeout{0};
    // When set, the box closes as if answered No once this object is destroyed: a question
    // about something that can go away while the box is open.
    QObject* endsWith = nullptr;
    // When set, a short plain-text line shown in a large font above the text: what the
    // user must read out or compare at a glance.
    QByteArray headline = {};
};

inline constexpr qsizetype kMaxBoxText = 8000;

// Shows modal message boxes. A box runs a nested event loop until it is answered, so socket
// work, posted events and the browser's events go on while it is open; callers must expect
// the program's state to have changed when show() returns.
class MessageBoxes
{
public:
    virtual ~MessageBoxes();
    virtual int show(QWidget* owner, const MessageBoxRequest& request) = 0;
};

// The real boxes: QMessageBox, caption = programTitle().
class QtMessageBoxes final : public MessageBoxes
{
public:
    int show(QWidget* owner, const MessageBoxRequest& request) override;
};
