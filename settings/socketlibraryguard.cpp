#include "settings/socketlibraryguard.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cstring>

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
    QList<IPv4Address> addresses;
    if (!localIPv4Addresses(addresses) || addresses.isEmpty())
        return false;
    text = formatAddressList(addresses);
    return true;
}

QByteArray formatAddressList(const QList<IPv4Address>& addresses)
{
    QByteArray text;
    for (const IPv4Address& a : addresses) {
        for (int i = 0; i < 4; ++i) {
            if (i > 0)
                text += '.';
            text += QByteArray::number(a[i]);
        }
        text += '\n';
    }
    return text;
}

bool localIPv4Addresses(QList<IPv4Address>& addresses)
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return false;
    addresses.clear();
    for (const ifaddrs* ifa = list; ifa; ifa = ifa->ifa_next) {
        if (!ifa->ifa_addr || ifa->ifa_addr->sa_family != AF_INET ||
            (ifa->ifa_flags & IFF_LOOPBACK))
            continue;
        sockaddr_in sin;
        std::memcpy(&sin, ifa->ifa_addr, sizeof sin);
        // s_addr is in network order: its bytes in memory are the address, first byte first.
        IPv4Address a;
        std::memcpy(a.data(), &sin.sin_addr.s_addr, 4);
        addresses.append(a);
    }
    freeifaddrs(list);
    return true;
}
