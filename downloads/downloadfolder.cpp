#include "downloads/downloadfolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "platform/userdirs.h"

namespace {

// The per-user folders file is a few lines; more is not read.
constexpr qint64 kMaxUserDirsBytes = 64 * 1024;
// Names tried before giving up on a crowded folder.
constexpr int kMaxNameTries = 1000;

// Cuts text to at most maxBytes of UTF-8 without splitting a character.
QString cutToBytes(const QString& text, qsizetype maxBytes)
{
    QString cut = text;
    while (!cut.isEmpty() && cut.toUtf8().size() > maxBytes)
        cut.chop(cut.back().isLowSurrogate() && cut.size() > 1 ? 2 : 1);
    return cut;
}

} // namespace

QString downloadFolderFrom(const QByteArray& userDirsContents, const QByteArray& home)
{
    const QByteArray folder = parseUserDirsValue(userDirsContents, "XDG_DOWNLOAD_DIR", home);
    return QFile::decodeName(folder.isEmpty() ? home + "/Downloads" : folder);
}

QString downloadFolder()
{
    QByteArray contents;
    QFile file(configFolder() + QStringLiteral("/user-dirs.dirs"));
    if (file.open(QIODevice::ReadOnly))
        contents = file.read(kMaxUserDirsBytes);
    return downloadFolderFrom(contents, homeFolder());
}

QString downloadFileName(const QString& suggested)
{
    QString name = suggested;
    // Only the last part of anything that looks like a path.
    const qsizetype slash = std::max(name.lastIndexOf(u'/'), name.lastIndexOf(u'\\'));
    if (slash >= 0)
        name = name.mid(slash + 1);
    QString clean;
    for (QChar c : std::as_const(name))
        clean += (c.category() == QChar::Other_Control || c == QChar(0x7f)) ? u'_' : c;
    clean = clean.trimmed();
    // Not hidden, and never "." or "..".
    while (clean.startsWith(u'.'))
        clean.remove(0, 1);
    clean = clean.trimmed();
    if (clean.isEmpty())
        return QStringLiteral("download");

    if (clean.toUtf8().size() > kMaxDownloadNameBytes) {
        // Keeps a short extension: the file still opens with the right program.
        const qsizetype dot = clean.lastIndexOf(u'.');
        QString extension = dot > 0 ? clean.mid(dot) : QString();
        if (extension.toUtf8().size() > 16)
            extension.clear();
        const QString stem = extension.isEmpty() ? clean : clean.left(dot);
        clean = cutToBytes(stem, kMaxDownloadNameBytes - extension.toUtf8().size()) + extension;
    }
    return clean;
}

QString claimDownloadPath(const QString& folder, const QString& name)
{
    if (folder.isEmpty() || !QDir().mkpath(folder))
        return QString();
    const QDir dir(folder);
    // "archive.tar.gz" goes on as "archive (2).tar.gz".
    qsizetype dot = name.indexOf(u'.', 1);
    if (dot < 0)
        dot = name.size();
    const QString stem = name.left(dot);
    const QString extension = name.mid(dot);
    for (int n = 1; n <= kMaxNameTries; ++n) {
        const QString candidate = n == 1 ? name : stem + QStringLiteral(" (%1)").arg(n) + extension;
        QFile file(dir.filePath(candidate));
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return file.fileName();
        if (!file.exists())
            return QString(); // not writable at all: no other name helps
    }
    return QString();
}
