#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QMenu>
#include <QKeySequence>
#include <QMenuBar>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QTest>
#include <QWheelEvent>

#include "favorites/favoriteitemtext.h"
#include "favorites/favoritesscanner.h"
#include "mainwnd/maindlg.h"
#include "support/favoritesfolder.h"
#include "support/testwindow.h"

// The Favorites menu of the main window, filled from a favorites folder.
using namespace Qt::StringLiterals;

namespace {

QMenu* favoritesMenu(TestWindow& w)
{
    const QList<QAction*> top = w->m_menuBar->actions();
    return top.size() > 3 ? top.at(3)->menu() : nullptr;
}

// Starts the window and waits until its favorites scan has filled the menu.
bool startAndRead(TestWindow& w)
{
    w.start();
    return QTest::qWaitFor([&] { return w->FavoritesRead(); }, 20000);
}

// Opens the menu as the user does, which gives it its items, and closes it again.
QMenu* opened(QMenu* menu)
{
    menu->popup(QPoint(0, 0));
    menu->hide();
    return menu;
}

// The menu's items as one line, as render() writes a node (items by their command data);
// every menu is opened on the way.
QByteArray renderMenu(QMenu* menu)
{
    opened(menu);
    QList<QByteArray> parts;
    for (const QAction* action : menu->actions()) {
        const QByteArray text = action->text().toUtf8();
        if (action->menu())
            parts.append(text + '{' + renderMenu(action->menu()) + '}');
        else
            parts.append(text + '=' +
                         QByteArray::number(action->data().toInt() - kFavoriteFirstId));
    }
    return parts.join(' ');
}

QAction* itemNamed(const QMenu* menu, const QString& text)
{
    for (QAction* action : menu->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

} // namespace

class TestFavoritesMenu : public QObject
{
    Q_OBJECT

private slots:
    void windowMenuFromFavorites();
    void windowMenuShowsNamesAsTheyAre_data();
    void windowMenuShowsNamesAsTheyAre();
    void windowMenuCutsLongNames();
    void windowMenuEmptyWithoutFolder_data();
    void windowMenuEmptyWithoutFolder();
    void windowIdsBeyondRangeDoNothing();
    void windowItemsPastOtherCommandIdsDoNothing();
    void windowMenuSaysStillReading();
    void windowClosedWhileScanning();
    void windowMenusFilledWhenFirstOpened();
    void longMenuScrollsWithinScreen_data();
    void longMenuScrollsWithinScreen();
    void scrolledMenuOpensAgain_data();
    void scrolledMenuOpensAgain();
};

void TestFavoritesMenu::windowMenuFromFavorites()
{
    FavoritesFolder fx;
    fx.shortcut("b.url", "http://b/");
    fx.shortcut("A.url", "http://a/");
    fx.shortcut("sub/x.url", "https://x/");
    TestWindow::Options options;
    options.favoritesFolder = fx.path();
    TestWindow w(options);
    QVERIFY(startAndRead(w));

    QMenu* menu = favoritesMenu(w);
    QVERIFY(menu);
    QCOMPARE(menu->title(), QStringLiteral("F&avorites"));
    QCOMPARE(renderMenu(menu), "sub{x=2} A=0 b=1");
    QCOMPARE(w->m_arrFavoriteUrls, (QList<QByteArray>{"http://a/", "http://b/", "https://x/"}));

    // A synchronised navigation under way is ended first, so the favorite is forwarded anew.
    w->m_bSyncInProgress = true;
    w->m_strSyncUrl = "http://earlier/";
    w.browser().calls.clear();
    QAction* b = itemNamed(menu, QStringLiteral("b"));
    QVERIFY(b);
    b->trigger();
    QCOMPARE(w.browser().calls, QList<QByteArray>{"Navigate http://b/"});
    QCOMPARE(w->m_strSyncUrl, "http://b/");

    QMenu* sub = itemNamed(menu, QStringLiteral("sub"))->menu();
    sub->actions().at(0)->trigger();
    QCOMPARE(w.browser().calls.last(), "Navigate https://x/");
}

void TestFavoritesMenu::windowMenuShowsNamesAsTheyAre_data()
{
    QTest::addColumn<QByteArray>("relative");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("tip");
    // shown: what the menu draws, with no access key; tip: the item's tooltip.
    QTest::newRow("ampersand") << QByteArray("AT&T.url") << u"AT&T"_s << u"AT&T"_s;
    QTest::newRow("two ampersands")
        << QByteArray("Tom && Jerry.url") << u"Tom && Jerry"_s << u"Tom && Jerry"_s;
    QTest::newRow("tab") << QByteArray("News\tSport.url") << u"News Sport"_s << u"News Sport"_s;
    QTest::newRow("line break") << QByteArray("Two\nlines.url") << u"Two lines"_s << u"Two lines"_s;
    QTest::newRow("submenu") << QByteArray("R&D/x.url") << u"R&D"_s << u"R&D"_s;
}

void TestFavoritesMenu::windowMenuShowsNamesAsTheyAre()
{
    QFETCH(QByteArray, relative);
    QFETCH(QString, shown);
    QFETCH(QString, tip);
    FavoritesFolder fx;
    fx.shortcut(relative, "http://site/");
    TestWindow::Options options;
    options.favoritesFolder = fx.path();
    TestWindow w(options);
    QVERIFY(startAndRead(w));
    QMenu* menu = opened(favoritesMenu(w));
    QCOMPARE(menu->actions().size(), 1);
    QAction* item = menu->actions().first();
    // The menu draws "&&" as "&" and takes no access key from it.
    QString drawn = item->text();
    QVERIFY2(!drawn.contains(u'\t'), qPrintable(drawn));
    QVERIFY2(QKeySequence::mnemonic(drawn).isEmpty(), qPrintable(drawn));
    QCOMPARE(drawn.replace(u"&&"_s, u"&"_s), shown);
    QCOMPARE(item->toolTip(), tip);
    QVERIFY(menu->toolTipsVisible());
}

void TestFavoritesMenu::windowMenuCutsLongNames()
{
    const QByteArray longName = "The " + QByteArray(200, 'w') + " end";
    FavoritesFolder fx;
    fx.shortcut(longName + ".url", "http://long/");
    fx.shortcut("short.url", "http://short/");
    fx.shortcut("folder " + QByteArray(200, 'f') + "/x.url", "http://x/");
    TestWindow::Options options;
    options.favoritesFolder = fx.path();
    TestWindow w(options);
    QVERIFY(startAndRead(w));
    QMenu* menu = opened(favoritesMenu(w));
    QCOMPARE(menu->actions().size(), 3);
    const QFontMetrics metrics = menu->fontMetrics();
    const int limit = kFavoriteTextChars * metrics.averageCharWidth();
    for (QAction* item : menu->actions()) {
        const QString text = item->text();
        QVERIFY2(metrics.horizontalAdvance(text) <= limit, qPrintable(text));
    }
    QAction* cut = itemNamed(menu, FavoriteItemText(QString::fromUtf8(longName), metrics));
    QVERIFY(cut);
    // Cut in the middle: both ends stay.
    QVERIFY(cut->text().startsWith(u"The w"_s) && cut->text().endsWith(u"w end"_s));
    QVERIFY(cut->text().size() < longName.size());
    QCOMPARE(cut->toolTip(), QString::fromUtf8(longName));
    QCOMPARE(itemNamed(menu, u"short"_s)->toolTip(), u"short"_s);
    // The menu stays about as wide as its longest item may be, submenu arrows included,
    // and well inside the screen.
    menu->popup(QPoint(0, 0));
    QVERIFY(QTest::qWaitForWindowExposed(menu));
    QVERIFY2(menu->width() < limit + 20 * metrics.averageCharWidth(),
             qPrintable(QString::number(menu->width())));
    QVERIFY(menu->width() < menu->screen()->availableGeometry().width() / 2);
    menu->hide();
}

void TestFavoritesMenu::windowMenuEmptyWithoutFolder_data()
{
    QTest::addColumn<QByteArray>("relative");
    QTest::newRow("no folder") << QByteArray();
    QTest::newRow("missing folder") << QByteArray("missing");
}

void TestFavoritesMenu::windowMenuEmptyWithoutFolder()
{
    QFETCH(QByteArray, relative);
    FavoritesFolder fx;
    TestWindow::Options options;
    options.favoritesFolder = relative.isEmpty() ? QByteArray() : fx.path(relative);
    TestWindow w(options);
    QVERIFY(startAndRead(w));

    QMenu* menu = favoritesMenu(w);
    QVERIFY(menu);
    // "Add To Favorites" of the template is gone as well.
    QVERIFY(menu->actions().isEmpty());
    QVERIFY(w->m_arrFavoriteUrls.isEmpty());
}

void TestFavoritesMenu::windowIdsBeyondRangeDoNothing()
{
    FavoritesFolder fx;
    for (int i = 0; i < 600; ++i) {
        const QByteArray name = QByteArray::number(i).rightJustified(3, '0');
        fx.shortcut(name + ".url", "http://site/" + name);
    }
    TestWindow::Options options;
    options.favoritesFolder = fx.path();
    TestWindow w(options);
    QVERIFY(startAndRead(w));

    const QList<QAction*> items = opened(favoritesMenu(w))->actions();
    QCOMPARE(items.size(), 600);
    w.browser().calls.clear();
    items.at(511)->trigger();
    QCOMPARE(w.browser().calls, QList<QByteArray>{"Navigate http://site/511"});
    w.browser().calls.clear();
    items.at(512)->trigger();
    items.at(599)->trigger();
    QVERIFY(w.browser().calls.isEmpty());
}

void TestFavoritesMenu::windowMenusFilledWhenFirstOpened()
{
    FavoritesFolder fx;
    fx.shortcut("b.url", "http://b/");
    fx.shortcut("outer/inner/deep.url", "http://deep/");
    fx.shortcut("outer/o.url", "http://o/");
    TestWindow::Options options;
    options.favoritesFolder = fx.path();
    TestWindow w(options);
    QVERIFY(startAndRead(w));

    // Every address and id is known from the scan; the menus get their items on opening.
    QCOMPARE(w->m_arrFavoriteUrls, (QList<QByteArray>{"http://b/", "http://o/", "http://deep/"}));
    QMenu* menu = favoritesMenu(w);
    QVERIFY(menu->actions().isEmpty());
    opened(menu);
    QCOMPARE(menu->actions().size(), 2);
    QMenu* outer = itemNamed(menu, QStringLiteral("outer"))->menu();
    QVERIFY(outer);
    QVERIFY(outer->actions().isEmpty());
    // Opening again adds nothing twice.
    QCOMPARE(renderMenu(menu), "outer{inner{deep=2} o=1} b=0");
    QCOMPARE(renderMenu(menu), "outer{inner{deep=2} o=1} b=0");

    w.browser().calls.clear();
    itemNamed(itemNamed(outer, QStringLiteral("inner"))->menu(), QStringLiteral("deep"))->trigger();
    QCOMPARE(w.browser().calls, QList<QByteArray>{"Navigate http://deep/"});
}

void TestFavoritesMenu::windowItemsPastOtherCommandIdsDoNothing()
{
    // Enough shortcuts that items' indexes pass About's and File > Close's ids less the first
    // favorite's id: the folder a holds the first 29180 items, its subfolder b the next 20.
    FavoritesFolder fx;
    fx.folder("a/b");
    for (int i = 0; i < 29180; ++i)
        fx.shortcut("a/s" + QByteArray::number(i).rightJustified(5, '0') + ".url", "http://a/");
    for (int i = 29180; i < 29200; ++i)
        fx.shortcut("a/b/s" + QByteArray::number(i) + ".url", "http://b/");
    TestWindow::Options options;
    options.favoritesFolder = fx.path();
    TestWindow w(options);
    QVERIFY(startAndRead(w));
    QCOMPARE(w->m_arrFavoriteUrls.size(), 29200);
    QVERIFY(QTest::qWaitForWindowExposed(&w.dlg()));

    // Should a dialog open, it is noted and closed again, so that the test goes on.
    int dialogs = 0;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, &closer, [&] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            ++dialogs;
            modal->close();
        }
    });
    closer.start(50);

    QMenu* a = opened(itemNamed(opened(favoritesMenu(w)), QStringLiteral("a"))->menu());
    QMenu* b = opened(itemNamed(a, QStringLiteral("b"))->menu());
    w.browser().calls.clear();
    for (QAction* item : b->actions())
        item->trigger();
    QVERIFY(!QTest::qWaitFor([&] { return dialogs > 0 || !w->isVisible(); }, 300));
    QVERIFY(w->isVisible());
    QCOMPARE(dialogs, 0);
    QVERIFY(w.browser().calls.isEmpty());
    // Items in the routed range still work.
    itemNamed(a, QStringLiteral("s00511"))->trigger();
    QCOMPARE(w.browser().calls, QList<QByteArray>{"Navigate http://a/"});
}

void TestFavoritesMenu::windowMenuSaysStillReading()
{
    FavoritesFolder fx;
    fx.shortcut("b.url", "http://b/");
    fx.shortcut("sub/a.url", "http://a/");
    TestWindow::Options options;
    options.favoritesFolder = fx.path();
    TestWindow w(options);
    // The scan's result can come only through the event loop, which has not run yet.
    w.start();
    QVERIFY(!w->FavoritesRead());
    QMenu* menu = favoritesMenu(w);
    QCOMPARE(menu->actions().size(), 1);
    QAction* reading = menu->actions().first();
    QCOMPARE(reading->text(), QStringLiteral("Still reading the favorites..."));
    QVERIFY(!reading->isEnabled());
    QVERIFY(w->m_arrFavoriteUrls.isEmpty());

    // Held open by the user, the menu gets its items as the scan ends.
    menu->popup(QPoint(0, 0));
    QTRY_VERIFY_WITH_TIMEOUT(w->FavoritesRead(), 20000);
    QVERIFY(menu->isVisible());
    QCOMPARE(menu->actions().size(), 2);
    QCOMPARE(menu->actions().at(0)->text(), QStringLiteral("sub"));
    QCOMPARE(menu->actions().at(1)->text(), QStringLiteral("b"));
    menu->hide();
    // And not twice when it opens again.
    QCOMPARE(renderMenu(menu), "sub{a=1} b=0");
    QCOMPARE(w->m_arrFavoriteUrls, (QList<QByteArray>{"http://b/", "http://a/"}));
}

void TestFavoritesMenu::windowClosedWhileScanning()
{
    FavoritesFolder fx;
    for (int i = 0; i < 3000; ++i)
        fx.shortcut("f" + QByteArray::number(i % 30) + "/s" + QByteArray::number(i) + ".url",
                    "http://s/");
    TestWindow::Options options;
    options.favoritesFolder = fx.path();
    // The window goes at every stage of the scan: before the thread has started, while it
    // walks, while its result waits in the event queue, after it was taken.
    int finishedBeforeClose = 0;
    for (int cycle = 0; cycle < 40; ++cycle) {
        auto w = std::make_unique<TestWindow>(options);
        w->start();
        for (int pass = 0; pass < cycle % 10; ++pass)
            QCoreApplication::processEvents();
        if (cycle % 10 == 9)
            QTRY_VERIFY_WITH_TIMEOUT((*w)->FavoritesRead(), 20000);
        if ((*w)->FavoritesRead()) {
            ++finishedBeforeClose;
            QCOMPARE((*w)->m_arrFavoriteUrls.size(), 3000);
        }
        w.reset();
    }
    QVERIFY(finishedBeforeClose >= 4);
    // Nothing of a closed window's scan is delivered later.
    QCoreApplication::processEvents();
}

void TestFavoritesMenu::longMenuScrollsWithinScreen_data()
{
    QTest::addColumn<QByteArray>("folder");
    QTest::newRow("Favorites menu") << QByteArray();
    QTest::newRow("submenu") << QByteArray("sub/");
}

void TestFavoritesMenu::longMenuScrollsWithinScreen()
{
    QFETCH(QByteArray, folder);
    FavoritesFolder fx;
    for (int i = 0; i < 600; ++i)
        fx.shortcut(folder + QByteArray::number(i).rightJustified(3, '0') + ".url", "http://s/");
    TestWindow::Options options;
    options.favoritesFolder = fx.path();
    TestWindow w(options);
    QVERIFY(startAndRead(w));
    QMenu* menu = opened(favoritesMenu(w));
    if (!folder.isEmpty())
        menu = opened(itemNamed(menu, QStringLiteral("sub"))->menu());
    const QList<QAction*> items = menu->actions();
    QCOMPARE(items.size(), 600);

    menu->popup(QPoint(0, 0));
    QVERIFY(QTest::qWaitForWindowExposed(menu));
    const QRect screen = menu->screen()->availableGeometry();
    // As tall as the screen at most (the offscreen platform puts a frame of its own round
    // the window, which may take it a few pixels past the edge).
    QVERIFY2(menu->height() <= screen.height() && screen.contains(menu->pos()),
             qPrintable(QStringLiteral("menu %1x%2 at %5,%6 on a screen of %3x%4")
                            .arg(menu->width())
                            .arg(menu->height())
                            .arg(screen.width())
                            .arg(screen.height())
                            .arg(menu->x())
                            .arg(menu->y())));
    // One column: the last item lies below the first, to be scrolled to, not beside it.
    QCOMPARE(menu->actionGeometry(items.last()).x(), menu->actionGeometry(items.first()).x());
    QVERIFY(menu->actionGeometry(items.last()).y() > menu->height());
    menu->hide();
}

void TestFavoritesMenu::scrolledMenuOpensAgain_data()
{
    QTest::addColumn<int>("wheelSteps");
    QTest::newRow("to its end") << 600;
    QTest::newRow("a hundred items down") << 100;
}

void TestFavoritesMenu::scrolledMenuOpensAgain()
{
    QFETCH(int, wheelSteps);
    FavoritesFolder fx;
    for (int i = 0; i < 600; ++i)
        fx.shortcut("sub/" + QByteArray::number(i).rightJustified(3, '0') + ".url", "http://s/");
    TestWindow::Options options;
    options.favoritesFolder = fx.path();
    TestWindow w(options);
    QVERIFY(startAndRead(w));
    QMenu* top = favoritesMenu(w);
    QAction* folder = itemNamed(opened(top), QStringLiteral("sub"));
    QMenu* menu = folder->menu();
    // The submenu opens as it does under the mouse: from its item in the open Favorites menu.
    const auto openSubmenu = [&] {
        top->popup(QPoint(0, 0));
        if (!QTest::qWaitForWindowExposed(top))
            return false;
        top->setActiveAction(folder);
        return QTest::qWaitFor([&] { return menu->isVisible(); }, 2000);
    };

    // The user scrolls far down with the wheel, then leaves the menus.
    QVERIFY(openSubmenu());
    QAction* first = menu->actions().first();
    const QPointF inside(menu->width() / 2, menu->height() / 2);
    for (int i = 0; i < wheelSteps; ++i) {
        QWheelEvent wheel(inside, menu->mapToGlobal(inside), QPoint(), QPoint(0, -120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(menu, &wheel);
    }
    QVERIFY(menu->actionGeometry(first).top() < 0);
    top->hide();
    QTRY_VERIFY_WITH_TIMEOUT(!menu->isVisible(), 2000);

    // Opened again, the submenu shows, from its first item.
    QVERIFY(openSubmenu());
    QVERIFY2(menu->height() > 0 && menu->actionGeometry(first).top() >= 0,
             qPrintable(QStringLiteral("menu height %1, first item at %2")
                            .arg(menu->height())
                            .arg(menu->actionGeometry(first).top())));
    top->hide();
}

QTEST_MAIN(TestFavoritesMenu)
#include "tst_favoritesmenu.moc"
