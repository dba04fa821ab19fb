/*
 * Builds a folder of shortcut files for a test: path() resolves relative names under the temporary
 * root, and a failed file, folder or link fails the running test.
 */
#include "support/favoritesfolder.h"

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

QByteArray shortcutText(const QByteArray& url)
{
    return "[InternetShortcut]\r\nURL=" + url + "\r\n";
}

void writeFile(const QByteArray& path, const QByteArray& content)
{
    const QString name = QFile::decodeName(path);
    QDir().mkpath(QFileInfo(name).path());
    QFile file(name);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(content), content.size());
}

// An empty relative gives the root itself, without a trailing slash.
QByteArray FavoritesFolder::path(const QByteArray& relative) const
{
    const QByteArray root = QFile::encodeName(m_dir.path());
    return relative.isEmpty() ? root : root + '/' + relative;
}

void FavoritesFolder::shortcut(const QByteArray& relative, const QByteArray& url)
{
    writeFile(path(relative), shortcutText(url));
}

void FavoritesFolder::folder(const QByteArray& relative)
{
    QVERIFY(QDir().mkpath(QFile::decodeName(path(relative))));
}

// target is stored as given, and the link's parent folder must exist already.
void FavoritesFolder::link(const QByteArray& target, const QByteArray& relative)
{
    QCOMPARE(symlink(target.constData(), path(relative).constData()), 0);
}
