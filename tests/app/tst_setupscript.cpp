// The set-up script as an ordinary user on a system without sudo: it says what to do before
// it installs or builds anything.
#include <QDir>
#include <QFile>
#include <QProcess>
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
};

namespace {

bool writeScript(const QString& path, const QByteArray& body)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write("#!/bin/sh\n" + body) > 0 &&
           file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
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
    QVERIFY2(!errors.contains(u"command not found"_s), qPrintable(errors));
    QVERIFY2(output.isEmpty(), qPrintable(output));
    QVERIFY2(!QFile::exists(ran), qPrintable(QString::fromUtf8([&ran] {
        QFile file(ran);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }())));
}

QTEST_GUILESS_MAIN(TestSetupScript)
#include "tst_setupscript.moc"
