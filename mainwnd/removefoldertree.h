#pragma once

#include <QByteArray>
#include <QList>

#include <exception>

#include "platform/dirsearch.h"

// A file that could not be deleted.
class CFileException : public std::exception
{
public:
    CFileException(QByteArray fileName, int osError);
    const char* what() const noexcept override;

    QByteArray m_strFileName;
    int m_lOsError = 0;
};

// The file operations of a folder removal, on descriptors of open folders, none of them
// following a link: a folder swapped for a link while the walk runs cannot lead it away.
class TreeRemover
{
public:
    virtual ~TreeRemover();
    // Opens the folder name under dirFd (AT_FDCWD: name is a path); -1 when it is no folder,
    // a link included, or cannot be opened.
    virtual int openDir(int dirFd, const QByteArray& name) const = 0;
    virtual void closeDir(int fd) const = 0;
    // The folder's entries as the directory search reports them; false when it cannot list.
    virtual bool list(int fd, QList<DirEntry>& entries) const = 0;
    // Deletes an entry that is not a folder (a link as itself). False, errno set, on failure.
    virtual bool unlinkFile(int dirFd, const QByteArray& name) const = 0;
    // Removes an empty folder. False on failure.
    virtual bool removeDir(int dirFd, const QByteArray& name) const = 0;
};

// The removal's operations on the real file system.
class SystemTreeRemover final : public TreeRemover
{
public:
    int openDir(int dirFd, const QByteArray& name) const override;
    void closeDir(int fd) const override;
    bool list(int fd, QList<DirEntry>& entries) const override;
    bool unlinkFile(int dirFd, const QByteArray& name) const override;
    bool removeDir(int dirFd, const QByteArray& name) const override;
};

// Removes a folder with its contents, depth first. The first entry that a folder's search
// reports is passed over; a plain subfolder is walked into unless its name begins with ".";
// every other entry is deleted as a file, and a failed deletion throws CFileException, which
// ends the whole removal there. The folder itself is then removed if it is empty.
void RemoveFolderTree(const QByteArray& folder, const TreeRemover& ops);
