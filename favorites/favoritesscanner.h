#pragma once

#include <QByteArray>
#include <QList>

#include <memory>
#include <vector>

// Command id of the first favorite; the main window routes 512 ids from here on.
inline constexpr int kFavoriteFirstId = 0xE00;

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
// regard to case. Item i gets the command id kFavoriteFirstId + i and its address goes to
// urls[i]; indexes are handed out from first on. Returns the next free index.
int BuildFavoritesMenu(const QByteArray& folder, int first, FavoritesMenuNode& menu,
                       QList<QByteArray>& urls);

// The address in an Internet Shortcut file (key URL of section InternetShortcut), without one
// pair of enclosing quotes, at most 2047 bytes of it; empty when the file or the key is
// missing. Only the first 2048 bytes of the file are read, however large it is.
QByteArray readInternetShortcutUrl(const QByteArray& path);

// Compares names as the Favorites menu sorts them: ASCII letters without regard to case,
// every other byte by its unsigned value. Negative, zero or positive.
int compareFavoriteNames(const QByteArray& a, const QByteArray& b);
