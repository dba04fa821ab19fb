/*
 * Plays a home router on a worker thread: it answers UPnP searches by UDP, serves the description
 * and control actions over HTTP, and answers NAT-PMP, with the faults its script asks for. start()
 * moves the object to the thread and opens the sockets there, and from then on their signals drive
 * the handlers. A search reply leads the client to the HTTP port, where each connection gets an
 * Exchange that collects one request and holds the state of its answer. The handlers share the
 * script and the counters, which are atomic because tests read them from other threads.
 */
#include "support/fakerouter.h"

#include <QDateTime>
#include <QHostAddress>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QUdpSocket>
#include <QtEndian>

#include "support/routerlab.h"

namespace {

constexpr quint16 kSsdpPort = 1900;
constexpr quint16 kNatpmpPort = 5351;
constexpr char kSsdpGroup[] = "239.255.255.250";
constexpr char kService[] = "urn:schemas-upnp-org:service:WANIPConnection:1";
constexpr qint64 kChunk = 64 * 1024;

// An empty urlBase leaves the URLBase element out, and the client then resolves relative control
// addresses such as /ctl/IPConn against the place it fetched the description from. With one they
// lead to that host instead.
QByteArray description(const QByteArray& urlBase)
{
    return QByteArray(R"(<?xml version="1.0"?>
<root xmlns="urn:schemas-upnp-org:device-1-0">
<specVersion><major>1</major><minor>0</minor></specVersion>
)") + (urlBase.isEmpty() ? QByteArray() : "<URLBase>" + urlBase + "</URLBase>\n") +
           R"(<device>
<deviceType>urn:schemas-upnp-org:device:InternetGatewayDevice:1</deviceType>
<friendlyName>Test router</friendlyName>
<deviceList><device>
<deviceType>urn:schemas-upnp-org:device:WANDevice:1</deviceType>
<serviceList><service>
<serviceType>urn:schemas-upnp-org:service:WANCommonInterfaceConfig:1</serviceType>
<serviceId>urn:upnp-org:serviceId:WANCommonIFC1</serviceId>
<controlURL>/ctl/CmnIfCfg</controlURL>
<eventSubURL>/evt/CmnIfCfg</eventSubURL>
<SCPDURL>/WANCfg.xml</SCPDURL>
</service></serviceList>
<deviceList><device>
<deviceType>urn:schemas-upnp-org:device:WANConnectionDevice:1</deviceType>
<serviceList><service>
<serviceType>)" +
           kService + R"(</serviceType>
<serviceId>urn:upnp-org:serviceId:WANIPConn1</serviceId>
<controlURL>/ctl/IPConn</controlURL>
<eventSubURL>/evt/IPConn</eventSubURL>
<SCPDURL>/WANIPCn.xml</SCPDURL>
</service></serviceList>
</device></deviceList>
</device></deviceList>
</device>
</root>
)";
}

QByteArray soapAnswer(const QByteArray& action, const QByteArray& inner)
{
    return "<?xml version=\"1.0\"?>\r\n<s:Envelope "
           "xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
           "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body><u:" +
           action + "Response xmlns:u=\"" + kService + "\">" + inner + "</u:" + action +
           "Response></s:Body></s:Envelope>\r\n";
}

} // namespace

// One HTTP connection and its single answer. It is allocated in onConnection() and freed only in
// close(), so the socket's handlers can keep a plain pointer to it even after the disconnect.
struct FakeRouter::Exchange
{
    QTcpSocket* socket = nullptr;
    QByteArray in;
    bool answered = false;
    Answer how = Answer::Normal;
    // For Drip an index into drip, headers included; for the endless modes the body bytes queued
    // so far, without chunk framing.
    qint64 sent = 0;
    QByteArray drip;
    QTimer* dripTimer = nullptr;
};

FakeRouter::FakeRouter(const Script& script)
    : m_script(script)
{}

// The sockets and timers belong to the worker thread, so they are destroyed there before it stops.
// The blocking call would deadlock on the worker itself, so the router must be destroyed from
// another thread. Without a start() there is no worker and close() runs directly.
FakeRouter::~FakeRouter()
{
    if (!m_thread) {
        close();
        return;
    }
    QMetaObject::invokeMethod(
        this, [this] { close(); }, Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
}

void FakeRouter::close()
{
    m_flood.reset();
    m_http.reset();
    m_ssdp.reset();
    m_natpmp.reset();
    // The exchanges go after the server: deleting m_http deletes its sockets, and one still
    // connected emits disconnected on the way, whose handler reads its Exchange.
    qDeleteAll(m_exchanges);
    m_exchanges.clear();
}

// Call it from the thread the object lives in, as moveToThread() demands. After a false the worker
// still runs, and the destructor closes whatever did open.
bool FakeRouter::start(const QString& routerNamespace, const QByteArray& lanAddress)
{
    m_lanAddress = lanAddress;
    m_thread = std::make_unique<QThread>();
    m_thread->setObjectName(QStringLiteral("fakerouter"));
    m_thread->start();
    moveToThread(m_thread.get());
    bool ok = false;
    // open() runs on the worker so that the sockets get their events there. Capturing ok by
    // reference works because the call blocks until open() has returned.
    QMetaObject::invokeMethod(
        this, [this, &ok, routerNamespace] { ok = open(routerNamespace); },
        Qt::BlockingQueuedConnection);
    return ok;
}

bool FakeRouter::open(const QString& routerNamespace)
{
    const QHostAddress lan(QString::fromLatin1(m_lanAddress));
    // A socket stays in the network namespace it was created in, so each one is opened while this
    // scope lasts.
    const NetnsScope inRouter(routerNamespace);
    if (!inRouter.ok())
        return false;
    if (m_script.upnp) {
        m_http = std::make_unique<QTcpServer>();
        // Answers that name another of its addresses are served there too.
        const bool elsewhere = !m_script.locationHost.isEmpty() || !m_script.urlBaseHost.isEmpty();
        if (!m_http->listen(elsewhere ? QHostAddress(QHostAddress::AnyIPv4) : lan, 0))
            return false;
        connect(m_http.get(), &QTcpServer::newConnection, this, &FakeRouter::onConnection);
        m_ssdp = std::make_unique<QUdpSocket>();
        // Bound to any address because on Linux a socket bound to the LAN address would not
        // receive datagrams sent to the multicast group.
        if (!m_ssdp->bind(QHostAddress::AnyIPv4, kSsdpPort, QUdpSocket::ShareAddress))
            return false;
        // The router namespace has no default route, so the group is joined on the interface
        // that carries the LAN address.
        QNetworkInterface lanInterface;
        for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces()) {
            for (const QNetworkAddressEntry& entry : interface.addressEntries()) {
                if (entry.ip() == lan)
                    lanInterface = interface;
            }
        }
        if (!lanInterface.isValid() ||
            !m_ssdp->joinMulticastGroup(QHostAddress(QString::fromLatin1(kSsdpGroup)),
                                        lanInterface))
            return false;
        connect(m_ssdp.get(), &QUdpSocket::readyRead, this, &FakeRouter::onSearch);
    }
    if (m_script.natpmp) {
        m_natpmp = std::make_unique<QUdpSocket>();
        if (!m_natpmp->bind(lan, kNatpmpPort))
            return false;
        connect(m_natpmp.get(), &QUdpSocket::readyRead, this, &FakeRouter::onNatpmp);
    }
    return true;
}

// Answers each M-SEARCH whatever target it asks for and drops other datagrams uncounted. The loop
// empties the queue, since readyRead is not emitted again while datagrams are left pending.
void FakeRouter::onSearch()
{
    while (m_ssdp->hasPendingDatagrams()) {
        const QNetworkDatagram search = m_ssdp->receiveDatagram(4096);
        if (!search.data().startsWith("M-SEARCH"))
            continue;
        ++m_searches;
        const QByteArray reply =
            "HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=120\r\n"
            "ST: urn:schemas-upnp-org:device:InternetGatewayDevice:1\r\n"
            "USN: uuid:5b1a5b4e-0000-4000-8000-000000000001::urn:schemas-upnp-org:device:"
            "InternetGatewayDevice:1\r\nEXT:\r\nSERVER: Test/1.0 UPnP/1.1 Test/1.0\r\n"
            "LOCATION: http://" +
            (m_script.locationHost.isEmpty() ? m_lanAddress : m_script.locationHost) + ':' +
            QByteArray::number(m_http->serverPort()) + "/rootDesc.xml\r\n\r\n";
        m_ssdp->writeDatagram(reply, search.senderAddress(), quint16(search.senderPort()));
        // The flood aims at the searcher that started it: later searches get the normal reply but
        // no second timer. After stopFlood() the next search starts a new flood.
        if (m_script.floodSearch && !m_flood) {
            const QHostAddress to = search.senderAddress();
            const quint16 port = quint16(search.senderPort());
            m_flood = std::make_unique<QTimer>();
            connect(m_flood.get(), &QTimer::timeout, this, [this, to, port] {
                for (int i = 0; i < 200; ++i) {
                    const QByteArray answer =
                        "HTTP/1.1 200 OK\r\nST: urn:schemas-upnp-org:device:"
                        "InternetGatewayDevice:1\r\nLOCATION: http://" +
                        m_lanAddress + ':' + QByteArray::number(m_http->serverPort()) + "/flood/" +
                        QByteArray::number(m_floodSent) + ".xml\r\nUSN: uuid:flood-" +
                        QByteArray::number(m_floodSent) + "\r\n\r\n";
                    // The number moves on only after a successful send, so every answer that went
                    // out names its own address: /flood/0.xml, /flood/1.xml and so on. It is not
                    // reset between floods.
                    if (m_ssdp->writeDatagram(answer, to, port) > 0)
                        ++m_floodSent;
                }
            });
            m_flood->start(0);
        }
    }
}

// Waits for the worker, so floodSent() holds still after it returns, until a new search. Call it
// after start() and from another thread, or the blocking call deadlocks.
void FakeRouter::stopFlood()
{
    QMetaObject::invokeMethod(
        this, [this] { m_flood.reset(); }, Qt::BlockingQueuedConnection);
}

void FakeRouter::onNatpmp()
{
    while (m_natpmp->hasPendingDatagrams()) {
        const QNetworkDatagram request = m_natpmp->receiveDatagram(64);
        const QByteArray in = request.data();
        if (in.size() < 2 || in[0] != 0)
            continue;
        const quint8 op = quint8(in[1]);
        // Zero filled, so the result code in bytes 2 and 3 reads as success. An opcode 0 answer is
        // 12 bytes long, a mapping answer 16.
        QByteArray out(op == 0 ? 12 : 16, '\0');
        auto* bytes = reinterpret_cast<uchar*>(out.data());
        out[1] = char(128 + op);
        qToBigEndian(quint32(QDateTime::currentSecsSinceEpoch() & 0xffff), bytes + 4);
        if (op == 0) {
            qToBigEndian(QHostAddress(QString::fromLatin1(m_script.outside)).toIPv4Address(),
                         bytes + 8);
        } else if ((op == 1 || op == 2) && in.size() >= 12) {
            const auto* req = reinterpret_cast<const uchar*>(in.constData());
            const quint16 privatePort = qFromBigEndian<quint16>(req + 4);
            const quint16 publicPort = qFromBigEndian<quint16>(req + 6);
            const quint32 lifetime = qFromBigEndian<quint32>(req + 8);
            lifetime == 0 ? ++m_natpmpRemovals : ++m_natpmpMappings;
            qToBigEndian(privatePort, bytes + 8);
            // A removal answers public port 0. Otherwise the requested public port is granted, or
            // the private one when none is asked: private 4000 with public 0 gets 4000, with
            // public 5000 gets 5000.
            qToBigEndian(lifetime == 0 ? quint16(0) : (publicPort ? publicPort : privatePort),
                         bytes + 10);
            // The lifetime comes from the script, whatever was asked: a request for 7200 seconds
            // gets the default 3600.
            qToBigEndian(lifetime == 0 ? 0u : m_script.natpmpLifetime, bytes + 12);
        } else {
            // Unknown opcodes and mapping requests shorter than 12 bytes get no reply.
            continue;
        }
        m_natpmp->writeDatagram(out, request.senderAddress(), quint16(request.senderPort()));
    }
}

void FakeRouter::onConnection()
{
    while (QTcpSocket* socket = m_http->nextPendingConnection()) {
        auto* exchange = new Exchange;
        exchange->socket = socket;
        m_exchanges.append(exchange);
        connect(socket, &QTcpSocket::readyRead, this, [this, exchange] {
            exchange->in += exchange->socket->readAll();
            onRequest(exchange);
        });
        // Emitted as the socket drains, which lets feed() top up an endless answer at the reader's
        // pace.
        connect(socket, &QTcpSocket::bytesWritten, this, [this, exchange] { feed(exchange); });
        connect(socket, &QTcpSocket::disconnected, this, [this, exchange] {
            // An endless answer that runs to its end has sent at or above endlessCap, so a smaller
            // value means the connection ended before that.
            if (exchange->how != Answer::Normal && exchange->how != Answer::Drip &&
                exchange->sent < m_script.endlessCap)
                m_endlessCutShort = true;
            if (exchange->dripTimer)
                exchange->dripTimer->stop();
        });
    }
}

// Acts once the header block and the announced body are there, and then only once: more data on
// the same connection is ignored. The SOAP action is recognised by its name in the header block,
// not in the body.
void FakeRouter::onRequest(Exchange* exchange)
{
    if (exchange->answered)
        return;
    const qsizetype headerEnd = exchange->in.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return;
    const QByteArray head = exchange->in.left(headerEnd);
    qsizetype length = 0;
    for (const QByteArray& line : head.split('\n')) {
        if (line.toLower().startsWith("content-length:"))
            length = line.mid(15).trimmed().toLongLong();
    }
    // The 4 counts the line ends that close the header block: with headerEnd 200 and length 300
    // the request is complete at 504 bytes.
    if (exchange->in.size() < headerEnd + 4 + length)
        return;
    exchange->answered = true;
    if (head.startsWith("GET /rootDesc.xml")) {
        ++m_descriptionRequests;
        answer(exchange, m_script.description,
               description(m_script.urlBaseHost.isEmpty()
                               ? QByteArray()
                               : "http://" + m_script.urlBaseHost + ':' +
                                     QByteArray::number(m_http->serverPort()) + '/'));
    } else if (head.contains("#GetExternalIPAddress")) {
        ++m_outsideRequests;
        const QByteArray body =
            soapAnswer("GetExternalIPAddress",
                       "<NewExternalIPAddress>" + m_script.outside + "</NewExternalIPAddress>");
        // The socket is the context, so a delayed answer is dropped if the socket is destroyed
        // first. The request was already counted, before the delay.
        QTimer::singleShot(m_script.outsideDelayMs, exchange->socket, [this, exchange, body] {
            answer(exchange, m_script.outsideAddress, body);
        });
    } else if (head.contains("#GetStatusInfo")) {
        answer(exchange, Answer::Normal,
               soapAnswer("GetStatusInfo", "<NewConnectionStatus>Connected</NewConnectionStatus>"
                                           "<NewLastConnectionError>ERROR_NONE"
                                           "</NewLastConnectionError><NewUptime>100</NewUptime>"));
    } else if (head.contains("#AddPortMapping")) {
        ++m_addRequests;
        answer(exchange, Answer::Normal, soapAnswer("AddPortMapping", {}));
    } else if (head.contains("#DeletePortMapping")) {
        ++m_deleteRequests;
        answer(exchange, Answer::Normal, soapAnswer("DeletePortMapping", {}));
    } else {
        exchange->socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
        exchange->socket->disconnectFromHost();
    }
}

void FakeRouter::answer(Exchange* exchange, Answer how, const QByteArray& body)
{
    // Set before the first write, since feed() and the disconnected handler go by it.
    exchange->how = how;
    QTcpSocket* socket = exchange->socket;
    switch (how) {
    case Answer::Normal:
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: " +
                      QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        socket->disconnectFromHost();
        return;
    case Answer::EndlessChunks:
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\n"
                      "Transfer-Encoding: chunked\r\n\r\n");
        feed(exchange);
        return;
    case Answer::HugeLength:
        // 419430400 is 400 times 1024 squared; with the default endlessCap the connection closes
        // long before the declared length is reached.
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: 419430400\r\n"
                      "\r\n");
        feed(exchange);
        return;
    case Answer::Drip:
        exchange->drip = "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: " +
                         QByteArray::number(body.size()) + "\r\n\r\n" + body;
        exchange->dripTimer = new QTimer(socket);
        connect(exchange->dripTimer, &QTimer::timeout, this, [exchange] {
            if (exchange->sent >= exchange->drip.size())
                return;
            // One byte per tick, headers included, so the first 500 bytes take 100 seconds.
            exchange->socket->write(exchange->drip.mid(exchange->sent, 1));
            ++exchange->sent;
        });
        exchange->dripTimer->start(200);
        return;
    }
}

void FakeRouter::feed(Exchange* exchange)
{
    if (exchange->how != Answer::EndlessChunks && exchange->how != Answer::HugeLength)
        return;
    QTcpSocket* socket = exchange->socket;
    if (socket->state() != QAbstractSocket::ConnectedState || exchange->sent >= m_script.endlessCap)
        return;
    const bool chunked = exchange->how == Answer::EndlessChunks;
    // Kept a little ahead of the reader, never the whole answer at once.
    while (socket->bytesToWrite() < 4 * kChunk && exchange->sent < m_script.endlessCap) {
        // Chunks carry their size in hex: 65536 is sent as 10000. From an empty buffer, four
        // chunks reach the limit of 262144 bytes and stop the loop.
        const QByteArray padding(kChunk, 'x');
        socket->write(chunked ? QByteArray::number(kChunk, 16) + "\r\n" + padding + "\r\n"
                              : padding);
        // Grows by whole chunks, so an endlessCap that is no multiple of 65536 is overshot: 100000
        // ends at 131072.
        exchange->sent += kChunk;
        m_endlessBytes += kChunk;
    }
    if (exchange->sent >= m_script.endlessCap) {
        // The zero-length chunk ends a chunked body properly, so the client sees a complete
        // answer.
        if (chunked)
            socket->write("0\r\n\r\n");
        socket->disconnectFromHost();
    }
}
