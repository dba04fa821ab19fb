#pragma once

#include <QByteArray>
#include <QList>

#include <chrono>

// The description address an internet gateway gives in its answer to a UPnP search: the
// LOCATION of an answer whose ST names the gateway device type. Nothing for anything else.
QByteArray gatewayLocation(const QByteArray& datagram);

// Searches the LAN for internet gateways and returns the distinct description addresses that
// answered, at most most of them, in the order they came. Any host on the LAN can answer, and
// as often as it likes: the search ends at timeout however many answers arrive, and once one
// gateway has answered, as soon as the others fall quiet.
QList<QByteArray> searchGateways(std::chrono::milliseconds timeout, int most);
