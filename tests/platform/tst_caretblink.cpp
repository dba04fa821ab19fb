/*
 * Checks that CaretBlinkTimeout stops the caret's blinking after a quiet spell and starts it again
 * on input or when it is destroyed. The tests watch the application-wide cursor flash time, which
 * is 0 while blinking is stopped, and count the edit's paint events as a sign of blinking. As that
 * setting is shared, each test notes its value first and compares against it later.
 */
#include <QApplication>
#include <QLineEdit>
#include <QStyleHints>
#include <QTest>

#include "platform/caretblink.h"

using namespace std::chrono_literals;

namespace {

// Counts the paint events of a widget.
class PaintCounter : public QObject
{
public:
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        // False passes the event on, so the widget still paints itself.
        return false;
    }
};

int flashTime()
{
    return QGuiApplication::styleHints()->cursorFlashTime();
}

} // namespace

class TestCaretBlink : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void stopsAfterTimeoutAndResumesOnInput_data();
    void stopsAfterTimeoutAndResumesOnInput();
    void givesTheBlinkBackWhenItGoes();
};

void TestCaretBlink::initTestCase()
{
    // A quick blink, as a desktop may set it, keeps the test short.
    QGuiApplication::styleHints()->setCursorFlashTime(200);
}

void TestCaretBlink::stopsAfterTimeoutAndResumesOnInput_data()
{
    QTest::addColumn<int>("input");
    QTest::newRow("key") << int(QEvent::KeyPress);
    QTest::newRow("click") << int(QEvent::MouseButtonPress);
    QTest::newRow("wheel") << int(QEvent::Wheel);
}

void TestCaretBlink::stopsAfterTimeoutAndResumesOnInput()
{
    QFETCH(int, input);
    const int desktop = flashTime();
    QVERIFY(desktop > 0);
    QLineEdit edit(QStringLiteral("some text"));
    edit.show();
    edit.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&edit));
    edit.setFocus();
    PaintCounter counter(&edit);

    // With the flash time of 200 ms this is 600 ms, time enough for some repaints before the
    // blinking stops.
    CaretBlinkTimeout timeout(3 * std::chrono::milliseconds(desktop));
    // The caret blinks meanwhile: the edit repaints on its own.
    QTRY_VERIFY_WITH_TIMEOUT(counter.paints >= 2, 3 * desktop);
    QVERIFY(!timeout.blinkStopped());
    QTRY_VERIFY_WITH_TIMEOUT(timeout.blinkStopped(), 10 * desktop);
    QCOMPARE(flashTime(), 0);

    switch (input) {
    case QEvent::KeyPress:
        QTest::keyClick(&edit, Qt::Key_End);
        break;
    case QEvent::MouseButtonPress:
        QTest::mouseClick(&edit, Qt::LeftButton);
        break;
    case QEvent::Wheel: {
        // Built by hand with an angle delta of 120, one usual wheel notch, and sent synchronously.
        QWheelEvent wheel(QPointF(5, 5), edit.mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, 120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&edit, &wheel);
        break;
    }
    }
    // Checked without waiting: the input itself must have restored the flash time by the time its
    // delivery returns.
    QVERIFY(!timeout.blinkStopped());
    QCOMPARE(flashTime(), desktop);
    // Blinking again, and stopped again after the next quiet spell.
    const int before = counter.paints;
    // Counts from the paints so far, since those from before the stop would already satisfy a
    // plain minimum of 2.
    QTRY_VERIFY_WITH_TIMEOUT(counter.paints >= before + 2, 3 * desktop);
    QTRY_VERIFY_WITH_TIMEOUT(timeout.blinkStopped(), 10 * desktop);
}

void TestCaretBlink::givesTheBlinkBackWhenItGoes()
{
    const int desktop = flashTime();
    {
        CaretBlinkTimeout timeout(50ms);
        QTRY_VERIFY_WITH_TIMEOUT(timeout.blinkStopped(), 5000);
        QCOMPARE(flashTime(), 0);
    }
    // The inner block has destroyed the timeout while blinking was stopped, with no input sent, so
    // the value can only have come back through its destruction.
    QCOMPARE(flashTime(), desktop);
}

QTEST_MAIN(TestCaretBlink)
#include "tst_caretblink.moc"
