#pragma once

#include <QByteArray>
#include <QString>

// The user's folders. The environment-reading functions below are thin wrappers over the
// pure ones, which tests call with their own values.

// $HOME, or the home folder of the user's account when HOME is unset or empty.
QByteArray homeFolder();
// $XDG_CONFIG_HOME when it is an absolute path, else ~/.config.
QString configFolder();
// $XDG_DATA_HOME when it is an absolute path, else ~/.local/share.
QString dataFolder();
// $XDG_CACHE_HOME when it is an absolute path, else ~/.cache.
QString cacheFolder();
// The user's favorites folder: XDG_FAVORITES_DIR of the per-user folders file
// <config folder>/user-dirs.dirs, else ~/Favorites. Whether it exists is the caller's concern.
QByteArray favoritesFolder();
// The leftover installation folder removed at every start: ~/DuosurfInstall.
QByteArray leftoverFolder();

// An XDG base folder: envValue when it is an absolute path, else home/relativeDefault.
QByteArray xdgBaseFolder(const QByteArray& envValue, const QByteArray& home,
                         const QByteArray& relativeDefault);
// The value that the per-user folders file gives the variable name (e.g. "XDG_FAVORITES_DIR"),
// read as xdg-user-dir reads it: lines NAME="$HOME/..." or NAME="/...", '#' starting a
// comment line, the last valid line winning. Empty when the file sets no valid value.
QByteArray parseUserDirsValue(const QByteArray& fileContents, const QByteArray& name,
                              const QByteArray& home);
// favoritesFolder() from the file's contents and the home folder.
QByteArray favoritesFolderFrom(const QByteArray& userDirsContents, const QByteArray& home);
