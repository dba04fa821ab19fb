// SIGTERM, SIGINT and SIGHUP close the window as its close box does, also while a dialog of
// its own is open in front of it: the friend gets the close record.
#include <csignal>

#include <QDialog>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "app/mainapp.h"
#include "platform/closesignals.h"
#include "support/rawpeer.h"
#include "support/testwindow.h"

namespace {

constexpr int kWait = 5000;
// What the open dialog ends with when nothing else ends it.
constexpr int kNotClosed = 99;

} // namespace

class TestCloseSignals : public QObject
{
    Q_OBJECT

private slots:
    void closesLikeTheWindow_data();
    void closesLikeTheWindow();
};

void TestCloseSignals::closesLikeTheWindow_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::addColumn<bool>("dialogOpen");
    QTest::newRow("SIGTERM") << int(SIGTERM) << false;
    QTest::newRow("SIGINT") << int(SIGINT) << false;
    QTest::newRow("SIGHUP") << int(SIGHUP) << false;
    QTest::newRow("SIGTERM with a dialog open") << int(SIGTERM) << true;
}

void TestCloseSignals::closesLikeTheWindow()
{
    QFETCH(int, signalNumber);
    QFETCH(bool, dialogOpen);
    TestWindow w;
    w.start();
    RawPeer peer;
    QVERIFY(peer.connectTo(w.myPort()));
    QTRY_VERIFY_WITH_TIMEOUT(w->m_bConnected, kWait);

    CloseSignals closeSignals;
    QVERIFY(closeSignals.isInstalled());
    QObject::connect(&closeSignals, &CloseSignals::received, &w.dlg(),
                     [&w] { closeOnSignal(&w.dlg(), 0); });
    QSignalSpy finished(&w.dlg(), &QDialog::finished);

    if (dialogOpen) {
        QDialog box(&w.dlg());
        box.setWindowModality(Qt::ApplicationModal);
        QTimer::singleShot(0, &box, [signalNumber] { ::raise(signalNumber); });
        QTimer::singleShot(kWait, &box, [&box] { box.done(kNotClosed); });
        QVERIFY(box.exec() != kNotClosed);
    } else {
        QVERIFY(::raise(signalNumber) == 0);
    }
    QTRY_VERIFY_WITH_TIMEOUT(peer.closeReceived(), kWait);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kWait);
    QVERIFY(!w->m_bConnected);
}

QTEST_MAIN(TestCloseSignals)
#include "tst_closesignals.moc"
