// Two new copies over loopback: the link is encrypted, both users compare one code, and a
// paired friend links again without a question; someone in the middle who terminates TLS
// on both sides is caught by the codes and by the changed key, and a paired friend's link
// stripped to the clear is refused.
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QStandardPaths>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include "link/clientsocket.h"
#include "link/listeningsocket.h"
#include "link/msg.h"
#include "platform/messagebox.h"
#include "securelink/identity.h"
#include "securelink/pairingcode.h"
#include "securelink/tlschannel.h"
#include "settings/profilekeys.h"
#include "settings/settingsdlg.h"
#include "support/rawpeer.h"
#include "support/recordingproxy.h"
#include "support/testwindow.h"

namespace {

constexpr int kWait = 10000;

QByteArray codeIn(const QByteArray& boxText)
{
    const qsizetype at = boxText.indexOf("Pairing code:");
    return at < 0 ? QByteArray() : boxText.mid(at + 13).trimmed().left(7);
}

QByteArray pairedHex(TestWindow& w)
{
    return w.profile().GetProfileString(kPairedFriendSection, kPairedFingerprintKey, {});
}

bool linked(TestWindow& a, TestWindow& b)
{
    return QTest::qWaitFor(
        [&] {
            return a->m_bConnected && b->m_bConnected && a->m_pClientSocket && b->m_pClientSocket &&
                   b->m_nFriendPort == a.myPort();
        },
        kWait);
}

// Terminates TLS on both sides with keys of its own and passes the records between them, as
// someone in the middle would; or, stripping, passes everything but the offer of TLS, so that
// both sides see a copy that knows none.
class Middle : public QObject
{
public:
    Middle(int targetPort, bool strip)
        : m_targetPort(targetPort)
        , m_strip(strip)
        , m_identity(makeIdentity())
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] { onConnection(); });
    }
    int port() const { return m_server.serverPort(); }
    QList<QByteArray> seen;

private:
    struct Side
    {
        QTcpSocket* socket = nullptr;
        std::unique_ptr<TlsChannel> tls;
        RecordReader reader;
        bool negotiated = false;
    };

    void onConnection()
    {
        m_a.socket = m_server.nextPendingConnection();
        m_b.socket = new QTcpSocket(this);
        m_b.socket->connectToHost(QHostAddress::LocalHost, quint16(m_targetPort));
        connect(m_a.socket, &QTcpSocket::readyRead, this, [this] { pump(m_a, m_b, true); });
        connect(m_b.socket, &QTcpSocket::readyRead, this, [this] { pump(m_b, m_a, false); });
        connect(m_b.socket, &QTcpSocket::connected, this, [this] { pump(m_a, m_b, true); });
    }

    void pump(Side& from, Side& to, bool fromCaller)
    {
        if (to.socket->state() != QAbstractSocket::ConnectedState)
            return;
        QByteArray bytes = from.socket->readAll();
        if (m_strip) {
            const QByteArray offer = RawPeer::record("StartTLS:1");
            if (fromCaller && !from.negotiated && bytes.startsWith(offer)) {
                bytes.remove(0, offer.size());
                from.negotiated = true;
            }
            to.socket->write(bytes);
            return;
        }
        if (!from.tls) {
            from.reader.append(bytes);
            CMsg msg;
            if (from.reader.next(msg) != RecordReader::Status::Ok)
                return;
            // The caller's offer is answered here, and offered on to the called copy.
            from.tls = std::make_unique<TlsChannel>(
                fromCaller ? TlsChannel::Role::Server : TlsChannel::Role::Client, m_identity);
            if (fromCaller) {
                from.socket->write(RawPeer::record("StartTLS:1"));
                to.socket->write(RawPeer::record("StartTLS:1"));
            } else {
                from.tls->start();
                from.socket->write(from.tls->takeOutgoing());
            }
            bytes = from.reader.takeUnread();
            if (bytes.isEmpty())
                return;
        }
        QByteArray plain;
        from.tls->receive(bytes, plain);
        from.socket->write(from.tls->takeOutgoing());
        from.reader.append(plain);
        CMsg msg;
        while (from.reader.next(msg) == RecordReader::Status::Ok) {
            seen.append(msg.m_strCommand);
            if (to.tls && to.tls->state() == TlsChannel::State::Established) {
                QByteArray record;
                msg.Serialize(record);
                to.tls->send(record);
                to.socket->write(to.tls->takeOutgoing());
            } else {
                m_queued[&to].append(msg);
            }
        }
        if (to.tls && to.tls->state() == TlsChannel::State::Established) {
            for (const CMsg& held : m_queued.take(&to)) {
                QByteArray record;
                held.Serialize(record);
                to.tls->send(record);
            }
            to.socket->write(to.tls->takeOutgoing());
        }
        if (from.tls->state() == TlsChannel::State::Established) {
            for (const CMsg& held : m_queued.take(&from)) {
                QByteArray record;
                held.Serialize(record);
                from.tls->send(record);
            }
            from.socket->write(from.tls->takeOutgoing());
        }
    }

    QTcpServer m_server;
    int m_targetPort;
    bool m_strip;
    OwnIdentity m_identity;
    Side m_a;
    Side m_b;
    QHash<Side*, QList<CMsg>> m_queued;
};

} // namespace

class TestPairing : public QObject
{
    Q_OBJECT

private slots:
    void pairedWithOneComparison();
    void strangerIsAskedWithItsCode();
    void noOnEitherSideEndsTheLink_data();
    void noOnEitherSideEndsTheLink();
    void boxEndsWithItsLink();
    void middleIsCaughtByTheCodes();
    void changedKeyIsCaught();
    void strippedLinkIsRefused();
    void forgottenFriendLinksInTheClearAgain();
    void settingsShowsTheKeysAndForgets();
    void profileStaysReadableByAnIndependentReader();
    void keyProblemsAreTold_data();
    void keyProblemsAreTold();
};

void TestPairing::pairedWithOneComparison()
{
    TestWindow b;
    RecordingProxy proxy(b.myPort());
    TestWindow a(TestWindow::friendAt(proxy.port()));
    b.start();
    a.start();
    a.browser().onNavigate = [&a](const QByteArray& url) { a.browser().fireBefore(url); };
    b.browser().onNavigate = [&b](const QByteArray& url) { b.browser().fireBefore(url); };
    QString titleDuringBox;
    a.boxes().answer = [&](const MessageBoxRequest&) {
        titleDuringBox = a->windowTitle();
        return IDYES;
    };
    a.clickConnect();
    QVERIFY(linked(a, b));
    // Both users see the box, with the same code.
    QTRY_VERIFY_WITH_TIMEOUT(!a.boxes().shown.isEmpty() && !b.boxes().shown.isEmpty(), kWait);
    const QByteArray code = codeIn(a.boxes().texts().first());
    QCOMPARE(code.size(), 7);
    QCOMPARE(codeIn(b.boxes().texts().first()), code);
    QVERIFY(a.boxes().texts().first().contains("Is it the same?"));
    // The code stands large above the text, and only there.
    QCOMPARE(a.boxes().shown.first().headline, "Pairing code:  " + code);
    QVERIFY(!a.boxes().shown.first().text.contains(code));
    QVERIFY(!a.boxes().texts().first().contains("new key"));
    QCOMPARE(a.boxes().shown.size(), 1);
    // While the users compare, the title tells that the friend is not paired yet.
    QCOMPARE(titleDuringBox, QStringLiteral("Duosurf (encrypted, not paired yet)"));
    // Yes on both: each side keeps the other's key.
    QTRY_COMPARE_WITH_TIMEOUT(pairedHex(a), b.keyStore()->identity().fingerprint.toHex(), kWait);
    QTRY_COMPARE_WITH_TIMEOUT(pairedHex(b), a.keyStore()->identity().fingerprint.toHex(), kWait);
    QTRY_COMPARE_WITH_TIMEOUT(a->linkSecurity(), CMainDlg::LinkSecurity::EncryptedPaired, kWait);
    QCOMPARE(b->linkSecurity(), CMainDlg::LinkSecurity::EncryptedPaired);
    // At a glance: the padlock on the toggle, its tooltip, and the window title.
    QVERIFY(!a->m_btnConnect->icon().isNull());
    QCOMPARE(a->m_btnConnect->toolTip(),
             QStringLiteral("The link is encrypted, with your paired friend."));
    QCOMPARE(a->m_btnConnect->accessibleDescription(), a->m_btnConnect->toolTip());
    QCOMPARE(b->m_btnConnect->toolTip(),
             QStringLiteral("The link is encrypted, with your paired friend."));
    QCOMPARE(a->windowTitle(), QStringLiteral("Duosurf (encrypted, paired)"));
    QCOMPARE(b->windowTitle(), QStringLiteral("Duosurf (encrypted, paired)"));
    // A page's title keeps the link's state beside it.
    b->OnTitleChange("Page One");
    QCOMPARE(b->windowTitle(), QStringLiteral("Page One (encrypted, paired)"));
    QCOMPARE(b.pageTitle(), QStringLiteral("Page One"));

    // Browsing goes on, and the path sees none of it.
    a.browser().fireBefore("http://secret.example/page");
    QTRY_VERIFY_WITH_TIMEOUT(b.browser().calls.contains("Navigate http://secret.example/page"),
                             kWait);
    const QByteArray offer = RawPeer::record("StartTLS:1");
    QVERIFY(proxy.clientBytes.startsWith(offer));
    QVERIFY(proxy.targetBytes.startsWith(offer));
    for (const QByteArray* bytes : {&proxy.clientBytes, &proxy.targetBytes}) {
        QVERIFY(!bytes->contains("Navigate:"));
        QVERIFY(!bytes->contains("secret.example"));
        QVERIFY(!bytes->contains("SetPort:"));
        QVERIFY(!bytes->contains("Pair"));
    }

    // The next link needs no box on either side.
    a.clickConnect();
    QTRY_VERIFY_WITH_TIMEOUT(!b->m_bConnected, kWait);
    a.clickConnect();
    QVERIFY(linked(a, b));
    QTRY_COMPARE_WITH_TIMEOUT(a->linkSecurity(), CMainDlg::LinkSecurity::EncryptedPaired, kWait);
    QTRY_COMPARE_WITH_TIMEOUT(b->linkSecurity(), CMainDlg::LinkSecurity::EncryptedPaired, kWait);
    QCOMPARE(a.boxes().shown.size(), 1);
    QCOMPARE(b.boxes().shown.size(), 1);
}

void TestPairing::strangerIsAskedWithItsCode()
{
    // b's friend is elsewhere: a, calling from 127.0.0.1, is a stranger to it.
    TestWindow::Options calledOptions;
    calledOptions.friendIp = {10, 9, 8, 7};
    TestWindow b(calledOptions);
    TestWindow a(TestWindow::friendAt(b.myPort()));
    b.start();
    a.start();
    a.boxes().answer = [](const MessageBoxRequest&) { return int(IDYES); };
    b.boxes().answer = [](const MessageBoxRequest&) { return int(IDYES); };
    a.clickConnect();
    // a compares its code while b is still asked whether to let a in at all.
    QTRY_VERIFY_WITH_TIMEOUT(!a.boxes().shown.isEmpty() && !b.boxes().shown.isEmpty(), kWait);
    const QByteArray code = codeIn(a.boxes().texts().first());
    QCOMPARE(code.size(), 7);
    const MessageBoxRequest question = b.boxes().shown.first();
    QVERIFY(question.text.contains("Another Duosurf at 127.0.0.1 wants to connect"));
    // Its groups do not break apart in the text either.
    QVERIFY2(
        question.text.contains("its pairing code is " + QByteArray(code).replace(' ', "\xC2\xA0")),
        question.text.constData());
    QCOMPARE(question.headline, "Pairing code:  " + code);
    // Let in, b compares the same code: the exchange run before the question goes on.
    QTRY_COMPARE_WITH_TIMEOUT(b.boxes().shown.size(), 2, kWait);
    QVERIFY(b.boxes().shown.at(1).text.contains("Is it the same?"));
    QCOMPARE(b.boxes().shown.at(1).headline, "Pairing code:  " + code);
    QTRY_COMPARE_WITH_TIMEOUT(pairedHex(b), a.keyStore()->identity().fingerprint.toHex(), kWait);
    QTRY_COMPARE_WITH_TIMEOUT(pairedHex(a), b.keyStore()->identity().fingerprint.toHex(), kWait);
    QTRY_COMPARE_WITH_TIMEOUT(b->linkSecurity(), CMainDlg::LinkSecurity::EncryptedPaired, kWait);
    QTRY_COMPARE_WITH_TIMEOUT(a->linkSecurity(), CMainDlg::LinkSecurity::EncryptedPaired, kWait);
    QCOMPARE(b->m_byFriendIp, (std::array<quint8, 4>{127, 0, 0, 1}));
    QCOMPARE(b->m_nFriendPort, a.myPort());
    a.browser().fireBefore("http://after.example/");
    QTRY_VERIFY_WITH_TIMEOUT(b.browser().calls.contains("Navigate http://after.example/"), kWait);
    QCOMPARE(a.boxes().shown.size(), 1);
    QCOMPARE(b.boxes().shown.size(), 2);
}

void TestPairing::noOnEitherSideEndsTheLink_data()
{
    QTest::addColumn<bool>("callerSaysNo");
    QTest::newRow("caller says no") << true;
    QTest::newRow("called says no") << false;
}

void TestPairing::noOnEitherSideEndsTheLink()
{
    QFETCH(bool, callerSaysNo);
    TestWindow b;
    TestWindow a(TestWindow::friendAt(b.myPort()));
    b.start();
    a.start();
    TestWindow& no = callerSaysNo ? a : b;
    TestWindow& yes = callerSaysNo ? b : a;
    // No is said once both users look at the code.
    no.boxes().answer = [&](const MessageBoxRequest&) {
        (void)QTest::qWaitFor([&] { return !yes.boxes().shown.isEmpty(); }, kWait);
        return IDNO;
    };
    a.clickConnect();
    QTRY_VERIFY_WITH_TIMEOUT(!no.boxes().shown.isEmpty() && !yes.boxes().shown.isEmpty(), kWait);
    // The box is one that ends with the link.
    QVERIFY(yes.boxes().shown.first().endsWith != nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(!a->m_bConnected && !b->m_bConnected, kWait);
    QVERIFY(pairedHex(no).isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(b->m_pListenSocket && a->m_pListenSocket, kWait);
    // The next link asks again on both sides: the side that said No knows no key.
    const qsizetype before = yes.boxes().shown.size();
    no.boxes().answer = {};
    a.clickConnect();
    QTRY_VERIFY_WITH_TIMEOUT(yes.boxes().shown.size() == before + 1, kWait);
}

void TestPairing::boxEndsWithItsLink()
{
    // The real box closes, answered No, when what it asks about goes away.
    QtMessageBoxes boxes;
    auto* link = new QObject;
    QTimer::singleShot(100, link, [link] { delete link; });
    MessageBoxRequest request;
    request.text = "Pairing code:   123 456";
    request.type = MB_YESNO | MB_ICONQUESTION;
    request.endsWith = link;
    QCOMPARE(boxes.show(nullptr, request), int(IDNO));
}

void TestPairing::middleIsCaughtByTheCodes()
{
    TestWindow b;
    Middle middle(b.myPort(), false);
    TestWindow a(TestWindow::friendAt(middle.port()));
    b.start();
    a.start();
    // The users compare before either answers.
    a.boxes().answer = [&](const MessageBoxRequest&) {
        (void)QTest::qWaitFor([&] { return !b.boxes().shown.isEmpty(); }, kWait);
        return IDNO;
    };
    b.boxes().answer = [&](const MessageBoxRequest&) {
        (void)QTest::qWaitFor([&] { return !a.boxes().shown.isEmpty(); }, kWait);
        return IDNO;
    };
    a.clickConnect();
    QTRY_VERIFY_WITH_TIMEOUT(!a.boxes().shown.isEmpty() && !b.boxes().shown.isEmpty(), kWait);
    // The middle read the records, but the codes the users compare differ.
    QVERIFY(middle.seen.contains("CheckVersion:10"));
    const QByteArray codeA = codeIn(a.boxes().texts().first());
    const QByteArray codeB = codeIn(b.boxes().texts().first());
    QCOMPARE(codeA.size(), 7);
    QCOMPARE(codeB.size(), 7);
    QVERIFY(codeA != codeB);
}

void TestPairing::changedKeyIsCaught()
{
    TestWindow b;
    TestWindow a(TestWindow::friendAt(b.myPort()));
    b.start();
    a.start();
    a.clickConnect();
    QVERIFY(linked(a, b));
    QTRY_VERIFY_WITH_TIMEOUT(!pairedHex(a).isEmpty() && !pairedHex(b).isEmpty(), kWait);
    a.clickConnect();
    QTRY_VERIFY_WITH_TIMEOUT(!b->m_bConnected, kWait);

    // Now someone sits at the friend's address with a key of its own.
    Middle middle(b.myPort(), false);
    a->m_nFriendPort = middle.port();
    a.boxes().answer = [](const MessageBoxRequest&) { return IDNO; };
    a.clickConnect();
    QTRY_COMPARE_WITH_TIMEOUT(a.boxes().shown.size(), 2, kWait);
    // The warning comes first in the text, below the code.
    QVERIFY(a.boxes().shown.last().text.startsWith("Your friend's Duosurf has a new key."));
    QCOMPARE(codeIn(a.boxes().shown.last().headline).size(), 7);
    QTRY_VERIFY_WITH_TIMEOUT(!a->m_bConnected, kWait);
    // No kept the pairing as it was.
    QCOMPARE(pairedHex(a), b.keyStore()->identity().fingerprint.toHex());
}

void TestPairing::strippedLinkIsRefused()
{
    TestWindow b;
    TestWindow a(TestWindow::friendAt(b.myPort()));
    b.start();
    a.start();
    a.clickConnect();
    QVERIFY(linked(a, b));
    QTRY_VERIFY_WITH_TIMEOUT(!pairedHex(a).isEmpty() && !pairedHex(b).isEmpty(), kWait);
    a.clickConnect();
    QTRY_VERIFY_WITH_TIMEOUT(!b->m_bConnected, kWait);

    Middle stripper(b.myPort(), true);
    a->m_nFriendPort = stripper.port();
    a.clickConnect();
    // Both sides see the link come up in the clear and refuse it with the reason.
    QTRY_VERIFY_WITH_TIMEOUT(a.boxes().shown.size() == 2 && b.boxes().shown.size() == 2, kWait);
    for (TestWindow* w : {&a, &b}) {
        QVERIFY2((*w).boxes().texts().last().contains("did not encrypt"),
                 (*w).boxes().texts().last().constData());
        QVERIFY((*w).boxes().texts().last().contains("Forget the paired friend"));
    }
    QTRY_VERIFY_WITH_TIMEOUT(!a->m_bConnected && !b->m_bConnected, kWait);
    QVERIFY(!a.browser().calls.contains("Navigate http://never.example/"));
}

void TestPairing::forgottenFriendLinksInTheClearAgain()
{
    TestWindow b(TestWindow::Options{});
    TestWindow::Options old = TestWindow::friendAt(b.myPort());
    old.plainOnly = true;
    TestWindow a(old);
    b.start();
    a.start();
    // b has a pairing; a, an old copy, links in the clear: refused until b forgets.
    b.profile().WriteProfileString(kPairedFriendSection, kPairedFingerprintKey,
                                   QByteArray(64, 'a'));
    a.clickConnect();
    QTRY_VERIFY_WITH_TIMEOUT(b.boxes().texts().size() == 1 &&
                                 b.boxes().texts().first().contains("did not encrypt"),
                             kWait);
    QTRY_VERIFY_WITH_TIMEOUT(!a->m_bConnected, kWait);
    b->ForgetPairedFriend();
    QVERIFY(pairedHex(b).isEmpty());
    a.clickConnect();
    QVERIFY(linked(a, b));
    QTRY_COMPARE_WITH_TIMEOUT(b->linkSecurity(), CMainDlg::LinkSecurity::Plain, kWait);
    QCOMPARE(b.boxes().shown.size(), 1);
    QCOMPARE(b->m_btnConnect->toolTip(),
             QStringLiteral("The link is not encrypted: anyone on the way can read it."));
    QVERIFY(!b->m_btnConnect->icon().isNull());
    QCOMPARE(b->windowTitle(), QStringLiteral("Duosurf (not encrypted)"));
    // Once the link ends, the title is the page's alone and the padlock goes.
    a.clickConnect();
    QTRY_VERIFY_WITH_TIMEOUT(!b->m_bConnected, kWait);
    QVERIFY(b->m_btnConnect->icon().isNull());
    QCOMPARE(b->m_btnConnect->toolTip(), QStringLiteral("Not linked"));
    QCOMPARE(b->windowTitle(), QStringLiteral("Duosurf"));
}

void TestPairing::settingsShowsTheKeysAndForgets()
{
    TestWindow b;
    TestWindow a(TestWindow::friendAt(b.myPort()));
    a.pairWith(b);
    a.start();
    QString shown;
    bool forgetEnabled = false;
    QTimer::singleShot(0, &a.dlg(), [&] {
        auto* dlg = a.dlg().findChild<CSettingsDlg*>();
        if (!dlg)
            return;
        shown = qobject_cast<QLabel*>(dlg->GetDlgItem(CSettingsDlg::IDC_KEYS))->text();
        auto* forget = qobject_cast<QPushButton*>(dlg->GetDlgItem(CSettingsDlg::IDC_FORGET_PAIRED));
        forgetEnabled = forget->isEnabled();
        forget->click();
        QTest::keyClick(dlg, Qt::Key_Escape);
    });
    a->OnCommand(CMainDlg::ID_TOOLS_SETTINGS);
    // Both fingerprints as the user reads them out.
    QVERIFY2(shown.contains(formatFingerprint(a.keyStore()->identity().fingerprint)),
             qPrintable(shown));
    QVERIFY2(shown.contains(QStringLiteral("Paired friend:  ") +
                            formatFingerprint(b.keyStore()->identity().fingerprint)),
             qPrintable(shown));
    QVERIFY(forgetEnabled);
    // Forgotten at once, even though the dialog was then cancelled.
    QVERIFY(pairedHex(a).isEmpty());
    QVERIFY(a->PairedFingerprint().isEmpty());
}

void TestPairing::profileStaysReadableByAnIndependentReader()
{
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty())
        QSKIP("python3 is not installed");
    TestWindow b;
    TestWindow a(TestWindow::friendAt(b.myPort()));
    b.start();
    a.start();
    a.clickConnect();
    QVERIFY(linked(a, b));
    QTRY_VERIFY_WITH_TIMEOUT(!pairedHex(a).isEmpty(), kWait);

    const QString script = QStringLiteral(R"(
import configparser, json, sys
parser = configparser.ConfigParser(interpolation=None)
parser.optionxform = str
with open(sys.argv[1], encoding="utf-8") as f:
    parser.read_file(f)
print(json.dumps({s: dict(parser[s]) for s in parser.sections()}))
)");
    QProcess process;
    process.start(python, {QStringLiteral("-c"), script, a.profile().path()});
    QVERIFY(process.waitForFinished(60000));
    QVERIFY2(process.exitCode() == 0, process.readAllStandardError().constData());
    const QJsonObject sections = QJsonDocument::fromJson(process.readAllStandardOutput()).object();
    // Today's section keeps its six keys alone; the pairing has a section of its own.
    const QVariantMap settings = sections[QStringLiteral("Version 1.0")].toObject().toVariantMap();
    QCOMPARE(settings.keys(), (QStringList{QStringLiteral("friendPort"), QStringLiteral("myPort"),
                                           QStringLiteral("nField0"), QStringLiteral("nField1"),
                                           QStringLiteral("nField2"), QStringLiteral("nField3")}));
    QCOMPARE(settings[QStringLiteral("nField0")].toString(), QStringLiteral("127"));
    QCOMPARE(sections[QStringLiteral("Paired friend")].toObject().toVariantMap(),
             (QVariantMap{{QStringLiteral("fingerprint"),
                           QString::fromLatin1(b.keyStore()->identity().fingerprint.toHex())}}));
}

void TestPairing::keyProblemsAreTold_data()
{
    QTest::addColumn<bool>("damaged");
    QTest::newRow("damaged key file") << true;
    QTest::newRow("no key can be saved") << false;
}

void TestPairing::keyProblemsAreTold()
{
    QFETCH(bool, damaged);
    TestWindow b;
    TestWindow a(TestWindow::friendAt(b.myPort()));
    const QString keyFile = a.keyStore()->path();
    const QString temporary = keyFile + QStringLiteral(".new");
    if (damaged) {
        QFile file(keyFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not a key\n");
    } else {
        // Where the new key would be written first, something that cannot be replaced.
        QVERIFY(QDir().mkpath(temporary + QStringLiteral("/in the way")));
    }
    b.start();
    a.start();
    a.boxes().answer = [](const MessageBoxRequest&) { return int(IDYES); };
    b.boxes().answer = [](const MessageBoxRequest&) { return int(IDYES); };
    a.clickConnect();
    QVERIFY(linked(a, b));
    QTRY_VERIFY_WITH_TIMEOUT(!a.boxes().texts().isEmpty(), kWait);
    const MessageBoxRequest told = a.boxes().shown.first();
    if (damaged) {
        QVERIFY2(told.text.startsWith("The key file of this Duosurf was damaged."),
                 told.text.constData());
        QTRY_COMPARE_WITH_TIMEOUT(a->linkSecurity(), CMainDlg::LinkSecurity::EncryptedPaired,
                                  kWait);
        return;
    }
    QVERIFY2(told.text.startsWith("This Duosurf could not save its key in\n" +
                                  QFile::encodeName(keyFile) + "\n("),
             told.text.constData());
    QVERIFY(told.text.contains("so its link is not encrypted"));
    QCOMPARE(told.type, unsigned(MB_OK | MB_ICONWARNING));
    QTRY_COMPARE_WITH_TIMEOUT(a->linkSecurity(), CMainDlg::LinkSecurity::Plain, kWait);
    // Told once: the next link in the clear says nothing more.
    a.clickConnect();
    QTRY_VERIFY_WITH_TIMEOUT(!b->m_bConnected, kWait);
    a.clickConnect();
    QVERIFY(linked(a, b));
    QTRY_COMPARE_WITH_TIMEOUT(a->linkSecurity(), CMainDlg::LinkSecurity::Plain, kWait);
    QCOMPARE(a.boxes().shown.size(), 1);
    // Once the key can be kept, the next link is encrypted.
    QVERIFY(QDir(temporary).removeRecursively());
    a.clickConnect();
    QTRY_VERIFY_WITH_TIMEOUT(!b->m_bConnected, kWait);
    a.clickConnect();
    QVERIFY(linked(a, b));
    QTRY_VERIFY_WITH_TIMEOUT(a->linkSecurity() == CMainDlg::LinkSecurity::EncryptedUnpaired ||
                                 a->linkSecurity() == CMainDlg::LinkSecurity::EncryptedPaired,
                             kWait);
    QVERIFY(QFile::exists(keyFile));
}

QTEST_MAIN(TestPairing)
#include "tst_pairing.moc"
