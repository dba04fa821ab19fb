#pragma once

#include <QObject>
#include <QTimer>

#include <atomic>

#include "portmap/routerportmapper.h"

// The part of RouterPortMapper that lives on its worker thread: every call blocks on the
// network, within the bounds of the options.
class RouterWorker : public QObject
{
    Q_OBJECT

public:
    RouterWorker(const RouterPortMapper::Options& options, const std::atomic<int>& generation);
    ~RouterWorker() override;

    // Replaces any mapping by one of port; results carry generation, and a request whose
    // generation has passed stops at its next step.
    void map(int port, int generation);
    // Removes the mapping in place, if any.
    void unmap();

signals:
    void result(const PortMapState& state, int generation);

private:
    enum class Protocol
    {
        None,
        Upnp,
        Natpmp
    };
    struct Router;

    bool current(int generation) const { return generation == m_generation.load(); }
    PortMapState mapUpnp(int port);
    PortMapState mapNatpmp(int port);
    PortMapState addUpnp();
    PortMapState addNatpmp();
    void renew();
    void scheduleRenewal(int grantedSeconds);

    RouterPortMapper::Options m_options;
    const std::atomic<int>& m_generation;
    int m_requestGeneration = 0;
    std::unique_ptr<Router> m_router;
    Protocol m_protocol = Protocol::None;
    int m_port = 0;
    int m_outsidePort = 0;
    bool m_permanent = false;
    QByteArray m_outsideAddress;
    QTimer m_renewTimer;
};
