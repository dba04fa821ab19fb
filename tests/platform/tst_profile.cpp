/*
 * Checks that an INI profile is read leniently and rewritten without harm to anything but the one
 * value being set. Most tests put exact bytes on disk, let an IniProfile read or write them, and
 * compare the returned value or the whole file with what is expected. To test failures, a
 * replacement for the file steps refuses one chosen step, and a forked child fills a tiny file
 * system for real; in both cases the old file must survive and no temporary file may remain. Held
 * writes are checked by counting how often a file is opened for a rewrite, which needs a running
 * event loop.
 */
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "platform/profile.h"

using namespace Qt::StringLiterals;

namespace {

const QByteArray kSection = "Version 1.0";

bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// An unreadable file gives a marker text and not an empty array, so a missing file cannot pass for
// an empty one in a comparison.
QByteArray readBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Every entry under a folder with its contents, to show that nothing on disk changed.
QStringList snapshot(const QString& folder)
{
    // A folder adds its name with a slash and then its own entries, a file adds name=contents. The
    // test folder "folder.ini" thus gives "folder.ini/", "inner/" and "x.ini=..." in that order.
    // Sorting by name keeps two snapshots comparable, and hidden entries are included so that a
    // leftover temporary file with a leading dot would show.
    QStringList entries;
    const QFileInfoList infos = QDir(folder).entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& info : infos) {
        if (info.isDir())
            entries << info.fileName() + u'/' << snapshot(info.filePath());
        else
            entries << info.fileName() + u'=' + QString::fromLatin1(readBytes(info.filePath()));
    }
    return entries;
}

// The real file steps, one of which fails as a full or broken disk makes it fail.
class FailingFiles final : public ProfileFiles
{
public:
    // The points at which a rewrite can break off. ShortWrite differs from Write in that some
    // bytes do reach the disk before the refusal.
    enum class Step
    {
        None,
        Open,
        Write,
        ShortWrite,
        Sync,
        Close,
        Rename
    };
    // Read at each call, so a test can let a step fail, set this back to None and go on with the
    // same profile.
    Step failing = Step::None;
    int error = ENOSPC;
    // Counts attempts, refused ones included. The tests take one open as one rewrite of the file.
    int opens = 0;
    QList<QByteArray> opened;

    int open(const char* path, int flags, mode_t mode) override
    {
        ++opens;
        opened.append(path);
        return failing == Step::Open ? refuse() : ProfileFiles::open(path, flags, mode);
    }
    // For ShortWrite the first call stores half and returns that count, as the system may do: of
    // 80 bytes 40 are written. The caller has to come back for the rest and is then refused. A
    // size of 1 is refused at once, since half of it would be a write of 0 bytes.
    ssize_t write(int fd, const char* data, size_t size) override
    {
        if (failing == Step::Write)
            return refuse();
        if (failing == Step::ShortWrite) {
            // Part of the file fits, then the disk is full.
            if (!m_wroteOnce && size > 1) {
                m_wroteOnce = true;
                return ProfileFiles::write(fd, data, size / 2);
            }
            return refuse();
        }
        return ProfileFiles::write(fd, data, size);
    }
    int fsync(int fd) override
    {
        return failing == Step::Sync ? refuse() : ProfileFiles::fsync(fd);
    }
    int close(int fd) override
    {
        // A close that reports the error of a delayed write still releases the descriptor.
        if (failing == Step::Close) {
            ProfileFiles::close(fd);
            // The refusal comes after the real close, so that the errno seen by the caller is the
            // chosen one and not one left by the real call.
            return refuse();
        }
        return ProfileFiles::close(fd);
    }
    int rename(const char* from, const char* to) override
    {
        // A refused rename leaves a complete temporary file on disk, which the profile must then
        // remove by itself.
        return failing == Step::Rename ? refuse() : ProfileFiles::rename(from, to);
    }

private:
    // Fails the way the system calls do, with -1 as the result and the reason in errno.
    int refuse()
    {
        errno = error;
        return -1;
    }
    // Not reset, so one object gives a single partial write and refuses the writes after it for as
    // long as ShortWrite is set.
    bool m_wroteOnce = false;
};

} // namespace

class TestProfile : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void missingGivesDefault_data();
    void missingGivesDefault();
    void readsInt_data();
    void readsInt();
    void readsString_data();
    void readsString();
    void writeEditsFile_data();
    void writeEditsFile();
    void writeSequenceFromNothing();
    void writeCreatesMissingFolders();
    void writeKeepsPermissions();
    void failedWriteChangesNothing_data();
    void failedWriteChangesNothing();
    void failingStepKeepsTheOldFile_data();
    void failingStepKeepsTheOldFile();
    void fullDiskKeepsTheOldFile();
    void unchangedValueTouchesNothing();
    void heldWritesAreOneRewrite();
    void independentReaderReadsOurFile();
    void defaultPathIsNamedAfterProgram();

private:
    // Shared by several test functions, each with a file name of its own. They remove or overwrite
    // that file first, so no row sees what the row before it left. Tests that compare the whole
    // folder make a separate temporary one.
    QTemporaryDir m_dir;
};

void TestProfile::initTestCase()
{
    QVERIFY(m_dir.isValid());
}

void TestProfile::missingGivesDefault_data()
{
    // A column of its own, because empty contents alone could not tell a missing file from an
    // empty one.
    QTest::addColumn<bool>("fileExists");
    QTest::addColumn<QByteArray>("contents");
    // An empty value is no number but still a string.
    QTest::addColumn<QByteArray>("stringValue");

    const QByteArray dflt = "dflt";
    QTest::newRow("no file") << false << QByteArray() << dflt;
    QTest::newRow("empty file") << true << QByteArray() << dflt;
    QTest::newRow("other section only") << true << QByteArray("[Other]\nmyPort=1\n") << dflt;
    QTest::newRow("key missing") << true << QByteArray("[Version 1.0]\nfriendPort=5\n") << dflt;
    // A key above the first header belongs to no section, so it is not found even though the
    // wanted section follows.
    QTest::newRow("key before any section")
        << true << QByteArray("myPort=1\n[Version 1.0]\n") << dflt;
    QTest::newRow("key in a later section")
        << true << QByteArray("[Version 1.0]\n[Other]\nmyPort=1\n") << dflt;
    QTest::newRow("commented out ;") << true << QByteArray("[Version 1.0]\n;myPort=1\n") << dflt;
    QTest::newRow("commented out #") << true << QByteArray("[Version 1.0]\n  # myPort=1\n") << dflt;
    QTest::newRow("line without =") << true << QByteArray("[Version 1.0]\nmyPort 1\n") << dflt;
    // An empty value is where the two readers part: the number falls back to the caller's default,
    // while the string is found and is empty.
    QTest::newRow("empty value") << true << QByteArray("[Version 1.0]\nmyPort=\n") << QByteArray();
    QTest::newRow("blank value") << true << QByteArray("[Version 1.0]\nmyPort=  \t\n")
                                 << QByteArray();
}

void TestProfile::missingGivesDefault()
{
    QFETCH(bool, fileExists);
    QFETCH(QByteArray, contents);
    QFETCH(QByteArray, stringValue);
    const QString path = m_dir.filePath(u"missing.ini"_s);
    QFile::remove(path);
    if (fileExists)
        QVERIFY(writeBytes(path, contents));

    const IniProfile profile(path);
    QCOMPARE(profile.GetProfileInt(kSection, "myPort", 700), 700);
    // A second, negative default shows that the caller's value is handed through unchanged and
    // that 700 is no built-in answer.
    QCOMPARE(profile.GetProfileInt(kSection, "myPort", -3), -3);
    QCOMPARE(profile.GetProfileString(kSection, "myPort", "dflt"), stringValue);
}

void TestProfile::readsInt_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QByteArray>("section");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<int>("expected");

    const QByteArray s = kSection;
    QTest::newRow("plain") << QByteArray("[Version 1.0]\nnField0=10\n") << s
                           << QByteArray("nField0") << 10;
    // The caller reduces an address byte; this layer hands out the whole number.
    QTest::newRow("300 unchanged")
        << QByteArray("[Version 1.0]\nnField0=300\n") << s << QByteArray("nField0") << 300;
    // Leading blanks are skipped, the sign is taken, and digits count up to the first other
    // character, so "-12abc" gives -12.
    QTest::newRow("blanks, sign, trailing text")
        << QByteArray("[Version 1.0]\nmyPort=  -12abc \n") << s << QByteArray("myPort") << -12;
    QTest::newRow("plus sign") << QByteArray("[Version 1.0]\nmyPort=+7\n") << s
                               << QByteArray("myPort") << 7;
    // Text without digits is 0 and not the default, unlike an empty value, which counts as missing
    // for a number.
    QTest::newRow("no digits") << QByteArray("[Version 1.0]\nmyPort=abc\n") << s
                               << QByteArray("myPort") << 0;
    QTest::newRow("sign only") << QByteArray("[Version 1.0]\nmyPort=-\n") << s
                               << QByteArray("myPort") << 0;
    // Reading stops at the x, so only the leading 0 counts.
    QTest::newRow("hex is not read")
        << QByteArray("[Version 1.0]\nmyPort=0x10\n") << s << QByteArray("myPort") << 0;
    // The pair of quotes is taken off before the number is read; otherwise the first character
    // would be no digit and the result 0.
    QTest::newRow("quoted") << QByteArray("[Version 1.0]\nmyPort=\"42\"\n") << s
                            << QByteArray("myPort") << 42;
    // Numbers too large for an int wrap modulo 2^32 and are not clamped: 2147483648 - 4294967296 =
    // -2147483648. The expected value is written as a subtraction because 2147483648 does not fit
    // an int literal.
    QTest::newRow("wraps past 2^31") << QByteArray("[Version 1.0]\nmyPort=2147483648\n") << s
                                     << QByteArray("myPort") << int(-2147483647 - 1);
    // 4294967297 - 4294967296 = 1.
    QTest::newRow("wraps past 2^32")
        << QByteArray("[Version 1.0]\nmyPort=4294967297\n") << s << QByteArray("myPort") << 1;
    // The same wrap from below: -2147483649 + 4294967296 = 2147483647.
    QTest::newRow("wraps below -2^31") << QByteArray("[Version 1.0]\nmyPort=-2147483649\n") << s
                                       << QByteArray("myPort") << 2147483647;
    QTest::newRow("names without case")
        << QByteArray("[vERSION 1.0]\nMYPORT=800\n") << s << QByteArray("myport") << 800;
    QTest::newRow("blanks around names") << QByteArray("  [ Version 1.0 ]  \n\t myPort \t=\t 801\n")
                                         << s << QByteArray("myPort") << 801;
    QTest::newRow("CRLF") << QByteArray("[Version 1.0]\r\nfriendPort=802\r\n") << s
                          << QByteArray("friendPort") << 802;
    QTest::newRow("last line without end")
        << QByteArray("[Version 1.0]\nfriendPort=803") << s << QByteArray("friendPort") << 803;
    QTest::newRow("other sections and comments around")
        << QByteArray("; c\n[Other]\nmyPort=1\n\n[Version 1.0]\n# x=1\nmyPort=804\n[More]\n"
                      "myPort=2\n")
        << s << QByteArray("myPort") << 804;
    // A repeated section is not merged with the first one. Writing follows the same rule, so a
    // value written is the value read back.
    QTest::newRow("first section of a name counts")
        << QByteArray("[Version 1.0]\nmyPort=805\n[Version 1.0]\nmyPort=2\n") << s
        << QByteArray("myPort") << 805;
    // The names match without regard to case, so MyPort is a repeat of myPort and its 2 is
    // ignored.
    QTest::newRow("first key of a name counts")
        << QByteArray("[Version 1.0]\nmyPort=806\nMyPort=2\n") << s << QByteArray("myPort") << 806;
    // The three bytes of the mark stand before the bracket; unless they are passed over, the first
    // line is no header and the whole section is lost.
    QTest::newRow("UTF-8 byte-order mark before the header")
        << QByteArray("\xEF\xBB\xBF[Version 1.0]\r\nmyPort=808\r\n") << s << QByteArray("myPort")
        << 808;
    // The first = ends the key. The value is then "807=1", whose digits stop at the second =.
    QTest::newRow("= inside the value")
        << QByteArray("[Version 1.0]\nmyPort=807=1\n") << s << QByteArray("myPort") << 807;
}

void TestProfile::readsInt()
{
    QFETCH(QByteArray, contents);
    QFETCH(QByteArray, section);
    QFETCH(QByteArray, key);
    QFETCH(int, expected);
    const QString path = m_dir.filePath(u"read.ini"_s);
    QVERIFY(writeBytes(path, contents));

    // The default 12345 is expected by no row, so a key that is not found cannot look like a
    // correct result.
    QCOMPARE(IniProfile(path).GetProfileInt(section, key, 12345), expected);
}

void TestProfile::readsString_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("trimmed") << QByteArray("home =  http://a.example/x y \t")
                             << QByteArray("http://a.example/x y");
    // Quotes protect blanks: trimming goes only as far as the quotes, which are then removed, and
    // the inner blanks stay.
    QTest::newRow("double quotes") << QByteArray("home=\" spaced \"") << QByteArray(" spaced ");
    QTest::newRow("single quotes") << QByteArray("home='q'") << QByteArray("q");
    // Quotes come off only as a pair; a lone one is part of the value.
    QTest::newRow("unmatched quote kept") << QByteArray("home=\"q") << QByteArray("\"q");
    QTest::newRow("empty value is not missing") << QByteArray("home=") << QByteArray();
    // The bytes pass through without any conversion. The key in capitals also shows that string
    // reads ignore case.
    QTest::newRow("8-bit bytes") << QByteArray("HOME=caf\xc3\xa9") << QByteArray("caf\xc3\xa9");
    QTest::newRow("missing") << QByteArray("other=1") << QByteArray("dflt");
}

void TestProfile::readsString()
{
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, expected);
    const QString path = m_dir.filePath(u"string.ini"_s);
    // The header is written as Browser and looked up as browser, and the CRLF ends must not turn
    // up in the value.
    QVERIFY(writeBytes(path, "[Browser]\r\n" + line + "\r\n"));

    QCOMPARE(IniProfile(path).GetProfileString("browser", "home", "dflt"), expected);
}

void TestProfile::writeEditsFile_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<int>("value");
    QTest::addColumn<QByteArray>("after");

    QTest::newRow("new file") << QByteArray() << QByteArray("myPort") << 800
                              << QByteArray("[Version 1.0]\nmyPort=800\n");
    // Only the value changes. The indent, the spelling MyPort and the blanks around = stay, while
    // the blanks after the old 700 go with it. The myPort in the section Other is left alone.
    QTest::newRow("replace in place, rest byte for byte")
        << QByteArray("; top\n[Other]\nmyPort=1\n\n[version 1.0]\nnField0=1\n  MyPort = 700   \n"
                      "friendPort=700\n# tail\n[More]\nx=y\n")
        << QByteArray("myPort") << -5
        << QByteArray("; top\n[Other]\nmyPort=1\n\n[version 1.0]\nnField0=1\n  MyPort = -5\n"
                      "friendPort=700\n# tail\n[More]\nx=y\n");
    // The new line goes right behind the last key, not at the end of the section, so the trailing
    // comment and the blank line stay below it.
    QTest::newRow("append after the section's last key")
        << QByteArray("[Version 1.0]\nnField0=1\n; note\n\n[Other]\nmyPort=1\n")
        << QByteArray("myPort") << 800
        << QByteArray("[Version 1.0]\nnField0=1\nmyPort=800\n; note\n\n[Other]\nmyPort=1\n");
    QTest::newRow("append after a bare header")
        << QByteArray("[Version 1.0]\n[Other]\n") << QByteArray("myPort") << 800
        << QByteArray("[Version 1.0]\nmyPort=800\n[Other]\n");
    // The unfinished last line first needs a line end, or the new key would run on behind
    // nField0=1.
    QTest::newRow("append to a last line without end")
        << QByteArray("[Version 1.0]\nnField0=1") << QByteArray("nField1") << 2
        << QByteArray("[Version 1.0]\nnField0=1\nnField1=2\n");
    QTest::newRow("replace keeps a missing last line end")
        << QByteArray("[Version 1.0]\nnField0=1") << QByteArray("NFIELD0") << 2
        << QByteArray("[Version 1.0]\nnField0=2");
    QTest::newRow("append section at the end")
        << QByteArray("# only a comment\n[Other]\nk=v") << QByteArray("friendPort") << 900
        << QByteArray("# only a comment\n[Other]\nk=v\n[Version 1.0]\nfriendPort=900\n");
    // New lines take over the line ends the file already uses, so a CRLF file does not become a
    // mixed one.
    QTest::newRow("CRLF kept, new lines CRLF")
        << QByteArray("[Other]\r\nk=v\r\n[Version 1.0]\r\nmyPort=1\r\n") << QByteArray("friendPort")
        << 900 << QByteArray("[Other]\r\nk=v\r\n[Version 1.0]\r\nmyPort=1\r\nfriendPort=900\r\n");
    QTest::newRow("CRLF replace") << QByteArray("[Version 1.0]\r\nmyPort=1\r\n")
                                  << QByteArray("myPort") << 2
                                  << QByteArray("[Version 1.0]\r\nmyPort=2\r\n");
    // A commented key counts neither as the key to replace nor as the last key to append after, so
    // the new line goes directly below the header.
    QTest::newRow("commented key is not replaced")
        << QByteArray("[Version 1.0]\n;myPort=1\n") << QByteArray("myPort") << 2
        << QByteArray("[Version 1.0]\nmyPort=2\n;myPort=1\n");
    QTest::newRow("byte-order mark: replace in place, mark kept")
        << QByteArray("\xEF\xBB\xBF[Version 1.0]\nnField0=1\nmyPort=1\n") << QByteArray("myPort")
        << 2 << QByteArray("\xEF\xBB\xBF[Version 1.0]\nnField0=1\nmyPort=2\n");
    // If the mark hid the header from the writer, it would append a second Version 1.0 section
    // instead of joining this one.
    QTest::newRow("byte-order mark: new key joins the section")
        << QByteArray("\xEF\xBB\xBF[Version 1.0]\r\nnField0=1\r\n") << QByteArray("friendPort") << 3
        << QByteArray("\xEF\xBB\xBF[Version 1.0]\r\nnField0=1\r\nfriendPort=3\r\n");
    // The reader stops at the first section of a name, so a value changed in the second one would
    // never be read back.
    QTest::newRow("only the first section of a name")
        << QByteArray("[Version 1.0]\n[Version 1.0]\nmyPort=1\n") << QByteArray("myPort") << 2
        << QByteArray("[Version 1.0]\nmyPort=2\n[Version 1.0]\nmyPort=1\n");
}

void TestProfile::writeEditsFile()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, key);
    QFETCH(int, value);
    QFETCH(QByteArray, after);
    const QString path = m_dir.filePath(u"edit.ini"_s);
    QFile::remove(path);
    // Empty contents stand for no file at all, so that row also covers creating the profile.
    if (!before.isEmpty())
        QVERIFY(writeBytes(path, before));

    IniProfile profile(path);
    QVERIFY(profile.WriteProfileInt(kSection, key, value));
    QCOMPARE(readBytes(path), after);
    // The same object must return the new value at once and not an older state it may have read.
    QCOMPARE(profile.GetProfileInt(kSection, key, 12345), value);
}

void TestProfile::writeSequenceFromNothing()
{
    const QString path = m_dir.filePath(u"sequence.ini"_s);
    QFile::remove(path);
    IniProfile profile(path);
    const QByteArray keys[] = {"nField0", "nField1", "nField2", "nField3", "myPort", "friendPort"};
    // The keys get 10 to 15 in the order of writing, which is also their order in the file.
    // Afterwards nField0 becomes 300 and myPort goes from 14 to 701, and both keep their places.
    int value = 10;
    for (const QByteArray& key : keys)
        QVERIFY(profile.WriteProfileInt(kSection, key, value++));
    // A second round replaces every value and adds nothing.
    QVERIFY(profile.WriteProfileInt(kSection, "nField0", 300));
    QVERIFY(profile.WriteProfileInt(kSection, "myPort", 701));
    QCOMPARE(readBytes(path), QByteArray("[Version 1.0]\nnField0=300\nnField1=11\nnField2=12\n"
                                         "nField3=13\nmyPort=701\nfriendPort=15\n"));
    // Nothing but the profile is left in the folder: the temporary file is gone.
    const QStringList names = QDir(m_dir.path()).entryList({u"sequence*"_s}, QDir::Files);
    QCOMPARE(names, QStringList{u"sequence.ini"_s});
}

void TestProfile::writeCreatesMissingFolders()
{
    const QString folder = m_dir.filePath(u"new/config"_s);
    const QString path = folder + u"/duosurf.ini"_s;
    // Neither of the two folder levels may exist yet, or the test would not show that both are
    // made.
    QVERIFY(!QFileInfo::exists(m_dir.filePath(u"new"_s)));

    IniProfile profile(path);
    QVERIFY(profile.WriteProfileInt(kSection, "friendPort", 800));
    QCOMPARE(readBytes(path), QByteArray("[Version 1.0]\nfriendPort=800\n"));
    // Folders made for the profile must be open to their owner alone, mode 0700. A usual umask of
    // 022 would give 0755, so relying on the umask is not enough.
    const auto owner = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    const auto others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
                        QFile::WriteOther | QFile::ExeOther;
    // The parent folder is checked as well, since it is made in the same write and needs the same
    // mode.
    for (const QString& made : {m_dir.filePath(u"new"_s), folder}) {
        const QFile::Permissions permissions = QFileInfo(made).permissions();
        QVERIFY2((permissions & owner) == owner && !(permissions & others), qPrintable(made));
    }
}

void TestProfile::writeKeepsPermissions()
{
    const QString path = m_dir.filePath(u"mode.ini"_s);
    QVERIFY(writeBytes(path, "[Version 1.0]\nmyPort=1\n"));
    // A mode that no umask gives a new file.
    const QFile::Permissions mode = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther;
    QVERIFY(QFile::setPermissions(path, mode));

    QVERIFY(IniProfile(path).WriteProfileInt(kSection, "myPort", 2));
    QCOMPARE(readBytes(path), QByteArray("[Version 1.0]\nmyPort=2\n"));
    // Replacing the file by a rename brings in a new file, so the old mode has to be carried over
    // to it. Qt also reports the rights of the current user, which depend on who runs the test,
    // and these are masked out before comparing.
    QCOMPARE(QFileInfo(path).permissions() & ~(QFile::ReadUser | QFile::WriteUser), mode);
}

void TestProfile::failedWriteChangesNothing_data()
{
    QTest::addColumn<QString>("relativePath");

    // We run as root, so permissions cannot make a write fail; these paths can.
    QTest::newRow("parent is a regular file") << u"blocker/duosurf.ini"_s;
    QTest::newRow("deeper under a regular file") << u"blocker/a/b/duosurf.ini"_s;
    // A folder stands where the file should be, and it is not empty, so it cannot be replaced by a
    // rename.
    QTest::newRow("profile is a folder") << u"folder.ini"_s;
}

void TestProfile::failedWriteChangesNothing()
{
    QFETCH(QString, relativePath);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The blocking file holds a valid profile with the same key, so a write or read that went
    // astray to it would show in the snapshot or in the final read.
    QVERIFY(writeBytes(dir.filePath(u"blocker"_s), "[Version 1.0]\nmyPort=1\n"));
    QVERIFY(QDir(dir.path()).mkpath(u"folder.ini/inner"_s));
    QVERIFY(writeBytes(dir.filePath(u"folder.ini/inner/x.ini"_s), "[Version 1.0]\nmyPort=1\n"));
    const QStringList before = snapshot(dir.path());

    IniProfile profile(dir.filePath(relativePath));
    QVERIFY(!profile.WriteProfileInt(kSection, "myPort", 2));
    // Equal snapshots also rule out folders made on the way to the failure and left behind.
    QCOMPARE(snapshot(dir.path()), before);
    // The refused 2 must not linger in memory: reading gives the caller's default, as for a
    // profile that does not exist.
    QCOMPARE(profile.GetProfileInt(kSection, "myPort", 700), 700);
}

void TestProfile::failingStepKeepsTheOldFile_data()
{
    QTest::addColumn<FailingFiles::Step>("step");
    QTest::addColumn<int>("error");
    QTest::newRow("open") << FailingFiles::Step::Open << ENOSPC;
    QTest::newRow("write") << FailingFiles::Step::Write << ENOSPC;
    QTest::newRow("write cut short") << FailingFiles::Step::ShortWrite << ENOSPC;
    // The rows use different error codes, so a report with one fixed reason would not pass.
    QTest::newRow("sync") << FailingFiles::Step::Sync << EIO;
    QTest::newRow("close") << FailingFiles::Step::Close << EDQUOT;
    QTest::newRow("rename") << FailingFiles::Step::Rename << EIO;
}

void TestProfile::failingStepKeepsTheOldFile()
{
    QFETCH(FailingFiles::Step, step);
    QFETCH(int, error);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"duosurf.ini"_s);
    const QByteArray old = "[Version 1.0]\nnField0=10\nnField1=1\nnField2=2\nnField3=3\n"
                           "myPort=701\nfriendPort=702\n";
    QVERIFY(writeBytes(path, old));
    const QStringList before = snapshot(dir.path());

    // Declared before the profile because the profile keeps using it through the pointer, and it
    // must live longer than the profile does.
    FailingFiles files;
    files.failing = step;
    files.error = error;
    IniProfile profile(path, &files);
    QStringList reasons;
    profile.setWriteFailureHandler([&](const QString& reason) { reasons << reason; });
    QVERIFY(!profile.WriteProfileInt(kSection, "friendPort", 800));
    // The old profile, byte for byte, and no temporary file beside it.
    QCOMPARE(snapshot(dir.path()), before);
    // Exactly one report per failed write, with the text for the errno of the failing step.
    // Cleaning up makes further system calls, which must not replace that errno before the report.
    QCOMPARE(reasons, QStringList{QString::fromLocal8Bit(strerror(error))});

    // The disk has room again: the next write goes through.
    files.failing = FailingFiles::Step::None;
    QVERIFY(profile.WriteProfileInt(kSection, "friendPort", 800));
    // The replacement works on a copy, since replace changes the array it is called on and old is
    // const.
    QCOMPARE(readBytes(path), QByteArray(old).replace("friendPort=702", "friendPort=800"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{u"duosurf.ini"_s});
}

void TestProfile::fullDiskKeepsTheOldFile()
{
    if (geteuid() != 0)
        QSKIP("mounting a small file system needs root");
    // A child in a mount namespace of its own fills a tiny tmpfs and then writes the profile:
    // the mount goes with the child, whatever happens to it.
    QTemporaryDir dir;
    const QByteArray folder = QFile::encodeName(dir.path());
    const QByteArray old = "[Version 1.0]\nnField0=10\nmyPort=701\nfriendPort=702\n";
    // The child leaves through _exit on each path. That skips destructors and exit handlers, so it
    // neither removes the parent's temporary folder nor finishes the test run a second time. Each
    // exit code names the step that went wrong.
    const pid_t child = fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        // Making the mounts private keeps the tmpfs below from spreading to the parent's
        // namespace, which a shared mount would allow even after unshare.
        if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr))
            _exit(10);
        if (mount("tmpfs", folder.constData(), "tmpfs", 0, "size=16k") != 0)
            _exit(11);
        const QString path = dir.filePath(u"duosurf.ini"_s);
        if (!writeBytes(path, old))
            _exit(12);
        // Fill the rest of the disk.
        QFile filler(dir.filePath(u"filler"_s));
        // Without buffering each write reaches the file system at once, so the loop below ends at
        // the first block that no longer fits.
        if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            _exit(13);
        const QByteArray block(512, 'x');
        while (filler.write(block) == block.size()) {
        }
        filler.close();
        IniProfile profile(path);
        // On the full disk success is the error. The old file must then be intact, and the folder
        // must hold just the profile and the filler.
        if (profile.WriteProfileInt(kSection, "friendPort", 800))
            _exit(14);
        if (readBytes(path) != old)
            _exit(15);
        if (QDir(dir.path()).entryList(QDir::Files) != QStringList({u"duosurf.ini"_s, u"filler"_s}))
            _exit(16);
        // Room again: the write goes through.
        QFile::remove(dir.filePath(u"filler"_s));
        if (!profile.WriteProfileInt(kSection, "friendPort", 800))
            _exit(17);
        if (readBytes(path) != QByteArray(old).replace("friendPort=702", "friendPort=800"))
            _exit(18);
        _exit(0);
    }
    int status = 0;
    // Collects the child, so no zombie is left and its exit code can be read.
    QCOMPARE(waitpid(child, &status, 0), child);
    QVERIFY(WIFEXITED(status));
    // In a chroot whose root is no mount point, no mount namespace of our own can be made.
    if (WEXITSTATUS(status) == 10 || WEXITSTATUS(status) == 11)
        QSKIP("cannot mount a small file system of its own here");
    // Codes 12 to 18 are real failures and show up here as the actual value, which leads to the
    // matching _exit above.
    QCOMPARE(WEXITSTATUS(status), 0);
}

void TestProfile::unchangedValueTouchesNothing()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"duosurf.ini"_s);
    // The blanks around = make the line differ from "friendPort=800", so the write can only be
    // skipped by comparing values and not lines.
    QVERIFY(writeBytes(path, "[Version 1.0]\nfriendPort = 800\n"));
    FailingFiles files;
    IniProfile profile(path, &files);
    QVERIFY(profile.WriteProfileInt(kSection, "friendPort", 800));
    // Finding the value unchanged must not start a rewrite, yet the call still reports success.
    QCOMPARE(files.opens, 0);
    QVERIFY(profile.WriteProfileInt(kSection, "friendPort", 801));
    QCOMPARE(files.opens, 1);
    QCOMPARE(readBytes(path), QByteArray("[Version 1.0]\nfriendPort = 801\n"));
}

void TestProfile::heldWritesAreOneRewrite()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"duosurf.ini"_s);
    QVERIFY(writeBytes(path, "[Version 1.0]\nfriendPort=700\n"));
    // Lives outside the block below because the profile still writes through it while being
    // destroyed, and the count is read after that.
    FailingFiles files;
    {
        IniProfile profile(path, &files);
        // Each held value replaces the one before it for the same key, so of these thousand only
        // 1000 is written.
        for (int port = 1; port <= 1000; ++port)
            profile.HoldProfileInt(kSection, "friendPort", port);
        profile.HoldProfileInt(kSection, "nField0", 9);
        // Reads see what is held before it is on disk.
        QCOMPARE(profile.GetProfileInt(kSection, "friendPort", -1), 1000);
        // Nothing is written while control stays in this function. The next check runs the event
        // loop until the held values go out.
        QCOMPARE(files.opens, 0);
        // The pass of the message loop ends.
        QTRY_COMPARE(files.opens, 1);
        // Both held keys went out in one rewrite: friendPort was replaced in place, and nField0,
        // new to the file, was appended after it.
        QCOMPARE(readBytes(path), QByteArray("[Version 1.0]\nfriendPort=1000\nnField0=9\n"));
        // A write held at the end goes out when the profile does.
        profile.HoldProfileInt(kSection, "friendPort", 5);
    }
    // One open for the pass of the event loop and one for the profile's destruction at the end of
    // the block.
    QCOMPARE(files.opens, 2);
    QCOMPARE(readBytes(path), QByteArray("[Version 1.0]\nfriendPort=5\nnField0=9\n"));
}

void TestProfile::independentReaderReadsOurFile()
{
    const QString python = QStandardPaths::findExecutable(u"python3"_s);
    if (python.isEmpty())
        QSKIP("python3 is not installed");

    const QString path = m_dir.filePath(u"python.ini"_s);
    // Starts from a file with a comment, a foreign section and a blank line, so the other reader
    // sees edited text and not just text written from nothing.
    QVERIFY(writeBytes(path, "; written by hand\n[Other]\nmyPort=1\n\n[Version 1.0]\nnField0=7\n"));
    IniProfile profile(path);
    QVERIFY(profile.WriteProfileInt(kSection, "nField0", 10));
    QVERIFY(profile.WriteProfileInt(kSection, "nField1", 1));
    QVERIFY(profile.WriteProfileInt(kSection, "nField2", 2));
    QVERIFY(profile.WriteProfileInt(kSection, "nField3", 3));
    QVERIFY(profile.WriteProfileInt(kSection, "myPort", -700));
    QVERIFY(profile.WriteProfileInt(kSection, "friendPort", 800));

    // Switching off interpolation keeps percent signs literal, and optionxform = str keeps the
    // case of the keys, which the parser would otherwise turn to lower case. The parser refuses
    // repeated sections and keys by default, so a duplicate in our file would end the script with
    // an error.
    const QString script = uR"(
import configparser, json, sys
parser = configparser.ConfigParser(interpolation=None)
parser.optionxform = str
with open(sys.argv[1], encoding="utf-8") as f:
    parser.read_file(f)
print(json.dumps({s: dict(parser[s]) for s in parser.sections()}))
)"_s;
    QProcess process;
    process.start(python, {u"-c"_s, script, path});
    QVERIFY(process.waitForFinished(60000));
    QVERIFY2(process.exitCode() == 0, process.readAllStandardError().constData());

    const QJsonObject sections = QJsonDocument::fromJson(process.readAllStandardOutput()).object();
    // QJsonObject returns its keys sorted, so this order does not depend on the order in the file.
    QCOMPARE(sections.keys(), (QStringList{u"Other"_s, u"Version 1.0"_s}));
    QCOMPARE(sections[u"Other"_s].toObject().toVariantMap(), (QVariantMap{{u"myPort"_s, u"1"_s}}));
    // The parser hands out text, so the numbers are compared as strings. nField0 was 7 in the
    // hand-written file and must appear once, as 10.
    const QVariantMap expected{{u"nField0"_s, u"10"_s},  {u"nField1"_s, u"1"_s},
                               {u"nField2"_s, u"2"_s},   {u"nField3"_s, u"3"_s},
                               {u"myPort"_s, u"-700"_s}, {u"friendPort"_s, u"800"_s}};
    QCOMPARE(sections[u"Version 1.0"_s].toObject().toVariantMap(), expected);
}

void TestProfile::defaultPathIsNamedAfterProgram()
{
    // A null result means the variable was not set, which differs from set but empty; the restore
    // below keeps the two apart.
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", "/somewhere/cfg");
    // The environment belongs to the whole process, so it is put back before the comparison, which
    // leaves the function when it fails.
    const QString path = defaultProfilePath();
    if (saved.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", saved);
    // The file takes its name from the running program, here the test binary tst_profile.
    QCOMPARE(path, u"/somewhere/cfg/tst_profile.ini"_s);
}

// The held writes need an event loop and so an application object, but nothing here needs a
// display.
QTEST_GUILESS_MAIN(TestProfile)
#include "tst_profile.moc"
