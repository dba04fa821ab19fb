/*
 * Decides whether an outside address is of use to a friend on the internet, and puts the
 * forwarding state into words for the user. Both functions depend only on their argument.
 */
#include "portmap/portmapper.h"

#include "link/ipv4.h"

PortMapper::~PortMapper() = default;

bool isUnreachableOutside(const QByteArray& dotted)
{
    const std::optional<IPv4Address> address = parseDottedIPv4(dotted);
    // Text that is no IPv4 address counts as unreachable, so a garbled answer is not offered to a
    // friend.
    if (!address)
        return true;
    const quint32 ip = packIPv4(*address);
    struct Range
    {
        quint32 base;
        int prefix;
    };
    static constexpr Range kRanges[] = {
        {0x00000000, 8},
        {0x0A000000, 8},
        {0x64400000, 10},
        {0x7F000000, 8},
        {0xA9FE0000, 16},
        {0xAC100000, 12},
        {0xC0A80000, 16},
        // Multicast, and the reserved block that ends in the broadcast address: no one
        // connects to these.
        {0xE0000000, 4},
        {0xF0000000, 4},
    };
    for (const Range& range : kRanges) {
        const quint32 mask = ~quint32(0) << (32 - range.prefix);
        if ((ip & mask) == range.base)
            return true;
    }
    return false;
}

QByteArray portMapLine(const PortMapState& state)
{
    // There is no default label, so that a compiler can warn when a new status has no line; the
    // return after the switch covers values outside the enum.
    switch (state.status) {
    case PortMapState::Status::Off:
        return {};
    case PortMapState::Status::Searching:
        return "Asking the router to forward the port...";
    case PortMapState::Status::Mapped:
        return state.outsideAddress + " (outside, port " + QByteArray::number(state.outsidePort) +
               ", through the router)";
    case PortMapState::Status::NoRouter:
        return "No router answered: a friend on the internet cannot reach this copy.";
    case PortMapState::Status::Refused:
        return "The router refused to forward the port" +
               (state.reason.isEmpty() ? QByteArray() : " (" + state.reason + ")") +
               ": a friend on the internet cannot reach this copy.";
    case PortMapState::Status::AnswerTooLarge:
        return "The router's answer was too large to read: a friend on the internet cannot "
               "reach this copy.";
    case PortMapState::Status::SharedOutside:
        return "The router's outside address " + state.outsideAddress +
               " is private or shared: a friend on the internet cannot reach this copy; "
               "let the friend be the one that listens.";
    }
    return {};
}
