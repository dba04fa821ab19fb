// Two real copies on pages that behave like today's sites: a site that moves between its
// pages with history.pushState, a script that moves the page by itself, a frame added after
// the page has loaded, words typed into the address field. Driven by real input events.
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include "support/enginetestmain.h"
#include "support/realpair.h"

namespace {

constexpr int kTimeout = RealPair::kTimeout;
const QPoint kLinkA(50, 50);

// What one side sent to the other that begins with prefix.
QByteArrayList sentWith(const QList<RecordingProxy::Record>& records, const QByteArray& prefix)
{
    QByteArrayList found;
    for (const QByteArray& text : RecordingProxy::texts(records)) {
        if (text.startsWith(prefix))
            found.append(text);
    }
    return found;
}

} // namespace

class TestSinglePage : public QObject
{
    Q_OBJECT

private slots:
    void moveWithinTheSite_data();
    void moveWithinTheSite();
    void moveThatNoUserAskedFor();
    void lateFrameStaysOnItsPage();
    void wordsAreNotAnAddress();
    void refreshOfAFilePage();
};

void TestSinglePage::moveWithinTheSite_data()
{
    QTest::addColumn<QByteArray>("site");
    QTest::addColumn<bool>("connectingSideClicks");
    QTest::newRow("deep addresses served, connecting side") << QByteArray("/spa") << true;
    QTest::newRow("deep addresses served, other side") << QByteArray("/spa") << false;
    QTest::newRow("deep addresses not served") << QByteArray("/spx") << true;
}

void TestSinglePage::moveWithinTheSite()
{
    QFETCH(QByteArray, site);
    QFETCH(bool, connectingSideClicks);
    RealPair p(site);
    QVERIFY(p.link());
    TestWindow& clicker = connectingSideClicks ? p.a : p.b;
    TestWindow& other = connectingSideClicks ? p.b : p.a;
    const QList<RecordingProxy::Record>& fromClicker =
        connectingSideClicks ? p.proxy.fromClient : p.proxy.fromTarget;
    const QList<RecordingProxy::Record>& fromOther =
        connectingSideClicks ? p.proxy.fromTarget : p.proxy.fromClient;
    const QByteArray home = p.server.url(site);
    const QByteArray deep = p.server.url(site + "/1a");

    // A click on the site's link: the page moves without loading, the friend loads the
    // address, both end there with both labels clear.
    QVERIFY(p.pointAt(clicker, kLinkA, deep));
    p.click(clicker, kLinkA);
    QVERIFY2(p.convergeOn(deep), p.describe().constData());
    QCOMPARE(sentWith(fromClicker, "Navigate:"), QByteArrayList{"Navigate:" + deep});
    QCOMPARE(sentWith(fromOther, "Navigate:"), QByteArrayList{});
    QCOMPARE(p.fetched(site + "/1a"), 1);
    if (site == "/spa")
        QTRY_COMPARE_WITH_TIMEOUT(other.pageTitle(), QString::fromUtf8("SPA " + site + "/1a"),
                                  kTimeout);
    QCOMPARE(clicker.pageTitle(), QString::fromUtf8("SPA " + site + "/1a"));

    // The own Back button goes back within the site, and the friend goes back too.
    QVERIFY(clicker->m_btnBack->isEnabled());
    QTest::mouseClick(clicker->m_btnBack, Qt::LeftButton);
    QVERIFY2(p.convergeOn(home), p.describe().constData());
    QCOMPARE(sentWith(fromClicker, "Navigate:"),
             (QByteArrayList{"Navigate:" + deep, "Navigate:" + home}));
    QCOMPARE(sentWith(fromOther, "Navigate:"), QByteArrayList{});

    // The test button finds the same page on both sides.
    clicker->m_btnTest->click();
    QTRY_COMPARE_WITH_TIMEOUT(
        clicker.boxes().texts(),
        QByteArrayList{"Test succeeded. The both browsers report showing the same page."},
        kTimeout);
}

void TestSinglePage::moveThatNoUserAskedFor()
{
    // Both sides load a page whose script moves it to another address by itself: each side
    // shows where its page went, and neither sends it, so the two cannot bounce addresses.
    RealPair p("/page1");
    QVERIFY(p.link());
    const QByteArray page = p.server.url("/pushes-itself");
    const QByteArray moved = p.server.url("/pushes-itself/moved");
    p.a->m_editAddress->setText(QString::fromUtf8(page));
    QTest::keyClick(p.a->m_editAddress, Qt::Key_Return);
    QVERIFY2(p.convergeOn(moved), p.describe().constData());
    QCOMPARE(sentWith(p.proxy.fromClient, "Navigate:"), QByteArrayList{"Navigate:" + page});
    QCOMPARE(sentWith(p.proxy.fromTarget, "Navigate:"), QByteArrayList{});
    QCOMPARE(p.fetched("/pushes-itself/moved"), 0);
}

void TestSinglePage::lateFrameStaysOnItsPage()
{
    // A frame that the page adds after it has loaded is part of the page: it counts for the
    // labels, but the friend's page is not replaced by it, and the address stays the page's.
    RealPair p("/page1");
    QVERIFY(p.link());
    const QByteArray page = p.server.url("/late");
    p.b->m_editAddress->setText(QString::fromUtf8(page));
    QTest::keyClick(p.b->m_editAddress, Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(p.fetched("/child-late"), 2, kTimeout);
    QVERIFY2(p.convergeOn(page), p.describe().constData());
    QCOMPARE(sentWith(p.proxy.fromTarget, "Navigate:"), QByteArrayList{"Navigate:" + page});
    QCOMPARE(sentWith(p.proxy.fromClient, "Navigate:"), QByteArrayList{});
    QCOMPARE(p.a.pageTitle(), QStringLiteral("Late"));
}

void TestSinglePage::wordsAreNotAnAddress()
{
    RealPair p("/page1");
    QVERIFY(p.link());
    const QByteArray home = p.server.url("/page1");
    QVERIFY(p.convergeOn(home));
    const qsizetype sent = p.proxy.fromClient.size();
    const qsizetype homeFetched = p.fetched("/page1");
    p.a->m_editAddress->setText(QStringLiteral("weather today"));
    QTest::keyClick(p.a->m_editAddress, Qt::Key_Return);
    QCOMPARE(p.a->m_stcStatus->text(), QStringLiteral("\"weather today\" is not an address."));
    // The page stays, on both sides; a marker page then shows that nothing went before it.
    QCOMPARE(p.a.addressText(), home);
    const QByteArray next = p.server.url("/page2");
    p.a->m_editAddress->setText(QString::fromUtf8(next));
    QTest::keyClick(p.a->m_editAddress, Qt::Key_Return);
    QVERIFY2(p.convergeOn(next), p.describe().constData());
    QCOMPARE(RecordingProxy::texts(p.proxy.fromClient.mid(sent)).value(0), QByteArray("Reset:"));
    QCOMPARE(sentWith(p.proxy.fromClient.mid(sent), "Navigate:"),
             QByteArrayList{"Navigate:" + next});
    QCOMPARE(p.fetched("/page1"), homeFetched);
    QCOMPARE(p.fetched("/page2"), 2);
    QCOMPARE(p.a.pageTitle(), QStringLiteral("Page Two"));
}

void TestSinglePage::refreshOfAFilePage()
{
    // Both start on a page from a file, which is not shared; the side that connected presses
    // Refresh, which links anew: both labels clear on both sides, every time.
    QTemporaryDir folder;
    QFile file(folder.filePath(QStringLiteral("start.html")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("<html><head><title>Start</title></head><body>start</body></html>");
    file.close();
    const QByteArray start = QUrl::fromLocalFile(file.fileName()).toEncoded();
    RealPair p(start);
    QVERIFY(p.link());
    QVERIFY2(p.convergeOn(start), p.describe().constData());
    for (int i = 0; i < 3; ++i) {
        const int connections = p.proxy.connections;
        QTest::mouseClick(p.a->GetDlgItem(CMainDlg::IDC_REFRESH), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(p.proxy.connections, connections + 1, kTimeout);
        QVERIFY2(p.convergeOn(start), p.describe().constData());
        QVERIFY(p.a->m_bConnected);
    }
}

DUOSURF_ENGINE_TEST_MAIN(TestSinglePage)

#include "tst_singlepage.moc"
