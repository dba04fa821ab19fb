#include "platform/apppath.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstring>

char g_szAppFolder[kAppFolderSize] = {};

QString programPath()
{
    const QString link = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    return link.isEmpty() ? QCoreApplication::applicationFilePath() : link;
}

QString programTitle()
{
    // A Linux executable has no extension to drop: its title is its file name.
    return QFileInfo(programPath()).fileName();
}

QByteArray appFolderFromExePath(const QByteArray& exePath)
{
    const qsizetype slash = exePath.lastIndexOf('/');
    QByteArray folder = slash < 0 ? QByteArray() : exePath.left(slash);
    // Only the build configurations' own folders are dropped, with the '/' before them.
    for (const char* config : {"/Release", "/Debug"}) {
        if (folder.endsWith(config)) {
            folder.chop(qsizetype(std::strlen(config)));
            return folder;
        }
    }

    // The pages beside the program win; an installed program finds them under share/.
    const auto isFolder = [](const QByteArray& path) {
        return QFileInfo(QString::fromUtf8(path)).isDir();
    };
    if (!isFolder(folder + "/bn")) {
        const qsizetype parentSlash = folder.lastIndexOf('/');
        if (parentSlash >= 0) {
            const QByteArray installed = folder.left(parentSlash) + "/share/duosurf";
            if (isFolder(installed + "/bn"))
                return installed;
        }
    }
    return folder;
}

void setAppFolder(const QByteArray& folder)
{
    const size_t n = std::min<size_t>(size_t(folder.size()), kAppFolderSize - 1);
    std::memcpy(g_szAppFolder, folder.constData(), n);
    g_szAppFolder[n] = '\0';
}
