#include "support/enginepair.h"

#include <QElapsedTimer>
#include <QTest>

#include "browser/webenginebrowser.h"
#include "link/commandtable.h"
#include "support/pageserver.h"

namespace enginepair {

QByteArray html(const QByteArray& title, const QByteArray& body)
{
    return PageServer::answer("200 OK", "Content-Type: text/html\r\n",
                              "<html><head><title>" + title +
                                  "</title></head><body style='margin:0'>" + body +
                                  "</body></html>");
}

// A link over the top of the page, where the test's mouse goes.
QByteArray topLink(const QByteArray& href, const QByteArray& attributes)
{
    return "<a href='" + href + "' " + attributes + " style='display:block;height:200px'>here</a>";
}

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

namespace {

TestWindow::Options withFriend(TestWindow::Options options, int port)
{
    options.friendPort = port;
    return options;
}

} // namespace

Pair::Pair(const QByteArray& home)
    : b(realEngine(home, storageB.path()))
    , proxy(b.myPort())
    , a(withFriend(realEngine(home, storageA.path()), proxy.port()))
{
    b.start();
    a.start();
    // Side by side: the mouse goes to the window on top at its place.
    b->move(a->frameGeometry().right() + 10, 0);
}

bool Pair::link(const QByteArray& home)
{
    for (TestWindow* w : {&a, &b}) {
        if (!QTest::qWaitFor([&] { return settled(*w) && w->addressText() == home; }, kTimeout))
            return false;
    }
    a.clickConnect();
    return a->m_bConnected &&
           QTest::qWaitFor([this] { return b->m_bConnected && b->m_nFriendPort == a.myPort(); },
                           kTimeout);
}

bool Pair::onlyKnownCommands(QByteArray* why) const
{
    for (const QList<RecordingProxy::Record>* records : {&proxy.fromClient, &proxy.fromTarget}) {
        for (const RecordingProxy::Record& record : *records) {
            if (record.close || classifyCommand(record.text).command == Command::None) {
                *why = record.text;
                return false;
            }
        }
    }
    return true;
}

bool Pair::settled(TestWindow& w)
{
    return !w->m_bSyncInProgress && w.localWaitText().isEmpty() && w.friendWaitText().isEmpty() &&
           w->m_nOpenNavigations == 0;
}

QWidget* surface(TestWindow& w)
{
    return w->GetDlgItem(CMainDlg::IDC_BROWSER)->focusProxy();
}

// Moves the mouse onto the top of w's page until the page reports it there (ready), then
// clicks. The mouse comes from off the top each time, so that the page sees it arrive; a page
// that has just been shown may miss the first moves.
bool clickTop(TestWindow& w, const std::function<bool()>& ready)
{
    QElapsedTimer timer;
    timer.start();
    while (!ready()) {
        if (timer.elapsed() > kTimeout)
            return false;
        QTest::mouseMove(surface(w), QPoint(60, 300));
        // Moves that follow each other at once reach the page as one: the page has to see
        // the mouse leave (a link's status empties) before it can see it arrive.
        (void)QTest::qWaitFor([&] { return w->m_strStatus.isEmpty(); }, 250);
        QTest::mouseMove(surface(w), QPoint(50, 50));
        if (QTest::qWaitFor(ready, 250))
            break;
    }
    QTest::mouseClick(surface(w), Qt::LeftButton, {}, QPoint(50, 50));
    return true;
}

// A click on the link at the top of w's page, once the page reports it under the mouse.
bool clickTopLink(TestWindow& w, const QByteArray& url)
{
    const bool clicked = clickTop(w, [&] { return w->m_strStatus == url; });
    if (!clicked)
        qWarning("Status: %s", w->m_strStatus.constData());
    return clicked;
}

// A click on the button at the top of w's page, once the page has seen the mouse over it (its
// title becomes "Armed").
bool clickTopButton(TestWindow& w)
{
    return clickTop(w, [&] { return w.pageTitle() == QStringLiteral("Armed"); });
}

} // namespace enginepair
