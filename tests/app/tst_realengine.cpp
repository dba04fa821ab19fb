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
#include "support/recordingproxy.h"
#include "support/testwindow.h"

namespace {

// Opens the main window on the real engine and checks what the user would see: the title, the
// labels and the address. Each test starts a local page server and gives realEngine() its start
// page and a temporary storage folder; the returned options make TestWindow build the real
// browser. Pages load asynchronously, so the tests poll with a long limit before comparing state.
// The linked test puts a recording proxy between the two windows, so that the records of each
// direction can be counted afterwards.
constexpr int kTimeout = 20000;

// The lambda keeps copies of both strings, because the browser is made from it after this function
// has returned.
TestWindow::Options realEngine(const QByteArray& home, const QString& storage)
{
    TestWindow::Options options;
    options.makeBrowser = [home, storage](QWidget* parent) -> std::unique_ptr<CWebBrowser2> {
        return std::make_unique<WebEngineBrowser>(parent, home, storage);
    };
    return options;
}

} // namespace

class TestRealEngine : public QObject
{
    Q_OBJECT

private slots:
    void captionBecomesThePageTitle();
    void twoCopiesFollowEachOther();
    void keysInThePageReachTheWindow();
};

void TestRealEngine::captionBecomesThePageTitle()
{
    PageServer server;
    QTemporaryDir storage;
    // Declared after the server and the folder, the window is destroyed before them, so the engine
    // still has both while it shuts down.
    TestWindow w(realEngine(server.url("/page1"), storage.path()));
    w.start();
    QTRY_COMPARE_WITH_TIMEOUT(w->windowTitle(), QStringLiteral("Page One"), kTimeout);
    // The title can change while the page still loads, so the address and the count of open
    // navigations are compared after the wait text and the synchronisation have ended.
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
    // B must exist first, since the proxy needs its port. A then gets the proxy's port as its
    // friend's: fromClient holds what A sent and fromTarget what B sent.
    RecordingProxy proxy(b.myPort());
    TestWindow::Options optionsA = realEngine(server.url("/page1"), storageA.path());
    optionsA.friendPort = proxy.port();
    TestWindow a(optionsA);
    b.start();
    a.start();
    for (TestWindow* w : {&a, &b})
        QTRY_VERIFY_WITH_TIMEOUT((*w)->windowTitle() == QStringLiteral("Page One") &&
                                     (*w)->m_strLocalWait.isEmpty(),
                                 kTimeout);

    a.clickConnect();
    QVERIFY(a->m_bConnected);
    // A is connected when the click returns, but B learns of it later. B must end up with A's own
    // port, although the connection reached it through the proxy.
    QTRY_VERIFY_WITH_TIMEOUT(b->m_bConnected && b->m_nFriendPort == a.myPort(), kTimeout);

    const QByteArray page = server.url("/framed");
    a->m_editAddress->setText(QString::fromUtf8(page));
    QTest::keyClick(a->m_editAddress, Qt::Key_Return);

    // Return was pressed in A's window alone, so B can reach this title only through the link.
    QTRY_COMPARE_WITH_TIMEOUT(b->windowTitle(), QStringLiteral("Framed"), kTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(a->windowTitle(), QStringLiteral("Framed"), kTimeout);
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
    // The blank after the path limits the count to this exact path; "GET /framed2 " would not
    // match.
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
    // Without an active window there is no focus widget, and the loop below could not find the
    // page.
    QVERIFY(QTest::qWaitForWindowActive(&w.dlg()));
    QTRY_COMPARE_WITH_TIMEOUT(w->windowTitle(), QStringLiteral("Page One"), kTimeout);

    // The window's actions by the command id of their menu item, or by name.
    QHash<int, QAction*> items;
    for (QAction* menu : w->m_menuBar->actions()) {
        for (QAction* item : menu->menu()->actions())
            items.insert(item->data().toInt(), item);
    }
    // Escape and Ctrl+L are looked up by object name. Ctrl+L stays last because it moves the focus
    // to the address field, which the final check expects.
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
        // A new spy for each key makes the count belong to that key alone: 0 means the page kept
        // the key, 2 that it was handled twice.
        QSignalSpy triggered(k.action, &QAction::triggered);
        QTest::keyClick(page, k.key.key(), k.key.keyboardModifiers());
        QVERIFY2(triggered.count() == 1, name.constData());
        QTRY_VERIFY_WITH_TIMEOUT(w->m_strLocalWait.isEmpty(), kTimeout);
    }
    QCOMPARE(QApplication::focusWidget(), w->m_editAddress);
}

DUOSURF_ENGINE_TEST_MAIN(TestRealEngine)

#include "tst_realengine.moc"
