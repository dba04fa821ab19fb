#include "favorites/favoritesscanner.h"

#include <algorithm>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

#include "browser/weburl.h"
#include "platform/dirsearch.h"

namespace {

// The address is read into a buffer of this size, its terminating zero included.
constexpr qsizetype kUrlBufferSize = 2048;

struct NameLess
{
    bool operator()(const QByteArray& a, const QByteArray& b) const
    {
        return compareFavoriteNames(a, b) < 0;
    }
};

bool equalsIgnoringCase(const QByteArray& a, const char* b)
{
    return compareFavoriteNames(a, QByteArray::fromRawData(b, qstrlen(b))) == 0;
}

QByteArray readWholeFile(const QByteArray& path)
{
    // Non-blocking, so that a file replaced by a fifo since it was listed reads as empty
    // instead of stopping the start-up.
    const int fd = open(path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return {};
    QByteArray data;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        data.append(buffer, n);
    }
    close(fd);
    return data;
}

// One walk over the favorites tree. The folders on the way from the top to the folder being
// built are kept, so that a link back up into one of them is not followed round for ever.
class MenuBuilder
{
public:
    explicit MenuBuilder(QList<QByteArray>& urls)
        : m_urls(urls)
    {}
    int build(const QByteArray& folder, int first, FavoritesMenuNode& menu);

private:
    QList<QByteArray>& m_urls;
    std::vector<FolderId> m_path;
};

int MenuBuilder::build(const QByteArray& folder, int first, FavoritesMenuNode& menu)
{
    QByteArray prefix = folder;
    if (!prefix.endsWith('/'))
        prefix += '/';

    QList<DirEntry> entries;
    FolderId id;
    if (!SearchFolder(prefix, entries, &id))
        return first;
    if (std::find(m_path.begin(), m_path.end(), id) != m_path.end())
        return first;
    m_path.push_back(id);

    // Shortcuts: names[k] is the display name of index first + k, kept sorted as they come.
    int next = first;
    QList<QByteArray> names;
    for (const DirEntry& entry : std::as_const(entries)) {
        if (entry.directory || entry.hidden || entry.system)
            continue;
        if (entry.name.size() < 4 || !entry.name.endsWith(".url"))
            continue;
        const QByteArray url = readInternetShortcutUrl(prefix + entry.name);
        if (!isWebUrl(url))
            continue;
        const QByteArray display = entry.name.chopped(4);
        const qsizetype k =
            std::upper_bound(names.cbegin(), names.cend(), display, NameLess()) - names.cbegin();
        names.insert(k, display);
        const qsizetype i = first + k;
        if (m_urls.size() < i)
            m_urls.resize(i);
        m_urls.insert(i, url);
        ++next;
    }
    for (qsizetype k = 0; k < names.size(); ++k)
        menu.entries.push_back({names.at(k), kFavoriteFirstId + first + int(k), nullptr});

    // Subfolders, from a listing of their own, inserted among the submenus by name; their
    // indexes follow in the order in which the listing returns them.
    QList<QByteArray> subfolders;
    if (SearchFolder(prefix, entries)) {
        for (const DirEntry& entry : std::as_const(entries)) {
            if (!entry.directory || entry.name == "." || entry.name == "..")
                continue;
            const qsizetype p =
                std::upper_bound(subfolders.cbegin(), subfolders.cend(), entry.name, NameLess()) -
                subfolders.cbegin();
            auto popup = std::make_unique<FavoritesMenuNode>();
            const int n = build(prefix + entry.name, next, *popup);
            if (n == next)
                continue; // nothing in there: the popup goes
            menu.entries.insert(menu.entries.begin() + p, {entry.name, 0, std::move(popup)});
            subfolders.insert(p, entry.name);
            next = n;
        }
    }

    m_path.pop_back();
    return next;
}

} // namespace

int compareFavoriteNames(const QByteArray& a, const QByteArray& b)
{
    const auto lower = [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u >= 'A' && u <= 'Z' ? u + ('a' - 'A') : u;
    };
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
    const QByteArray data = readWholeFile(path);
    qsizetype pos = data.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    bool inSection = false;
    while (pos < data.size()) {
        qsizetype end = data.indexOf('\n', pos);
        if (end < 0)
            end = data.size();
        // trimmed() also takes the '\r' of a CRLF line end.
        const QByteArray line = data.sliced(pos, end - pos).trimmed();
        pos = end + 1;
        if (line.startsWith('[')) {
            const qsizetype close = line.indexOf(']');
            const QByteArray name = (close < 0 ? line.mid(1) : line.mid(1, close - 1)).trimmed();
            inSection = equalsIgnoringCase(name, "InternetShortcut");
            continue;
        }
        if (!inSection)
            continue;
        const qsizetype eq = line.indexOf('=');
        if (eq < 0 || !equalsIgnoringCase(line.left(eq).trimmed(), "URL"))
            continue;
        return line.mid(eq + 1).trimmed().left(kUrlBufferSize - 1);
    }
    return {};
}

int BuildFavoritesMenu(const QByteArray& folder, int first, FavoritesMenuNode& menu,
                       QList<QByteArray>& urls)
{
    MenuBuilder builder(urls);
    return builder.build(folder, first, menu);
}
