#include "platform/dirsearch.h"

#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

DirEntry dotEntry(const char* name)
{
    DirEntry entry;
    entry.name = name;
    entry.directory = true;
    entry.hidden = true;
    entry.plainFolder = true;
    return entry;
}

// Reads every entry of an open stream; the stat calls are relative to the folder itself, so
// the facts belong to the folder that was listed, whatever happens to its path meanwhile.
void readEntries(DIR* dir, dev_t folderDevice, QList<DirEntry>& entries)
{
    const int fd = dirfd(dir);
    entries.clear();
    entries.append(dotEntry("."));
    entries.append(dotEntry(".."));
    while (const dirent* d = readdir(dir)) {
        if (std::strcmp(d->d_name, ".") == 0 || std::strcmp(d->d_name, "..") == 0)
            continue;
        DirEntry entry;
        entry.name = QByteArray(d->d_name);
        entry.hidden = d->d_name[0] == '.';
        // The listing names the type of most entries: a plain file needs no stat call.
        if (d->d_type == DT_REG) {
            entries.append(entry);
            continue;
        }
        struct statx own;
        if (statx(fd, d->d_name, AT_SYMLINK_NOFOLLOW, STATX_TYPE, &own) == 0) {
            // A bind mount keeps the device number of the file system it shows, so the
            // mount-root attribute is asked as well where the kernel reports it.
            const bool mountRoot = (own.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) &&
                                   (own.stx_attributes & STATX_ATTR_MOUNT_ROOT);
            const bool sameDevice = makedev(own.stx_dev_major, own.stx_dev_minor) == folderDevice;
            entry.plainFolder = S_ISDIR(own.stx_mode) && sameDevice && !mountRoot;
            mode_t target = own.stx_mode;
            struct stat followed;
            if (S_ISLNK(own.stx_mode) && fstatat(fd, d->d_name, &followed, 0) == 0)
                target = followed.st_mode; // a dangling link stays the link itself
            entry.directory = S_ISDIR(target);
            entry.system = !S_ISDIR(target) && !S_ISREG(target);
        } else {
            // Gone between readdir and stat: nothing is known, so nothing may walk into it.
            entry.system = true;
        }
        entries.append(entry);
    }
}

// Takes over fd: it is closed in every case.
bool searchOwnedFd(int fd, QList<DirEntry>& entries, FolderId* id)
{
    struct stat folder;
    if (fstat(fd, &folder) != 0 || !S_ISDIR(folder.st_mode)) {
        close(fd);
        return false;
    }
    DIR* dir = fdopendir(fd);
    if (!dir) {
        close(fd);
        return false;
    }
    if (id)
        *id = FolderId{folder.st_dev, folder.st_ino};
    // A copied descriptor shares the read position of its original.
    rewinddir(dir);
    readEntries(dir, folder.st_dev, entries);
    closedir(dir);
    return true;
}

} // namespace

bool SearchFolder(const QByteArray& path, QList<DirEntry>& entries, FolderId* id)
{
    const int fd = open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    return searchOwnedFd(fd, entries, id);
}

bool SearchFolderAt(int dirFd, QList<DirEntry>& entries)
{
    // The stream takes over the descriptor it is given, so it gets a copy.
    const int fd = fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0)
        return false;
    return searchOwnedFd(fd, entries, nullptr);
}
