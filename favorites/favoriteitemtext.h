#pragma once

#include <QString>

class QAction;
class QFontMetrics;

// A favorite's name on a menu item is shown as it is: an '&' is no access-key marker, a tab
// does not start the shortcut column and a line break does not break the line. A long name is
// cut in its middle to about this many average characters, so that one long name does not
// make the menu as wide as the screen.
inline constexpr int kFavoriteTextChars = 50;

// The item text for the name, in the menu's font.
QString FavoriteItemText(const QString& name, const QFontMetrics& metrics);
// Gives the item (a favorite or a subfolder's submenu) the name as text, and the whole name as
// its tooltip.
void ShowFavoriteName(QAction* item, const QString& name, const QFontMetrics& metrics);
