// Downloads, logins and forms sent with POST on one side, with the scripted engine: what is
// saved where, what the user is asked and told, and what goes to the friend.
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTest>

#include "browser/webbrowser2.h"
#include "downloads/downloadfolder.h"
#include "login/logindlg.h"
#include "support/rawpeer.h"
#include "support/testwindow.h"

namespace {

// Milliseconds, and an upper limit only: the waits end as soon as their condition holds.
constexpr int kWait = 5000;
const QByteArray kWaitForFriend = "SetText:Wait for friend...";

// A window with a hand-driven friend linked to it.
struct Linked
{
    // Links the two sides and records the outcome in linked rather than failing here, so each test
    // has to check that member first. If the connection itself fails, the wait is skipped.
    Linked()
    {
        w.start();
        linked = peer.connectTo(w.myPort()) &&
                 QTest::qWaitFor([this] { return w->m_bConnected; }, kWait);
        // Start-up and linking may leave an address or a running sync behind; clearing the three
        // members gives every test the same starting point.
        w->m_strLastUrl.clear();
        w->m_bSyncInProgress = false;
        w->m_strSyncUrl.clear();
    }
    // What the window has sent the friend so far, up to a marker that closes it.
    QByteArrayList sent()
    {
        // The marker goes out after everything the window has sent so far, so once it has arrived
        // the earlier messages have too. This also makes an empty result meaningful: nothing was
        // sent, rather than nothing has arrived yet. On a timeout the answer is a text that no
        // expected list contains.
        w->SendToPeer("Display:end");
        if (!QTest::qWaitFor([this] { return peer.received().contains("Display:end"); }, kWait))
            return {"(no marker)"};
        QByteArrayList got = peer.received();
        got.removeAll("Display:end");
        return got;
    }

    TestWindow w;
    RawPeer peer;
    bool linked = false;
};

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(none)");
}

} // namespace

class TestWebFeatures : public QObject
{
    Q_OBJECT

private slots:
    void downloadFileName_data();
    void downloadFileName();
    void downloadFolderFromUserDirs_data();
    void downloadFolderFromUserDirs();
    void claimedNamesNeverOverwrite();
    void claimFailsWhereNoFileCanBeMade();
    void ownDownloadIsSavedWithProgressAndNotice_data();
    void ownDownloadIsSavedWithProgressAndNotice();
    void followedDownloadIsNotSaved_data();
    void followedDownloadIsNotSaved();
    void closingDuringADownloadLeavesNoEmptyFile();
    void formPost_data();
    void formPost();
    void loginGoesToTheEngineOnly_data();
    void loginGoesToTheEngineOnly();
    void loginDialogShowsWhoAsksAsPlainText();
    void loginsAskedWhileOneIsOpenAreBounded();
};

void TestWebFeatures::downloadFileName_data()
{
    QTest::addColumn<QString>("suggested");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain") << u"notes.txt"_qs << u"notes.txt"_qs;
    // Only the part after the last separator counts, so a suggested name cannot lead out of the
    // download folder. The next row shows that a backslash separates as well.
    QTest::newRow("path") << u"../../etc/passwd"_qs << u"passwd"_qs;
    QTest::newRow("backslash path") << u"a\\b.txt"_qs << u"b.txt"_qs;
    // The leading dot goes, so a download does not become a hidden file. A name of nothing but
    // dots, like an empty one, falls back to "download".
    QTest::newRow("hidden") << u".bashrc"_qs << u"bashrc"_qs;
    QTest::newRow("dots only") << u".."_qs << u"download"_qs;
    QTest::newRow("empty") << QString() << u"download"_qs;
    // Each control character becomes one underscore: the line break after "a" and the character 1
    // after "b".
    QTest::newRow("control characters") << u"a\nb\x01.txt"_qs << u"a_b_.txt"_qs;
    // The base name is shortened, not the extension: 196 letters and the four characters of ".pdf"
    // make 200 bytes.
    QTest::newRow("long, extension kept")
        << QString(300, u'x') + u".pdf"_qs << QString(196, u'x') + u".pdf"_qs;
    // The length is counted in UTF-8 bytes. This character takes two, so 150 of them are 300
    // bytes, and 100 of them, 200 bytes, are kept. The cut falls between characters.
    QTest::newRow("long, two-byte characters")
        << QString(150, QChar(0xe9)) << QString(100, QChar(0xe9));
}

void TestWebFeatures::downloadFileName()
{
    QFETCH(QString, suggested);
    QFETCH(QString, expected);
    // The leading "::" is needed: inside the class the plain name means the test slot, which hides
    // the function under test.
    const QString name = ::downloadFileName(suggested);
    QCOMPARE(name, expected);
    QVERIFY(name.toUtf8().size() <= kMaxDownloadNameBytes);
}

void TestWebFeatures::downloadFolderFromUserDirs_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("expected");
    // With no configuration the answer is Downloads under the given home.
    QTest::newRow("no file") << QByteArray() << u"/home/ann/Downloads"_qs;
    QTest::newRow("under home") << QByteArray("XDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n")
                                << u"/home/ann/Fetched"_qs;
    // The comment line is passed over and an absolute path is taken as it stands, without the home
    // in front.
    QTest::newRow("absolute") << QByteArray("# mine\nXDG_DOWNLOAD_DIR=\"/data/dl\"\n")
                              << u"/data/dl"_qs;
    QTest::newRow("another folder only")
        << QByteArray("XDG_MUSIC_DIR=\"$HOME/Music\"\n") << u"/home/ann/Downloads"_qs;
}

void TestWebFeatures::downloadFolderFromUserDirs()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, expected);
    // The home folder is an argument, so the rows do not depend on the account that runs the test.
    QCOMPARE(downloadFolderFrom(file, "/home/ann"), expected);
}

void TestWebFeatures::claimedNamesNeverOverwrite()
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(u"new/Downloads"_qs);
    // The folder is made when missing.
    const QString first = claimDownloadPath(folder, u"archive.tar.gz"_qs);
    QCOMPARE(first, folder + u"/archive.tar.gz"_qs);
    {
        QFile file(first);
        // The content is there to be compared at the end: a later claim that reused this file
        // would lose it.
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("kept") == 4);
    }
    // Claims of the same name, one right after another, each get a file of their own.
    QCOMPARE(claimDownloadPath(folder, u"archive.tar.gz"_qs), folder + u"/archive (2).tar.gz"_qs);
    QCOMPARE(claimDownloadPath(folder, u"archive.tar.gz"_qs), folder + u"/archive (3).tar.gz"_qs);
    // Without an extension the number goes at the end.
    QCOMPARE(claimDownloadPath(folder, u"readme"_qs), folder + u"/readme"_qs);
    QCOMPARE(claimDownloadPath(folder, u"readme"_qs), folder + u"/readme (2)"_qs);
    QCOMPARE(contents(first), QByteArray("kept"));
    // Three archives and two readmes. Each claim creates its file at once, and that is what makes
    // the next claim of the same name move on to another number.
    QCOMPARE(QDir(folder).entryList(QDir::Files).size(), 5);
}

void TestWebFeatures::claimFailsWhereNoFileCanBeMade()
{
    QTemporaryDir dir;
    const QString notAFolder = dir.filePath(u"file"_qs);
    QFile file(notAFolder);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    // A folder cannot be made beneath a regular file. The claim reports this with an empty path,
    // so a caller has to test for that before saving.
    QVERIFY(claimDownloadPath(notAFolder + u"/Downloads"_qs, u"a.txt"_qs).isEmpty());
    QVERIFY(claimDownloadPath(QString(), u"a.txt"_qs).isEmpty());
}

void TestWebFeatures::ownDownloadIsSavedWithProgressAndNotice_data()
{
    QTest::addColumn<bool>("succeeds");
    QTest::addColumn<QByteArray>("navigationUrl");
    QTest::newRow("link, written whole") << true << QByteArray();
    QTest::newRow("own navigation, written whole") << true << QByteArray("http://u.example/f");
    QTest::newRow("failed") << false << QByteArray();
}

void TestWebFeatures::ownDownloadIsSavedWithProgressAndNotice()
{
    QFETCH(bool, succeeds);
    QFETCH(QByteArray, navigationUrl);
    Linked l;
    QVERIFY(l.linked);
    TestWindow& w = l.w;
    // The friend's page was followed before; this download is the user's own.
    w->DispatchCommand("Navigate:http://friend.example/");
    w.browser().fireComplete("http://friend.example/");
    if (!navigationUrl.isEmpty())
        w.browser().fireBefore(navigationUrl);

    // Clears what the navigation recorded, so that the comparison below sees only the reaction to
    // the download.
    w.browser().calls.clear();
    // The 7 is the id that ties the later progress and end events to this download.
    w.browser().fireDownloadBegin(
        BrowserDownload{7, "http://u.example/f", u"report.pdf"_qs, navigationUrl});
    const QString path = w.downloadFolder() + u"/report.pdf"_qs;
    QCOMPARE(w.browser().calls, QByteArrayList{"SaveDownload 7 " + path.toUtf8()});
    // The file is there before any progress is reported, since claiming the path creates it.
    QVERIFY(QFile::exists(path));
    QCOMPARE(w->m_strStatus, QByteArray("Downloading report.pdf"));

    w.browser().fireDownloadProgress(7, 3000, 12000);
    // 3000 of 12000 bytes is a quarter, so four times the value must be the maximum. Written this
    // way the check does not need to know the bar's range.
    QCOMPARE(w->m_progress->value() * 4, w->m_progress->maximum());
    // A KB is 1000 bytes here: 3000 shows as 3 KB and 12000 as 12 KB.
    QCOMPARE(w->m_strStatus, QByteArray("Downloading report.pdf: 3 KB of 12 KB"));
    // Another id's progress is not this download's.
    w.browser().fireDownloadProgress(8, 1, 2);
    QCOMPARE(w->m_strStatus, QByteArray("Downloading report.pdf: 3 KB of 12 KB"));

    w.browser().fireDownloadEnd(7, succeeds);
    // The bar returns to zero on success and on failure alike.
    QCOMPARE(w->m_progress->value(), 0);
    if (succeeds) {
        QCOMPARE(w->m_strStatus, QByteArray("Downloaded report.pdf"));
        // The box is waited for, not expected the moment the end event returns.
        QTRY_COMPARE_WITH_TIMEOUT(
            w.boxes().texts(), QByteArrayList{"The download is done:\n\n" + path.toUtf8()}, kWait);
    } else {
        QCOMPARE(w->m_strStatus, QByteArray("Download failed: report.pdf"));
        QTRY_COMPARE_WITH_TIMEOUT(w.boxes().texts(),
                                  QByteArrayList{"The download of report.pdf failed."}, kWait);
        // The empty file that held the name is gone.
        QVERIFY(!QFile::exists(path));
    }
    // The friend hears nothing of it.
    for (const QByteArray& text : l.sent()) {
        // The file name must not reach the friend at all. The address may appear only as the
        // user's own navigation. In the rows without one, navigationUrl is empty, so no message
        // containing the address could equal "Navigate:" and any mention of it fails.
        QVERIFY2(!text.contains("report"), text.constData());
        if (text.contains("u.example/f"))
            QCOMPARE(text, "Navigate:" + navigationUrl);
    }
}

void TestWebFeatures::followedDownloadIsNotSaved_data()
{
    QTest::addColumn<bool>("followed");
    QTest::newRow("reached by following") << true;
    QTest::newRow("own navigation to the same address") << false;
}

void TestWebFeatures::followedDownloadIsNotSaved()
{
    QFETCH(bool, followed);
    Linked l;
    QVERIFY(l.linked);
    TestWindow& w = l.w;
    const QByteArray file = "http://friend.example/file.zip";
    if (followed) {
        w->DispatchCommand("Navigate:" + file);
    } else {
        // Both rows start with the same command from the friend. Here that load ends on another
        // page and progress returns to 0 before the user goes to the file's address, so the
        // address alone cannot decide whose download it is.
        w->DispatchCommand("Navigate:" + file);
        w.browser().fireComplete("http://friend.example/");
        w.browser().fireProgress(0, 100);
        // The user's own navigation there, afterwards.
        w.browser().fireBefore(file);
    }
    w.browser().calls.clear();
    w.browser().fireDownloadBegin(BrowserDownload{3, file, u"file.zip"_qs, file});
    if (followed) {
        // The engine is told to cancel the download on this side, and the status says who is
        // fetching the file instead.
        QCOMPARE(w.browser().calls, QByteArrayList{"CancelDownload 3"});
        QCOMPARE(w->m_strStatus, QByteArray("Your friend is downloading file.zip"));
        // Claiming a path would have made the folder, so its absence shows that no claim was made.
        QVERIFY(!QFileInfo::exists(w.downloadFolder()));
    } else {
        QCOMPARE(w.browser().calls,
                 QByteArrayList{"SaveDownload 3 " + w.downloadFolder().toUtf8() + "/file.zip"});
    }
}

void TestWebFeatures::closingDuringADownloadLeavesNoEmptyFile()
{
    TestWindow w;
    w.start();
    // Two downloads are started and only the first is ended, so closing has one finished and one
    // running download to deal with. No friend is linked; downloads work without one.
    w.browser().fireDownloadBegin(BrowserDownload{1, "http://u.example/a", u"a.bin"_qs, {}});
    w.browser().fireDownloadBegin(BrowserDownload{2, "http://u.example/b", u"b.bin"_qs, {}});
    w.browser().fireDownloadEnd(1, true);
    const QString done = w.downloadFolder() + u"/a.bin"_qs;
    const QString going = w.downloadFolder() + u"/b.bin"_qs;
    QVERIFY(QFile::exists(going));
    // From here on only the calls made by closing are recorded, and the finished download 1 must
    // not be among them.
    w.browser().calls.clear();

    w->OnClose();
    QVERIFY(!w->isVisible());
    QCOMPARE(w.browser().calls, QByteArrayList{"CancelDownload 2"});
    QVERIFY(!QFile::exists(going));
    // A finished download is the user's file, whatever its size.
    QVERIFY(QFile::exists(done));
    // A name freed on closing is free again.
    QCOMPARE(claimDownloadPath(w.downloadFolder(), u"b.bin"_qs), going);
}

void TestWebFeatures::formPost_data()
{
    // The browser's events of a form sent with POST, and what the friend is sent.
    QTest::addColumn<QByteArrayList>("steps");
    // Everything the friend receives over all the steps, in order.
    QTest::addColumn<QByteArrayList>("sent");
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<QByteArray>("address");
    const QByteArray form = "http://u.example/login";
    const QByteArray done = "http://u.example/home";
    // The form's own address is never sent as a Navigate. The friend first gets the waiting text,
    // and only the page the answer redirects to is passed on.
    QTest::newRow("answer redirects")
        << QByteArrayList{"post:" + form, "before:" + form, "redirect:" + done, "complete:" + done,
                          "progress:0"}
        << QByteArrayList{kWaitForFriend, "Navigate:" + done, "SetText:", "SetText:"}
        << QByteArray() << done;
    // Without a redirect there is no address the friend could open to see the same page, so no
    // Navigate goes out and the status tells the user so.
    QTest::newRow("answer is a page")
        << QByteArrayList{"post:" + form, "before:" + form, "complete:" + form, "progress:0"}
        << QByteArrayList{kWaitForFriend, "SetText:", "SetText:"}
        << QByteArray("The form was sent from here only: your friend stays on the page before.")
        << form;
    // The friend's page has not completed when the form is sent. The redirect is then not passed
    // on, and the address stays that of the friend's page.
    QTest::newRow("redirect while the friend's page loads")
        << QByteArrayList{"follow:http://v.example/", "post:" + form, "before:" + form,
                          "redirect:" + done}
        << QByteArrayList{kWaitForFriend, kWaitForFriend} << QByteArray()
        << QByteArray("http://v.example/");
    // Being sent by POST applies to that one load. When the same address is loaded again without a
    // post step, it goes to the friend as a Navigate, and the status message is empty.
    QTest::newRow("the form's address loaded later as a link")
        << QByteArrayList{"post:" + form, "before:" + form, "complete:" + form + "/final",
                          "progress:0", "before:" + form}
        << QByteArrayList{kWaitForFriend, "SetText:", "SetText:", "Navigate:" + form,
                          kWaitForFriend}
        << QByteArray() << form;
    // No post event comes first, so the address goes out at once, query included.
    QTest::newRow("a form sent with GET goes as a link")
        << QByteArrayList{"before:" + form + "?q=1"}
        << QByteArrayList{"Navigate:" + form + "?q=1", kWaitForFriend} << QByteArray()
        << form + "?q=1";
}

void TestWebFeatures::formPost()
{
    QFETCH(QByteArrayList, steps);
    QFETCH(QByteArrayList, sent);
    QFETCH(QByteArray, status);
    QFETCH(QByteArray, address);
    Linked l;
    QVERIFY(l.linked);
    TestWindow& w = l.w;
    ScriptedBrowser& browser = w.browser();
    for (const QByteArray& step : std::as_const(steps)) {
        const qsizetype colon = step.indexOf(':');
        const QByteArray verb = step.left(colon);
        const QByteArray arg = step.mid(colon + 1);
        if (verb == "post")
            browser.fireFormPost(arg);
        else if (verb == "before")
            browser.fireBefore(arg);
        else if (verb == "redirect")
            browser.firePostRedirect(arg);
        else if (verb == "complete")
            browser.fireComplete(arg);
        else if (verb == "progress")
            browser.fireProgress(arg.toInt(), 100);
        else if (verb == "follow")
            w->DispatchCommand("Navigate:" + arg);
        else
            QFAIL(step.constData());
    }
    // Compared first because sent() waits for the marker and lets pending events run, so the
    // status and address below are read after the window has settled.
    QCOMPARE(l.sent(), sent);
    QCOMPARE(w->m_strStatus, status);
    QCOMPARE(w->m_strAddress, address);
}

void TestWebFeatures::loginGoesToTheEngineOnly_data()
{
    QTest::addColumn<bool>("answers");
    QTest::newRow("user logs in") << true;
    QTest::newRow("user cancels") << false;
}

void TestWebFeatures::loginGoesToTheEngineOnly()
{
    QFETCH(bool, answers);
    Linked l;
    QVERIFY(l.linked);
    TestWindow& w = l.w;
    // In the cancel row no answer is installed, and the login must come back unanswered with no
    // password.
    if (answers) {
        w.logins().answer = [](BrowserLogin& login) {
            login.user = u"ann"_qs;
            login.password = u"pa55-word"_qs;
            login.answered = true;
        };
    }
    BrowserLogin login;
    login.site = "http://u.example";
    login.realm = "Staff";
    // The engine passes a pointer and finds the answer in the same object when the call returns,
    // so login can be checked right away.
    w.browser().fireLogin(&login);
    QCOMPARE(w.logins().asked.size(), 1);
    QCOMPARE(w.logins().asked.first().site, QByteArray("http://u.example"));
    QCOMPARE(w.logins().asked.first().realm, QByteArray("Staff"));
    QCOMPARE(login.answered, answers);
    QCOMPARE(login.password, answers ? u"pa55-word"_qs : QString());
    QVERIFY(l.sent().isEmpty());
    // The raw bytes are searched as well as the messages, and for a part of the password only, so
    // that a fragment would be found too. The same goes for the settings file.
    QVERIFY(!l.peer.bytes.contains("pa55"));
    QVERIFY(!contents(w.folder() + u"/duosurf.ini"_qs).contains("pa55"));
}

void TestWebFeatures::loginDialogShowsWhoAsksAsPlainText()
{
    BrowserLogin login;
    login.site = "http://u.example:8080";
    // The realm is text chosen by the site: 513 characters here, with markup at the front. The
    // checks below want the tags shown as typed and the length cut.
    login.realm = "<b>Staff</b> " + QByteArray(500, 'r');
    CLoginDlg dialog(nullptr, login);
    QCOMPARE(dialog.whoLabel()->textFormat(), Qt::PlainText);
    QVERIFY(dialog.whoLabel()->text().contains(u"http://u.example:8080"_qs));
    QVERIFY(dialog.whoLabel()->text().contains(u"<b>Staff</b>"_qs));
    // Leaves room for the site and the realm at the shown limit each, and 100 characters for the
    // words around them.
    QVERIFY(dialog.whoLabel()->text().size() < 2 * CLoginDlg::kMaxShownChars + 100);
    QCOMPARE(dialog.passwordEdit()->echoMode(), QLineEdit::Password);
    QCOMPARE(dialog.userEdit()->echoMode(), QLineEdit::Normal);

    // Proxy wording.
    login.proxy = true;
    login.site = "proxy.example";
    CLoginDlg proxyDialog(nullptr, login);
    QVERIFY(proxyDialog.whoLabel()->text().startsWith(u"The proxy proxy.example"_qs));
}

void TestWebFeatures::loginsAskedWhileOneIsOpenAreBounded()
{
    TestWindow w;
    w.start();
    // While a dialog is open, the page asks again, and again from within that one.
    QList<BrowserLogin> inner(5);
    int asked = 0;
    w.logins().answer = [&](BrowserLogin& login) {
        // The number is taken before the nested call, which raises asked itself. The size check
        // ends the recursion after five nested logins even if the window set no limit.
        const int n = asked++;
        if (n < inner.size())
            w.browser().fireLogin(&inner[n]);
        // Filled in after the nested call has returned, so the inner login is answered before the
        // outer one.
        login.user = u"ann"_qs;
        login.answered = true;
    };
    BrowserLogin outer;
    w.browser().fireLogin(&outer);
    // The outer login is asked with n = 0 and fires inner[0], which is asked with n = 1 and fires
    // inner[1]. With two open, that one is turned down without reaching the answer function, so
    // the count stays at 2.
    QCOMPARE(asked, 2);
    QVERIFY(outer.answered);
    QVERIFY(inner[0].answered);
    // The third, asked with two open, was cancelled.
    QVERIFY(!inner[1].answered);
    // Once they are closed, the next is asked again.
    w.logins().answer = [&](BrowserLogin& login) {
        ++asked;
        login.answered = true;
    };
    BrowserLogin later;
    w.browser().fireLogin(&later);
    // The count goes on from 2, so 3 means this login reached the user: the closed dialogs no
    // longer count as open.
    QCOMPARE(asked, 3);
    QVERIFY(later.answered);
}

QTEST_MAIN(TestWebFeatures)

#include "tst_webfeatures.moc"
