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

// The records a friend sends, read off the link and dispatched by the window: the commands,
// texts from outside, bursts, floods and records in pieces.
using namespace Qt::StringLiterals;

namespace {

constexpr int kWait = 5000;

} // namespace

class TestCommands : public QObject
{
    Q_OBJECT

private slots:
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
    void recordWithCommandAndCloseFlag();
};

void TestCommands::commands_data()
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

void TestCommands::commands()
{
    QFETCH(QByteArrayList, sent);
    QFETCH(QByteArray, friendWait);
    QFETCH(QByteArrayList, navigations);
    QFETCH(int, friendPort);
    LinkedWindow l;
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

void TestCommands::hostileTextsShownPlainAndBounded_data()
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

void TestCommands::hostileTextsShownPlainAndBounded()
{
    QFETCH(QByteArray, sent);
    LinkedWindow l;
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

void TestCommands::profileThatCannotBeWrittenIsToldOnce()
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

void TestCommands::longAddressIsFollowedAndMatchedButShownCut()
{
    LinkedWindow l;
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

void TestCommands::versionConflict_data()
{
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QByteArrayList>("replies");
    QTest::newRow("same version") << QByteArray("CheckVersion:10") << QByteArrayList{};
    QTest::newRow("older version")
        << QByteArray("CheckVersion:9")
        << QByteArrayList{"Display:Version conflict! Your version is 1.9 and your friends's "
                          "version is 1.10.\nPlease update to the latest version."};
}

void TestCommands::versionConflict()
{
    QFETCH(QByteArray, sent);
    QFETCH(QByteArrayList, replies);
    LinkedWindow l;
    l.peer.sendRecord(sent);
    l.peer.sendRecord("Test1:"); // the friend's address is empty too: the success notice
    QTRY_VERIFY_WITH_TIMEOUT(!l.peer.received().isEmpty() &&
                                 l.peer.received().last().startsWith("Display:Test succeeded."),
                             kWait);
    QByteArrayList got = l.peer.received();
    got.removeLast();
    QCOMPARE(got, replies);
}

void TestCommands::testAfterFollowingAnOddAddress_data()
{
    QTest::addColumn<QByteArray>("url");
    QTest::newRow("longer than an edit's default") << "http://a.example/" + QByteArray(33000, 'a');
    QTest::newRow("not UTF-8") << QByteArray("http://a.example/\xff\xfe");
}

void TestCommands::testAfterFollowingAnOddAddress()
{
    QFETCH(QByteArray, url);
    LinkedWindow l;
    l.w.browser().onNavigate = [](const QByteArray&) {};
    l.peer.sendRecord("Navigate:" + url);
    // The address shown is the address followed, byte for byte: the same page tests equal.
    l.peer.sendRecord("Test1:" + url);
    QTRY_VERIFY_WITH_TIMEOUT(!l.peer.received().isEmpty(), kWait);
    QCOMPARE(l.peer.received(),
             QByteArrayList{"Display:Test succeeded. The both browsers report showing the same "
                            "page."});
}

void TestCommands::burstInOneReceive()
{
    LinkedWindow l;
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

void TestCommands::floodIsDrainedInPassesInOrder()
{
    LinkedWindow l;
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

void TestCommands::answerReachesFriendWhileBoxIsOpen()
{
    LinkedWindow l;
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

void TestCommands::longDrainToReadingFriendKeepsLink()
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

void TestCommands::recordInOneBytePieces()
{
    LinkedWindow l;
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

void TestCommands::recordWithCommandAndCloseFlag()
{
    LinkedWindow l;
    // The command runs before the link ends (the friend-wait label empties with the link, so
    // the port shows it).
    l.peer.sendRecord("SetPort:4321", true);
    QTRY_VERIFY_WITH_TIMEOUT(!l.w->m_pClientSocket, kWait);
    QCOMPARE(l.w->m_nFriendPort, 4321);
}

QTEST_MAIN(TestCommands)
#include "tst_commands.moc"
