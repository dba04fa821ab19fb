#pragma once

#include <optional>
#include <span>

#include <QByteArray>
#include <QByteArrayView>

// The commands one copy sends the other. A text matches a command when it begins with the
// command's prefix, letter case and position exact; the payload is the text after its first
// colon ("CloseDownConnection" has none).
enum class Command
{
    None, // no prefix matches; such a text is ignored
    CloseDownConnection,
    SetText,
    SetPort,
    CheckVersion,
    Test1,
    TestFailed,
    Reset,
    Display,
    Navigate,
};

struct CommandRow
{
    QByteArrayView prefix;
    Command command;
};

// The rows in the order in which received texts are tested against them.
std::span<const CommandRow> commandTable();

struct ClassifiedCommand
{
    Command command = Command::None;
    QByteArray payload;
};

ClassifiedCommand classifyCommand(QByteArrayView text);

// The decimal integer at the start of text, read as the C runtime's atoi does: leading white
// space skipped, an optional sign, then digits up to the first other character. Empty when no
// digit follows. A value beyond int saturates at INT_MIN or INT_MAX, as strtol does for long.
std::optional<int> leadingInteger(QByteArrayView text);

// True when text must not be sent to the friend: it contains "doubleclick", "/ads." or
// "/ads/" anywhere, letter case exact.
bool containsBlockedText(QByteArrayView text);
