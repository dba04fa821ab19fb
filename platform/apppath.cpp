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
    qsizetype cut = 0;
    if (folder.endsWith("se"))
        cut = 8;
    else if (folder.endsWith("ug"))
        cut = 6;
    if (cut > 0 && folder.size() >= cut)
        folder.chop(cut);
    return folder;
}

void setAppFolder(const QByteArray& folder)
{
    const size_t n = std::min<size_t>(size_t(folder.size()), kAppFolderSize - 1);
    std::memcpy(g_szAppFolder, folder.constData(), n);
    g_szAppFolder[n] = '\0';
}
