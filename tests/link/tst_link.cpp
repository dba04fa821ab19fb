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
#include "support/rawpeer.h"
#include "support/testwindow.h"

using namespace Qt::StringLiterals;

namespace {

constexpr int kWait = 5000;

// Accepted link to a window whose stored friend is 127.0.0.1.
struct Linked
{
    Linked()
    {
        w.start();
        if (peer.connectTo(w.myPort()))
            QTRY_VERIFY_WITH_TIMEOUT(w->m_bConnected, kWait);
    }
    TestWindow w;
    RawPeer peer;
};

QByteArray hex(const char* digits)
{
    return QByteArray::fromHex(digits);
}

} // namespace

class TestLink : public QObject
{
    Q_OBJECT

private slots:
    void acceptStoresFriendAndSendsNothing();
    void commands_data();
    void commands();
    void hostileTextsShownPlainAndBounded_data();
    void hostileTextsShownPlainAndBounded();
    void profileThatCannotBeWrittenIsToldOnce();
    void longAddressIsFollowedAndMatchedButShownCut();
    void versionConflict_data();
    void versionConflict();
    void testAfterFollowingAnOddAddress_data();
    void testAfterFollowingAnOddAddress();
    void burstInOneReceive();
    void recordInOneBytePieces();
    void floodIsDrainedInPassesInOrder();
    void answerReachesFriendWhileBoxIsOpen();
    void longDrainToReadingFriendKeepsLink();
    void brokenLinkEnds_data();
    void brokenLinkEnds();
    void recordWithCommandAndCloseFlag();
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

void TestLink::acceptStoresFriendAndSendsNothing()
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

void TestLink::commands_data()
{
    QTest::addColumn<QByteArrayList>("sent");
    QTest::addColumn<QByteArray>("friendWait");
    QTest::addColumn<QByteArrayList>("navigations");
    QTest::addColumn<int>("friendPort");

    QTest::newRow("SetText") << QByteArrayList{"SetText:Wait for friend..."}
                             << QByteArray("Wait for friend...") << QByteArrayList{} << 700;
    QTest::newRow("SetText alone empties")
        << QByteArrayList{"SetText:x", "SetText:"} << QByteArray() << QByteArrayList{} << 700;
    QTest::newRow("Navigate with colons")
        << QByteArrayList{"Navigate:http://a.example:8080/x:y"} << QByteArray()
        << QByteArrayList{"Navigate http://a.example:8080/x:y"} << 700;
    QTest::newRow("Navigate https") << QByteArrayList{"Navigate:https://b.example/"} << QByteArray()
                                    << QByteArrayList{"Navigate https://b.example/"} << 700;
    // The friend has gone on while this side still loads its earlier page: the newer one wins.
    QTest::newRow("Navigate replaces the friend's page under way")
        << QByteArrayList{"Navigate:http://one.example/", "Navigate:http://two.example/"}
        << QByteArray()
        << QByteArrayList{"Navigate http://one.example/", "Navigate http://two.example/"} << 700;
    QTest::newRow("the friend's page under way again loads once")
        << QByteArrayList{"Navigate:http://one.example/", "Navigate:http://one.example/"}
        << QByteArray() << QByteArrayList{"Navigate http://one.example/"} << 700;
    QTest::newRow("Reset ends the synchronisation")
        << QByteArrayList{"Navigate:http://one.example/", "Reset:anything",
                          "Navigate:http://two.example/"}
        << QByteArray()
        << QByteArrayList{"Navigate http://one.example/", "Navigate http://two.example/"} << 700;
    // A friend may only make this browser load web pages.
    QTest::newRow("Navigate file refused")
        << QByteArrayList{"Navigate:file:///etc/passwd"} << QByteArray() << QByteArrayList{} << 700;
    QTest::newRow("Navigate javascript refused") << QByteArrayList{"Navigate:javascript:alert(1)"}
                                                 << QByteArray() << QByteArrayList{} << 700;
    QTest::newRow("Navigate capital HTTP refused")
        << QByteArrayList{"Navigate:HTTP://c.example/"} << QByteArray() << QByteArrayList{} << 700;
    QTest::newRow("prefix in lower case or after a blank ignored")
        << QByteArrayList{"navigate:http://d.example/", " Navigate:http://d.example/",
                          "DoReconnect:", "Unknown:x"}
        << QByteArray() << QByteArrayList{} << 700;
    QTest::newRow("SetPort") << QByteArrayList{"SetPort:800"} << QByteArray() << QByteArrayList{}
                             << 800;
    QTest::newRow("SetPort white space and sign")
        << QByteArrayList{"SetPort:  +7001xyz"} << QByteArray() << QByteArrayList{} << 7001;
    QTest::newRow("SetPort without number keeps the port")
        << QByteArrayList{"SetPort:800", "SetPort:"} << QByteArray() << QByteArrayList{} << 800;
}

void TestLink::commands()
{
    QFETCH(QByteArrayList, sent);
    QFETCH(QByteArray, friendWait);
    QFETCH(QByteArrayList, navigations);
    QFETCH(int, friendPort);
    Linked l;
    QVERIFY(l.w->m_bConnected);
    // Navigate replies with SetText; a marker record tells when everything is dispatched.
    l.w.browser().calls.clear();
    l.w.browser().onNavigate = [](const QByteArray&) {};
    for (const QByteArray& text : sent)
        l.peer.sendRecord(text);
    l.peer.sendRecord("Display:done");
    QTRY_VERIFY_WITH_TIMEOUT(l.w.boxes().texts().contains("done"), kWait);
    QCOMPARE(l.w->m_strFriendWait, friendWait);
    QCOMPARE(l.w.friendWaitText(), friendWait);
    QCOMPARE(l.w.browser().calls, navigations);
    QCOMPARE(l.w->m_nFriendPort, friendPort);
    if (friendPort != 700)
        QCOMPARE(l.w.profile().GetProfileInt(kSettingsSection, "friendPort", -1), friendPort);
}

void TestLink::hostileTextsShownPlainAndBounded_data()
{
    QTest::addColumn<QByteArray>("sent");
    // Markup that Qt's rich text layout cannot survive (nested tables overflow its stack) or
    // takes a minute over, and texts of megabytes: the window shows them as plain text, cut
    // to a readable length, and goes on answering.
    QTest::newRow("nested tables") << "SetText:" + QByteArray("<table><tr><td>").repeated(3000);
    QTest::newRow("bold 100000 times") << "SetText:" + QByteArray("<b>").repeated(100000);
    QTest::newRow("divs") << "SetText:" + QByteArray("<div>").repeated(20000);
    QTest::newRow("markup notice") << "Display:" + QByteArray("<table><tr><td>").repeated(3000);
    QTest::newRow("notice of 1 MiB") << "Display:" + QByteArray(1024 * 1024, 'n');
    QTest::newRow("notice of many characters")
        << "Display:" + QByteArray("\xC3\xA9").repeated(300000);
}

void TestLink::hostileTextsShownPlainAndBounded()
{
    QFETCH(QByteArray, sent);
    Linked l;
    l.peer.sendRecord(sent);
    l.peer.sendRecord("Test1:");
    QTRY_VERIFY_WITH_TIMEOUT(
        l.peer.received().contains("Display:Test succeeded. The both browsers report showing "
                                   "the same page."),
        kWait);
    // Laid out and painted as the screen would.
    QLabel* label = l.w->m_stcFriendWait;
    QCOMPARE(label->textFormat(), Qt::PlainText);
    label->adjustSize();
    if (!label->text().isEmpty())
        QVERIFY(!label->grab().isNull());
    QVERIFY(l.w->m_strFriendWait.size() <= kMaxLabelText);
    if (sent.startsWith("SetText:")) {
        QVERIFY(l.w->m_strFriendWait.endsWith("\xE2\x80\xA6"));
        QVERIFY(sent.startsWith("SetText:" + l.w->m_strFriendWait.chopped(3)));
        QCOMPARE(label->text().toUtf8(), l.w->m_strFriendWait);
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(l.w.boxes().shown.size(), 1, kWait);
        const QByteArray shown = l.w.boxes().shown.first().text;
        QVERIFY(shown.size() <= kMaxNoticeText);
        QVERIFY(shown.endsWith("\xE2\x80\xA6"));
        QVERIFY(sent.startsWith("Display:" + shown.chopped(3)));
        // Whole characters only.
        QCOMPARE(QString::fromUtf8(shown).toUtf8(), shown);
    }
    QVERIFY(l.w->m_bConnected);
}

void TestLink::profileThatCannotBeWrittenIsToldOnce()
{
    // Every write of the profile fails, as on a full disk.
    struct FullDisk final : ProfileFiles
    {
        int writes = 0;
        ssize_t write(int, const char*, size_t) override
        {
            ++writes;
            errno = ENOSPC;
            return -1;
        }
    } disk;
    TestWindow::Options options;
    options.profileFiles = &disk;
    TestWindow w(options);
    const QByteArray before = [&] {
        QFile file(w.profile().path());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    w.start();
    RawPeer peer;
    QVERIFY(peer.connectTo(w.myPort()));
    QTRY_VERIFY_WITH_TIMEOUT(w->m_bConnected, kWait);
    for (int round = 0; round < 3; ++round) {
        for (int port = 801; port <= 850; ++port)
            peer.sendRecord("SetPort:" + QByteArray::number(port + round * 100));
        peer.sendRecord("Display:round " + QByteArray::number(round));
        QTRY_VERIFY_WITH_TIMEOUT(w.boxes().texts().contains("round " + QByteArray::number(round)),
                                 kWait);
    }
    QVERIFY(disk.writes > 0);
    // Told once, in a notice of its own, with the reason.
    QByteArrayList told;
    for (const QByteArray& text : w.boxes().texts()) {
        if (text.contains("could not save its settings"))
            told << text;
    }
    QCOMPARE(told.size(), 1);
    QVERIFY(told.first().contains(strerror(ENOSPC)));
    // The port holds for the run; the file on disk is the one from before.
    QCOMPARE(w->m_nFriendPort, 1050);
    QFile file(w.profile().path());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), before);
    QVERIFY(w->m_bConnected);
}

void TestLink::longAddressIsFollowedAndMatchedButShownCut()
{
    Linked l;
    const QByteArray address = "http://long.example/" + QByteArray(2000000, 'a');
    l.peer.sendRecord("Navigate:" + address);
    l.peer.sendRecord("Test1:" + address);
    QTRY_VERIFY_WITH_TIMEOUT(l.peer.received().contains("Display:Test succeeded. The both browsers "
                                                        "report showing the same page."),
                             kWait);
    QCOMPARE(l.w->m_strAddress, address);
    // The field shows the beginning; laying out two million characters would cost more than
    // the engine's own copy of the page.
    const QString shown = QString::fromUtf8(l.w.addressText());
    QVERIFY(shown.size() <= 32 * 1024);
    QVERIFY(shown.endsWith(QChar(0x2026)));
    QVERIFY(address.startsWith(shown.chopped(1).toUtf8()));
}

void TestLink::versionConflict_data()
{
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QByteArrayList>("replies");
    QTest::newRow("same version") << QByteArray("CheckVersion:10") << QByteArrayList{};
    QTest::newRow("older version")
        << QByteArray("CheckVersion:9")
        << QByteArrayList{"Display:Version conflict! Your version is 1.9 and your friends's "
                          "version is 1.10.\nPlease update to the latest version."};
}

void TestLink::versionConflict()
{
    QFETCH(QByteArray, sent);
    QFETCH(QByteArrayList, replies);
    Linked l;
    l.peer.sendRecord(sent);
    l.peer.sendRecord("Test1:"); // the friend's address is empty too: the success notice
    QTRY_VERIFY_WITH_TIMEOUT(!l.peer.received().isEmpty() &&
                                 l.peer.received().last().startsWith("Display:Test succeeded."),
                             kWait);
    QByteArrayList got = l.peer.received();
    got.removeLast();
    QCOMPARE(got, replies);
}

void TestLink::testAfterFollowingAnOddAddress_data()
{
    QTest::addColumn<QByteArray>("url");
    QTest::newRow("longer than an edit's default") << "http://a.example/" + QByteArray(33000, 'a');
    QTest::newRow("not UTF-8") << QByteArray("http://a.example/\xff\xfe");
}

void TestLink::testAfterFollowingAnOddAddress()
{
    QFETCH(QByteArray, url);
    Linked l;
    l.w.browser().onNavigate = [](const QByteArray&) {};
    l.peer.sendRecord("Navigate:" + url);
    // The address shown is the address followed, byte for byte: the same page tests equal.
    l.peer.sendRecord("Test1:" + url);
    QTRY_VERIFY_WITH_TIMEOUT(!l.peer.received().isEmpty(), kWait);
    QCOMPARE(l.peer.received(),
             QByteArrayList{"Display:Test succeeded. The both browsers report showing the same "
                            "page."});
}

void TestLink::burstInOneReceive()
{
    Linked l;
    QByteArray burst;
    QByteArrayList expected;
    for (int i = 0; i < 200; ++i) {
        const QByteArray n = QByteArray::number(i);
        if (i % 4 == 0) {
            burst += RawPeer::record("Display:" + n);
            expected.append(n);
        } else {
            burst += RawPeer::record("SetText:" + n);
        }
    }
    l.peer.send(burst);
    QTRY_COMPARE_WITH_TIMEOUT(l.w.boxes().texts(), expected, kWait);
    QCOMPARE(l.w->m_strFriendWait, QByteArray("199"));
}

void TestLink::floodIsDrainedInPassesInOrder()
{
    Linked l;
    // The version conflicts answer in order (10 is the own version and gets no answer). The
    // whole flood waits in the window's socket before it reads a byte.
    constexpr int kRecords = 10000;
    QByteArray flood;
    for (int i = 1; i <= kRecords; ++i)
        flood += RawPeer::record("SetPort:" + QByteArray::number(i)) +
                 RawPeer::record("CheckVersion:" + QByteArray::number(i + 10));
    l.peer.socket.write(flood);
    while (l.peer.socket.bytesToWrite() > 0)
        QVERIFY(l.peer.socket.waitForBytesWritten(kWait));
    // A timer of the message loop samples the drain's progress: it runs between the
    // drain's passes, not only before or after all of it.
    QList<int> seen;
    QTimer sampler;
    sampler.setInterval(0);
    connect(&sampler, &QTimer::timeout, this, [&] { seen.append(l.w->m_nFriendPort); });
    sampler.start();
    QTRY_VERIFY_WITH_TIMEOUT(l.peer.received().size() >= kRecords, 20000);
    sampler.stop();
    QVERIFY(std::any_of(seen.cbegin(), seen.cend(),
                        [](int port) { return port > 1 && port < kRecords; }));
    // Every record was dispatched, in the order sent.
    const QByteArrayList replies = l.peer.received();
    QCOMPARE(replies.size(), kRecords);
    for (int i = 0; i < kRecords; ++i) {
        QVERIFY2(replies[i].startsWith("Display:Version conflict! Your version is 1." +
                                       QByteArray::number(i + 11) + " "),
                 replies[i].constData());
    }
    QCOMPARE(l.w->m_nFriendPort, kRecords);
    QTRY_COMPARE_WITH_TIMEOUT(l.w.profile().GetProfileInt(kSettingsSection, "friendPort", -1),
                              kRecords, kWait);
    QVERIFY(l.w->m_bConnected);
}

void TestLink::answerReachesFriendWhileBoxIsOpen()
{
    Linked l;
    // The answer to the first record is written in the same drain that then opens the
    // question box of the second; the friend reads while the box is open, with this side's
    // message loop standing still.
    QByteArrayList whileOpen;
    l.w.boxes().answer = [&l, &whileOpen](const MessageBoxRequest&) {
        QElapsedTimer waited;
        waited.start();
        while (l.peer.received().isEmpty() && waited.elapsed() < kWait)
            l.peer.socket.waitForReadyRead(50);
        whileOpen = l.peer.received();
        return IDNO;
    };
    l.peer.send(RawPeer::record("CheckVersion:9") +
                RawPeer::record("TestFailed:http://other.example/"));
    QTRY_COMPARE_WITH_TIMEOUT(l.w.boxes().shown.size(), 1, kWait);
    QCOMPARE(whileOpen, QByteArrayList{"Display:Version conflict! Your version is 1.9 and your "
                                       "friends's version is 1.10.\nPlease update to the latest "
                                       "version."});
}

void TestLink::longDrainToReadingFriendKeepsLink()
{
    // Eight answers of 1 MiB each, twice the bound of what may wait unsent, all written in
    // one drain: what a pass holds goes to the system as it grows, so a friend that reads
    // gets them all and the link stays.
    constexpr int kAnswers = 8;
    const QByteArray address = "http://a.example/" + QByteArray(1024 * 1024, 'a');
    TestWindow w;
    w.start();
    w->m_strAddress = address;
    w->UpdateData(false);

    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    QVERIFY(fd >= 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(quint16(w.myPort()));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    QCOMPARE(::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    const timeval limit{kWait / 1000, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    QByteArray burst;
    for (int i = 0; i < kAnswers; ++i)
        burst += RawPeer::record("Test1:" + QByteArray::number(i));
    QCOMPARE(::send(fd, burst.constData(), size_t(burst.size()), MSG_NOSIGNAL),
             ssize_t(burst.size()));

    std::atomic<bool> done{false};
    QByteArrayList answers;
    std::thread reader([&] {
        RecordReader records;
        CMsg msg;
        char buffer[65536];
        while (answers.size() < kAnswers) {
            const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
            if (got <= 0)
                break;
            records.append(QByteArrayView(buffer, got));
            while (records.next(msg) == RecordReader::Status::Ok)
                answers.append(msg.m_strCommand);
        }
        done = true;
    });
    QTRY_VERIFY_WITH_TIMEOUT(done, 3 * kWait);
    reader.join();
    ::close(fd);
    QCOMPARE(answers.size(), kAnswers);
    for (const QByteArray& answer : std::as_const(answers))
        QVERIFY(answer == "TestFailed:" + address);
    QVERIFY(w->m_bConnected);
}

void TestLink::recordInOneBytePieces()
{
    Linked l;
    const QByteArray bytes = RawPeer::record("SetText:piece by piece");
    for (qsizetype i = 0; i + 1 < bytes.size(); ++i) {
        l.peer.send(bytes.mid(i, 1));
        // The window has taken the piece in: no unread byte and no whole record is left.
        QTRY_VERIFY_WITH_TIMEOUT(l.w->m_pClientSocket && !l.w->m_pClientSocket->HasPendingInput(),
                                 kWait);
        // Nothing is handed on before the record is whole.
        QVERIFY(l.w->m_strFriendWait.isEmpty());
    }
    l.peer.send(bytes.right(1));
    QTRY_COMPARE_WITH_TIMEOUT(l.w->m_strFriendWait, QByteArray("piece by piece"), kWait);
}

void TestLink::brokenLinkEnds_data()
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

void TestLink::brokenLinkEnds()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, ending);
    Linked l;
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

void TestLink::recordWithCommandAndCloseFlag()
{
    Linked l;
    // The command runs before the link ends (the friend-wait label empties with the link, so
    // the port shows it).
    l.peer.sendRecord("SetPort:4321", true);
    QTRY_VERIFY_WITH_TIMEOUT(!l.w->m_pClientSocket, kWait);
    QCOMPARE(l.w->m_nFriendPort, 4321);
}

void TestLink::thirdConnectionReplacesTheLink()
{
    Linked l;
    RawPeer third;
    QVERIFY(third.connectTo(l.w.myPort()));
    QTRY_VERIFY_WITH_TIMEOUT(l.peer.closeReceived(), kWait);
    QCOMPARE(l.peer.bytes, hex("0100 13 436C6F7365446F776E436F6E6E656374696F6E 0000"));
    QVERIFY(l.w->m_bConnected);
    third.sendRecord("SetText:third");
    QTRY_COMPARE_WITH_TIMEOUT(l.w->m_strFriendWait, QByteArray("third"), kWait);
}

void TestLink::unknownPeerIsHeld_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("yes") << int(IDYES) << true;
    QTest::newRow("no") << int(IDNO) << false;
    QTest::newRow("no answer in time") << 0 << false;
}

void TestLink::unknownPeerIsHeld()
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

void TestLink::secondUnknownPeerWhileOneIsHeld()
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

void TestLink::strayKeyDoesNotLetAStrangerIn_data()
{
    QTest::addColumn<int>("lateKey");
    QTest::addColumn<bool>("accepted");
    // The Enter typed into the address field as the box opens is never an answer; a later
    // Enter takes the default button, No; Esc is No; only a deliberate Yes lets it in.
    QTest::newRow("Enter later") << int(Qt::Key_Return) << false;
    QTest::newRow("Esc later") << int(Qt::Key_Escape) << false;
    QTest::newRow("Yes later") << int(Qt::Key_Y) << true;
}

void TestLink::strayKeyDoesNotLetAStrangerIn()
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

void TestLink::connectionFailedNotice_data()
{
    QTest::addColumn<bool>("anyAddress");
    QTest::newRow("friend's copy not running") << false;
    // Something listens on every address of this computer at the friend's port: 0.0.0.0, the
    // default, still names no friend.
    QTest::newRow("friend's address 0.0.0.0") << true;
}

void TestLink::connectionFailedNotice()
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

void TestLink::unansweredAttemptGivesUpAndHoldsNotices()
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

void TestLink::listenFailureNotices_data()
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

void TestLink::listenFailureNotices()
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

void TestLink::ownPortNotAPortWarns()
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

void TestLink::ownPortInUse()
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

void TestLink::reconnectionRightAfterACloseIsAccepted()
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

void TestLink::listeningMovesWithTheOwnPort()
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

void TestLink::memoryStaysBoundedWhenTheFriendReadsNothing()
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

QTEST_MAIN(TestLink)
#include "tst_link.moc"
