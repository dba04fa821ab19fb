#pragma once

#include "link/ipv4.h"

// True when the IPv4 address lies on one of this computer's own networks (an address of a
// local interface's subnet, loopback included): a friend there reaches the own port directly.
bool onOwnNetworks(const IPv4Address& address);
