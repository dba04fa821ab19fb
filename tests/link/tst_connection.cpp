// One window on the link with a hand-driven friend: accepting, dispatch, broken links,
// limits and unknown peers.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QFile>
#include <QPushButton>
#include <QTcpServer>
#include <QTest>
#include <QTimer>

#include "link/clientsocket.h"
#include "link/listeningsocket.h"
#include "link/listennotice.h"
#include "platform/messagebox.h"
#include "platform/outsidetext.h"
#include "platform/profile.h"
#include "settings/profilekeys.h"
#include "support/linkedwindow.h"
#include "support/rawpeer.h"
#include "support/testwindow.h"

// The link itself: accepting, connecting, the end of a link, strangers, the listening port
// and its notices.
using namespace Qt::StringLiterals;

namespace {

constexpr int kWait = 5000;

QByteArray hex(const char* digits)
{
    return QByteArray::fromHex(digits);
}

} // namespace

class TestConnection : public QObject
{
    Q_OBJECT

private slots:
    void acceptStoresFriendAndSendsNothing();
    void brokenLinkEnds_data();
    void brokenLinkEnds();
    void thirdConnectionReplacesTheLink();
    void unknownPeerIsHeld_data();
    void unknownPeerIsHeld();
    void secondUnknownPeerWhileOneIsHeld();
    void strayKeyDoesNotLetAStrangerIn_data();
    void strayKeyDoesNotLetAStrangerIn();
    void connectionFailedNotice_data();
    void connectionFailedNotice();
    void unansweredAttemptGivesUpAndHoldsNotices();
    void listenFailureNotices_data();
    void listenFailureNotices();
    void ownPortNotAPortWarns();
    void ownPortInUse();
    void reconnectionRightAfterACloseIsAccepted();
    void listeningMovesWithTheOwnPort();
    void memoryStaysBoundedWhenTheFriendReadsNothing();
};

void TestConnection::acceptStoresFriendAndSendsNothing()
{
    TestWindow::Options options;
    options.friendIp = {127, 0, 0, 1};
    TestWindow w(options);
    w.start();
    RawPeer peer;
    QVERIFY(peer.connectTo(w.myPort()));
    QTRY_VERIFY_WITH_TIMEOUT(w->m_bConnected, kWait);
    QCOMPARE(w.connectCaption(), QStringLiteral("Connected"));
    QVERIFY(w.testEnabled());
    QVERIFY(!w->m_bInitiator);
    QVERIFY(w->m_pListenSocket); // still listening: a later connection replaces this one
    QCOMPARE(w.profile().GetProfileInt(kSettingsSection, "nField0", -1), 127);
    QCOMPARE(w.profile().GetProfileInt(kSettingsSection, "nField3", -1), 1);
    // A record that the window answers: its answer is the first thing it sends.
    peer.sendRecord("CheckVersion:9");
    QTRY_VERIFY_WITH_TIMEOUT(!peer.received().isEmpty(), kWait);
    QCOMPARE(peer.received().size(), 1);
    QVERIFY2(peer.received().first().startsWith("Display:Version conflict!"),
             peer.received().first().constData());
}

void TestConnection::brokenLinkEnds_data()
{
    // What the friend sends, then how its side of the connection ends.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("ending");
    enum
    {
        StaysOpen,
        Closes,
        Resets
    };
    QTest::newRow("close record") << RawPeer::record("CloseDownConnection", true) << int(StaysOpen);
    QTest::newRow("close flag 2") << hex("0200 00 0000") << int(StaysOpen);
    QTest::newRow("end of data inside a record") << hex("0000 0A 5365") << int(Closes);
    QTest::newRow("reset inside a record") << hex("0000 0A 5365") << int(Resets);
    QTest::newRow("gone without a close record") << QByteArray() << int(Closes);
    QTest::newRow("text over 4 MiB") << hex("0000 FF FFFF 01004000") << int(StaysOpen);
    QTest::newRow("list count over 1024") << hex("0000 00 0104") << int(StaysOpen);
    QTest::newRow("length word FFFE") << hex("0000 FF FEFF") << int(StaysOpen);
}

void TestConnection::brokenLinkEnds()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, ending);
    LinkedWindow l;
    l.w->m_bSyncInProgress = true;
    l.w->m_strFriendWait = "Wait for friend...";
    l.peer.send(bytes);
    if (ending == 2) {
        // Linger 0: closing sends a reset instead of the end of the data.
        const linger reset{1, 0};
        ::setsockopt(int(l.peer.socket.socketDescriptor()), SOL_SOCKET, SO_LINGER, &reset,
                     sizeof reset);
        l.peer.socket.abort();
    } else if (ending == 1) {
        l.peer.socket.disconnectFromHost();
    }
    QTRY_VERIFY_WITH_TIMEOUT(!l.w->m_pClientSocket, kWait);
    QVERIFY(!l.w->m_bConnected);
    QCOMPARE(l.w.connectCaption(), QStringLiteral("Connect"));
    QVERIFY(!l.w.testEnabled());
    QVERIFY(!l.w->m_bSyncInProgress);
    // No friend is linked, so none is waited for; the side listens again.
    QCOMPARE(l.w->m_strFriendWait, QByteArray());
    QCOMPARE(l.w.friendWaitText(), QByteArray());
    QVERIFY(l.w->m_pListenSocket);
    RawPeer again;
    QVERIFY(again.connectTo(l.w.myPort()));
    QTRY_VERIFY_WITH_TIMEOUT(l.w->m_bConnected, kWait);
}

void TestConnection::thirdConnectionReplacesTheLink()
{
    LinkedWindow l;
    RawPeer third;
    QVERIFY(third.connectTo(l.w.myPort()));
    QTRY_VERIFY_WITH_TIMEOUT(l.peer.closeReceived(), kWait);
    QCOMPARE(l.peer.bytes, hex("0100 13 436C6F7365446F776E436F6E6E656374696F6E 0000"));
    QVERIFY(l.w->m_bConnected);
    third.sendRecord("SetText:third");
    QTRY_COMPARE_WITH_TIMEOUT(l.w->m_strFriendWait, QByteArray("third"), kWait);
}

void TestConnection::unknownPeerIsHeld_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("yes") << int(IDYES) << true;
    QTest::newRow("no") << int(IDNO) << false;
    QTest::newRow("no answer in time") << 0 << false;
}

void TestConnection::unknownPeerIsHeld()
{
    QFETCH(int, answer);
    QFETCH(bool, accepted);
    TestWindow::Options options;
    options.friendIp = {0, 0, 0, 0};
    options.holdTimeout = std::chrono::milliseconds(300);
    TestWindow w(options);
    w.start();
    RawPeer stranger;
    QVERIFY(stranger.connectTo(w.myPort()));
    stranger.sendRecord("SetText:unasked");
    bool connectedWhileAsked = true;
    std::chrono::milliseconds timeoutAsked{0};
    w.boxes().answer = [&](const MessageBoxRequest& request) {
        connectedWhileAsked = w->m_bConnected;
        timeoutAsked = request.timeout;
        if (answer == 0) {
            // As the real box does when nobody answers: it closes itself as No.
            QTest::qWait(int(request.timeout.count()));
            return int(IDNO);
        }
        QTest::qWait(50);
        return answer;
    };
    QTRY_COMPARE_WITH_TIMEOUT(w.boxes().shown.size(), 1, kWait);
    const MessageBoxRequest asked = w.boxes().shown.first();
    QCOMPARE(asked.type, unsigned(MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2));
    QVERIFY(asked.text.contains("127.0.0.1"));
    QCOMPARE(timeoutAsked, std::chrono::milliseconds(300));
    // Nothing was read from the peer while it was held.
    QVERIFY(!connectedWhileAsked);
    if (accepted) {
        QTRY_VERIFY_WITH_TIMEOUT(w->m_bConnected, kWait);
        QTRY_COMPARE_WITH_TIMEOUT(w->m_strFriendWait, QByteArray("unasked"), kWait);
        QCOMPARE(w->m_byFriendIp, (std::array<quint8, 4>{127, 0, 0, 1}));
        QCOMPARE(w.profile().GetProfileInt(kSettingsSection, "nField0", -1), 127);
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(stranger.disconnected(), kWait);
        QVERIFY(!w->m_bConnected);
        QVERIFY(w->m_strFriendWait.isEmpty());
        QCOMPARE(w.profile().GetProfileInt(kSettingsSection, "nField0", -1), 0);
    }
}

void TestConnection::secondUnknownPeerWhileOneIsHeld()
{
    TestWindow::Options options;
    options.friendIp = {10, 9, 8, 7};
    TestWindow w(options);
    w.start();
    RawPeer first;
    RawPeer second;
    bool secondTurnedAway = false;
    w.boxes().answer = [&](const MessageBoxRequest&) {
        if (second.connectTo(w.myPort()))
            secondTurnedAway = QTest::qWaitFor([&] { return second.disconnected(); }, kWait);
        return int(IDNO);
    };
    QVERIFY(first.connectTo(w.myPort()));
    QTRY_COMPARE_WITH_TIMEOUT(w.boxes().shown.size(), 1, kWait);
    QVERIFY(secondTurnedAway);
    QCOMPARE(w.boxes().shown.size(), 1);
}

void TestConnection::strayKeyDoesNotLetAStrangerIn_data()
{
    QTest::addColumn<int>("lateKey");
    QTest::addColumn<bool>("accepted");
    // The Enter typed into the address field as the box opens is never an answer; a later
    // Enter takes the default button, No; Esc is No; only a deliberate Yes lets it in.
    QTest::newRow("Enter later") << int(Qt::Key_Return) << false;
    QTest::newRow("Esc later") << int(Qt::Key_Escape) << false;
    QTest::newRow("Yes later") << int(Qt::Key_Y) << true;
}

void TestConnection::strayKeyDoesNotLetAStrangerIn()
{
    QFETCH(int, lateKey);
    QFETCH(bool, accepted);
    QtMessageBoxes realBoxes;
    TestWindow::Options options;
    options.friendIp = {10, 9, 8, 7};
    options.holdTimeout = std::chrono::milliseconds(20000);
    options.messageBoxes = &realBoxes;
    TestWindow w(options);
    w.start();
    w->m_editAddress->setFocus();
    // The box runs its own loop: the keys are typed from a timer inside it.
    QPointer<QMessageBox> box;
    QElapsedTimer sinceShown;
    bool earlyKeyTaken = true;
    bool lateKeySent = false;
    QString boxText;
    QTimer typist;
    typist.setInterval(10);
    connect(&typist, &QTimer::timeout, this, [&] {
        if (!box) {
            box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            sinceShown.start();
            boxText = box->text();
            // The user was typing: the Enter meant for the address lands in the box.
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : box.data(),
                            Qt::Key_Return);
            earlyKeyTaken = !box || !box->isVisible() || w->m_bConnected;
            return;
        }
        if (lateKeySent || sinceShown.elapsed() < 700)
            return;
        lateKeySent = true;
        if (lateKey == Qt::Key_Y)
            box->button(QMessageBox::Yes)->setFocus();
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : box.data();
        QTest::keyClick(target, lateKey == Qt::Key_Y ? Qt::Key_Space : Qt::Key(lateKey));
    });
    typist.start();
    RawPeer stranger;
    QVERIFY(stranger.connectTo(w.myPort()));
    QTRY_VERIFY_WITH_TIMEOUT(lateKeySent, kWait);
    QVERIFY(!earlyKeyTaken);
    QVERIFY(boxText.contains(u"127.0.0.1"_s));
    QTRY_VERIFY_WITH_TIMEOUT(!box || !box->isVisible(), kWait);
    if (accepted) {
        QTRY_VERIFY_WITH_TIMEOUT(w->m_bConnected, kWait);
        QCOMPARE(w->m_byFriendIp, (std::array<quint8, 4>{127, 0, 0, 1}));
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(stranger.disconnected(), kWait);
        QVERIFY(!w->m_bConnected);
        QCOMPARE(w->m_byFriendIp, (std::array<quint8, 4>{10, 9, 8, 7}));
        QCOMPARE(w.profile().GetProfileInt(kSettingsSection, "nField0", -1), 10);
    }
}

void TestConnection::connectionFailedNotice_data()
{
    QTest::addColumn<bool>("anyAddress");
    QTest::newRow("friend's copy not running") << false;
    // Something listens on every address of this computer at the friend's port: 0.0.0.0, the
    // default, still names no friend.
    QTest::newRow("friend's address 0.0.0.0") << true;
}

void TestConnection::connectionFailedNotice()
{
    QFETCH(bool, anyAddress);
    QTcpServer local;
    TestWindow::Options options;
    if (anyAddress) {
        QVERIFY(local.listen(QHostAddress::AnyIPv4, 0));
        options.friendIp = {0, 0, 0, 0};
        options.friendPort = local.serverPort();
    } else {
        options.friendPort = freeLoopbackPort(); // nobody listens there
    }
    TestWindow w(options);
    w.start();
    w.clickConnect();
    QVERIFY(!w->m_bConnected);
    QVERIFY(!w->m_btnConnect->isChecked());
    QCOMPARE(w.connectCaption(), QStringLiteral("Connect"));
    QVERIFY(w->m_bInitiator);
    QVERIFY(w->m_pListenSocket);
    // Queued, shown once the handler has returned.
    QVERIFY(w.boxes().shown.isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(w.boxes().texts(),
                              QByteArrayList{"Connection Failed.\n\nA connection to the other "
                                             "Duosurf failed. Check the\nsettings in "
                                             "Tools->Settings. Also make sure your friend's\n"
                                             "Duosurf is up and running."},
                              kWait);
    QVERIFY(!local.hasPendingConnections());
}

void TestConnection::unansweredAttemptGivesUpAndHoldsNotices()
{
    // A listener whose queue is full drops further attempts unanswered.
    const int full = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    QCOMPARE(::bind(full, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    QCOMPARE(::listen(full, 0), 0);
    socklen_t length = sizeof address;
    ::getsockname(full, reinterpret_cast<sockaddr*>(&address), &length);
    RawPeer filler;
    QVERIFY(filler.connectTo(ntohs(address.sin_port)));

    TestWindow::Options options;
    options.friendPort = ntohs(address.sin_port);
    options.connectTimeout = std::chrono::milliseconds(600);
    TestWindow w(options);
    w.start();
    bool attemptOver = false;
    QByteArrayList shownDuringAttempt;
    w.boxes().answer = [&](const MessageBoxRequest& request) {
        if (!attemptOver)
            shownDuringAttempt.append(request.text);
        return int(IDOK);
    };
    // A notice posted while the attempt waits is shown only after it.
    QTimer::singleShot(100, &w.dlg(), [&] { w->QueueNotice("posted meanwhile"); });
    QElapsedTimer clock;
    clock.start();
    w.clickConnect();
    attemptOver = true;
    QVERIFY(clock.elapsed() >= 500);
    QVERIFY(!w->m_bConnected);
    QTRY_COMPARE_WITH_TIMEOUT(w.boxes().shown.size(), 2, kWait);
    QVERIFY(shownDuringAttempt.isEmpty());
    QCOMPARE(w.boxes().texts().first(), QByteArray("posted meanwhile"));
    QVERIFY(w.boxes().texts().last().startsWith("Connection Failed."));
    ::close(full);
}

void TestConnection::listenFailureNotices_data()
{
    QTest::addColumn<int>("error");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("in use") << int(CListeningSocket::CreateError::InUse)
                            << QByteArray("The incomming port number 700 is already in use. This "
                                          "means\nthis Duosurf will not be able to accept a "
                                          "connection. This could\nbe because there is another "
                                          "Duosurf running on this computer, or\nthere could be "
                                          "another server on this computer using port 700.\n\nIf "
                                          "you are trying to test Duosurf using one computer then "
                                          "continue!\nRemember you can only conect to the other "
                                          "Duosurf from this one.");
    // The notices of this program's own, in plain English: paragraphs that the box wraps.
    QTest::newRow("needs privilege")
        << int(CListeningSocket::CreateError::NeedsPrivilege)
        << QByteArray("The incoming port number 700 could not be opened: on this system, only a "
                      "privileged program may listen on a port below 1024. This means that this "
                      "Duosurf cannot accept a connection. Set a port above 1023 in "
                      "Tools->Settings; the change takes effect when Duosurf is started again."
                      "\n\nYou can still connect from this Duosurf to another one.");
    QTest::newRow("not a port")
        << int(CListeningSocket::CreateError::InvalidPort)
        << QByteArray("The incoming port number 70000 is not a port number (0 to 65535). This "
                      "means that this Duosurf cannot accept a connection. Set a port above 1023 "
                      "in Tools->Settings; the change takes effect when Duosurf is started again."
                      "\n\nYou can still connect from this Duosurf to another one.");
}

void TestConnection::listenFailureNotices()
{
    QFETCH(int, error);
    QFETCH(QByteArray, expected);
    const auto kind = CListeningSocket::CreateError(error);
    const int port = kind == CListeningSocket::CreateError::InvalidPort ? 70000 : 700;
    const QByteArray notice = ListenFailureNotice(port, kind);
    QCOMPARE(notice, expected);
    // The original notice keeps its lines and its plain box; this program's own break only
    // between paragraphs, and warn.
    const bool own = kind != CListeningSocket::CreateError::InUse;
    QCOMPARE(ListenFailureBoxStyle(kind), own ? unsigned(MB_OK | MB_ICONWARNING) : unsigned(MB_OK));
    if (own)
        QVERIFY2(!QByteArray(notice).replace("\n\n", "").contains('\n'), notice.constData());
    // A port the system refuses to an ordinary user is not said to be in use.
    const QByteArray privileged =
        ListenFailureNotice(700, CListeningSocket::CreateError::NeedsPrivilege);
    QVERIFY(!privileged.contains("in use"));
    QVERIFY(privileged.contains("below 1024"));
    QVERIFY(privileged.contains("Tools->Settings"));
}

void TestConnection::ownPortNotAPortWarns()
{
    TestWindow::Options options;
    options.myPort = 70000;
    TestWindow w(options);
    w.start();
    QVERIFY(w->m_bListenFailed);
    QTRY_COMPARE_WITH_TIMEOUT(w.boxes().shown.size(), 1, kWait);
    QCOMPARE(w.boxes().shown.first().text,
             ListenFailureNotice(70000, CListeningSocket::CreateError::InvalidPort));
    QCOMPARE(w.boxes().shown.first().type, unsigned(MB_OK | MB_ICONWARNING));
}

void TestConnection::ownPortInUse()
{
    TestWindow first;
    first.start();
    TestWindow::Options options;
    options.myPort = first.myPort();
    options.friendPort = first.myPort();
    TestWindow second(options);
    // Paired already: no code to compare on this link.
    second.pairWith(first);
    second.start();
    QVERIFY(second->m_bListenFailed);
    QVERIFY(!second->m_pListenSocket);
    QTRY_COMPARE_WITH_TIMEOUT(second.boxes().shown.size(), 1, kWait);
    QVERIFY(second.boxes().texts().first().contains("is already in use"));
    QCOMPARE(second.boxes().shown.first().type, unsigned(MB_OK));
    // It never listens again in this run, yet it can connect to the first copy.
    second->StartListening();
    QVERIFY(!second->m_pListenSocket);
    second.clickConnect();
    QVERIFY(second->m_bConnected);
    QTRY_VERIFY_WITH_TIMEOUT(first->m_bConnected, kWait);
    QTRY_COMPARE_WITH_TIMEOUT(first->m_nFriendPort, first.myPort(), kWait);
    QCOMPARE(second.boxes().shown.size(), 1);
}

void TestConnection::reconnectionRightAfterACloseIsAccepted()
{
    // A friend that closes the link and connects again at once, before this side has read the
    // close record, waits in the listening queue: that connection must survive the close
    // handling.
    TestWindow w;
    w.start();
    auto peer = std::make_unique<RawPeer>();
    QVERIFY(peer->connectTo(w.myPort()));
    QTRY_VERIFY_WITH_TIMEOUT(w->m_bConnected, kWait);
    for (int cycle = 0; cycle < 50; ++cycle) {
        peer->sendRecord("CloseDownConnection", true);
        auto next = std::make_unique<RawPeer>();
        QVERIFY(next->connectTo(w.myPort()));
        // The close record is read before the waiting connection is taken, as when the
        // friend is a moment quicker than this side's drain.
        QVERIFY(w->m_pClientSocket);
        w->DrainIncoming(w->m_pClientSocket.get());
        QVERIFY(!w->m_pClientSocket);
        const QByteArray mark = "cycle " + QByteArray::number(cycle);
        next->sendRecord("SetText:" + mark);
        QVERIFY2(QTest::qWaitFor([&] { return w->m_strFriendWait == mark; }, kWait),
                 mark.constData());
        QVERIFY(w->m_bConnected);
        QVERIFY(!next->disconnected());
        peer = std::move(next);
    }
}

void TestConnection::listeningMovesWithTheOwnPort()
{
    TestWindow w;
    w.start();
    QVERIFY(w->m_pListenSocket);
    w->StartListening();
    QCOMPARE(w->m_pListenSocket->localPort(), w.myPort());
    // Another own port: listening moves there, and the old port is given up.
    const int other = freeLoopbackPort();
    w->m_nMyPort = other;
    w->StartListening();
    QVERIFY(w->m_pListenSocket);
    QCOMPARE(w->m_pListenSocket->localPort(), other);
    RawPeer there;
    QVERIFY(there.connectTo(other));
    QTRY_VERIFY_WITH_TIMEOUT(w->m_bConnected, kWait);
    RawPeer old;
    QVERIFY(!old.connectTo(w.myPort()));
}

namespace {

// A figure of this process from /proc/self/status, in bytes.
qint64 processMemory(const QByteArray& key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(key + ':'))
            return line.mid(key.size() + 1).trimmed().split(' ').first().toLongLong() * 1024;
    }
    return -1;
}

} // namespace

void TestConnection::memoryStaysBoundedWhenTheFriendReadsNothing()
{
#if defined(__SANITIZE_ADDRESS__)
    // Freed blocks stay in the sanitizer's quarantine, so the resident size no longer tells
    // what the program holds.
    QSKIP("The resident size means nothing under AddressSanitizer");
#endif
    TestWindow w;
    w.start();
    // A friend that reads nothing, with a small receive buffer, so that this side's output
    // backs up soon.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    QVERIFY(fd >= 0);
    const int small = 4096;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(quint16(w.myPort()));
    QCOMPARE(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    QTRY_VERIFY_WITH_TIMEOUT(w->m_bConnected, kWait);
    auto sendAll = [fd](const QByteArray& bytes) {
        for (qsizetype at = 0; at < bytes.size();) {
            const ssize_t sent = ::send(fd, bytes.constData() + at, size_t(bytes.size() - at), 0);
            if (sent <= 0)
                return false;
            at += sent;
        }
        return true;
    };

    // The address becomes 2 MB long; every "Test1:" then gets it back in a reply.
    const QByteArray longUrl = "http://big.example/" + QByteArray(2 * 1000 * 1000, 'a');
    QVERIFY(sendAll(RawPeer::record("Navigate:" + longUrl)));
    QTRY_COMPARE_WITH_TIMEOUT(w->m_strAddress.size(), longUrl.size(), kWait);
    // The peak resident size reached from now on, above the present size.
    auto startMeasuring = [] {
        QFile clear(QStringLiteral("/proc/self/clear_refs"));
        return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1 ? processMemory("VmRSS")
                                                                         : -1;
    };

    // What one reply costs: the window reads and shows its 2 MB address field, and queues the
    // reply. Every further reply costs the same again, unless the queue is bounded.
    qint64 before = startMeasuring();
    QVERIFY(before > 0);
    QVERIFY(sendAll(RawPeer::record("Test1:x") + RawPeer::record("SetText:one")));
    QTRY_COMPARE_WITH_TIMEOUT(w->m_strFriendWait, QByteArray("one"), kWait);
    const qint64 oneReply = processMemory("VmHWM") - before;

    before = startMeasuring();
    QByteArray tests;
    for (int i = 0; i < 300; ++i)
        tests += RawPeer::record("Test1:x");
    QVERIFY(sendAll(tests));
    // The output fails, and the link ends as after any broken send.
    QTRY_VERIFY_WITH_TIMEOUT(!w->m_pClientSocket, 4 * kWait);
    QVERIFY(!w->m_bConnected);
    QVERIFY(w->m_pListenSocket);
    const qint64 manyReplies = processMemory("VmHWM") - before;
    qInfo("peak growth: %lld bytes for one reply, %lld bytes for 300 more", oneReply, manyReplies);
    QVERIFY2(manyReplies < oneReply + 4 * CClientSocket::kMaxUnsent,
             QByteArray::number(manyReplies).constData());
    ::close(fd);
}

QTEST_MAIN(TestConnection)
#include "tst_connection.moc"
