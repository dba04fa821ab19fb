/*
 * Works out the user's folders from environment variables, the account database and the per-user
 * folders file. The home folder is the base of the others: the config, data and cache folders fall
 * back to a place below it, and the favorites folder first needs the config folder to find the
 * file that may name it. Nothing is cached, so each call reads the environment again.
 */
#include "platform/userdirs.h"

#include <optional>
#include <utility>

#include <pwd.h>
#include <unistd.h>

#include <QFile>

namespace {

qsizetype skipSpaces(const QByteArray& line, qsizetype i)
{
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
        ++i;
    return i;
}

// The value of one line NAME="...", or nothing when the line does not set name validly.
std::optional<QByteArray> userDirsLineValue(const QByteArray& line, const QByteArray& name,
                                            const QByteArray& home)
{
    qsizetype i = skipSpaces(line, 0);
    if (line.mid(i, name.size()) != name)
        return std::nullopt;
    // A longer name that merely starts with this one fails here, as its next character is not '='.
    i = skipSpaces(line, i + name.size());
    if (i >= line.size() || line[i] != '=')
        return std::nullopt;
    i = skipSpaces(line, i + 1);
    if (i >= line.size() || line[i] != '"')
        return std::nullopt;
    ++i;
    QByteArray value;
    static const QByteArray homeVariable = "$HOME";
    if (line.mid(i, homeVariable.size()) == homeVariable) {
        i += homeVariable.size();
        if (i < line.size() && line[i] == '/')
            ++i;
        else if (i < line.size() && line[i] != '"')
            return std::nullopt; // "$HOMEx" is some other variable
        // With home /home/u, "$HOME/Fav" gives /home/u/Fav, while "$HOME" and "$HOME/" both give
        // /home/u without a trailing slash.
        value = home;
        if (i < line.size() && line[i] != '"')
            value += '/';
    } else if (i >= line.size() || line[i] != '/') {
        // Only absolute paths and paths under $HOME count.
        return std::nullopt;
    }
    for (; i < line.size() && line[i] != '"'; ++i) {
        // A backslash makes the next character literal, so an escaped quote does not end the
        // value. A line without a closing quote is read to its end.
        if (line[i] == '\\' && i + 1 < line.size())
            ++i;
        value += line[i];
    }
    return value;
}

} // namespace

QByteArray homeFolder()
{
    const QByteArray home = qgetenv("HOME");
    if (!home.isEmpty())
        return home;
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir)
        return QByteArray(entry->pw_dir);
    // With an empty home, the folders built on it start at the root, such as /.config.
    return QByteArray();
}

QByteArray xdgBaseFolder(const QByteArray& envValue, const QByteArray& home,
                         const QByteArray& relativeDefault)
{
    // A relative value is ignored just like an unset or empty one.
    if (envValue.startsWith('/'))
        return envValue;
    return home + '/' + relativeDefault;
}

QString configFolder()
{
    return QFile::decodeName(xdgBaseFolder(qgetenv("XDG_CONFIG_HOME"), homeFolder(), ".config"));
}

QString dataFolder()
{
    return QFile::decodeName(xdgBaseFolder(qgetenv("XDG_DATA_HOME"), homeFolder(), ".local/share"));
}

QString cacheFolder()
{
    return QFile::decodeName(xdgBaseFolder(qgetenv("XDG_CACHE_HOME"), homeFolder(), ".cache"));
}

QByteArray parseUserDirsValue(const QByteArray& fileContents, const QByteArray& name,
                              const QByteArray& home)
{
    // A later line that is not valid leaves the value found so far in place.
    QByteArray result;
    const QList<QByteArray> lines = fileContents.split('\n');
    for (const QByteArray& line : lines) {
        // Comment lines begin with '#' and so never begin with the name.
        if (std::optional<QByteArray> value = userDirsLineValue(line, name, home))
            result = std::move(*value);
    }
    return result;
}

QByteArray favoritesFolderFrom(const QByteArray& userDirsContents, const QByteArray& home)
{
    const QByteArray folder = parseUserDirsValue(userDirsContents, "XDG_FAVORITES_DIR", home);
    return folder.isEmpty() ? home + "/Favorites" : folder;
}

QByteArray favoritesFolder()
{
    // Stays empty when the file cannot be opened, which leads to the same fallback as a file
    // without the entry.
    QByteArray contents;
    QFile file(configFolder() + QStringLiteral("/user-dirs.dirs"));
    if (file.open(QIODevice::ReadOnly))
        contents = file.readAll();
    return favoritesFolderFrom(contents, homeFolder());
}

QByteArray leftoverFolder()
{
    return homeFolder() + "/DuosurfInstall";
}
