// The port forwarding against a real router daemon (miniupnpd) in network namespaces that the
// test makes and removes: a friend on the outside links to a copy whose user only turned the
// forwarding on, by UPnP and by NAT-PMP alone. Needs root; skips where namespaces cannot be
// made. Traffic stays inside the namespaces.
#include <QFile>
#include <QHostAddress>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include "link/listeningsocket.h"
#include "portmap/routerportmapper.h"
#include "support/rawpeer.h"
#include "support/routerlab.h"
#include "support/testwindow.h"

namespace {

using Status = PortMapState::Status;

constexpr int kOwnPort = 7000;
// Discovery and the router's answers are quick inside the namespaces; the bounds only end
// a wait for something that never comes.
constexpr int kMapWait = 15000;
constexpr int kWait = 5000;

RouterPortMapper::Options quickOptions(int leaseSeconds = 3600)
{
    RouterPortMapper::Options options;
    options.discoveryTimeout = std::chrono::milliseconds(1000);
    options.natpmpTimeout = std::chrono::milliseconds(1500);
    options.leaseSeconds = leaseSeconds;
    return options;
}

TestWindow::Options copyOptions(bool mapPort, int leaseSeconds = 3600)
{
    TestWindow::Options options;
    options.myPort = kOwnPort;
    options.friendIp = {10, 77, 2, 2};
    options.mapPort = mapPort;
    options.makePortMapper = [leaseSeconds]() -> std::unique_ptr<PortMapper> {
        return std::make_unique<RouterPortMapper>(quickOptions(leaseSeconds));
    };
    return options;
}

// The expiry time the daemon keeps for the own port's mapping (its lease file), or 0.
qint64 leaseExpiry(const QString& leaseFile)
{
    QFile file(leaseFile);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    static const QRegularExpression line(QStringLiteral("^TCP:%1:[^:]*:%1:(\\d+):").arg(kOwnPort),
                                         QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = line.match(QString::fromUtf8(file.readAll()));
    return match.hasMatch() ? match.captured(1).toLongLong() : 0;
}

} // namespace

class TestRouterDaemon : public QObject
{
    Q_OBJECT

private slots:
    void friendOutsideLinksIn_data();
    void friendOutsideLinksIn();
    void leaseIsRenewed();
    void routerRefuses_data();
    void routerRefuses();
    void otherOutsidePortIsAnnounced();
    void noRouterCostsNothing();
    void offSendsNothingToTheRouter();
};

void TestRouterDaemon::friendOutsideLinksIn_data()
{
    QTest::addColumn<bool>("upnp");
    QTest::addColumn<QByteArray>("protocol");
    QTest::newRow("UPnP and NAT-PMP") << true << QByteArray("UPnP");
    QTest::newRow("NAT-PMP alone") << false << QByteArray("NAT-PMP");
}

void TestRouterDaemon::friendOutsideLinksIn()
{
    QFETCH(bool, upnp);
    QFETCH(QByteArray, protocol);
    RouterLab lab;
    if (const QString why = lab.up(); !why.isEmpty())
        QSKIP(qPrintable(why));
    QVERIFY2(lab.startDaemon(upnp, true), lab.daemonLog().constData());
    const NetnsScope inLan(lab.lan());
    QVERIFY(inLan.ok());
    QVERIFY(!lab.forwards(kOwnPort));

    auto copy = std::make_unique<TestWindow>(copyOptions(true));
    copy->start();
    QTRY_COMPARE_WITH_TIMEOUT(copy->dlg().m_portMapState.status, Status::Mapped, kMapWait);
    const PortMapState state = copy->dlg().m_portMapState;
    QCOMPARE(state.outsideAddress, QByteArray(RouterLab::kPlaceholderOutside));
    QCOMPARE(state.outsidePort, kOwnPort);
    QCOMPARE(state.protocol, protocol);
    QVERIFY(lab.forwards(kOwnPort));
    QVERIFY(lab.routerQueries() > 0);

    RawPeer peer;
    QVERIFY(lab.connectFromOutside(peer, kOwnPort, kWait));
    QTRY_VERIFY_WITH_TIMEOUT(copy->dlg().m_bConnected, kWait);
    peer.sendRecord("SetText:from outside");
    QTRY_COMPARE_WITH_TIMEOUT(copy->friendWaitText(), QByteArray("from outside"), kWait);

    // Closed by its window: the friend gets the close record and the mapping goes.
    copy->dlg().OnClose();
    QTRY_VERIFY_WITH_TIMEOUT(peer.closeReceived(), kWait);
    copy.reset();
    QVERIFY(!lab.forwards(kOwnPort));
}

void TestRouterDaemon::leaseIsRenewed()
{
    RouterLab lab;
    if (const QString why = lab.up(); !why.isEmpty())
        QSKIP(qPrintable(why));
    QVERIFY2(lab.startDaemon(true, false), lab.daemonLog().constData());
    const NetnsScope inLan(lab.lan());
    QVERIFY(inLan.ok());
    constexpr int kLease = 4;
    TestWindow copy(copyOptions(true, kLease));
    copy.start();
    QTRY_COMPARE_WITH_TIMEOUT(copy->m_portMapState.status, Status::Mapped, kMapWait);
    const qint64 first = leaseExpiry(lab.leaseFile());
    QVERIFY(first > 0);
    // Renewed at half the lease: a later expiry, and the mapping is still in place after the
    // first lease has run out.
    QTRY_VERIFY_WITH_TIMEOUT(leaseExpiry(lab.leaseFile()) > first, kLease * 1000);
    QTest::qWait(kLease * 1000);
    QVERIFY(lab.forwards(kOwnPort));
    QCOMPARE(copy->m_portMapState.status, Status::Mapped);
}

void TestRouterDaemon::routerRefuses_data()
{
    QTest::addColumn<bool>("upnp");
    QTest::addColumn<QByteArray>("protocol");
    QTest::newRow("UPnP") << true << QByteArray("UPnP");
    QTest::newRow("NAT-PMP") << false << QByteArray("NAT-PMP");
}

void TestRouterDaemon::routerRefuses()
{
    QFETCH(bool, upnp);
    QFETCH(QByteArray, protocol);
    RouterLab lab;
    if (const QString why = lab.up(); !why.isEmpty())
        QSKIP(qPrintable(why));
    QVERIFY2(lab.startDaemon(upnp, !upnp), lab.daemonLog().constData());
    const NetnsScope inLan(lab.lan());
    QVERIFY(inLan.ok());
    // The daemon forwards only ports from 1024 up to the LAN.
    TestWindow::Options options = copyOptions(true);
    options.myPort = 1000;
    TestWindow copy(options);
    copy.start();
    QTRY_COMPARE_WITH_TIMEOUT(copy->m_portMapState.status, Status::Refused, kMapWait);
    QCOMPARE(copy->m_portMapState.protocol, protocol);
    QVERIFY(!copy->m_portMapState.reason.isEmpty());
    QVERIFY(copy.boxes().shown.isEmpty());
    QVERIFY(!lab.forwardingRules().contains("dnat"));
}

void TestRouterDaemon::otherOutsidePortIsAnnounced()
{
    RouterLab lab;
    if (const QString why = lab.up(); !why.isEmpty())
        QSKIP(qPrintable(why));
    QVERIFY2(lab.startDaemon(false, true), lab.daemonLog().constData());
    // The router itself uses the own port, so NAT-PMP gives another outside port.
    QTcpServer onRouter;
    QTcpServer friendCopy;
    constexpr int kFriendPort = 7100;
    {
        const NetnsScope inRouter(lab.router());
        QVERIFY(inRouter.ok());
        QVERIFY(onRouter.listen(QHostAddress::AnyIPv4, kOwnPort));
    }
    {
        const NetnsScope inWan(lab.wan());
        QVERIFY(inWan.ok());
        QVERIFY(friendCopy.listen(QHostAddress::AnyIPv4, kFriendPort));
    }
    const NetnsScope inLan(lab.lan());
    QVERIFY(inLan.ok());
    TestWindow::Options options = copyOptions(true);
    options.friendPort = kFriendPort;
    TestWindow copy(options);
    copy.start();
    QTRY_COMPARE_WITH_TIMEOUT(copy->m_portMapState.status, Status::Mapped, kMapWait);
    const int outsidePort = copy->m_portMapState.outsidePort;
    QVERIFY2(outsidePort != kOwnPort && outsidePort > 0,
             QByteArray::number(outsidePort).constData());

    // A friend outside reaches the copy on the outside port...
    RawPeer peer;
    {
        const NetnsScope inWan(lab.wan());
        peer.socket.connectToHost(QHostAddress(QString::fromLatin1(RouterLab::kRouterOutside)),
                                  quint16(outsidePort));
    }
    QVERIFY(peer.socket.waitForConnected(kWait));
    QTRY_VERIFY_WITH_TIMEOUT(copy->m_bConnected, kWait);
    copy.clickConnect();
    QTRY_VERIFY_WITH_TIMEOUT(peer.closeReceived(), kWait);

    // ...and is told that port when the copy links out to it.
    copy.clickConnect();
    QVERIFY(copy->m_bConnected);
    QVERIFY(friendCopy.waitForNewConnection(kWait));
    QTcpSocket* link = friendCopy.nextPendingConnection();
    // After the offer of TLS, which this friend does not answer.
    const QByteArray expected = RawPeer::record("StartTLS:1") +
                                RawPeer::record("SetPort:" + QByteArray::number(outsidePort)) +
                                RawPeer::record("CheckVersion:10");
    QTRY_COMPARE_WITH_TIMEOUT(link->bytesAvailable(), qint64(expected.size()), kWait);
    QCOMPARE(link->readAll(), expected);
}

void TestRouterDaemon::noRouterCostsNothing()
{
    RouterLab lab;
    if (const QString why = lab.up(); !why.isEmpty())
        QSKIP(qPrintable(why));
    const NetnsScope inLan(lab.lan());
    QVERIFY(inLan.ok());
    TestWindow copy(copyOptions(true));
    copy.start();
    QVERIFY(copy->m_pListenSocket && copy->m_pListenSocket->isListening());
    QTRY_COMPARE_WITH_TIMEOUT(copy->m_portMapState.status, Status::NoRouter, kMapWait);
    QVERIFY(copy.boxes().shown.isEmpty());
    QVERIFY(copy->m_listNotices.isEmpty());
    // The copy goes on listening as without a router: a friend on its own network links in.
    RawPeer peer;
    peer.socket.connectToHost(QHostAddress(QStringLiteral("10.77.1.2")), quint16(kOwnPort));
    QVERIFY(peer.socket.waitForConnected(kWait));
}

void TestRouterDaemon::offSendsNothingToTheRouter()
{
    RouterLab lab;
    if (const QString why = lab.up(); !why.isEmpty())
        QSKIP(qPrintable(why));
    QVERIFY2(lab.startDaemon(true, true), lab.daemonLog().constData());
    const NetnsScope inLan(lab.lan());
    QVERIFY(inLan.ok());
    TestWindow copy(copyOptions(false));
    copy.start();
    // Longer than a discovery and a NAT-PMP exchange would take.
    QTest::qWait(3000);
    QCOMPARE(copy->m_portMapState.status, Status::Off);
    QCOMPARE(lab.routerQueries(), 0);
    QVERIFY(!lab.forwards(kOwnPort));
}

QTEST_MAIN(TestRouterDaemon)
#include "tst_routerdaemon.moc"
