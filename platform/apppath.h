#pragma once

#include <QByteArray>
#include <QString>

// Full path of the running executable (/proc/self/exe).
QString programPath();

// The program's title: the executable's file name (Linux programs carry no extension). It is the
// caption of every message box and names the profile and the browser storage folder.
QString programTitle();

// The program folder of an executable path: the path up to its last '/', less a last folder
// named exactly Release or Debug (so build/Release and build/Debug both give build); any
// other folder stays whole. An installed program has no bn/ beside it: when that folder holds
// no bn/ but ../share/duosurf/bn/ exists (PREFIX/bin and PREFIX/share/duosurf), the program
// folder is PREFIX/share/duosurf.
QByteArray appFolderFromExePath(const QByteArray& exePath);

// The program folder, worked out once at start-up (room for 500 characters, as the original).
inline constexpr int kAppFolderSize = 500;
extern char g_szAppFolder[kAppFolderSize];
void setAppFolder(const QByteArray& folder);
