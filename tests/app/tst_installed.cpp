// The program as installed: cmake --install into a fresh prefix lays out the program, its pages
// and the desktop's files; the installed program, started headless, finds its start page under
// share/duosurf and ends when told to.
#include <signal.h>

#include <algorithm>

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QUuid>

using namespace Qt::StringLiterals;

namespace {

constexpr int kInstallTimeout = 120000;
constexpr int kPageTimeout = 30000;
constexpr int kEndTimeout = 20000;

// Two distinct ports that were free a moment ago on loopback.
std::pair<quint16, quint16> freePorts()
{
    QTcpServer first;
    QTcpServer second;
    if (!first.listen(QHostAddress::LocalHost, 0) || !second.listen(QHostAddress::LocalHost, 0))
        return {0, 0};
    return {first.serverPort(), second.serverPort()};
}

// The pages the engine has open, as its remote-debugging server on loopback lists them
// (url and title of each); empty while the server is not up yet.
QList<std::pair<QString, QString>> openPages(QNetworkAccessManager& network, quint16 port)
{
    QNetworkRequest request(QUrl(u"http://127.0.0.1:%1/json/list"_s.arg(port)));
    request.setTransferTimeout(2000);
    std::unique_ptr<QNetworkReply> reply(network.get(request));
    if (!QTest::qWaitFor([&reply] { return reply->isFinished(); }, 5000) ||
        reply->error() != QNetworkReply::NoError)
        return {};
    QList<std::pair<QString, QString>> pages;
    const QJsonArray targets = QJsonDocument::fromJson(reply->readAll()).array();
    for (const QJsonValue& target : targets) {
        const QJsonObject object = target.toObject();
        if (object.value(u"type"_s).toString() == u"page"_s)
            pages.append({object.value(u"url"_s).toString(), object.value(u"title"_s).toString()});
    }
    return pages;
}

// Processes whose environment holds the marker: the program and the engine processes it
// started.
QList<int> markedProcesses(const QByteArray& marker)
{
    QList<int> pids;
    const QStringList entries = QDir(u"/proc"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool isPid = false;
        const int pid = entry.toInt(&isPid);
        if (!isPid)
            continue;
        QFile environ(u"/proc/%1/environ"_s.arg(pid));
        if (environ.open(QIODevice::ReadOnly) && environ.readAll().split('\0').contains(marker))
            pids.append(pid);
    }
    return pids;
}

} // namespace

class TestInstalled : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void installedFiles_data();
    void installedFiles();
    void startsWithItsInstalledStartPage();

private:
    QTemporaryDir m_prefix;
};

void TestInstalled::initTestCase()
{
    QVERIFY(m_prefix.isValid());
    const QString buildDir = qEnvironmentVariable("DUOSURF_BUILD_DIR");
    const QString cmake = qEnvironmentVariable("DUOSURF_CMAKE", u"cmake"_s);
    QVERIFY(!buildDir.isEmpty());
    QProcess install;
    install.setProcessChannelMode(QProcess::MergedChannels);
    install.start(cmake, {u"--install"_s, buildDir, u"--prefix"_s, m_prefix.path()});
    QVERIFY(install.waitForFinished(kInstallTimeout));
    QVERIFY2(install.exitStatus() == QProcess::NormalExit && install.exitCode() == 0,
             install.readAll().constData());
}

void TestInstalled::installedFiles_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("executable");

    QTest::newRow("program") << u"bin/duosurf"_s << true;
    QTest::newRow("start page") << u"share/duosurf/bn/Start.htm"_s << false;
    QTest::newRow("help page") << u"share/duosurf/bn/HelpEn.htm"_s << false;
    QTest::newRow("desktop entry") << u"share/applications/org.duosurf.Duosurf.desktop"_s << false;
    QTest::newRow("metainfo") << u"share/metainfo/org.duosurf.Duosurf.metainfo.xml"_s << false;
    QTest::newRow("scalable icon")
        << u"share/icons/hicolor/scalable/apps/org.duosurf.Duosurf.svg"_s << false;
    for (int size : {16, 32, 48, 64, 128, 256})
        QTest::addRow("icon %d", size)
            << u"share/icons/hicolor/%1x%1/apps/org.duosurf.Duosurf.png"_s.arg(size) << false;
    QTest::newRow("manual page") << u"share/man/man1/duosurf.1"_s << false;
}

void TestInstalled::installedFiles()
{
    QFETCH(QString, path);
    QFETCH(bool, executable);

    const QFileInfo file(m_prefix.filePath(path));
    QVERIFY2(file.isFile() && file.size() > 0, qPrintable(path));
    QCOMPARE(file.isExecutable(), executable);
}

void TestInstalled::startsWithItsInstalledStartPage()
{
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QString config = home.filePath(u".config"_s);
    QVERIFY(QDir().mkpath(config));
    // Its own port on a free one, so that the start shows no notice of a busy port.
    const auto [myPort, debugPort] = freePorts();
    QVERIFY(myPort != 0 && debugPort != 0);
    QFile profile(config + u"/duosurf.ini"_s);
    QVERIFY(profile.open(QIODevice::WriteOnly));
    profile.write("[Version 1.0]\nmyPort=" + QByteArray::number(myPort) + "\n");
    profile.close();

    const QByteArray marker = "DUOSURF_TEST_RUN=" + QUuid::createUuid().toByteArray();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"HOME"_s, home.path());
    env.insert(u"XDG_CONFIG_HOME"_s, config);
    env.insert(u"XDG_DATA_HOME"_s, home.filePath(u".local/share"_s));
    env.insert(u"XDG_CACHE_HOME"_s, home.filePath(u".cache"_s));
    env.insert(u"QTWEBENGINE_REMOTE_DEBUGGING"_s, u"127.0.0.1:%1"_s.arg(debugPort));
    const qsizetype equals = marker.indexOf('=');
    env.insert(QString::fromLatin1(marker.left(equals)),
               QString::fromLatin1(marker.mid(equals + 1)));

    QProcess program;
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(m_prefix.filePath(u"bin/duosurf"_s), {});
    QVERIFY(program.waitForStarted(kEndTimeout));
    const auto stop = qScopeGuard([&program] {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished(kEndTimeout);
        }
    });

    // The home page is the start page of the installed pages, and it has loaded: the engine
    // reports the page's own title.
    const QString startPage =
        QUrl::fromLocalFile(m_prefix.filePath(u"share/duosurf/bn/Start.htm"_s)).toString();
    const std::pair<QString, QString> loaded{startPage, u"Duosurf"_s};
    QNetworkAccessManager network;
    QList<std::pair<QString, QString>> pages;
    QDeadlineTimer deadline(kPageTimeout);
    while (!pages.contains(loaded) && program.state() == QProcess::Running &&
           !deadline.hasExpired()) {
        QTest::qWait(100);
        pages = openPages(network, debugPort);
    }
    QString seen;
    for (const auto& [url, title] : pages)
        seen += url + u" \""_s + title + u"\" "_s;
    QVERIFY2(pages.contains(loaded), qPrintable(u"open pages: "_s + seen));
    QCOMPARE(pages.size(), 1);

    // Told to end, the program closes as its window's close does, and it and every engine
    // process it started are gone in bounded time.
    QVERIFY(markedProcesses(marker).size() > 1);
    QVERIFY(markedProcesses(marker).contains(int(program.processId())));
    program.terminate();
    QVERIFY(program.waitForFinished(kEndTimeout));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(markedProcesses(marker).isEmpty(), kEndTimeout);

    // What it left in the home folder: its settings, its browser data and its caches, one
    // folder each named after the program, and nothing else.
    QStringList left;
    QDirIterator entries(home.path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                         QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        const QString path = QDir(home.path()).relativeFilePath(entries.next());
        if (path.count(u'/') < 3)
            left.append(path);
    }
    const auto outside = [&left](const QStringList& allowed) {
        QStringList others;
        for (const QString& path : left) {
            if (!std::any_of(allowed.begin(), allowed.end(), [&path](const QString& folder) {
                    return path == folder || folder.startsWith(path + u'/') ||
                           path.startsWith(folder + u'/');
                }))
                others.append(path);
        }
        return others;
    };
    const QStringList strays =
        outside({u".config/duosurf.ini"_s, u".local/share/duosurf"_s, u".cache/duosurf"_s});
    QVERIFY2(strays.isEmpty(), qPrintable(strays.join(u", "_s)));
    QVERIFY2(left.contains(u".cache/duosurf/Cache"_s), qPrintable(left.join(u", "_s)));
    QVERIFY2(!left.contains(u".local/share/duosurf/Cache"_s), qPrintable(left.join(u", "_s)));
}

QTEST_GUILESS_MAIN(TestInstalled)
#include "tst_installed.moc"
