#pragma once

#include <QByteArray>
#include <QList>

#include <sys/types.h>

// One entry of a folder as the directory search reports it.
struct DirEntry
{
    QByteArray name;
    // A folder, symbolic links followed (a link to a folder is a folder).
    bool directory = false;
    // The name begins with ".".
    bool hidden = false;
    // Neither a regular file nor a folder, links followed: fifo, socket, device, dangling link.
    bool system = false;
    // A real folder on the listed folder's file system: no link, no mount point. Only such a
    // folder may be walked into by a removal; everything else there is deleted as a file.
    bool plainFolder = false;
};

// Identity of a folder, to notice a walk that leads back into a folder it is already in.
struct FolderId
{
    dev_t device = 0;
    ino_t inode = 0;
    friend bool operator==(const FolderId&, const FolderId&) = default;
};

// The searches report ".", then "..", then the folder's own entries in the order in which the
// file system returns them, as the Windows directory search does in every folder that is
// not the root of a drive. "." and ".." are reported as plain hidden folders.

// Lists the folder at a path, links followed. False when it cannot be listed; *id, when
// given, receives the listed folder's identity.
bool SearchFolder(const QByteArray& path, QList<DirEntry>& entries, FolderId* id = nullptr);

// Lists an open folder; the descriptor stays open and keeps its owner.
bool SearchFolderAt(int dirFd, QList<DirEntry>& entries);
