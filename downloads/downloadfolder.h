#pragma once

#include <QByteArray>
#include <QString>

// Where the user's downloads go, and the names they get there.

// The user's download folder: XDG_DOWNLOAD_DIR of the per-user folders file, else ~/Downloads.
QString downloadFolder();
// downloadFolder() from the per-user folders file's contents and the home folder.
QString downloadFolderFrom(const QByteArray& userDirsContents, const QByteArray& home);

// The longest file name given to a download, in bytes.
constexpr qsizetype kMaxDownloadNameBytes = 200;

// A file name for a download from the name the site suggests (outside text): no folder part,
// no control characters, not hidden, at most kMaxDownloadNameBytes bytes with its extension
// kept; "download" when nothing is left.
QString downloadFileName(const QString& suggested);

// Makes an empty file for the download in folder (and the folder, if missing) under name, or,
// when a file of that name exists, under "name (2).ext", "name (3).ext", ... The file is made
// only if it does not exist, so no existing file is ever overwritten, not even one made at the
// same moment. Returns its path, or an empty text when no file could be made.
QString claimDownloadPath(const QString& folder, const QString& name);
