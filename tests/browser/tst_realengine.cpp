// The program's real parts together: main windows with the real browser engine, pages from a
// local web server, two copies linked over loopback.
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "browser/webenginebrowser.h"
#include "support/enginetestmain.h"
#include "support/pageserver.h"
#include "support/rawpeer.h"
#include "support/recordingproxy.h"
#include "support/testwindow.h"

namespace {

constexpr int kTimeout = 20000;

TestWindow::Options realEngine(const QByteArray& home, const QString& storage)
{
    TestWindow::Options options;
    // Plain records, so that the recording proxy between two windows reads them; the
    // encrypted link has tests of its own.
    options.plainOnly = true;
    options.makeBrowser = [home, storage](QWidget* parent) -> std::unique_ptr<CWebBrowser2> {
        return std::make_unique<WebEngineBrowser>(parent, home, storage);
    };
    return options;
}

// A window with the real engine, its home page loaded, and a hand-driven friend linked to it.
struct FollowingWindow
{
    FollowingWindow(const QByteArray& home)
        : w(realEngine(home, storage.path()))
    {
        w.start();
    }
    bool ready(const QByteArray& home)
    {
        return QTest::qWaitFor([&] { return settled() && w->m_strAddress == home; }, kTimeout) &&
               peer.connectTo(w.myPort()) &&
               QTest::qWaitFor([&] { return w->m_bConnected; }, kTimeout);
    }
    // No navigation under way, and the wait labels empty.
    bool settled()
    {
        return !w->m_bSyncInProgress && w.localWaitText().isEmpty() && w->m_nOpenNavigations == 0;
    }
    // The surface of the page, which takes the mouse.
    QWidget* surface() { return w->GetDlgItem(CMainDlg::IDC_BROWSER)->focusProxy(); }

    QTemporaryDir storage;
    TestWindow w;
    RawPeer peer;
};

} // namespace

class TestRealEngine : public QObject
{
    Q_OBJECT

private slots:
    void captionBecomesThePageTitle();
    void twoCopiesFollowEachOther();
    void keysInThePageReachTheWindow();
    void friendJumpsWithinThePage();
    void friendSendsAnAddressThatNeverLoads_data();
    void friendSendsAnAddressThatNeverLoads();
    void jumpWithinThePageReachesTheFriend();
    void followedPageIsNotSentBackAfterAReset();
    void followingGoesOnAfterAJumpWithinThePage();
};

void TestRealEngine::captionBecomesThePageTitle()
{
    PageServer server;
    QTemporaryDir storage;
    TestWindow w(realEngine(server.url("/page1"), storage.path()));
    w.start();
    QTRY_COMPARE_WITH_TIMEOUT(w.pageTitle(), QStringLiteral("Page One"), kTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(w->m_strLocalWait.isEmpty() && !w->m_bSyncInProgress, kTimeout);
    QCOMPARE(w.addressText(), server.url("/page1"));
    QCOMPARE(w->m_nOpenNavigations, 0);
}

void TestRealEngine::twoCopiesFollowEachOther()
{
    PageServer server;
    QTemporaryDir storageA;
    QTemporaryDir storageB;
    TestWindow::Options optionsB = realEngine(server.url("/page1"), storageB.path());
    TestWindow b(optionsB);
    RecordingProxy proxy(b.myPort());
    TestWindow::Options optionsA = realEngine(server.url("/page1"), storageA.path());
    optionsA.friendPort = proxy.port();
    TestWindow a(optionsA);
    b.start();
    a.start();
    for (TestWindow* w : {&a, &b})
        QTRY_VERIFY_WITH_TIMEOUT((*w).pageTitle() == QStringLiteral("Page One") &&
                                     (*w)->m_strLocalWait.isEmpty(),
                                 kTimeout);

    a.clickConnect();
    QVERIFY(a->m_bConnected);
    QTRY_VERIFY_WITH_TIMEOUT(b->m_bConnected && b->m_nFriendPort == a.myPort(), kTimeout);

    const QByteArray page = server.url("/framed");
    a->m_editAddress->setText(QString::fromUtf8(page));
    QTest::keyClick(a->m_editAddress, Qt::Key_Return);

    QTRY_COMPARE_WITH_TIMEOUT(b.pageTitle(), QStringLiteral("Framed"), kTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(a.pageTitle(), QStringLiteral("Framed"), kTimeout);
    for (TestWindow* w : {&a, &b}) {
        QTRY_VERIFY_WITH_TIMEOUT(w->localWaitText().isEmpty(), kTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(w->friendWaitText().isEmpty(), kTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(!(*w)->m_bSyncInProgress, kTimeout);
        QCOMPARE(w->addressText(), page);
    }
    // Nothing was echoed back: B's own load of the page was not sent to A.
    const QByteArrayList fromB = RecordingProxy::texts(proxy.fromTarget);
    QVERIFY2(!fromB.contains("Navigate:" + page), fromB.join('|').constData());
    QCOMPARE(RecordingProxy::texts(proxy.fromClient).count("Navigate:" + page), 1);
    // Each copy fetched the page once.
    qsizetype fetched = 0;
    for (const QByteArray& request : std::as_const(server.requests))
        fetched += request.startsWith("GET /framed ");
    QCOMPARE(fetched, 2);
}

void TestRealEngine::keysInThePageReachTheWindow()
{
    PageServer server;
    QTemporaryDir storage;
    TestWindow w(realEngine(server.url("/page1"), storage.path()));
    w.start();
    QVERIFY(QTest::qWaitForWindowActive(&w.dlg()));
    QTRY_COMPARE_WITH_TIMEOUT(w.pageTitle(), QStringLiteral("Page One"), kTimeout);

    // The window's actions by the command id of their menu item, or by name.
    QHash<int, QAction*> items;
    for (QAction* menu : w->m_menuBar->actions()) {
        for (QAction* item : menu->menu()->actions())
            items.insert(item->data().toInt(), item);
    }
    const struct
    {
        QKeyCombination key;
        QAction* action;
    } keys[] = {
        {QKeyCombination(Qt::Key_F5), items.value(CMainDlg::ID_VIEW_REFRESH)},
        {Qt::CTRL | Qt::Key_R, items.value(CMainDlg::ID_VIEW_REFRESH)},
        {Qt::ALT | Qt::Key_Left, items.value(CMainDlg::ID_GO_BACK)},
        {Qt::ALT | Qt::Key_Right, items.value(CMainDlg::ID_GO_FORWARD)},
        {Qt::ALT | Qt::Key_Home, items.value(CMainDlg::ID_GO_HOME)},
        {QKeyCombination(Qt::Key_Escape), w->findChild<QAction*>(QStringLiteral("escape"))},
        {Qt::CTRL | Qt::Key_L, w->findChild<QAction*>(QStringLiteral("focus_address"))},
    };
    for (const auto& k : keys) {
        const QByteArray name = QKeySequence(k.key).toString().toUtf8();
        QVERIFY2(k.action, name.constData());
        // The page has the keyboard: the engine's own widget inside the browser control.
        QWidget* browser = w->GetDlgItem(CMainDlg::IDC_BROWSER);
        browser->setFocus();
        QWidget* page = QApplication::focusWidget();
        QVERIFY2(page && (page == browser || browser->isAncestorOf(page)), name.constData());
        QSignalSpy triggered(k.action, &QAction::triggered);
        QTest::keyClick(page, k.key.key(), k.key.keyboardModifiers());
        QVERIFY2(triggered.count() == 1, name.constData());
        QTRY_VERIFY_WITH_TIMEOUT(w->m_strLocalWait.isEmpty(), kTimeout);
    }
    QCOMPARE(QApplication::focusWidget(), w->m_editAddress);
}

void TestRealEngine::friendJumpsWithinThePage()
{
    PageServer server;
    const QByteArray page = server.url("/anchors");
    FollowingWindow f(page);
    QVERIFY(f.ready(page));

    // The same page at a fragment: the engine loads nothing, yet the navigation ends.
    f.peer.sendRecord("Navigate:" + page + "#x");
    QTRY_COMPARE_WITH_TIMEOUT(f.w.addressText(), page + "#x", kTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(f.settled(), kTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(f.peer.received().endsWith("SetText:"), kTimeout);

    // The next page of the friend is followed.
    f.peer.sendRecord("Navigate:" + server.url("/page2"));
    QTRY_COMPARE_WITH_TIMEOUT(f.w.pageTitle(), QStringLiteral("Page Two"), kTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(f.settled(), kTimeout);
    QCOMPARE(f.w.addressText(), server.url("/page2"));
    // What the friend asked for was not sent back.
    QVERIFY(!f.peer.received().contains("Navigate:" + page + "#x"));
    QVERIFY(!f.peer.received().contains("Navigate:" + server.url("/page2")));
}

void TestRealEngine::friendSendsAnAddressThatNeverLoads_data()
{
    QTest::addColumn<QByteArray>("address");
    QTest::newRow("scheme only") << QByteArray("http:");
    QTest::newRow("no host") << QByteArray("http://");
    QTest::newRow("NUL byte") << QByteArray("http://127.0.0.1/a\0b", 20);
    QTest::newRow("longer than the engine takes")
        << "http://127.0.0.1/" + QByteArray(WebEngineBrowser::kMaxUrlBytes, 'a');
}

void TestRealEngine::friendSendsAnAddressThatNeverLoads()
{
    QFETCH(QByteArray, address);
    PageServer server;
    const QByteArray home = server.url("/page1");
    FollowingWindow f(home);
    QVERIFY(f.ready(home));
    f.w->m_strLocalWait = "Wait...";
    f.w->UpdateData(false);

    f.peer.sendRecord("Navigate:" + address);
    QTRY_VERIFY_WITH_TIMEOUT(f.w->m_bSyncInProgress || f.peer.received().contains("SetText:"),
                             kTimeout);
    // Ends as a failed load: the wait label clears, the friend is told, the page stays.
    QTRY_VERIFY_WITH_TIMEOUT(f.settled(), kTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(f.peer.received().contains("SetText:"), kTimeout);
    QCOMPARE(f.w.addressText(), home);

    f.peer.sendRecord("Navigate:" + server.url("/page2"));
    QTRY_COMPARE_WITH_TIMEOUT(f.w.pageTitle(), QStringLiteral("Page Two"), kTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(f.settled(), kTimeout);
}

void TestRealEngine::jumpWithinThePageReachesTheFriend()
{
    PageServer server;
    const QByteArray page = server.url("/anchors");
    FollowingWindow f(page);
    QVERIFY(f.ready(page));

    // A click on the link to "#x" at the top of the page, once the page reports it under the
    // mouse; the mouse comes from off the link, so that the page sees it arrive.
    QTest::mouseMove(f.surface(), QPoint(60, 300));
    QTest::mouseMove(f.surface(), QPoint(50, 50));
    QTRY_COMPARE_WITH_TIMEOUT(f.w->m_strStatus, page + "#x", kTimeout);
    QTest::mouseClick(f.surface(), Qt::LeftButton, {}, QPoint(50, 50));
    QTRY_VERIFY_WITH_TIMEOUT(f.peer.received().contains("Navigate:" + page + "#x"), kTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(f.settled(), kTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(f.peer.received().endsWith("SetText:"), kTimeout);
    QCOMPARE(f.w.addressText(), page + "#x");
}

void TestRealEngine::followedPageIsNotSentBackAfterAReset()
{
    PageServer server;
    const QByteArray home = server.url("/page1");
    FollowingWindow f(home);
    QVERIFY(f.ready(home));

    // The engine begins the followed page only after the drain, when the "Reset:" has ended
    // the synchronised navigation.
    const QByteArray page = server.url("/page2");
    f.peer.send(RawPeer::record("Navigate:" + page) + RawPeer::record("Reset:"));
    QTRY_COMPARE_WITH_TIMEOUT(f.w.pageTitle(), QStringLiteral("Page Two"), kTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(f.settled(), kTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(f.peer.received().endsWith("SetText:"), kTimeout);
    QVERIFY2(!f.peer.received().contains("Navigate:" + page),
             f.peer.received().join('|').constData());

    // The user's own next page goes to the friend.
    f.w->m_editAddress->setText(QString::fromUtf8(home));
    QTest::keyClick(f.w->m_editAddress, Qt::Key_Return);
    QTRY_VERIFY2_WITH_TIMEOUT(f.peer.received().contains("Navigate:" + home),
                              f.peer.received().join('|').constData(), kTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(f.w.pageTitle(), QStringLiteral("Page One"), kTimeout);
}

void TestRealEngine::followingGoesOnAfterAJumpWithinThePage()
{
    // A shows /page1 and B /anchors. A goes to /anchors#x, which B reaches without loading,
    // then A clicks the link there to /page2: B follows it too.
    PageServer server;
    QTemporaryDir storageA;
    QTemporaryDir storageB;
    const QByteArray anchors = server.url("/anchors");
    TestWindow b(realEngine(anchors, storageB.path()));
    TestWindow::Options optionsA = realEngine(server.url("/page1"), storageA.path());
    optionsA.friendPort = b.myPort();
    TestWindow a(optionsA);
    b.start();
    a.start();
    QTRY_VERIFY_WITH_TIMEOUT(a.pageTitle() == QStringLiteral("Page One") &&
                                 b.pageTitle() == QStringLiteral("Anchors"),
                             kTimeout);
    for (TestWindow* w : {&a, &b})
        QTRY_VERIFY_WITH_TIMEOUT(w->localWaitText().isEmpty() && !(*w)->m_bSyncInProgress,
                                 kTimeout);
    a.clickConnect();
    QVERIFY(a->m_bConnected);
    QTRY_VERIFY_WITH_TIMEOUT(b->m_bConnected && b->m_nFriendPort == a.myPort(), kTimeout);

    a->m_editAddress->setText(QString::fromUtf8(anchors + "#x"));
    QTest::keyClick(a->m_editAddress, Qt::Key_Return);
    for (TestWindow* w : {&a, &b}) {
        QTRY_COMPARE_WITH_TIMEOUT(w->addressText(), anchors + "#x", kTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(w->localWaitText().isEmpty() && !(*w)->m_bSyncInProgress,
                                 kTimeout);
    }
    QTRY_VERIFY_WITH_TIMEOUT(a.friendWaitText().isEmpty(), kTimeout);

    // The link at "#x", now at the top of A's page.
    QWidget* surface = a->GetDlgItem(CMainDlg::IDC_BROWSER)->focusProxy();
    // From off the link onto it, so that the page sees the mouse arrive.
    QTest::mouseMove(surface, QPoint(60, 300));
    QTest::mouseMove(surface, QPoint(50, 50));
    QTRY_COMPARE_WITH_TIMEOUT(a->m_strStatus, server.url("/page2"), kTimeout);
    QTest::mouseClick(surface, Qt::LeftButton, {}, QPoint(50, 50));
    for (TestWindow* w : {&a, &b}) {
        const QByteArray who = w == &a ? "A, whose link was clicked" : "B, which follows";
        QTRY_VERIFY2_WITH_TIMEOUT((*w).pageTitle() == QStringLiteral("Page Two"),
                                  (who + " shows " + (*w).pageTitle().toUtf8() + " at " +
                                   w->addressText() + ", status " + (*w)->m_strStatus)
                                      .constData(),
                                  kTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(w->localWaitText().isEmpty() && w->friendWaitText().isEmpty(),
                                 kTimeout);
        QCOMPARE(w->addressText(), server.url("/page2"));
    }
    QVERIFY(a->m_bConnected && b->m_bConnected);
}

DUOSURF_ENGINE_TEST_MAIN(TestRealEngine)

#include "tst_realengine.moc"
