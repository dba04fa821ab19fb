#pragma once

#include <QObject>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <memory>

#include "portmap/routerportmapper.h"

// The range a granted lease is held to: at least long enough that renewals cannot flood the
// router, at most a day.
inline constexpr quint32 kMinGrantedLeaseSeconds = 2;
inline constexpr quint32 kMaxGrantedLeaseSeconds = 24 * 60 * 60;

// How long after a grant of lifetimeSeconds the mapping is renewed: half the lifetime, held to
// the range above; 0 for a permanent grant (lifetime 0), which is never renewed.
std::chrono::milliseconds renewalDelay(quint32 lifetimeSeconds);

// The part of RouterPortMapper that lives on its worker thread: every call blocks on the
// network, within the bounds of the options.
class RouterWorker : public QObject
{
    Q_OBJECT

public:
    RouterWorker(const RouterPortMapper::Options& options,
                 std::shared_ptr<const RouterRequests> requests);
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
    // The answer to one UPnP control action: UPNPCOMMAND_SUCCESS, the router's UPnP error
    // code, or a negative code of the library's or ours.
    struct ControlAnswer
    {
        int code = -3; // UPNPCOMMAND_HTTP_ERROR
        bool tooLarge = false;
        QByteArray value;
    };

    bool current(int generation) const
    {
        return !m_requests->ending && generation == m_requests->generation.load();
    }
    PortMapState mapUpnp(int port);
    std::unique_ptr<Router> findGateway(const QList<QByteArray>& locations, bool& tooLarge) const;
    ControlAnswer control(const Router& router, const char* action, const QByteArray& arguments,
                          const char* wanted) const;
    PortMapState mapNatpmp(int port);
    PortMapState addUpnp();
    PortMapState addNatpmp();
    void renew();
    void scheduleRenewal(quint32 grantedSeconds);

    RouterPortMapper::Options m_options;
    const std::shared_ptr<const RouterRequests> m_requests;
    int m_requestGeneration = 0;
    std::unique_ptr<Router> m_router;
    Protocol m_protocol = Protocol::None;
    int m_port = 0;
    int m_outsidePort = 0;
    bool m_permanent = false;
    QByteArray m_outsideAddress;
    QTimer m_renewTimer;
};
