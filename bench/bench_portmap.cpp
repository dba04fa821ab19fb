// The router forwarding's cost: how long start-up takes with the forwarding off, with a router
// that answers by UPnP or NAT-PMP, and with no router at all, and how long after start the
// mapping is in place (or the copy knows there is none). The router is miniupnpd in network
// namespaces made here (root only); nothing leaves them.
#include <chrono>

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include "portmap/routerportmapper.h"
#include "support/routerlab.h"
#include "support/testwindow.h"

namespace {

using Clock = std::chrono::steady_clock;
using Status = PortMapState::Status;

enum Router
{
    Off,  // the forwarding is off (a daemon runs, and is never asked)
    Upnp, // UPnP and NAT-PMP
    NatpmpOnly,
    None // no daemon on the router
};

constexpr std::chrono::seconds kGiveUp{20};

void BM_PortMapStartup(benchmark::State& state)
{
    const auto router = Router(state.range(0));
    RouterLab lab;
    if (const QString why = lab.up(); !why.isEmpty()) {
        state.SkipWithError(qPrintable(why));
        return;
    }
    if (router != None && !lab.startDaemon(router != NatpmpOnly, true)) {
        state.SkipWithError("the router daemon does not start");
        return;
    }
    const NetnsScope inLan(lab.lan());
    if (!inLan.ok()) {
        state.SkipWithError("cannot enter the LAN namespace");
        return;
    }
    {
        // The first window of the process pays for fonts and styles: not counted.
        TestWindow warmUp;
        warmUp.start();
    }
    double startupSum = 0, settledSum = 0;
    int runs = 0;
    for (auto _ : state) {
        TestWindow::Options options;
        options.myPort = 7000;
        options.mapPort = router != Off;
        options.makePortMapper = []() -> std::unique_ptr<PortMapper> {
            return std::make_unique<RouterPortMapper>();
        };
        TestWindow copy(options);
        const Clock::time_point begin = Clock::now();
        copy.start();
        const Clock::time_point started = Clock::now();
        // Until the router has answered (or the copy has given up on it).
        const auto settled = [&copy] {
            const Status s = copy->m_portMapState.status;
            return s != Status::Searching;
        };
        while (!settled() && Clock::now() - begin < kGiveUp)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        const Clock::time_point done = Clock::now();
        if (router != Off &&
            copy->m_portMapState.status != (router == None ? Status::NoRouter : Status::Mapped)) {
            state.SkipWithError("the router did not answer as expected");
            break;
        }
        const double startup = std::chrono::duration<double>(started - begin).count();
        state.SetIterationTime(startup);
        startupSum += startup * 1e6;
        settledSum += std::chrono::duration<double, std::milli>(done - begin).count();
        ++runs;
    }
    if (runs > 0) {
        state.counters["startup_us"] = startupSum / runs;
        if (router != Off)
            state.counters["mapped_or_given_up_ms"] = settledSum / runs;
    }
}

} // namespace

BENCHMARK(BM_PortMapStartup)
    ->ArgName("router")
    ->Arg(Off)
    ->Arg(Upnp)
    ->Arg(NatpmpOnly)
    ->Arg(None)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMicrosecond);
