// How long a navigation takes to reach the friend's browser over a loopback link, beside one
// byte sent one way over a bare pair of loopback TCP sockets to a thread polling for it,
// which is the floor for a one-way trip: each navigation is measured beside one such send,
// and the ratios of the medians and of the 99th percentiles are printed with the spread.
#include <chrono>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/benchsupport.h"
#include "support/testwindow.h"

namespace {

using namespace bench;

constexpr int kSamples = 1000;

TestWindow::Options copyOptions(bool encrypted, int friendPort = 700)
{
    TestWindow::Options options = TestWindow::friendAt(friendPort);
    options.plainOnly = !encrypted;
    return options;
}

// Two windows in one process, A connected to B directly over loopback: in the clear as copies
// without TLS link, or encrypted, paired already (no code to compare).
struct LinkedPair
{
    explicit LinkedPair(bool encrypted = false)
        : b(copyOptions(encrypted))
        , a(copyOptions(encrypted, b.myPort()))
    {
        if (encrypted)
            a.pairWith(b);
    }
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
    LinkedPair p(state.range(1) != 0);
    if (!p.link() || !pumpUntil([&p] { return p.a->linkSecurity() != LinkSecurity::Deciding; })) {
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

    // The reference: a bare one-way loopback send, one beside each navigation.
    OneWayTimer bare;
    // And half a round trip on this one thread, with no waking of another thread in it.
    SocketPair pingPong;
    if (!bare.open() || !pingPong.open()) {
        state.SkipWithError("cannot open a loopback socket pair");
        return;
    }
    std::vector<double> halfRoundTrips;
    std::vector<double> samples;
    std::vector<double> handler;
    std::vector<double> oneWay;
    samples.reserve(kSamples);
    handler.reserve(kSamples);
    oneWay.reserve(kSamples);
    int i = 0;
    for (auto _ : state) {
        const double bareUs = bare.send();
        if (bareUs < 0) {
            state.SkipWithError("the bare send failed");
            return;
        }
        oneWay.push_back(bareUs);
        const Clock::time_point pinged = Clock::now();
        if (!pingPong.roundTrip()) {
            state.SkipWithError("the ping-pong broke off");
            return;
        }
        halfRoundTrips.push_back(microseconds(Clock::now() - pinged) / 2);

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
    // Goals: the median at most 2 times the bare one-way send, the 99th percentile at most 3.
    reportBeside(state, samples, oneWay, "us", true, 2, 3);
    const double half = median(halfRoundTrips);
    state.counters["half_rt_us"] = half;
    state.counters["x_half_rt"] = half > 0 ? median(samples) / half : 0.0;
    state.counters["handler_us"] = median(std::move(handler));
}
// encrypted:1 is the same hop inside TLS, between paired copies (goal: within 1.3 times the
// plain hop).
BENCHMARK(BM_LinkNavigate)
    ->ArgNames({"shown", "encrypted"})
    ->Args({1, 0})
    ->Args({0, 0})
    ->Args({1, 1})
    ->Args({0, 1})
    ->Iterations(kSamples)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// One byte there and back, beside one byte sent one way (the reference of the hop).
void BM_LoopbackRoundTrip(benchmark::State& state)
{
    SocketPair pair;
    OneWayTimer bare;
    if (!pair.open() || !bare.open()) {
        state.SkipWithError("cannot open a loopback socket pair");
        return;
    }
    std::vector<double> samples;
    std::vector<double> oneWay;
    samples.reserve(kSamples);
    oneWay.reserve(kSamples);
    for (auto _ : state) {
        oneWay.push_back(bare.send());
        const Clock::time_point sent = Clock::now();
        if (!pair.roundTrip()) {
            state.SkipWithError("the ping-pong broke off");
            return;
        }
        const Clock::duration roundTrip = Clock::now() - sent;
        state.SetIterationTime(std::chrono::duration<double>(roundTrip).count());
        samples.push_back(microseconds(roundTrip));
    }
    reportBeside(state, samples, oneWay, "us", true);
}
BENCHMARK(BM_LoopbackRoundTrip)
    ->Iterations(kSamples)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

} // namespace
