/*
 * Keeps an accepted socket under one owner: moving or release() leaves -1 behind, and the
 * destructor closes only a descriptor of 0 or above.
 */
#include "link/pendingconnection.h"

#include <unistd.h>

#include <utility>

PendingConnection::PendingConnection(int socketFd, std::array<quint8, 4> peerAddress)
    : fd(socketFd)
    , peer(peerAddress)
{}

PendingConnection::PendingConnection(PendingConnection&& other) noexcept
    : fd(std::exchange(other.fd, -1))
    , peer(other.peer)
{}

PendingConnection& PendingConnection::operator=(PendingConnection&& other) noexcept
{
    // Without this test, a self-move would close the socket and keep its dead number.
    if (this != &other) {
        if (fd >= 0)
            ::close(fd);
        fd = std::exchange(other.fd, -1);
        peer = other.peer;
    }
    return *this;
}

PendingConnection::~PendingConnection()
{
    if (fd >= 0)
        ::close(fd);
}

int PendingConnection::release()
{
    return std::exchange(fd, -1);
}

QByteArray PendingConnection::peerText() const
{
    return dottedIPv4(peer);
}
