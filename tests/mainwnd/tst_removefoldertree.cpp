/*
 * Exercises the recursive folder deletion RemoveFolderTree on real folders, and the main window's
 * use of it at start-up. Fixture lays out files, folders and links under a temporary directory,
 * and WrappedRemover passes the walk's operations to the real ones while letting a test fail a
 * deletion, edit a listing or change the tree midway. Folder order depends on the file system, so
 * tests that care about it first ask searchOrder and work out from that what must be gone and what
 * must remain. The last two tests hand the leftover folder to a window instead of calling the
 * function directly.
 */
#include <cerrno>
#include <functional>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include "mainwnd/maindlg.h"
#include "mainwnd/removefoldertree.h"
#include "platform/profile.h"
#include "settings/profilekeys.h"
#include "support/scriptedboxes.h"
#include "support/scriptedbrowser.h"
#include "support/testwindow.h"

namespace {

// The real operations, with hooks a test sets to fail a deletion or change the tree midway.
class WrappedRemover : public TreeRemover
{
public:
    int openDir(int dirFd, const QByteArray& name) const override
    {
        // Runs before the real open, so a hook can change the tree after the parent folder was
        // listed and before the walk enters the child.
        if (beforeOpen)
            beforeOpen(name);
        return m_real.openDir(dirFd, name);
    }
    void closeDir(int fd) const override { m_real.closeDir(fd); }
    bool list(int fd, QList<DirEntry>& entries) const override
    {
        // A failed listing returns before the hook, so editListing sees only lists that were read
        // successfully.
        if (!m_real.list(fd, entries))
            return false;
        if (editListing)
            editListing(entries);
        return true;
    }
    bool unlinkFile(int dirFd, const QByteArray& name) const override
    {
        // The match is on the bare name, whatever folder it is in, so a test that wants one
        // particular failure needs a name that is unique in its tree. The file itself is left
        // untouched. errno is set because a real unlink reports its reason there.
        if (name == failOn) {
            errno = EACCES;
            return false;
        }
        if (!m_real.unlinkFile(dirFd, name))
            return false;
        // Recorded only after the real deletion worked, so the list holds neither the failing file
        // nor folders removed through removeDir. Names carry no folder part.
        deleted.append(name);
        return true;
    }
    bool removeDir(int dirFd, const QByteArray& name) const override
    {
        return m_real.removeDir(dirFd, name);
    }

    QByteArray failOn;
    std::function<void(const QByteArray& name)> beforeOpen;
    std::function<void(QList<DirEntry>& entries)> editListing;
    // Mutable because the overridden operations are const, yet unlinkFile has to record what it
    // did.
    mutable QList<QByteArray> deleted;

private:
    SystemTreeRemover m_real;
};

// A private directory tree for one test. QTemporaryDir deletes it with its contents when the
// object goes out of scope, so whatever a removal leaves behind does not reach the next test.
class Fixture
{
public:
    // An empty argument gives the root itself without a trailing slash, which is what exists("")
    // relies on.
    QByteArray path(const QByteArray& relative = {}) const
    {
        const QByteArray root = QFile::encodeName(m_dir.path());
        return relative.isEmpty() ? root : root + '/' + relative;
    }
    // Makes the missing parent folders too, so "gone/sub/deeper/c" needs no folder() calls first.
    // A failed QVERIFY in here marks the test as failed but returns only from this helper, not
    // from the test that called it.
    void file(const QByteArray& relative)
    {
        const QString name = QFile::decodeName(path(relative));
        QDir().mkpath(QFileInfo(name).path());
        QFile f(name);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    void folder(const QByteArray& relative)
    {
        QVERIFY(QDir().mkpath(QFile::decodeName(path(relative))));
    }
    // The target is stored as given. A relative one is resolved from the folder that holds the
    // link: "d" at "in/l" points to "in/d".
    void link(const QByteArray& target, const QByteArray& relative)
    {
        QCOMPARE(symlink(target.constData(), path(relative).constData()), 0);
    }
    bool exists(const QByteArray& relative) const
    {
        struct stat st;
        // lstat looks at the entry itself, so a link counts as existing even when its target is
        // gone, and a link left in place of a folder is still seen.
        return lstat(path(relative).constData(), &st) == 0;
    }

private:
    QTemporaryDir m_dir;
};

// The names of a folder's entries in the order in which its search reports them.
QList<QByteArray> searchOrder(const QByteArray& path)
{
    QList<DirEntry> entries;
    // The result keeps "." and ".." at the front, which is why callers that want only real entries
    // take mid(2).
    SearchFolder(path, entries);
    QList<QByteArray> names;
    for (const DirEntry& entry : std::as_const(entries))
        names.append(entry.name);
    return names;
}

} // namespace

class TestRemoveFolderTree : public QObject
{
    Q_OBJECT

private slots:
    void searchReportsDotsFirst();
    void removesPlainTreeCompletely();
    void failedDeletionEndsRemoval_data();
    void failedDeletionEndsRemoval();
    void dotFolderIsKept();
    void linkIsRemovedNotFollowed();
    void folderSwappedForLinkIsNotEntered();
    void folderWithFurtherAttributeEndsRemoval();
    void bindMountIsNotEntered();
    void firstReportedEntryIsPassedOver();
    void missingFolderChangesNothing();

    void windowRemovesLeftoverFolderAtStart();
    void windowStartsDespiteFailedDeletion();
};

void TestRemoveFolderTree::searchReportsDotsFirst()
{
    Fixture fx;
    fx.file("in/f");
    fx.folder("in/d");
    fx.link("d", "in/l");
    const int fd = open(fx.path("in").constData(), O_RDONLY | O_DIRECTORY);
    QVERIFY(fd >= 0);
    QList<DirEntry> entries;
    QVERIFY(SearchFolderAt(fd, entries));
    close(fd);
    // The two dot entries plus f, d and l.
    QCOMPARE(entries.size(), 5);
    QCOMPARE(entries.at(0).name, ".");
    QCOMPARE(entries.at(1).name, "..");
    for (const DirEntry& entry : std::as_const(entries)) {
        // The link l leads to the folder d, so it counts as a directory but not as a plain folder.
        // That difference lets a removal delete a link instead of walking through it.
        QCOMPARE(entry.directory, entry.name != "f");
        QCOMPARE(entry.plainFolder, entry.name != "f" && entry.name != "l");
    }
    // The path and the descriptor search agree, order included.
    QList<QByteArray> names;
    for (const DirEntry& entry : std::as_const(entries))
        names.append(entry.name);
    QCOMPARE(names, searchOrder(fx.path("in")));
}

void TestRemoveFolderTree::removesPlainTreeCompletely()
{
    Fixture fx;
    fx.file("gone/a");
    fx.file("gone/.profile");
    fx.file("gone/sub/b");
    fx.file("gone/sub/deeper/c");
    fx.folder("gone/emptySub");

    WrappedRemover ops;
    RemoveFolderTree(fx.path("gone"), ops);
    QVERIFY(!fx.exists("gone"));
    // The parent of the removed folder must survive: the ".." entry in each listing must not lead
    // the walk upwards.
    QVERIFY(fx.exists(""));
    // A file whose name begins with "." is deleted like any other.
    QVERIFY(ops.deleted.contains(".profile"));
}

void TestRemoveFolderTree::failedDeletionEndsRemoval_data()
{
    QTest::addColumn<bool>("inSubfolder");
    QTest::newRow("in the folder") << false;
    QTest::newRow("in a subfolder") << true;
}

void TestRemoveFolderTree::failedDeletionEndsRemoval()
{
    QFETCH(bool, inSubfolder);
    Fixture fx;
    for (const char* name : {"f1", "f2", "f3", "f4", "f5"})
        fx.file(QByteArray("top/") + name);
    for (const char* name : {"s1", "s2", "s3"})
        fx.file(QByteArray("top/sub/") + name);

    // Taken before the removal, while the tree is whole; mid(2) drops the two dot entries.
    // topOrder then has six names, f1 to f5 and "sub" somewhere among them, and subOrder has
    // three.
    const QList<QByteArray> topOrder = searchOrder(fx.path("top")).mid(2);
    const QList<QByteArray> subOrder = searchOrder(fx.path("top/sub")).mid(2);
    QList<QByteArray> topFiles = topOrder;
    topFiles.removeOne("sub");
    // The middle file, as the search reports them, of the folder that holds it.
    const QByteArray failing = inSubfolder ? subOrder.at(1) : topFiles.at(2);
    // Where the walk of the top folder stops: at the failing file or at the folder holding it.
    const QByteArray stop = inSubfolder ? QByteArray("sub") : failing;

    WrappedRemover ops;
    // The files are named f... above and s... below, so this name matches exactly one file in the
    // whole tree.
    ops.failOn = failing;
    QVERIFY_THROWS_EXCEPTION(CFileException, RemoveFolderTree(fx.path("top"), ops));

    QVERIFY(fx.exists("top"));
    const qsizetype stopAt = topOrder.indexOf(stop);
    // Entries before the stop are gone; the stop and all after it remain. With the order f3, sub,
    // f1, f5, f2, f4 the files alone are f3, f1, f5, f2, f4, so f5 fails. Its index in topOrder is
    // 3: f3, sub and f1 are gone, f5, f2 and f4 are left.
    for (qsizetype i = 0; i < topOrder.size(); ++i)
        QVERIFY2(fx.exists("top/" + topOrder.at(i)) == (i >= stopAt), topOrder.at(i).constData());
    // The subfolder is checked only if it should still exist. When the failure is inside it, its
    // files before the failing one are gone. When the walk stopped before reaching it, failAt is 0
    // and its files must all be there. If it came before the failing top file it was removed
    // whole, which the loop above has checked.
    if (inSubfolder || stopAt < topOrder.indexOf("sub")) {
        const qsizetype failAt = inSubfolder ? subOrder.indexOf(failing) : 0;
        for (qsizetype i = 0; i < subOrder.size(); ++i) {
            QVERIFY2(fx.exists("top/sub/" + subOrder.at(i)) == (i >= failAt),
                     subOrder.at(i).constData());
        }
    }
}

void TestRemoveFolderTree::dotFolderIsKept()
{
    Fixture fx;
    fx.file("top/.cache/kept");
    fx.file("top/a");
    fx.file("top/plain/b");

    WrappedRemover ops;
    // A kept dot folder is not a failure: the call must return without throwing, although "top"
    // cannot go while .cache is in it.
    RemoveFolderTree(fx.path("top"), ops);
    QVERIFY(fx.exists("top/.cache/kept"));
    QVERIFY(!fx.exists("top/a"));
    QVERIFY(!fx.exists("top/plain"));
    QVERIFY(fx.exists("top"));
}

void TestRemoveFolderTree::linkIsRemovedNotFollowed()
{
    Fixture fx;
    fx.file("outside/precious");
    fx.file("outside/.hidden");
    fx.file("top/a");
    fx.link(fx.path("outside"), "top/toOutside");
    fx.link(fx.path("outside/precious"), "top/toFile");

    WrappedRemover ops;
    RemoveFolderTree(fx.path("top"), ops);
    // "top" can only vanish once both links in it have been deleted, so this covers the links as
    // well.
    QVERIFY(!fx.exists("top"));
    QVERIFY(fx.exists("outside/precious"));
    QVERIFY(fx.exists("outside/.hidden"));
}

void TestRemoveFolderTree::folderSwappedForLinkIsNotEntered()
{
    Fixture fx;
    fx.file("outside/precious");
    fx.file("top/sub/a");

    // Between the search that saw a plain folder and the walk into it, the folder turns into
    // a link to somewhere else.
    WrappedRemover ops;
    // The hook is called for other opens too, so it acts on "sub" alone. It captures fx by
    // reference and may run only while fx lives.
    ops.beforeOpen = [&](const QByteArray& name) {
        if (name != "sub")
            return;
        QVERIFY(QDir(QFile::decodeName(fx.path("top/sub"))).removeRecursively());
        fx.link(fx.path("outside"), "top/sub");
    };
    RemoveFolderTree(fx.path("top"), ops);
    QVERIFY(fx.exists("outside/precious"));
    // What is left here is the link, seen through lstat. It keeps "top" from being empty, so that
    // stays as well, and no exception is thrown.
    QVERIFY(fx.exists("top/sub"));
    QVERIFY(fx.exists("top"));
}

void TestRemoveFolderTree::folderWithFurtherAttributeEndsRemoval()
{
    Fixture fx;
    fx.file("top/mount/inside");

    // A mount point: a folder, but not a plain one. Deleting it as a file fails.
    WrappedRemover ops;
    ops.editListing = [](QList<DirEntry>& entries) {
        // Only plainFolder is changed; on disk "mount" remains an ordinary folder with a file in
        // it, so no mount right is needed.
        for (DirEntry& entry : entries) {
            if (entry.name == "mount")
                entry.plainFolder = false;
        }
    };
    QVERIFY_THROWS_EXCEPTION(CFileException, RemoveFolderTree(fx.path("top"), ops));
    QVERIFY(fx.exists("top/mount/inside"));
}

void TestRemoveFolderTree::bindMountIsNotEntered()
{
    Fixture fx;
    fx.file("outside/precious");
    fx.folder("top/mount");
    fx.file("top/a");
    if (mount(fx.path("outside").constData(), fx.path("top/mount").constData(), nullptr, MS_BIND,
              nullptr) != 0) {
        QSKIP("bind mounts need a right this test does not have");
    }
    // Undoes the mount on every way out, including an early return from a failed check. It is
    // declared after fx and so destroyed before it; otherwise the temporary directory would be
    // cleaned up with the mount still in place. MNT_DETACH detaches the mount even while it is in
    // use.
    struct Unmount
    {
        QByteArray target;
        ~Unmount() { umount2(target.constData(), MNT_DETACH); }
    } unmount{fx.path("top/mount")};

    // A bind mount shows a folder of the same file system, device number included.
    WrappedRemover ops;
    QVERIFY_THROWS_EXCEPTION(CFileException, RemoveFolderTree(fx.path("top"), ops));
    QVERIFY(fx.exists("outside/precious"));
    // Nothing is checked about "top/a": whether it was deleted before the stop depends on the
    // order in which the folder reports its entries.
    QVERIFY(fx.exists("top/mount"));
}

void TestRemoveFolderTree::firstReportedEntryIsPassedOver()
{
    Fixture fx;
    fx.file("top/only");

    // The search reports "." first, so the one real entry is handled.
    WrappedRemover ops;
    RemoveFolderTree(fx.path("top"), ops);
    QVERIFY(!fx.exists("top"));

    // A search that began with a real entry would keep that entry, and the folder with it.
    fx.file("top/first");
    fx.file("top/second");
    QByteArray firstReported;
    ops.editListing = [&](QList<DirEntry>& entries) {
        // Drops "." and "..", so a real file stands first in the list and is the one passed over.
        entries.remove(0, 2);
        // value(0) gives a default entry for an empty list instead of failing, and the isEmpty
        // check below then catches it.
        firstReported = entries.value(0).name;
    };
    RemoveFolderTree(fx.path("top"), ops);
    QVERIFY(!firstReported.isEmpty());
    QVERIFY(fx.exists("top/" + firstReported));
    // The two dot entries and the one file passed over; the other file was deleted.
    QCOMPARE(searchOrder(fx.path("top")).size(), 3);
}

void TestRemoveFolderTree::missingFolderChangesNothing()
{
    Fixture fx;
    fx.file("other");
    WrappedRemover ops;
    RemoveFolderTree(fx.path("missing"), ops);
    QVERIFY(fx.exists("other"));
    QVERIFY(ops.deleted.isEmpty());
}

void TestRemoveFolderTree::windowRemovesLeftoverFolderAtStart()
{
    Fixture fx;
    fx.file("DuosurfInstall/setup.exe");
    fx.file("DuosurfInstall/bn/HelpEn.htm");
    TestWindow::Options options;
    options.leftoverFolder = fx.path("DuosurfInstall");
    TestWindow w(options);
    w.start();
    QVERIFY(!fx.exists("DuosurfInstall"));
    QVERIFY(w.boxes().shown.isEmpty());
}

void TestRemoveFolderTree::windowStartsDespiteFailedDeletion()
{
    Fixture fx;
    fx.file("DuosurfInstall/a");
    fx.file("DuosurfInstall/b");
    fx.file("DuosurfInstall/c");
    const QList<QByteArray> order = searchOrder(fx.path("DuosurfInstall")).mid(2);
    WrappedRemover ops;
    // The middle one of three files, so there is one before it that must be gone and one after it
    // that must remain.
    ops.failOn = order.at(1);

    IniProfile profile(QFile::decodeName(fx.path("duosurf.ini")));
    // A free port keeps the listening socket checked below from depending on a port that another
    // process may hold.
    profile.WriteProfileInt(kSettingsSection, kMyPortKey.name, freeLoopbackPort());
    ScriptedBoxes boxes;
    MainDlgServices services;
    services.makeBrowser = [](QWidget* parent) -> std::unique_ptr<CWebBrowser2> {
        return std::make_unique<ScriptedBrowser>(parent);
    };
    // The services hold plain pointers to boxes, profile and ops. These are declared before the
    // dialog, so they are destroyed after it; keep that order.
    services.boxes = &boxes;
    services.profile = &profile;
    services.exePath = fx.path("bin/duosurf");
    services.leftoverFolder = fx.path("DuosurfInstall");
    services.treeRemover = &ops;
    CMainDlg dlg(nullptr, std::move(services));
    dlg.Create();

    // The start-up went on to its end, silently; the removal stopped at the failing file.
    QVERIFY(dlg.m_pListenSocket);
    QVERIFY(boxes.shown.isEmpty());
    QVERIFY(!fx.exists("DuosurfInstall/" + order.at(0)));
    QVERIFY(fx.exists("DuosurfInstall/" + order.at(1)));
    QVERIFY(fx.exists("DuosurfInstall/" + order.at(2)));
}

QTEST_MAIN(TestRemoveFolderTree)
#include "tst_removefoldertree.moc"
