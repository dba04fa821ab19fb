/*
 * Checks how the program finds its own folder and name. appFolderFromExePath turns the program's
 * path into the folder its pages are looked for in; one table tests this on paths alone, the other
 * with folders laid out on disk. The remaining tests cover the path and title of the running
 * program and the fixed-size global buffer that setAppFolder fills.
 */
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include "platform/apppath.h"

using namespace Qt::StringLiterals;

class TestAppPath : public QObject
{
    Q_OBJECT

private slots:
    void appFolder_data();
    void appFolder();
    void installedLayout_data();
    void installedLayout();
    void programTitleIsFileName();
    void setAppFolderTruncates();
};

void TestAppPath::appFolder_data()
{
    QTest::addColumn<QByteArray>("exePath");
    QTest::addColumn<QByteArray>("folder");

    QTest::newRow("installed") << QByteArray("/p/Programs/Duosurf/duosurf")
                               << QByteArray("/p/Programs/Duosurf");
    // Only the folder counts; the name of the program file does not matter.
    QTest::newRow("copy under another name")
        << QByteArray("/p/Programs/Duosurf/surf2") << QByteArray("/p/Programs/Duosurf");
    // The last folder is a build configuration, so its parent is the answer: "/d/Build/Release"
    // becomes "/d/Build".
    QTest::newRow("Release") << QByteArray("/d/Build/Release/duosurf") << QByteArray("/d/Build");
    QTest::newRow("Debug") << QByteArray("/d/Build/Debug/duosurf") << QByteArray("/d/Build");
    QTest::newRow("Debug, copy") << QByteArray("/d/Build/Debug/other.bin")
                                 << QByteArray("/d/Build");
    // Only a folder named exactly Release or Debug is dropped; others ending alike stay whole.
    QTest::newRow("ends in se") << QByteArray("/d/Warehouse/duosurf") << QByteArray("/d/Warehouse");
    QTest::newRow("ends in se, lower case")
        << QByteArray("/opt/warehouse/duosurf") << QByteArray("/opt/warehouse");
    QTest::newRow("ends in ug") << QByteArray("/home/doug/duosurf") << QByteArray("/home/doug");
    QTest::newRow("ends in Release")
        << QByteArray("/d/PreRelease/duosurf") << QByteArray("/d/PreRelease");
    QTest::newRow("ends in Debug") << QByteArray("/d/NoDebug/duosurf") << QByteArray("/d/NoDebug");
    QTest::newRow("lower case release")
        << QByteArray("/d/release/duosurf") << QByteArray("/d/release");
    // Only the last folder is looked at; a Release further up stays in the path.
    QTest::newRow("Release not last")
        << QByteArray("/d/Release/x/duosurf") << QByteArray("/d/Release/x");
    QTest::newRow("upper case SE") << QByteArray("/d/RELEASE/duosurf") << QByteArray("/d/RELEASE");
    QTest::newRow("upper case UG") << QByteArray("/d/DEBUG/duosurf") << QByteArray("/d/DEBUG");
    QTest::newRow("other ending") << QByteArray("/d/Build/duosurf") << QByteArray("/d/Build");
    // Short folders stay whole; Release or Debug in the root leaves the root (empty, as the
    // help path then shows).
    QTest::newRow("7 chars ending se") << QByteArray("/d/Base/duosurf") << QByteArray("/d/Base");
    // Dropping the file name leaves "/Release", and dropping that folder leaves nothing, not "/".
    QTest::newRow("Release in the root") << QByteArray("/Release/duosurf") << QByteArray();
    QTest::newRow("5 chars ending ug") << QByteArray("/d/ug/duosurf") << QByteArray("/d/ug");
    QTest::newRow("Debug in the root") << QByteArray("/Debug/duosurf") << QByteArray();
    QTest::newRow("3 chars ending se") << QByteArray("/se/duosurf") << QByteArray("/se");
    QTest::newRow("in the root") << QByteArray("/duosurf") << QByteArray();
}

void TestAppPath::appFolder()
{
    QFETCH(QByteArray, exePath);
    QFETCH(QByteArray, folder);

    QCOMPARE(appFolderFromExePath(exePath), folder);
}

void TestAppPath::installedLayout_data()
{
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<QString>("exe");
    QTest::addColumn<QString>("expected");

    // There is no bn beside the program, but share/duosurf next to bin has one, so that folder is
    // chosen.
    QTest::newRow("installed") << QStringList{u"bin"_s, u"share/duosurf/bn"_s} << u"bin/duosurf"_s
                               << u"share/duosurf"_s;
    // A bn folder beside the program is preferred even when the shared one exists.
    QTest::newRow("pages beside win")
        << QStringList{u"bin/bn"_s, u"share/duosurf/bn"_s} << u"bin/duosurf"_s << u"bin"_s;
    QTest::newRow("nothing anywhere") << QStringList{u"bin"_s} << u"bin/duosurf"_s << u"bin"_s;
    // The shared folder counts only if it holds bn; otherwise the program's own folder remains the
    // answer.
    QTest::newRow("share without pages")
        << QStringList{u"bin"_s, u"share/duosurf"_s} << u"bin/duosurf"_s << u"bin"_s;
    QTest::newRow("other program's share")
        << QStringList{u"bin"_s, u"share/other/bn"_s} << u"bin/duosurf"_s << u"bin"_s;
    QTest::newRow("build folder") << QStringList{u"build/bn"_s} << u"build/duosurf"_s << u"build"_s;
    // The program lies in build/Release and its pages in build/bn, so both folder rules meet here:
    // Release is dropped and the result is build.
    QTest::newRow("Release build") << QStringList{u"build/Release"_s, u"build/bn"_s}
                                   << u"build/Release/duosurf"_s << u"build"_s;
}

// The installed layout is found on disk: each row lays out its folders in a fresh folder.
void TestAppPath::installedLayout()
{
    QFETCH(QStringList, folders);
    QFETCH(QString, exe);
    QFETCH(QString, expected);

    QTemporaryDir root;
    QVERIFY(root.isValid());
    for (const QString& folder : folders)
        QVERIFY(QDir(root.path()).mkpath(folder));
    const QByteArray exePath = root.filePath(exe).toUtf8();
    QCOMPARE(appFolderFromExePath(exePath), root.filePath(expected).toUtf8());
}

void TestAppPath::programTitleIsFileName()
{
    // Tied to the name of the test program: renaming the build target means changing both strings.
    QVERIFY(programPath().endsWith(QStringLiteral("/tst_apppath")));
    QCOMPARE(programTitle(), QStringLiteral("tst_apppath"));
}

void TestAppPath::setAppFolderTruncates()
{
    setAppFolder("/p/Programs/Duosurf");
    // The buffer is read up to its terminating zero, so the comparison also shows that the text
    // was ended in the right place.
    QCOMPARE(QByteArray(g_szAppFolder), QByteArray("/p/Programs/Duosurf"));

    // Longer than the buffer by 20. One place is needed for the terminating zero, so
    // kAppFolderSize - 1 characters are kept. The buffer is global and keeps this value
    // afterwards; a test added behind this one has to set its own.
    const QByteArray longFolder(kAppFolderSize + 20, 'a');
    setAppFolder(longFolder);
    QCOMPARE(QByteArray(g_szAppFolder), longFolder.left(kAppFolderSize - 1));
}

// Runs with a QCoreApplication only, since nothing here needs a window or a display.
QTEST_GUILESS_MAIN(TestAppPath)
#include "tst_apppath.moc"
