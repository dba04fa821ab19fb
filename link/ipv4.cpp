/*
 * Turns four-byte addresses into dotted decimal text and strictly parses such text back, yielding
 * nothing on malformed input.
 */
#include "link/ipv4.h"

#include <QList>

QByteArray dottedIPv4(const IPv4Address& address)
{
    return QByteArray::number(address[0]) + '.' + QByteArray::number(address[1]) + '.' +
           QByteArray::number(address[2]) + '.' + QByteArray::number(address[3]);
}

std::optional<IPv4Address> parseDottedIPv4(const QByteArray& text)
{
    const QList<QByteArray> parts = text.split('.');
    // The split keeps empty parts, so "1.2.3." also gives four; its empty last part is refused
    // below.
    if (parts.size() != 4)
        return std::nullopt;
    IPv4Address address{};
    for (qsizetype i = 0; i < 4; ++i) {
        const QByteArray& part = parts[i];
        // Three digits keep value at 999 or less; "010" reads as decimal 10.
        if (part.isEmpty() || part.size() > 3)
            return std::nullopt;
        int value = 0;
        for (const char c : part) {
            if (c < '0' || c > '9')
                return std::nullopt;
            value = value * 10 + (c - '0');
        }
        if (value > 255)
            return std::nullopt;
        address[size_t(i)] = quint8(value);
    }
    return address;
}
