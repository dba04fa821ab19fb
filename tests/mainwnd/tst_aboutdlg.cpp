#include <QLabel>
#include <QPushButton>
#include <QSet>
#include <QTest>
#include <QTimer>

#include "mainwnd/aboutdlg.h"
#include "platform/dialogunits.h"
#include "platform/messagebox.h"
#include "res/pictures.h"

using namespace Qt::StringLiterals;

namespace {

QPushButton* okButton(const CAboutDlg& dlg)
{
    return qobject_cast<QPushButton*>(dlg.GetDlgItem(IDOK));
}

// Distinct colours in an image: a blank or flat picture has one.
qsizetype colourCount(const QPixmap& pixmap)
{
    const QImage image = pixmap.toImage();
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            colours.insert(image.pixel(x, y));
    return colours.size();
}

} // namespace

class TestAboutDlg : public QObject
{
    Q_OBJECT

private slots:
    void pictureSizes();
    void themeIconIsTheWindowIcon();
    void layout();
    void okEndsWithIdok();
    void escEndsWithIdcancel();
    void modalRunsAgainAndAgain();
};

void TestAboutDlg::pictureSizes()
{
    const QIcon icon = duosurfIcon();
    const QList<QSize> sizes = icon.availableSizes();
    QVERIFY(sizes.contains(QSize(32, 32)));
    QVERIFY(sizes.contains(QSize(16, 16)));
    QCOMPARE(icon.pixmap(QSize(16, 16)).size(), QSize(16, 16));

    const QPixmap logo = duosurfLogo();
    QCOMPARE(logo.size(), QSize(95, 17));
    const QPixmap about = aboutPicture();
    QCOMPARE(about.size(), QSize(440, 171));
    // Drawn, not left blank.
    QVERIFY(colourCount(icon.pixmap(QSize(32, 32))) > 3);
    QVERIFY(colourCount(logo) > 3);
    QVERIFY(colourCount(about) > 50);
}

// The desktop theme's icon comes from the same drawing as the window icon.
void TestAboutDlg::themeIconIsTheWindowIcon()
{
    const QIcon icon = duosurfIcon();
    for (int size : {16, 32}) {
        const QImage theme = duosurfIconImage(size);
        QCOMPARE(theme.size(), QSize(size, size));
        QCOMPARE(theme.convertToFormat(QImage::Format_ARGB32),
                 icon.pixmap(QSize(size, size)).toImage().convertToFormat(QImage::Format_ARGB32));
    }
    QCOMPARE(duosurfIconImage(256).size(), QSize(256, 256));
}

void TestAboutDlg::layout()
{
    CAboutDlg dlg;
    QVERIFY(dlg.Create());
    QCOMPARE(dlg.windowTitle(), u"About Duosurf"_s);
    QCOMPARE(dlg.minimumSize(), dlg.maximumSize());

    const QList<QLabel*> labels = dlg.findChildren<QLabel*>();
    QCOMPARE(labels.size(), 1);
    const QLabel* picture = labels.first();
    const DialogUnits units(dlg.font());
    QCOMPARE(picture->geometry().topLeft(), units.map(7, 7, 0, 0).topLeft());
    QCOMPARE(picture->size(), QSize(440, 171));
    QCOMPARE(picture->pixmap().size(), QSize(440, 171));

    const QPushButton* ok = okButton(dlg);
    QVERIFY(ok);
    QCOMPARE(ok->text(), u"OK"_s);
    QVERIFY(ok->isDefault());
    // The whole picture and the button lie inside the box, apart from each other.
    QVERIFY(dlg.rect().contains(picture->geometry()));
    QVERIFY(dlg.rect().contains(ok->geometry()));
    QVERIFY(!ok->geometry().intersects(picture->geometry()));
    QVERIFY(dlg.width() >= units.map(307, 119).width());
    QVERIFY(dlg.height() >= units.map(307, 119).height());
}

void TestAboutDlg::okEndsWithIdok()
{
    CAboutDlg dlg;
    QVERIFY(dlg.Create());
    QTest::mouseClick(okButton(dlg), Qt::LeftButton);
    QCOMPARE(dlg.result(), int(IDOK));
    QVERIFY(!dlg.isVisible());
}

void TestAboutDlg::escEndsWithIdcancel()
{
    CAboutDlg dlg;
    QVERIFY(dlg.Create());
    QTest::keyClick(&dlg, Qt::Key_Escape);
    QCOMPARE(dlg.result(), int(IDCANCEL));
    QVERIFY(!dlg.isVisible());
}

// Each use builds a new box and ends the same way: nothing is carried from one to the next.
void TestAboutDlg::modalRunsAgainAndAgain()
{
    for (int run = 0; run < 2; ++run) {
        CAboutDlg dlg;
        QTimer::singleShot(0, &dlg, [&dlg] { QTest::mouseClick(okButton(dlg), Qt::LeftButton); });
        QCOMPARE(dlg.DoModal(), int(IDOK));
        QCOMPARE(dlg.findChildren<QLabel*>().size(), 1);
    }
}

QTEST_MAIN(TestAboutDlg)
#include "tst_aboutdlg.moc"
