#include "favorites/favoritesscanner.h"

#include <algorithm>
#include <utility>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "browser/weburl.h"
#include "platform/dirsearch.h"
#include "platform/initext.h"

namespace {

// The address is read into a buffer of this size, its terminating zero included; no more of
// a shortcut file than this is ever read.
constexpr qsizetype kUrlBufferSize = 2048;

// The first kUrlBufferSize bytes of the file, into buffer, with one read: a regular file
// gives as much as it has up to the count asked for, so a short read is its end and no
// second read is needed to see it. Their number, 0 when it cannot be read. Non-blocking, so
// that a file replaced by a fifo since it was listed reads as empty instead of stopping the
// scan.
qsizetype readFileStart(int dirFd, const char* path, char* buffer)
{
    const int fd = openat(dirFd, path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return 0;
    ssize_t n;
    do
        n = read(fd, buffer, size_t(kUrlBufferSize));
    while (n < 0 && errno == EINTR);
    close(fd);
    return std::max<qsizetype>(n, 0);
}

QByteArray shortcutUrlAt(int dirFd, const char* path);

struct Shortcut
{
    QByteArray name;
    QByteArray url;
};

struct Subfolder
{
    QByteArray name;
    std::unique_ptr<FavoritesMenuNode> menu;
};

// One walk over the favorites tree. The folders on the way from the top to the folder being
// built are kept, so that a link back up into one of them is not followed round for ever.
class MenuBuilder
{
public:
    MenuBuilder(QList<QByteArray>& urls, std::stop_token stop)
        : m_urls(urls)
        , m_stop(std::move(stop))
    {}
    int build(const QByteArray& folder, int first, FavoritesMenuNode& menu);

private:
    QList<QByteArray>& m_urls;
    std::stop_token m_stop;
    std::vector<FolderId> m_path;
};

int MenuBuilder::build(const QByteArray& folder, int first, FavoritesMenuNode& menu)
{
    if (m_stop.stop_requested())
        return first;
    QByteArray prefix = folder;
    if (!prefix.endsWith('/'))
        prefix += '/';

    // One listing serves both the shortcuts and the subfolders. The shortcuts are opened
    // relative to the listed folder, which spares the walk down its whole path for each.
    const int dirFd = open(prefix.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return first;
    QList<DirEntry> entries;
    struct stat folderStat;
    if (fstat(dirFd, &folderStat) != 0 || !SearchFolderAt(dirFd, entries)) {
        close(dirFd);
        return first;
    }
    const FolderId id{folderStat.st_dev, folderStat.st_ino};
    if (std::find(m_path.begin(), m_path.end(), id) != m_path.end()) {
        close(dirFd);
        return first;
    }
    m_path.push_back(id);

    // The folder's web shortcuts, sorted once by name; equal names keep the listing's order.
    std::vector<Shortcut> shortcuts;
    for (const DirEntry& entry : std::as_const(entries)) {
        if (m_stop.stop_requested())
            break;
        if (entry.directory || entry.hidden || entry.system)
            continue;
        if (entry.name.size() < 4 || !entry.name.endsWith(".url"))
            continue;
        QByteArray url = shortcutUrlAt(dirFd, entry.name.constData());
        if (!isWebUrl(url))
            continue;
        shortcuts.push_back({entry.name.chopped(4), std::move(url)});
    }
    close(dirFd);
    std::stable_sort(shortcuts.begin(), shortcuts.end(), [](const Shortcut& a, const Shortcut& b) {
        return compareFavoriteNames(a.name, b.name) < 0;
    });
    if (m_urls.size() < first)
        m_urls.resize(first);
    QList<QByteArray> urls;
    urls.reserve(qsizetype(shortcuts.size()));
    for (Shortcut& shortcut : shortcuts)
        urls.append(std::move(shortcut.url));
    m_urls.insert(first, urls.size(), QByteArray());
    std::move(urls.begin(), urls.end(), m_urls.begin() + first);
    int next = first + int(shortcuts.size());

    // Subfolders, walked in the order in which the listing returns them, so that their
    // indexes follow in that order; the submenus of those that gave items are sorted by name.
    std::vector<Subfolder> subfolders;
    for (const DirEntry& entry : std::as_const(entries)) {
        if (!entry.directory || entry.name == "." || entry.name == "..")
            continue;
        auto submenu = std::make_unique<FavoritesMenuNode>();
        const int n = build(prefix + entry.name, next, *submenu);
        if (n == next)
            continue; // nothing in there: no submenu
        subfolders.push_back({entry.name, std::move(submenu)});
        next = n;
    }
    std::stable_sort(subfolders.begin(), subfolders.end(),
                     [](const Subfolder& a, const Subfolder& b) {
                         return compareFavoriteNames(a.name, b.name) < 0;
                     });

    menu.entries.reserve(menu.entries.size() + subfolders.size() + shortcuts.size());
    for (Subfolder& subfolder : subfolders)
        menu.entries.push_back({std::move(subfolder.name), 0, std::move(subfolder.menu)});
    for (size_t k = 0; k < shortcuts.size(); ++k)
        menu.entries.push_back(
            {std::move(shortcuts[k].name), favoriteCommandId(first + int(k)), nullptr});

    m_path.pop_back();
    return next;
}

} // namespace

int compareFavoriteNames(const QByteArray& a, const QByteArray& b)
{
    const auto lower = [](char c) { return static_cast<unsigned char>(asciiLower(c)); };
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const unsigned x = lower(a.at(i));
        const unsigned y = lower(b.at(i));
        if (x != y)
            return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

QByteArray readInternetShortcutUrl(const QByteArray& path)
{
    return shortcutUrlAt(AT_FDCWD, path.constData());
}

namespace {

QByteArray shortcutUrlAt(int dirFd, const char* path)
{
    char buffer[kUrlBufferSize];
    QByteArrayView data(buffer, readFileStart(dirFd, path, buffer));
    if (data.startsWith("\xEF\xBB\xBF"))
        data = data.sliced(3);
    bool inSection = false;
    while (!data.isEmpty()) {
        qsizetype end = data.indexOf('\n');
        if (end < 0)
            end = data.size();
        // The trimming also takes the '\r' of a CRLF line end.
        const QByteArrayView line = data.first(end).trimmed();
        data = data.sliced(std::min(end + 1, data.size()));
        if (line.startsWith('[')) {
            const qsizetype close = line.indexOf(']');
            const QByteArrayView name =
                (close < 0 ? line.sliced(1) : line.sliced(1, close - 1)).trimmed();
            inSection = sameIniName(name, "InternetShortcut");
            continue;
        }
        if (!inSection)
            continue;
        const qsizetype eq = line.indexOf('=');
        if (eq < 0 || !sameIniName(line.first(eq).trimmed(), "URL"))
            continue;
        const QByteArrayView url = unquotedIniValue(line.sliced(eq + 1));
        return url.first(std::min(url.size(), kUrlBufferSize - 1)).toByteArray();
    }
    return {};
}

} // namespace

int BuildFavoritesMenu(const QByteArray& folder, int first, FavoritesMenuNode& menu,
                       QList<QByteArray>& urls, std::stop_token stop)
{
    MenuBuilder builder(urls, std::move(stop));
    return builder.build(folder, first, menu);
}
