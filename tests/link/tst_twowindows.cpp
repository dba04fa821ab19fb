// Two windows in one process, linked over loopback through a proxy that records every record:
// they follow each other's pages, close the link from either side, and test for the same page.
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "link/listeningsocket.h"
#include "platform/profile.h"
#include "settings/profilekeys.h"
#include "support/recordingproxy.h"
#include "support/testwindow.h"

namespace {

constexpr int kWait = 5000;
const QByteArray kWaitForFriend = "SetText:Wait for friend...";

TestWindow::Options plainCopy(int friendPort = 700)
{
    TestWindow::Options options = TestWindow::friendAt(friendPort);
    options.plainOnly = true;
    return options;
}

// A (the connecting side) reaches B through the proxy. Both speak only the plain records, so
// that the proxy reads every record (the encrypted link has tests of its own).
struct Pair
{
    Pair()
        : b(plainCopy())
        , proxy(b.myPort())
        , a(plainCopy(proxy.port()))
    {
        b.start();
        a.start();
        // Both browsers navigate only when told; loads are fired by the test.
        a.browser().onNavigate = [this](const QByteArray& url) { a.browser().fireBefore(url); };
        b.browser().onNavigate = [this](const QByteArray& url) { b.browser().fireBefore(url); };
    }
    bool link()
    {
        a.clickConnect();
        // Linked once B has taken A's port: from then on no record of the handshake
        // rewrites B's fields.
        return a->m_bConnected &&
               QTest::qWaitFor([this] { return b->m_bConnected && b->m_nFriendPort == a.myPort(); },
                               kWait);
    }

    TestWindow b;
    RecordingProxy proxy;
    TestWindow a;
};

} // namespace

class TestTwoWindows : public QObject
{
    Q_OBJECT

private slots:
    void linkingExchangesPortAndVersion();
    void workedExample_data();
    void workedExample();
    void closeFromEitherSide_data();
    void closeFromEitherSide();
    void refreshOnTheConnectingSideReconnects();
    void repeatedRefreshKeepsTheLink();
    void pageMatch_data();
    void pageMatch();
};

void TestTwoWindows::linkingExchangesPortAndVersion()
{
    Pair p;
    QVERIFY(p.link());
    QCOMPARE(RecordingProxy::texts(p.proxy.fromClient),
             (QByteArrayList{"SetPort:" + QByteArray::number(p.a.myPort()), "CheckVersion:10"}));
    QTRY_COMPARE_WITH_TIMEOUT(p.b->m_nFriendPort, p.a.myPort(), kWait);
    QCOMPARE(p.b.profile().GetProfileInt(kSettingsSection, "friendPort", -1), p.a.myPort());
    // The accepting side sends nothing of its own, and has no version conflict to report: a
    // marker to B and one back from B, once B has read everything before it, are all that
    // pass from B.
    p.a->SendToPeer("SetText:marker");
    QTRY_COMPARE_WITH_TIMEOUT(p.b->m_strFriendWait, QByteArray("marker"), kWait);
    p.b->SendToPeer("SetText:back");
    QTRY_COMPARE_WITH_TIMEOUT(p.a->m_strFriendWait, QByteArray("back"), kWait);
    QCOMPARE(RecordingProxy::texts(p.proxy.fromTarget), QByteArrayList{"SetText:back"});
    QVERIFY(p.a.boxes().shown.isEmpty());
    QVERIFY(p.a->m_bInitiator);
    QVERIFY(!p.a->m_pListenSocket);
    QVERIFY(p.b->m_pListenSocket);
    QVERIFY(p.a.testEnabled() && p.b.testEnabled());
    QCOMPARE(p.a.connectCaption(), QStringLiteral("Connected"));
    QCOMPARE(p.b.connectCaption(), QStringLiteral("Connected"));
}

void TestTwoWindows::workedExample_data()
{
    QTest::addColumn<bool>("connectingSideNavigates");
    QTest::newRow("connecting side navigates") << true;
    QTest::newRow("accepting side navigates") << false;
}

void TestTwoWindows::workedExample()
{
    QFETCH(bool, connectingSideNavigates);
    Pair p;
    QVERIFY(p.link());
    TestWindow& first = connectingSideNavigates ? p.a : p.b;
    TestWindow& second = connectingSideNavigates ? p.b : p.a;
    QList<RecordingProxy::Record>& fromFirst =
        connectingSideNavigates ? p.proxy.fromClient : p.proxy.fromTarget;
    QList<RecordingProxy::Record>& fromSecond =
        connectingSideNavigates ? p.proxy.fromTarget : p.proxy.fromClient;
    const qsizetype skip = connectingSideNavigates ? 2 : 0; // SetPort and CheckVersion
    for (TestWindow* w : {&first, &second}) {
        (*w)->m_strLastUrl.clear();
        w->browser().calls.clear();
    }
    const QByteArray u = "http://u.example/page";

    // 1-6: Enter on the first side; the second follows inside its Navigate.
    first->m_editAddress->setText(QString::fromUtf8(u));
    QTest::keyClick(first->m_editAddress, Qt::Key_Return);
    QCOMPARE(first.localWaitText(), QByteArray("Wait..."));
    QTRY_VERIFY_WITH_TIMEOUT(second.browser().calls.contains("Navigate " + u), kWait);
    QVERIFY(second->m_bSyncInProgress);
    QCOMPARE(second->m_strSyncUrl, u);
    QCOMPARE(second.addressText(), u);
    QCOMPARE(second.localWaitText(), QByteArray("Wait..."));
    QTRY_COMPARE_WITH_TIMEOUT(second.friendWaitText(), QByteArray("Wait for friend..."), kWait);
    QTRY_COMPARE_WITH_TIMEOUT(first.friendWaitText(), QByteArray("Wait for friend..."), kWait);

    // 7-10: progress, then each side completes.
    first.browser().fireProgress(50, 100);
    second.browser().fireProgress(50, 100);
    first.browser().fireComplete(u);
    QTRY_COMPARE_WITH_TIMEOUT(second.friendWaitText(), QByteArray(), kWait);
    second.browser().fireComplete(u);
    QTRY_COMPARE_WITH_TIMEOUT(first.friendWaitText(), QByteArray(), kWait);

    QCOMPARE(RecordingProxy::texts(fromFirst.mid(skip)),
             (QByteArrayList{"Reset:", "Navigate:" + u, kWaitForFriend, "SetText:"}));
    QCOMPARE(RecordingProxy::texts(fromSecond.mid(connectingSideNavigates ? 0 : 2)),
             (QByteArrayList{kWaitForFriend, "SetText:"}));
    for (TestWindow* w : {&first, &second}) {
        QVERIFY(!(*w)->m_bSyncInProgress);
        QVERIFY((*w)->m_strSyncUrl.isEmpty());
        QCOMPARE((*w)->m_nOpenNavigations, 0);
        QCOMPARE(w->localWaitText(), QByteArray());
        QCOMPARE(w->addressText(), u);
        QCOMPARE((*w)->m_strLastUrl, u);
    }
    // Nothing was echoed back: each browser was asked to navigate exactly once.
    QCOMPARE(first.browser().calls, QByteArrayList{"Navigate " + u});
    QCOMPARE(second.browser().calls, QByteArrayList{"Navigate " + u});
}

void TestTwoWindows::closeFromEitherSide_data()
{
    QTest::addColumn<bool>("connectingSideCloses");
    QTest::newRow("connecting side closes") << true;
    QTest::newRow("accepting side closes") << false;
}

void TestTwoWindows::closeFromEitherSide()
{
    QFETCH(bool, connectingSideCloses);
    Pair p;
    QVERIFY(p.link());
    TestWindow& closer = connectingSideCloses ? p.a : p.b;
    TestWindow& other = connectingSideCloses ? p.b : p.a;
    closer->m_btnConnect->click(); // turns the toggle off
    const QList<RecordingProxy::Record>& fromCloser =
        connectingSideCloses ? p.proxy.fromClient : p.proxy.fromTarget;
    QTRY_VERIFY_WITH_TIMEOUT(!fromCloser.isEmpty() &&
                                 fromCloser.last() ==
                                     (RecordingProxy::Record{"CloseDownConnection", true}),
                             kWait);
    QTRY_VERIFY_WITH_TIMEOUT(!other->m_pClientSocket, kWait);
    for (TestWindow* w : {&closer, &other}) {
        QVERIFY(!(*w)->m_bConnected);
        QCOMPARE(w->connectCaption(), QStringLiteral("Connect"));
        QVERIFY(!w->testEnabled());
        QVERIFY((*w)->m_pListenSocket);
    }
    QVERIFY(!p.a.boxes().shown.size() && !p.b.boxes().shown.size());
    // The close handling leaves the connecting side's initiator flag; the toggle clears it.
    QCOMPARE(p.a->m_bInitiator, !connectingSideCloses);
}

void TestTwoWindows::refreshOnTheConnectingSideReconnects()
{
    Pair p;
    QVERIFY(p.link());
    p.a->m_editAddress->setText(QStringLiteral("http://here.example/"));
    p.a->OnCommand(CMainDlg::IDC_REFRESH);
    QVERIFY(p.a->m_bConnected);
    QTRY_COMPARE_WITH_TIMEOUT(p.proxy.connections, 2, kWait);
    // The old link gets the reset and its close record, the new one the handshake and then
    // the address to load.
    const QByteArray setPort = "SetPort:" + QByteArray::number(p.a.myPort());
    QTRY_COMPARE_WITH_TIMEOUT(
        RecordingProxy::texts(p.proxy.fromClient),
        (QByteArrayList{setPort, "CheckVersion:10", "Reset:", "CloseDownConnection", setPort,
                        "CheckVersion:10", "Navigate:http://here.example/"}),
        kWait);
    QTRY_VERIFY_WITH_TIMEOUT(p.b.browser().calls.contains("Navigate http://here.example/"), kWait);
    QVERIFY(p.a.browser().calls.contains("Refresh"));
}

void TestTwoWindows::repeatedRefreshKeepsTheLink()
{
    // Straight from A to B: each Refresh on A closes the link and connects again at once,
    // while B's close handling listens again.
    TestWindow b;
    TestWindow a(TestWindow::friendAt(b.myPort()));
    // Encrypted and paired: every reconnection runs the whole negotiation and exchange.
    a.pairWith(b);
    b.start();
    a.start();
    a.browser().onNavigate = [&a](const QByteArray& url) { a.browser().fireBefore(url); };
    b.browser().onNavigate = [&b](const QByteArray& url) { b.browser().fireBefore(url); };
    a.clickConnect();
    QVERIFY(a->m_bConnected);
    QTRY_VERIFY_WITH_TIMEOUT(b->m_bConnected && b->m_nFriendPort == a.myPort(), kWait);
    for (int i = 0; i < 20; ++i) {
        const QByteArray page = "http://refresh.example/" + QByteArray::number(i);
        a->m_editAddress->setText(QString::fromUtf8(page));
        a->OnCommand(CMainDlg::IDC_REFRESH);
        QVERIFY2(a->m_bConnected, page.constData());
        // B reads the close record before it takes the waiting connection, as when its drain
        // is a moment quicker than the new connection's notification.
        QVERIFY(b->m_pClientSocket);
        b->DrainIncoming(b->m_pClientSocket.get());
        // The address sent over the new link arrives: the link is up on both sides.
        QVERIFY2(
            QTest::qWaitFor([&] { return b.browser().calls.contains("Navigate " + page); }, kWait),
            page.constData());
        QVERIFY(b->m_bConnected);
        QVERIFY(a->m_bConnected);
        QCOMPARE(a.connectCaption(), QStringLiteral("Connected"));
        QCOMPARE(b.connectCaption(), QStringLiteral("Connected"));
    }
    QVERIFY(a.boxes().shown.isEmpty() && b.boxes().shown.isEmpty());
}

void TestTwoWindows::pageMatch_data()
{
    QTest::addColumn<QByteArray>("askerAddress");
    QTest::addColumn<QByteArray>("friendAddress");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QByteArrayList>("askerBoxes");
    QTest::addColumn<bool>("askerLoadsFriendPage");

    const QByteArray success = "Test succeeded. The both browsers report showing the same page.";
    auto question = [](const QByteArray& page) {
        return "The test failed. The other browser is showing this page:\n\n" + page +
               "\n\nDo you want to see that page now?\n\nNote: to make the other Duosurf show "
               "your current web page, use the \"Refresh\" button.";
    };
    QTest::newRow("same page") << QByteArray("http://same.example/")
                               << QByteArray("http://same.example/") << int(IDYES)
                               << QByteArrayList{success} << false;
    QTest::newRow("letter case differs, yes")
        << QByteArray("http://same.example/") << QByteArray("http://SAME.example/") << int(IDYES)
        << QByteArrayList{question("http://SAME.example/")} << true;
    QTest::newRow("other page, no")
        << QByteArray("http://one.example/") << QByteArray("http://two.example/") << int(IDNO)
        << QByteArrayList{question("http://two.example/")} << false;
    // The friend may only make this browser load web pages: nothing is offered for another.
    QTest::newRow("friend shows a file")
        << QByteArray("http://one.example/") << QByteArray("file:///etc/passwd") << int(IDYES)
        << QByteArrayList{"The test failed. The other browser is showing this page:\n\n"
                          "file:///etc/passwd\n\nNote: to make the other Duosurf show your "
                          "current web page, use the \"Refresh\" button."}
        << false;
}

void TestTwoWindows::pageMatch()
{
    QFETCH(QByteArray, askerAddress);
    QFETCH(QByteArray, friendAddress);
    QFETCH(int, answer);
    QFETCH(QByteArrayList, askerBoxes);
    QFETCH(bool, askerLoadsFriendPage);
    Pair p;
    QVERIFY(p.link());
    p.a->m_editAddress->setText(QString::fromUtf8(askerAddress));
    p.b->m_strAddress = friendAddress;
    p.b->m_strLocalWait = "Wait...";
    p.b->UpdateData(false);
    p.a.browser().calls.clear();
    p.a.boxes().answer = [answer](const MessageBoxRequest&) { return answer; };

    p.a->m_btnTest->click();
    QTRY_COMPARE_WITH_TIMEOUT(p.a.boxes().texts(), askerBoxes, kWait);
    // Only the asking side is told anything; the friend clears its wait state only when the
    // addresses differ.
    QVERIFY(p.b.boxes().shown.isEmpty());
    QCOMPARE(p.b->m_strLocalWait.isEmpty(), askerAddress != friendAddress);
    if (askerLoadsFriendPage) {
        QCOMPARE(p.a.browser().calls, QByteArrayList{"Navigate " + friendAddress});
        QVERIFY(p.a->m_bSyncInProgress);
        QCOMPARE(p.a->m_strSyncUrl, friendAddress);
        QCOMPARE(p.a.addressText(), friendAddress);
        // A loads the page as a synchronised navigation: its own load is not forwarded. A
        // marker sent after it tells when everything A sent before has passed.
        p.a->SendToPeer("SetText:marker");
        QTRY_VERIFY_WITH_TIMEOUT(
            RecordingProxy::texts(p.proxy.fromClient).contains("SetText:marker"), kWait);
        QVERIFY(!RecordingProxy::texts(p.proxy.fromClient).contains("Navigate:" + friendAddress));
    } else {
        QVERIFY(p.a.browser().calls.isEmpty());
    }
}

QTEST_MAIN(TestTwoWindows)
#include "tst_twowindows.moc"
