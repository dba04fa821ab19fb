// Helpers that the benchmark files share: figures from samples, a bare loopback socket pair,
// and running the event loop until something holds.
#pragma once

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

namespace bench {

using Clock = std::chrono::steady_clock;

inline double median(std::vector<double> samples)
{
    if (samples.empty())
        return 0.0;
    std::sort(samples.begin(), samples.end());
    const size_t n = samples.size();
    return n % 2 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2.0;
}

// The 99th percentile (nearest rank).
inline double p99(std::vector<double> samples)
{
    if (samples.empty())
        return 0.0;
    std::sort(samples.begin(), samples.end());
    const size_t rank = size_t(std::ceil(0.99 * double(samples.size())));
    return samples[std::max<size_t>(rank, 1) - 1];
}

inline double microseconds(Clock::duration d)
{
    return std::chrono::duration<double, std::micro>(d).count();
}

// Runs the event loop until done() holds, waking at once for socket and posted events
// (QTest's waits sleep between polls, which would swamp the figures). False on timeout.
template <typename Done>
bool pumpUntil(Done done, std::chrono::milliseconds timeout = std::chrono::seconds(5))
{
    const Clock::time_point deadline = Clock::now() + timeout;
    // Wakes the wait now and then, so that a link that went quiet ends in the timeout.
    QTimer tick;
    tick.start(20);
    while (!done()) {
        if (Clock::now() >= deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

inline void noDelay(int fd)
{
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// A listening socket on a free port of 127.0.0.1; -1 on failure.
inline int listenOnLoopback(int& port)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0)
        return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 4) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(listener);
        return -1;
    }
    port = ntohs(address.sin_port);
    return listener;
}

// A blocking connection to 127.0.0.1:port with Nagle off; -1 on failure.
inline int connectToLoopback(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(quint16(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    noDelay(fd);
    return fd;
}

// A port of 127.0.0.1 that is free right now.
inline int freeLoopbackPortHere()
{
    int port = 0;
    const int listener = listenOnLoopback(port);
    if (listener >= 0)
        ::close(listener);
    return port;
}

// Whether the figures that start the real engine were asked for (by a filter naming them).
inline bool& realEngineWanted()
{
    static bool wanted = false;
    return wanted;
}

// A connected pair of blocking loopback TCP sockets with Nagle off, closed on destruction.
struct SocketPair
{
    SocketPair() = default;
    SocketPair(const SocketPair&) = delete;
    SocketPair& operator=(const SocketPair&) = delete;
    ~SocketPair()
    {
        for (int fd : {client, server})
            if (fd >= 0)
                ::close(fd);
    }
    bool open()
    {
        int port = 0;
        const int listener = listenOnLoopback(port);
        if (listener < 0)
            return false;
        // The handshake completes in the backlog, so connecting before accepting is fine.
        client = connectToLoopback(port);
        if (client >= 0)
            server = ::accept(listener, nullptr, nullptr);
        ::close(listener);
        if (client < 0 || server < 0)
            return false;
        noDelay(server);
        return true;
    }
    // One byte there and back.
    bool roundTrip()
    {
        char byte = 'x';
        return ::send(client, &byte, 1, MSG_NOSIGNAL) == 1 &&
               ::recv(server, &byte, 1, MSG_WAITALL) == 1 &&
               ::send(server, &byte, 1, MSG_NOSIGNAL) == 1 &&
               ::recv(client, &byte, 1, MSG_WAITALL) == 1;
    }

    int client = -1;
    int server = -1;
};

} // namespace bench
