// The main window's start-up, its controls and menus, the keyboard and the closing sequence.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QWindow>

#include "link/listeningsocket.h"
#include "link/msg.h"
#include "link/recordreader.h"
#include "platform/apppath.h"
#include "support/testwindow.h"

// Drives the main dialog through a TestWindow harness and compares what it does with the calls a
// scripted browser recorded, the state of its controls and the bytes it sends over a socket. Each
// test builds a window of its own and calls start() before acting, since the controls are bound
// only then. Start-up itself records a GoHome call, so tests that compare the whole call list
// clear it first. Key tests share focusTarget, pressKey and menuItem, and need the window active
// before the focus can be set. The closing tests check the dialog's result, and with a link open
// also the records the other side receives.
class TestMainDlg : public QObject
{
    Q_OBJECT

private slots:
    void startUpState();
    void controlsAndMenus();
    // Qt Test pairs slots by name: routing_data fills the table, then routing runs once for each
    // row. Renaming one of a pair without the other breaks the link.
    void routing_data();
    void routing();
    void enterAndEscapeKeepTheWindow();
    void keysChooseTheirCommands_data();
    void keysChooseTheirCommands();
    void keysThatCloseTheWindow_data();
    void keysThatCloseTheWindow();
    void ctrlLSelectsTheAddress();
    void accessKeysOpenTheMenus_data();
    void accessKeysOpenTheMenus();
    void noDefaultButton();
    void closingSequence_data();
    void closingSequence();
    void closingWhileConnectedSendsCloseRecordFirst_data();
    void closingWhileConnectedSendsCloseRecordFirst();
    void captionFollowsTitle_data();
    void captionFollowsTitle();
};

// Looks at the window on both sides of start(), so values set by the constructor are told apart
// from those that start-up sets.
void TestMainDlg::startUpState()
{
    TestWindow w;
    // Before start-up the constructor's first values hold.
    QCOMPARE(w->m_strSyncUrl, QByteArray("xxxxxxxxxxxxx"));
    QCOMPARE(w->m_bSyncInProgress, false);
    QVERIFY(w->m_btnTest == nullptr); // controls are bound by the first data exchange
    w.start();

    QCOMPARE(w->m_strSyncUrl, QByteArray("xxxxxxxxxxxxx"));
    QCOMPARE(w->m_nOpenNavigations, 0);
    QCOMPARE(w->m_nProgress, 0);
    QVERIFY(w->m_strLastUrl.isEmpty());
    QCOMPARE(w->m_bInitiator, false);
    QCOMPARE(w->m_bListenFailed, false);
    QCOMPARE(w->m_bConnected, false);
    // After start-up the window listens for a friend but has no link of its own yet: a listening
    // socket exists and a client socket does not.
    QVERIFY(!w->m_pClientSocket);
    QVERIFY(w->m_pListenSocket);
    QCOMPARE(w->m_pListenSocket->localPort(), w.myPort());
    QCOMPARE(w->m_nMyPort, w.myPort());
    QCOMPARE(w->m_nFriendPort, 700);
    // The outer parentheses keep the commas inside the braces from being taken as separators of
    // the macro's arguments.
    QCOMPARE(w->m_byFriendIp, (std::array<quint8, 4>{127, 0, 0, 1}));
    // The template texts of the status line and the wait labels are never seen.
    QCOMPARE(w->m_stcStatus->text(), QString());
    QCOMPARE(w->m_stcFriendWait->text(), QString());
    QCOMPARE(w->m_stcLocalWait->text(), QString());
    QVERIFY(!w.testEnabled());
    QCOMPARE(w.connectCaption(), QStringLiteral("Connect"));
    // Comparing the whole list shows that start-up goes home once and asks nothing else of the
    // browser.
    QCOMPARE(w.browser().calls, QList<QByteArray>{"GoHome"});
    QCOMPARE(QByteArray(g_szAppFolder), w.folder().toUtf8() + "/bin");
    QVERIFY(w.boxes().shown.isEmpty());
    QCOMPARE(w.pageTitle(), QStringLiteral("Duosurf"));
}

// Checks the controls by id, then flattens the menu bar into titles and (text, id) pairs, so that
// order, wording and command ids are compared together.
void TestMainDlg::controlsAndMenus()
{
    TestWindow w;
    w.start();
    struct Expected
    {
        int id;
        const char* text;
        bool visible;
    };
    // The Settings button must exist and yet stay hidden. The others count as visible only because
    // start() has shown the window, as a child of a hidden window is never visible.
    const Expected buttons[] = {
        {CMainDlg::IDC_BACK, "Back", true},          {CMainDlg::IDC_FORWARD, "Forward", true},
        {CMainDlg::IDC_REFRESH, "Refresh", true},    {CMainDlg::IDC_HOME, "Home", true},
        {CMainDlg::IDC_SETTINGS, "Settings", false}, {CMainDlg::IDC_CONNECT, "Connect", true},
        {CMainDlg::IDC_TEST, "Test", true},
    };
    for (const Expected& e : buttons) {
        // The cast gives null both for a missing control and for one of another class. The check
        // that follows then names the id and leaves the test before the pointer is used.
        auto* button = qobject_cast<QPushButton*>(w->GetDlgItem(e.id));
        QVERIFY2(button, QByteArray::number(e.id).constData());
        QCOMPARE(button->text(), QString::fromUtf8(e.text));
        QCOMPARE(button->isVisible(), e.visible);
    }
    QVERIFY(w->m_btnConnect->isCheckable());
    QVERIFY(qobject_cast<QLineEdit*>(w->GetDlgItem(CMainDlg::IDC_ADDRESS)));
    QVERIFY(qobject_cast<QProgressBar*>(w->GetDlgItem(CMainDlg::IDC_PROGRESS)));
    QVERIFY(!w->m_stcLogo->pixmap().isNull());
    // Compares pointers: the control found under the browser's id must be the scripted engine's
    // own widget, not merely one like it.
    QVERIFY(w->GetDlgItem(CMainDlg::IDC_BROWSER) == w.browser().widget());

    // The menu bar: six menus; the Favorites menu is emptied at start-up.
    QStringList titles;
    QList<QList<QPair<QString, int>>> items;
    for (QAction* menuAction : w->m_menuBar->actions()) {
        titles << menuAction->text();
        QList<QPair<QString, int>> entries;
        // Every title on the bar must have a menu behind it, as menu() is used without a check. An
        // item that carries no id would appear in the list with 0.
        for (QAction* item : menuAction->menu()->actions())
            entries.append({item->text(), item->data().toInt()});
        items.append(entries);
    }
    QCOMPARE(titles, (QStringList{QStringLiteral("&File"), QStringLiteral("&View"),
                                  QStringLiteral("&Go"), QStringLiteral("F&avorites"),
                                  QStringLiteral("&Tools"), QStringLiteral("&Help")}));
    using Item = QPair<QString, int>;
    // The ids are written as numbers rather than taken from CMainDlg, so a change to a constant's
    // value shows up here.
    QCOMPARE(items[0], (QList<Item>{{QStringLiteral("&Close"), 32773}}));
    QCOMPARE(items[1], (QList<Item>{{QStringLiteral("&Refresh"), 32776}}));
    QCOMPARE(items[2], (QList<Item>{{QStringLiteral("&Back"), 32774},
                                    {QStringLiteral("&Forward"), 32775},
                                    {QStringLiteral("&Home"), 32780}}));
    QVERIFY(items[3].isEmpty());
    QCOMPARE(items[4], (QList<Item>{{QStringLiteral("&Settings..."), 32777}}));
    QCOMPARE(items[5], (QList<Item>{{QStringLiteral("&About..."), 32772},
                                    {QStringLiteral("Duosurf &Homepage"), 32781}}));
}

void TestMainDlg::accessKeysOpenTheMenus_data()
{
    QTest::addColumn<QKeyCombination>("key");
    // The menu's position on the bar, counted from 0. Position 3, Favorites, has no row because it
    // is empty after start-up and the test needs a first item to find highlighted.
    QTest::addColumn<int>("menu");
    QTest::newRow("Alt+F") << (Qt::ALT | Qt::Key_F) << 0;
    QTest::newRow("Alt+V") << (Qt::ALT | Qt::Key_V) << 1;
    QTest::newRow("Alt+G") << (Qt::ALT | Qt::Key_G) << 2;
    QTest::newRow("Alt+T") << (Qt::ALT | Qt::Key_T) << 4;
    QTest::newRow("Alt+H") << (Qt::ALT | Qt::Key_H) << 5;
    QTest::newRow("F10") << QKeyCombination(Qt::Key_F10) << 0;
}

// First checks that the access keys are unambiguous, then presses one in the address field and
// waits for the matching menu to open with its first item active.
void TestMainDlg::accessKeysOpenTheMenus()
{
    QFETCH(QKeyCombination, key);
    QFETCH(int, menu);
    TestWindow w;
    w.start();
    QVERIFY(QTest::qWaitForWindowActive(&w.dlg()));
    // Every menu and every item has an access key of its own within its menu.
    QSet<int> titleKeys;
    for (QAction* menuAction : w->m_menuBar->actions()) {
        const QString title = menuAction->text();
        // mnemonic() turns "F&avorites" into Alt+A. A text without an ampersand gives an empty
        // sequence, whose first key is 0, so the next check catches missing keys as well as
        // repeated ones.
        const int titleKey = QKeySequence::mnemonic(title)[0].toCombined();
        QVERIFY2(titleKey != 0 && !titleKeys.contains(titleKey), qPrintable(title));
        titleKeys.insert(titleKey);
        // Starts afresh for each menu, because only one menu's items compete at a time: Home in Go
        // and Homepage in Help may both use H.
        QSet<int> itemKeys;
        for (QAction* item : menuAction->menu()->actions()) {
            const int itemKey = QKeySequence::mnemonic(item->text())[0].toCombined();
            QVERIFY2(itemKey != 0 && !itemKeys.contains(itemKey), qPrintable(item->text()));
            itemKeys.insert(itemKey);
        }
    }

    w->m_editAddress->setFocus();
    QTest::keyClick(w->m_editAddress, key.key(), key.keyboardModifiers());
    QMenu* expected = w->m_menuBar->actions().at(menu)->menu();
    // Polls rather than checking once, since the menu may open only after further events have been
    // handled.
    QTRY_COMPARE_WITH_TIMEOUT(QApplication::activePopupWidget(), expected, 5000);
    // Its first item is where the arrow keys and Enter go on from.
    QTRY_COMPARE_WITH_TIMEOUT(expected->activeAction(), expected->actions().first(), 5000);
    // Sent to the open menu, not to the dialog, so it closes the popup before the window under it
    // is destroyed.
    QTest::keyClick(expected, Qt::Key_Escape);
    QTRY_VERIFY_WITH_TIMEOUT(!expected->isVisible(), 5000);
}

// Back, Forward, Refresh and Home each appear twice, as a button and as a menu item, and both ids
// must lead to the same browser call. The homepage item has no button.
void TestMainDlg::routing_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<QByteArray>("call");
    // The ids are cast to int because Qt Test requires the type streamed into a row to match the
    // type its column was declared with.
    QTest::newRow("Back button") << int(CMainDlg::IDC_BACK) << QByteArray("GoBack");
    QTest::newRow("Go > Back") << int(CMainDlg::ID_GO_BACK) << QByteArray("GoBack");
    QTest::newRow("Forward button") << int(CMainDlg::IDC_FORWARD) << QByteArray("GoForward");
    QTest::newRow("Go > Forward") << int(CMainDlg::ID_GO_FORWARD) << QByteArray("GoForward");
    QTest::newRow("Refresh button") << int(CMainDlg::IDC_REFRESH) << QByteArray("Refresh");
    QTest::newRow("View > Refresh") << int(CMainDlg::ID_VIEW_REFRESH) << QByteArray("Refresh");
    QTest::newRow("Home button") << int(CMainDlg::IDC_HOME) << QByteArray("GoHome");
    QTest::newRow("Go > Home") << int(CMainDlg::ID_GO_HOME) << QByteArray("GoHome");
    QTest::newRow("Help > Duosurf Homepage")
        << int(CMainDlg::ID_HELP_HOMEPAGE) << QByteArray("Navigate http://product.example/");
}

void TestMainDlg::routing()
{
    QFETCH(int, id);
    QFETCH(QByteArray, call);
    TestWindow w;
    w.start();
    // Drops the GoHome left by start-up; otherwise the list would hold two calls and the
    // comparison below would fail.
    w.browser().calls.clear();
    // Buttons and menu items both arrive here.
    w->OnCommand(id);
    QCOMPARE(w.browser().calls, QList<QByteArray>{call});
}

// A plain QDialog closes on Escape and may push a default button on Enter. Here Enter must
// navigate to the typed address and Escape must only stop the browser.
void TestMainDlg::enterAndEscapeKeepTheWindow()
{
    TestWindow w;
    w.start();
    QVERIFY(QTest::qWaitForWindowExposed(&w.dlg()));
    w.browser().calls.clear();
    w->m_editAddress->setFocus();
    w->m_editAddress->setText(QStringLiteral("http://typed.example/"));
    QTest::keyClick(w->m_editAddress, Qt::Key_Return);
    QTest::keyClick(w->m_editAddress, Qt::Key_Escape);
    QVERIFY(w->isVisible());
    // One comparison covers both keys, their order and the absence of extra calls.
    QCOMPARE(w.browser().calls, (QList<QByteArray>{"Navigate http://typed.example/", "Stop"}));
}

namespace {

// Where the focus is when a key is pressed.
enum class Focus
{
    Address,
    Browser,
    Button
};

// Gives the widget for a place. The null at the end is reached only by a value outside the enum,
// and pressKey checks for it.
QWidget* focusTarget(TestWindow& w, Focus focus)
{
    switch (focus) {
    case Focus::Address:
        return w->m_editAddress;
    case Focus::Browser:
        // The scripted engine's widget stands in for the page, which takes the focus.
        w.browser().widget()->setFocusPolicy(Qt::StrongFocus);
        return w.browser().widget();
    case Focus::Button:
        return w->GetDlgItem(CMainDlg::IDC_HOME);
    }
    return nullptr;
}

// Shows the window, puts the focus there and presses the key on the focused widget, as the
// keyboard does.
void pressKey(TestWindow& w, Focus focus, QKeyCombination key)
{
    // A failed check in this helper marks the test as failed but returns only from the helper; the
    // calling test goes on to its own checks.
    QWidget* target = focusTarget(w, focus);
    QVERIFY(target);
    target->setFocus();
    // There is a focus widget only while a window of the application is active, which is why
    // callers wait for activation first.
    QCOMPARE(QApplication::focusWidget(), target);
    QTest::keyClick(target, key.key(), key.keyboardModifiers());
}

// The menu item of the window with this command id.
QAction* menuItem(TestWindow& w, int id)
{
    for (QAction* menuAction : w->m_menuBar->actions()) {
        for (QAction* item : menuAction->menu()->actions()) {
            // An item without data reads as 0, so 0 cannot serve as an id to look up;
            // keysChooseTheirCommands skips the search for it.
            if (item->data().toInt() == id)
                return item;
        }
    }
    return nullptr;
}

} // namespace

void TestMainDlg::keysChooseTheirCommands_data()
{
    QTest::addColumn<QKeyCombination>("key");
    QTest::addColumn<int>("focus");
    // The menu item whose command the key gives, 0 for none, and whether the menu shows the
    // key (the first of an item's keys).
    QTest::addColumn<int>("id");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<QList<QByteArray>>("calls");

    const struct
    {
        const char* name;
        QKeyCombination key;
        int id;
        bool shown;
        QList<QByteArray> calls;
    } keys[] = {
        {"F5", QKeyCombination(Qt::Key_F5), CMainDlg::ID_VIEW_REFRESH, true, {"Refresh"}},
        {"Ctrl+R", Qt::CTRL | Qt::Key_R, CMainDlg::ID_VIEW_REFRESH, false, {"Refresh"}},
        {"Alt+Left", Qt::ALT | Qt::Key_Left, CMainDlg::ID_GO_BACK, true, {"GoBack"}},
        {"Alt+Right", Qt::ALT | Qt::Key_Right, CMainDlg::ID_GO_FORWARD, true, {"GoForward"}},
        {"Alt+Home", Qt::ALT | Qt::Key_Home, CMainDlg::ID_GO_HOME, true, {"GoHome"}},
        {"Esc", QKeyCombination(Qt::Key_Escape), 0, false, {"Stop"}},
    };
    const struct
    {
        const char* name;
        Focus focus;
    } places[] = {{"address", Focus::Address}, {"page", Focus::Browser}, {"button", Focus::Button}};
    // Crosses six keys with three places into 18 rows, named like "F5 in the page", so each key is
    // tried wherever the focus may be.
    for (const auto& k : keys) {
        for (const auto& p : places)
            QTest::addRow("%s in the %s", k.name, p.name)
                << k.key << int(p.focus) << k.id << k.shown << k.calls;
    }
}

// Checks the key twice over: as a shortcut listed on the menu item, and by its effect when pressed
// in the given place.
void TestMainDlg::keysChooseTheirCommands()
{
    QFETCH(QKeyCombination, key);
    QFETCH(int, focus);
    QFETCH(int, id);
    QFETCH(bool, shown);
    QFETCH(QList<QByteArray>, calls);
    TestWindow w;
    w.start();
    QVERIFY(QTest::qWaitForWindowActive(&w.dlg()));
    if (id != 0) {
        QAction* item = menuItem(w, id);
        QVERIFY(item);
        QVERIFY(item->shortcuts().contains(QKeySequence(key)));
        // shortcuts() holds all of an item's keys and shortcut() only the first, the one the menu
        // displays. For Refresh that is F5, so the F5 row expects true and the Ctrl+R row false.
        QCOMPARE(item->shortcut() == QKeySequence(key), shown);
    }
    w.browser().calls.clear();

    pressKey(w, Focus(focus), key);
    // Exactly one call is expected, so a key handled both as a shortcut and by the focused widget
    // would fail here if each caused a call.
    QCOMPARE(w.browser().calls, calls);
    QVERIFY(w->isVisible());
}

void TestMainDlg::keysThatCloseTheWindow_data()
{
    QTest::addColumn<QKeyCombination>("key");
    QTest::addColumn<int>("focus");
    QTest::newRow("Ctrl+W in the address") << (Qt::CTRL | Qt::Key_W) << int(Focus::Address);
    QTest::newRow("Ctrl+W in the page") << (Qt::CTRL | Qt::Key_W) << int(Focus::Browser);
    QTest::newRow("Ctrl+Q in the address") << (Qt::CTRL | Qt::Key_Q) << int(Focus::Address);
    QTest::newRow("Ctrl+Q on a button") << (Qt::CTRL | Qt::Key_Q) << int(Focus::Button);
}

// The same checks as for the File menu's Close, but reached by keyboard from different widgets.
void TestMainDlg::keysThatCloseTheWindow()
{
    QFETCH(QKeyCombination, key);
    QFETCH(int, focus);
    TestWindow w;
    w.start();
    QVERIFY(QTest::qWaitForWindowActive(&w.dlg()));
    QAction* close = menuItem(w, CMainDlg::ID_FILE_CLOSE);
    QVERIFY(close);
    QVERIFY(close->shortcuts().contains(QKeySequence(key)));
    // A spy records only what is emitted after it is made, so it must exist before the key is
    // pressed.
    QSignalSpy finished(&w.dlg(), &QDialog::finished);

    pressKey(w, Focus(focus), key);
    // One emission means the dialog finished once, with no second round of closing behind it.
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(0).toInt(), int(IDCANCEL));
    QVERIFY(!w->isVisible());
    QVERIFY(!w.browser().calls.contains("Stop"));
}

// The focus starts in the page, so that its move to the address field is really the key's doing.
void TestMainDlg::ctrlLSelectsTheAddress()
{
    TestWindow w;
    w.start();
    QVERIFY(QTest::qWaitForWindowActive(&w.dlg()));
    w->m_strAddress = "http://shown.example/page";
    // With false the values go from the members to the controls; without this the edit would not
    // show the address that the selection is compared with.
    w->UpdateData(false);
    w.browser().calls.clear();

    pressKey(w, Focus::Browser, Qt::CTRL | Qt::Key_L);
    QCOMPARE(QApplication::focusWidget(), w->m_editAddress);
    QCOMPARE(w->m_editAddress->selectedText(), QStringLiteral("http://shown.example/page"));
    // Typing then replaces the whole address; nothing was navigated.
    QTest::keyClicks(w->m_editAddress, QStringLiteral("new"));
    QCOMPARE(w.addressText(), QByteArray("new"));
    QCOMPARE(w.browser().calls, QList<QByteArray>{});
}

void TestMainDlg::noDefaultButton()
{
    TestWindow w;
    w.start();
    QVERIFY(QTest::qWaitForWindowActive(&w.dlg()));
    const QList<QPushButton*> buttons = w->findChildren<QPushButton*>();
    // Guards the checks below against passing on an empty or partial list; controlsAndMenus names
    // seven buttons.
    QVERIFY(buttons.size() >= 7);
    // Returns captions rather than a count, so a failure names the button that became the default.
    const auto defaults = [&buttons] {
        QStringList names;
        for (QPushButton* button : buttons) {
            if (button->isDefault())
                names << button->text();
        }
        return names;
    };
    QCOMPARE(defaults(), QStringList());
    // Into a button and out again, to the address and to the page: still none.
    for (const Focus focus : {Focus::Button, Focus::Address, Focus::Browser, Focus::Address}) {
        QWidget* target = focusTarget(w, focus);
        target->setFocus();
        QCOMPARE(QApplication::focusWidget(), target);
        QCOMPARE(defaults(), QStringList());
    }
    // Enter on a focused button still pushes it rather than navigating.
    w->GetDlgItem(CMainDlg::IDC_HOME)->setFocus();
    w.browser().calls.clear();
    QTest::keyClick(w->GetDlgItem(CMainDlg::IDC_HOME), Qt::Key_Return);
    QCOMPARE(w.browser().calls, QList<QByteArray>{"GoHome"});
}

void TestMainDlg::closingSequence_data()
{
    QTest::addColumn<bool>("byMenu");
    QTest::newRow("close box") << false;
    QTest::newRow("File > Close") << true;
}

// Takes both ways of closing through the same checks: a single finished signal, the cancel result
// and a hidden window.
void TestMainDlg::closingSequence()
{
    QFETCH(bool, byMenu);
    TestWindow w;
    w.start();
    QSignalSpy finished(&w.dlg(), &QDialog::finished);
    if (byMenu)
        w->OnCommand(CMainDlg::ID_FILE_CLOSE);
    else
        w->close();
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(0).toInt(), int(IDCANCEL));
    QVERIFY(!w->isVisible());
    // The browser is not stopped: that is Esc's doing, not the closing sequence's.
    QVERIFY(!w.browser().calls.contains("Stop"));
}

void TestMainDlg::closingWhileConnectedSendsCloseRecordFirst_data()
{
    QTest::addColumn<bool>("plainOnly");
    QTest::addColumn<bool>("offers");
    QTest::newRow("copy without TLS") << true << false;
    // Closed while its offer of TLS is unanswered: the close record follows the offer in the
    // clear, and what the window held for the link is dropped.
    QTest::newRow("copy offering TLS") << false << true;
}

// Plays the friend with a local server, connects the window to it, closes the window and decodes
// everything that arrived on the other side.
void TestMainDlg::closingWhileConnectedSendsCloseRecordFirst()
{
    QFETCH(bool, plainOnly);
    QFETCH(bool, offers);
    QTcpServer friendCopy;
    // Port 0 lets the system pick a free port, so the real number can be read for the options only
    // after listen() has succeeded.
    QVERIFY(friendCopy.listen(QHostAddress::LocalHost, 0));
    TestWindow::Options options;
    options.friendPort = friendCopy.serverPort();
    options.plainOnly = plainOnly;
    // Long enough that the window closes within it.
    options.startTlsWait = std::chrono::milliseconds(30000);
    TestWindow w(options);
    w.start();
    w.clickConnect();
    QVERIFY(w->m_bConnected);
    QVERIFY(friendCopy.waitForNewConnection(5000));
    // The server object owns this socket, so it is not deleted here and stays valid as long as
    // friendCopy does.
    QTcpSocket* peer = friendCopy.nextPendingConnection();

    w->close();
    QVERIFY(!w->isVisible());
    QByteArray bytes;
    // The 24-byte close record goes out before the window is gone.
    const QByteArray closeRecord =
        QByteArray::fromHex("0100 13 436C6F7365446F776E436F6E6E656374696F6E 0000");
    // readAll() returns only what is new, so the pieces are added up between polls. The expected
    // ending is 2 + 1 + 19 + 2 = 24 bytes, where 0x13 is 19, the length of the text
    // CloseDownConnection. The parentheses make the comma expression a single macro argument.
    QTRY_VERIFY_WITH_TIMEOUT((bytes += peer->readAll(), bytes.endsWith(closeRecord)), 5000);
    RecordReader reader;
    reader.append(bytes);
    QList<QByteArray> texts;
    CMsg msg;
    // Any status other than Ok ends the loop, so an incomplete or unreadable record leaves the
    // list short and the comparison fails.
    while (reader.next(msg) == RecordReader::Status::Ok)
        texts.append(msg.m_strCommand);
    // With an offer pending, the port and version records must not appear at all; without TLS they
    // come before the close record.
    if (offers)
        QCOMPARE(texts, (QList<QByteArray>{"StartTLS:1", "CloseDownConnection"}));
    else
        QCOMPARE(texts, (QList<QByteArray>{"SetPort:" + QByteArray::number(w.myPort()),
                                           "CheckVersion:10", "CloseDownConnection"}));
}

void TestMainDlg::captionFollowsTitle_data()
{
    QTest::addColumn<QByteArray>("title");
    QTest::newRow("letters beyond ASCII") << QByteArray("A page \xc3\xa9");
    // Qt's mark of unsaved changes, which a page's title must not lose.
    QTest::newRow("[*]") << QByteArray("Bugs [*] open");
    // Qt reads a doubled mark as one literal mark and drops a single one on an unmodified window.
    // Passed on unchanged, this title would appear as "[*]x".
    QTest::newRow("[*][*]") << QByteArray("[*][*]x[*]");
}

void TestMainDlg::captionFollowsTitle()
{
    QFETCH(QByteArray, title);
    TestWindow w;
    w.start();
    w.browser().fireTitle(title);
    // What the desktop shows in the title bar.
    w->winId();
    QVERIFY(w->windowHandle());
    // Reads the title from the native window, after Qt has dealt with the marks; the widget's own
    // windowTitle() would return the text before that step.
    QCOMPARE(w->windowHandle()->title(), QString::fromUtf8(title));
}

QTEST_MAIN(TestMainDlg)
#include "tst_maindlg.moc"
