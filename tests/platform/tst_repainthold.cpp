/*
 * Checks that HoldRepaint puts off the painting of a shown window, and for how long. The tests
 * show a window through Shown, note how often its control has painted, call HoldRepaint, then
 * cause a repaint and watch the count. The count is only meaningful once the first painting is
 * over, so show() must succeed before it is read.
 */
#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QWidget>

#include "platform/repainthold.h"

using namespace std::chrono_literals;

namespace {

// A control that counts its paints.
class Counted : public QWidget
{
public:
    using QWidget::QWidget;
    int paints = 0;

protected:
    void paintEvent(QPaintEvent*) override { ++paints; }
};

// A shown window with one control in it, painted to the end.
struct Shown
{
    QWidget window;
    // Belongs to the window as its child, so it is deleted with it; the window has to be declared
    // first.
    Counted* control = new Counted(&window);

    bool show()
    {
        window.resize(200, 100);
        control->setGeometry(10, 10, 100, 50);
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            return false;
        QElapsedTimer waited;
        waited.start();
        // An exposed window need not have painted yet, so events are run in 10 ms steps until the
        // first paint, for 5 seconds at most.
        while (control->paints == 0 && waited.elapsed() < 5000)
            QTest::qWait(10);
        // Delivers what showing the window left in the queue, so that it is not counted later as a
        // new paint.
        QCoreApplication::sendPostedEvents();
        return control->paints > 0;
    }
};

} // namespace

class TestRepaintHold : public QObject
{
    Q_OBJECT

private slots:
    void repaintWaitsForTheHold_data();
    void repaintWaitsForTheHold();
    void laterHoldIsNotShortened();
    void resizedWindowIsPaintedAtOnce();
};

void TestRepaintHold::repaintWaitsForTheHold_data()
{
    QTest::addColumn<bool>("held");
    QTest::addColumn<bool>("heldOnControl");
    QTest::newRow("not held") << false << false;
    QTest::newRow("window held") << true << false;
    QTest::newRow("held through a control") << true << true;
}

void TestRepaintHold::repaintWaitsForTheHold()
{
    QFETCH(bool, held);
    QFETCH(bool, heldOnControl);
    Shown shown;
    QVERIFY(shown.show());
    const int before = shown.control->paints;

    if (held)
        HoldRepaint(heldOnControl ? static_cast<QWidget*>(shown.control) : &shown.window, 500ms);
    shown.control->update();
    // The pass that would paint the window.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    // A held row expects no new paint yet (false == !true), the free row expects one (true ==
    // !false).
    QCOMPARE(shown.control->paints > before, !held);
    // The hold ends by itself, and the window is painted then.
    QTRY_VERIFY_WITH_TIMEOUT(shown.control->paints > before, 5000);
}

void TestRepaintHold::laterHoldIsNotShortened()
{
    Shown shown;
    QVERIFY(shown.show());
    const int before = shown.control->paints;

    // Started before the hold, so the time measured cannot come out shorter than the hold itself.
    QElapsedTimer held;
    held.start();
    HoldRepaint(&shown.window, 400ms);
    // If this replaced the first hold, the paint would come long before 400 ms.
    HoldRepaint(&shown.window, 1ms);
    shown.control->update();
    QTRY_VERIFY_WITH_TIMEOUT(shown.control->paints > before, 5000);
    QVERIFY2(held.elapsed() >= 400, qPrintable(QString::number(held.elapsed())));
}

void TestRepaintHold::resizedWindowIsPaintedAtOnce()
{
    Shown shown;
    QVERIFY(shown.show());
    const int before = shown.control->paints;

    HoldRepaint(&shown.window, 2000ms);
    shown.window.resize(300, 150);
    shown.control->resize(200, 100);
    // The limit of 1000 ms is below the hold's 2000 ms, so the end of the hold cannot make this
    // pass.
    QTRY_VERIFY_WITH_TIMEOUT(shown.control->paints > before, 1000);
}

QTEST_MAIN(TestRepaintHold)
#include "tst_repainthold.moc"
