#pragma once

#include <QByteArray>
#include <QUrl>

// The longest address the browser loads, in bytes.
inline constexpr qsizetype kMaxAddressBytes = 2 * 1024 * 1024;

// The URL the browser loads for an address as the user or a friend gives it: it may lack its
// scheme ("example.com"), which is then completed. Empty for the empty text.
QUrl urlFromAddress(const QByteArray& address);

// Whether the browser begins to load url at all; it ignores anything else without a word.
bool isLoadableUrl(const QUrl& url);

// Whether text typed into the address field is an address: it names its scheme, or has a dot,
// or names localhost, and the browser can load what it names. Words ("weather today") are not.
bool isAddressText(const QByteArray& text);
