// The program itself behind a router daemon (miniupnpd) in network namespaces that the test
// makes and removes: SIGTERM while a friend on the outside is linked closes it as its window's
// close does. Needs root; skips where namespaces cannot be made. Traffic stays inside the
// namespaces.
#include <csignal>

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include "support/rawpeer.h"
#include "support/routerlab.h"

namespace {

constexpr int kOwnPort = 7000;
constexpr int kWait = 5000;

} // namespace

class TestRouterSigterm : public QObject
{
    Q_OBJECT

private slots:
    void sigtermClosesPolitely_data();
    void sigtermClosesPolitely();
};

void TestRouterSigterm::sigtermClosesPolitely_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGHUP") << int(SIGHUP);
}

void TestRouterSigterm::sigtermClosesPolitely()
{
    QFETCH(int, signalNumber);
    RouterLab lab;
    if (const QString why = lab.up(); !why.isEmpty())
        QSKIP(qPrintable(why));
    QVERIFY2(lab.startDaemon(true, true), lab.daemonLog().constData());
    const QString program = qEnvironmentVariable("DUOSURF_BUILD_DIR") + QStringLiteral("/duosurf");
    if (!QFile::exists(program))
        QSKIP("the program is not built");

    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QString profilePath = home.filePath(QStringLiteral("config/duosurf.ini"));
    QVERIFY(QDir().mkpath(home.filePath(QStringLiteral("config"))));
    {
        QFile profile(profilePath);
        QVERIFY(profile.open(QIODevice::WriteOnly));
        profile.write("[Version 1.0]\nnField0=10\nnField1=77\nnField2=2\nnField3=2\n"
                      "myPort=7000\nfriendPort=7000\n\n[Router]\nMapPort=1\n");
    }
    QProcess copy;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    copy.setProcessEnvironment(env);
    copy.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    copy.setProgram(QStringLiteral("ip"));
    copy.setArguments({QStringLiteral("netns"), QStringLiteral("exec"), lab.lan(), program});
    copy.start();
    QVERIFY(copy.waitForStarted(kWait));
    const auto stopCopy = qScopeGuard([&copy] {
        if (copy.state() != QProcess::NotRunning) {
            copy.kill();
            copy.waitForFinished(kWait);
        }
    });

    QTRY_VERIFY_WITH_TIMEOUT(lab.forwards(kOwnPort), 30000);
    RawPeer peer;
    QVERIFY(lab.connectFromOutside(peer, kOwnPort, kWait));
    // A reply proves the copy has taken the link.
    peer.sendRecord("Test1:about:nothing");
    QTRY_VERIFY_WITH_TIMEOUT(!peer.received().isEmpty(), kWait);

    // ip netns exec enters the namespace and then becomes the program itself.
    QVERIFY(::kill(pid_t(copy.processId()), signalNumber) == 0);
    QTRY_VERIFY_WITH_TIMEOUT(peer.closeReceived(), kWait);
    QTRY_COMPARE_WITH_TIMEOUT(copy.state(), QProcess::NotRunning, 15000);
    QCOMPARE(copy.exitStatus(), QProcess::NormalExit);
    QCOMPARE(copy.exitCode(), 0);
    QVERIFY(!lab.forwards(kOwnPort));
    QFile profile(profilePath);
    QVERIFY(profile.open(QIODevice::ReadOnly));
    const QByteArray text = profile.readAll();
    QVERIFY2(text.contains("myPort=7000") && text.contains("MapPort=1"), text.constData());
}

QTEST_MAIN(TestRouterSigterm)
#include "tst_routersigterm.moc"
