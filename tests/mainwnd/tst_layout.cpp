// The controls that follow the window's size, and the minimum width.
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>

#include "support/testwindow.h"

class TestLayout : public QObject
{
    Q_OBJECT

private slots:
    void clientArea800x600_data();
    void clientArea800x600();
    void fixedControlsNeverMove();
    void tinyClientAreaGivesEmptyControls();
    void minimumWidth();
    void fullSizeAndBackKeepsTheWidth_data();
    void fullSizeAndBackKeepsTheWidth();
    void topRowOneFontOneBaseline_data();
    void topRowOneFontOneBaseline();
    void textsShowWhole_data();
    void textsShowWhole();
};

void TestLayout::clientArea800x600_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<QRect>("expected");
    // The longest text the control shows: where it does not fit the table's width in the
    // window's font (a button's with the style's margins), the control grows leftwards by
    // what it lacks.
    QTest::addColumn<QString>("text");
    // The top row's control to the right, which keeps at least 2 pixels from it: a control
    // grown leftwards moves the ones left of it along.
    QTest::addColumn<int>("rightNeighbour");
    QTest::newRow("browser") << int(CMainDlg::IDC_BROWSER) << QRect(2, 47, 798, 528) << QString()
                             << 0;
    QTest::newRow("progress bar") << int(CMainDlg::IDC_PROGRESS) << QRect(680, 580, 120, 18)
                                  << QString() << 0;
    QTest::newRow("status line") << int(CMainDlg::IDC_STATUS) << QRect(3, 580, 674, 18) << QString()
                                 << 0;
    QTest::newRow("address edit") << int(CMainDlg::IDC_ADDRESS) << QRect(53, 23, 679, 20)
                                  << QString() << 0;
    QTest::newRow("Connect toggle")
        << int(CMainDlg::IDC_CONNECT) << QRect(736, 3, 60, 18) << u"Connected"_qs << 0;
    QTest::newRow("logo") << int(CMainDlg::IDC_LOGO) << QRect(640, 3, 90, 17) << QString()
                          << int(CMainDlg::IDC_CONNECT);
    QTest::newRow("friend-wait label") << int(CMainDlg::IDC_FRIEND_WAIT) << QRect(540, 5, 90, 15)
                                       << u"Wait for friend..."_qs << int(CMainDlg::IDC_LOGO);
    QTest::newRow("local wait label") << int(CMainDlg::IDC_LOCAL_WAIT) << QRect(500, 5, 30, 15)
                                      << u"Wait..."_qs << int(CMainDlg::IDC_FRIEND_WAIT);
    QTest::newRow("Test button") << int(CMainDlg::IDC_TEST) << QRect(736, 24, 60, 17) << QString()
                                 << 0;
}

void TestLayout::clientArea800x600()
{
    QFETCH(int, id);
    QFETCH(QRect, expected);
    QFETCH(QString, text);
    QFETCH(int, rightNeighbour);
    TestWindow w;
    w.start();
    w->clientArea()->resize(800, 600);
    QWidget* control = w->GetDlgItem(id);
    if (rightNeighbour != 0) {
        const int limit = w->GetDlgItem(rightNeighbour)->geometry().left() - 2;
        if (expected.right() + 1 > limit)
            expected.translate(limit - (expected.right() + 1), 0);
    }
    if (!text.isEmpty()) {
        // The room for the text at the table's width: a label's whole width, a button's face
        // less the style's margins round a caption.
        int room = expected.width();
        if (auto* button = qobject_cast<QPushButton*>(control)) {
            QStyleOptionButton option;
            option.initFrom(button);
            option.rect = QRect(QPoint(0, 0), expected.size());
            option.text = text;
            const QStyle* style = button->style();
            const int face =
                style->subElementRect(QStyle::SE_PushButtonContents, &option, button).width();
            const int margins =
                style->pixelMetric(QStyle::PM_ButtonMargin, &option, button) +
                2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, button);
            room = std::min(face, expected.width() - margins);
        }
        expected.setLeft(expected.left() -
                         std::max(0, control->fontMetrics().horizontalAdvance(text) - room));
    }
    QCOMPARE(control->geometry(), expected);
}

void TestLayout::fixedControlsNeverMove()
{
    TestWindow w;
    w.start();
    const int ids[] = {CMainDlg::IDC_BACK, CMainDlg::IDC_FORWARD, CMainDlg::IDC_REFRESH,
                       CMainDlg::IDC_HOME, CMainDlg::IDC_SETTINGS};
    QList<QRect> before;
    for (int id : ids)
        before.append(w->GetDlgItem(id)->geometry());
    QWidget* label = w->findChild<QWidget*>(QStringLiteral("address_label"));
    const QRect labelBefore = label->geometry();
    w->showMaximized();
    w->clientArea()->resize(1400, 900);
    w->showNormal();
    w->clientArea()->resize(640, 480);
    for (size_t i = 0; i < std::size(ids); ++i)
        QCOMPARE(w->GetDlgItem(ids[i])->geometry(), before[qsizetype(i)]);
    QCOMPARE(label->geometry(), labelBefore);
    // The size change that restores the window places everything again.
    QCOMPARE(w->GetDlgItem(CMainDlg::IDC_TEST)->geometry(), QRect(640 - 64, 24, 60, 17));
}

void TestLayout::tinyClientAreaGivesEmptyControls()
{
    TestWindow w;
    w.start();
    // A minimised window's client area is empty; the layout still runs.
    w->clientArea()->resize(0, 0);
    QCOMPARE(w->GetDlgItem(CMainDlg::IDC_BROWSER)->geometry(), QRect(2, 47, 0, 0));
    QCOMPARE(w->GetDlgItem(CMainDlg::IDC_STATUS)->geometry().width(), 0);
    QCOMPARE(w->GetDlgItem(CMainDlg::IDC_PROGRESS)->geometry(), QRect(-120, -20, 120, 18));
}

void TestLayout::minimumWidth()
{
    TestWindow w;
    w.start();
    QVERIFY(QTest::qWaitForWindowExposed(&w.dlg()));
    // The whole window, frame included, is kept at least 500 pixels wide; there is no
    // minimum height.
    const int frame = w->frameGeometry().width() - w->geometry().width();
    QCOMPARE(w->minimumWidth() + frame, 500);
    w->resize(300, 100);
    QCOMPARE(w->frameGeometry().width(), 500);
    QCOMPARE(w->height(), 100);
}

void TestLayout::fullSizeAndBackKeepsTheWidth_data()
{
    QTest::addColumn<int>("state");
    // Window managers draw no frame around a full-screen window (many none around a
    // maximised one either), so the frame differs while the window is large.
    QTest::newRow("maximised") << int(Qt::WindowMaximized);
    QTest::newRow("full screen") << int(Qt::WindowFullScreen);
}

void TestLayout::fullSizeAndBackKeepsTheWidth()
{
    QFETCH(int, state);
    TestWindow w;
    w.start();
    QVERIFY(QTest::qWaitForWindowExposed(&w.dlg()));
    w->resize(300, 400);
    QTRY_COMPARE(w->frameGeometry().width(), 500);
    const QSize before = w->size();
    const int minimum = w->minimumWidth();

    w->setWindowState(Qt::WindowStates(state));
    QTRY_VERIFY(w->windowState() & Qt::WindowStates(state));
    QTRY_VERIFY(w->width() > 500);
    // The minimum is what the window manager holds the restored window to: it must stay
    // the one the normal window's frame gives.
    QCOMPARE(w->minimumWidth(), minimum);
    w->setWindowState(Qt::WindowNoState);
    QTRY_COMPARE(w->windowState(), Qt::WindowNoState);
    QTRY_COMPARE(w->size(), before);
    QCOMPARE(w->frameGeometry().width(), 500);
    QCOMPARE(w->GetDlgItem(CMainDlg::IDC_TEST)->geometry().right(),
             w->clientArea()->width() - 4 - 1);
}

void TestLayout::topRowOneFontOneBaseline_data()
{
    QTest::addColumn<qreal>("pointSize");
    QTest::addColumn<int>("width");
    QTest::newRow("desktop font") << 0.0 << 800;
    QTest::newRow("11 points") << 11.0 << 800;
    QTest::newRow("14 points") << 14.0 << 800;
    QTest::newRow("11 points, narrow") << 11.0 << 560;
}

void TestLayout::topRowOneFontOneBaseline()
{
    QFETCH(qreal, pointSize);
    QFETCH(int, width);
    TestWindow w;
    w.start();
    if (pointSize > 0) {
        QFont font = w->font();
        font.setPointSizeF(pointSize);
        w->setFont(font);
    }
    w->clientArea()->resize(width, 600);
    w->LayoutControls();
    const QFont font = w->clientArea()->font();
    auto* local = qobject_cast<QLabel*>(w->GetDlgItem(CMainDlg::IDC_LOCAL_WAIT));
    auto* friendWait = qobject_cast<QLabel*>(w->GetDlgItem(CMainDlg::IDC_FRIEND_WAIT));
    auto* toggle = qobject_cast<QPushButton*>(w->GetDlgItem(CMainDlg::IDC_CONNECT));
    QVERIFY(local && friendWait && toggle);
    // One font for the row, the window's.
    QCOMPARE(local->font(), font);
    QCOMPARE(friendWait->font(), font);
    QCOMPARE(toggle->font(), font);
    // One baseline: the labels stand at the same height, equally high, aligned alike.
    QCOMPARE(local->y(), friendWait->y());
    QCOMPARE(local->height(), friendWait->height());
    QCOMPARE(local->alignment(), friendWait->alignment());
    // Every text shows whole, the toggle's inside the style's margins.
    const QFontMetrics metrics(font);
    QVERIFY2(metrics.horizontalAdvance(u"Wait..."_qs) <= local->contentsRect().width(),
             qPrintable(QString::number(local->width())));
    QVERIFY(metrics.horizontalAdvance(u"Wait for friend..."_qs) <=
            friendWait->contentsRect().width());
    for (const QString& caption : {u"Connect"_qs, u"Connected"_qs}) {
        QStyleOptionButton option;
        option.initFrom(toggle);
        option.text = caption;
        const QRect room =
            toggle->style()->subElementRect(QStyle::SE_PushButtonContents, &option, toggle);
        QVERIFY2(metrics.horizontalAdvance(caption) <= room.width(),
                 qPrintable(u"%1 needs %2, has %3"_qs.arg(caption)
                                .arg(metrics.horizontalAdvance(caption))
                                .arg(room.width())));
        // With the margins the style gives a caption, so that it does not touch the edges.
        const int margins =
            toggle->style()->pixelMetric(QStyle::PM_ButtonMargin, &option, toggle) +
            2 * toggle->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, toggle);
        QVERIFY2(metrics.horizontalAdvance(caption) + margins <= toggle->width(),
                 qPrintable(u"%1 with margins needs %2, has %3"_qs.arg(caption)
                                .arg(metrics.horizontalAdvance(caption) + margins)
                                .arg(toggle->width())));
    }
    // The toggle keeps its right edge, and the row's controls stand apart, right of the
    // fixed buttons.
    const int W = w->clientArea()->width();
    QCOMPARE(toggle->geometry().right(), W - 4 - 1);
    const QWidget* row[] = {w->GetDlgItem(CMainDlg::IDC_HOME), local, friendWait,
                            w->GetDlgItem(CMainDlg::IDC_LOGO), toggle};
    for (size_t i = 1; i < std::size(row); ++i)
        QVERIFY2(row[i - 1]->geometry().right() < row[i]->geometry().left(),
                 qPrintable(
                     u"%1 reaches into %2"_qs.arg(row[i - 1]->objectName(), row[i]->objectName())));
}

void TestLayout::textsShowWhole_data()
{
    // -1: the "Address" label, which has no id.
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("text");
    QTest::newRow("local wait label") << int(CMainDlg::IDC_LOCAL_WAIT) << u"Wait..."_qs;
    QTest::newRow("friend-wait label")
        << int(CMainDlg::IDC_FRIEND_WAIT) << u"Wait for friend..."_qs;
    QTest::newRow("Address label") << -1 << u"Address"_qs;
    QTest::newRow("Back") << int(CMainDlg::IDC_BACK) << u"Back"_qs;
    QTest::newRow("Forward") << int(CMainDlg::IDC_FORWARD) << u"Forward"_qs;
    QTest::newRow("Refresh") << int(CMainDlg::IDC_REFRESH) << u"Refresh"_qs;
    QTest::newRow("Home") << int(CMainDlg::IDC_HOME) << u"Home"_qs;
    QTest::newRow("Connect") << int(CMainDlg::IDC_CONNECT) << u"Connect"_qs;
    QTest::newRow("Connected") << int(CMainDlg::IDC_CONNECT) << u"Connected"_qs;
    QTest::newRow("Test") << int(CMainDlg::IDC_TEST) << u"Test"_qs;
}

void TestLayout::textsShowWhole()
{
    QFETCH(int, id);
    QFETCH(QString, text);
    TestWindow w;
    w.start();
    w->clientArea()->resize(800, 600);
    QWidget* control =
        id < 0 ? w->findChild<QWidget*>(QStringLiteral("address_label")) : w->GetDlgItem(id);
    QVERIFY(control);
    // The room the control gives its text, and what the text needs in the control's font.
    QRect room = control->contentsRect();
    if (auto* button = qobject_cast<QPushButton*>(control)) {
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = text;
        room = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
    }
    const QFontMetrics metrics = control->fontMetrics();
    QVERIFY2(metrics.horizontalAdvance(text) <= room.width(),
             qPrintable(u"%1 needs %2 px, has %3"_qs.arg(text)
                            .arg(metrics.horizontalAdvance(text))
                            .arg(room.width())));
    QVERIFY2(
        metrics.height() <= room.height(),
        qPrintable(
            u"%1 needs %2 px high, has %3"_qs.arg(text).arg(metrics.height()).arg(room.height())));
}

QTEST_MAIN(TestLayout)
#include "tst_layout.moc"
