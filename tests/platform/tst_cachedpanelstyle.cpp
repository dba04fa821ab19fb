/*
 * Checks that CachedPanelStyle paints a line edit's panel like the application's own style. One
 * test takes size, state and offset from a data table, paints the same style option directly and
 * twice through one cached style object, and compares the three images. The other shows two equal
 * line edits in one window, gives just one of them the cached style, and compares what they grab.
 * Both measure likeness by the largest channel difference and accept a difference of one step.
 */
#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QStyleOption>
#include <QTest>

#include "platform/cachedpanelstyle.h"

// The largest difference of one colour channel between two images of one size.
static int largestDifference(const QImage& a, const QImage& b)
{
    // Walks the pixels of a alone, so b must be at least as large; an empty a gives 0.
    int largest = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            // Alpha counts like the colours: channels apart by 0, 2, 0 and 1 raise the result to
            // at least 2.
            largest =
                std::max({largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                          std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
        }
    }
    return largest;
}

class TestCachedPanelStyle : public QObject
{
    Q_OBJECT

private slots:
    void samePixelsAsTheBaseStyle_data();
    void samePixelsAsTheBaseStyle();
    void lineEditLooksAlike();
};

void TestCachedPanelStyle::samePixelsAsTheBaseStyle_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("state");
    QTest::addColumn<QPoint>("offset");

    const int enabled = int(QStyle::State_Enabled);
    QTest::newRow("address") << QSize(671, 20) << enabled << QPoint(3, 4);
    // Differs from the row above in state alone, so a panel cached without regard to focus would
    // show up here.
    QTest::newRow("focused") << QSize(671, 20) << (enabled | int(QStyle::State_HasFocus))
                             << QPoint(3, 4);
    QTest::newRow("read only") << QSize(200, 24) << (enabled | int(QStyle::State_ReadOnly))
                               << QPoint(0, 0);
    QTest::newRow("disabled") << QSize(200, 24) << 0 << QPoint(7, 1);
    QTest::newRow("hovered") << QSize(90, 30) << (enabled | int(QStyle::State_MouseOver))
                             << QPoint(2, 2);
    QTest::newRow("tiny") << QSize(3, 3) << enabled << QPoint(1, 1);
}

void TestCachedPanelStyle::samePixelsAsTheBaseStyle()
{
    QFETCH(QSize, size);
    QFETCH(int, state);
    QFETCH(QPoint, offset);

    QLineEdit edit;
    QStyleOptionFrame option;
    option.initFrom(&edit);
    // Rectangle and state are set after initFrom, which fills both from the widget and would
    // overwrite them; the palette stays the widget's.
    option.rect = QRect(offset, size);
    option.state = QStyle::State(state);
    option.lineWidth = edit.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, &edit);

    // Leaves bare background around the panel, so a misplaced one shows: 671x20 at (3, 4) gets a
    // canvas of 679x29, with 5 pixels free at right and bottom.
    const QSize canvas = size + QSize(offset.x() + 5, offset.y() + 5);
    const auto draw = [&](const QStyle* style) {
        QImage image(canvas, QImage::Format_ARGB32_Premultiplied);
        image.fill(option.palette.window().color());
        QPainter painter(&image);
        style->drawPrimitive(QStyle::PE_PanelLineEdit, &option, &painter, &edit);
        painter.end();
        return image;
    };
    CachedPanelStyle cached;
    const QImage direct = draw(QApplication::style());
    const QImage first = draw(&cached);
    const QImage again = draw(&cached);
    // Composed once more from the pixmap, an antialiased edge may round one step apart.
    QVERIFY2(largestDifference(direct, first) <= 1,
             qPrintable(QString::number(largestDifference(direct, first))));
    // No tolerance here: a repeated draw with the same option must match exactly.
    QCOMPARE(again, first);
    // The panel is drawn at all: the picture is not the bare background.
    QImage background(canvas, QImage::Format_ARGB32_Premultiplied);
    background.fill(option.palette.window().color());
    QVERIFY(first != background);
}

void TestCachedPanelStyle::lineEditLooksAlike()
{
    QWidget window;
    window.resize(400, 60);
    auto* plain = new QLineEdit(QStringLiteral("http://127.0.0.1:8080/page"), &window);
    plain->setGeometry(5, 5, 300, 22);
    auto* cached = new QLineEdit(QStringLiteral("http://127.0.0.1:8080/page"), &window);
    cached->setGeometry(5, 32, 300, 22);
    // Neither takes the focus, which the first would have and the second not.
    plain->setFocusPolicy(Qt::NoFocus);
    cached->setFocusPolicy(Qt::NoFocus);
    CachedPanelStyle style;
    cached->setStyle(&style);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QImage a = plain->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage b = cached->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    // Compared first, because the pixel loop relies on equal sizes.
    QCOMPARE(a.size(), b.size());
    QVERIFY2(largestDifference(a, b) <= 1, qPrintable(QString::number(largestDifference(a, b))));
    // setStyle takes no ownership, and the style is destroyed before the window, so the edit lets
    // go of it first.
    cached->setStyle(nullptr);
}

QTEST_MAIN(TestCachedPanelStyle)
#include "tst_cachedpanelstyle.moc"
