// The main window's use of the router's port mapper, against a scripted router: when it asks,
// what it shows, which port it announces, and that a failure is never a message box.
#include <QCheckBox>
#include <QLabel>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include "link/listeningsocket.h"
#include "platform/profile.h"
#include "settings/settingsdlg.h"
#include "settings/socketlibraryguard.h"
#include "support/rawpeer.h"
#include "support/scriptedportmapper.h"
#include "support/testwindow.h"

using namespace Qt::StringLiterals;

namespace {

// Drives a real main window whose port mapper is replaced by a scripted one, and checks both ends
// of the exchange. What the window asks of the router lands in a journal of port numbers; what the
// router says back is fed in through the scripted mapper and read again from the window's state,
// its announced port, the records on its link or the settings dialog. Requests are compared
// straight after the call that causes them, while answers are waited for with the event loop
// running, up to kWait milliseconds. The settings dialog holds up the test while it is open, so a
// timer queued beforehand works it from inside.
constexpr int kWait = 5000;
using Status = PortMapState::Status;

// A window whose router the test plays.
struct Mapped
{
    // The options come by value, so a test can preset a friend's address or an own port; the
    // mapping switch and the mapper factory are overwritten here whatever the caller passed.
    explicit Mapped(bool on, TestWindow::Options options = {})
    {
        options.mapPort = on;
        // The factory keeps this object's address, so a Mapped has to stay where it was made.
        // Ownership of the scripted mapper goes to the caller of the factory, and the test keeps a
        // plain pointer for feeding answers.
        options.makePortMapper = [this]() -> std::unique_ptr<PortMapper> {
            auto made = std::make_unique<ScriptedPortMapper>(&journal);
            mapper = made.get();
            return made;
        };
        w = std::make_unique<TestWindow>(options);
        w->start();
    }
    // Declared before the window, and so destroyed after it: the mapper writes here up to its end.
    // The tests expect a port for each request to forward, 0 when the forwarding is dropped while
    // the window lives on, and -1 when the window goes away.
    ScriptedPortMapper::Journal journal;
    // Null until the window first calls the factory, which is how tests tell that no router was
    // involved. It dangles once the window is reset.
    ScriptedPortMapper* mapper = nullptr;
    std::unique_ptr<TestWindow> w;
};

} // namespace

// Qt Test calls the private slots in this order and runs a test once for each row of the slot with
// the same name plus _data. Nothing carries over between tests or rows, since those that need a
// window make their own.
class TestPortMapWindow : public QObject
{
    Q_OBJECT

private slots:
    void offAsksNothing();
    void onAsksForTheOwnPortAfterListening();
    void answerShown_data();
    void answerShown();
    void turnedOnAndOffAtOnce();
    void followsTheListeningSocket();
    void newOwnPortIsMappedInstead();
    void endOfProgramRemovesTheMapping();
    void announcedPort_data();
    void announcedPort();
    void setPortOnTheLinkToAFriendNearby();
    void settingsShowsHowItStands_data();
    void settingsShowsHowItStands();
    void settingsLineFollowsTheRouter();
    void settingsTellsWhyNothingIsAsked_data();
    void settingsTellsWhyNothingIsAsked();
    void settingsTurnsItOnOnlyOnOk_data();
    void settingsTurnsItOnOnlyOnOk();
    void unreachableOutside_data();
    void unreachableOutside();
};

void TestPortMapWindow::offAsksNothing()
{
    Mapped m(false);
    // The window has to be listening, otherwise the missing request would prove nothing about the
    // switch being off.
    QVERIFY(m.w->dlg().m_pListenSocket);
    QCoreApplication::processEvents();
    // Still null after the pending events have run: with the mapping off, the mapper is not even
    // made.
    QCOMPARE(m.mapper, nullptr);
    QCOMPARE(m.w->dlg().m_portMapState.status, Status::Off);
    QCOMPARE(portMapLine(m.w->dlg().m_portMapState), QByteArray());
}

void TestPortMapWindow::onAsksForTheOwnPortAfterListening()
{
    Mapped m(true);
    QVERIFY(m.mapper);
    // Exactly one request, for the port the window really listens on. No answer has been given
    // yet, so the state stays at Searching.
    QCOMPARE(m.journal.requests, QList<int>{m.w->myPort()});
    QCOMPARE(m.w->dlg().m_portMapState.status, Status::Searching);
}

// Each row pairs a state with the full sentence it has to give. The arguments of make are the
// status, the outside address, the outside port, the protocol and the router's own reason, which
// ends up in the brackets of the refused line.
void TestPortMapWindow::answerShown_data()
{
    QTest::addColumn<PortMapState>("answer");
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("mapped") << PortMapState::make(Status::Mapped, "11.22.33.44", 7000, "UPnP")
                            << QByteArray("11.22.33.44 (outside, port 7000, through the router)");
    QTest::newRow("no router") << PortMapState::make(Status::NoRouter)
                               << QByteArray("No router answered: a friend on the internet "
                                             "cannot reach this copy.");
    QTest::newRow("refused")
        << PortMapState::make(Status::Refused, "11.22.33.44", 0, "UPnP",
                              "the port is already forwarded to another computer")
        << QByteArray("The router refused to forward the port (the port is already forwarded "
                      "to another computer): a friend on the internet cannot reach this copy.");
    QTest::newRow("shared outside")
        << PortMapState::make(Status::SharedOutside, "100.64.1.9", 0, "NAT-PMP")
        << QByteArray("The router's outside address 100.64.1.9 is private or shared: a friend "
                      "on the internet cannot reach this copy; let the friend be the one that "
                      "listens.");
    QTest::newRow("answer too large")
        << PortMapState::make(Status::AnswerTooLarge, {}, 0, "UPnP")
        << QByteArray("The router's answer was too large to read: a friend on the internet "
                      "cannot reach this copy.");
}

void TestPortMapWindow::answerShown()
{
    QFETCH(PortMapState, answer);
    QFETCH(QByteArray, line);
    Mapped m(true);
    QVERIFY(m.mapper);
    m.mapper->answer(answer);
    // The whole state is compared, not just its status, so address, port, protocol and reason have
    // to arrive unchanged.
    QTRY_COMPARE_WITH_TIMEOUT(m.w->dlg().m_portMapState, answer, kWait);
    QCOMPARE(portMapLine(m.w->dlg().m_portMapState), line);
    // A refusal or a silent router must not interrupt the user: no message box, and no notice in
    // the list either.
    QVERIFY(m.w->boxes().shown.isEmpty());
    QVERIFY(m.w->dlg().m_listNotices.isEmpty());
}

void TestPortMapWindow::turnedOnAndOffAtOnce()
{
    Mapped m(false);
    const int port = m.w->myPort();
    m.w->dlg().SetPortMapping(true);
    // The window started without a mapper; turning the mapping on makes one on the spot and asks
    // at once, without a restart.
    QVERIFY(m.mapper);
    QCOMPARE(m.journal.requests, QList<int>{port});
    // The default of -1 tells a key that was never written from a stored 0, so this and the check
    // below prove that both changes are saved.
    QCOMPARE(m.w->profile().GetProfileInt("Router", "MapPort", -1), 1);
    m.w->dlg().SetPortMapping(false);
    QCOMPARE(m.journal.requests, (QList<int>{port, 0}));
    QCOMPARE(m.w->profile().GetProfileInt("Router", "MapPort", -1), 0);
    QCOMPARE(m.w->dlg().m_portMapState.status, Status::Off);
}

void TestPortMapWindow::followsTheListeningSocket()
{
    QTcpServer friendCopy;
    // Port 0 lets the system pick a free port. The test never takes the connection from this
    // server, as being connected is enough here.
    QVERIFY(friendCopy.listen(QHostAddress::LocalHost, 0));
    Mapped m(true, TestWindow::friendAt(friendCopy.serverPort()));
    const int port = m.w->myPort();
    // Linking out closes the listening socket, and with it the forwarding.
    m.w->clickConnect();
    QVERIFY(m.w->dlg().m_bConnected);
    // With an own port of 7000, say, the journal reads 7000, 0 after linking out, then 7000, 0,
    // 7000 once listening resumes.
    QCOMPARE(m.journal.requests, (QList<int>{port, 0}));
    // Listening again maps again.
    m.w->clickConnect();
    QVERIFY(!m.w->dlg().m_bConnected);
    QCOMPARE(m.journal.requests, (QList<int>{port, 0, port}));
    // Reopening on the same port changes nothing on the router.
    m.w->dlg().StartListening();
    QCOMPARE(m.journal.requests, (QList<int>{port, 0, port}));
}

void TestPortMapWindow::newOwnPortIsMappedInstead()
{
    Mapped m(true);
    const int first = m.w->myPort();
    m.mapper->answer(PortMapState::make(Status::Mapped, "11.22.33.44", first, "UPnP"));
    // Mapped has to be reached first, so that the Searching at the end is a real fall back and not
    // the state left over from the start.
    QTRY_COMPARE_WITH_TIMEOUT(m.w->dlg().m_portMapState.status, Status::Mapped, kWait);
    const int second = freeLoopbackPort();
    m.w->dlg().m_nMyPort = second;
    m.w->dlg().StartListening();
    // No 0 stands between the two ports: the new port is asked for in one request, and the mapper
    // is left to replace the old one.
    QCOMPARE(m.journal.requests, (QList<int>{first, second}));
    // The old mapping's line goes at once; the new one is being asked for.
    QCOMPARE(m.w->dlg().m_portMapState.status, Status::Searching);
}

void TestPortMapWindow::endOfProgramRemovesTheMapping()
{
    Mapped m(true);
    const int port = m.w->myPort();
    m.mapper->answer(PortMapState::make(Status::Mapped, "11.22.33.44", port, "UPnP"));
    QTRY_COMPARE_WITH_TIMEOUT(m.w->dlg().m_portMapState.status, Status::Mapped, kWait);
    m.w->dlg().OnClose();
    // The journal belongs to Mapped and outlives the window, so it can be read after this line;
    // the mapper pointer can't be used any more.
    m.w.reset();
    // The -1 comes once and with no 0 before it, so closing is a different request from turning
    // the mapping off.
    QCOMPARE(m.journal.requests, (QList<int>{port, -1}));
}

// An outsidePort of 0 stands for the window's own port, which isn't known until the window has
// started. The last column says whether the friend is to be told the router's port; in the first
// row both ports are the same, so it makes no difference.
void TestPortMapWindow::announcedPort_data()
{
    QTest::addColumn<QByteArray>("friendIp");
    QTest::addColumn<int>("outsidePort");
    QTest::addColumn<bool>("outside");
    // The addresses are only compared with this computer's networks; nothing is sent.
    QTest::newRow("same port, friend outside") << QByteArray("11.22.33.45") << 0 << false;
    QTest::newRow("other port, friend outside") << QByteArray("11.22.33.45") << 17000 << true;
    // A friend on this computer or its networks doesn't come in through the router, so port 17000
    // would be of no use to it.
    QTest::newRow("other port, friend on loopback") << QByteArray("127.0.0.1") << 17000 << false;
}

void TestPortMapWindow::announcedPort()
{
    QFETCH(QByteArray, friendIp);
    QFETCH(int, outsidePort);
    QFETCH(bool, outside);
    Mapped m(true);
    const int own = m.w->myPort();
    const int given = outsidePort ? outsidePort : own;
    const QList<QByteArray> parts = friendIp.split('.');
    for (int i = 0; i < 4; ++i)
        m.w->dlg().m_byFriendIp[size_t(i)] = quint8(parts[i].toInt());
    // Before the router has answered there is no outside port to tell, so the own one is announced
    // to any friend.
    QCOMPARE(m.w->dlg().AnnouncedPort(), own);
    m.mapper->answer(PortMapState::make(Status::Mapped, "11.22.33.44", given, "NAT-PMP"));
    QTRY_COMPARE_WITH_TIMEOUT(m.w->dlg().m_portMapState.status, Status::Mapped, kWait);
    QCOMPARE(m.w->dlg().AnnouncedPort(), outside ? given : own);
    // Linking out closes the listening socket and removes the forwarding; the friend is still
    // told the port the router gives when listening resumes.
    m.w->dlg().StopListening();
    // The state is already Off here, so the port announced next can't come from it: the window has
    // to remember the router's port separately. In the second row the announced ports run own,
    // 17000, 17000, own.
    QCOMPARE(m.w->dlg().m_portMapState.status, Status::Off);
    QCOMPARE(m.w->dlg().AnnouncedPort(), outside ? given : own);
    // Turned off, the own port again.
    m.w->dlg().SetPortMapping(false);
    QCOMPARE(m.w->dlg().AnnouncedPort(), own);
}

void TestPortMapWindow::setPortOnTheLinkToAFriendNearby()
{
    QTcpServer friendCopy;
    QVERIFY(friendCopy.listen(QHostAddress::LocalHost, 0));
    Mapped m(true, TestWindow::friendAt(friendCopy.serverPort()));
    // The outside port differs from the own one on purpose; with equal ports the SetPort record
    // couldn't show which of them was sent.
    m.mapper->answer(PortMapState::make(Status::Mapped, "11.22.33.44", 17000, "NAT-PMP"));
    QTRY_COMPARE_WITH_TIMEOUT(m.w->dlg().m_portMapState.status, Status::Mapped, kWait);
    m.w->clickConnect();
    QVERIFY(friendCopy.waitForNewConnection(kWait));
    // The socket belongs to the server and goes with it, so the test doesn't delete it.
    QTcpSocket* link = friendCopy.nextPendingConnection();
    // A friend that answers no offer of TLS gets today's records after the offer.
    const QByteArray expected = RawPeer::record("StartTLS:1") +
                                RawPeer::record("SetPort:" + QByteArray::number(m.w->myPort())) +
                                RawPeer::record("CheckVersion:10");
    // The friend sends nothing, so this wait also has to cover the time the window gives the TLS
    // offer before it goes on. The size must match exactly, so an extra record arriving with the
    // others would fail the test too.
    QTRY_COMPARE_WITH_TIMEOUT(link->bytesAvailable(), qint64(expected.size()), kWait);
    QCOMPARE(link->readAll(), expected);
}

// A default state has the status Off and means that the router gives no answer. That leaves the
// "asking" row at Searching, and the "off" row has no mapper to answer through.
void TestPortMapWindow::settingsShowsHowItStands_data()
{
    QTest::addColumn<bool>("on");
    QTest::addColumn<PortMapState>("answer");
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("off") << false << PortMapState() << QByteArray();
    QTest::newRow("asking") << true << PortMapState()
                            << QByteArray("Asking the router to forward the port...");
    QTest::newRow("mapped") << true
                            << PortMapState::make(Status::Mapped, "11.22.33.44", 7000, "UPnP")
                            << QByteArray("11.22.33.44 (outside, port 7000, through the router)");
    QTest::newRow("no router") << true << PortMapState::make(Status::NoRouter)
                               << QByteArray("No router answered: a friend on the internet "
                                             "cannot reach this copy.");
}

void TestPortMapWindow::settingsShowsHowItStands()
{
    QFETCH(bool, on);
    QFETCH(PortMapState, answer);
    QFETCH(QByteArray, line);
    Mapped m(on);
    if (answer.status != Status::Off) {
        m.mapper->answer(answer);
        QTRY_COMPARE_WITH_TIMEOUT(m.w->dlg().m_portMapState, answer, kWait);
    }
    QByteArray own;
    // The same listing the dialog is expected to show, taken here so that the test doesn't depend
    // on the computer's addresses.
    CSocketLibraryGuard().ListLocalAddresses(own);
    QByteArray shown;
    QByteArray told;
    // Starts as the wrong value, so the check fails if the dialog was never found and read.
    bool ticked = !on;
    // Queued before the command, because OnCommand doesn't return until the dialog is closed; the
    // timer fires in the dialog's own event loop. The locals captured by reference are still alive
    // then, and the Esc at the end lets OnCommand return.
    QTimer::singleShot(0, &m.w->dlg(), [&] {
        auto* dlg = m.w->dlg().findChild<CSettingsDlg*>();
        if (!dlg)
            return;
        shown = qobject_cast<QLabel*>(dlg->GetDlgItem(CSettingsDlg::IDC_OWN_ADDRESSES))
                    ->text()
                    .toUtf8();
        told =
            qobject_cast<QLabel*>(dlg->GetDlgItem(CSettingsDlg::IDC_ROUTER_LINE))->text().toUtf8();
        ticked = qobject_cast<QCheckBox*>(dlg->GetDlgItem(CSettingsDlg::IDC_MAP_PORT))->isChecked();
        QTest::keyClick(dlg, Qt::Key_Escape);
    });
    m.w->dlg().OnCommand(CMainDlg::ID_TOOLS_SETTINGS);
    QCOMPARE(ticked, on);
    // The list is this computer's addresses alone; the router's line has a row of its own.
    QCOMPARE(shown, own);
    QCOMPARE(told, line);
}

namespace {

// Reads the label afresh on each call, so it can be polled while the dialog is open.
QString routerLine(const CSettingsDlg* dlg)
{
    return qobject_cast<QLabel*>(dlg->GetDlgItem(CSettingsDlg::IDC_ROUTER_LINE))->text();
}

} // namespace

void TestPortMapWindow::settingsLineFollowsTheRouter()
{
    Mapped m(true);
    QVERIFY(m.mapper);
    // The lines are collected inside the dialog and checked after it has closed. A failing QVERIFY
    // in the lambda would return from the lambda alone, before the Esc, and leave the dialog open.
    QList<QString> seen;
    int heightAsking = 0;
    int heightRefused = 0;
    QTimer::singleShot(0, &m.w->dlg(), [&] {
        auto* dlg = m.w->dlg().findChild<CSettingsDlg*>();
        if (!dlg)
            return;
        seen << routerLine(dlg);
        heightAsking = dlg->height();
        // The router answers while the dialog is open.
        m.mapper->answer(PortMapState::make(Status::Mapped, "11.22.33.44", 7000, "UPnP"));
        // The wait runs the event loop, so the answer can reach the window and the dialog. If the
        // line doesn't change in time it isn't added, and the count checked at the end falls
        // short.
        if (QTest::qWaitFor([&] { return routerLine(dlg) != seen.first(); }, kWait))
            seen << routerLine(dlg);
        // A long answer gets the lines it needs, and the note stays inside the dialog.
        m.mapper->answer(PortMapState::make(Status::Refused, {}, 0, "UPnP",
                                            "ConflictInMappingEntry: " + QByteArray(200, 'x')));
        if (QTest::qWaitFor([&] { return routerLine(dlg) != seen.last(); }, kWait)) {
            seen << routerLine(dlg);
            heightRefused = dlg->height();
            // The 200 letters make the text far longer than one row. A note reaching past the
            // dialog's edge adds a fourth entry, which also breaks the count.
            const QWidget* note = dlg->GetDlgItem(CSettingsDlg::IDC_ROUTER_LINE);
            if (!dlg->rect().contains(note->geometry()))
                seen << u"note outside the dialog"_s;
        }
        QTest::keyClick(dlg, Qt::Key_Escape);
    });
    m.w->dlg().OnCommand(CMainDlg::ID_TOOLS_SETTINGS);
    // Three entries mean asking, mapped and refused, each seen once. This check comes first
    // because it returns on failure and so guards the indexing below.
    QCOMPARE(seen.size(), 3);
    QCOMPARE(seen[0], u"Asking the router to forward the port..."_s);
    QCOMPARE(seen[1], u"11.22.33.44 (outside, port 7000, through the router)"_s);
    QVERIFY2(seen[2].startsWith(u"The router refused to forward the port"_s), qPrintable(seen[2]));
    // The dialog has to have grown for the long refusal; a fixed height would cut the text off.
    QVERIFY2(heightRefused > heightAsking,
             qPrintable(u"%1 %2"_s.arg(heightAsking).arg(heightRefused)));
}

// Mapping is off in both rows, and the text is what has to appear once the box is ticked, before
// OK is pressed.
void TestPortMapWindow::settingsTellsWhyNothingIsAsked_data()
{
    QTest::addColumn<bool>("listening");
    QTest::addColumn<QString>("ticked");
    QTest::newRow("own port taken") << false << u"could not be opened for listening"_s;
    QTest::newRow("listening") << true
                               << u"The router is asked to forward the port when you press OK."_s;
}

void TestPortMapWindow::settingsTellsWhyNothingIsAsked()
{
    QFETCH(bool, listening);
    QFETCH(QString, ticked);
    QTcpServer taken;
    // Holds the port on all addresses for the whole test, so a window given the same port can't
    // open it for listening.
    QVERIFY(taken.listen(QHostAddress::Any, 0));
    TestWindow::Options options;
    if (!listening)
        options.myPort = taken.serverPort();
    Mapped m(false, options);
    // Confirms that the row's situation was really set up before the dialog's text is judged by
    // it.
    QCOMPARE(m.w->dlg().m_bListenFailed, !listening);
    QString before;
    QString after;
    QString untickedAgain;
    QTimer::singleShot(0, &m.w->dlg(), [&] {
        auto* dlg = m.w->dlg().findChild<CSettingsDlg*>();
        if (!dlg)
            return;
        auto* check = qobject_cast<QCheckBox*>(dlg->GetDlgItem(CSettingsDlg::IDC_MAP_PORT));
        before = routerLine(dlg);
        // A click behaves like the user's and toggles the box, so the first one ticks it and the
        // second unticks it. The line has to follow each of them at once, with no waiting in
        // between.
        check->click();
        after = routerLine(dlg);
        check->click();
        untickedAgain = routerLine(dlg);
        QTest::keyClick(dlg, Qt::Key_Escape);
    });
    m.w->dlg().OnCommand(CMainDlg::ID_TOOLS_SETTINGS);
    QCOMPARE(before, QString());
    QVERIFY2(after.contains(ticked), qPrintable(after));
    QCOMPARE(untickedAgain, QString());
    // Nothing was asked of any router.
    QCOMPARE(m.mapper, nullptr);
}

void TestPortMapWindow::settingsTurnsItOnOnlyOnOk_data()
{
    QTest::addColumn<bool>("ok");
    QTest::newRow("OK") << true;
    QTest::newRow("Esc") << false;
}

void TestPortMapWindow::settingsTurnsItOnOnlyOnOk()
{
    QFETCH(bool, ok);
    Mapped m(false);
    QTimer::singleShot(0, &m.w->dlg(), [&] {
        auto* dlg = m.w->dlg().findChild<CSettingsDlg*>();
        if (!dlg)
            return;
        // Ticking alone must not reach the router or the profile; the key or button that follows
        // decides.
        qobject_cast<QCheckBox*>(dlg->GetDlgItem(CSettingsDlg::IDC_MAP_PORT))->setChecked(true);
        if (ok)
            QTest::mouseClick(dlg->GetDlgItem(IDOK), Qt::LeftButton);
        else
            QTest::keyClick(dlg, Qt::Key_Escape);
    });
    m.w->dlg().OnCommand(CMainDlg::ID_TOOLS_SETTINGS);
    QCOMPARE(m.w->dlg().m_bMapPort, ok);
    // After OK the window asks for its port at once; after Esc the journal stays empty.
    QCOMPARE(m.journal.requests, ok ? QList<int>{m.w->myPort()} : QList<int>{});
    // After Esc the default comes back: the key isn't written at all, not even as 0.
    QCOMPARE(m.w->profile().GetProfileInt("Router", "MapPort", -1), ok ? 1 : -1);
}

void TestPortMapWindow::unreachableOutside_data()
{
    QTest::addColumn<QByteArray>("address");
    QTest::addColumn<bool>("unreachable");
    QTest::newRow("public") << QByteArray("11.22.33.44") << false;
    QTest::newRow("10/8") << QByteArray("10.1.2.3") << true;
    QTest::newRow("172.16/12 first") << QByteArray("172.16.0.1") << true;
    QTest::newRow("172.16/12 last") << QByteArray("172.31.255.255") << true;
    QTest::newRow("above 172.16/12") << QByteArray("172.32.0.1") << false;
    QTest::newRow("192.168/16") << QByteArray("192.168.1.1") << true;
    QTest::newRow("shared 100.64/10") << QByteArray("100.64.0.1") << true;
    QTest::newRow("shared 100.64/10 last") << QByteArray("100.127.255.254") << true;
    QTest::newRow("above 100.64/10") << QByteArray("100.128.0.1") << false;
    QTest::newRow("unspecified") << QByteArray("0.0.0.0") << true;
    // Text that can't be read as an address counts as unreachable, so it never passes for a usable
    // outside address.
    QTest::newRow("not an address") << QByteArray("router") << true;
    QTest::newRow("below multicast") << QByteArray("223.255.255.254") << false;
    QTest::newRow("multicast 224/4 first") << QByteArray("224.0.0.1") << true;
    QTest::newRow("multicast 224/4 last") << QByteArray("239.255.255.250") << true;
    QTest::newRow("reserved 240/4") << QByteArray("240.0.0.1") << true;
    QTest::newRow("broadcast") << QByteArray("255.255.255.255") << true;
}

void TestPortMapWindow::unreachableOutside()
{
    QFETCH(QByteArray, address);
    QFETCH(bool, unreachable);
    // A plain function of the address text, so no window or mapper is made here.
    QCOMPARE(isUnreachableOutside(address), unreachable);
}

// Makes the application object that the widgets need and runs the slots. The moc file is included
// after it because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TestPortMapWindow)
#include "tst_portmapwindow.moc"
