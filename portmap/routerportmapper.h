#pragma once

#include <QThread>

#include <atomic>
#include <chrono>
#include <memory>

#include "portmap/portmapper.h"

class RouterWorker;

// The port mapper over the home router's own protocols: UPnP-IGD (miniupnpc) first and,
// when no IGD answers, NAT-PMP (libnatpmp) to the default gateway. Every request runs on a
// worker thread of its own; results come back as queued signals.
class RouterPortMapper : public PortMapper
{
    Q_OBJECT

public:
    struct Options
    {
        // How long UPnP discovery waits for an IGD, and NAT-PMP for each answer.
        std::chrono::milliseconds discoveryTimeout{2000};
        std::chrono::milliseconds natpmpTimeout{2000};
        // The lease asked for; it is renewed at half the time the router grants.
        int leaseSeconds = 3600;
        // How the mapping is named on the router.
        QByteArray description = "Duosurf";
        // The program's end waits this long for the mapping's removal.
        std::chrono::milliseconds endTimeout{8000};
    };

    RouterPortMapper();
    explicit RouterPortMapper(const Options& options);
    // Removes the mapping before it returns (bounded by endTimeout).
    ~RouterPortMapper() override;

    void start(int port) override;
    void stop() override;

private:
    void onResult(const PortMapState& state, int generation);

    Options m_options;
    std::atomic<int> m_generation{0};
    std::unique_ptr<QThread> m_thread;
    std::unique_ptr<RouterWorker> m_worker;
};
