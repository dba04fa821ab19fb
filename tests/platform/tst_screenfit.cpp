// Every top-level window opens within the available area of its screen, at the scale factor
// the environment gives (QT_SCALE_FACTOR; ctest runs this at 1, 1.5 and 2), on a screen of
// 1600 x 1000 pixels (or the size DUOSURF_TEST_SCREEN gives, as 1280x800), and its controls
// are placed for the size it gets.
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include "mainwnd/aboutdlg.h"
#include "platform/dialogunits.h"
#include "platform/messagebox.h"
#include "portmap/portmapper.h"
#include "settings/settingsdlg.h"
#include "settings/socketlibraryguard.h"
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

std::unique_ptr<CSettingsDlg> makeSettingsDlg()
{
    return std::make_unique<CSettingsDlg>(nullptr, [](QWidget* parent) {
        return std::unique_ptr<CWebBrowser2>(std::make_unique<ScriptedBrowser>(parent));
    });
}

QString name(const QWidget* w)
{
    if (const auto* box = qobject_cast<const QGroupBox*>(w))
        return box->title();
    if (const auto* label = qobject_cast<const QLabel*>(w))
        return w->objectName() + u" \""_s + label->text() + u'"';
    return w->objectName() + u' ' + QString::fromLatin1(w->metaObject()->className());
}

// The shown controls of a dialog lie within it, none covers another (a group box holds its
// controls), and each shows its whole text: a word-wrapped static has the height its text
// needs at its width, any other static, a check box or a button is as wide as its text.
bool placedApart(const QDialog& dlg, QString& fault)
{
    QList<QWidget*> shown;
    for (QWidget* w : dlg.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (w->isVisible())
            shown.append(w);
    }
    for (const QWidget* w : shown) {
        const QRect r = w->geometry();
        if (!dlg.rect().contains(r)) {
            fault = name(w) + u" stands outside the dialog"_s;
            return false;
        }
        if (const auto* label = qobject_cast<const QLabel*>(w)) {
            const QRect text = label->fontMetrics().boundingRect(
                QRect(0, 0, label->wordWrap() ? r.width() : 100000, 100000),
                label->wordWrap() ? Qt::TextWordWrap : 0, label->text());
            if (text.width() > r.width() || text.height() > r.height()) {
                fault = u"%1 is %2x%3, its text %4x%5"_s.arg(name(w))
                            .arg(r.width())
                            .arg(r.height())
                            .arg(text.width())
                            .arg(text.height());
                return false;
            }
        } else if (qobject_cast<const QAbstractButton*>(w) && w->sizeHint().width() > r.width()) {
            fault = u"%1 is %2 wide, its text needs %3"_s.arg(name(w)).arg(r.width()).arg(
                w->sizeHint().width());
            return false;
        }
        for (const QWidget* other : shown) {
            if (other == w || !r.intersects(other->geometry()))
                continue;
            const auto* box = qobject_cast<const QGroupBox*>(other);
            if (box && !qobject_cast<const QGroupBox*>(w) &&
                box->geometry().adjusted(1, 0, -1, -1).contains(r))
                continue;
            if (qobject_cast<const QGroupBox*>(w))
                continue;
            fault = name(w) + u" covers "_s + name(other);
            return false;
        }
    }
    return true;
}

} // namespace

class TestScreenFit : public QObject
{
    Q_OBJECT

private slots:
    void mainWindow();
    void settingsDialog();
    void settingsRouterLine_data();
    void settingsRouterLine();
    void settingsManyOwnAddresses();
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
    // The toggle keeps its place on the right; it may grow leftwards for its caption.
    const QRect toggle = w->GetDlgItem(CMainDlg::IDC_CONNECT)->geometry();
    QCOMPARE(QRect(toggle.right() - 59, toggle.top(), 60, toggle.height()),
             QRect(W - 64, 3, 60, 18));
    QVERIFY(toggle.width() >= 60);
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
    // Where the template's width fits, OK stands where the template puts it; on a narrower
    // screen it takes the bottom right corner.
    if (dlg.width() == du.map(440, 0).width())
        QCOMPARE(ok->geometry(), du.map(383, 7, 50, 14));
    else
        QCOMPARE(ok->geometry().bottomRight(), QPoint(dlg.width() - margin.width() - 1,
                                                      dlg.height() - du.map(0, 4).height() - 1));
    QString fault;
    QVERIFY2(placedApart(dlg, fault), qPrintable(fault + u", "_s + describe(dlg)));
}

void TestScreenFit::settingsRouterLine_data()
{
    QTest::addColumn<QByteArray>("line");
    using Status = PortMapState::Status;
    const QList<std::pair<const char*, PortMapState>> states = {
        {"off", {}},
        {"asking", PortMapState::make(Status::Searching)},
        {"mapped", PortMapState::make(Status::Mapped, "111.222.133.144", 65535, "UPnP")},
        {"no router", PortMapState::make(Status::NoRouter)},
        {"refused", PortMapState::make(Status::Refused, {}, 0, "NAT-PMP",
                                       "the port is forwarded to another computer already")},
        {"shared outside", PortMapState::make(Status::SharedOutside, "100.127.255.254")},
        {"answer too large", PortMapState::make(Status::AnswerTooLarge, {}, 0, "UPnP")},
    };
    for (const auto& [tag, state] : states)
        QTest::newRow(tag) << portMapLine(state);
}

void TestScreenFit::settingsRouterLine()
{
    QFETCH(QByteArray, line);
    const auto dlg = makeSettingsDlg();
    dlg->m_bMapPort = !line.isEmpty();
    dlg->m_strRouterLine = line;
    QVERIFY(dlg->Create());
    QVERIFY(QTest::qWaitForWindowExposed(dlg.get()));
    QVERIFY2(fitsOnScreen(*dlg), qPrintable(describe(*dlg)));

    // The router's line has a row of its own below the check box, all of it shown; the own
    // addresses stay this computer's alone.
    auto* note = qobject_cast<QLabel*>(dlg->GetDlgItem(CSettingsDlg::IDC_ROUTER_LINE));
    QVERIFY(note);
    QCOMPARE(note->isVisible(), !line.isEmpty());
    QCOMPARE(note->text().toUtf8(), line);
    QByteArray own;
    CSocketLibraryGuard().ListLocalAddresses(own);
    QCOMPARE(dlg->m_strOwnAddresses, own);
    QWidget* check = dlg->GetDlgItem(CSettingsDlg::IDC_MAP_PORT);
    QVERIFY(check && check->isVisible());
    QCOMPARE(qobject_cast<QCheckBox*>(check)->isChecked(), !line.isEmpty());
    if (!line.isEmpty()) {
        QVERIFY(note->geometry().top() >= check->geometry().bottom());
        QVERIFY(note->geometry().left() > check->geometry().left());
    }
    QString fault;
    QVERIFY2(placedApart(*dlg, fault), qPrintable(fault + u", "_s + describe(*dlg)));
    // Where the screen has the room, the help page keeps the template's height.
    const DialogUnits du(dlg->font());
    const QRect area = dlg->screen()->availableGeometry();
    const int needed = du.map(440, 430).height() + (note->isVisible() ? note->height() : 0);
    if (needed + 60 < area.height())
        QCOMPARE(dlg->GetDlgItem(CSettingsDlg::IDC_HELP)->geometry(), du.map(7, 56, 426, 333));
}

void TestScreenFit::settingsManyOwnAddresses()
{
    const auto dlg = makeSettingsDlg();
    QVERIFY(dlg->Create());
    QVERIFY(QTest::qWaitForWindowExposed(dlg.get()));
    // A computer with five addresses: the boxes grow to hold all five lines.
    dlg->m_strOwnAddresses =
        "192.168.100.200\n10.200.100.250\n172.17.0.1\n100.64.1.2\n11.22.33.44\n";
    dlg->UpdateData(false);
    QResizeEvent resize(dlg->size(), dlg->size());
    QApplication::sendEvent(dlg.get(), &resize);

    auto* own = qobject_cast<QLabel*>(dlg->GetDlgItem(CSettingsDlg::IDC_OWN_ADDRESSES));
    QVERIFY(own);
    QCOMPARE(own->text().toUtf8(), dlg->m_strOwnAddresses);
    QString fault;
    QVERIFY2(placedApart(*dlg, fault), qPrintable(fault + u", "_s + describe(*dlg)));
    const QList<QGroupBox*> boxes = dlg->findChildren<QGroupBox*>();
    QCOMPARE(boxes.size(), 2);
    for (const QGroupBox* box : boxes)
        QVERIFY(box->geometry().bottom() < dlg->GetDlgItem(CSettingsDlg::IDC_HELP)->y());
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
    QByteArray size = qgetenv("DUOSURF_TEST_SCREEN");
    if (size.isEmpty())
        size = "1600x1000";
    const QList<QByteArray> sides = size.split('x');
    if (sides.size() != 2)
        return 1;
    QTemporaryDir dir;
    const QString config = dir.filePath(u"screens.json"_s);
    QFile file(config);
    if (!dir.isValid() || !file.open(QIODevice::WriteOnly) ||
        file.write(R"({"screens": [{"name": "laptop", "x": 0, "y": 0, "width": )" + sides[0] +
                   R"(, "height": )" + sides[1] +
                   R"(, "logicalDpi": 96, "logicalBaseDpi": 96}]})") < 0)
        return 1;
    file.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(config));
    QApplication app(argc, argv);
    TestScreenFit test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_screenfit.moc"
