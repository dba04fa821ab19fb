#pragma once

#include <QByteArrayView>

// The text rules that every reader of INI-form files here shares (the profile, Internet
// Shortcut files), so that a value reads the same wherever it is stored.

// c with A-Z folded to a-z; every other byte as it is.
constexpr char asciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// Section and key names compare without regard to ASCII case.
bool sameIniName(QByteArrayView a, QByteArrayView b);

// A value as the reader hands it out: white space trimmed, then one pair of matching
// enclosing quotes (double or single) removed.
QByteArrayView unquotedIniValue(QByteArrayView raw);
