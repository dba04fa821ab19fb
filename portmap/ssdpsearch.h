#pragma once

#include <QByteArray>
#include <QList>

#include <chrono>

// The description address an internet gateway gives in its answer to a UPnP search: the
// LOCATION of an answer whose ST names the gateway device type, on the host that sent the
// answer (sender, dotted). Nothing for anything else: a device names itself, and is not let
// send this computer's requests to another host.
QByteArray gatewayLocation(const QByteArray& datagram, const QByteArray& sender);

// The IPv4 host of an "http://" address in dotted decimal, read as the requests to that
// address read it (so "0x0a.0.0.1" is 10.0.0.1); empty when its host is no IPv4 address.
QByteArray urlIPv4Host(const QByteArray& url);

// Searches the LAN for internet gateways and returns the distinct description addresses that
// answered, at most most of them, in the order they came. Any host on the LAN can answer, and
// as often as it likes: the search ends at timeout however many answers arrive, and once one
// gateway has answered, as soon as the others fall quiet.
QList<QByteArray> searchGateways(std::chrono::milliseconds timeout, int most);
