#pragma once

#include "link/pendingconnection.h"

// A connection from an address this side does not know, held unread while the user is asked
// whether that peer may browse with them.
class HeldPeer
{
public:
    explicit HeldPeer(PendingConnection pending)
        : m_pending(std::move(pending))
    {}
    PendingConnection take() { return std::move(m_pending); }
    QByteArray peerText() const { return m_pending.peerText(); }

private:
    PendingConnection m_pending;
};
