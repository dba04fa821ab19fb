/*
 * Tests an address against the loopback block and each local interface's subnet, answering false
 * when the interfaces cannot be listed.
 */
#include "portmap/localnetworks.h"

#include <algorithm>

#include <QList>

#include "platform/localaddresses.h"

bool onOwnNetworks(const IPv4Address& address)
{
    const quint32 ip = packIPv4(address);
    if (ip >> 24 == 127)
        return true;
    QList<LocalAddress> local;
    if (!listLocalAddresses(local))
        return false;
    for (const LocalAddress& entry : local) {
        // Prefix 0 is set apart, as shifting 32 bits is undefined.
        const quint32 mask =
            entry.prefixLength <= 0 ? 0 : ~quint32(0) << (32 - std::min(entry.prefixLength, 32));
        if ((ip & mask) == (packIPv4(entry.address) & mask))
            return true;
    }
    return false;
}
