#pragma once

#include <QByteArray>

// Only web pages pass between the two browsers: what this side forwards and what it takes
// from its friend both begin with "http:" or "https:" (case-sensitive, at the start).
inline bool isWebUrl(const QByteArray& url)
{
    return url.startsWith("http:") || url.startsWith("https:");
}
