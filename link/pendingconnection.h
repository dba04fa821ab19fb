#pragma once

#include <QByteArray>

#include <array>

#include "link/ipv4.h"

// A connection the system has accepted and nobody has taken yet. Closes its socket unless
// taken.
struct PendingConnection
{
    PendingConnection() = default;
    PendingConnection(int fd, std::array<quint8, 4> peer);
    PendingConnection(PendingConnection&& other) noexcept;
    PendingConnection& operator=(PendingConnection&& other) noexcept;
    PendingConnection(const PendingConnection&) = delete;
    PendingConnection& operator=(const PendingConnection&) = delete;
    ~PendingConnection();

    bool isValid() const { return fd >= 0; }
    // Hands the socket over; the object no longer closes it.
    int release();
    // The peer's address as dotted decimal text.
    QByteArray peerText() const;

    int fd = -1;
    std::array<quint8, 4> peer{};
};
