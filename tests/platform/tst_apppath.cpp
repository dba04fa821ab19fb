#include <QTest>

#include "platform/apppath.h"

class TestAppPath : public QObject
{
    Q_OBJECT

private slots:
    void appFolder_data();
    void appFolder();
    void programTitleIsFileName();
    void setAppFolderTruncates();
};

void TestAppPath::appFolder_data()
{
    QTest::addColumn<QByteArray>("exePath");
    QTest::addColumn<QByteArray>("folder");

    QTest::newRow("installed") << QByteArray("/p/Programs/Duosurf/duosurf")
                               << QByteArray("/p/Programs/Duosurf");
    QTest::newRow("copy under another name")
        << QByteArray("/p/Programs/Duosurf/surf2") << QByteArray("/p/Programs/Duosurf");
    QTest::newRow("Release") << QByteArray("/d/Build/Release/duosurf") << QByteArray("/d/Build");
    QTest::newRow("Debug") << QByteArray("/d/Build/Debug/duosurf") << QByteArray("/d/Build");
    QTest::newRow("Debug, copy") << QByteArray("/d/Build/Debug/other.bin")
                                 << QByteArray("/d/Build");
    // Any folder ending in "se" loses eight characters, one ending in "ug" six.
    QTest::newRow("ends in se") << QByteArray("/d/Warehouse/duosurf") << QByteArray("/d/W");
    QTest::newRow("ends in ug") << QByteArray("/home/doug/duosurf") << QByteArray("/hom");
    QTest::newRow("upper case SE") << QByteArray("/d/RELEASE/duosurf") << QByteArray("/d/RELEASE");
    QTest::newRow("upper case UG") << QByteArray("/d/DEBUG/duosurf") << QByteArray("/d/DEBUG");
    QTest::newRow("other ending") << QByteArray("/d/Build/duosurf") << QByteArray("/d/Build");
    // Shorter means fewer characters than the cut: such a folder stays whole, while one of
    // exactly the cut's length is cut to nothing (the root, as the help path then shows).
    QTest::newRow("7 chars ending se") << QByteArray("/d/Base/duosurf") << QByteArray("/d/Base");
    QTest::newRow("8 chars ending se") << QByteArray("/Release/duosurf") << QByteArray();
    QTest::newRow("5 chars ending ug") << QByteArray("/d/ug/duosurf") << QByteArray("/d/ug");
    QTest::newRow("6 chars ending ug") << QByteArray("/Debug/duosurf") << QByteArray();
    QTest::newRow("3 chars ending se") << QByteArray("/se/duosurf") << QByteArray("/se");
    QTest::newRow("in the root") << QByteArray("/duosurf") << QByteArray();
}

void TestAppPath::appFolder()
{
    QFETCH(QByteArray, exePath);
    QFETCH(QByteArray, folder);

    QCOMPARE(appFolderFromExePath(exePath), folder);
}

void TestAppPath::programTitleIsFileName()
{
    QVERIFY(programPath().endsWith(QStringLiteral("/tst_apppath")));
    QCOMPARE(programTitle(), QStringLiteral("tst_apppath"));
}

void TestAppPath::setAppFolderTruncates()
{
    setAppFolder("/p/Programs/Duosurf");
    QCOMPARE(QByteArray(g_szAppFolder), QByteArray("/p/Programs/Duosurf"));

    const QByteArray longFolder(kAppFolderSize + 20, 'a');
    setAppFolder(longFolder);
    QCOMPARE(QByteArray(g_szAppFolder), longFolder.left(kAppFolderSize - 1));
}

QTEST_GUILESS_MAIN(TestAppPath)
#include "tst_apppath.moc"
