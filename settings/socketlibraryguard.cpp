#include "settings/socketlibraryguard.h"

#include "platform/localaddresses.h"

// Sockets need no library start here, so the start always succeeds and its release, which
// m_bStarted would call for, has nothing to do.
CSocketLibraryGuard::CSocketLibraryGuard()
    : m_bStarted(true)
{}

CSocketLibraryGuard::~CSocketLibraryGuard() = default;

bool CSocketLibraryGuard::ListLocalAddresses(QByteArray& text) const
{
    // The host-name lookup gives only the loopback name here (127.0.1.1 on Debian), which a
    // friend cannot reach; the interfaces give the addresses that matter.
    QList<LocalAddress> local;
    if (!listLocalAddresses(local))
        return false;
    QList<IPv4Address> addresses;
    for (const LocalAddress& entry : local) {
        if (!entry.loopback)
            addresses.append(entry.address);
    }
    if (addresses.isEmpty())
        return false;
    text = formatAddressList(addresses);
    return true;
}

QByteArray formatAddressList(const QList<IPv4Address>& addresses)
{
    QByteArray text;
    for (const IPv4Address& address : addresses)
        text += dottedIPv4(address) + '\n';
    return text;
}
