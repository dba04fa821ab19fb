// The set-up script as an ordinary user on a system without sudo: it says what to do before
// it installs or builds anything, naming every package the Debian package's build needs. And
// the list of skipped test cases that ends the test command.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

class TestSetupScript : public QObject
{
    Q_OBJECT

private slots:
    void withoutSudoSaysWhatToDo_data();
    void withoutSudoSaysWhatToDo();
    void skippedCasesAreListed_data();
    void skippedCasesAreListed();
};

namespace {

bool writeScript(const QString& path, const QByteArray& body)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write("#!/bin/sh\n" + body) > 0 &&
           file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// The package names of the Build-Depends field of a debian/control, read on their own here.
QStringList buildDepends(const QByteArray& control)
{
    const QRegularExpression field(u"^Build-Depends:((?:.*\\n[ \\t].*)*.*)$"_s,
                                   QRegularExpression::MultilineOption);
    const QString relations = field.match(QString::fromUtf8(control)).captured(1);
    QStringList names;
    for (const QString& relation : relations.split(u',', Qt::SkipEmptyParts)) {
        const QString name = relation.trimmed().section(u' ', 0, 0).section(u'(', 0, 0);
        if (!name.isEmpty())
            names.append(name);
    }
    return names;
}

} // namespace

void TestSetupScript::withoutSudoSaysWhatToDo_data()
{
    QTest::addColumn<QString>("mode");
    QTest::newRow("run") << u"run"_s;
    QTest::newRow("test") << u"test"_s;
}

void TestSetupScript::withoutSudoSaysWhatToDo()
{
    QFETCH(QString, mode);
    const QString source = qEnvironmentVariable("DUOSURF_SOURCE_DIR");
    QVERIFY2(!source.isEmpty(), "DUOSURF_SOURCE_DIR is not set");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());

    // A PATH of its own: the few real tools the script needs, no sudo, an ordinary user's id,
    // no package installed, and commands that note it when the script goes on to them.
    const QString bin = dir.filePath(u"bin"_s);
    QVERIFY(QDir().mkdir(bin));
    for (const QString& tool : {u"bash"_s, u"dirname"_s, u"grep"_s, u"cat"_s}) {
        const QString real = QStandardPaths::findExecutable(tool);
        QVERIFY2(!real.isEmpty(), qPrintable(tool));
        QVERIFY(QFile::link(real, bin + u'/' + tool));
    }
    QVERIFY(
        writeScript(bin + u"/id"_s,
                    "case \"$1\" in -u) echo 1000 ;; -un) echo alice ;; *) echo 1000 ;; esac\n"));
    QVERIFY(writeScript(bin + u"/dpkg-query"_s, "exit 1\n"));
    const QString ran = dir.filePath(u"ran"_s);
    for (const QString& tool : {u"apt-get"_s, u"cmake"_s, u"nproc"_s})
        QVERIFY(writeScript(bin + u'/' + tool,
                            "echo " + tool.toUtf8() + " >> '" + QFile::encodeName(ran) + "'\n"));

    QProcess script;
    QProcessEnvironment environment;
    environment.insert(u"PATH"_s, bin);
    environment.insert(u"HOME"_s, dir.path());
    script.setProcessEnvironment(environment);
    script.start(bin + u"/bash"_s, {source + u"/scripts/setup.sh"_s, mode});
    QVERIFY(script.waitForFinished(30000));
    const QString errors = QString::fromUtf8(script.readAllStandardError());
    const QString output = QString::fromUtf8(script.readAllStandardOutput());

    QCOMPARE(script.exitStatus(), QProcess::NormalExit);
    QCOMPARE(script.exitCode(), 1);
    QVERIFY2(errors.contains(u"sudo is not installed"_s), qPrintable(errors));
    QVERIFY2(errors.contains(u"as root"_s), qPrintable(errors));
    QVERIFY2(errors.contains(u"qt6-webengine-dev"_s), qPrintable(errors));
    // Every build dependency of the package, and what every package build takes for granted.
    QFile control(source + u"/debian/control"_s);
    QVERIFY(control.open(QIODevice::ReadOnly));
    const QStringList needed = buildDepends(control.readAll());
    QVERIFY(needed.size() > 5);
    const QStringList named = errors.section(u'\n', 0, 0).split(u' ');
    for (QString package : needed) {
        // The virtual package is installed as the one that provides it.
        if (package == u"debhelper-compat"_s)
            package = u"debhelper"_s;
        QVERIFY2(named.contains(package), qPrintable(package + u" in: "_s + errors));
    }
    QVERIFY2(named.contains(u"build-essential"_s), qPrintable(errors));
    QVERIFY2(!errors.contains(u"command not found"_s), qPrintable(errors));
    QVERIFY2(output.isEmpty(), qPrintable(output));
    QVERIFY2(!QFile::exists(ran), qPrintable(QString::fromUtf8([&ran] {
        QFile file(ran);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }())));
}

void TestSetupScript::skippedCasesAreListed_data()
{
    QTest::addColumn<QByteArray>("log");
    QTest::addColumn<QStringList>("lines");

    // ctest's record of a run: each program's output after a "N/M Test: NAME" line.
    const QByteArray passed = "1/2 Testing: tst_one\n1/2 Test: tst_one\nOutput:\n"
                              "PASS   : TestOne::works()\n"
                              "Totals: 1 passed, 0 failed, 0 skipped, 0 blacklisted, 5ms\n"
                              "<end of output>\n";
    QTest::newRow("none") << passed
                          << QStringList{u"Skipped: none of the test cases"_s,
                                         u"Cases: 1 passed, 0 failed, 0 skipped"_s};
    QTest::newRow("two, with their reasons")
        << passed + "2/2 Testing: tst_two\n2/2 Test: tst_two\nOutput:\n"
                    "SKIP   : TestTwo::router(UPnP) cannot set up the namespaces: ip -n x\n"
                    "   Loc: [tst_two.cpp(12)]\nPASS   : TestTwo::other()\n"
                    "SKIP   : TestTwo::asRoot() needs root\n"
                    "Totals: 1 passed, 0 failed, 2 skipped, 0 blacklisted, 9ms\n<end of output>\n"
        << QStringList{
               u"  BUILD/tst_two: TestTwo::router(UPnP) cannot set up the namespaces: ip -n x"_s,
               u"  BUILD/tst_two: TestTwo::asRoot() needs root"_s,
               u"Skipped: 2 test cases, listed above with the reason each gave; they did not run"_s,
               u"Cases: 2 passed, 0 failed, 2 skipped"_s};
}

void TestSetupScript::skippedCasesAreListed()
{
    QFETCH(QByteArray, log);
    QFETCH(QStringList, lines);
    const QString source = qEnvironmentVariable("DUOSURF_SOURCE_DIR");
    QVERIFY2(!source.isEmpty(), "DUOSURF_SOURCE_DIR is not set");
    QTemporaryDir build;
    QVERIFY(build.isValid());
    QVERIFY(QDir(build.path()).mkpath(u"Testing/Temporary"_s));
    QFile file(build.filePath(u"Testing/Temporary/LastTest.log"_s));
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(log) == log.size());
    file.close();

    QProcess script;
    script.start(u"sh"_s, {source + u"/scripts/skipped.sh"_s, build.path()});
    QVERIFY(script.waitForFinished(30000));
    QCOMPARE(script.exitStatus(), QProcess::NormalExit);
    QCOMPARE(script.exitCode(), 0);
    QString output = QString::fromUtf8(script.readAllStandardOutput());
    output.replace(build.path(), u"BUILD"_s);
    QCOMPARE(output.split(u'\n', Qt::SkipEmptyParts), lines);
}

QTEST_GUILESS_MAIN(TestSetupScript)
#include "tst_setupscript.moc"
