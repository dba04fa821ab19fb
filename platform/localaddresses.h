#pragma once

#include <QList>

#include "link/ipv4.h"

// One IPv4 address of this computer, with the length of its network's prefix.
struct LocalAddress
{
    IPv4Address address{};
    int prefixLength = 0;
    bool loopback = false;
};

// This computer's IPv4 addresses, interface by interface in the system's order, loopback
// included. False, with addresses left as they were, when the interfaces cannot be listed.
bool listLocalAddresses(QList<LocalAddress>& addresses);
