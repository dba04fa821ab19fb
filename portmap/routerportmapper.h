#pragma once

#include <QThread>

#include <atomic>
#include <chrono>
#include <memory>
#include <vector>

#include "portmap/portmapper.h"

class RouterWorker;

// What the mapper and its worker share. The worker can outlive the mapper (a router that hangs
// at the program's end), so each holds this, and neither reads the other's memory.
struct RouterRequests
{
    // Raised by every start and stop; a request whose generation has passed stops at its
    // next step, and its results are dropped.
    std::atomic<int> generation{0};
    // Set when the mapper's end begins: from then on only the removal goes to the router.
    std::atomic<bool> ending{false};
};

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
        // How long each of the router's UPnP answers (description, control) may take.
        std::chrono::milliseconds answerTimeout{3000};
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
    // A worker whose router hung at the end, with its thread.
    struct Abandoned
    {
        std::unique_ptr<QThread> thread;
        std::unique_ptr<RouterWorker> worker;
    };
    static std::vector<Abandoned>& abandoned();
    void onResult(const PortMapState& state, int generation);

    Options m_options;
    std::shared_ptr<RouterRequests> m_requests;
    std::unique_ptr<QThread> m_thread;
    std::unique_ptr<RouterWorker> m_worker;
};
