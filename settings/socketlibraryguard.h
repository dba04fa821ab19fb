#pragma once

#include <QByteArray>
#include <QList>

#include "link/ipv4.h"

// Brackets a use of the socket library. The library here needs no start, so starting
// cannot fail; the guard still records that it started, as its callers expect.
class CSocketLibraryGuard
{
public:
    CSocketLibraryGuard();
    ~CSocketLibraryGuard();
    CSocketLibraryGuard(const CSocketLibraryGuard&) = delete;
    CSocketLibraryGuard& operator=(const CSocketLibraryGuard&) = delete;

    // Rebuilds text as this computer's IPv4 addresses, one per line, and returns true; false,
    // with text left as it was, when the interfaces cannot be listed or none has an address.
    bool ListLocalAddresses(QByteArray& text) const;
    bool started() const { return m_bStarted; }

private:
    bool m_bStarted;
};

// The addresses as dotted decimal text, each followed by a line feed, in the given order.
QByteArray formatAddressList(const QList<IPv4Address>& addresses);
