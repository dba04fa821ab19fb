#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QSet>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cmath>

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
    void windowIconAtEveryThemeSize();
    void picturesAtTheRatio_data();
    void picturesAtTheRatio();
    void pictureFollowsTheScreen();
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

void TestAboutDlg::windowIconAtEveryThemeSize()
{
    QList<QSize> expected;
    for (const int size : kIconSizes)
        expected.append(QSize(size, size));
    const QIcon icon = duosurfIcon();
    QList<QSize> sizes = icon.availableSizes();
    std::sort(sizes.begin(), sizes.end(),
              [](const QSize& a, const QSize& b) { return a.width() < b.width(); });
    QCOMPARE(sizes, expected);
    // The theme the build draws has exactly these sizes, the same pictures.
    const QDir theme(qEnvironmentVariable("DUOSURF_BUILD_DIR") + u"/res/desktop/icons"_s);
    if (!theme.exists())
        QSKIP("the build's theme icons are not there (DUOSURF_BUILD_DIR)");
    QStringList folders = theme.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    QStringList expectedFolders;
    for (const int size : kIconSizes)
        expectedFolders.append(u"%1x%1"_s.arg(size));
    std::sort(folders.begin(), folders.end());
    std::sort(expectedFolders.begin(), expectedFolders.end());
    QCOMPARE(folders, expectedFolders);
    for (const int size : kIconSizes) {
        const QImage drawn(theme.filePath(u"%1x%1/apps/org.duosurf.Duosurf.png"_s.arg(size)));
        QCOMPARE(drawn.convertToFormat(QImage::Format_ARGB32),
                 icon.pixmap(QSize(size, size)).toImage().convertToFormat(QImage::Format_ARGB32));
    }
}

namespace {

// How sharp an image's edges are: the energy of the steps between neighbouring pixels, per
// row of device pixels and per device-independent pixel across. An edge drawn at the image's
// density is one step; blown up from a coarser picture it is spread over several smaller
// steps, whose squares add up to less.
double edgeSharpness(const QImage& image)
{
    const QImage x = image.convertToFormat(QImage::Format_ARGB32);
    double sum = 0;
    for (int row = 0; row < x.height(); ++row) {
        for (int col = 1; col < x.width(); ++col) {
            const QRgb p = x.pixel(col - 1, row);
            const QRgb q = x.pixel(col, row);
            for (const int d : {qRed(p) - qRed(q), qGreen(p) - qGreen(q), qBlue(p) - qBlue(q),
                                qAlpha(p) - qAlpha(q)})
                sum += double(d) * d;
        }
    }
    return sum / x.height() / (x.width() / x.devicePixelRatio());
}

} // namespace

void TestAboutDlg::picturesAtTheRatio_data()
{
    QTest::addColumn<bool>("logo");
    QTest::addColumn<qreal>("ratio");
    for (const qreal ratio : {1.5, 2.0, 3.0}) {
        QTest::addRow("logo at %.1f", ratio) << true << ratio;
        QTest::addRow("About picture at %.1f", ratio) << false << ratio;
    }
}

void TestAboutDlg::picturesAtTheRatio()
{
    QFETCH(bool, logo);
    QFETCH(qreal, ratio);
    const auto draw = [logo](qreal r) { return logo ? duosurfLogo(r) : aboutPicture(r); };
    const QPixmap base = draw(1.0);
    const QPixmap dense = draw(ratio);
    QCOMPARE(dense.devicePixelRatio(), ratio);
    QCOMPARE(dense.deviceIndependentSize().toSize(), base.size());
    QCOMPARE(dense.size(), (QSizeF(base.size()) * ratio).toSize());
    // Drawn at its density, not the 1x drawing blown up.
    QImage blownUp =
        base.toImage().scaled(dense.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    blownUp.setDevicePixelRatio(ratio);
    const double sharp = edgeSharpness(dense.toImage());
    const double blurred = edgeSharpness(blownUp);
    qInfo("edge sharpness: drawn %.0f, blown up %.0f, 1x %.0f", sharp, blurred,
          edgeSharpness(base.toImage()));
    QVERIFY2(sharp > 1.3 * blurred, qPrintable(u"%1 %2"_s.arg(sharp).arg(blurred)));
}

void TestAboutDlg::pictureFollowsTheScreen()
{
    CAboutDlg dlg;
    QVERIFY(dlg.Create());
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    const QList<QLabel*> labels = dlg.findChildren<QLabel*>();
    QCOMPARE(labels.size(), 1);
    const QLabel* picture = labels.first();
    // At whatever scale the test runs (tst_aboutdlg_scale2 runs it at 2).
    QTRY_COMPARE(picture->pixmap().devicePixelRatio(), dlg.devicePixelRatioF());
    QCOMPARE(picture->pixmap().deviceIndependentSize().toSize(), QSize(440, 171));
    QCOMPARE(picture->size(), QSize(440, 171));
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
