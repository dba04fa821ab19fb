// Navigation synchronisation on one side: what the browser's events and the user's commands
// do to the state and what goes to the friend.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "support/rawpeer.h"
#include "support/testwindow.h"

namespace {

// Plays both neighbours of one window, the browser that reports events and the friend on the other
// end of the link, and checks what the window sends and which state it reaches. Rows of test data
// hold short step strings, which run() turns into browser events or user commands. The linked
// tests connect a raw peer, wait for the link, play the steps and then send a marker record, so
// that what came before it can be compared as a complete list. Tests about pages from the friend
// first switch off the browser's own reaction to a navigation, so that begins come from the test
// alone.
constexpr int kWait = 5000;
// The record expected for each navigation that begins, whether or not its address is forwarded.
// The receiving side shows the text after the colon as its friend's wait label.
const QByteArray kWaitForFriend = "SetText:Wait for friend...";

// Runs one step of a script: "before:URL", "complete:URL", "progress:N", "enter:TEXT",
// "back", "forward", "home", "homepage", "refresh", "type:TEXT"; the browser's events with
// flags: "frame:URL" and "framedone:URL" (a frame's), "user:URL" (the user's in the page),
// "pageonly:URL" and "pageonlydone:URL" (a move within the page that no user asked for).
void run(TestWindow& w, const QByteArray& step)
{
    const qsizetype colon = step.indexOf(':');
    const QByteArray verb = colon < 0 ? step : step.left(colon);
    const QByteArray arg = colon < 0 ? QByteArray() : step.mid(colon + 1);
    if (verb == "before")
        w.browser().fireBefore(arg);
    else if (verb == "complete")
        w.browser().fireComplete(arg);
    else if (verb == "frame")
        w.browser().fireBefore(arg, CWebBrowser2::NavFrame);
    else if (verb == "framedone")
        w.browser().fireComplete(arg, CWebBrowser2::NavFrame);
    else if (verb == "user")
        w.browser().fireBefore(arg, CWebBrowser2::NavUserCaused);
    else if (verb == "pageonly")
        w.browser().fireBefore(arg, CWebBrowser2::NavPageOnly);
    else if (verb == "pageonlydone")
        w.browser().fireComplete(arg, CWebBrowser2::NavPageOnly);
    else if (verb == "progress")
        w.browser().fireProgress(arg.toInt(), 100);
    else if (verb == "type")
        w->m_editAddress->setText(QString::fromUtf8(arg));
    else if (verb == "enter") {
        // Goes through the field and a real key press, so the window's own check of the text runs
        // too. The "type" step stops after filling the field and leaves the page alone.
        w->m_editAddress->setText(QString::fromUtf8(arg));
        QTest::keyClick(w->m_editAddress, Qt::Key_Return);
    } else if (verb == "back")
        w->OnCommand(CMainDlg::IDC_BACK);
    else if (verb == "forward")
        w->OnCommand(CMainDlg::IDC_FORWARD);
    else if (verb == "home")
        w->OnCommand(CMainDlg::IDC_HOME);
    else if (verb == "homepage")
        w->OnCommand(CMainDlg::ID_HELP_HOMEPAGE);
    else if (verb == "refresh")
        w->OnCommand(CMainDlg::IDC_REFRESH);
    else
        QFAIL(step.constData());
}

} // namespace

// A slot with a matching _data slot runs once for each row, and each run builds its own window and
// peer, so no state passes from one row to the next.
class TestNavSync : public QObject
{
    Q_OBJECT

private slots:
    void script_data();
    void script();
    void showingTheStateRewritesTheAddressField();
    void buttonsFollowCommandState();
    void progressBarFollowsProgress();
    void withoutLinkNothingIsSent();
    void followedPageIsNeverSentBack_data();
    void followedPageIsNeverSentBack();
    void followedPageEndsItsWait_data();
    void followedPageEndsItsWait();
    void pagesBegunAtOnce_data();
    void pagesBegunAtOnce();
    void textThatIsNotAnAddress_data();
    void textThatIsNotAnAddress();
    void friendWaitEndsWithTheLink();
};

void TestNavSync::script_data()
{
    // "sent" is the complete list of records in order, so an extra record fails a row just as a
    // missing one does. The columns after it describe the state once the last step has run, not
    // along the way.
    QTest::addColumn<QByteArrayList>("steps");
    QTest::addColumn<QByteArrayList>("sent");
    QTest::addColumn<bool>("syncing");
    QTest::addColumn<int>("openNavigations");
    QTest::addColumn<QByteArray>("localWait");
    QTest::addColumn<QByteArray>("address");

    // One begin has three effects: the address goes to the friend, the wait record follows it, and
    // the page becomes the one being synchronised, with one navigation open.
    QTest::newRow("web page forwarded")
        << QByteArrayList{"before:http://u.example/"}
        << QByteArrayList{"Navigate:http://u.example/", kWaitForFriend} << true << 1
        << QByteArray("Wait...") << QByteArray("http://u.example/");
    QTest::newRow("https forwarded")
        << QByteArrayList{"before:https://u.example/"}
        << QByteArrayList{"Navigate:https://u.example/", kWaitForFriend} << true << 1
        << QByteArray("Wait...") << QByteArray("https://u.example/");
    QTest::newRow("file, about, ftp and capital HTTP only counted")
        << QByteArrayList{"before:file:///tmp/x", "before:about:blank", "before:ftp://f/",
                          "before:HTTP://u.example/"}
        << QByteArrayList{kWaitForFriend, kWaitForFriend, kWaitForFriend, kWaitForFriend} << false
        << 4 << QByteArray("Wait...") << QByteArray();
    // The frames come without the frame flag and are held back because the page is still under
    // way. The open count goes 1, 2, 3 with the begins and 2, 1, 0 with the completions. The
    // single "SetText:" comes with the page's own completion, and the address is the page's
    // throughout.
    QTest::newRow("page with frames ends on the page")
        << QByteArrayList{"before:http://p.example/",    "before:http://f1.example/",
                          "before:http://f2.example/",   "progress:40",
                          "complete:http://f1.example/", "complete:http://f2.example/",
                          "complete:http://p.example/"}
        << QByteArrayList{"Navigate:http://p.example/", kWaitForFriend, kWaitForFriend,
                          kWaitForFriend, "SetText:"}
        << false << 0 << QByteArray() << QByteArray("http://p.example/");
    // Being equal to the last address must not hold a page back once that page has completed: the
    // second begin is forwarded again and the count is back at 1.
    QTest::newRow("last URL again counted")
        << QByteArrayList{"before:http://u.example/", "complete:http://u.example/",
                          "before:http://u.example/"}
        << QByteArrayList{"Navigate:http://u.example/", kWaitForFriend,
                          "SetText:", "Navigate:http://u.example/", kWaitForFriend}
        << true << 1 << QByteArray("Wait...") << QByteArray("http://u.example/");
    // The repeated address's completion ends its wait: every Refresh clears the label.
    QTest::newRow("Refresh of a file page ends its wait")
        << QByteArrayList{"before:file:///start.html",
                          "progress:50",
                          "complete:file:///start.html",
                          "progress:0",
                          "refresh",
                          "before:file:///start.html",
                          "progress:50",
                          "complete:file:///start.html",
                          "progress:0"}
        << QByteArrayList{kWaitForFriend,
                          "SetText:",
                          "Reset:",
                          "DoReconnect:",
                          "Navigate:file:///start.html",
                          kWaitForFriend,
                          "SetText:"}
        << false << 0 << QByteArray() << QByteArray("file:///start.html");
    // The completion names another address than the begin, so it does not end the synchronisation
    // by itself. It does bring the open count from 1 to 0, and the progress falling to 0 with
    // nothing open then ends the wait and keeps the new address.
    QTest::newRow("redirect ends when idle")
        << QByteArrayList{"before:http://a.example/", "progress:50", "complete:http://b.example/",
                          "progress:0"}
        << QByteArrayList{"Navigate:http://a.example/", kWaitForFriend, "SetText:"} << false << 0
        << QByteArray() << QByteArray("http://b.example/");
    // The same redirect with a second navigation open: the count goes from 2 to 1, so the progress
    // falling to 0 ends nothing. No "SetText:" is sent and the address is still the one that
    // began.
    QTest::newRow("redirect with a frame still open lasts")
        << QByteArrayList{"before:http://a.example/", "before:http://f.example/", "progress:50",
                          "complete:http://b.example/", "progress:0"}
        << QByteArrayList{"Navigate:http://a.example/", kWaitForFriend, kWaitForFriend} << true << 1
        << QByteArray("Wait...") << QByteArray("http://a.example/");
    // No begin came before this completion, so there is nothing to subtract and the count stays at
    // 0. A count of -1 would make the next page's begin look like 0 open navigations.
    QTest::newRow("counter never below zero")
        << QByteArrayList{"progress:10", "complete:http://x.example/", "progress:0"}
        << QByteArrayList{"SetText:"} << false << 0 << QByteArray()
        << QByteArray("http://x.example/");
    // Only the page goes to the friend; a frame counts for the labels and leaves the address.
    QTest::newRow("late frame stays here")
        << QByteArrayList{"before:http://p.example/",
                          "progress:50",
                          "complete:http://p.example/",
                          "progress:0",
                          "frame:http://ad.example/f",
                          "framedone:http://ad.example/f",
                          "progress:0"}
        << QByteArrayList{"Navigate:http://p.example/",
                          kWaitForFriend,
                          "SetText:",
                          "SetText:",
                          kWaitForFriend,
                          "SetText:",
                          "SetText:"}
        << false << 0 << QByteArray() << QByteArray("http://p.example/");
    // The count reaches 4 because frames are counted like pages. The address moves from p to q
    // with the user's click, and neither f nor g touches it.
    QTest::newRow("frame under way while the page loads stays here")
        << QByteArrayList{"before:http://p.example/", "frame:http://f.example/",
                          "user:http://q.example/", "frame:http://g.example/"}
        << QByteArrayList{"Navigate:http://p.example/", kWaitForFriend, kWaitForFriend,
                          "Navigate:http://q.example/", kWaitForFriend, kWaitForFriend}
        << true << 4 << QByteArray("Wait...") << QByteArray("http://q.example/");
    // The newest page the user asked for counts; a script's or the engine's meanwhile not.
    QTest::newRow("the user's click while the own page loads goes on")
        << QByteArrayList{"before:http://a.example/", "progress:50", "user:http://b.example/"}
        << QByteArrayList{"Navigate:http://a.example/", kWaitForFriend,
                          "Navigate:http://b.example/", kWaitForFriend}
        << true << 2 << QByteArray("Wait...") << QByteArray("http://b.example/");
    // The steps match the row before except for the user flag. The second page is still counted
    // and announced with a wait record, but neither the address nor the friend follows it.
    QTest::newRow("a script's page while the own page loads stays")
        << QByteArrayList{"before:http://a.example/", "progress:50", "before:http://b.example/"}
        << QByteArrayList{"Navigate:http://a.example/", kWaitForFriend, kWaitForFriend} << true << 2
        << QByteArray("Wait...") << QByteArray("http://a.example/");
    // The window is idle when the move comes, so it is the flag and not a page under way that
    // holds the address back. The first two "SetText:" come from the completion and from the
    // progress falling to 0, the last from the end of the move.
    QTest::newRow("a move no user asked for stays here, the address follows it")
        << QByteArrayList{"before:http://p.example/", "complete:http://p.example/", "progress:0",
                          "pageonly:http://p.example/?tab=1",
                          "pageonlydone:http://p.example/?tab=1"}
        << QByteArrayList{"Navigate:http://p.example/",
                          kWaitForFriend,
                          "SetText:",
                          "SetText:",
                          kWaitForFriend,
                          "SetText:"}
        << false << 0 << QByteArray() << QByteArray("http://p.example/?tab=1");
    // The last address was cleared before the steps, so the window has no page to match this with.
    // It still takes the address and tells the friend that the wait is over.
    QTest::newRow("a completion while idle arrives")
        << QByteArrayList{"complete:http://x.example/"} << QByteArrayList{"SetText:"} << false << 0
        << QByteArray() << QByteArray("http://x.example/");
    // There is no "before:" step for the entered page: the test browser reports the begin itself
    // when told to navigate. Enter first drops the open navigation of a, so the count ends at 1
    // and not at 2.
    QTest::newRow("Enter resets, then forwards")
        << QByteArrayList{"before:http://a.example/", "enter:http://u.example/"}
        << QByteArrayList{"Navigate:http://a.example/", kWaitForFriend,
                          "Reset:", "Navigate:http://u.example/", kWaitForFriend}
        << true << 1 << QByteArray("Wait...") << QByteArray("http://u.example/");
    // The page never completes, yet the command alone clears the count, the wait text and the
    // synchronisation. The friend gets "Reset:" in place of an empty "SetText:", and the address
    // stays until another page begins.
    QTest::newRow("Back resets") << QByteArrayList{"before:http://a.example/", "back"}
                                 << QByteArrayList{"Navigate:http://a.example/", kWaitForFriend,
                                                   "Reset:"}
                                 << false << 0 << QByteArray() << QByteArray("http://a.example/");
    QTest::newRow("Forward resets") << QByteArrayList{"forward"} << QByteArrayList{"Reset:"}
                                    << false << 0 << QByteArray() << QByteArray();
    // This side is cleared just as with Back, but nothing is sent for it: the two records both
    // belong to the page that began before.
    QTest::newRow("Home sends no Reset")
        << QByteArrayList{"before:http://a.example/", "home"}
        << QByteArrayList{"Navigate:http://a.example/", kWaitForFriend} << false << 0
        << QByteArray() << QByteArray("http://a.example/");
    // No "Reset:" comes first. The command only tells the browser to navigate, and the begin
    // reported by the browser does the forwarding, as for a page the user clicked.
    QTest::newRow("Homepage only navigates")
        << QByteArrayList{"homepage"}
        << QByteArrayList{"Navigate:http://product.example/", kWaitForFriend} << true << 1
        << QByteArray("Wait...") << QByteArray("http://product.example/");
    // Refresh sends the address itself, without waiting for the browser to begin, and takes it
    // from the field and not from the page shown. No begin is reported in this row, so the count
    // stays at 0 and no wait record follows.
    QTest::newRow("Refresh sends the typed address")
        << QByteArrayList{"before:http://shown.example/", "type:http://typed.example/", "refresh"}
        << QByteArrayList{"Navigate:http://shown.example/", kWaitForFriend,
                          "Reset:", "DoReconnect:", "Navigate:http://typed.example/"}
        << false << 0 << QByteArray() << QByteArray("http://typed.example/");
    // Only the "Navigate:" is withheld. Unlike the file addresses above, the first of these does
    // become the page under way, so the synchronisation is on and the address is shown, with 3
    // navigations open.
    QTest::newRow("advertising never leaves")
        << QByteArrayList{"before:http://x.example/ads/1", "before:http://ad.doubleclick.net/",
                          "before:http://y.example/ads.js"}
        << QByteArrayList{kWaitForFriend, kWaitForFriend, kWaitForFriend} << true << 3
        << QByteArray("Wait...") << QByteArray("http://x.example/ads/1");
}

void TestNavSync::script()
{
    QFETCH(QByteArrayList, steps);
    QFETCH(QByteArrayList, sent);
    QFETCH(bool, syncing);
    QFETCH(int, openNavigations);
    QFETCH(QByteArray, localWait);
    QFETCH(QByteArray, address);

    TestWindow w;
    w.start();
    RawPeer peer;
    QVERIFY(peer.connectTo(w.myPort()));
    QTRY_VERIFY_WITH_TIMEOUT(w->m_bConnected, kWait);
    // Starting the window may have left an address or a page under way, and either would change
    // how the first step is judged. The open count is not reset here, so it must already be 0 for
    // the counts in the rows to hold.
    w->m_strLastUrl.clear();
    w->m_bSyncInProgress = false;
    w->m_strSyncUrl.clear();

    // An unknown step fails inside run(), but QFAIL returns only from there, so the remaining
    // steps are still played.
    for (const QByteArray& step : steps)
        run(w, step);
    // A marker record closes what the window sends for the script.
    w->SendToPeer("Display:end");
    // The link keeps the order of records, so once the marker is in, everything sent before it is
    // in as well. That also makes it possible to prove that something was not sent, without a
    // fixed pause.
    QTRY_VERIFY_WITH_TIMEOUT(peer.received().contains("Display:end"), kWait);
    QByteArrayList got = peer.received();
    // Drops the marker, which must be the last record; one that came after it would be dropped
    // instead and the comparison would fail.
    got.removeLast();
    QCOMPARE(got, sent);
    QCOMPARE(w->m_bSyncInProgress, syncing);
    QCOMPARE(w->m_nOpenNavigations, openNavigations);
    // The state and the label are compared separately, here and for the address, so a change that
    // is stored but not shown is noticed.
    QCOMPARE(w->m_strLocalWait, localWait);
    QCOMPARE(w.localWaitText(), localWait);
    QCOMPARE(w->m_strAddress, address);
    QCOMPARE(w.addressText(), address);
    // Once no page is being synchronised, no address may be left over, or a later begin could be
    // measured against a stale one.
    if (!syncing)
        QVERIFY(w->m_strSyncUrl.isEmpty());
}

void TestNavSync::followedPageIsNeverSentBack_data()
{
    // What the friend sends in one burst, the browser's events and the user's commands that
    // come after it, and what this side sends.
    QTest::addColumn<QByteArrayList>("burst");
    QTest::addColumn<QByteArrayList>("steps");
    QTest::addColumn<QByteArrayList>("sent");
    const QByteArray u = "http://u.example/";
    const QByteArray v = "http://v.example/";

    // The "Reset:" is read before the browser begins the page, and must not wipe out the knowledge
    // that the page came from the friend. If it did, the begin would send "Navigate:" back and the
    // two sides could chase each other.
    QTest::newRow("followed page begins after the friend's Reset")
        << QByteArrayList{"Navigate:" + u, "Reset:"} << QByteArrayList{"before:" + u}
        << QByteArrayList{kWaitForFriend};
    QTest::newRow("followed page begins before the friend's Reset")
        << QByteArrayList{"Navigate:" + u} << QByteArrayList{"before:" + u}
        << QByteArrayList{kWaitForFriend};
    // The mark left by the friend's page covers that page only. After u has begun and completed, v
    // is this side's own and goes out with its address.
    QTest::newRow("the user's next page is forwarded")
        << QByteArrayList{"Navigate:" + u, "Reset:"}
        << QByteArrayList{"before:" + u, "complete:" + u, "before:" + v}
        << QByteArrayList{kWaitForFriend, "SetText:", "Navigate:" + v, kWaitForFriend};
    // The same address can be the friend's the first time and the user's the second, so the
    // address alone must not decide. Enter sends "Reset:", and the begin after it sends the
    // address.
    QTest::newRow("the user enters the followed page again")
        << QByteArrayList{"Navigate:" + u, "Reset:"}
        << QByteArrayList{"before:" + u, "complete:" + u, "enter:" + u, "before:" + u}
        << QByteArrayList{kWaitForFriend, "SetText:", "Reset:", "Navigate:" + u, kWaitForFriend};
    // Two navigations to u are asked for, but one begin is reported. Since the user asked last, it
    // counts as the user's and is sent.
    QTest::newRow("the user enters the page before the followed one begins")
        << QByteArrayList{"Navigate:" + u, "Reset:"} << QByteArrayList{"enter:" + u, "before:" + u}
        << QByteArrayList{"Reset:", "Navigate:" + u, kWaitForFriend};
    // The user clicks on in the friend's page while it still loads: the newest page counts.
    QTest::newRow("the user's click in the followed page goes on")
        << QByteArrayList{"Navigate:" + u} << QByteArrayList{"before:" + u, "user:" + v}
        << QByteArrayList{kWaitForFriend, "Navigate:" + v, kWaitForFriend};
    // With the user flag missing, v counts as something the friend's page did by itself. Only the
    // two wait records go out, one for each begin.
    QTest::newRow("a script's page in the followed page stays")
        << QByteArrayList{"Navigate:" + u} << QByteArrayList{"before:" + u, "before:" + v}
        << QByteArrayList{kWaitForFriend, kWaitForFriend};
    // Back is a command of this side's user and ends the expectation of a page from the friend.
    // The begin of u that follows is therefore treated as this side's own and forwarded.
    QTest::newRow("the user goes back before the followed one begins")
        << QByteArrayList{"Navigate:" + u, "Reset:"} << QByteArrayList{"back", "before:" + u}
        << QByteArrayList{"Reset:", "Navigate:" + u, kWaitForFriend};
}

void TestNavSync::followedPageIsNeverSentBack()
{
    QFETCH(QByteArrayList, burst);
    QFETCH(QByteArrayList, steps);
    QFETCH(QByteArrayList, sent);

    TestWindow w;
    w.start();
    RawPeer peer;
    QVERIFY(peer.connectTo(w.myPort()));
    QTRY_VERIFY_WITH_TIMEOUT(w->m_bConnected, kWait);
    w->m_strLastUrl.clear();
    // As the real engine does, the browser reports a navigation only after the drain.
    w.browser().onNavigate = [](const QByteArray&) {};

    // The records go out in one write so that the window can read them together, before the
    // browser reports anything. The closing "SetText:" shows up as the friend's wait text only
    // after the records ahead of it have been handled, which makes it the signal to start the
    // steps.
    QByteArray bytes;
    for (const QByteArray& text : burst + QByteArrayList{"SetText:burst read"})
        bytes += RawPeer::record(text);
    peer.send(bytes);
    QTRY_COMPARE_WITH_TIMEOUT(w->m_strFriendWait, QByteArray("burst read"), kWait);
    for (const QByteArray& step : steps)
        run(w, step);
    w->SendToPeer("Display:end");
    QTRY_VERIFY_WITH_TIMEOUT(peer.received().contains("Display:end"), kWait);
    QByteArrayList got = peer.received();
    got.removeLast();
    QCOMPARE(got, sent);
}

void TestNavSync::followedPageEndsItsWait_data()
{
    // Steps: "friend:A|B" is a burst of records from the friend, read before the next step;
    // the others go to run(). Then what this side sent and its wait label.
    QTest::addColumn<QByteArrayList>("steps");
    QTest::addColumn<QByteArrayList>("sent");
    QTest::addColumn<QByteArray>("localWait");
    const QByteArray u = "http://u.example/";
    const QByteArray v = "http://v.example/";

    // The friend reloads the page that this side still loads for it: the load under way is
    // replaced, and the browser completes it before the new one begins.
    QTest::newRow("friend's reload of the page loading here")
        << QByteArrayList{"friend:Navigate:" + u,
                          "before:" + u,
                          "progress:10",
                          "friend:Reset:|Navigate:" + u,
                          "complete:" + u,
                          "before:" + u,
                          "progress:10",
                          "complete:" + u,
                          "progress:0"}
        << QByteArrayList{kWaitForFriend, kWaitForFriend, "SetText:", "SetText:"} << QByteArray();
    // The completion of v arrives when the friend has already moved on to u, and must send
    // nothing. The expected list shows this: two wait records for the two begins with no
    // "SetText:" between them, then one for u's completion and one for the progress falling to 0.
    // In the row above both loads have the same address, so only their order tells them apart.
    QTest::newRow("friend's next page while one loads here")
        << QByteArrayList{"friend:Navigate:" + v,
                          "before:" + v,
                          "progress:10",
                          "friend:Reset:|Navigate:" + u,
                          "complete:" + v,
                          "before:" + u,
                          "progress:10",
                          "complete:" + u,
                          "progress:0"}
        << QByteArrayList{kWaitForFriend, kWaitForFriend, "SetText:", "SetText:"} << QByteArray();
}

void TestNavSync::followedPageEndsItsWait()
{
    QFETCH(QByteArrayList, steps);
    QFETCH(QByteArrayList, sent);
    QFETCH(QByteArray, localWait);

    TestWindow w;
    w.start();
    RawPeer peer;
    QVERIFY(peer.connectTo(w.myPort()));
    QTRY_VERIFY_WITH_TIMEOUT(w->m_bConnected, kWait);
    w->m_strLastUrl.clear();
    // As the real engine does, the browser reports a navigation only after the drain.
    w.browser().onNavigate = [](const QByteArray&) {};

    int bursts = 0;
    for (const QByteArray& step : steps) {
        if (!step.startsWith("friend:")) {
            run(w, step);
            continue;
        }
        // Each burst gets its own number, because waiting for a text that the burst before had
        // already set would succeed at once and let the next step run too early.
        const QByteArray marker = "burst " + QByteArray::number(++bursts);
        QByteArray bytes;
        for (const QByteArray& text : step.mid(7).split('|') + QByteArrayList{"SetText:" + marker})
            bytes += RawPeer::record(text);
        peer.send(bytes);
        QTRY_COMPARE_WITH_TIMEOUT(w->m_strFriendWait, marker, kWait);
    }
    w->SendToPeer("Display:end");
    QTRY_VERIFY_WITH_TIMEOUT(peer.received().contains("Display:end"), kWait);
    QByteArrayList got = peer.received();
    got.removeLast();
    QCOMPARE(got, sent);
    QCOMPARE(w->m_strLocalWait, localWait);
    QCOMPARE(w.localWaitText(), localWait);
    // An empty label is not enough: with the synchronisation still on, the next page of a script
    // or the engine would be held back as part of this one.
    QVERIFY(!w->m_bSyncInProgress);
}

void TestNavSync::showingTheStateRewritesTheAddressField()
{
    TestWindow w;
    w.start();
    w.browser().fireBefore("http://shown.example/");
    w->m_editAddress->setText(QStringLiteral("half typed"));
    // The event is about the status line alone, but showing it writes the whole state to the
    // window again, including the stored address. Text typed in the field and not yet entered is
    // replaced by it.
    w.browser().fireStatus("http://hovered.example/");
    QCOMPARE(w->m_stcStatus->text(), QStringLiteral("http://hovered.example/"));
    QCOMPARE(w.addressText(), QByteArray("http://shown.example/"));
}

void TestNavSync::buttonsFollowCommandState()
{
    TestWindow w;
    w.start();
    // Both buttons are switched off first, so the test does not depend on how the window starts.
    // Command 2 governs Back and command 1 Forward.
    w.browser().fireCommandState(2, false);
    w.browser().fireCommandState(1, false);
    QVERIFY(!w->m_btnBack->isEnabled());
    QVERIFY(!w->m_btnForward->isEnabled());
    w.browser().fireCommandState(2, true);
    QVERIFY(w->m_btnBack->isEnabled());
    QVERIFY(!w->m_btnForward->isEnabled());
    // Command 3 belongs to neither button. Back is enabled at this point, so a handler that took
    // any other number for Back would be caught.
    w.browser().fireCommandState(3, false);
    QVERIFY(w->m_btnBack->isEnabled());
}

void TestNavSync::progressBarFollowsProgress()
{
    TestWindow w;
    w.start();
    w.browser().fireProgress(30, 200);
    QCOMPARE(w->m_nProgress, 30);
    // The bar is found by its object name and read through properties, so the test needs no
    // knowledge of its class. Value and maximum arrive as given, 30 of 200, and are not turned
    // into a percentage of 15.
    QCOMPARE(w.dlg().findChild<QWidget*>(QStringLiteral("1003"))->property("value").toInt(), 30);
    QCOMPARE(w.dlg().findChild<QWidget*>(QStringLiteral("1003"))->property("maximum").toInt(), 200);
}

// Without a peer there are no records to compare, so the state is checked instead: it has to be
// the same as after a forwarded page on a linked window.
void TestNavSync::withoutLinkNothingIsSent()
{
    TestWindow w;
    w.start();
    w.browser().fireBefore("http://u.example/");
    // Every rule still runs; only the sending does nothing.
    QVERIFY(w->m_bSyncInProgress);
    QCOMPARE(w->m_strSyncUrl, QByteArray("http://u.example/"));
    QCOMPARE(w->m_nOpenNavigations, 1);
}

void TestNavSync::pagesBegunAtOnce_data()
{
    // This side has just sent a page of its own when the friend's "Navigate:" arrives: both
    // users clicked at the same moment.
    QTest::addColumn<bool>("initiator");
    QTest::addColumn<bool>("answered");
    QTest::addColumn<QByteArrayList>("navigations");
    // Of the four combinations only this one refuses the friend's page. The two sides have
    // opposite roles, so when neither has answered, one keeps its page and the other gives way,
    // and both end on the same one. If both kept or both followed, they would swap pages or stay
    // apart.
    QTest::newRow("the side that opened the link keeps its page")
        << true << false << QByteArrayList{};
    QTest::newRow("the other side follows it")
        << false << false << QByteArrayList{"Navigate http://theirs.example/"};
    // The friend began this side's page first (its "SetText:" says so), then went on.
    QTest::newRow("the friend's page after its answer is newer")
        << true << true << QByteArrayList{"Navigate http://theirs.example/"};
    // The answer makes no difference on this side: it follows the friend's page in either case.
    QTest::newRow("the other side follows a newer page too")
        << false << true << QByteArrayList{"Navigate http://theirs.example/"};
}

void TestNavSync::pagesBegunAtOnce()
{
    QFETCH(bool, initiator);
    QFETCH(bool, answered);
    QFETCH(QByteArrayList, navigations);
    TestWindow w;
    w.start();
    RawPeer peer;
    QVERIFY(peer.connectTo(w.myPort()));
    QTRY_VERIFY_WITH_TIMEOUT(w->m_bConnected, kWait);
    // The peer opened this link, so the role is set by hand to let one test play both sides.
    w->m_bInitiator = initiator;
    w.browser().calls.clear();
    // Keeps the browser from reporting the followed page by itself; the test fires that begin
    // further down, after the friend's records have been read.
    w.browser().onNavigate = [](const QByteArray&) {};
    w.browser().fireBefore("http://mine.example/", CWebBrowser2::NavUserCaused);
    QVERIFY(w->m_bSyncInProgress);

    // The order inside the burst carries the meaning: the wait text ahead of "Navigate:" tells the
    // window that the friend had already begun this side's page when it went on to its own.
    peer.send((answered ? RawPeer::record("SetText:Wait for friend...") : QByteArray()) +
              RawPeer::record("Navigate:http://theirs.example/") +
              RawPeer::record("SetText:burst read"));
    QTRY_COMPARE_WITH_TIMEOUT(w->m_strFriendWait, QByteArray("burst read"), kWait);
    QCOMPARE(w.browser().calls, navigations);
    QCOMPARE(w->m_strSyncUrl, navigations.isEmpty() ? QByteArray("http://mine.example/")
                                                    : QByteArray("http://theirs.example/"));
    // Whichever page this side ends on, it is not sent back.
    w.browser().fireBefore(w->m_strSyncUrl);
    w->SendToPeer("Display:end");
    QTRY_VERIFY_WITH_TIMEOUT(peer.received().contains("Display:end"), kWait);
    // The first two records belong to the click. The third is the wait record of the second begin,
    // which comes without a "Navigate:" whether that page is this side's or the friend's.
    QCOMPARE(peer.received(), (QByteArrayList{"Navigate:http://mine.example/", kWaitForFriend,
                                              kWaitForFriend, "Display:end"}));
}

void TestNavSync::textThatIsNotAnAddress_data()
{
    QTest::addColumn<QByteArray>("typed");
    QTest::addColumn<bool>("loads");
    QTest::newRow("words") << QByteArray("weather today") << false;
    QTest::newRow("one word") << QByteArray("weather") << false;
    // A dot is not enough to make an address when there are blanks between the words.
    QTest::newRow("words with a dot") << QByteArray("what is qt.io") << false;
    QTest::newRow("scheme without a host") << QByteArray("http://") << false;
    QTest::newRow("blanks") << QByteArray("   ") << false;
    QTest::newRow("host with a dot") << QByteArray("example.com") << true;
    QTest::newRow("host and path") << QByteArray("example.com/a?b=c") << true;
    QTest::newRow("localhost with a port") << QByteArray("localhost:8080") << true;
    QTest::newRow("scheme written out") << QByteArray("http://intranet/") << true;
    QTest::newRow("another scheme") << QByteArray("about:blank") << true;
    QTest::newRow("address in blanks") << QByteArray(" example.com ") << true;
}

void TestNavSync::textThatIsNotAnAddress()
{
    QFETCH(QByteArray, typed);
    QFETCH(bool, loads);
    TestWindow w;
    w.start();
    // Gives the window a page whose address must survive a refused entry. The calls are cleared
    // after it and the peer connects later, so neither list contains anything of this load.
    w.browser().loadPage("http://shown.example/");
    w.browser().calls.clear();
    RawPeer peer;
    QVERIFY(peer.connectTo(w.myPort()));
    QTRY_VERIFY_WITH_TIMEOUT(w->m_bConnected, kWait);

    run(w, "enter:" + typed);
    w->SendToPeer("Display:end");
    QTRY_VERIFY_WITH_TIMEOUT(peer.received().contains("Display:end"), kWait);
    if (loads) {
        // The text reaches the browser exactly as typed, without an added scheme and with its
        // blanks: " example.com " is expected as "Navigate " followed by those same characters.
        QCOMPARE(w.browser().calls, QByteArrayList{"Navigate " + typed});
        QVERIFY(peer.received().contains("Reset:"));
        return;
    }
    // Nothing loads and nothing is sent: the page, its address and both sides stay.
    QCOMPARE(w.browser().calls, QByteArrayList{});
    // Not even a "Reset:" may go out, so the text has to be judged before the entry resets
    // anything on either side.
    QCOMPARE(peer.received(), QByteArrayList{"Display:end"});
    QCOMPARE(w.addressText(), QByteArray("http://shown.example/"));
    // The message quotes the text with its outer blanks removed and inner runs reduced to one, so
    // three blanks give a pair of quotes with nothing between them.
    QCOMPARE(w->m_stcStatus->text(), u'"' + QString::fromUtf8(typed.simplified()) +
                                         QStringLiteral("\" is not an address."));
}

void TestNavSync::friendWaitEndsWithTheLink()
{
    TestWindow w;
    w.start();
    RawPeer peer;
    QVERIFY(peer.connectTo(w.myPort()));
    QTRY_VERIFY_WITH_TIMEOUT(w->m_bConnected, kWait);
    peer.sendRecord("SetText:Wait for friend...");
    QTRY_COMPARE_WITH_TIMEOUT(w.friendWaitText(), QByteArray("Wait for friend..."), kWait);
    // The friend's copy dies: no friend is linked, so none is waited for.
    peer.socket.abort();
    // The loss is noticed some time after the abort, so this is polled. The label is then compared
    // at once, so it must be cleared in the same step that ends the link.
    QTRY_VERIFY_WITH_TIMEOUT(!w->m_bConnected, kWait);
    QCOMPARE(w.friendWaitText(), QByteArray());

    // And when this side ends the link itself.
    RawPeer again;
    // A second peer is needed because the first socket is gone. It also shows that the window
    // takes a new link after losing one.
    QVERIFY(again.connectTo(w.myPort()));
    QTRY_VERIFY_WITH_TIMEOUT(w->m_bConnected, kWait);
    again.sendRecord("SetText:Wait for friend...");
    QTRY_COMPARE_WITH_TIMEOUT(w.friendWaitText(), QByteArray("Wait for friend..."), kWait);
    // On a linked window the same button ends the link, and does so before the click returns, so
    // nothing has to be waited for here.
    w.clickConnect();
    QVERIFY(!w->m_bConnected);
    QCOMPARE(w.friendWaitText(), QByteArray());
}

QTEST_MAIN(TestNavSync)
#include "tst_navsync.moc"
