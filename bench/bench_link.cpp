// How long a navigation takes to reach the friend's browser over a loopback link, beside the
// round trip of a bare pair of loopback TCP sockets, which is the floor for it.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include <benchmark/benchmark.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include "support/testwindow.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kSamples = 1000;
constexpr std::chrono::seconds kStepTimeout{5};

double median(std::vector<double> samples)
{
    if (samples.empty())
        return 0.0;
    std::sort(samples.begin(), samples.end());
    const size_t n = samples.size();
    return n % 2 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2.0;
}

// Median and 99th percentile (nearest rank) of the samples, in microseconds.
void reportPercentiles(benchmark::State& state, std::vector<double> samples)
{
    if (samples.empty())
        return;
    std::sort(samples.begin(), samples.end());
    const size_t rank = size_t(std::ceil(0.99 * double(samples.size())));
    state.counters["p99_us"] = samples[std::max<size_t>(rank, 1) - 1];
    state.counters["median_us"] = median(std::move(samples));
}

double microseconds(Clock::duration d)
{
    return std::chrono::duration<double, std::micro>(d).count();
}

// Runs the event loop until done() holds, waking at once for socket and posted events
// (QTest's waits sleep between polls, which would swamp the figures). False on timeout.
template <typename Done>
bool pumpUntil(Done done)
{
    const Clock::time_point deadline = Clock::now() + kStepTimeout;
    // Wakes the wait now and then, so that a link that went quiet ends in the timeout.
    QTimer tick;
    tick.start(50);
    while (!done()) {
        if (Clock::now() >= deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Two windows in one process, A connected to B directly over loopback.
struct LinkedPair
{
    LinkedPair()
        : a(TestWindow::friendAt(b.myPort()))
    {}
    bool link()
    {
        b.start();
        a.start();
        a.clickConnect();
        // Linked once B has taken A's port from the handshake.
        return a->m_bConnected &&
               pumpUntil([this] { return b->m_bConnected && b->m_nFriendPort == a.myPort(); });
    }

    TestWindow b;
    TestWindow a;
};

// From A's BeforeNavigate2 to B's Navigate call. Each navigation is then completed on both
// sides and every label record is let through, so that both windows are idle again and the
// next navigation is forwarded.
//
// The two windows share one thread here, so with both shown B reads the record only after A
// has repainted its changed labels; two real copies repaint in parallel. The run with the
// windows hidden leaves that out. handler_us is the time A's handlers take before the record
// is handed to the system.
void BM_LinkNavigate(benchmark::State& state)
{
    LinkedPair p;
    if (!p.link()) {
        state.SkipWithError("the two windows did not link");
        return;
    }
    if (state.range(0) == 0) {
        p.a->hide();
        p.b->hide();
    }
    Clock::time_point arrived;
    bool navigated = false;
    p.a.browser().onNavigate = [&p](const QByteArray& url) { p.a.browser().fireBefore(url); };
    p.b.browser().onNavigate = [&](const QByteArray& url) {
        arrived = Clock::now();
        navigated = true;
        // As a real control does, the load starts inside Navigate.
        p.b.browser().fireBefore(url);
    };
    const QByteArray waitText = "Wait for friend...";
    auto bothShow = [&p](const QByteArray& text) {
        return p.a->m_strFriendWait == text && p.b->m_strFriendWait == text;
    };

    std::vector<double> samples;
    std::vector<double> handler;
    samples.reserve(kSamples);
    handler.reserve(kSamples);
    int i = 0;
    for (auto _ : state) {
        const QByteArray url = "http://bench.example/page/" + QByteArray::number(i++);
        navigated = false;
        p.b.browser().calls.clear();

        const Clock::time_point fired = Clock::now();
        p.a.browser().fireBefore(url);
        handler.push_back(microseconds(Clock::now() - fired));
        if (!pumpUntil([&] { return navigated; })) {
            state.SkipWithError("B did not follow A's navigation");
            return;
        }
        const Clock::duration latency = arrived - fired;
        state.SetIterationTime(std::chrono::duration<double>(latency).count());
        samples.push_back(microseconds(latency));
        if (p.b.browser().calls != QList<QByteArray>{"Navigate " + url}) {
            state.SkipWithError("B was not asked to load exactly A's page");
            return;
        }

        // Each side has the other's "Wait for friend..." before the completions, so that the
        // empty label that follows is known to be the last record of this navigation.
        if (!pumpUntil([&] { return bothShow(waitText); })) {
            state.SkipWithError("the wait labels did not arrive");
            return;
        }
        p.a.browser().fireComplete(url);
        p.b.browser().fireComplete(url);
        if (!pumpUntil([&] { return bothShow(QByteArray()); })) {
            state.SkipWithError("the wait labels were not cleared");
            return;
        }
        if (p.a->m_bSyncInProgress || p.b->m_bSyncInProgress) {
            state.SkipWithError("a window is still synchronising after the load");
            return;
        }
    }
    reportPercentiles(state, std::move(samples));
    state.counters["handler_us"] = median(std::move(handler));
}
BENCHMARK(BM_LinkNavigate)
    ->ArgName("shown")
    ->Arg(1)
    ->Arg(0)
    ->Iterations(kSamples)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// A connected pair of blocking loopback TCP sockets with Nagle off, closed on destruction.
struct SocketPair
{
    ~SocketPair()
    {
        for (int fd : {client, server})
            if (fd >= 0)
                ::close(fd);
    }
    bool open()
    {
        const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
        if (listener < 0)
            return false;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        const bool listening =
            ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::listen(listener, 1) == 0 &&
            ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) == 0;
        if (listening) {
            client = ::socket(AF_INET, SOCK_STREAM, 0);
            // The handshake completes in the backlog, so connecting before accepting is fine.
            if (client >= 0 &&
                ::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
                server = ::accept(listener, nullptr, nullptr);
        }
        ::close(listener);
        if (client < 0 || server < 0)
            return false;
        const int on = 1;
        return ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) == 0 &&
               ::setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) == 0;
    }

    int client = -1;
    int server = -1;
};

bool transfer(int from, int to, char& byte)
{
    return ::send(from, &byte, 1, MSG_NOSIGNAL) == 1 && ::recv(to, &byte, 1, MSG_WAITALL) == 1;
}

// One byte there and back.
void BM_LoopbackRoundTrip(benchmark::State& state)
{
    SocketPair pair;
    if (!pair.open()) {
        state.SkipWithError("cannot open a loopback socket pair");
        return;
    }
    std::vector<double> samples;
    samples.reserve(kSamples);
    char byte = 'x';
    for (auto _ : state) {
        const Clock::time_point sent = Clock::now();
        if (!transfer(pair.client, pair.server, byte) ||
            !transfer(pair.server, pair.client, byte)) {
            state.SkipWithError("the ping-pong broke off");
            return;
        }
        const Clock::duration roundTrip = Clock::now() - sent;
        state.SetIterationTime(std::chrono::duration<double>(roundTrip).count());
        samples.push_back(microseconds(roundTrip));
    }
    reportPercentiles(state, std::move(samples));
}
BENCHMARK(BM_LoopbackRoundTrip)
    ->Iterations(kSamples)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

} // namespace
