/*
 * Lays out small folders of shortcut files, has BuildFavoritesMenu walk them and compares the
 * outcome with what the layout should give. The walk takes a first index and fills two structures
 * that belong together: a menu tree whose items carry command ids, and a flat list in which an
 * item's index finds its address. It returns the next free index, so counts can be checked for any
 * start. Expectations that depend on the file system's listing order are worked out at run time
 * with listingOrder, and render turns a tree into one comparable line. The lister, the file
 * reader, the name comparison and the threaded scan are also called directly.
 */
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

#include "favorites/favoritesscan.h"
#include "favorites/favoritesscanner.h"
#include "mainwnd/maindlg.h"
#include "platform/dirsearch.h"
#include "support/favoritesfolder.h"

// The favorites scanner without a window: the walk, the filter, the order, the ids and the
// reading of shortcut files.
namespace {

// The names of a folder in the order in which the file system lists them.
QList<QByteArray> listingOrder(const QByteArray& path)
{
    // Left unsorted, since the raw order is what callers compare with. A folder that cannot be
    // opened gives an empty list.
    QList<QByteArray> names;
    DIR* dir = opendir(path.constData());
    if (!dir)
        return names;
    while (const dirent* d = readdir(dir)) {
        // Copies the name, because the next readdir may overwrite the entry.
        const QByteArray name(d->d_name);
        // Both dot entries are dropped, so a caller whose list has them must skip them first, as
        // listingReportsAttributes does with mid(2).
        if (name != "." && name != "..")
            names.append(name);
    }
    closedir(dir);
    return names;
}

// The menu as one line: items as text=index, submenus as text{...}.
QByteArray render(const FavoritesMenuNode& node)
{
    // Subtracting the first favorite's id gives the index back, so the number printed can be used
    // directly in the address list. An empty node renders as an empty string, which tests use to
    // mean "no menu". Names with blanks, "=" or braces would make the line ambiguous.
    QList<QByteArray> parts;
    for (const FavoritesMenuNode::Entry& entry : node.entries) {
        if (entry.submenu)
            parts.append(entry.text + '{' + render(*entry.submenu) + '}');
        else
            parts.append(entry.text + '=' + QByteArray::number(entry.id - kFavoriteFirstId));
    }
    return parts.join(' ');
}

using namespace Qt::StringLiterals;

} // namespace

// Qt Test runs the private slots as tests. A slot ending in _data runs before its namesake and
// fills a table; the namesake then runs once per row.
class TestFavoritesScanner : public QObject
{
    Q_OBJECT

private slots:
    void sortsSubfoldersFirstThenShortcuts();
    void shortcutFilter_data();
    void shortcutFilter();
    void namesEqualButForCaseKeepListingOrder();
    void hiddenAndSystemEntries();
    void listingReportsAttributes();
    void emptySubfoldersGiveNoSubmenu();
    void linkBackUpIsNotWalkedAgain();
    void missingFolderAddsNothing();
    void idsGoOnPastTheRoutedRange();
    void idsNeverReachOtherCommands();
    void stoppedScanAddsNothing();
    void scanOnItsThreadMatchesTheWalk();
    void readsShortcutUrl_data();
    void readsShortcutUrl();
    void hugeShortcutFileReadsItsStart();
    void oneReadPerShortcut_data();
    void oneReadPerShortcut();
    void comparesNames_data();
    void comparesNames();
};

void TestFavoritesScanner::sortsSubfoldersFirstThenShortcuts()
{
    // A folder's own shortcuts take their numbers first, in sorted order, and only then do the
    // subfolders' items follow.
    FavoritesFolder fx;
    fx.shortcut("b.url", "http://b/");
    fx.shortcut("A.url", "http://a/");
    fx.shortcut("c.url", "http://c/");
    fx.shortcut("Zeta/z.url", "http://z/");
    fx.shortcut("alpha/x.url", "http://x/");

    // The subfolders' items are numbered in the order in which the listing returns them.
    const QList<QByteArray> order = listingOrder(fx.path());
    // The menu shows alpha before Zeta whatever the listing says, but the numbers follow the
    // listing. With Zeta listed first, z gets 3 and x gets 4, and the line reads "alpha{x=4}
    // Zeta{z=3} A=0 b=1 c=2".
    const bool alphaFirst = order.indexOf("alpha") < order.indexOf("Zeta");
    const int alphaIndex = alphaFirst ? 3 : 4;
    const int zetaIndex = alphaFirst ? 4 : 3;

    FavoritesMenuNode menu;
    QList<QByteArray> urls;
    // The result is the next free index: start 0 plus five shortcuts.
    QCOMPARE(BuildFavoritesMenu(fx.path(), 0, menu, urls), 5);
    QCOMPARE(render(menu), "alpha{x=" + QByteArray::number(alphaIndex) +
                               "} Zeta{z=" + QByteArray::number(zetaIndex) + "} A=0 b=1 c=2");
    QCOMPARE(urls.size(), 5);
    QCOMPARE(urls.mid(0, 3), (QList<QByteArray>{"http://a/", "http://b/", "http://c/"}));
    // An item's index must find its own address even where the numbers run against the order
    // shown.
    QCOMPARE(urls.at(alphaIndex), "http://x/");
    QCOMPARE(urls.at(zetaIndex), "http://z/");
}

void TestFavoritesScanner::shortcutFilter_data()
{
    QTest::addColumn<QByteArray>("fileName");
    QTest::addColumn<QByteArray>("content");
    // The item's text, or empty when the file gives no item.
    QTest::addColumn<QByteArray>("item");

    // An item's text is the file name without its ".url" ending.
    QTest::newRow("http") << QByteArray("Mail.url") << shortcutText("http://m/")
                          << QByteArray("Mail");
    QTest::newRow("https") << QByteArray("s.url") << shortcutText("https://s/") << QByteArray("s");
    // The ending is matched case-sensitively, and so is the scheme in the "upper-case HTTP" row
    // below.
    QTest::newRow("upper-case ending")
        << QByteArray("Mail.URL") << shortcutText("http://m/") << QByteArray();
    QTest::newRow("ftp") << QByteArray("f.url") << shortcutText("ftp://f/") << QByteArray();
    QTest::newRow("file") << QByteArray("f.url") << shortcutText("file:///etc/") << QByteArray();
    QTest::newRow("javascript") << QByteArray("j.url") << shortcutText("javascript:alert(1)")
                                << QByteArray();
    QTest::newRow("upper-case HTTP")
        << QByteArray("h.url") << shortcutText("HTTP://h/") << QByteArray();
    QTest::newRow("no URL key") << QByteArray("n.url") << QByteArray("[InternetShortcut]\r\n")
                                << QByteArray();
    // The ending must be the last part of the name; ".url" in the middle does not count.
    QTest::newRow("other ending") << QByteArray("o.url.txt") << shortcutText("http://o/")
                                  << QByteArray();
    // Hidden on this system, as its name begins with ".", so it gives no item.
    QTest::newRow("named .url") << QByteArray(".url") << shortcutText("http://e/") << QByteArray();
    QTest::newRow("hidden") << QByteArray(".secret.url") << shortcutText("http://s/")
                            << QByteArray();
}

void TestFavoritesScanner::shortcutFilter()
{
    QFETCH(QByteArray, fileName);
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, item);
    FavoritesFolder fx;
    writeFile(fx.path(fileName), content);

    FavoritesMenuNode menu;
    QList<QByteArray> urls;
    const int next = BuildFavoritesMenu(fx.path(), 0, menu, urls);
    // The file is alone in its folder, so an accepted one must have index 0.
    QCOMPARE(render(menu), item.isEmpty() ? QByteArray() : item + "=0");
    QCOMPARE(next, item.isEmpty() ? 0 : 1);
    // With a start of 0 the number of addresses equals the next index; a refused file must leave
    // no address behind.
    QCOMPARE(urls.size(), next);
}

void TestFavoritesScanner::namesEqualButForCaseKeepListingOrder()
{
    // Three names that differ only in case need a file system that keeps such files apart.
    FavoritesFolder fx;
    fx.shortcut("mail.url", "http://lower/");
    fx.shortcut("MAIL.url", "http://upper/");
    fx.shortcut("Mail.url", "http://mixed/");
    fx.shortcut("n.url", "http://n/");

    // Names that compare equal must stay in listing order, which calls for a stable sort. "n"
    // sorts after all forms of "mail" and is therefore put last, wherever it was listed.
    QList<QByteArray> expected;
    for (const QByteArray& name : listingOrder(fx.path())) {
        if (name != "n.url")
            expected.append(name.chopped(4));
    }
    expected.append("n");

    FavoritesMenuNode menu;
    QList<QByteArray> urls;
    QCOMPARE(BuildFavoritesMenu(fx.path(), 0, menu, urls), 4);
    QList<QByteArray> texts;
    for (const FavoritesMenuNode::Entry& entry : menu.entries)
        texts.append(entry.text);
    QCOMPARE(texts, expected);
}

void TestFavoritesScanner::hiddenAndSystemEntries()
{
    FavoritesFolder fx;
    // Reading a fifo would wait for a writer for ever: it must not even be opened.
    QCOMPARE(mkfifo(fx.path("pipe.url").constData(), 0600), 0);
    // A link without a target gives no item, although its name has the right ending.
    fx.link("nowhere", "dangling.url");
    fx.shortcut(".hidden/h.url", "http://h/");
    fx.shortcut("target/t.url", "http://t/");
    fx.link(fx.path("target"), "linked");
    fx.link(fx.path("target/t.url"), "viaLink.url");

    FavoritesMenuNode menu;
    QList<QByteArray> urls;
    // Four items: h in .hidden, t in target, the same t again through linked, and viaLink. A
    // folder reached by two names is walked under both, as long as it does not lie on the path
    // being walked.
    QCOMPARE(BuildFavoritesMenu(fx.path(), 0, menu, urls), 4);
    const QByteArray shown = render(menu);
    // Hidden folders and links to folders are walked like any other folder.
    QVERIFY2(shown.startsWith(".hidden{h="), shown.constData());
    // Only the texts are checked here, as the numbers in the subfolders depend on the listing
    // order. viaLink is the top folder's only own shortcut and so is certain to be 0.
    QVERIFY2(shown.contains(" linked{t="), shown.constData());
    QVERIFY2(shown.contains(" target{t="), shown.constData());
    QVERIFY2(shown.endsWith("} viaLink=0"), shown.constData());
    // Three submenus and one item: neither the fifo nor the dangling link shows up.
    QCOMPARE(menu.entries.size(), 4u);
}

void TestFavoritesScanner::listingReportsAttributes()
{
    FavoritesFolder fx;
    fx.shortcut("file.url", "http://f/");
    fx.shortcut(".hidden.url", "http://h/");
    fx.folder("dir");
    QCOMPARE(mkfifo(fx.path("pipe").constData(), 0600), 0);
    fx.link("dir", "toDir");
    fx.link("nowhere", "dangling");

    QList<DirEntry> entries;
    QVERIFY(SearchFolder(fx.path(), entries));
    QList<QByteArray> names;
    QList<QByteArray> facts;
    for (const DirEntry& entry : std::as_const(entries)) {
        names.append(entry.name);
        // Packs the flags into three characters: a hidden folder gives "dh-", a plain file "---".
        facts.append(QByteArray(entry.directory ? "d" : "-") + (entry.hidden ? "h" : "-") +
                     (entry.system ? "s" : "-"));
    }
    // SearchFolder must put the two dot entries first, wherever the file system lists them; the
    // rest keeps the raw order.
    QCOMPARE(names.mid(0, 2), (QList<QByteArray>{".", ".."}));
    QCOMPARE(names.mid(2), listingOrder(fx.path()));
    // Links are judged by their target: toDir counts as a directory, while dangling, whose target
    // does not exist, counts as a system entry like the fifo.
    const QHash<QByteArray, QByteArray> expected{
        {".", "dh-"},   {"..", "dh-"},   {"file.url", "---"}, {".hidden.url", "-h-"},
        {"dir", "d--"}, {"pipe", "--s"}, {"toDir", "d--"},    {"dangling", "--s"},
    };
    // Equal sizes rule out missing names, and an unknown name would look up an empty value that
    // matches no three-character fact.
    QCOMPARE(names.size(), expected.size());
    for (qsizetype i = 0; i < names.size(); ++i)
        QCOMPARE(facts.at(i), expected.value(names.at(i)));
}

void TestFavoritesScanner::emptySubfoldersGiveNoSubmenu()
{
    FavoritesFolder fx;
    fx.folder("empty");
    // A folder whose shortcuts are all refused counts as empty too.
    fx.shortcut("ftpOnly/f.url", "ftp://f/");
    fx.shortcut("outer/inner/deep.url", "http://deep/");
    fx.folder("outer/inner/nothing");

    FavoritesMenuNode menu;
    QList<QByteArray> urls;
    // Starting at 7, the one accepted shortcut takes index 7 and 8 comes back. The folders outer
    // and inner use up no index of their own.
    QCOMPARE(BuildFavoritesMenu(fx.path(), 7, menu, urls), 8);
    // outer has no shortcut itself and is kept only for what lies deeper; the empty folder beside
    // deep.url disappears.
    QCOMPARE(render(menu), "outer{inner{deep=7}}");
    // The list began empty, so the walk has to extend it to reach place 7. value() gives an empty
    // address instead of asserting if the list is too short.
    QCOMPARE(urls.value(7), "http://deep/");
}

void TestFavoritesScanner::linkBackUpIsNotWalkedAgain()
{
    // The three links lead back to the top folder: by full path, by ".." from inside a, and by "."
    // from the top itself. Followed, they would go round through a/top/a/top and list x again at
    // each turn. Unlike a second name for a sibling folder, a folder already on the current path
    // is skipped.
    FavoritesFolder fx;
    fx.shortcut("a/x.url", "http://x/");
    fx.link(fx.path(), "a/top");
    fx.link("..", "a/b");
    fx.link(".", "self");

    FavoritesMenuNode menu;
    QList<QByteArray> urls;
    QCOMPARE(BuildFavoritesMenu(fx.path(), 0, menu, urls), 1);
    QCOMPARE(render(menu), "a{x=0}");
}

void TestFavoritesScanner::missingFolderAddsNothing()
{
    FavoritesFolder fx;
    FavoritesMenuNode menu;
    QList<QByteArray> urls;
    // The start index comes back unchanged, and the list is not extended up to it.
    QCOMPARE(BuildFavoritesMenu(fx.path("missing"), 3, menu, urls), 3);
    QVERIFY(menu.entries.empty());
    QVERIFY(urls.isEmpty());
}

void TestFavoritesScanner::idsGoOnPastTheRoutedRange()
{
    FavoritesFolder fx;
    for (int i = 0; i < 600; ++i) {
        // Padding to three digits makes name order equal number order; unpadded, "10" would sort
        // before "2".
        const QByteArray name = QByteArray::number(i).rightJustified(3, '0');
        fx.shortcut(name + ".url", "http://site/" + name);
    }

    FavoritesMenuNode menu;
    QList<QByteArray> urls;
    QCOMPARE(BuildFavoritesMenu(fx.path(), 0, menu, urls), 600);
    QCOMPARE(menu.entries.size(), 600u);
    QCOMPARE(urls.size(), 600);
    for (int i = 0; i < 600; ++i) {
        const QByteArray name = QByteArray::number(i).rightJustified(3, '0');
        QCOMPARE(menu.entries.at(i).text, name);
        // Ids run on without a gap across the end of the routed range, at index 511 to 512.
        QCOMPARE(menu.entries.at(i).id, CMainDlg::ID_FAVORITE_FIRST + i);
        QCOMPARE(urls.at(i), "http://site/" + name);
    }
    // The 512th item is the last one that the main window routes; the rest are shown only.
    QCOMPARE(menu.entries.at(511).id, int(CMainDlg::ID_FAVORITE_LAST));
    QVERIFY(menu.entries.at(512).id > CMainDlg::ID_FAVORITE_LAST);
}

void TestFavoritesScanner::idsNeverReachOtherCommands()
{
    // Indexes around those that would give About (32772) and File > Close (32773) were ids
    // the index plus the first favorite's id; the walk is started there.
    FavoritesFolder fx;
    for (int i = 0; i < 12; ++i)
        fx.shortcut("s" + QByteArray::number(i).rightJustified(2, '0') + ".url", "http://s/");
    // Twelve files take the indexes 29180 to 29191.
    const int first = 29180;
    FavoritesMenuNode menu;
    QList<QByteArray> urls;
    QCOMPARE(BuildFavoritesMenu(fx.path(), first, menu, urls), first + 12);
    QCOMPARE(urls.size(), first + 12);
    const int others[] = {
        CMainDlg::IDC_BROWSER,   CMainDlg::IDC_TEST,         CMainDlg::ID_ADD_TO_FAVORITES,
        CMainDlg::ID_APP_ABOUT,  CMainDlg::ID_FILE_CLOSE,    CMainDlg::ID_GO_BACK,
        CMainDlg::ID_GO_FORWARD, CMainDlg::ID_VIEW_REFRESH,  CMainDlg::ID_TOOLS_SETTINGS,
        CMainDlg::ID_GO_HOME,    CMainDlg::ID_HELP_HOMEPAGE,
    };
    for (const FavoritesMenuNode::Entry& entry : menu.entries) {
        // Ids beyond the routed range keep these items from being taken for one of the first 512
        // favorites.
        QVERIFY2(entry.id > CMainDlg::ID_FAVORITE_LAST, entry.text.constData());
        for (int other : others)
            QVERIFY2(entry.id != other,
                     (entry.text + " has id " + QByteArray::number(entry.id)).constData());
    }
    // Below the ceiling every item still has an id of its own.
    QCOMPARE(favoriteCommandId(0), int(CMainDlg::ID_FAVORITE_FIRST));
    QCOMPARE(favoriteCommandId(512), CMainDlg::ID_FAVORITE_LAST + 1);
    // The last index with an id of its own gives one less than the ceiling.
    QCOMPARE(favoriteCommandId(kFavoriteIdCeiling - kFavoriteFirstId - 1), kFavoriteIdCeiling - 1);
    // From this index on the id stays at the ceiling, so it no longer tells items apart. A huge
    // index such as 1 << 30 must stop there as well.
    QCOMPARE(favoriteCommandId(kFavoriteIdCeiling - kFavoriteFirstId), kFavoriteIdCeiling);
    QCOMPARE(favoriteCommandId(1 << 30), kFavoriteIdCeiling);
}

void TestFavoritesScanner::stoppedScanAddsNothing()
{
    FavoritesFolder fx;
    fx.shortcut("a.url", "http://a/");
    fx.shortcut("sub/b.url", "http://b/");
    std::stop_source stop;
    // Stopping before the walk begins makes the outcome independent of timing: the start index 4
    // returns and both outputs stay untouched.
    stop.request_stop();
    FavoritesMenuNode menu;
    QList<QByteArray> urls;
    QCOMPARE(BuildFavoritesMenu(fx.path(), 4, menu, urls, stop.get_token()), 4);
    QVERIFY(menu.entries.empty());
    QVERIFY(urls.isEmpty());
}

void TestFavoritesScanner::scanOnItsThreadMatchesTheWalk()
{
    FavoritesFolder fx;
    for (int i = 0; i < 300; ++i) {
        const QByteArray n = QByteArray::number(i);
        // Spreads 300 files over seven folders, f0 to f6; with top.url that makes 301.
        fx.shortcut("f" + QByteArray::number(i % 7) + "/s" + n + ".url", "http://s/" + n);
    }
    fx.shortcut("top.url", "https://top/");
    FavoritesMenuNode expected;
    QList<QByteArray> expectedUrls;
    // Walked on this thread first, as the reference. The folder must not change between the two
    // walks, since the numbers depend on its listing order.
    QCOMPARE(BuildFavoritesMenu(fx.path(), 0, expected, expectedUrls), 301);

    FavoritesScan scan;
    // The spy has to be connected before the start, or an early signal could be missed.
    QSignalSpy finished(&scan, &FavoritesScan::finished);
    scan.start(fx.path());
    QVERIFY(!scan.isFinished());
    // Waiting runs this thread's event loop, for 20 seconds at most.
    QVERIFY(finished.wait(20000));
    QVERIFY(scan.isFinished());
    // Started once only.
    scan.start(fx.path());
    // Passes only after the full 200 ms go by without a second signal.
    QVERIFY(!QTest::qWaitFor([&] { return finished.count() > 1; }, 200));
    const FavoritesScan::Result result = scan.takeResult();
    QVERIFY(result.menu);
    // The rendered lines cover texts, nesting and indexes in one comparison.
    QCOMPARE(render(*result.menu), render(expected));
    QCOMPARE(result.urls, expectedUrls);
}

void TestFavoritesScanner::readsShortcutUrl_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArray>("url");

    // 3009 bytes, more than the reader takes in.
    const QByteArray longUrl = "http://l/" + QByteArray(3000, 'p');
    QTest::newRow("LF") << QByteArray("[InternetShortcut]\nURL=http://a/\n")
                        << QByteArray("http://a/");
    // BASEURL ends in the key's name but is a different key, and it stands in another section.
    QTest::newRow("CRLF after DEFAULT")
        << QByteArray("[DEFAULT]\r\nBASEURL=http://base/\r\n[InternetShortcut]\r\n"
                      "URL=http://a/\r\nIDList=\r\nIconIndex=0\r\n")
        << QByteArray("http://a/");
    QTest::newRow("names in other case")
        << QByteArray("[internetSHORTCUT]\nurl=http://a/\n") << QByteArray("http://a/");
    // Blanks go around the section name, the key and the value, but the one inside the address
    // stays.
    QTest::newRow("trimmed") << QByteArray("[ InternetShortcut ]\r\n  URL =  http://a/ b \t\r\n")
                             << QByteArray("http://a/ b");
    QTest::newRow("no final line end")
        << QByteArray("[InternetShortcut]\r\nURL=http://a/") << QByteArray("http://a/");
    // The three mark bytes stand before the "[", so they must be skipped for the section line to
    // be recognised.
    QTest::newRow("byte order mark")
        << QByteArray("\xEF\xBB\xBF[InternetShortcut]\r\nURL=http://a/\r\n")
        << QByteArray("http://a/");
    QTest::newRow("first of two") << QByteArray(
                                         "[InternetShortcut]\nURL=http://1/\nURL=http://2/\n")
                                  << QByteArray("http://1/");
    // The key is found before any section, in an earlier one and in a later one, and none of these
    // may count.
    QTest::newRow("only in another section")
        << QByteArray("URL=http://none/\n[DEFAULT]\nURL=http://d/\n[InternetShortcut]\n"
                      "IconIndex=0\n[Other]\nURL=http://o/\n")
        << QByteArray();
    QTest::newRow("URL prefix of a longer key")
        << QByteArray("[InternetShortcut]\nURLX=http://x/\n") << QByteArray();
    QTest::newRow("empty file") << QByteArray() << QByteArray();
    // Only the first 2048 bytes of a file are read: 23 go to the section and the key here.
    const QByteArray head = "[InternetShortcut]\nURL=";
    // The file is exactly 2048 bytes long, 23 + 2025, and its last line has no line end.
    QTest::newRow("address to the 2048th byte kept")
        << head + longUrl.left(2048 - head.size()) << longUrl.left(2048 - head.size());
    // The file has 23 + 2047 + 1 = 2071 bytes, so its line end is never seen. The address is cut
    // to 2025 bytes and still returned, not refused.
    QTest::newRow("address cut at the 2048th byte") << head + longUrl.left(2047) + "\n"
                                                    << longUrl.left(2048 - head.size());
    QTest::newRow("3009 bytes cut")
        << "[InternetShortcut]\r\nURL=" + longUrl + "\r\n"
        << longUrl.left(2048 - head.size() - 1); // one more byte for the \r
    // The key begins after 19 + 9 + 2048 + 1 = 2077 bytes, so the part that is read does not
    // contain it.
    QTest::newRow("key beyond the 2048th byte")
        << "[InternetShortcut]\nIconFile=" + QByteArray(2048, 'i') + "\nURL=http://late/\n"
        << QByteArray();
    // One pair of enclosing quotes goes, as in the profile.
    QTest::newRow("double quotes")
        << QByteArray("[InternetShortcut]\r\nURL=\"http://q/\"\r\n") << QByteArray("http://q/");
    QTest::newRow("single quotes")
        << QByteArray("[InternetShortcut]\nURL='http://q/'\n") << QByteArray("http://q/");
    // Blanks are trimmed first and quotes removed second, so blanks inside the quotes survive.
    QTest::newRow("quotes around blanks")
        << QByteArray("[InternetShortcut]\nURL= \" http://q/ \" \n") << QByteArray(" http://q/ ");
    QTest::newRow("only one pair")
        << QByteArray("[InternetShortcut]\nURL=\"\"http://q/\"\"\n") << QByteArray("\"http://q/\"");
    // The first and the last character must be the same kind of quote.
    QTest::newRow("unmatched quotes kept")
        << QByteArray("[InternetShortcut]\nURL=\"http://q/'\n") << QByteArray("\"http://q/'");
    // One character is both first and last here; taking off a pair needs at least two.
    QTest::newRow("a lone quote kept")
        << QByteArray("[InternetShortcut]\nURL=\"\n") << QByteArray("\"");
}

void TestFavoritesScanner::hugeShortcutFileReadsItsStart()
{
    // A sparse file of 256 MiB: no more of it is read than an address can use, so reading
    // it costs no memory to speak of (the process's peak resident size stays where it was).
    FavoritesFolder fx;
    const QByteArray path = fx.path("huge.url");
    writeFile(path, shortcutText("http://huge/"));
    // Extends the file with a hole, which reads as zero bytes and takes up hardly any disk space.
    QCOMPARE(truncate(path.constData(), off_t(256) << 20), 0);
    const auto peakKiB = [] {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        // Linux gives this figure in KiB. It is a peak and never falls, so memory freed again
        // before the second call still shows.
        return qint64(usage.ru_maxrss);
    };
    const qint64 before = peakKiB();
    FavoritesMenuNode menu;
    QList<QByteArray> urls;
    QCOMPARE(BuildFavoritesMenu(fx.path(), 0, menu, urls), 1);
    QCOMPARE(urls, QList<QByteArray>{"http://huge/"});
    // The limit is 32 MiB, an eighth of the file's size.
    QVERIFY2(peakKiB() - before < 32 * 1024,
             QByteArray::number(peakKiB() - before).append(" KiB more").constData());
}

void TestFavoritesScanner::readsShortcutUrl()
{
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, url);
    FavoritesFolder fx;
    writeFile(fx.path("s.url"), content);
    QCOMPARE(readInternetShortcutUrl(fx.path("s.url")), url);
    // A file that cannot be opened reads like one without an address.
    QCOMPARE(readInternetShortcutUrl(fx.path("missing.url")), QByteArray());
}

void TestFavoritesScanner::oneReadPerShortcut_data()
{
    QTest::addColumn<int>("size");
    QTest::newRow("empty") << 0;
    QTest::newRow("small") << 90;
    // The sizes lie around the 2048-byte buffer: neither a read that falls short nor one that
    // fills it exactly may lead to a second read to look for the end.
    QTest::newRow("one byte short of the buffer") << 2047;
    QTest::newRow("as large as the buffer") << 2048;
    QTest::newRow("larger") << 5000;
}

namespace {

// The read calls that this thread has made so far, less the one that asks.
qint64 threadReadCalls()
{
    // The kernel keeps these counters per thread, so reads by other threads do not disturb the
    // measurement. Where the file is not available the result is -1, and the test fails at its
    // first check.
    const int fd = open("/proc/thread-self/io", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    char buffer[1024];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    close(fd);
    // The buffer is not zero-terminated, so the length is passed along; a failed read gives an
    // empty text.
    const QByteArray text(buffer, n > 0 ? n : 0);
    const qsizetype at = text.indexOf("syscr:");
    if (at < 0)
        return -1;
    // Takes what lies between the six characters "syscr:" and the line end: "syscr: 42" gives "
    // 42", trimmed to 42.
    return text.mid(at + 6, text.indexOf('\n', at) - at - 6).trimmed().toLongLong();
}

// What one threadReadCalls() adds to the count itself.
qint64 askingCost()
{
    // The first call's own read appears only in the second call's number, so the difference is the
    // price of asking once. Callers subtract it from a measured span.
    const qint64 a = threadReadCalls();
    return threadReadCalls() - a;
}

} // namespace

void TestFavoritesScanner::oneReadPerShortcut()
{
    QFETCH(int, size);
    FavoritesFolder fx;
    const QByteArray head = "[InternetShortcut]\nURL=http://a/";
    // The head is 32 bytes long, so only the "empty" row takes the second branch. Size 90 gives
    // the head and 58 times "x", which lengthen the address, as no line end follows.
    QByteArray content =
        size >= head.size() ? head + QByteArray(size - head.size(), 'x') : QByteArray(size, '\n');
    writeFile(fx.path("a.url"), content);
    const qint64 before = threadReadCalls();
    QVERIFY(before >= 0);
    const QByteArray url = readInternetShortcutUrl(fx.path("a.url"));
    QCOMPARE(threadReadCalls() - before - askingCost(), 1);
    // Only a file too short for the head may come back without an address.
    QCOMPARE(url.isEmpty(), size < head.size());
    QVERIFY(url.isEmpty() || url.startsWith("http://a/"));

    // The scan of a folder reads each shortcut once too, and nothing else.
    for (int i = 0; i < 20; ++i)
        writeFile(fx.path("sub/s" + QByteArray::number(i) + ".url"), content);
    FavoritesMenuNode menu;
    QList<QByteArray> urls;
    const qint64 start = threadReadCalls();
    // Called directly and not through FavoritesScan, as the count covers this thread only. The
    // results are ignored, since the "empty" row gives no items but must cost the same reads.
    BuildFavoritesMenu(fx.path(), 0, menu, urls);
    // One read for a.url and 20 for the files in sub. Listing a folder does not count as a read
    // call.
    QCOMPARE(threadReadCalls() - start - askingCost(), 21);
}

void TestFavoritesScanner::comparesNames_data()
{
    QTest::addColumn<QByteArray>("a");
    QTest::addColumn<QByteArray>("b");
    QTest::addColumn<int>("sign");

    // Zero for names that differ only in case is what leaves their order to the listing.
    QTest::newRow("case ignored") << QByteArray("Zeta") << QByteArray("zETA") << 0;
    QTest::newRow("letters") << QByteArray("alpha") << QByteArray("Zeta") << -1;
    // When one name runs out first, the shorter one sorts first, whatever the case.
    QTest::newRow("prefix first") << QByteArray("ab") << QByteArray("ABC") << -1;
    // Letters fold to lower case, so '_' (between the two cases) sorts before every letter.
    QTest::newRow("underscore") << QByteArray("_") << QByteArray("A") << -1;
    QTest::newRow("bracket") << QByteArray("[") << QByteArray("a") << -1;
    // Bytes beyond ASCII compare unsigned and unfolded.
    QTest::newRow("high byte after z") << QByteArray("\xC3\xA4") << QByteArray("z") << 1;
    // The second bytes decide, 0x84 before 0xA4; folding these two letters would give 0.
    QTest::newRow("non-ASCII case kept") << QByteArray("\xC3\x84") << QByteArray("\xC3\xA4") << -1;
}

void TestFavoritesScanner::comparesNames()
{
    QFETCH(QByteArray, a);
    QFETCH(QByteArray, b);
    QFETCH(int, sign);
    // Only the sign of the comparison matters, not its size.
    const auto signOf = [](int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); };
    QCOMPARE(signOf(compareFavoriteNames(a, b)), sign);
    // Swapping the names must flip the sign, or sorting with this comparison would have no defined
    // order.
    QCOMPARE(signOf(compareFavoriteNames(b, a)), -sign);
}

// The class with Q_OBJECT is declared in a source file, not a header, so moc's output for it has
// to be included at the end.
QTEST_MAIN(TestFavoritesScanner)
#include "tst_favoritesscanner.moc"
