// Two real copies on a single-page site end on the same page however fast their users click:
// ten clicks in a row on one side, and both users clicking at the same moment. Driven by real
// input events, repeated for many rounds.
#include <QElapsedTimer>
#include <QTest>

#include "support/enginetestmain.h"
#include "support/realpair.h"

namespace {

constexpr int kRounds = 20;
constexpr int kClicksPerRound = 10;
constexpr int kClickSpacing = 200;
const QPoint kLinkA(50, 50);
const QPoint kLinkB(50, 150);

// The address link a or b leads to from page n of the site.
QByteArray next(RealPair& p, int n, char link)
{
    return p.server.url("/spa/" + QByteArray::number(n + 1) + link);
}

// Waits until neither side has sent anything for a moment, so that a round starts with
// nothing of the last one still on its way.
bool quiet(RealPair& p)
{
    qsizetype seen = -1;
    return QTest::qWaitFor(
        [&] {
            const qsizetype now = p.proxy.fromClient.size() + p.proxy.fromTarget.size();
            const bool same = now == seen;
            seen = now;
            if (!same)
                QTest::qWait(50);
            return same;
        },
        RealPair::kTimeout);
}

} // namespace

class TestConvergence : public QObject
{
    Q_OBJECT

private slots:
    void rapidClicks();
    void clicksAtTheSameMoment();
};

void TestConvergence::rapidClicks()
{
    RealPair p("/spa");
    QVERIFY(p.link());
    int page = 0;
    QElapsedTimer clock;
    for (int round = 0; round < kRounds; ++round) {
        clock.start();
        // The sides take turns; the friend follows while the clicks go on.
        TestWindow& clicker = round % 2 == 0 ? p.a : p.b;
        // Once the page shows the link under the mouse, ten clicks in two seconds.
        QVERIFY(p.pointAt(clicker, kLinkA, next(p, page, 'a')));
        for (int click = 0; click < kClicksPerRound; ++click, ++page) {
            if (click > 0)
                QTest::qWait(kClickSpacing);
            p.click(clicker, kLinkA);
        }
        const qint64 clicking = clock.elapsed();
        const QByteArray last = p.server.url("/spa/" + QByteArray::number(page) + 'a');
        QVERIFY2(p.convergeOn(last),
                 ("round " + QByteArray::number(round) + ": " + p.describe()).constData());
        qInfo("round %d: %d clicks in %lld ms, both on the last page %lld ms later", round,
              kClicksPerRound, clicking, clock.elapsed() - clicking);
    }
}

void TestConvergence::clicksAtTheSameMoment()
{
    // Both users click a different link at once: both end on the same one of the two pages (on
    // A's, the side that opened the link, unless B's click came after B had begun A's page).
    RealPair p("/spa");
    QVERIFY(p.link());
    int initiatorWon = 0;
    int otherWon = 0;
    for (int round = 0; round < kRounds; ++round) {
        QElapsedTimer clock;
        clock.start();
        QVERIFY(quiet(p));
        const qint64 quietMs = clock.elapsed();
        const qsizetype fromA = p.proxy.fromClient.size();
        const qsizetype fromB = p.proxy.fromTarget.size();
        // The first round waits until each page shows its link under the mouse; the links
        // stay where they are.
        if (round == 0) {
            QVERIFY(p.pointAt(p.a, kLinkA, next(p, round, 'a')));
            QVERIFY(p.pointAt(p.b, kLinkB, next(p, round, 'b')));
        }
        if (round % 2 == 0) {
            p.click(p.a, kLinkA);
            p.click(p.b, kLinkB);
        } else {
            p.click(p.b, kLinkB);
            p.click(p.a, kLinkA);
        }
        const QByteArray ours = next(p, round, 'a');
        const QByteArray theirs = next(p, round, 'b');
        QVERIFY2(RealPair::waitUntil([&] { return p.converged(ours) || p.converged(theirs); }),
                 ("round " + QByteArray::number(round) + ": " + p.describe() + "\nA sent " +
                  RecordingProxy::texts(p.proxy.fromClient.mid(fromA)).join(" | ") + "\nB sent " +
                  RecordingProxy::texts(p.proxy.fromTarget.mid(fromB)).join(" | "))
                     .constData());
        ++(p.a.addressText() == ours ? initiatorWon : otherWon);
        qInfo("round %d: quiet after %lld ms, both on one page %lld ms after the clicks", round,
              quietMs, clock.elapsed() - quietMs);
    }
    qInfo("A's page %d times, B's %d times", initiatorWon, otherWon);
}

DUOSURF_ENGINE_TEST_MAIN(TestConvergence)

#include "tst_convergence.moc"
