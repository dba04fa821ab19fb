/*
 * Walks the system's interface list once, turning its IPv4 entries into LocalAddress values, and
 * frees the list afterwards.
 */
#include "platform/localaddresses.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <bit>
#include <cstring>

namespace {

// The address or netmask in host byte order; it must point to a whole sockaddr_in. Copying avoids
// reading through a pointer of another type.
quint32 packedOf(const sockaddr* address)
{
    sockaddr_in sin;
    std::memcpy(&sin, address, sizeof sin);
    return ntohl(sin.sin_addr.s_addr);
}

} // namespace

bool listLocalAddresses(QList<LocalAddress>& addresses)
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return false;
    addresses.clear();
    for (const ifaddrs* ifa = list; ifa; ifa = ifa->ifa_next) {
        // An interface may have no address at all, so null is tested before the family.
        if (!ifa->ifa_addr || ifa->ifa_addr->sa_family != AF_INET)
            continue;
        LocalAddress local;
        local.address = unpackIPv4(packedOf(ifa->ifa_addr));
        // A contiguous mask from the top: its length is its count of ones.
        local.prefixLength = ifa->ifa_netmask ? std::popcount(packedOf(ifa->ifa_netmask)) : 32;
        local.loopback = (ifa->ifa_flags & IFF_LOOPBACK) != 0;
        addresses.append(local);
    }
    freeifaddrs(list);
    return true;
}
