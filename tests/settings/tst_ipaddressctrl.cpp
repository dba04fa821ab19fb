/*
 * Checks an IPv4 address control built from four line edits: its packed value, its reaction to
 * keys and focus, and its painted frame. The tests reach the inner fields through their object
 * names, then compare texts, focus and pixels with what each data row expects. Functions ending in
 * _data fill the table whose rows QtTest feeds, one by one, to the function of the same name, and
 * each row gets a control of its own. Where keys or focus matter, the window must be active first,
 * because keys are sent to whichever widget holds the focus.
 */
#include <QApplication>
#include <QDebug>
#include <QImage>

#include <cmath>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTest>
#include <QVBoxLayout>

#include "settings/ipaddressctrl.h"

using namespace Qt::StringLiterals;

class TestIPAddressCtrl : public QObject
{
    Q_OBJECT

private slots:
    void setAndGetPacked_data();
    void setAndGetPacked();
    void emptyFieldsReadAsZero_data();
    void emptyFieldsReadAsZero();
    void typing_data();
    void typing();
    void oneTabStop();
    void drawnAsALineEdit_data();
    void drawnAsALineEdit();

private:
    static QList<QLineEdit*> fields(const CIPAddressCtrl& ctl);
    static QStringList texts(const CIPAddressCtrl& ctl);
};

// Relies on the control naming its children field0 to field3 from left to right. findChild gives
// null for a missing name and the callers use the pointers directly, so a rename in the control
// has to be made here too.
QList<QLineEdit*> TestIPAddressCtrl::fields(const CIPAddressCtrl& ctl)
{
    QList<QLineEdit*> result;
    for (int i = 0; i < 4; ++i)
        result.append(ctl.findChild<QLineEdit*>(u"field%1"_s.arg(i)));
    return result;
}

QStringList TestIPAddressCtrl::texts(const CIPAddressCtrl& ctl)
{
    QStringList result;
    for (QLineEdit* field : fields(ctl))
        result.append(field->text());
    return result;
}

void TestIPAddressCtrl::setAndGetPacked_data()
{
    QTest::addColumn<quint32>("packed");
    QTest::addColumn<QStringList>("shown");

    QTest::newRow("zero shows four zeros") << 0u << QStringList{u"0"_s, u"0"_s, u"0"_s, u"0"_s};
    // Taken byte by byte, C0 is 192, A8 is 168, 05 is 5 and 09 is 9.
    QTest::newRow("first byte most significant")
        << 0xC0A80509u << QStringList{u"192"_s, u"168"_s, u"5"_s, u"9"_s};
    QTest::newRow("last byte least significant")
        << 0x0A000001u << QStringList{u"10"_s, u"0"_s, u"0"_s, u"1"_s};
    QTest::newRow("all ones") << 0xFFFFFFFFu << QStringList{u"255"_s, u"255"_s, u"255"_s, u"255"_s};
}

void TestIPAddressCtrl::setAndGetPacked()
{
    QFETCH(quint32, packed);
    QFETCH(QStringList, shown);

    CIPAddressCtrl ctl;
    ctl.SetAddress(packed);
    QCOMPARE(texts(ctl), shown);

    // No row expects a 7, so a byte that GetAddress leaves unwritten shows up in the comparison.
    quint8 b[4] = {7, 7, 7, 7};
    // The result counts fields that hold text, so an address of four shown zeros still gives 4.
    QCOMPARE(ctl.GetAddress(b[0], b[1], b[2], b[3]), 4);
    // Rebuilds the number from the left: 192, 168, 5, 9 gives 3232236809, which is 0xC0A80509. The
    // cast keeps the arithmetic unsigned, since this is too large for an int.
    QCOMPARE(((quint32(b[0]) * 256 + b[1]) * 256 + b[2]) * 256 + b[3], packed);
}

void TestIPAddressCtrl::emptyFieldsReadAsZero_data()
{
    QTest::addColumn<QStringList>("typed");
    QTest::addColumn<int>("filled");
    QTest::addColumn<QList<int>>("bytes");

    QTest::newRow("all empty") << QStringList{u""_s, u""_s, u""_s, u""_s} << 0
                               << QList<int>{0, 0, 0, 0};
    QTest::newRow("second and fourth empty")
        << QStringList{u"10"_s, u""_s, u"3"_s, u""_s} << 2 << QList<int>{10, 0, 3, 0};
    // "010" must read as decimal 10, not as octal 8, and "00" counts as filled although its value
    // is zero.
    QTest::newRow("leading zeros")
        << QStringList{u"010"_s, u"00"_s, u"255"_s, u"1"_s} << 4 << QList<int>{10, 0, 255, 1};
}

void TestIPAddressCtrl::emptyFieldsReadAsZero()
{
    QFETCH(QStringList, typed);
    QFETCH(int, filled);
    QFETCH(QList<int>, bytes);

    CIPAddressCtrl ctl;
    // Starts from a shown address, so an empty field has to read as 0 and not as the number
    // SetAddress left there.
    ctl.SetAddress(0x01020304u);
    ctl.ClearAddress();
    const QList<QLineEdit*> f = fields(ctl);
    for (int i = 0; i < 4; ++i)
        f[i]->setText(typed[i]);

    quint8 b[4] = {7, 7, 7, 7};
    QCOMPARE(ctl.GetAddress(b[0], b[1], b[2], b[3]), filled);
    QCOMPARE((QList<int>{b[0], b[1], b[2], b[3]}), bytes);
}

void TestIPAddressCtrl::typing_data()
{
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QStringList>("shown");
    // Index of the field that holds the focus after the last key.
    QTest::addColumn<int>("focusField");
    // The address shown before typing, 0 for four empty fields.
    QTest::addColumn<quint32>("before");

    // '\b' stands for Backspace, '<' and '>' for the arrow keys.
    QTest::newRow("a whole address")
        << u"192.168.5.9"_s << QStringList{u"192"_s, u"168"_s, u"5"_s, u"9"_s} << 3 << 0u;
    QTest::newRow("dot moves on") << u"10.1"_s << QStringList{u"10"_s, u"1"_s, u""_s, u""_s} << 1
                                  << 0u;
    // The first dot moves to the second field. The next finds that field empty and does nothing,
    // so the 2 lands there.
    QTest::newRow("dot in an empty field stays")
        << u"1..2"_s << QStringList{u"1"_s, u"2"_s, u""_s, u""_s} << 1 << 0u;
    // The 3 completes the first field and moves the focus on without a dot, so the 4 lands in the
    // second.
    QTest::newRow("third digit moves on")
        << u"1234"_s << QStringList{u"123"_s, u"4"_s, u""_s, u""_s} << 1 << 0u;
    // The number is cut to 255 as the third digit arrives, and the focus still moves on.
    QTest::newRow("above 255 is cut")
        << u"300"_s << QStringList{u"255"_s, u""_s, u""_s, u""_s} << 1 << 0u;
    QTest::newRow("letters are refused")
        << u"1a2"_s << QStringList{u"12"_s, u""_s, u""_s, u""_s} << 0 << 0u;
    // The fourth dot has nowhere to go and is dropped, so the 5 joins the 4 as 45.
    QTest::newRow("dot in the last field stays")
        << u"1.2.3.4.5"_s << QStringList{u"1"_s, u"2"_s, u"3"_s, u"45"_s} << 3 << 0u;
    // The first Backspace removes the 2; the other two step back from the empty field and clear
    // the 1.
    QTest::newRow("backspace goes back")
        << u"1.2\b\b\b"_s << QStringList{u""_s, u""_s, u""_s, u""_s} << 0 << 0u;
    // The first Left passes the 2, the second crosses to the end of the first field, where 3 makes
    // 13. Right then crosses to the start of the second field, so 4 goes before the 2.
    QTest::newRow("arrows cross fields")
        << u"1.2<<3>4"_s << QStringList{u"13"_s, u"42"_s, u""_s, u""_s} << 1 << 0u;
    // The 7 has already moved the focus on, so the dot after it must not skip the second field.
    // The 0 then replaces the selected 168.
    QTest::newRow("over a shown address: a dot after three digits")
        << u"127.0.0.1"_s << QStringList{u"127"_s, u"0"_s, u"0"_s, u"1"_s} << 3 << 0xC0A80509u;
    QTest::newRow("over a shown address: dots after short numbers")
        << u"10.1.2.3"_s << QStringList{u"10"_s, u"1"_s, u"2"_s, u"3"_s} << 3 << 0xC0A80509u;
    // The first dot is absorbed by the automatic move after 123. The second leaves the next field
    // at 1, and the 4 replaces the third.
    QTest::newRow("over a shown address: a second dot moves on")
        << u"123..4"_s << QStringList{u"123"_s, u"1"_s, u"4"_s, u"1"_s} << 2 << 0x01010101u;
    // Typing 9 makes 129 and moves on by itself, which selects the 3, so 7 replaces it. Crossing
    // with an arrow key only places the cursor.
    QTest::newRow("a field moved into is selected")
        << u"12.3<<97"_s << QStringList{u"129"_s, u"7"_s, u""_s, u""_s} << 1 << 0u;
}

void TestIPAddressCtrl::typing()
{
    QFETCH(QString, keys);
    QFETCH(QStringList, shown);
    QFETCH(int, focusField);
    QFETCH(quint32, before);

    CIPAddressCtrl ctl;
    // SetAddress(0) would show four zeros, so the empty start is reached by not calling it.
    if (before != 0)
        ctl.SetAddress(before);
    ctl.show();
    QVERIFY(QTest::qWaitForWindowActive(&ctl));
    ctl.setFocus();
    // As when tabbing in: a shown number is selected, so the first digit replaces it.
    fields(ctl)[0]->selectAll();
    for (const QChar c : keys) {
        // Looked up again for each key, because the key before may have moved the focus to another
        // field.
        QWidget* target = QApplication::focusWidget();
        QVERIFY(target);
        if (c == u'\b')
            QTest::keyClick(target, Qt::Key_Backspace);
        else if (c == u'<')
            QTest::keyClick(target, Qt::Key_Left);
        else if (c == u'>')
            QTest::keyClick(target, Qt::Key_Right);
        else
            QTest::keyClick(target, c.toLatin1());
    }
    QCOMPARE(texts(ctl), shown);
    QCOMPARE(QApplication::focusWidget(), fields(ctl)[focusField]);
}

void TestIPAddressCtrl::oneTabStop()
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    // Qt's default tab order follows the order of creation, so the control has to be created
    // between the two line edits.
    auto* before = new QLineEdit(&window);
    auto* ctl = new CIPAddressCtrl(&window);
    auto* after = new QLineEdit(&window);
    layout->addWidget(before);
    layout->addWidget(ctl);
    layout->addWidget(after);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    const QList<QLineEdit*> f = fields(*ctl);

    before->setFocus();
    QTest::keyClick(before, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), f[0]);
    QTest::keyClicks(f[0], u"1."_s);
    QCOMPARE(QApplication::focusWidget(), f[1]);
    // Tab from the second field leaves the control instead of going to the third.
    QTest::keyClick(f[1], Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), after);

    // Coming back enters at the first field, not at the last or the one used before.
    QTest::keyClick(after, Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget(), f[0]);
    f[2]->setFocus();
    QTest::keyClick(f[2], Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget(), before);
}

// Widgets need a QApplication, which this macro creates. The functions defined below it still run,
// because the class declares them as slots.
QTEST_MAIN(TestIPAddressCtrl)
#include "tst_ipaddressctrl.moc"

void TestIPAddressCtrl::drawnAsALineEdit_data()
{
    QTest::addColumn<int>("height");
    QTest::addColumn<qreal>("ratio");
    QTest::addColumn<bool>("focused");
    // Asked from a real line edit, since the height depends on the style and font in use.
    const int lineEdit = QLineEdit().sizeHint().height();
    for (const qreal ratio : {1.0, 1.5, 2.0}) {
        QTest::addRow("a line edit's height at %.1f", ratio) << lineEdit << ratio << false;
        QTest::addRow("lower than a line edit at %.1f", ratio) << lineEdit - 4 << ratio << false;
        QTest::addRow("taller than a line edit at %.1f", ratio) << lineEdit + 12 << ratio << false;
        QTest::addRow("with the focus at %.1f", ratio) << lineEdit << ratio << true;
    }
}

void TestIPAddressCtrl::drawnAsALineEdit()
{
    QFETCH(int, height);
    QFETCH(qreal, ratio);
    QFETCH(bool, focused);
    QWidget window;
    auto* ctl = new CIPAddressCtrl(&window);
    auto* reference = new QLineEdit(&window);
    const QSize size(140, height);
    ctl->setGeometry(QRect(QPoint(0, 0), size));
    reference->setGeometry(QRect(QPoint(0, height + 10), size));
    ctl->SetAddress(0xC0A80509u);
    // The reference starts 10 below the control, and another 10 stay free under it, so neither is
    // clipped.
    window.resize(200, 2 * height + 20);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));

    // Every field lies inside the frame a line edit has in this style.
    QStyleOptionFrame option;
    option.initFrom(reference);
    const int frame =
        reference->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, reference);
    const QRect inside = ctl->rect().adjusted(frame, frame, -frame, -frame);
    for (QLineEdit* field : fields(*ctl))
        QVERIFY2(inside.contains(field->geometry()),
                 qPrintable(u"%1 outside %2"_s.arg(QDebug::toString(field->geometry()),
                                                   QDebug::toString(inside))));

    // Its frame, drawn at the device pixel ratio, is a line edit's frame, pixel for pixel.
    const auto draw = [&](QWidget* w) {
        // The image is sized in device pixels: a width of 140 at ratio 1.5 becomes 210.
        QImage image((QSizeF(size) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        // A new QImage has undefined contents. Clearing it makes pixels that neither widget paints
        // compare equal.
        image.fill(Qt::transparent);
        w->render(&image);
        return image;
    };
    // The focus goes to the one drawn, or to neither.
    const auto focus = [&](QWidget* w) {
        if (QWidget* old = QApplication::focusWidget())
            old->clearFocus();
        if (w)
            w->setFocus();
        // Only asks whether some widget has the focus, because focusing the control may hand it to
        // an inner field.
        QTRY_COMPARE(QApplication::focusWidget() != nullptr, w != nullptr);
    };
    // Only one widget can hold the focus, so each is focused and drawn in turn before the images
    // are compared.
    focus(focused ? ctl : nullptr);
    const QImage drawn = draw(ctl);
    focus(focused ? reference : nullptr);
    const QImage expected = draw(reference);
    // Rounded up so that a partly covered pixel counts as frame: a width of 1 at ratio 1.5 gives a
    // ring of 2.
    const int ring = int(std::ceil(frame * ratio));
    for (int y = 0; y < drawn.height(); ++y) {
        for (int x = 0; x < drawn.width(); ++x) {
            // Only the outer ring is compared. Inside it the control shows its numbers while the
            // reference is empty.
            const bool onFrame =
                x < ring || y < ring || x >= drawn.width() - ring || y >= drawn.height() - ring;
            if (onFrame && drawn.pixel(x, y) != expected.pixel(x, y))
                QFAIL(qPrintable(u"pixel %1,%2 is %3, a line edit's is %4"_s.arg(x)
                                     .arg(y)
                                     .arg(drawn.pixel(x, y), 0, 16)
                                     .arg(expected.pixel(x, y), 0, 16)));
        }
    }
}
