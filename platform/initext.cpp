/*
 * Compares INI names and unwraps values without copying; the returned view points into the
 * caller's bytes.
 */
#include "platform/initext.h"

bool sameIniName(QByteArrayView a, QByteArrayView b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (asciiLower(a[i]) != asciiLower(b[i]))
            return false;
    }
    return true;
}

QByteArrayView unquotedIniValue(QByteArrayView raw)
{
    QByteArrayView value = raw.trimmed();
    // Two characters at least, so a lone quote isn't taken for a pair.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
        value = value.sliced(1, value.size() - 2);
    return value;
}
