/*
 * Checks how the home, configuration, data and favorites folders are worked out from environment
 * variables and from the text of user-dirs.dirs. Parsing is tested by handing text and a home
 * folder straight to favoritesFolderFrom. The tests that go through the environment set HOME and
 * the XDG variables with an EnvGuard first and then call the functions that read them. The guard
 * is a local of the test, so the old values return even when a check fails and leaves the test
 * early.
 */
#include <utility>
#include <vector>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "platform/userdirs.h"

using namespace Qt::StringLiterals;

namespace {

// Sets or unsets environment variables for one test and puts them back afterwards.
class EnvGuard
{
public:
    ~EnvGuard()
    {
        // Goes backwards so that the oldest value is put back last. When HOME is set twice, the
        // second entry holds the first test value and the first entry the real one, which has to
        // win.
        for (auto it = m_saved.crbegin(); it != m_saved.crend(); ++it) {
            if (it->second.isNull())
                qunsetenv(it->first);
            else
                qputenv(it->first, it->second);
        }
    }
    // A null value unsets the variable, while an empty one that is not null sets it to an empty
    // string.
    void set(const char* name, const QByteArray& value)
    {
        // A null array records that the variable was not set, and the destructor then unsets it
        // again.
        m_saved.emplace_back(name, qEnvironmentVariableIsSet(name) ? qgetenv(name) : QByteArray());
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }

private:
    // Only the pointer to the name is kept, so a name must outlive the guard, as a string literal
    // does.
    std::vector<std::pair<const char*, QByteArray>> m_saved;
};

} // namespace

class TestUserDirs : public QObject
{
    Q_OBJECT

private slots:
    void parsesUserDirs_data();
    void parsesUserDirs();
    void baseFolder_data();
    void baseFolder();
    void favoritesFromEnvironment_data();
    void favoritesFromEnvironment();
    void homeAndLeftover();
};

void TestUserDirs::parsesUserDirs_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QByteArray>("expected");

    // The expected result wherever the text has no usable line for the favorites.
    const QByteArray fallback = "/home/u/Favorites";
    QTest::newRow("under $HOME") << QByteArray("XDG_FAVORITES_DIR=\"$HOME/Favs\"\n")
                                 << QByteArray("/home/u/Favs");
    QTest::newRow("$HOME itself") << QByteArray("XDG_FAVORITES_DIR=\"$HOME\"\n")
                                  << QByteArray("/home/u");
    QTest::newRow("absolute path")
        << QByteArray("XDG_FAVORITES_DIR=\"/srv/links/fav\"\n") << QByteArray("/srv/links/fav");
    QTest::newRow("among other folders, blanks, CRLF")
        << QByteArray(
               "# comment\r\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\r\n"
               "  XDG_FAVORITES_DIR = \"$HOME/My Favs\"\r\nXDG_MUSIC_DIR=\"$HOME/Music\"\r\n")
        << QByteArray("/home/u/My Favs");
    // Without the C++ escapes the file's value reads $HOME/a \"b\" \\c, and each backslash pair
    // yields the one character after the backslash.
    QTest::newRow("escaped characters")
        << QByteArray("XDG_FAVORITES_DIR=\"$HOME/a \\\"b\\\" \\\\c\"\n")
        << QByteArray("/home/u/a \"b\" \\c");
    // The two bytes above 127 must come through unchanged.
    QTest::newRow("8-bit name") << QByteArray("XDG_FAVORITES_DIR=\"$HOME/Favoriten\xc3\xa4\"\n")
                                << QByteArray("/home/u/Favoriten\xc3\xa4");
    QTest::newRow("last line wins")
        << QByteArray("XDG_FAVORITES_DIR=\"/first\"\nXDG_FAVORITES_DIR=\"/second\"\n")
        << QByteArray("/second");
    // A later line replaces an earlier one only if its own value is valid.
    QTest::newRow("invalid later line ignored")
        << QByteArray("XDG_FAVORITES_DIR=\"/first\"\nXDG_FAVORITES_DIR=\"relative\"\n")
        << QByteArray("/first");
    QTest::newRow("commented line")
        << QByteArray("# XDG_FAVORITES_DIR=\"$HOME/Favs\"\n") << fallback;
    QTest::newRow("commented without blank")
        << QByteArray("#XDG_FAVORITES_DIR=\"/x\"\n") << fallback;
    QTest::newRow("missing key") << QByteArray("XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n")
                                 << fallback;
    QTest::newRow("empty file") << QByteArray() << fallback;
    QTest::newRow("relative path") << QByteArray("XDG_FAVORITES_DIR=\"Favs\"\n") << fallback;
    QTest::newRow("empty value") << QByteArray("XDG_FAVORITES_DIR=\"\"\n") << fallback;
    QTest::newRow("unquoted") << QByteArray("XDG_FAVORITES_DIR=/x\n") << fallback;
    // $HOME counts only as a whole name: this must not become /home/u followed by DIR/x.
    QTest::newRow("other variable") << QByteArray("XDG_FAVORITES_DIR=\"$HOMEDIR/x\"\n") << fallback;
    QTest::newRow("longer name") << QByteArray("XDG_FAVORITES_DIRS=\"/x\"\n") << fallback;
}

void TestUserDirs::parsesUserDirs()
{
    QFETCH(QByteArray, contents);
    QFETCH(QByteArray, expected);

    QCOMPARE(favoritesFolderFrom(contents, "/home/u"), expected);
}

void TestUserDirs::baseFolder_data()
{
    QTest::addColumn<QByteArray>("envValue");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("absolute") << QByteArray("/etc/xdg-u") << QByteArray("/etc/xdg-u");
    QTest::newRow("relative") << QByteArray("cfg") << QByteArray("/home/u/.config");
    QTest::newRow("dot relative") << QByteArray("./cfg") << QByteArray("/home/u/.config");
    // Differs from the next row in the environment: here the variable is set but empty, there it
    // is unset. Both must give the default.
    QTest::newRow("empty") << QByteArray("") << QByteArray("/home/u/.config");
    QTest::newRow("unset") << QByteArray() << QByteArray("/home/u/.config");
}

void TestUserDirs::baseFolder()
{
    QFETCH(QByteArray, envValue);
    QFETCH(QByteArray, expected);

    // The rule is checked on its own first, then through the two functions that read the
    // environment.
    QCOMPARE(xdgBaseFolder(envValue, "/home/u", ".config"), expected);

    EnvGuard env;
    env.set("HOME", "/home/u");
    env.set("XDG_CONFIG_HOME", envValue);
    env.set("XDG_DATA_HOME", envValue);
    QCOMPARE(configFolder(), QString::fromUtf8(expected));
    // The expected column holds the configuration default, so the data folder's own default is
    // spelled out here. An absolute value such as /etc/xdg-u is taken for both.
    QCOMPARE(dataFolder(),
             envValue.startsWith('/') ? QString::fromUtf8(envValue) : u"/home/u/.local/share"_s);
}

void TestUserDirs::favoritesFromEnvironment_data()
{
    QTest::addColumn<bool>("configHomeSet");

    QTest::newRow("file in $XDG_CONFIG_HOME") << true;
    QTest::newRow("file in ~/.config") << false;
}

void TestUserDirs::favoritesFromEnvironment()
{
    QFETCH(bool, configHomeSet);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray home = QFile::encodeName(dir.path());
    const QString configDir = configHomeSet ? dir.filePath(u"cfg"_s) : dir.filePath(u".config"_s);
    QVERIFY(QDir().mkpath(configDir));

    EnvGuard env;
    env.set("HOME", home);
    // The null value unsets the variable, so the file has to be found through HOME in .config.
    env.set("XDG_CONFIG_HOME", configHomeSet ? QFile::encodeName(configDir) : QByteArray());
    // The folder is there but the file is not yet, so the default applies. The second call below
    // must see the new file, so an answer kept from this call would fail.
    QCOMPARE(favoritesFolder(), home + "/Favorites");

    QFile file(configDir + u"/user-dirs.dirs"_s);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("XDG_FAVORITES_DIR=\"$HOME/Lesezeichen\"\n");
    file.close();
    QCOMPARE(favoritesFolder(), home + "/Lesezeichen");
}

void TestUserDirs::homeAndLeftover()
{
    EnvGuard env;
    env.set("HOME", "/home/someone");
    QCOMPARE(homeFolder(), QByteArray("/home/someone"));
    QCOMPARE(leftoverFolder(), QByteArray("/home/someone/DuosurfInstall"));

    // Without HOME the account's home folder is used.
    env.set("HOME", QByteArray());
    // The account's home differs between computers, so only an absolute path can be asked for.
    QVERIFY(homeFolder().startsWith('/'));
    QCOMPARE(leftoverFolder(), homeFolder() + "/DuosurfInstall");
}

QTEST_GUILESS_MAIN(TestUserDirs)
#include "tst_userdirs.moc"
