#include "portmap/routerworker.h"

#include <arpa/inet.h>
#include <cerrno>
#include <poll.h>

#include <algorithm>
#include <chrono>

#include <miniupnpc/miniupnpc.h>
#include <miniupnpc/upnpcommands.h>
#include <miniupnpc/upnperrors.h>
#include <miniupnpc/upnpreplyparse.h>
#include <natpmp.h>

#include "link/ipv4.h"
#include "portmap/routerhttp.h"
#include "portmap/ssdpsearch.h"

namespace {

using Clock = std::chrono::steady_clock;

// UPnP's answer for a router that grants only permanent mappings.
constexpr int kOnlyPermanentLeases = 725;
// Not the router's: the request was not sent, as the program's end had begun.
constexpr int kRequestDropped = -1000;

QByteArray xmlEscaped(const QByteArray& text)
{
    QByteArray escaped = text;
    escaped.replace('&', "&amp;").replace('<', "&lt;").replace('>', "&gt;").replace('"', "&quot;");
    return escaped;
}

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
                           std::shared_ptr<const RouterRequests> requests)
    : m_options(options)
    , m_requests(std::move(requests))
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
    // No gateway by UPnP, or only one whose description was too large: NAT-PMP may still
    // answer, and if it does not, the line says what UPnP found.
    const bool noGateway = state.status == PortMapState::Status::NoRouter ||
                           state.status == PortMapState::Status::AnswerTooLarge;
    if (noGateway && current(generation)) {
        const PortMapState natpmp = mapNatpmp(port);
        if (natpmp.status != PortMapState::Status::NoRouter)
            state = natpmp;
    }
    emit result(state, generation);
}

PortMapState RouterWorker::mapUpnp(int port)
{
    // One search for the gateway device type; gateways of a later version answer a search for
    // the first. A host on the LAN can answer as well as the router: a few answers are looked
    // at, and the first gateway among them is taken.
    constexpr int kMostDevices = 8;
    const QList<QByteArray> locations = searchGateways(m_options.discoveryTimeout, kMostDevices);
    if (locations.isEmpty())
        return PortMapState::make(PortMapState::Status::NoRouter);
    bool tooLarge = false;
    std::unique_ptr<Router> router = findGateway(locations, tooLarge);
    if (!router) {
        return PortMapState::make(tooLarge ? PortMapState::Status::AnswerTooLarge
                                           : PortMapState::Status::NoRouter,
                                  QByteArray(), 0, tooLarge ? "UPnP" : "");
    }
    if (!current(m_requestGeneration))
        return PortMapState::make(PortMapState::Status::Off);

    const ControlAnswer outside =
        control(*router, "GetExternalIPAddress", QByteArray(), "NewExternalIPAddress");
    if (outside.tooLarge)
        return PortMapState::make(PortMapState::Status::AnswerTooLarge, QByteArray(), 0, "UPnP");
    // Only an address is taken from the answer: it is shown, and anything else is no answer.
    if (outside.code != UPNPCOMMAND_SUCCESS || !parseDottedIPv4(outside.value))
        return PortMapState::make(PortMapState::Status::Refused, QByteArray(), 0, "UPnP",
                                  "no outside address given");
    m_outsideAddress = outside.value;
    if (isUnreachableOutside(m_outsideAddress))
        return PortMapState::make(PortMapState::Status::SharedOutside, m_outsideAddress, 0, "UPnP");

    // Stopped or replaced during the search: ask the router for nothing more.
    if (!current(m_requestGeneration))
        return PortMapState::make(PortMapState::Status::Off);
    m_router = std::move(router);
    m_port = port;
    return addUpnp();
}

std::unique_ptr<RouterWorker::Router> RouterWorker::findGateway(const QList<QByteArray>& locations,
                                                                bool& tooLarge) const
{
    // Every description is read here, within the answer limit, rather than by the library,
    // which reads however much a device sends.
    for (const QByteArray& location : locations) {
        if (!current(m_requestGeneration))
            return nullptr;
        const RouterAnswer answer =
            askRouter(location, QByteArray(), QByteArray(), m_options.answerTimeout);
        if (answer.outcome == RouterAnswer::Outcome::TooLarge)
            tooLarge = true;
        if (answer.outcome != RouterAnswer::Outcome::Ok || answer.status != 200 ||
            answer.localAddress.isEmpty())
            continue;
        auto router = std::make_unique<Router>();
        parserootdesc(answer.body.constData(), int(answer.body.size()), &router->data);
        // A gateway names its WAN connection service; anything else is some other device.
        if (router->data.first.servicetype[0] == '\0' || router->data.first.controlurl[0] == '\0')
            continue;
        GetUPNPUrls(&router->urls, &router->data, location.constData(), 0);
        router->haveIgd = true;
        // The controls are on the device that describes them: a description that sends them
        // to another host (by its URLBase or a full control address) is no gateway's.
        if (!router->urls.controlURL ||
            urlIPv4Host(router->urls.controlURL) != urlIPv4Host(location))
            continue;
        qstrncpy(router->lanAddress, answer.localAddress.constData(), sizeof router->lanAddress);
        return router;
    }
    return nullptr;
}

RouterWorker::ControlAnswer RouterWorker::control(const Router& router, const char* action,
                                                  const QByteArray& arguments,
                                                  const char* wanted) const
{
    const QByteArray service = xmlEscaped(router.data.first.servicetype);
    const QByteArray body =
        "<?xml version=\"1.0\"?>\r\n"
        "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
        "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body><u:" +
        QByteArray(action) + " xmlns:u=\"" + service + "\">" + arguments + "</u:" + action +
        "></s:Body></s:Envelope>\r\n";
    const RouterAnswer answer =
        askRouter(router.urls.controlURL, QByteArray(router.data.first.servicetype) + '#' + action,
                  body, m_options.answerTimeout);
    ControlAnswer result;
    if (answer.outcome == RouterAnswer::Outcome::TooLarge) {
        result.tooLarge = true;
        return result;
    }
    if (answer.outcome != RouterAnswer::Outcome::Ok)
        return result;
    NameValueParserData data{};
    ParseNameValue(answer.body.constData(), int(answer.body.size()), &data);
    if (const char* code = GetValueFromNameValueList(&data, "errorCode")) {
        result.code = QByteArray(code).toInt();
        if (result.code == UPNPCOMMAND_SUCCESS)
            result.code = UPNPCOMMAND_UNKNOWN_ERROR;
    } else if (answer.status == 200) {
        result.code = UPNPCOMMAND_SUCCESS;
        if (wanted) {
            if (const char* value = GetValueFromNameValueList(&data, wanted))
                result.value = value;
        }
    }
    ClearNameValueList(&data);
    return result;
}

PortMapState RouterWorker::addUpnp()
{
    const QByteArray port = QByteArray::number(m_port);
    const auto add = [&](const QByteArray& lease) {
        // Checked right before the request goes: once the end has begun, none does.
        if (!current(m_requestGeneration))
            return ControlAnswer{kRequestDropped, false, {}};
        return control(
            *m_router, "AddPortMapping",
            "<NewRemoteHost></NewRemoteHost><NewExternalPort>" + port +
                "</NewExternalPort><NewProtocol>TCP</NewProtocol><NewInternalPort>" + port +
                "</NewInternalPort><NewInternalClient>" + xmlEscaped(m_router->lanAddress) +
                "</NewInternalClient><NewEnabled>1</NewEnabled>"
                "<NewPortMappingDescription>" +
                xmlEscaped(m_options.description) +
                "</NewPortMappingDescription><NewLeaseDuration>" + lease + "</NewLeaseDuration>",
            nullptr);
    };
    ControlAnswer r =
        add(m_permanent ? QByteArray("0") : QByteArray::number(m_options.leaseSeconds));
    if (r.code == kOnlyPermanentLeases) {
        m_permanent = true;
        r = add("0");
    }
    if (r.code != UPNPCOMMAND_SUCCESS) {
        m_router.reset();
        m_permanent = false;
        if (r.code == kRequestDropped)
            return PortMapState::make(PortMapState::Status::Off);
        if (r.tooLarge)
            return PortMapState::make(PortMapState::Status::AnswerTooLarge, m_outsideAddress, 0,
                                      "UPnP");
        return PortMapState::make(PortMapState::Status::Refused, m_outsideAddress, 0, "UPnP",
                                  upnpReason(r.code));
    }
    m_protocol = Protocol::Upnp;
    m_outsidePort = m_port;
    scheduleRenewal(m_permanent ? 0 : quint32(std::max(m_options.leaseSeconds, 0)));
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
    m_outsideAddress = dottedIPv4(unpackIPv4(ntohl(response.pnu.publicaddress.addr.s_addr)));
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
    // Checked right before the request goes: once the end has begun, none does.
    if (!current(m_requestGeneration)) {
        m_router.reset();
        return PortMapState::make(PortMapState::Status::Off);
    }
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
    scheduleRenewal(response.pnu.newportmapping.lifetime);
    return PortMapState::make(PortMapState::Status::Mapped, m_outsideAddress, m_outsidePort,
                              "NAT-PMP");
}

std::chrono::milliseconds renewalDelay(quint32 lifetimeSeconds)
{
    if (lifetimeSeconds == 0)
        return std::chrono::milliseconds(0);
    // The lifetime comes from the router: clamped before any arithmetic, so that no grant,
    // however large or small, turns into a storm of renewals.
    const quint32 lifetime =
        std::clamp<quint32>(lifetimeSeconds, kMinGrantedLeaseSeconds, kMaxGrantedLeaseSeconds);
    return std::chrono::milliseconds(qint64(lifetime) * 1000 / 2);
}

void RouterWorker::scheduleRenewal(quint32 grantedSeconds)
{
    const std::chrono::milliseconds delay = renewalDelay(grantedSeconds);
    if (delay.count() == 0) {
        m_renewTimer.stop();
        return;
    }
    m_renewTimer.start(delay);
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
        control(*m_router, "DeletePortMapping",
                "<NewRemoteHost></NewRemoteHost><NewExternalPort>" +
                    QByteArray::number(m_outsidePort) +
                    "</NewExternalPort><NewProtocol>TCP</NewProtocol>",
                nullptr);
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
