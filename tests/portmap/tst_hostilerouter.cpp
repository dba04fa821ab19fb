// The port mapper against a router that misbehaves: answers without end, answers that drip,
// leases that overflow, outside addresses no one can reach, and a router still answering when
// the program ends. The router is a scripted one in network namespaces that the test makes
// and removes (root only; skips otherwise); traffic stays inside them.
#include <QDir>
#include <QFile>
#include <QTest>

#include "portmap/routerportmapper.h"
#include "support/fakerouter.h"
#include "support/routerlab.h"

namespace {

using Answer = FakeRouter::Answer;
using Status = PortMapState::Status;

constexpr int kOwnPort = 7000;
constexpr int kWait = 15000;
constexpr char kRouterLan[] = "10.77.1.1";

RouterPortMapper::Options quickOptions()
{
    RouterPortMapper::Options options;
    options.discoveryTimeout = std::chrono::milliseconds(1000);
    options.natpmpTimeout = std::chrono::milliseconds(1000);
    options.answerTimeout = std::chrono::milliseconds(2000);
    return options;
}

// The copy's side: a mapper made inside the LAN namespace, so that its worker thread and every
// socket it opens are there, with every state it reports. The test's own thread stays there
// too while the copy lives: NAT-PMP finds its gateway in /proc/net, which shows the namespace
// of the process's first thread.
struct Copy
{
    explicit Copy(const RouterLab& lab, const RouterPortMapper::Options& options = quickOptions())
        : inLan(lab.lan())
    {
        ok = inLan.ok();
        mapper = std::make_unique<RouterPortMapper>(options);
        QObject::connect(mapper.get(), &PortMapper::stateChanged, mapper.get(),
                         [this](const PortMapState& state) { states.append(state); });
    }
    bool settled() const { return !states.isEmpty() && states.last().status != Status::Searching; }
    PortMapState last() const { return states.isEmpty() ? PortMapState() : states.last(); }

    const NetnsScope inLan;
    bool ok = false;
    std::unique_ptr<RouterPortMapper> mapper;
    QList<PortMapState> states;
};

// Threads of this process named for the router work.
int routerThreads()
{
    int count = 0;
    const QStringList tasks =
        QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& task : tasks) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "portmap")
            ++count;
    }
    return count;
}

// The most memory this process has held, in KiB.
qint64 peakKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return 0;
}

} // namespace

Q_DECLARE_METATYPE(FakeRouter::Answer)
Q_DECLARE_METATYPE(PortMapState::Status)

class TestHostileRouter : public QObject
{
    Q_OBJECT

private slots:
    void answerTooLarge_data();
    void answerTooLarge();
    void floodedSearchEnds();
    void drippingAnswerEnds_data();
    void drippingAnswerEnds();
    void hugeLeaseRenewsRarely_data();
    void hugeLeaseRenewsRarely();
    void unreachableOutside_data();
    void unreachableOutside();
    void requestsStayWithTheRouter_data();
    void requestsStayWithTheRouter();
    void endWhileRouterAnswers();
    void endAtAnyStep();
};

void TestHostileRouter::answerTooLarge_data()
{
    QTest::addColumn<Answer>("description");
    QTest::addColumn<Answer>("control");
    QTest::newRow("description in chunks") << Answer::EndlessChunks << Answer::Normal;
    QTest::newRow("description of 400 MB") << Answer::HugeLength << Answer::Normal;
    QTest::newRow("control answer in chunks") << Answer::Normal << Answer::EndlessChunks;
    QTest::newRow("control answer of 400 MB") << Answer::Normal << Answer::HugeLength;
}

void TestHostileRouter::answerTooLarge()
{
    QFETCH(Answer, description);
    QFETCH(Answer, control);
    RouterLab lab;
    if (const QString why = lab.up(); !why.isEmpty())
        QSKIP(qPrintable(why));
    FakeRouter::Script script;
    script.description = description;
    script.outsideAddress = control;
    FakeRouter router(script);
    QVERIFY(router.start(lab.router(), kRouterLan));

    const qint64 peakBefore = peakKiB();
    Copy copy(lab);
    QVERIFY(copy.ok);
    copy.mapper->start(kOwnPort);
    QTRY_VERIFY_WITH_TIMEOUT(copy.settled(), kWait);
    QCOMPARE(copy.last().status, Status::AnswerTooLarge);
    QCOMPARE(copy.last().protocol, QByteArray("UPnP"));
    QVERIFY(portMapLine(copy.last()).contains("too large"));
    QCOMPARE(router.addRequests(), 0);
    // The copy hung up long before the answer's end: what it took is the limit and the
    // sockets' buffers, not the answer.
    QTRY_VERIFY_WITH_TIMEOUT(router.endlessCutShort(), kWait);
    QVERIFY2(router.endlessBytes() < 16 * 1024 * 1024,
             QByteArray::number(router.endlessBytes()).constData());
    qInfo("answer handed to the connection: %lld KiB; peak memory grew by %lld KiB",
          router.endlessBytes() / 1024, peakKiB() - peakBefore);
}

void TestHostileRouter::floodedSearchEnds()
{
    RouterLab lab;
    if (const QString why = lab.up(); !why.isEmpty())
        QSKIP(qPrintable(why));
    FakeRouter::Script script;
    script.floodSearch = true;
    FakeRouter router(script);
    QVERIFY(router.start(lab.router(), kRouterLan));
    Copy copy(lab);
    QVERIFY(copy.ok);
    copy.mapper->start(kOwnPort);
    // Mapped while the flood goes on: the search ended by its own bounds, and only the first
    // few gateways were asked for their descriptions.
    QTRY_VERIFY_WITH_TIMEOUT(copy.settled(), kWait);
    QCOMPARE(copy.last().status, Status::Mapped);
    const qint64 sent = router.floodSent();
    router.stopFlood();
    QVERIFY2(sent > 1000, QByteArray::number(sent).constData());
    QCOMPARE(router.descriptionRequests(), 1);
    QCOMPARE(router.addRequests(), 1);
    qInfo("answers flooded while the copy searched and mapped: %lld", sent);
}

void TestHostileRouter::drippingAnswerEnds_data()
{
    QTest::addColumn<Answer>("description");
    QTest::addColumn<Answer>("control");
    QTest::addColumn<Status>("status");
    QTest::newRow("description") << Answer::Drip << Answer::Normal << Status::NoRouter;
    QTest::newRow("control answer") << Answer::Normal << Answer::Drip << Status::Refused;
}

void TestHostileRouter::drippingAnswerEnds()
{
    QFETCH(Answer, description);
    QFETCH(Answer, control);
    QFETCH(Status, status);
    RouterLab lab;
    if (const QString why = lab.up(); !why.isEmpty())
        QSKIP(qPrintable(why));
    FakeRouter::Script script;
    script.description = description;
    script.outsideAddress = control;
    FakeRouter router(script);
    QVERIFY(router.start(lab.router(), kRouterLan));
    Copy copy(lab);
    QVERIFY(copy.ok);
    copy.mapper->start(kOwnPort);
    // A byte every 200 ms keeps every single read alive; the answer as a whole has its time.
    QTRY_VERIFY_WITH_TIMEOUT(copy.settled(), kWait);
    QCOMPARE(copy.last().status, status);
    QCOMPARE(router.addRequests(), 0);
}

void TestHostileRouter::hugeLeaseRenewsRarely_data()
{
    QTest::addColumn<quint32>("lifetime");
    QTest::newRow("2^32 - 1 s") << 0xffffffffu;
    // Half of it in milliseconds is 300 past a multiple of 2^32.
    QTest::newRow("644245095 s") << 644245095u;
    QTest::newRow("just past 2^31 ms") << 4294968u;
}

void TestHostileRouter::hugeLeaseRenewsRarely()
{
    QFETCH(quint32, lifetime);
    RouterLab lab;
    if (const QString why = lab.up(); !why.isEmpty())
        QSKIP(qPrintable(why));
    FakeRouter::Script script;
    script.upnp = false;
    script.natpmp = true;
    script.natpmpLifetime = lifetime;
    FakeRouter router(script);
    QVERIFY(router.start(lab.router(), kRouterLan));
    Copy copy(lab);
    QVERIFY(copy.ok);
    copy.mapper->start(kOwnPort);
    QTRY_VERIFY_WITH_TIMEOUT(copy.settled(), kWait);
    QCOMPARE(copy.last().status, Status::Mapped);
    QCOMPARE(copy.last().protocol, QByteArray("NAT-PMP"));
    QCOMPARE(router.natpmpMappings(), 1);
    // A lease that wrapped would be renewed every few hundred milliseconds; a day's lease is
    // renewed after half a day. Two seconds of it, ended by the removal the stop sends.
    QTest::qWait(2000);
    copy.mapper->stop();
    QTRY_COMPARE_WITH_TIMEOUT(router.natpmpRemovals(), 1, kWait);
    QCOMPARE(router.natpmpMappings(), 1);
}

void TestHostileRouter::unreachableOutside_data()
{
    QTest::addColumn<bool>("upnp");
    QTest::addColumn<QByteArray>("outside");
    QTest::addColumn<Status>("status");
    QTest::newRow("UPnP, not an address")
        << true << QByteArray("&lt;b&gt;11.22.33.44&lt;/b&gt;") << Status::Refused;
    for (const char* address : {"255.255.255.255", "224.0.0.1", "239.255.255.250", "240.1.2.3"}) {
        QTest::addRow("UPnP, %s", address) << true << QByteArray(address) << Status::SharedOutside;
        QTest::addRow("NAT-PMP, %s", address)
            << false << QByteArray(address) << Status::SharedOutside;
    }
}

void TestHostileRouter::unreachableOutside()
{
    QFETCH(bool, upnp);
    QFETCH(QByteArray, outside);
    QFETCH(Status, status);
    RouterLab lab;
    if (const QString why = lab.up(); !why.isEmpty())
        QSKIP(qPrintable(why));
    FakeRouter::Script script;
    script.upnp = upnp;
    script.natpmp = !upnp;
    script.outside = outside;
    FakeRouter router(script);
    QVERIFY(router.start(lab.router(), kRouterLan));
    Copy copy(lab);
    QVERIFY(copy.ok);
    copy.mapper->start(kOwnPort);
    QTRY_VERIFY_WITH_TIMEOUT(copy.settled(), kWait);
    QCOMPARE(copy.last().status, status);
    if (status == Status::SharedOutside)
        QCOMPARE(copy.last().outsideAddress, outside);
    else
        QVERIFY(copy.last().outsideAddress.isEmpty());
    QCOMPARE(router.addRequests(), 0);
    QCOMPARE(router.natpmpMappings(), 0);
}

void TestHostileRouter::requestsStayWithTheRouter_data()
{
    QTest::addColumn<bool>("inSearchAnswer");
    QTest::addColumn<int>("descriptions");
    // Another address, here the router's own outside one, where the router serves as well:
    // the requests would reach it, but a device is only asked at the address it answered from.
    QTest::newRow("description elsewhere") << true << 0;
    QTest::newRow("controls elsewhere") << false << 1;
}

void TestHostileRouter::requestsStayWithTheRouter()
{
    QFETCH(bool, inSearchAnswer);
    QFETCH(int, descriptions);
    RouterLab lab;
    if (const QString why = lab.up(); !why.isEmpty())
        QSKIP(qPrintable(why));
    FakeRouter::Script script;
    (inSearchAnswer ? script.locationHost : script.urlBaseHost) = RouterLab::kRouterOutside;
    FakeRouter router(script);
    QVERIFY(router.start(lab.router(), kRouterLan));
    Copy copy(lab);
    QVERIFY(copy.ok);
    copy.mapper->start(kOwnPort);
    QTRY_VERIFY_WITH_TIMEOUT(copy.settled(), kWait);
    QCOMPARE(copy.last().status, Status::NoRouter);
    QVERIFY(router.searches() > 0);
    QCOMPARE(router.descriptionRequests(), descriptions);
    QCOMPARE(router.outsideAddressRequests(), 0);
    QCOMPARE(router.addRequests(), 0);
}

void TestHostileRouter::endWhileRouterAnswers()
{
    RouterLab lab;
    if (const QString why = lab.up(); !why.isEmpty())
        QSKIP(qPrintable(why));
    FakeRouter::Script script;
    script.outsideDelayMs = 1500;
    FakeRouter router(script);
    QVERIFY(router.start(lab.router(), kRouterLan));
    QCOMPARE(routerThreads(), 0);

    RouterPortMapper::Options options = quickOptions();
    options.answerTimeout = std::chrono::milliseconds(5000);
    options.endTimeout = std::chrono::milliseconds(200);
    auto copy = std::make_unique<Copy>(lab, options);
    QVERIFY(copy->ok);
    copy->mapper->start(kOwnPort);
    QTRY_COMPARE_WITH_TIMEOUT(router.outsideAddressRequests(), 1, kWait);
    // The end's wait runs out while the router still holds its answer; the answer comes
    // later, to a worker whose mapper is gone.
    copy.reset();
    QCOMPARE(routerThreads(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(routerThreads(), 0, kWait);
    QCOMPARE(router.addRequests(), 0);
}

void TestHostileRouter::endAtAnyStep()
{
    RouterLab lab;
    if (const QString why = lab.up(); !why.isEmpty())
        QSKIP(qPrintable(why));
    FakeRouter::Script script;
    script.outsideDelayMs = 30;
    FakeRouter router(script);
    QVERIFY(router.start(lab.router(), kRouterLan));
    // The end comes at every step of the search and the mapping in turn: whatever was
    // mapped is removed again before the end is over, and the worker goes with it.
    constexpr int kCycles = 25;
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        auto copy = std::make_unique<Copy>(lab);
        QVERIFY(copy->ok);
        copy->mapper->start(kOwnPort);
        QTest::qWait(cycle * 20);
        copy.reset();
        QCOMPARE(router.deleteRequests(), router.addRequests());
        // The thread has finished; the system takes a moment more to remove it.
        QTRY_COMPARE_WITH_TIMEOUT(routerThreads(), 0, kWait);
    }
    // The later ends came after the mapping was in place.
    QVERIFY(router.addRequests() > 0);
    QVERIFY(router.addRequests() < kCycles);
}

QTEST_MAIN(TestHostileRouter)
#include "tst_hostilerouter.moc"
