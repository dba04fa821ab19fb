// Two real copies linked over loopback, on pages that download, ask for a login, open new
// tabs and popups and send forms, driven by the mouse on the shown window: what both sides
// share, and what stays on the side whose user did it.
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include "browser/webenginebrowser.h"
#include "browser/webenginepopup.h"
#include "support/enginepair.h"
#include "support/enginetestmain.h"
#include "support/pageserver.h"
#include "support/recordingproxy.h"
#include "support/testwindow.h"

namespace {

using namespace enginepair;

// Hidden files count too, so a partial file left under a dot name would show up in the tests'
// counts. A folder that does not exist gives the same empty list as an empty one, so a side that
// saved nothing need not have created its folder.
QStringList filesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// A file that cannot be opened reads as "(unreadable)" rather than as empty bytes. The tests can
// therefore poll for a download before its file exists, and a missing file shows as such in the
// failure text.
QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

} // namespace

// Each test sets up its own PageServer and, after it, its Pair, so the two copies are destroyed
// while the server is still there. The route lambdas capture locals by reference: keep whatever
// they use declared before the Pair, whose browsers make the requests.
class TestSharedBrowsing : public QObject
{
    Q_OBJECT

private slots:
    void downloadIsSavedOnlyWhereClicked_data();
    void downloadIsSavedOnlyWhereClicked();
    void loginIsAskedOnEachSide_data();
    void loginIsAskedOnEachSide();
    void newTabOpensInTheViewAndIsFollowed_data();
    void newTabOpensInTheViewAndIsFollowed();
    void popupOpensInAWindowOfItsOwn();
    void popupAsksForItsLoginOnThisSideOnly();
    void popupDownloadIsSavedHere();
    void formPostIsNeverReplayed_data();
    void formPostIsNeverReplayed();
    void formSentWithGetIsFollowed();
};

// What either side sent the other over the link: only what an older copy understands.
#define VERIFY_ONLY_KNOWN_COMMANDS(p)                                                              \
    do {                                                                                           \
        QByteArray why;                                                                            \
        QVERIFY2((p).onlyKnownCommands(&why), why.constData());                                    \
    } while (false)

void TestSharedBrowsing::downloadIsSavedOnlyWhereClicked_data()
{
    QTest::addColumn<QByteArray>("headers");
    QTest::addColumn<QByteArray>("attributes");
    QTest::addColumn<QString>("name");
    // True where the click starts as an ordinary navigation, which A sends over the link before
    // the answer shows that it is a file. False where the link itself says so and no navigation
    // happens.
    QTest::addColumn<bool>("followed");
    QTest::newRow("attachment")
        << QByteArray("Content-Type: text/plain\r\n"
                      "Content-Disposition: attachment; filename=\"notes.txt\"\r\n")
        << QByteArray() << QStringLiteral("notes.txt") << true;
    // The headers give no name here, so the expected one is the last part of the address /file,
    // without a suffix.
    QTest::newRow("unknown type") << QByteArray("Content-Type: application/x-duosurf-unknown\r\n")
                                  << QByteArray() << QStringLiteral("file") << true;
    // As text/plain the body would be shown as a page; the link's download attribute alone makes
    // it a file and names it.
    QTest::newRow("download link")
        << QByteArray("Content-Type: text/plain\r\n") << QByteArray("download='notes.txt'")
        << QStringLiteral("notes.txt") << false;
}

// Clicks the same link twice on A with the file's name already taken, and checks that each click
// saves a new file on A's disk, that the older one is untouched, and that B's disk and page stay
// as they were even when B was sent the address.
void TestSharedBrowsing::downloadIsSavedOnlyWhereClicked()
{
    QFETCH(QByteArray, headers);
    QFETCH(QByteArray, attributes);
    QFETCH(QString, name);
    QFETCH(bool, followed);
    PageServer server;
    server.routes["/links"] = [&](const QByteArray&) {
        return html("Links", topLink("/file", attributes));
    };
    server.routes["/file"] = [&](const QByteArray&) {
        return PageServer::answer("200 OK", headers, "the file's body");
    };
    const QByteArray home = server.url("/links");
    Pair p(home);
    QVERIFY(p.link(home));
    // A file of the name is there already, and stays as it is.
    QVERIFY(QDir().mkpath(p.a.downloadFolder()));
    const QString older = QDir(p.a.downloadFolder()).filePath(name);
    {
        // The block closes the file, so that its five bytes are written out before the first click
        // looks for a free name.
        QFile file(older);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("older") == 5);
    }

    // The rounds are the numbers expected in the names: notes.txt is taken, so the first click
    // saves "notes (2).txt"; then that is taken too and the second saves "notes (3).txt".
    for (int round = 2; round <= 3; ++round) {
        // The number goes before the last suffix. A name without a dot gets no suffix back, so
        // "file" becomes "file (2)" and not "file (2).".
        const QString saved =
            QDir(p.a.downloadFolder())
                .filePath(QFileInfo(name).completeBaseName() + QStringLiteral(" (%1)").arg(round) +
                          (name.contains(u'.') ? u'.' + QFileInfo(name).suffix() : QString()));
        QVERIFY(clickTopLink(p.a, server.url("/file")));
        // Reads "(unreadable)" until the file is there, then perhaps only part of the body; the
        // comparison is repeated until the whole body has arrived.
        QTRY_COMPARE_WITH_TIMEOUT(contents(saved), QByteArray("the file's body"), kTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(
            p.a.boxes().texts().contains("The download is done:\n\n" + QFile::encodeName(saved)),
            kTimeout);
        // The unchanged addresses and titles below mean something only after both sides have
        // settled; read earlier, they could just be what was there before the click took effect.
        QTRY_VERIFY_WITH_TIMEOUT(p.bothSettled(), kTimeout);
        // Not a page: both show the page they showed before.
        QCOMPARE(p.a.addressText(), home);
        QCOMPARE(p.b.addressText(), home);
        QCOMPARE(p.a.pageTitle(), QStringLiteral("Links"));
        QCOMPARE(p.b.pageTitle(), QStringLiteral("Links"));
    }
    QCOMPARE(contents(older), QByteArray("older"));
    // The older file and one for each of the two rounds; a leftover partial file would make it
    // four.
    QCOMPARE(filesIn(p.a.downloadFolder()).size(), 3);
    // Nothing on the friend's disk.
    QCOMPARE(filesIn(p.b.downloadFolder()), QStringList());
    if (followed) {
        // One Navigate for each click. B then asks the server as well, so the two clicks make four
        // requests, although B keeps none of the answers and only tells its user what the friend
        // is doing.
        QCOMPARE(p.sentByA().count("Navigate:" + server.url("/file")), 2);
        QCOMPARE(p.b->m_strStatus, "Your friend is downloading " + name.toUtf8());
        QCOMPARE(server.count("GET /file "), 4);
    } else {
        // Without a navigation there is nothing to send, and the two requests are A's own, one for
        // each click.
        QVERIFY(!p.sentByA().contains("Navigate:" + server.url("/file")));
        QCOMPARE(server.count("GET /file "), 2);
    }
    // B's user gets no message box about a download that was A's.
    QVERIFY(p.b.boxes().shown.isEmpty());
    VERIFY_ONLY_KNOWN_COMMANDS(p);
}

void TestSharedBrowsing::loginIsAskedOnEachSide_data()
{
    QTest::addColumn<bool>("friendAnswers");
    // The friend's choice must not affect A, which logs in and reaches the page in both rows.
    QTest::newRow("friend logs in too") << true;
    QTest::newRow("friend cancels") << false;
}

// A follows a link to a page behind HTTP Basic authentication and B is sent the same address. Each
// side has to ask its own user, because the password must not cross the link; so B can end on the
// refusal page while A is on the members' page, with the same address on both.
void TestSharedBrowsing::loginIsAskedOnEachSide()
{
    QFETCH(bool, friendAnswers);
    PageServer server;
    const QByteArray secret = "s3cret-Word";
    // Basic authentication sends user and password joined by a colon in Base64. The route compares
    // with exactly this value, so the title "Members" proves that the side showing it sent the
    // right login.
    const QByteArray credentials = "Basic " + QByteArray("ann:" + secret).toBase64();
    server.routes["/links"] = [&](const QByteArray&) { return html("Links", topLink("/members")); };
    server.routes["/members"] = [&](const QByteArray& head) {
        // The line break in front makes the match start at the beginning of a header line.
        if (head.contains("\r\nAuthorization: " + credentials))
            return html("Members", "welcome");
        // The realm carries markup on purpose: the check further down expects it to reach the
        // login question letter for letter. The page's title "Denied" is what a side shows when
        // its user gives no login.
        return PageServer::answer("401 Unauthorized",
                                  "Content-Type: text/html\r\n"
                                  "WWW-Authenticate: Basic realm=\"Members <b>only</b>\"\r\n",
                                  "<html><head><title>Denied</title></head></html>");
    };
    const QByteArray home = server.url("/links");
    Pair p(home);
    QVERIFY(p.link(home));
    const auto logIn = [&](BrowserLogin& login) {
        login.user = QStringLiteral("ann");
        login.password = QString::fromUtf8(secret);
        // Without this flag the question counts as not answered, whatever user and password hold.
        login.answered = true;
    };
    p.a.logins().answer = logIn;
    // In the other row B has no answer set, which stands for a friend who cancels.
    if (friendAnswers)
        p.b.logins().answer = logIn;

    QVERIFY(clickTopLink(p.a, server.url("/members")));
    QTRY_COMPARE_WITH_TIMEOUT(p.a.pageTitle(), QStringLiteral("Members"), kTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(p.b.pageTitle(),
                              friendAnswers ? QStringLiteral("Members") : QStringLiteral("Denied"),
                              kTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(p.bothSettled(), kTimeout);
    QCOMPARE(p.a.addressText(), server.url("/members"));
    QCOMPARE(p.b.addressText(), server.url("/members"));

    // Each side's user was asked once, with who asks as the site says it.
    for (TestWindow* w : {&p.a, &p.b}) {
        // One question for each side, although the server refused the first request and had to be
        // asked again with the login.
        QCOMPARE(w->logins().asked.size(), 1);
        const BrowserLogin& asked = w->logins().asked.first();
        // Scheme, host and port without the path: the login is for the site, not for one page.
        QCOMPARE(asked.site, "http://" + server.authority());
        QCOMPARE(asked.realm, QByteArray("Members <b>only</b>"));
        QVERIFY(!asked.proxy);
    }
    // The password went to the site only: not over the link, not into a profile.
    QVERIFY(!p.proxy.clientBytes.contains(secret) && !p.proxy.targetBytes.contains(secret));
    for (TestWindow* w : {&p.a, &p.b})
        QVERIFY(!contents(w->folder() + QStringLiteral("/duosurf.ini")).contains(secret));
    // A side that logs in makes two requests, the refused one and the one with the login; a side
    // that cancels makes one. That is 2 + 2 = 4 when the friend answers and 2 + 1 = 3 when the
    // friend cancels.
    QCOMPARE(server.count("GET /members "), friendAnswers ? 4 : 3);
    VERIFY_ONLY_KNOWN_COMMANDS(p);
}

void TestSharedBrowsing::newTabOpensInTheViewAndIsFollowed_data()
{
    QTest::addColumn<QByteArray>("link");
    // The address the link itself shows under the mouse. In the second row it differs from the
    // page that opens: href "#" resolves to /opener#, while the script opens /page2.
    QTest::addColumn<QByteArray>("hovered");
    QTest::newRow("target=_blank") << topLink("/page2", "target='_blank'") << QByteArray("/page2");
    // Returning false keeps the click from also jumping to "#", which would be a second
    // navigation. No size is given to window.open, unlike in the popup tests below, so this counts
    // as a new tab.
    QTest::newRow("window.open on a click")
        << topLink("#", "onclick=\"window.open('/page2'); return false;\"")
        << QByteArray("/opener#");
}

// A link that wants a new tab has to replace the page in A's view instead, and from there be
// shared like any other navigation: announced to B once, loaded once on each side, with no extra
// window left over.
void TestSharedBrowsing::newTabOpensInTheViewAndIsFollowed()
{
    QFETCH(QByteArray, link);
    QFETCH(QByteArray, hovered);
    PageServer server;
    server.routes["/opener"] = [&](const QByteArray&) { return html("Opener", link); };
    const QByteArray home = server.url("/opener");
    Pair p(home);
    QVERIFY(p.link(home));

    QVERIFY(clickTopLink(p.a, server.url(hovered)));
    for (TestWindow* w : {&p.a, &p.b})
        QTRY_COMPARE_WITH_TIMEOUT((*w).pageTitle(), QStringLiteral("Page Two"), kTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(p.bothSettled(), kTimeout);
    QCOMPARE(p.a.addressText(), server.url("/page2"));
    QCOMPARE(p.b.addressText(), server.url("/page2"));
    QCOMPARE(p.sentByA().count("Navigate:" + server.url("/page2")), 1);
    // One request for each side. A third would mean that the address was also loaded somewhere
    // other than in the two views.
    QCOMPARE(server.count("GET /page2 "), 2);
    // The cast is unchecked and relies on the pair having put a WebEngineBrowser there; the popups
    // are asked of that class.
    auto* browser = static_cast<WebEngineBrowser*>(p.a->m_wndBrowser);
    QVERIFY(browser->popups().isEmpty());
    VERIFY_ONLY_KNOWN_COMMANDS(p);
}

// Passing a size to window.open makes it a popup rather than a tab. It must get a real window that
// can still talk to its opener, as login popups do, and must remain A's own business from opening
// to closing.
void TestSharedBrowsing::popupOpensInAWindowOfItsOwn()
{
    PageServer server;
    server.routes["/opener"] = [&](const QByteArray&) {
        // The listener turns the popup's message into the page title, where the test can read it:
        // "ok" becomes "Answer ok".
        return html("Opener",
                    topLink("#", "onclick=\"window.open('/popup', 'login', 'width=320,height=240');"
                                 " return false;\"") +
                        "<script>window.addEventListener('message', function (e) {"
                        " document.title = 'Answer ' + e.data; });</script>");
    };
    // The half second between the message and the closing is the time the test has to find the
    // popup open and look at it; with an immediate close it could miss the window altogether.
    server.routes["/popup"] = [&](const QByteArray&) {
        return html("Popup", "<script>window.addEventListener('load', function () {"
                             " window.opener.postMessage('ok', '*');"
                             " setTimeout(function () { window.close(); }, 500); });</script>");
    };
    const QByteArray home = server.url("/opener");
    Pair p(home);
    QVERIFY(p.link(home));
    auto* browser = static_cast<WebEngineBrowser*>(p.a->m_wndBrowser);

    QVERIFY(clickTopLink(p.a, home + "#"));
    QTRY_COMPARE_WITH_TIMEOUT(browser->popups().size(), 1, kTimeout);
    // Use this pointer only right here: the popup closes itself shortly afterwards, and the list
    // is then expected to be empty.
    WebEnginePopup* popup = browser->popups().first();
    QVERIFY(popup->isVisible());
    QVERIFY(popup->width() <= WebEnginePopup::kMaxSize.width());
    // The popup answers the page that opened it, then closes itself.
    QTRY_COMPARE_WITH_TIMEOUT(p.a.pageTitle(), QStringLiteral("Answer ok"), kTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(browser->popups().isEmpty(), kTimeout);

    // Nothing of it was shared: the friend stays on the page, the popup loaded once.
    QTRY_VERIFY_WITH_TIMEOUT(p.bothSettled(), kTimeout);
    // Home without "#", since the click handler returned false.
    QCOMPARE(p.a.addressText(), home);
    QCOMPARE(p.b.addressText(), home);
    QCOMPARE(p.b.pageTitle(), QStringLiteral("Opener"));
    QCOMPARE(server.count("GET /popup "), 1);
    // Looks through everything A sent, not just Navigate, so that the popup's address cannot slip
    // out in some other command either.
    for (const QByteArray& text : p.sentByA())
        QVERIFY2(!text.contains("/popup"), text.constData());
    VERIFY_ONLY_KNOWN_COMMANDS(p);
}

// The page behind the login opens in a popup, so the question belongs to A's user alone. B has
// nothing to load and therefore nothing to ask.
void TestSharedBrowsing::popupAsksForItsLoginOnThisSideOnly()
{
    PageServer server;
    server.routes["/opener"] = [&](const QByteArray&) {
        return html("Opener", topLink("#", "onclick=\"window.open('/members', 'login',"
                                           " 'width=320,height=240'); return false;\""));
    };
    server.routes["/members"] = [&](const QByteArray& head) {
        if (head.contains("\r\nAuthorization: Basic " + QByteArray("ann:pw").toBase64()))
            return html("Members", "welcome");
        return PageServer::answer("401 Unauthorized",
                                  "Content-Type: text/html\r\n"
                                  "WWW-Authenticate: Basic realm=\"Popup\"\r\n",
                                  "<html><head><title>Denied</title></head></html>");
    };
    const QByteArray home = server.url("/opener");
    Pair p(home);
    QVERIFY(p.link(home));
    const auto logIn = [](BrowserLogin& login) {
        login.user = QStringLiteral("ann");
        login.password = QStringLiteral("pw");
        login.answered = true;
    };
    // B would answer just as A does, so if B did load the page, it would show in the title as well
    // as in the list of questions.
    p.a.logins().answer = logIn;
    p.b.logins().answer = logIn;
    auto* browser = static_cast<WebEngineBrowser*>(p.a->m_wndBrowser);

    QVERIFY(clickTopLink(p.a, home + "#"));
    QTRY_COMPARE_WITH_TIMEOUT(browser->popups().size(), 1, kTimeout);
    // The window title follows the page's title, and "Members" is served only with the right
    // login. This popup does not close itself, so reading first() again on each try is in order.
    QTRY_COMPARE_WITH_TIMEOUT(browser->popups().first()->windowTitle(), QStringLiteral("Members"),
                              kTimeout);
    QCOMPARE(p.a.logins().asked.size(), 1);
    QCOMPARE(p.a.logins().asked.first().realm, QByteArray("Popup"));
    QTRY_VERIFY_WITH_TIMEOUT(p.bothSettled(), kTimeout);
    QVERIFY(p.b.logins().asked.isEmpty());
    QCOMPARE(p.b.pageTitle(), QStringLiteral("Opener"));
    VERIFY_ONLY_KNOWN_COMMANDS(p);
}

// A popup whose answer is a file has no page to show: the file is saved on A under its plain name,
// as the folder holds no other, and the empty window goes away by itself.
void TestSharedBrowsing::popupDownloadIsSavedHere()
{
    PageServer server;
    server.routes["/opener"] = [&](const QByteArray&) {
        return html("Opener", topLink("#", "onclick=\"window.open('/report', 'export',"
                                           " 'width=320,height=240'); return false;\""));
    };
    server.routes["/report"] = [&](const QByteArray&) {
        return PageServer::answer("200 OK",
                                  "Content-Type: text/csv\r\n"
                                  "Content-Disposition: attachment; filename=\"report.csv\"\r\n",
                                  "a,b\n1,2\n");
    };
    const QByteArray home = server.url("/opener");
    Pair p(home);
    QVERIFY(p.link(home));
    auto* browser = static_cast<WebEngineBrowser*>(p.a->m_wndBrowser);

    QVERIFY(clickTopLink(p.a, home + "#"));
    const QString saved = QDir(p.a.downloadFolder()).filePath(QStringLiteral("report.csv"));
    QTRY_COMPARE_WITH_TIMEOUT(contents(saved), QByteArray("a,b\n1,2\n"), kTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(
        p.a.boxes().texts().contains("The download is done:\n\n" + QFile::encodeName(saved)),
        kTimeout);
    // The window that was opened for the file alone goes.
    QTRY_VERIFY_WITH_TIMEOUT(browser->popups().isEmpty(), kTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(p.bothSettled(), kTimeout);
    QCOMPARE(p.b.addressText(), home);
    QCOMPARE(filesIn(p.b.downloadFolder()), QStringList());
    // The download continues from the answer the popup already got; asking again would count two,
    // and so would a request from B.
    QCOMPARE(server.count("GET /report "), 1);
    for (const QByteArray& text : p.sentByA())
        QVERIFY2(!text.contains("/report"), text.constData());
    VERIFY_ONLY_KNOWN_COMMANDS(p);
}

void TestSharedBrowsing::formPostIsNeverReplayed_data()
{
    QTest::addColumn<bool>("redirects");
    QTest::newRow("answer redirects with 303") << true;
    QTest::newRow("answer is a page") << false;
}

// Sending a form again could repeat what it does, such as an order, so B must not repeat it. What
// B may follow is the page a redirect leads to, since that is reached by a plain GET.
void TestSharedBrowsing::formPostIsNeverReplayed()
{
    QFETCH(bool, redirects);
    PageServer server;
    server.routes["/form"] = [&](const QByteArray&) {
        // A button has no address to show under the mouse, so its page sets the title to "Armed"
        // when the mouse arrives. The hidden field gives the form its data without any typing.
        return html("Form", "<form method='post' action='/post'>"
                            "<input type='hidden' name='q' value='duosurf'>"
                            "<button style='display:block;width:100%;height:200px'"
                            " onmouseover=\"document.title = 'Armed'\">send</button></form>");
    };
    server.routes["/post"] = [&](const QByteArray&) {
        // A 303 makes the browser fetch /done with GET, so the form's data is no longer part of
        // the navigation that ends there.
        if (redirects)
            return PageServer::answer("303 See Other", "Location: /done\r\n", QByteArray());
        return html("Posted", "posted");
    };
    server.routes["/done"] = [&](const QByteArray&) { return html("Done", "done"); };
    const QByteArray home = server.url("/form");
    Pair p(home);
    QVERIFY(p.link(home));

    QVERIFY(clickTopButton(p.a));
    if (redirects) {
        for (TestWindow* w : {&p.a, &p.b})
            QTRY_COMPARE_WITH_TIMEOUT((*w).pageTitle(), QStringLiteral("Done"), kTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(p.bothSettled(), kTimeout);
        QCOMPARE(p.a.addressText(), server.url("/done"));
        QCOMPARE(p.b.addressText(), server.url("/done"));
        QCOMPARE(p.sentByA().count("Navigate:" + server.url("/done")), 1);
        // One request from each side, as for any shared page.
        QCOMPARE(server.count("GET /done "), 2);
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(p.a.pageTitle(), QStringLiteral("Posted"), kTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(p.bothSettled(), kTimeout);
        // The two sides now differ on purpose: A shows the form's answer, B still has the form,
        // and A's status line tells its user so.
        QCOMPARE(p.a.addressText(), server.url("/post"));
        QCOMPARE(p.a->m_strStatus,
                 QByteArray("The form was sent from here only: your friend stays on the page "
                            "before."));
        QCOMPARE(p.b.addressText(), home);
        QCOMPARE(p.b.pageTitle(), QStringLiteral("Form"));
    }
    // The form went once, from A, with its data; the friend never asked for its address.
    QCOMPARE(server.count("POST /post "), 1);
    QCOMPARE(server.count("GET /post "), 0);
    QVERIFY(server.bodies.contains("q=duosurf"));
    QCOMPARE(p.sentByA().count("Navigate:" + server.url("/post")), 0);
    VERIFY_ONLY_KNOWN_COMMANDS(p);
}

// With GET the form's fields travel in the address, so loading it on B repeats nothing but a
// lookup and the navigation is shared in full.
void TestSharedBrowsing::formSentWithGetIsFollowed()
{
    // A search form: its address says everything, and the friend loads it too.
    PageServer server;
    server.routes["/form"] = [&](const QByteArray&) {
        return html("Form", "<form method='get' action='/search'>"
                            "<input type='hidden' name='q' value='duosurf'>"
                            "<button style='display:block;width:100%;height:200px'"
                            " onmouseover=\"document.title = 'Armed'\">find</button></form>");
    };
    // The route's key includes the query, so this page appears only if the form's field made it
    // into the address; B gets it from the address alone.
    server.routes["/search?q=duosurf"] = [&](const QByteArray&) { return html("Found", "found"); };
    const QByteArray home = server.url("/form");
    Pair p(home);
    QVERIFY(p.link(home));

    QVERIFY(clickTopButton(p.a));
    const QByteArray found = server.url("/search?q=duosurf");
    for (TestWindow* w : {&p.a, &p.b})
        QTRY_COMPARE_WITH_TIMEOUT((*w).pageTitle(), QStringLiteral("Found"), kTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(p.bothSettled(), kTimeout);
    QCOMPARE(p.a.addressText(), found);
    QCOMPARE(p.b.addressText(), found);
    QCOMPARE(p.sentByA().count("Navigate:" + found), 1);
    QCOMPARE(server.count("GET /search?q=duosurf "), 2);
    VERIFY_ONLY_KNOWN_COMMANDS(p);
}

// The .moc file is included below because the class with Q_OBJECT is defined in this source file
// and not in a header.
DUOSURF_ENGINE_TEST_MAIN(TestSharedBrowsing)

#include "tst_sharedbrowsing.moc"
