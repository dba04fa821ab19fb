// Helpers that the benchmark files share: figures from samples, a bare loopback socket pair,
// and running the event loop until something holds.
#pragma once

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <QByteArray>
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

// The q-quantile (0 < q <= 1), nearest rank.
inline double quantile(std::vector<double> samples, double q)
{
    if (samples.empty())
        return 0.0;
    std::sort(samples.begin(), samples.end());
    const size_t rank = size_t(std::ceil(q * double(samples.size())));
    return samples[std::clamp<size_t>(rank, 1, samples.size()) - 1];
}

// A row's figures beside its reference, as the row's counters, every one in the unit named:
// the median of the samples and their spread (10th and 90th percentiles), the 99th
// percentile when asked for, the same of the reference, and the ratios of the medians (x_ref)
// and of the 99th percentiles (p99_x_ref); and the goals for those ratios (goal_x_ref,
// goal_p99_x_ref) where a row has one, so that each figure is printed beside its target.
inline void reportBeside(benchmark::State& state, const std::vector<double>& samples,
                         const std::vector<double>& reference, const std::string& unit,
                         bool withP99 = false, double goal = 0, double p99Goal = 0)
{
    if (goal > 0)
        state.counters["goal_x_ref"] = goal;
    if (p99Goal > 0)
        state.counters["goal_p99_x_ref"] = p99Goal;
    const double m = median(samples);
    const double r = median(reference);
    state.counters[unit] = m;
    state.counters["p10_" + unit] = quantile(samples, 0.10);
    state.counters["p90_" + unit] = quantile(samples, 0.90);
    state.counters["ref_" + unit] = r;
    state.counters["ref_p10_" + unit] = quantile(reference, 0.10);
    state.counters["ref_p90_" + unit] = quantile(reference, 0.90);
    state.counters["x_ref"] = r > 0 ? m / r : 0.0;
    if (withP99) {
        const double mp = p99(samples);
        const double rp = p99(reference);
        state.counters["p99_" + unit] = mp;
        state.counters["ref_p99_" + unit] = rp;
        state.counters["p99_x_ref"] = rp > 0 ? mp / rp : 0.0;
    }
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

// One byte sent one way over a loopback pair: from just before the send on this thread to
// its arrival at another thread that polls the other socket without sleeping, so that no
// wake-up of a sleeping thread (which the scheduler's load decides) is in the figure: the
// floor of a one-way trip between two sockets.
class OneWayTimer
{
public:
    OneWayTimer() = default;
    OneWayTimer(const OneWayTimer&) = delete;
    OneWayTimer& operator=(const OneWayTimer&) = delete;
    ~OneWayTimer()
    {
        if (m_pair.client >= 0)
            ::shutdown(m_pair.client, SHUT_WR);
        if (m_receiver.joinable())
            m_receiver.join();
    }
    bool open()
    {
        if (!m_pair.open())
            return false;
        m_receiver = std::thread([this] {
            char byte;
            for (;;) {
                const ssize_t n = ::recv(m_pair.server, &byte, 1, MSG_DONTWAIT);
                if (n == 1)
                    m_arrived.store(Clock::now().time_since_epoch().count());
                else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
                    break;
            }
        });
        return true;
    }
    // Microseconds one way; negative when the byte did not go.
    double send()
    {
        m_arrived.store(0);
        const char byte = 'x';
        const Clock::time_point sent = Clock::now();
        if (::send(m_pair.client, &byte, 1, MSG_NOSIGNAL) != 1)
            return -1.0;
        Clock::rep arrived = 0;
        while ((arrived = m_arrived.load()) == 0) {
        }
        return microseconds(Clock::time_point(Clock::duration(arrived)) - sent);
    }

private:
    SocketPair m_pair;
    std::atomic<Clock::rep> m_arrived{0};
    std::thread m_receiver;
};

// A favorites tree of shortcuts web shortcuts, 100 to a folder or all in the top folder, as
// a browser's import writes them.
inline bool makeShortcutTree(const QByteArray& root, int shortcuts, bool spread)
{
    constexpr int kPerFolder = 100;
    for (int n = 0; n < shortcuts; ++n) {
        QByteArray folder = root;
        if (spread) {
            folder += "/Folder " + QByteArray::number(n / kPerFolder);
            if (n % kPerFolder == 0 && ::mkdir(folder.constData(), 0755) != 0)
                return false;
        }
        const QByteArray text = "[DEFAULT]\r\nBASEURL=https://example.com/\r\n"
                                "[InternetShortcut]\r\nURL=https://example.com/page/" +
                                QByteArray::number(n) + "\r\nIDList=\r\nIconIndex=0\r\n";
        const QByteArray path = folder + "/Shortcut " + QByteArray::number(n) + ".url";
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0)
            return false;
        const bool ok = ::write(fd, text.constData(), size_t(text.size())) == text.size();
        ::close(fd);
        if (!ok)
            return false;
    }
    return true;
}

} // namespace bench
