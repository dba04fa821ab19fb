// Every top-level window opens within the available area of its screen, at the scale factor
// the environment gives (QT_SCALE_FACTOR; ctest runs this at 1, 1.5 and 2), on a screen of
// 1600 x 1000 pixels, and its controls are placed for the size it gets.
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include "mainwnd/aboutdlg.h"
#include "platform/dialogunits.h"
#include "platform/messagebox.h"
#include "settings/settingsdlg.h"
#include "support/scriptedbrowser.h"
#include "support/testwindow.h"

using namespace Qt::StringLiterals;

namespace {

QString describe(const QWidget& window)
{
    const QRect area = window.screen()->availableGeometry();
    const QRect frame = window.frameGeometry();
    return u"window %1,%2 %3x%4 on an area of %5x%6 at scale %7"_s.arg(frame.x())
        .arg(frame.y())
        .arg(frame.width())
        .arg(frame.height())
        .arg(area.width())
        .arg(area.height())
        .arg(QString::fromLocal8Bit(qgetenv("QT_SCALE_FACTOR")));
}

// The window's frame lies within the available area of its screen.
bool fitsOnScreen(const QWidget& window)
{
    return window.screen()->availableGeometry().contains(window.frameGeometry());
}

} // namespace

class TestScreenFit : public QObject
{
    Q_OBJECT

private slots:
    void mainWindow();
    void settingsDialog();
    void aboutBox();
};

void TestScreenFit::mainWindow()
{
    TestWindow w;
    w.start();
    QVERIFY(QTest::qWaitForWindowExposed(&w.dlg()));
    QVERIFY2(fitsOnScreen(w.dlg()), qPrintable(describe(w.dlg())));
    // A window that fits keeps the template's size.
    const QSize templateSize = DialogUnits(w->font()).map(542, 393);
    const QRect area = w->screen()->availableGeometry();
    if (templateSize.width() + 60 < area.width() && templateSize.height() + 60 < area.height())
        QCOMPARE(w->size(), templateSize);

    // The layout places the controls for the client area the window got.
    const int W = w->clientArea()->width();
    const int H = w->clientArea()->height();
    QVERIFY(w->clientArea()->geometry().bottom() < w->height());
    QCOMPARE(w->GetDlgItem(CMainDlg::IDC_CONNECT)->geometry(), QRect(W - 64, 3, 60, 18));
    QCOMPARE(w->GetDlgItem(CMainDlg::IDC_TEST)->geometry(), QRect(W - 64, 24, 60, 17));
    QCOMPARE(w->GetDlgItem(CMainDlg::IDC_PROGRESS)->geometry(), QRect(W - 120, H - 20, 120, 18));
    QCOMPARE(w->GetDlgItem(CMainDlg::IDC_BROWSER)->geometry(), QRect(2, 47, W - 2, H - 72));
    QCOMPARE(w->frameGeometry().width() >= 500, true);
}

void TestScreenFit::settingsDialog()
{
    ScriptedBrowser* browser = nullptr;
    CSettingsDlg dlg(nullptr, [&browser](QWidget* parent) {
        auto made = std::make_unique<ScriptedBrowser>(parent);
        browser = made.get();
        return std::unique_ptr<CWebBrowser2>(std::move(made));
    });
    QVERIFY(dlg.Create());
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    QVERIFY2(fitsOnScreen(dlg), qPrintable(describe(dlg)));

    // The help page gives up what the screen lacks and keeps its margin; the rest stays.
    const DialogUnits du(dlg.font());
    QWidget* help = dlg.GetDlgItem(CSettingsDlg::IDC_HELP);
    QVERIFY(help);
    QCOMPARE(help->geometry().topLeft(), du.map(7, 56, 0, 0).topLeft());
    QVERIFY(help->height() > 0);
    const QSize margin = du.map(7, 7);
    QVERIFY(
        dlg.rect().adjusted(0, 0, -margin.width(), -margin.height()).contains(help->geometry()));
    QWidget* ok = dlg.GetDlgItem(IDOK);
    QVERIFY(ok && ok->isVisible());
    QCOMPARE(ok->geometry(), du.map(383, 7, 50, 14));
    QVERIFY(dlg.rect().contains(ok->geometry()));
}

void TestScreenFit::aboutBox()
{
    CAboutDlg about;
    QVERIFY(about.Create());
    QVERIFY(QTest::qWaitForWindowExposed(&about));
    QVERIFY2(fitsOnScreen(about), qPrintable(describe(about)));
    QWidget* ok = about.GetDlgItem(IDOK);
    QVERIFY(ok && about.rect().contains(ok->geometry()));
}

int main(int argc, char* argv[])
{
    // The offscreen platform with one screen of 1600 x 1000 pixels.
    QTemporaryDir dir;
    const QString config = dir.filePath(u"screens.json"_s);
    QFile file(config);
    if (!dir.isValid() || !file.open(QIODevice::WriteOnly) ||
        file.write(R"({"screens": [{"name": "laptop", "x": 0, "y": 0, "width": 1600,
                                     "height": 1000, "logicalDpi": 96, "logicalBaseDpi": 96}]})") <
            0)
        return 1;
    file.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(config));
    QApplication app(argc, argv);
    TestScreenFit test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_screenfit.moc"
