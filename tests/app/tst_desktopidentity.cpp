// The program names itself to the desktop with the one id that its desktop entry, metainfo and
// theme icons carry.
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QRegularExpression>
#include <QTest>

#include "app/mainapp.h"

using namespace Qt::StringLiterals;

namespace {

QString sourceFile(const QString& relative)
{
    return qEnvironmentVariable("DUOSURF_SOURCE_DIR") + u'/' + relative;
}

// A file the build made from its template.
QString builtFile(const QString& relative)
{
    return qEnvironmentVariable("DUOSURF_BUILD_DIR") + u'/' + relative;
}

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The value of KEY= in a desktop entry; empty when the key is missing.
QString entryValue(const QByteArray& entry, const QString& key)
{
    const QRegularExpression line(u"^"_s + QRegularExpression::escape(key) + u"=(.*)$"_s,
                                  QRegularExpression::MultilineOption);
    return line.match(QString::fromUtf8(entry)).captured(1);
}

} // namespace

class TestDesktopIdentity : public QObject
{
    Q_OBJECT

private slots:
    void windowsCarryTheId();
    void desktopEntryCarriesTheId();
    void metainfoCarriesTheId();
    void versionIsTheProjects_data();
    void versionIsTheProjects();
    void themeIconsAreDrawn_data();
    void themeIconsAreDrawn();
};

void TestDesktopIdentity::windowsCarryTheId()
{
    const QString nameBefore = QCoreApplication::applicationName();
    QCOMPARE(nameBefore, u"tst_desktopidentity"_s);
    setDesktopIdentity();
    QCOMPARE(QGuiApplication::desktopFileName(), u"org.duosurf.Duosurf"_s);
    QCOMPARE(QCoreApplication::applicationName(), u"org.duosurf.Duosurf"_s);
}

void TestDesktopIdentity::desktopEntryCarriesTheId()
{
    const QString id = QString::fromLatin1(kApplicationId);
    const QByteArray entry = contents(sourceFile(u"res/desktop/"_s + id + u".desktop"_s));
    QVERIFY(!entry.isEmpty());
    QCOMPARE(entryValue(entry, u"Icon"_s), id);
    QCOMPARE(entryValue(entry, u"StartupWMClass"_s), id);
    // Started from the menu as the program's own name, with nothing added.
    QCOMPARE(entryValue(entry, u"Exec"_s), u"duosurf"_s);
}

void TestDesktopIdentity::metainfoCarriesTheId()
{
    const QString id = QString::fromLatin1(kApplicationId);
    const QString metainfo =
        QString::fromUtf8(contents(builtFile(u"res/desktop/"_s + id + u".metainfo.xml"_s)));
    QVERIFY(metainfo.contains(u"<id>"_s + id + u"</id>"_s));
    QVERIFY(
        metainfo.contains(u"<launchable type=\"desktop-id\">"_s + id + u".desktop</launchable>"_s));
    QVERIFY(metainfo.contains(u"<binary>duosurf</binary>"_s));
    QVERIFY(QFile::exists(sourceFile(u"res/desktop/"_s + id + u".svg"_s)));
}

void TestDesktopIdentity::versionIsTheProjects_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("pattern");
    const QString id = QString::fromLatin1(kApplicationId);
    QTest::newRow("metainfo") << builtFile(u"res/desktop/"_s + id + u".metainfo.xml"_s)
                              << u"<release version=\"([^\"]*)\""_s;
    QTest::newRow("manual page") << builtFile(u"res/desktop/duosurf.1"_s)
                                 << u"^\\.TH DUOSURF 1 \"[^\"]*\" \"Duosurf ([^\"]*)\""_s;
    QTest::newRow("package") << sourceFile(u"debian/changelog"_s) << u"^duosurf \\(([^)]*)\\)"_s;
}

// One version everywhere: the project's, which the code has from the build.
void TestDesktopIdentity::versionIsTheProjects()
{
    QFETCH(QString, path);
    QFETCH(QString, pattern);
    const QRegularExpression project(u"^project\\(duosurf VERSION ([0-9.]+)"_s,
                                     QRegularExpression::MultilineOption);
    const QString projectVersion =
        project.match(QString::fromUtf8(contents(sourceFile(u"CMakeLists.txt"_s)))).captured(1);
    QVERIFY(!projectVersion.isEmpty());
    QCOMPARE(QString::fromLatin1(kVersion), projectVersion);

    const QByteArray text = contents(path);
    QVERIFY2(!text.isEmpty(), qPrintable(path));
    const QRegularExpressionMatch match =
        QRegularExpression(pattern, QRegularExpression::MultilineOption)
            .match(QString::fromUtf8(text));
    QVERIFY2(match.hasMatch(), qPrintable(path));
    QCOMPARE(match.captured(1), projectVersion);
}

void TestDesktopIdentity::themeIconsAreDrawn_data()
{
    QTest::addColumn<int>("size");
    for (int size : {16, 32, 48, 64, 128, 256})
        QTest::addRow("%d", size) << size;
}

// The build draws the theme's pictures: the right size, the mark's two windows, clear corners.
void TestDesktopIdentity::themeIconsAreDrawn()
{
    QFETCH(int, size);
    const QString path = qEnvironmentVariable("DUOSURF_BUILD_DIR") +
                         u"/res/desktop/icons/%1x%1/apps/"_s.arg(size) +
                         QString::fromLatin1(kApplicationId) + u".png"_s;
    const QImage image(path);
    QVERIFY2(!image.isNull(), qPrintable(path));
    QCOMPARE(image.size(), QSize(size, size));
    QCOMPARE(qAlpha(image.pixel(size - 1, 0)), 0);
    QCOMPARE(qAlpha(image.pixel(0, size - 1)), 0);
    // The title bars of the friend's teal window at the top left and of one's own blue window
    // at the bottom right.
    const QColor friendFrame = image.pixelColor(size / 4, size / 8);
    const QColor ownFrame = image.pixelColor(size * 3 / 4, size * 45 / 100);
    QCOMPARE(friendFrame.alpha(), 255);
    QCOMPARE(ownFrame.alpha(), 255);
    QVERIFY(friendFrame.green() > friendFrame.red() + 50);
    QVERIFY(ownFrame.blue() > ownFrame.green() + 50);
}

QTEST_MAIN(TestDesktopIdentity)
#include "tst_desktopidentity.moc"
