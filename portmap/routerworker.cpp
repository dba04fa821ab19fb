#include "portmap/routerworker.h"

#include <arpa/inet.h>
#include <cerrno>
#include <poll.h>

#include <chrono>

#include <miniupnpc/miniupnpc.h>
#include <miniupnpc/upnpcommands.h>
#include <miniupnpc/upnperrors.h>
#include <natpmp.h>

namespace {

using Clock = std::chrono::steady_clock;

// UPnP's answer for a router that grants only permanent mappings.
constexpr int kOnlyPermanentLeases = 725;

QByteArray upnpReason(int code)
{
    // The answers a user can act on, in words; the rest by the router's own name.
    switch (code) {
    case 718:
        return "the port is already forwarded to another computer";
    case 606:
        return "not allowed for this computer";
    default:
        break;
    }
    const char* name = strupnperror(code);
    return name ? QByteArray(name) : "error " + QByteArray::number(code);
}

QByteArray natpmpReason(int resultCode)
{
    switch (resultCode) {
    case 2:
        return "not allowed for this computer";
    case 3:
        return "the router's outside network is down";
    case 4:
        return "no port free on the router";
    default:
        return "NAT-PMP result " + QByteArray::number(resultCode);
    }
}

// Waits for the answer to the request in flight, resending it as the library schedules,
// until the time is up. Returns the library's code (NATPMP_TRYAGAIN when time ran out).
int natpmpAnswer(natpmp_t* natpmp, natpmpresp_t* response, std::chrono::milliseconds budget)
{
    const Clock::time_point deadline = Clock::now() + budget;
    for (;;) {
        timeval retry{};
        getnatpmprequesttimeout(natpmp, &retry);
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return NATPMP_TRYAGAIN;
        const long retryMs = long(retry.tv_sec) * 1000 + retry.tv_usec / 1000;
        pollfd fd{natpmp->s, POLLIN, 0};
        ::poll(&fd, 1, int(std::min<long>(std::max(retryMs, 1L), long(left.count()))));
        const int r = readnatpmpresponseorretry(natpmp, response);
        if (r != NATPMP_TRYAGAIN)
            return r;
    }
}

} // namespace

struct RouterWorker::Router
{
    UPNPUrls urls{};
    IGDdatas data{};
    char lanAddress[64] = {};
    bool haveIgd = false;
    natpmp_t natpmp{};
    bool haveNatpmp = false;

    ~Router()
    {
        if (haveIgd)
            FreeUPNPUrls(&urls);
        if (haveNatpmp)
            closenatpmp(&natpmp);
    }
};

RouterWorker::RouterWorker(const RouterPortMapper::Options& options,
                           const std::atomic<int>& generation)
    : m_options(options)
    , m_generation(generation)
    , m_renewTimer(this)
{
    m_renewTimer.setSingleShot(true);
    connect(&m_renewTimer, &QTimer::timeout, this, &RouterWorker::renew);
}

RouterWorker::~RouterWorker() = default;

void RouterWorker::map(int port, int generation)
{
    unmap();
    if (!current(generation))
        return;
    m_requestGeneration = generation;
    emit result(PortMapState::make(PortMapState::Status::Searching), generation);

    PortMapState state = mapUpnp(port);
    if (state.status == PortMapState::Status::NoRouter && current(generation))
        state = mapNatpmp(port);
    emit result(state, generation);
}

PortMapState RouterWorker::mapUpnp(int port)
{
    // One search for the gateway device type, so that the wait is the timeout once (the
    // library's plain discovery waits as long again for each of four types). Gateways of a
    // later version answer a search for the first.
    static const char* const kTypes[] = {"urn:schemas-upnp-org:device:InternetGatewayDevice:1",
                                         nullptr};
    int error = 0;
    UPNPDev* devices = upnpDiscoverDevices(kTypes, int(m_options.discoveryTimeout.count()), nullptr,
                                           nullptr, UPNP_LOCAL_PORT_ANY, 0, 2, &error, 0);
    if (!devices)
        return PortMapState::make(PortMapState::Status::NoRouter);
    auto router = std::make_unique<Router>();
    const int found = UPNP_GetValidIGD(devices, &router->urls, &router->data, router->lanAddress,
                                       sizeof router->lanAddress);
    freeUPNPDevlist(devices);
    if (found == 0)
        return PortMapState::make(PortMapState::Status::NoRouter);
    router->haveIgd = true;
    if (found != 1 && found != 2)
        return PortMapState::make(PortMapState::Status::NoRouter);

    char outside[40] = {};
    if (UPNP_GetExternalIPAddress(router->urls.controlURL, router->data.first.servicetype,
                                  outside) != UPNPCOMMAND_SUCCESS)
        return PortMapState::make(PortMapState::Status::Refused, QByteArray(), 0, "UPnP",
                                  "no outside address given");
    m_outsideAddress = outside;
    if (isUnreachableOutside(m_outsideAddress))
        return PortMapState::make(PortMapState::Status::SharedOutside, m_outsideAddress, 0, "UPnP");

    // Stopped or replaced during the search: ask the router for nothing more.
    if (!current(m_requestGeneration))
        return PortMapState::make(PortMapState::Status::Off);
    m_router = std::move(router);
    m_port = port;
    return addUpnp();
}

PortMapState RouterWorker::addUpnp()
{
    const QByteArray port = QByteArray::number(m_port);
    const auto add = [&](const QByteArray& lease) {
        return UPNP_AddPortMapping(m_router->urls.controlURL, m_router->data.first.servicetype,
                                   port.constData(), port.constData(), m_router->lanAddress,
                                   m_options.description.constData(), "TCP", nullptr,
                                   lease.constData());
    };
    int r = add(m_permanent ? QByteArray("0") : QByteArray::number(m_options.leaseSeconds));
    if (r == kOnlyPermanentLeases) {
        m_permanent = true;
        r = add("0");
    }
    if (r != UPNPCOMMAND_SUCCESS) {
        m_router.reset();
        m_permanent = false;
        return PortMapState::make(PortMapState::Status::Refused, m_outsideAddress, 0, "UPnP",
                                  upnpReason(r));
    }
    m_protocol = Protocol::Upnp;
    m_outsidePort = m_port;
    scheduleRenewal(m_permanent ? 0 : m_options.leaseSeconds);
    return PortMapState::make(PortMapState::Status::Mapped, m_outsideAddress, m_outsidePort,
                              "UPnP");
}

PortMapState RouterWorker::mapNatpmp(int port)
{
    auto router = std::make_unique<Router>();
    if (initnatpmp(&router->natpmp, 0, 0) < 0)
        return PortMapState::make(PortMapState::Status::NoRouter);
    router->haveNatpmp = true;
    natpmpresp_t response{};
    if (sendpublicaddressrequest(&router->natpmp) < 0 ||
        natpmpAnswer(&router->natpmp, &response, m_options.natpmpTimeout) < 0 ||
        response.type != NATPMP_RESPTYPE_PUBLICADDRESS)
        return PortMapState::make(PortMapState::Status::NoRouter);
    char outside[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &response.pnu.publicaddress.addr, outside, sizeof outside);
    m_outsideAddress = outside;
    if (isUnreachableOutside(m_outsideAddress))
        return PortMapState::make(PortMapState::Status::SharedOutside, m_outsideAddress, 0,
                                  "NAT-PMP");
    if (!current(m_requestGeneration))
        return PortMapState::make(PortMapState::Status::Off);
    m_router = std::move(router);
    m_port = port;
    m_outsidePort = port;
    return addNatpmp();
}

PortMapState RouterWorker::addNatpmp()
{
    natpmpresp_t response{};
    const int sent =
        sendnewportmappingrequest(&m_router->natpmp, NATPMP_PROTOCOL_TCP, quint16(m_port),
                                  quint16(m_outsidePort), quint32(m_options.leaseSeconds));
    const int r =
        sent < 0 ? sent : natpmpAnswer(&m_router->natpmp, &response, m_options.natpmpTimeout);
    if (r < 0 || response.type != NATPMP_RESPTYPE_TCPPORTMAPPING) {
        m_router.reset();
        // The library turns the router's result codes into its own negative codes.
        const QByteArray reason = r == NATPMP_ERR_NOTAUTHORIZED    ? natpmpReason(2)
                                  : r == NATPMP_ERR_NETWORKFAILURE ? natpmpReason(3)
                                  : r == NATPMP_ERR_OUTOFRESOURCES ? natpmpReason(4)
                                                                   : "no answer";
        return PortMapState::make(PortMapState::Status::Refused, m_outsideAddress, 0, "NAT-PMP",
                                  reason);
    }
    m_protocol = Protocol::Natpmp;
    m_outsidePort = response.pnu.newportmapping.mappedpublicport;
    // A lifetime of 0 in the answer would mean "removed"; a router that grants a very long
    // lease is still renewed at half of it.
    scheduleRenewal(int(std::min<quint32>(response.pnu.newportmapping.lifetime, 0x7fffffffu)));
    return PortMapState::make(PortMapState::Status::Mapped, m_outsideAddress, m_outsidePort,
                              "NAT-PMP");
}

void RouterWorker::scheduleRenewal(int grantedSeconds)
{
    if (grantedSeconds <= 0) {
        m_renewTimer.stop();
        return;
    }
    m_renewTimer.start(std::chrono::milliseconds(qint64(grantedSeconds) * 1000 / 2));
}

void RouterWorker::renew()
{
    if (m_protocol == Protocol::None || !current(m_requestGeneration))
        return;
    const Protocol protocol = m_protocol;
    m_protocol = Protocol::None;
    const PortMapState state = protocol == Protocol::Upnp ? addUpnp() : addNatpmp();
    emit result(state, m_requestGeneration);
}

void RouterWorker::unmap()
{
    m_renewTimer.stop();
    if (m_router && m_protocol == Protocol::Upnp) {
        const QByteArray port = QByteArray::number(m_outsidePort);
        UPNP_DeletePortMapping(m_router->urls.controlURL, m_router->data.first.servicetype,
                               port.constData(), "TCP", nullptr);
    } else if (m_router && m_protocol == Protocol::Natpmp) {
        // A lifetime of 0 asks the router to remove the mapping of the private port.
        natpmpresp_t response{};
        if (sendnewportmappingrequest(&m_router->natpmp, NATPMP_PROTOCOL_TCP, quint16(m_port), 0,
                                      0) >= 0)
            natpmpAnswer(&m_router->natpmp, &response, m_options.natpmpTimeout);
    }
    m_router.reset();
    m_protocol = Protocol::None;
    m_permanent = false;
    m_port = 0;
    m_outsidePort = 0;
    m_outsideAddress.clear();
}
