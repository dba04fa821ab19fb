#pragma once

#include <QByteArray>
#include <QTemporaryDir>

// The text of an Internet Shortcut file for url, as browsers write it.
QByteArray shortcutText(const QByteArray& url);
// Writes content to path, making its folders; a failure fails the calling test.
void writeFile(const QByteArray& path, const QByteArray& content);

// A favorites folder of a test's own, removed with it.
class FavoritesFolder
{
public:
    QByteArray path(const QByteArray& relative = {}) const;
    void shortcut(const QByteArray& relative, const QByteArray& url);
    void folder(const QByteArray& relative);
    // A symbolic link at relative that points to target.
    void link(const QByteArray& target, const QByteArray& relative);

private:
    QTemporaryDir m_dir;
};
