/*
 * Checks one WebEngineBrowser at a time, or two side by side for their storage, against a local
 * page server, by the events it reports. EventLog is connected before the first navigation and
 * writes the signals down as lines in the order they arrive. A typical test starts a navigation,
 * polls until the log shows that the address has completed and the browser is idle, and then
 * compares the announcements and completions with what it expects; where an address comes up
 * twice, it first notes the log's length and looks from there. Every navigation announced has to
 * complete before idle is reported, because the program counts them. Server and storage are made
 * anew for each test, and the browser must be gone before its storage is removed.
 */
#include <QApplication>
#include <QByteArrayList>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QWidget>

#include <chrono>
#include <memory>

#include "browser/webenginebrowser.h"
#include "support/enginetestmain.h"
#include "support/pageserver.h"

using namespace Qt::StringLiterals;

namespace {

// The upper limit in milliseconds for each wait. A wait ends as soon as its condition holds, so
// the full time is spent only on a failure.
constexpr int kTimeout = 20000;

// Every event of a browser as one line: "before URL", "complete URL", "progress P",
// "title T", "status S", "command C 0|1".
class EventLog : public QObject
{
    Q_OBJECT

public:
    // The log must be created after the browser and before the first navigation, since signals
    // sent earlier are lost. With the log as context object, the connections end when either of
    // the two is destroyed.
    explicit EventLog(CWebBrowser2* browser)
    {
        connect(browser, &CWebBrowser2::BeforeNavigate2, this,
                [this](const QByteArray& url, int flags) {
                    lines.append("before " + url);
                    // The flags go into a list of their own so that the entries in lines remain
                    // exactly "before URL" and "complete URL", which the searches below compare as
                    // a whole.
                    flagged.append("before " + url + ' ' + QByteArray::number(flags));
                });
        connect(browser, &CWebBrowser2::DocumentComplete, this,
                [this](const QByteArray& url, int flags) {
                    lines.append("complete " + url);
                    flagged.append("complete " + url + ' ' + QByteArray::number(flags));
                });
        connect(browser, &CWebBrowser2::ProgressChange, this, [this](int progress, int maximum) {
            lines.append("progress " + QByteArray::number(progress));
            // A failure here marks the test as failed but returns only from this lambda; the test
            // function itself runs on.
            QCOMPARE(maximum, 100);
        });
        connect(browser, &CWebBrowser2::TitleChange, this,
                [this](const QByteArray& title) { lines.append("title " + title); });
        connect(browser, &CWebBrowser2::StatusTextChange, this,
                [this](const QByteArray& text) { lines.append("status " + text); });
        connect(browser, &CWebBrowser2::CommandStateChange, this, [this](int command, bool on) {
            lines.append("command " + QByteArray::number(command) + (on ? " 1" : " 0"));
        });
    }

    // The payloads of the lines of one kind, from line `from` on.
    QByteArrayList of(const QByteArray& kind, qsizetype from = 0) const
    {
        // The space is part of the match and is cut off with the kind: from "progress 0" the kind
        // "progress" leaves "0". The result has its own indexes, which are not positions in lines.
        QByteArrayList found;
        for (qsizetype i = from; i < lines.size(); ++i) {
            if (lines[i].startsWith(kind + ' '))
                found.append(lines[i].mid(kind.size() + 1));
        }
        return found;
    }

    // From line `from` on: `url` has completed and the browser has then reported that
    // nothing loads.
    bool idleAfter(const QByteArray& url, qsizetype from = 0) const
    {
        // The idle report is searched for from the completion onwards, so an earlier "progress 0"
        // does not count. Pass `from` when the address has completed before, or the old entry
        // satisfies the check at once.
        const qsizetype complete = lines.indexOf("complete " + url, from);
        return complete >= 0 && lines.indexOf("progress 0", complete) >= 0;
    }

    // Counts as the program does, a navigation up for each BeforeNavigate2, down for each
    // DocumentComplete; fails if the browser reports that nothing loads while one is open.
    bool balanced(QByteArray* why) const
    {
        // A replaced load, for example, gives before, before, complete, complete and then idle:
        // the count goes 1, 2, 1, 0, which passes. Had idle come after the first completion, the
        // count would be 1 there and the check would fail.
        int open = 0;
        for (const QByteArray& line : lines) {
            if (line.startsWith("before "))
                ++open;
            else if (line.startsWith("complete "))
                --open;
            else if (line == "progress 0" && open != 0) {
                *why = "progress 0 with " + QByteArray::number(open) + " open: " + lines.join('\n');
                return false;
            }
        }
        *why = QByteArray::number(open) + " left open: " + lines.join('\n');
        // A negative count means a completion that was not announced, and fails as well. The text
        // in why is set in either case, but is of use only on a failure.
        return open == 0;
    }

    // The last state reported for a command, or -1.
    int commandState(int command) const
    {
        // Searches backwards, so the newest report wins. The space after the number keeps command
        // 1 from matching 10. Since -1 differs from 0, a test that expects a command to be off
        // also demands that the browser reported it at all.
        const QByteArrayList states = of("command");
        for (qsizetype i = states.size() - 1; i >= 0; --i) {
            if (states[i].startsWith(QByteArray::number(command) + ' '))
                return states[i].endsWith(" 1") ? 1 : 0;
        }
        return -1;
    }

    // Entries are only ever appended, so a position noted earlier stays valid as the start of what
    // came after it.
    QByteArrayList lines;
    // "before URL FLAGS" and "complete URL FLAGS", with the events' navigation flags.
    QByteArrayList flagged;
};

// Stands in for the desktop's default browser.
class DesktopBrowser : public QObject
{
    Q_OBJECT

public:
    // Qt calls the slot by its name, "open", for each http or https address that is passed to
    // QDesktopServices::openUrl, so renaming the slot means changing the strings here.
    DesktopBrowser()
    {
        QDesktopServices::setUrlHandler(u"http"_s, this, "open");
        QDesktopServices::setUrlHandler(u"https"_s, this, "open");
    }
    // The handlers apply to the whole process; they are taken back so that none is left pointing
    // to an object that is gone.
    ~DesktopBrowser() override
    {
        QDesktopServices::unsetUrlHandler(u"http"_s);
        QDesktopServices::unsetUrlHandler(u"https"_s);
    }
    // Stays empty as long as nothing was handed to the desktop.
    QList<QUrl> opened;

public slots:
    void open(const QUrl& url) { opened.append(url); }
};

// The engine writes its last files into the storage folder a moment after the browser has
// gone, which can spoil a removal under way: it is tried again until it succeeds.
void removeStorage(QTemporaryDir& storage)
{
    // The folder object must not try to remove the folder itself later, as the loop below does it.
    // A folder that is already gone counts as removed. The browser using it has to be destroyed
    // before, or new files can keep appearing.
    storage.setAutoRemove(false);
    const QString path = storage.path();
    QTRY_VERIFY_WITH_TIMEOUT(QDir(path).removeRecursively(), kTimeout);
}

// A macro rather than a function, because QVERIFY2 leaves the function it stands in when it fails,
// and that has to be the test.
#define QVERIFY_BALANCED(log)                                                                      \
    do {                                                                                           \
        QByteArray why;                                                                            \
        QVERIFY2((log).balanced(&why), why.constData());                                           \
    } while (false)

} // namespace

class TestWebEngine : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs init() and cleanup() around each test function and, for those with data, around
    // each row, so no row sees another's requests, cookies or history.
    void init();
    void cleanup();
    void pageLoad_data();
    void pageLoad();
    void lateFrame_data();
    void lateFrame();
    void navigationReplacingALoad();
    void stopEndsTheLoad();
    void backAndForward();
    void newWindowLink();
    void separateStorage();
    void jumpWithinThePage_data();
    void jumpWithinThePage();
    void navigationThatNeverStarts_data();
    void navigationThatNeverStarts();
    void loadHoldsTheWindowsRepaint();
    void whoCausedANavigation_data();
    void whoCausedANavigation();

private:
    // The defaults are the program's own limits. Tests pass others to make a timeout happen
    // quickly or to put it out of reach.
    std::unique_ptr<WebEngineBrowser>
    makeBrowser(std::chrono::milliseconds lateFrameTimeout = WebEngineBrowser::kLateFrameTimeout,
                std::chrono::milliseconds startTimeout = WebEngineBrowser::kStartTimeout);

    // Its list of requests starts empty for each row, which the tests rely on when they wait for
    // the first request or count them.
    std::unique_ptr<PageServer> m_server;
    // Held by pointer so that cleanup() decides when it goes, after the test's browser.
    std::unique_ptr<QTemporaryDir> m_storage;
    QElapsedTimer m_clock;
};

std::unique_ptr<WebEngineBrowser>
TestWebEngine::makeBrowser(std::chrono::milliseconds lateFrameTimeout,
                           std::chrono::milliseconds startTimeout)
{
    // The first address is the home page that GoHome() loads. The caller owns the browser, and as
    // a local of the test it is destroyed before cleanup() removes the storage.
    auto browser = std::make_unique<WebEngineBrowser>(
        nullptr, m_server->url("/page1"), m_storage->path(), lateFrameTimeout, startTimeout);
    // The mouse tests click at fixed points such as (50, 50) and (60, 300), which have to lie
    // inside a shown view.
    browser->widget()->resize(640, 480);
    browser->widget()->show();
    return browser;
}

void TestWebEngine::init()
{
    m_server = std::make_unique<PageServer>();
    m_storage = std::make_unique<QTemporaryDir>();
    QVERIFY(m_storage->isValid());
    m_clock.start();
}

// By now the test function has returned and its browser is gone, so the storage can be cleared.
// The pointer is reset last because the removal still needs the folder's path.
void TestWebEngine::cleanup()
{
    qInfo("%s took %lld ms", QTest::currentTestFunction(), m_clock.elapsed());
    m_server.reset();
    removeStorage(*m_storage);
    m_storage.reset();
}

void TestWebEngine::pageLoad_data()
{
    // %1 stands for the server's "127.0.0.1:port".
    QTest::addColumn<QString>("address");
    // Both lists are in the order of the events. The two differ where navigations nest or are
    // redirected, so they are kept apart.
    QTest::addColumn<QByteArrayList>("announced");
    QTest::addColumn<QByteArrayList>("completed");
    QTest::addColumn<QByteArray>("title");

    QTest::newRow("plain page") << u"http://%1/page1"_s << QByteArrayList{"/page1"}
                                << QByteArrayList{"/page1"} << QByteArray("Page One");
    // The browser has to add the scheme itself: the events are expected with the full http
    // address.
    QTest::newRow("address without scheme") << u"%1/page1"_s << QByteArrayList{"/page1"}
                                            << QByteArrayList{"/page1"} << QByteArray("Page One");
    // The frame is announced after its page but completes before it, as a page is not finished
    // until its frames are. The page's own address is therefore last in the list, which is the one
    // the test waits for.
    QTest::newRow("page with a frame")
        << u"http://%1/framed"_s << QByteArrayList{"/framed", "/child"}
        << QByteArrayList{"/child", "/framed"} << QByteArray("Framed");
    // The redirect goes on the same navigation: one announcement, completed where it ends.
    QTest::newRow("redirect") << u"http://%1/redirect"_s << QByteArrayList{"/redirect"}
                              << QByteArrayList{"/page2"} << QByteArray("Page Two");
}

// Loads each address once in a new browser and checks the complete run of events: announcements,
// completions, progress and title.
void TestWebEngine::pageLoad()
{
    QFETCH(QString, address);
    QFETCH(QByteArrayList, announced);
    QFETCH(QByteArrayList, completed);
    QFETCH(QByteArray, title);
    // Turns the table's paths into full addresses, which are known only now because the server's
    // port is not fixed in the table.
    for (QByteArray& path : announced)
        path = m_server->url(path);
    for (QByteArray& path : completed)
        path = m_server->url(path);

    auto browser = makeBrowser();
    EventLog log(browser.get());
    browser->Navigate(address.arg(QString::fromUtf8(m_server->authority())).toUtf8());

    QTRY_VERIFY_WITH_TIMEOUT(log.idleAfter(completed.last()), kTimeout);
    QCOMPARE(log.of("before"), announced);
    QCOMPARE(log.of("complete"), completed);
    QVERIFY_BALANCED(log);
    // While loading, progress never reads as idle; it does once, at the end.
    QCOMPARE(log.of("progress").count("0"), 1);
    QCOMPARE(log.of("progress").last(), QByteArray("0"));
    // The title may come after the idle report, so it is waited for. As long as there is none, the
    // index is -1 and value() returns an empty array instead of reading outside the list.
    QTRY_COMPARE_WITH_TIMEOUT(log.of("title").value(log.of("title").size() - 1), title, kTimeout);
}

void TestWebEngine::lateFrame_data()
{
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<QByteArray>("frame");
    // How long the browser waits for a frame that was added late before it completes that frame
    // itself.
    QTest::addColumn<int>("timeoutMs");

    // A timeout far beyond the wait: the frame's own load event must complete it.
    QTest::newRow("frame that loads") << QByteArray("/late") << QByteArray("/child-late") << 600000;
    // The server gives this frame no page. The timeout is again ten minutes against a wait of 20
    // seconds, so the failure itself has to complete the frame.
    QTest::newRow("frame that fails") << QByteArray("/late-drop") << QByteArray("/drop") << 600000;
    // Never answered: only the timeout completes it.
    QTest::newRow("frame that never loads")
        << QByteArray("/late-hang") << QByteArray("/hang") << 300;
}

// A frame that the page adds once it has loaded starts a second round of events. The page must
// have completed by itself first; then the frame alone is announced and completed, however its
// load ends, so that the browser does not stay busy for good.
void TestWebEngine::lateFrame()
{
    QFETCH(QByteArray, page);
    QFETCH(QByteArray, frame);
    QFETCH(int, timeoutMs);
    const QByteArray pageUrl = m_server->url(page);
    const QByteArray frameUrl = m_server->url(frame);

    auto browser = makeBrowser(std::chrono::milliseconds(timeoutMs));
    EventLog log(browser.get());
    browser->Navigate(pageUrl);
    QTRY_VERIFY_WITH_TIMEOUT(log.idleAfter(pageUrl), kTimeout);
    // The first idle report separates the two rounds: what follows it belongs to the frame.
    const qsizetype pageDone = log.lines.indexOf("progress 0");
    QCOMPARE(log.of("complete"), QByteArrayList{pageUrl});

    QTRY_VERIFY_WITH_TIMEOUT(log.idleAfter(frameUrl, pageDone), kTimeout);
    QCOMPARE(log.of("before", pageDone), QByteArrayList{frameUrl});
    QCOMPARE(log.of("complete", pageDone), QByteArrayList{frameUrl});
    QVERIFY_BALANCED(log);
}

void TestWebEngine::navigationReplacingALoad()
{
    // A page that never arrives, replaced by another: both announced, both completed.
    auto browser = makeBrowser();
    EventLog log(browser.get());
    const QByteArray hang = m_server->url("/hang");
    const QByteArray page1 = m_server->url("/page1");
    browser->Navigate(hang);
    // Waits until the server has the request, so that the load is really under way when the next
    // one replaces it.
    QTRY_VERIFY_WITH_TIMEOUT(m_server->requests.size() == 1, kTimeout);
    browser->Navigate(page1);

    QTRY_VERIFY_WITH_TIMEOUT(log.idleAfter(page1), kTimeout);
    // The abandoned page completes before the new one, although it never arrived. Without that
    // completion the program's count would stay at one. The extra parentheses keep the comma in
    // the list from splitting the macro's arguments.
    QCOMPARE(log.of("before"), (QByteArrayList{hang, page1}));
    QCOMPARE(log.of("complete"), (QByteArrayList{hang, page1}));
    QVERIFY_BALANCED(log);
}

// Stopping a load that gets no answer must still complete it and report idle, or whoever counts
// navigations would wait for it for ever.
void TestWebEngine::stopEndsTheLoad()
{
    auto browser = makeBrowser();
    EventLog log(browser.get());
    const QByteArray hang = m_server->url("/hang");
    browser->Navigate(hang);
    QTRY_VERIFY_WITH_TIMEOUT(m_server->requests.size() == 1, kTimeout);
    browser->Stop();

    QTRY_VERIFY_WITH_TIMEOUT(log.idleAfter(hang), kTimeout);
    QCOMPARE(log.of("before"), QByteArrayList{hang});
    QCOMPARE(log.of("complete"), QByteArrayList{hang});
    QVERIFY_BALANCED(log);
}

// Walks a history of two pages: home, second page, back, forward, refresh. Each step must be
// announced like a normal load, and the two command states must match the place in the history
// after it.
void TestWebEngine::backAndForward()
{
    auto browser = makeBrowser();
    EventLog log(browser.get());
    const QByteArray page1 = m_server->url("/page1");
    const QByteArray page2 = m_server->url("/page2");

    browser->GoHome();
    QTRY_VERIFY_WITH_TIMEOUT(log.idleAfter(page1), kTimeout);
    QCOMPARE(log.of("before"), QByteArrayList{page1});
    // Expects a report that says off; with no report at all the value would be -1 and the test
    // would fail.
    QCOMPARE(log.commandState(CWebBrowser2::CSC_NAVIGATEBACK), 0);
    QCOMPARE(log.commandState(CWebBrowser2::CSC_NAVIGATEFORWARD), 0);

    browser->Navigate(page2);
    QTRY_VERIFY_WITH_TIMEOUT(log.idleAfter(page2), kTimeout);
    // Polled, since the command's state may be reported after the browser has become idle.
    QTRY_COMPARE_WITH_TIMEOUT(log.commandState(CWebBrowser2::CSC_NAVIGATEBACK), 1, kTimeout);
    QCOMPARE(log.commandState(CWebBrowser2::CSC_NAVIGATEFORWARD), 0);

    // Page one has already completed once. Without this mark the wait below would be satisfied by
    // that first load, before going back has done anything.
    qsizetype from = log.lines.size();
    browser->GoBack();
    QTRY_VERIFY_WITH_TIMEOUT(log.idleAfter(page1, from), kTimeout);
    QCOMPARE(log.of("before", from), QByteArrayList{page1});
    QTRY_COMPARE_WITH_TIMEOUT(log.commandState(CWebBrowser2::CSC_NAVIGATEFORWARD), 1, kTimeout);
    QCOMPARE(log.commandState(CWebBrowser2::CSC_NAVIGATEBACK), 0);

    from = log.lines.size();
    browser->GoForward();
    QTRY_VERIFY_WITH_TIMEOUT(log.idleAfter(page2, from), kTimeout);
    QCOMPARE(log.of("before", from), QByteArrayList{page2});
    QTRY_COMPARE_WITH_TIMEOUT(log.commandState(CWebBrowser2::CSC_NAVIGATEBACK), 1, kTimeout);
    QCOMPARE(log.commandState(CWebBrowser2::CSC_NAVIGATEFORWARD), 0);

    // A refresh leaves the address as it is, so only the mark tells its events from those of the
    // load before.
    from = log.lines.size();
    browser->Refresh();
    QTRY_VERIFY_WITH_TIMEOUT(log.idleAfter(page2, from), kTimeout);
    QCOMPARE(log.of("before", from), QByteArrayList{page2});
    QVERIFY_BALANCED(log);
}

// Clicks a link that asks for a new window and checks the three places it could go to: this view,
// another window of the program, or the desktop's browser. Only the first is right.
void TestWebEngine::newWindowLink()
{
    DesktopBrowser desktop;
    auto browser = makeBrowser();
    EventLog log(browser.get());
    const QByteArray page = m_server->url("/newwin");
    const QByteArray target = m_server->url("/page2");
    browser->Navigate(page);
    QTRY_VERIFY_WITH_TIMEOUT(log.idleAfter(page), kTimeout);
    // Counted just before the click, so that windows which exist for other reasons do not matter.
    const qsizetype windows = QApplication::topLevelWidgets().size();

    // The engine takes its input in an inner widget, which the view names as its focus proxy;
    // mouse events sent to the outer widget would not reach the page. The QPointer turns null if
    // the engine replaces that widget.
    QPointer<QWidget> surface = browser->widget()->focusProxy();
    QVERIFY(surface);
    QTest::mouseMove(surface, QPoint(50, 50));
    // The link's address in the status text shows that the page has noticed the mouse over it; a
    // click sent earlier could go nowhere.
    QTRY_VERIFY_WITH_TIMEOUT(log.of("status").contains(target), kTimeout);
    QTest::mouseClick(surface, Qt::LeftButton, {}, QPoint(50, 50));

    // The link's new tab opens in this view, as a navigation like any other, and nowhere else.
    QTRY_VERIFY_WITH_TIMEOUT(log.idleAfter(target), kTimeout);
    QCOMPARE(log.of("before"), (QByteArrayList{page, target}));
    QCOMPARE(QApplication::topLevelWidgets().size(), windows);
    QVERIFY(desktop.opened.isEmpty());
    QVERIFY_BALANCED(log);
}

void TestWebEngine::separateStorage()
{
    // Two browsers of one process with folders of their own share no cookies.
    QTemporaryDir otherStorage;
    QVERIFY(otherStorage.isValid());
    auto first = makeBrowser();
    // It has no home page, as this test does not call GoHome() on it.
    auto second = std::make_unique<WebEngineBrowser>(nullptr, QByteArray(), otherStorage.path());
    EventLog firstLog(first.get());
    EventLog secondLog(second.get());
    const QByteArray setCookie = m_server->url("/setcookie");
    const QByteArray page1 = m_server->url("/page1");

    // The first browser gets a cookie and then asks for a page that would send it back; the second
    // asks the same server for the same page without ever having been given one.
    first->Navigate(setCookie);
    QTRY_VERIFY_WITH_TIMEOUT(firstLog.idleAfter(setCookie), kTimeout);
    first->Navigate(page1);
    QTRY_VERIFY_WITH_TIMEOUT(firstLog.idleAfter(page1), kTimeout);
    second->Navigate(page1);
    QTRY_VERIFY_WITH_TIMEOUT(secondLog.idleAfter(page1), kTimeout);

    QByteArrayList cookiesOfPage1;
    for (const QByteArray& request : m_server->requests) {
        if (!request.startsWith("GET /page1 "))
            continue;
        // Takes the header's value from the raw request: 10 is the length of the line break and
        // "Cookie: " together, and the value ends at the next carriage return. A request without
        // the header adds an empty entry, so the positions still match the order of the requests.
        const qsizetype at = request.indexOf("\r\nCookie: ");
        cookiesOfPage1.append(at < 0 ? QByteArray() : request.mid(at + 10).split('\r').first());
    }
    QCOMPARE(cookiesOfPage1, (QByteArrayList{"who=first", QByteArray()}));
    // Both folders must have been written to; otherwise the missing cookie could come from storage
    // that was not used at all.
    QVERIFY(!QDir(m_storage->path()).isEmpty());
    QVERIFY(!QDir(otherStorage.path()).isEmpty());
    // Both browsers have to be gone before the second folder is removed here. The first folder is
    // left to cleanup().
    first.reset();
    second.reset();
    removeStorage(otherStorage);
}

void TestWebEngine::jumpWithinThePage_data()
{
    // The enum below is local to this function, so the test compares with its plain numbers 0, 1
    // and 2. Changing the order here means changing it there.
    QTest::addColumn<int>("how");
    QTest::addColumn<QByteArray>("to");
    enum
    {
        ByNavigate,
        ByLink,
        ByHistory
    };
    QTest::newRow("Navigate to a fragment") << int(ByNavigate) << QByteArray("/anchors#x");
    QTest::newRow("link to a fragment") << int(ByLink) << QByteArray("/anchors#x");
    // Goes from /anchors#x to /anchors, so the address expected is the one without a fragment.
    QTest::newRow("back from a fragment") << int(ByHistory) << QByteArray("/anchors");
}

// A move between places in one page loads nothing, yet the program needs the same announcement and
// completion as for a load to keep its count and its address right.
void TestWebEngine::jumpWithinThePage()
{
    QFETCH(int, how);
    QFETCH(QByteArray, to);
    const QByteArray page = m_server->url("/anchors");
    const QByteArray target = m_server->url(to);
    auto browser = makeBrowser();
    EventLog log(browser.get());
    browser->Navigate(page);
    QTRY_VERIFY_WITH_TIMEOUT(log.idleAfter(page), kTimeout);
    // Back needs an entry to return from, so the fragment is visited first; its events lie before
    // the mark and are not counted.
    if (how == 2) {
        browser->Navigate(page + "#x");
        QTRY_VERIFY_WITH_TIMEOUT(log.idleAfter(page + "#x"), kTimeout);
    }
    const qsizetype from = log.lines.size();
    if (how == 0) {
        browser->Navigate(target);
    } else if (how == 1) {
        QPointer<QWidget> surface = browser->widget()->focusProxy();
        QVERIFY(surface);
        // From off the link onto it, so that the page sees the mouse arrive; it takes the
        // click once it reports the link under the mouse.
        QTest::mouseMove(surface, QPoint(60, 300));
        QTest::mouseMove(surface, QPoint(50, 50));
        QTRY_VERIFY_WITH_TIMEOUT(log.of("status").contains(target), kTimeout);
        QTest::mouseClick(surface, Qt::LeftButton, {}, QPoint(50, 50));
    } else {
        browser->GoBack();
    }

    // Reported as a navigation of its own: announced, completed, then idle.
    QTRY_VERIFY_WITH_TIMEOUT(log.idleAfter(target, from), kTimeout);
    QCOMPARE(log.of("before", from), QByteArrayList{target});
    QCOMPARE(log.of("complete", from), QByteArrayList{target});
    // The lists above are separate for each kind and do not show which came first, so the order is
    // checked on its own.
    QVERIFY(log.lines.indexOf("before " + target, from) <
            log.lines.indexOf("complete " + target, from));
    QVERIFY_BALANCED(log);
    // The page was not loaded again.
    qsizetype fetched = 0;
    // Adds 1 for each match. Browsers do not send the fragment to the server, so a second load,
    // with or without it, would be counted here as well.
    for (const QByteArray& request : std::as_const(m_server->requests))
        fetched += request.startsWith("GET /anchors ");
    QCOMPARE(fetched, 1);
}

void TestWebEngine::whoCausedANavigation_data()
{
    // The page loaded first; the link clicked in it (none: nothing is clicked); whether the
    // own Back follows; the event expected last, with its flags.
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<QByteArray>("link");
    QTest::addColumn<bool>("back");
    // A kind and a path, such as "before /spa/1a"; the test puts the server's address in between
    // and the flags at the end.
    QTest::addColumn<QByteArray>("event");
    QTest::addColumn<int>("flags");
    QTest::newRow("click on a link that moves the site")
        << QByteArray("/spa") << QByteArray("/spa/1a") << false << QByteArray("before /spa/1a")
        << int(CWebBrowser2::NavUserCaused);
    // Back pressed in the program counts as the user's doing, just like a click in the page.
    QTest::newRow("own Back within the site")
        << QByteArray("/spa") << QByteArray("/spa/1a") << true << QByteArray("before /spa")
        << int(CWebBrowser2::NavUserCaused);
    // Opened at the fragment, the page has the link to /page2 at the point that is clicked; opened
    // without it, the link to #x is there, as the test of jumps above uses it.
    QTest::newRow("click on a link to another page")
        << QByteArray("/anchors#x") << QByteArray("/page2") << false << QByteArray("before /page2")
        << int(CWebBrowser2::NavUserCaused);
    // Nobody clicked, so the flags must tell this move apart from one the user asked for; the same
    // holds for the late frame in the next row.
    QTest::newRow("the site's script moves it")
        << QByteArray("/pushes-itself") << QByteArray() << false
        << QByteArray("complete /pushes-itself/moved") << int(CWebBrowser2::NavPageOnly);
    QTest::newRow("frame added after the load")
        << QByteArray("/late") << QByteArray() << false << QByteArray("complete /child-late")
        << int(CWebBrowser2::NavFrame);
    QTest::newRow("the program's own load")
        << QByteArray("/page2") << QByteArray() << false << QByteArray("complete /page2")
        << int(CWebBrowser2::NavNone);
}

// Repeats a row's steps, a load, perhaps a click, perhaps Back, and looks for one event with
// exactly the flags expected. The flags are how a receiver of the events can tell what the user
// did from what the page or the program did.
void TestWebEngine::whoCausedANavigation()
{
    QFETCH(QByteArray, page);
    QFETCH(QByteArray, link);
    QFETCH(bool, back);
    QFETCH(QByteArray, event);
    QFETCH(int, flags);
    // For "before /spa/1a" the kind is "before" and the path starts one place after the space,
    // giving "before", the full address of /spa/1a and the number of the flags, separated by
    // spaces.
    const QByteArray kind = event.left(event.indexOf(' '));
    const QByteArray expected =
        kind + ' ' + m_server->url(event.mid(kind.size() + 1)) + ' ' + QByteArray::number(flags);
    auto browser = makeBrowser();
    EventLog log(browser.get());
    browser->Navigate(m_server->url(page));
    // The click has to wait until the page is idle, or the link may not be there yet. Rows without
    // a link go straight to the check.
    if (!link.isEmpty()) {
        QTRY_VERIFY_WITH_TIMEOUT(log.idleAfter(m_server->url(page)), kTimeout);
        QPointer<QWidget> surface = browser->widget()->focusProxy();
        QVERIFY(surface);
        // The mouse starts away from the link, so that moving onto it is a change the page
        // notices.
        QTest::mouseMove(surface, QPoint(60, 300));
        QTest::mouseMove(surface, QPoint(50, 50));
        QTRY_VERIFY_WITH_TIMEOUT(log.of("status").contains(m_server->url(link)), kTimeout);
        QTest::mouseClick(surface, Qt::LeftButton, {}, QPoint(50, 50));
        QTRY_VERIFY_WITH_TIMEOUT(log.idleAfter(m_server->url(link)), kTimeout);
    }
    if (back)
        browser->GoBack();
    // Polls, because the event may still be on its way, and prints all flagged events if it does
    // not come.
    QTRY_VERIFY2_WITH_TIMEOUT(log.flagged.contains(expected), log.flagged.join('\n').constData(),
                              kTimeout);
    // Completed, and nothing left loading.
    QTRY_VERIFY_WITH_TIMEOUT(log.idleAfter(m_server->url(event.mid(kind.size() + 1))), kTimeout);
    QVERIFY_BALANCED(log);
}

void TestWebEngine::navigationThatNeverStarts_data()
{
    QTest::addColumn<QByteArray>("address");
    QTest::newRow("scheme only") << QByteArray("http:");
    QTest::newRow("no host") << QByteArray("http://");
    // The length is given because the text would otherwise end at the NUL: 17 bytes up to the last
    // slash, then a, NUL and b, make 20.
    QTest::newRow("NUL byte") << QByteArray("http://127.0.0.1/a\0b", 20);
    // The letters alone reach the limit, so the 17 bytes in front of them put the address over it.
    QTest::newRow("longer than the engine takes")
        << "http://127.0.0.1/" + QByteArray(WebEngineBrowser::kMaxUrlBytes, 'a');
    // Refused by the engine itself, without a word: only the bounded wait ends it.
    QTest::newRow("script address") << QByteArray("javascript:void(0)");
}

// For such an address the engine starts no load, so no events would come from it. The browser must
// still report idle, without announcing or completing anything, and take the next address
// normally.
void TestWebEngine::navigationThatNeverStarts()
{
    QFETCH(QByteArray, address);
    const QByteArray page1 = m_server->url("/page1");
    // A shorter bound than the program's, still well above the time a load takes to begin.
    auto browser =
        makeBrowser(WebEngineBrowser::kLateFrameTimeout, std::chrono::milliseconds(1000));
    EventLog log(browser.get());
    browser->Navigate(page1);
    QTRY_VERIFY_WITH_TIMEOUT(log.idleAfter(page1), kTimeout);
    qsizetype from = log.lines.size();

    // Ends as a load that failed before it began: the browser reports that nothing loads.
    browser->Navigate(address);
    QTRY_VERIFY_WITH_TIMEOUT(log.lines.indexOf("progress 0", from) >= 0, kTimeout);
    // Neither event may appear: an announcement alone would leave the count at one, a completion
    // alone would take it below zero.
    QVERIFY(log.of("before", from).isEmpty());
    QVERIFY(log.of("complete", from).isEmpty());

    // The browser goes on as before.
    const QByteArray page2 = m_server->url("/page2");
    from = log.lines.size();
    browser->Navigate(page2);
    QTRY_VERIFY_WITH_TIMEOUT(log.idleAfter(page2, from), kTimeout);
    QCOMPARE(log.of("before", from), QByteArrayList{page2});
    QVERIFY_BALANCED(log);
}

namespace {

// A control that counts its paints.
class Counted : public QWidget
{
public:
    using QWidget::QWidget;
    // Only the increase between two readings matters, as the system decides how often a window is
    // painted when it is first shown.
    int paints = 0;

protected:
    void paintEvent(QPaintEvent*) override { ++paints; }
};

} // namespace

// Places an ordinary control next to the browser in one window and uses its paint count to see
// when the window is repainted around the start of a load.
void TestWebEngine::loadHoldsTheWindowsRepaint()
{
    QWidget window;
    window.resize(640, 520);
    // The window owns the control and deletes it. The browser below is a local declared after the
    // window, so it is destroyed first, while its parent still exists.
    auto* control = new Counted(&window);
    control->setGeometry(0, 0, 640, 40);
    WebEngineBrowser browser(&window, m_server->url("/page1"), m_storage->path());
    browser.widget()->setGeometry(0, 40, 640, 480);
    EventLog log(&browser);
    window.show();
    // A window that is not exposed is not painted, which would make the comparison of the counts
    // meaningless.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QByteArray page1 = m_server->url("/page1");
    browser.Navigate(page1);
    QTRY_VERIFY_WITH_TIMEOUT(log.idleAfter(page1), kTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(control->paints > 0, kTimeout);
    const int before = control->paints;

    // What the window is to show when a load has been asked for waits for the engine's first
    // steps of the load, and is painted once they have had their turn.
    const QByteArray page2 = m_server->url("/page2");
    browser.Navigate(page2);
    // Asks for a repaint, and the next line delivers the request at once. Without the hold, the
    // control would be painted there and then.
    control->update();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    // No event loop has run since Navigate(), so the hold has to be in place by the time that call
    // returns.
    QCOMPARE(control->paints, before);
    // Waiting runs the event loop, which gives the engine its turn. The hold must then end by
    // itself and the repaint asked for above must not be lost.
    QTRY_VERIFY_WITH_TIMEOUT(control->paints > before, kTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(log.idleAfter(page2), kTimeout);
}

DUOSURF_ENGINE_TEST_MAIN(TestWebEngine)

#include "tst_webengine.moc"
