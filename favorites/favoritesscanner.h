#pragma once

#include <QByteArray>
#include <QList>

#include <memory>
#include <stop_token>
#include <vector>

// Command id of the first favorite; the main window routes 512 ids from here on.
inline constexpr int kFavoriteFirstId = 0xE00;
// The ids of favorites never pass this one, however many there are: the menu commands' ids
// lie above it, and a favorite must never carry one of them.
inline constexpr int kFavoriteIdCeiling = 0x7FFF;

// The command id of the item with this index: kFavoriteFirstId + index, held at the ceiling.
constexpr int favoriteCommandId(int index)
{
    return index < kFavoriteIdCeiling - kFavoriteFirstId ? kFavoriteFirstId + index
                                                         : kFavoriteIdCeiling;
}

// The Favorites menu as data: its entries in menu order, each a command item or a submenu.
struct FavoritesMenuNode
{
    struct Entry
    {
        QByteArray text;
        // The command id of an item; unused for a submenu.
        int id = 0;
        // Null for an item.
        std::unique_ptr<FavoritesMenuNode> submenu;
    };
    std::vector<Entry> entries;
};

// Fills menu from the favorites folder tree: in each menu the subfolders that yield at least
// one item come first, then the folder's web shortcuts, each group sorted by name without
// regard to case. Item i gets the command id favoriteCommandId(i) and its address goes to
// urls[i]; indexes are handed out from first on. Returns the next free index. Once stop is
// requested the walk ends early, leaving menu and urls incomplete.
int BuildFavoritesMenu(const QByteArray& folder, int first, FavoritesMenuNode& menu,
                       QList<QByteArray>& urls, std::stop_token stop = {});

// The address in an Internet Shortcut file (key URL of section InternetShortcut), without one
// pair of enclosing quotes, at most 2047 bytes of it; empty when the file or the key is
// missing. Only the first 2048 bytes of the file are read, however large it is.
QByteArray readInternetShortcutUrl(const QByteArray& path);

// Compares names as the Favorites menu sorts them: ASCII letters without regard to case,
// every other byte by its unsigned value. Negative, zero or positive.
int compareFavoriteNames(const QByteArray& a, const QByteArray& b);
