/*
 * Runs two windows on the web engine against one local page server, with a recording proxy between
 * them, and gives tests waits and mouse input. The constructor starts both windows, link() joins
 * them, and the converge checks then compare their state. Servers and windows advance on the event
 * loop, so the waits keep it running instead of sleeping.
 */
#include "support/realpair.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QTest>

#include "browser/webenginebrowser.h"

namespace {

TestWindow::Options realEngine(const QByteArray& home, const QString& storage, int friendPort)
{
    TestWindow::Options options;
    // Plain records, so that the recording proxy between the two windows reads them; the
    // encrypted link has tests of its own.
    options.plainOnly = true;
    options.friendPort = friendPort;
    // Captured by value, since the factory can be called after this function has returned.
    options.makeBrowser = [home, storage](QWidget* parent) -> std::unique_ptr<CWebBrowser2> {
        return std::make_unique<WebEngineBrowser>(parent, home, storage);
    };
    return options;
}

bool settled(TestWindow& w)
{
    return !w->m_bSyncInProgress && w->m_nOpenNavigations == 0 && w.localWaitText().isEmpty() &&
           w.friendWaitText().isEmpty();
}

} // namespace

// Members are built in the order the header declares them: the server and folders, then b, whose
// port the proxy targets, then a, which gets the proxy's port as its friend. Reordering them would
// read ports from objects not yet built. b begins with friend port 700; link() waits for a's port
// to take its place.
RealPair::RealPair(const QByteArray& homePath)
    : b(realEngine(homePath.startsWith("file:") ? homePath : server.url(homePath), storageB.path(),
                   700))
    , proxy(b.myPort())
    , a(realEngine(homePath.startsWith("file:") ? homePath : server.url(homePath), storageA.path(),
                   proxy.port()))
{
    a.start();
    b.start();
}

bool RealPair::link()
{
    for (TestWindow* w : {&a, &b}) {
        if (!QTest::qWaitFor(
                [w] {
                    return !(*w)->m_strAddress.isEmpty() && !(*w)->m_bSyncInProgress &&
                           w->localWaitText().isEmpty() && (*w)->m_nOpenNavigations == 0;
                },
                kTimeout))
            return false;
    }
    a.clickConnect();
    // A must be connected when clickConnect() returns; B alone is given time, until it also holds
    // A's own port.
    return a->m_bConnected &&
           QTest::qWaitFor([this] { return b->m_bConnected && b->m_nFriendPort == a.myPort(); },
                           kTimeout);
}

bool RealPair::converged(const QByteArray& url)
{
    return settled(a) && settled(b) && a.addressText() == url && b.addressText() == url;
}

bool RealPair::waitUntil(const std::function<bool()>& done)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        // The clock is looked at after done(), so a condition met during the last wait still
        // counts.
        if (clock.elapsed() > kTimeout)
            return false;
        QTest::qWait(5);
    }
    return true;
}

bool RealPair::convergeOn(const QByteArray& url)
{
    return waitUntil([&] { return converged(url); });
}

QByteArray RealPair::describe()
{
    QByteArray text;
    for (TestWindow* w : {&a, &b}) {
        text += (w == &a ? "A: " : " | B: ") + w->addressText() +
                " sync=" + QByteArray::number((*w)->m_bSyncInProgress) +
                " open=" + QByteArray::number((*w)->m_nOpenNavigations) + " wait='" +
                w->localWaitText() + "' friend='" + w->friendWaitText() + "'";
    }
    return text;
}

QWidget* RealPair::surface(TestWindow& w)
{
    // Qt WebEngine takes input in an inner widget, which the view names as its focus proxy.
    return w->GetDlgItem(CMainDlg::IDC_BROWSER)->focusProxy();
}

bool RealPair::pointAt(TestWindow& w, QPoint at, const QByteArray& href)
{
    // Straight to the page's surface: the two windows lie on top of each other, and a move of
    // the pointer would go to the one in front.
    QWidget* page = surface(w);
    // For a link at (20, 20) the moves go to (30, 300) and then (20, 20).
    for (const QPoint pos : {QPoint(at.x() + 10, 300), at}) {
        QMouseEvent move(QEvent::MouseMove, pos, page->mapToGlobal(pos), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(page, &move);
    }
    if (waitUntil([&] { return w->m_strStatus == href; }))
        return true;
    qWarning("The page shows '%s' under the mouse, not '%s'; at %s, title %s, geometry %dx%d",
             w->m_strStatus.constData(), href.constData(), w.addressText().constData(),
             qPrintable(w.pageTitle()), page->width(), page->height());
    return false;
}

void RealPair::click(TestWindow& w, QPoint at)
{
    QTest::mouseClick(surface(w), Qt::LeftButton, {}, at);
}

qsizetype RealPair::fetched(const QByteArray& path) const
{
    qsizetype count = 0;
    for (const QByteArray& request : server.requests)
        count += request.startsWith("GET " + path + " ");
    return count;
}
