#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <array>
#include <optional>

// An IPv4 address as four bytes, most significant first, as the profile and the address field
// hold it.
using IPv4Address = std::array<quint8, 4>;

// The address as one number, the first byte in the most significant position.
constexpr quint32 packIPv4(const IPv4Address& a)
{
    return quint32(a[0]) << 24 | quint32(a[1]) << 16 | quint32(a[2]) << 8 | quint32(a[3]);
}

constexpr IPv4Address unpackIPv4(quint32 packed)
{
    return {quint8(packed >> 24), quint8(packed >> 16), quint8(packed >> 8), quint8(packed)};
}

// Dotted decimal text, first byte first: "192.168.0.5".
QByteArray dottedIPv4(const IPv4Address& address);

// Reads dotted decimal text: four numbers of 0 to 255, each of one to three digits, and
// nothing else. Nothing for any other text.
std::optional<IPv4Address> parseDottedIPv4(const QByteArray& text);
