/*
 * Deletes a folder tree depth first, addressing each entry by name relative to its parent's open
 * descriptor. The walk reaches the file system only through a TreeRemover, so other
 * implementations can stand in for the system calls. A file that cannot be deleted ends the whole
 * walk with a CFileException, while a folder that cannot be opened, listed or removed does not.
 */
#include "mainwnd/removefoldertree.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Closes an open folder however its walk ends, a thrown CFileException included.
class OpenFolder
{
public:
    OpenFolder(const TreeRemover& ops, int fd)
        : m_ops(ops)
        , m_fd(fd)
    {}
    ~OpenFolder()
    {
        if (m_fd >= 0)
            m_ops.closeDir(m_fd);
    }
    // A copy would close the same descriptor a second time.
    OpenFolder(const OpenFolder&) = delete;
    OpenFolder& operator=(const OpenFolder&) = delete;
    int fd() const { return m_fd; }

private:
    const TreeRemover& m_ops;
    int m_fd;
};

// path serves only to name a failing file in the exception.
void removeTreeAt(const TreeRemover& ops, int parentFd, const QByteArray& name,
                  const QByteArray& path)
{
    {
        OpenFolder folder(ops, ops.openDir(parentFd, name));
        QList<DirEntry> entries;
        if (folder.fd() >= 0 && ops.list(folder.fd(), entries)) {
            for (qsizetype i = 1; i < entries.size(); ++i) {
                const DirEntry& entry = entries.at(i);
                const QByteArray entryPath = path + '/' + entry.name;
                if (entry.plainFolder) {
                    if (!entry.name.startsWith('.'))
                        removeTreeAt(ops, folder.fd(), entry.name, entryPath);
                } else if (!ops.unlinkFile(folder.fd(), entry.name)) {
                    // errno is read here, before unwinding closes the open folders and can
                    // overwrite it.
                    throw CFileException(entryPath, errno);
                }
            }
        }
    }
    // The result is ignored: a folder that still holds something stays, and the parent's walk goes
    // on.
    ops.removeDir(parentFd, name);
}

} // namespace

CFileException::CFileException(QByteArray fileName, int osError)
    : m_strFileName(std::move(fileName))
    , m_lOsError(osError)
{}

const char* CFileException::what() const noexcept
{
    return "file could not be deleted";
}

TreeRemover::~TreeRemover() = default;

int SystemTreeRemover::openDir(int dirFd, const QByteArray& name) const
{
    // O_NOFOLLOW makes the open fail when name itself is a symbolic link, so the walk does not
    // enter the link's target.
    return openat(dirFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

void SystemTreeRemover::closeDir(int fd) const
{
    close(fd);
}

bool SystemTreeRemover::list(int fd, QList<DirEntry>& entries) const
{
    return SearchFolderAt(fd, entries);
}

bool SystemTreeRemover::unlinkFile(int dirFd, const QByteArray& name) const
{
    return unlinkat(dirFd, name.constData(), 0) == 0;
}

bool SystemTreeRemover::removeDir(int dirFd, const QByteArray& name) const
{
    return unlinkat(dirFd, name.constData(), AT_REMOVEDIR) == 0;
}

void RemoveFolderTree(const QByteArray& folder, const TreeRemover& ops)
{
    // AT_FDCWD resolves a relative folder against the working directory; an absolute path ignores
    // it.
    removeTreeAt(ops, AT_FDCWD, folder, folder);
}
