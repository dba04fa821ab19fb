// The window against a friend's copy written apart from it (Python's ssl module and its own
// record codec, tests/support/linkpeer.py), in both roles: a new copy links encrypted, an old
// copy that speaks only the plain records links as it always did, and a copy that breaks the
// negotiation or the handshake ends that connection while the window listens on.
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include "link/clientsocket.h"
#include "link/listeningsocket.h"
#include "securelink/identity.h"
#include "settings/profilekeys.h"
#include "support/testwindow.h"

namespace {

// Runs a real window in the test's own process against a Python script in a second process, and
// judges the link from both ends. A test starts the window and the script, then reads the script's
// printed lines (PORT, MODE, PEER, CODE, REC, EOF) and compares them with the window's sockets,
// boxes, browser calls and profile. Whoever is called must be up first, because the caller needs
// its port. The waits run the event loop, without which the window could not answer the script at
// all. The bound below is in milliseconds.
constexpr int kWait = 10000;

// One run of the independent peer; its lines are collected as it prints them.
class PythonPeer
{
public:
    // The identity is made here and not in start(), so a test can store the peer's fingerprint as
    // the paired one before the script runs.
    PythonPeer()
        : m_own(makeIdentity())
    {}
    // A failed QVERIFY returns from the test at once, which can leave the script still running; it
    // is killed here, while its certificate files still exist.
    ~PythonPeer()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    // True means only that the process runs, not that it listens: a caller that needs the port
    // must still wait for the PORT line. False means that python3 is missing or that the script
    // did not start within five seconds. An empty trustPem leaves out the --trust argument.
    bool start(QStringList args, const QByteArray& trustPem = {},
               const QString& scriptName = QStringLiteral("linkpeer.py"))
    {
        const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
        if (python.isEmpty())
            return false;
        const QString cert = write(QStringLiteral("cert.pem"), m_own.certPem);
        const QString key = write(QStringLiteral("key.pem"), m_own.keyPem);
        args << QStringLiteral("--cert") << cert << QStringLiteral("--key") << key;
        if (!trustPem.isEmpty())
            args << QStringLiteral("--trust") << write(QStringLiteral("trust.pem"), trustPem);
        const QString script = qEnvironmentVariable("DUOSURF_SOURCE_DIR") +
                               QStringLiteral("/tests/support/") + scriptName;
        // Error output goes straight to the test's own, so a Python traceback can be read there
        // and never mixes with the lines parsed from standard output.
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(python, QStringList{script} + args);
        return m_process.waitForStarted(5000);
    }

    // Gives the complete lines since the start, not just the new ones, so a line can be looked for
    // again later. What follows the last newline is dropped from the result but stays in the
    // buffer: "PORT 5000\nMO" gives only "PORT 5000", and "MO" is completed by a later read. With
    // no output yet, split gives one empty element, so removeLast always has something to remove.
    QByteArrayList lines()
    {
        m_buffer += m_process.readAllStandardOutput();
        QByteArrayList done = m_buffer.split('\n');
        done.removeLast();
        return done;
    }
    // Compares whole lines and does not wait, unlike waitFor, which takes a prefix: "EOF" here
    // does not match "EOF SSLError".
    bool has(const QByteArray& line) { return lines().contains(line); }
    // The rest of the first line that starts with prefix, waiting for it at most kWait.
    QByteArray waitFor(const QByteArray& prefix)
    {
        // Stays null when the time runs out. A line equal to the whole prefix gives an empty
        // result that is not null, which is why tests that wait for a full line check isNull() and
        // not isEmpty().
        QByteArray found;
        (void)QTest::qWaitFor(
            [&] {
                for (const QByteArray& line : lines()) {
                    if (line.startsWith(prefix)) {
                        found = line.mid(prefix.size());
                        return true;
                    }
                }
                return false;
            },
            kWait);
        return found;
    }
    // The records the script reports as received, without their "REC " mark, as far as they have
    // been printed. It does not wait, so a test that needs a certain record waits for that one
    // first.
    QByteArrayList received()
    {
        QByteArrayList texts;
        for (const QByteArray& line : lines()) {
            if (line.startsWith("REC "))
                texts.append(line.mid(4));
        }
        return texts;
    }
    // Looks only at the process state: a script that ended with an error counts as finished too.
    bool finished(int ms = kWait)
    {
        return QTest::qWaitFor([this] { return m_process.state() == QProcess::NotRunning; }, ms);
    }
    // The peer's key, made before it starts.
    QByteArray fingerprint() const { return m_own.fingerprint; }

private:
    // The file is flushed and closed when it goes out of scope, so the bytes are on disk before
    // start() launches the script that reads them.
    QString write(const QString& name, const QByteArray& bytes)
    {
        QFile file(m_files.filePath(name));
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        return file.fileName();
    }

    // Declared before the process and so destroyed after it: the directory outlives the script
    // that was given paths into it.
    QTemporaryDir m_files;
    QProcess m_process;
    // Only ever appended to; lines() splits it afresh on each call.
    QByteArray m_buffer;
    OwnIdentity m_own;
};

// Waits until the link is gone and the window accepts calls again. A window that has not been
// called yet meets this at once, so a test must first see a sign that the link had begun, such as
// a received record or a shown box.
bool listensAgain(TestWindow& w)
{
    return QTest::qWaitFor(
        [&w] {
            return !w->m_bConnected && !w->m_pClientSocket && w->m_pListenSocket &&
                   w->m_pListenSocket->isListening();
        },
        kWait);
}

} // namespace

class TestLinkPeer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void newPeerCallsIn();
    void newPeerIsCalled();
    void oldPeerCallsIn();
    void oldPeerIsCalledWithinTheWait_data();
    void oldPeerIsCalledWithinTheWait();
    void pairingCodeAgrees_data();
    void pairingCodeAgrees();
    void brokenPairingEndsTheLink_data();
    void brokenPairingEndsTheLink();
    void pairedFriendFromANewAddress();
    void strangerFromANewAddressIsAsked_data();
    void strangerFromANewAddressIsAsked();
    void strangerWhoBreaksTheExchangeIsNotAsked_data();
    void strangerWhoBreaksTheExchangeIsNotAsked();
    void brokenNegotiationEndsTheConnection_data();
    void brokenNegotiationEndsTheConnection();
    void middleIsCaughtByTheCodes();
    void middleWithAPairedFriendIsCaught_data();
    void middleWithAPairedFriendIsCaught();
};

void TestLinkPeer::initTestCase()
{
    // A skip in initTestCase makes Qt Test skip the whole class, so the tests below can count on
    // python3.
    if (QStandardPaths::findExecutable(QStringLiteral("python3")).isEmpty())
        QSKIP("python3 is not installed");
}

void TestLinkPeer::newPeerCallsIn()
{
    // The window has to listen before the script starts, since its port goes into the script's
    // arguments.
    TestWindow w;
    w.start();
    const OwnIdentity& identity = w.keyStore()->identity();
    PythonPeer peer;
    QVERIFY(peer.start(
        {QStringLiteral("--role"), QStringLiteral("client"), QStringLiteral("--port"),
         QString::number(w.myPort()), QStringLiteral("--my-port"), QStringLiteral("4321"),
         QStringLiteral("--send"), QStringLiteral("Navigate:http://followed.example/")}));
    QCOMPARE(peer.waitFor("MODE "), QByteArray("tls TLSv1.3"));
    // Each side sees the other's key: the fingerprints agree across the two implementations.
    QCOMPARE(peer.waitFor("PEER "), identity.fingerprint.toHex());
    // Polled, because the two ends do not finish the handshake at the same moment: the script may
    // print its mode while the window still has the last handshake bytes to read.
    QTRY_VERIFY_WITH_TIMEOUT(w->m_pClientSocket && w->m_pClientSocket->security() ==
                                                       CClientSocket::Security::Encrypted,
                             kWait);
    QCOMPARE(w->m_pClientSocket->peerFingerprint(), peer.fingerprint());
    QCOMPARE(w->m_pClientSocket->ownFingerprint(), identity.fingerprint);
    // The TLS roles follow the call: the side that accepted the connection is the TLS server.
    // newPeerIsCalled checks the opposite case.
    QVERIFY(!w->m_pClientSocket->isTlsClient());
    // The records inside are today's.
    QTRY_COMPARE_WITH_TIMEOUT(w->m_nFriendPort, 4321, kWait);
    QTRY_VERIFY_WITH_TIMEOUT(w.browser().calls.contains("Navigate http://followed.example/"),
                             kWait);
    // The first record back is the window's answer to the script's offer, sent before anything
    // else.
    QCOMPARE(peer.received().first(), QByteArray("StartTLS:1"));
}

void TestLinkPeer::newPeerIsCalled()
{
    TestWindow w;
    w.start();
    const OwnIdentity& identity = w.keyStore()->identity();
    PythonPeer peer;
    // The window's certificate is handed over as the one to trust, and the script must be
    // listening before the window can be told where to call.
    QVERIFY(peer.start({QStringLiteral("--role"), QStringLiteral("server"),
                        QStringLiteral("--send"), QStringLiteral("SetText:Wait for friend...")},
                       identity.certPem));
    const int port = peer.waitFor("PORT ").toInt();
    // toInt gives 0 for the null result of a timed-out wait, so a script that never listened fails
    // here and not in a later, less clear check.
    QVERIFY(port > 0);
    w->m_nFriendPort = port;
    w.clickConnect();
    // Checked without a wait: the flag must already be set when clickConnect returns.
    QVERIFY(w->m_bConnected);
    QCOMPARE(peer.waitFor("MODE "), QByteArray("tls TLSv1.3"));
    QCOMPARE(peer.waitFor("PEER "), identity.fingerprint.toHex());
    QTRY_VERIFY_WITH_TIMEOUT(w->m_pClientSocket && w->m_pClientSocket->security() ==
                                                       CClientSocket::Security::Encrypted,
                             kWait);
    QCOMPARE(w->m_pClientSocket->peerFingerprint(), peer.fingerprint());
    QVERIFY(w->m_pClientSocket->isTlsClient());
    // Inside TLS the window starts as it always did.
    QVERIFY(!peer.waitFor("REC CheckVersion:10").isNull());
    // Taken only after CheckVersion has arrived. It is the last of the three expected records, so
    // the list holds at least these by now.
    const QByteArrayList got = peer.received();
    // Only the first three are compared, as more records may follow them.
    QCOMPARE(got.mid(0, 3),
             (QByteArrayList{"StartTLS:1", "SetPort:" + QByteArray::number(w.myPort()),
                             "CheckVersion:10"}));
    QTRY_COMPARE_WITH_TIMEOUT(w.friendWaitText(), QByteArray("Wait for friend..."), kWait);
}

void TestLinkPeer::oldPeerCallsIn()
{
    TestWindow w;
    w.start();
    PythonPeer peer;
    QVERIFY(
        peer.start({QStringLiteral("--role"), QStringLiteral("client"), QStringLiteral("--kind"),
                    QStringLiteral("old"), QStringLiteral("--port"), QString::number(w.myPort()),
                    QStringLiteral("--my-port"), QStringLiteral("4321"), QStringLiteral("--send"),
                    QStringLiteral("Navigate:http://followed.example/"), QStringLiteral("--linger"),
                    QStringLiteral("1")}));
    QTRY_VERIFY_WITH_TIMEOUT(w.browser().calls.contains("Navigate http://followed.example/"),
                             kWait);
    // No wait is needed here: once the page has been followed, the window must already have taken
    // the port from the records.
    QCOMPARE(w->m_nFriendPort, 4321);
    QCOMPARE(w->m_pClientSocket->security(), CClientSocket::Security::Plain);
    // A plain link shows no key, so there is no fingerprint to compare with a pairing.
    QVERIFY(w->m_pClientSocket->peerFingerprint().isEmpty());
    // The accepting side makes no offer to an old copy: what it sends is today's answer to
    // the followed page.
    QVERIFY(peer.finished());
    // The script has ended, so the list is final and is compared whole; a StartTLS:1 sent to the
    // old copy would show up here as an extra record.
    QCOMPARE(peer.received(), QByteArrayList{"SetText:Wait for friend..."});
}

void TestLinkPeer::oldPeerIsCalledWithinTheWait_data()
{
    QTest::addColumn<bool>("speaksFirst");
    // Today's copy answers nothing to the offer: the wait decides.
    QTest::newRow("old copy says nothing") << false;
    // A record other than the answer decides at once, and is dispatched as usual.
    QTest::newRow("old copy speaks first") << true;
}

void TestLinkPeer::oldPeerIsCalledWithinTheWait()
{
    QFETCH(bool, speaksFirst);
    PythonPeer peer;
    QStringList args{QStringLiteral("--role"), QStringLiteral("server"),   QStringLiteral("--kind"),
                     QStringLiteral("old"),    QStringLiteral("--linger"), QStringLiteral("4")};
    if (speaksFirst)
        args << QStringLiteral("--send") << QStringLiteral("SetText:Wait for friend...");
    QVERIFY(peer.start(args));
    const int port = peer.waitFor("PORT ").toInt();
    QVERIFY(port > 0);
    TestWindow::Options options = TestWindow::friendAt(port);
    // The program's own wait for the answer.
    options.startTlsWait = std::chrono::milliseconds(1500);
    TestWindow w(options);
    w.start();
    // Started before the click, so the measured time covers connecting, the wait for an answer and
    // the arrival of the records that follow it.
    QElapsedTimer clock;
    clock.start();
    w.clickConnect();
    QVERIFY(w->m_bConnected);
    // Today's bytes after the offer, once the link has decided.
    QVERIFY(!peer.waitFor("REC CheckVersion:10").isNull());
    const qint64 linkedAfter = clock.elapsed();
    // Compared whole: after the offer, the old copy gets the same records in the same order
    // whether the wait ran out or its own record decided.
    QCOMPARE(peer.received(),
             (QByteArrayList{"StartTLS:1", "SetPort:" + QByteArray::number(w.myPort()),
                             "CheckVersion:10"}));
    if (speaksFirst) {
        // The limit lies below the 1500 ms wait, so a link that sat the wait out cannot pass: 1510
        // ms fails here, while 200 ms passes.
        QVERIFY2(linkedAfter < 1400, QByteArray::number(linkedAfter).constData());
        QTRY_COMPARE_WITH_TIMEOUT(w.friendWaitText(), QByteArray("Wait for friend..."), kWait);
    } else {
        // The lower bound shows that the window did not give up on an answer early; the upper one
        // leaves 2500 ms beyond the wait for a slow machine.
        QVERIFY2(linkedAfter >= 1500 && linkedAfter < 4000,
                 QByteArray::number(linkedAfter).constData());
    }
    QCOMPARE(w->m_pClientSocket->security(), CClientSocket::Security::Plain);
}

void TestLinkPeer::brokenNegotiationEndsTheConnection_data()
{
    // The role is the script's, not the window's: "server" means that the window calls. Both kinds
    // of failure are run in both directions.
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("kind");
    QTest::newRow("caller sends garbage after the offer") << "client"
                                                          << "garbage";
    QTest::newRow("called sends garbage after the answer") << "server"
                                                           << "garbage";
    QTest::newRow("caller never starts the handshake") << "client"
                                                       << "stall";
    QTest::newRow("called never answers the handshake") << "server"
                                                        << "stall";
}

void TestLinkPeer::brokenNegotiationEndsTheConnection()
{
    QFETCH(QString, role);
    QFETCH(QString, kind);
    const bool windowCalls = role == QStringLiteral("server");
    PythonPeer peer;
    int port = 0;
    TestWindow::Options options;
    // Shortened so that the stall rows, where only this timeout can end the connection, finish
    // well within kWait.
    options.handshakeTimeout = std::chrono::milliseconds(1000);
    // Built late, because the options must be complete first: when the window calls, they need the
    // port that the script prints after it has started.
    std::unique_ptr<TestWindow> w;
    if (windowCalls) {
        QVERIFY(peer.start({QStringLiteral("--role"), role, QStringLiteral("--kind"), kind}));
        port = peer.waitFor("PORT ").toInt();
        QVERIFY(port > 0);
        options.friendPort = port;
        w = std::make_unique<TestWindow>(options);
        w->start();
        w->clickConnect();
    } else {
        w = std::make_unique<TestWindow>(options);
        w->start();
        QVERIFY(peer.start({QStringLiteral("--role"), role, QStringLiteral("--kind"), kind,
                            QStringLiteral("--port"), QString::number(w->myPort())}));
    }
    // Proves that the negotiation had begun, with the record as the window's offer or as its
    // answer. Without this, listensAgain could succeed before the script had even connected.
    QVERIFY(!peer.waitFor("REC StartTLS:1").isNull());
    QVERIFY(listensAgain(*w));
    QVERIFY(!peer.waitFor("EOF").isNull());
    // The side that called is told why the link did not come up.
    const QByteArrayList texts = w->boxes().texts();
    // The box may come up after the window listens again, so it is waited for. The called side has
    // to stay silent, and for it the texts taken above must be empty.
    if (windowCalls) {
        QTRY_VERIFY_WITH_TIMEOUT(!w->boxes().texts().isEmpty(), kWait);
        QVERIFY2(w->boxes().texts().first().contains("could not set up an encrypted link"),
                 w->boxes().texts().first().constData());
    } else {
        QVERIFY(texts.isEmpty());
    }
    QVERIFY(!w->dlg().m_bConnected);
}

namespace {

// Starts the peer with the pairing exchange in the given role against a started window.
bool startPairingPeer(PythonPeer& peer, TestWindow& w, bool peerCalls, const QString& pair)
{
    // The window's certificate is what the script is told to trust, so the window must be started
    // and have its identity before this runs.
    const OwnIdentity& identity = w.keyStore()->identity();
    QStringList args{
        QStringLiteral("--role"),   peerCalls ? QStringLiteral("client") : QStringLiteral("server"),
        QStringLiteral("--pair"),   pair,
        QStringLiteral("--linger"), QStringLiteral("3")};
    // Only a calling script needs the window's port; a called one picks its own and prints it,
    // which is read further down.
    if (peerCalls)
        args << QStringLiteral("--port") << QString::number(w.myPort());
    if (!peer.start(args, identity.certPem))
        return false;
    // The window can call only once the port is known. Returning true means that the call was
    // made, not that the link is up or paired.
    if (!peerCalls) {
        const int port = peer.waitFor("PORT ").toInt();
        if (port <= 0)
            return false;
        w->m_nFriendPort = port;
        w.clickConnect();
    }
    return true;
}

} // namespace

void TestLinkPeer::pairingCodeAgrees_data()
{
    QTest::addColumn<bool>("peerCalls");
    QTest::newRow("peer calls") << true;
    QTest::newRow("window calls") << false;
}

void TestLinkPeer::pairingCodeAgrees()
{
    QFETCH(bool, peerCalls);
    TestWindow w;
    w.start();
    PythonPeer peer;
    QVERIFY(startPairingPeer(peer, w, peerCalls, QStringLiteral("yes")));
    const QByteArray code = peer.waitFor("CODE ");
    QCOMPARE(code.size(), 6);
    // No answer is set for the boxes in this test, and the stored key checked below depends on
    // that counting as Yes.
    QTRY_VERIFY_WITH_TIMEOUT(!w.boxes().shown.isEmpty(), kWait);
    // The script prints six characters in one piece and the window shows them in two groups:
    // "123456" becomes "Pairing code:  123 456".
    QCOMPARE(w.boxes().shown.first().headline,
             "Pairing code:  " + code.left(3) + ' ' + code.mid(3));
    // Yes keeps the peer's key, found by its own fingerprint.
    QTRY_COMPARE_WITH_TIMEOUT(
        w.profile().GetProfileString(kPairedFriendSection, kPairedFingerprintKey, {}),
        peer.fingerprint().toHex(), kWait);
    QCOMPARE(w->linkSecurity(), CMainDlg::LinkSecurity::EncryptedPaired);
}

void TestLinkPeer::brokenPairingEndsTheLink_data()
{
    QTest::addColumn<bool>("peerCalls");
    QTest::addColumn<QString>("pair");
    QTest::newRow("reveal that does not match") << true << "wrong-reveal";
    // The same --pair value breaks a different step depending on who calls, so it has a row for
    // each direction.
    QTest::newRow("reveal before the commitment") << true << "out-of-order";
    QTest::newRow("state instead of the nonce") << false << "out-of-order";
}

void TestLinkPeer::brokenPairingEndsTheLink()
{
    QFETCH(bool, peerCalls);
    QFETCH(QString, pair);
    TestWindow w;
    w.start();
    PythonPeer peer;
    QVERIFY(startPairingPeer(peer, w, peerCalls, pair));
    // This is a prefix, so the TLS version after it does not matter. It shows that the handshake
    // succeeded and that the later end of the link comes from the pairing exchange.
    QVERIFY(!peer.waitFor("MODE tls").isNull());
    // The window ends the link: its close record, or the end of the data.
    QTRY_VERIFY_WITH_TIMEOUT(peer.has("CLOSE") || peer.has("EOF") || peer.has("EOF SSLError") ||
                                 peer.has("EOF EOFError"),
                             kWait);
    QVERIFY(listensAgain(w));
    // A code from a broken exchange must never reach the user, and nothing may be stored as a
    // pairing.
    QVERIFY(w.boxes().shown.isEmpty());
    QVERIFY(
        w.profile().GetProfileString(kPairedFriendSection, kPairedFingerprintKey, {}).isEmpty());
}

void TestLinkPeer::pairedFriendFromANewAddress()
{
    TestWindow w;
    w.start();
    PythonPeer peer;
    // The friend's copy is paired here; its provider has given it another address overnight.
    w.profile().WriteProfileString(kPairedFriendSection, kPairedFingerprintKey,
                                   peer.fingerprint().toHex());
    QVERIFY(peer.start(
        {QStringLiteral("--role"), QStringLiteral("client"), QStringLiteral("--port"),
         QString::number(w.myPort()), QStringLiteral("--bind"), QStringLiteral("127.0.0.2"),
         QStringLiteral("--pair"), QStringLiteral("yes"), QStringLiteral("--state"),
         QStringLiteral("known"), QStringLiteral("--my-port"), QStringLiteral("4321"),
         QStringLiteral("--send"), QStringLiteral("Navigate:http://followed.example/")}));
    QTRY_VERIFY_WITH_TIMEOUT(w.browser().calls.contains("Navigate http://followed.example/"),
                             kWait);
    // No question, no code: the key is the friend's.
    QVERIFY(w.boxes().shown.isEmpty());
    QCOMPARE(w->linkSecurity(), CMainDlg::LinkSecurity::EncryptedPaired);
    QCOMPARE(w->m_byFriendIp, (std::array<quint8, 4>{127, 0, 0, 2}));
    // The new address has to be saved as well as used: nField3 holds its last number, 2 for
    // 127.0.0.2. The default of -1 makes a missing entry fail.
    QCOMPARE(w.profile().GetProfileInt(kSettingsSection, "nField3", -1), 2);
    QCOMPARE(w->m_nFriendPort, 4321);
}

void TestLinkPeer::strangerFromANewAddressIsAsked_data()
{
    QTest::addColumn<bool>("letIn");
    QTest::newRow("no") << false;
    QTest::newRow("yes, then the same code") << true;
}

void TestLinkPeer::strangerFromANewAddressIsAsked()
{
    QFETCH(bool, letIn);
    TestWindow w;
    w.start();
    // Two different questions can reach this handler. Only the one whether to let the caller in is
    // answered No, and only in the first row; the later comparison of codes gets Yes.
    w.boxes().answer = [letIn](const MessageBoxRequest& request) {
        return request.text.contains("wants to connect") && !letIn ? int(IDNO) : int(IDYES);
    };
    // Another key than the paired one: the stranger question, after the handshake and the
    // pairing exchange.
    w.profile().WriteProfileString(kPairedFriendSection, kPairedFingerprintKey,
                                   QByteArray(64, 'a'));
    PythonPeer peer;
    QVERIFY(
        peer.start({QStringLiteral("--role"), QStringLiteral("client"), QStringLiteral("--port"),
                    QString::number(w.myPort()), QStringLiteral("--bind"),
                    QStringLiteral("127.0.0.2"), QStringLiteral("--pair"), QStringLiteral("yes"),
                    QStringLiteral("--send"), QStringLiteral("Navigate:http://unasked.example/")}));
    const QByteArray code = peer.waitFor("CODE ");
    QCOMPARE(code.size(), 6);
    const QByteArray shown = code.left(3) + ' ' + code.mid(3);
    QTRY_VERIFY_WITH_TIMEOUT(!w.boxes().shown.isEmpty(), kWait);
    // A copy, since a second box may be added to the list while the test still reads the first
    // request.
    const MessageBoxRequest question = w.boxes().shown.first();
    QVERIFY(question.text.contains("Another Duosurf at 127.0.0.2"));
    // The caller's code is in the question, as its copy shows it.
    QVERIFY2(question.text.contains("Its link is encrypted, and its pairing code is " +
                                    QByteArray(shown).replace(' ', "\xC2\xA0")),
             question.text.constData());
    QCOMPARE(question.headline, "Pairing code:  " + shown);
    QCOMPARE(peer.waitFor("MODE "), QByteArray("tls TLSv1.3"));
    // A stranger's call must not take the window's listening socket away, whatever the answer.
    QVERIFY(w->m_pListenSocket && w->m_pListenSocket->isListening());
    if (!letIn) {
        QVERIFY(!peer.waitFor("EOF").isNull());
        QVERIFY(!w->m_bConnected);
        QVERIFY(!w.browser().calls.contains("Navigate http://unasked.example/"));
        // After a No, the friend's address is still the one the window had before the call, and no
        // second box has come up.
        QCOMPARE(w->m_byFriendIp, (std::array<quint8, 4>{127, 0, 0, 1}));
        QCOMPARE(w.boxes().shown.size(), 1);
        return;
    }
    // Let in: what it sent meanwhile is followed, and the pairing box shows the same code;
    // its Yes keeps the caller's key in place of the old one.
    QTRY_VERIFY_WITH_TIMEOUT(w.browser().calls.contains("Navigate http://unasked.example/"), kWait);
    // The first box was the question whether to let the caller in; the second is the comparison of
    // codes, which comes only after a Yes.
    QTRY_COMPARE_WITH_TIMEOUT(w.boxes().shown.size(), 2, kWait);
    QVERIFY(w.boxes().shown.at(1).text.contains("Is it the same?"));
    QCOMPARE(w.boxes().shown.at(1).headline, "Pairing code:  " + shown);
    QTRY_COMPARE_WITH_TIMEOUT(
        w.profile().GetProfileString(kPairedFriendSection, kPairedFingerprintKey, {}),
        peer.fingerprint().toHex(), kWait);
    QCOMPARE(w->linkSecurity(), CMainDlg::LinkSecurity::EncryptedPaired);
    QCOMPARE(w->m_byFriendIp, (std::array<quint8, 4>{127, 0, 0, 2}));
    // The exchange was run once, before the question: the caller saw one nonce.
    QCOMPARE(peer.received().count("PairState:ask"), 1);
}

void TestLinkPeer::strangerWhoBreaksTheExchangeIsNotAsked_data()
{
    QTest::addColumn<QString>("pair");
    // Here nothing wrong is ever sent, so only the window's own time limit can end the connection,
    // and it must do so within kWait.
    QTest::newRow("never starts it") << "none";
    QTest::newRow("reveal that does not match") << "wrong-reveal";
    QTest::newRow("reveal before the commitment") << "out-of-order";
}

void TestLinkPeer::strangerWhoBreaksTheExchangeIsNotAsked()
{
    QFETCH(QString, pair);
    TestWindow w;
    w.start();
    PythonPeer peer;
    // It keeps reading longer than the window waits for its part of the exchange.
    QVERIFY(peer.start(
        {QStringLiteral("--role"), QStringLiteral("client"), QStringLiteral("--port"),
         QString::number(w.myPort()), QStringLiteral("--bind"), QStringLiteral("127.0.0.2"),
         QStringLiteral("--pair"), pair, QStringLiteral("--linger"), QStringLiteral("20")}));
    QVERIFY(!peer.waitFor("MODE tls").isNull());
    // Unlike waitFor, has() needs the full line, so the endings the script may print are listed
    // one by one.
    QTRY_VERIFY_WITH_TIMEOUT(
        peer.has("EOF") || peer.has("EOF SSLError") || peer.has("EOF EOFError"), kWait);
    QVERIFY(w.boxes().shown.isEmpty());
    QVERIFY(!w->m_bConnected);
    QVERIFY(w->m_pListenSocket && w->m_pListenSocket->isListening());
}

namespace {

QByteArray codeIn(const MessageBoxRequest& box)
{
    // "Pairing code:" has 13 characters, so "Pairing code:  123 456" gives "123 456", 7 characters
    // with the space. A box without that headline gives an empty result, which fails the size
    // checks in the callers.
    return box.headline.startsWith("Pairing code:") ? box.headline.mid(13).trimmed() : QByteArray();
}

// Someone in the middle between a (calling) and b, from middle.py.
bool startMiddle(PythonPeer& middle, TestWindow& b, const char* mode, TestWindow& a)
{
    // The middle runs with a key of its own and is told only b's port.
    if (!middle.start({QStringLiteral("--target"), QString::number(b.myPort()),
                       QStringLiteral("--mode"), QString::fromLatin1(mode)},
                      {}, QStringLiteral("middle.py")))
        return false;
    const int port = middle.waitFor("PORT ").toInt();
    // Replaces the port a was built with, so that its next call goes to the middle and not
    // straight to b.
    a->m_nFriendPort = port;
    return port > 0;
}

} // namespace

void TestLinkPeer::middleIsCaughtByTheCodes()
{
    TestWindow b;
    TestWindow a(TestWindow::friendAt(b.myPort()));
    b.start();
    a.start();
    PythonPeer middle;
    QVERIFY(startMiddle(middle, b, "tls", a));
    // The users compare before either answers.
    a.boxes().answer = [&](const MessageBoxRequest&) {
        (void)QTest::qWaitFor([&] { return !b.boxes().shown.isEmpty(); }, kWait);
        return IDNO;
    };
    // Each handler runs the event loop until the other window's box is up. Without that, the first
    // No could end the link before the other side had shown its code, and there would be nothing
    // to compare.
    b.boxes().answer = [&](const MessageBoxRequest&) {
        (void)QTest::qWaitFor([&] { return !a.boxes().shown.isEmpty(); }, kWait);
        return IDNO;
    };
    a.clickConnect();
    QTRY_VERIFY_WITH_TIMEOUT(!a.boxes().shown.isEmpty() && !b.boxes().shown.isEmpty(), kWait);
    QCOMPARE(middle.waitFor("MODE "), QByteArray("tls"));
    // Both links are encrypted, but each with the middle: the codes differ.
    const QByteArray codeA = codeIn(a.boxes().shown.first());
    const QByteArray codeB = codeIn(b.boxes().shown.first());
    // Six characters and the space between the groups. Checking both sizes first keeps an empty
    // code from passing as a different one.
    QCOMPARE(codeA.size(), 7);
    QCOMPARE(codeB.size(), 7);
    QVERIFY2(codeA != codeB, codeA.constData());
    // No on either side: nothing is paired, and both listen again.
    QVERIFY(listensAgain(a));
    QVERIFY(listensAgain(b));
    QVERIFY(
        a.profile().GetProfileString(kPairedFriendSection, kPairedFingerprintKey, {}).isEmpty());
}

void TestLinkPeer::middleWithAPairedFriendIsCaught_data()
{
    QTest::addColumn<QByteArray>("mode");
    QTest::newRow("middle with its own key") << QByteArray("tls");
    QTest::newRow("middle strips the encryption") << QByteArray("strip");
}

void TestLinkPeer::middleWithAPairedFriendIsCaught()
{
    QFETCH(QByteArray, mode);
    TestWindow b;
    TestWindow a(TestWindow::friendAt(b.myPort()));
    // Done before either window starts, so that a already knows b's key and the middle is the
    // first thing it meets on the link.
    a.pairWith(b);
    b.start();
    a.start();
    const QByteArray paired = b.keyStore()->identity().fingerprint.toHex();
    QCOMPARE(a.profile().GetProfileString(kPairedFriendSection, kPairedFingerprintKey, {}), paired);
    PythonPeer middle;
    QVERIFY(startMiddle(middle, b, mode.constData(), a));
    a.boxes().answer = [](const MessageBoxRequest&) { return IDNO; };
    a.clickConnect();
    QTRY_VERIFY_WITH_TIMEOUT(!a.boxes().shown.isEmpty(), kWait);
    // The script prints back the mode it was given, which shows that the intended kind of
    // interference really took place.
    QCOMPARE(middle.waitFor("MODE "), mode);
    const MessageBoxRequest& box = a.boxes().shown.first();
    if (mode == "tls") {
        // Never accepted silently: the changed key is told before the code.
        QVERIFY2(box.text.startsWith("Your friend's Duosurf has a new key."), box.text.constData());
        // The headline still carries a code, so the user can compare even with the warning above
        // the question.
        QCOMPARE(codeIn(box).size(), 7);
    } else {
        // A paired friend's link in the clear is refused, saying why.
        QVERIFY2(box.text.contains("did not encrypt"), box.text.constData());
        QVERIFY(box.text.contains("Forget the paired friend"));
    }
    // Both refusals must leave the window ready for the next call, with the friend's real key
    // still stored.
    QVERIFY(listensAgain(a));
    // The pairing stays as it was.
    QCOMPARE(a.profile().GetProfileString(kPairedFriendSection, kPairedFingerprintKey, {}), paired);
}

// The class uses Q_OBJECT inside a .cpp file, so its generated moc code has to be included here,
// after the class definition.
QTEST_MAIN(TestLinkPeer)
#include "tst_linkpeer.moc"
