#include "favorites/favoriteitemtext.h"

#include <QAction>
#include <QFontMetrics>

namespace {

// Tabs and line breaks read as spaces: a menu item has one line and no columns of its own.
QString oneLine(const QString& name)
{
    QString line = name;
    for (QChar& c : line) {
        if (c == u'\t' || c == u'\n' || c == u'\r')
            c = u' ';
    }
    return line;
}

} // namespace

QString FavoriteItemText(const QString& name, const QFontMetrics& metrics)
{
    const QString elided = metrics.elidedText(oneLine(name), Qt::ElideMiddle,
                                              kFavoriteTextChars * metrics.averageCharWidth());
    // A doubled '&' is shown as one.
    QString text = elided;
    return text.replace(u'&', QStringLiteral("&&"));
}

void ShowFavoriteName(QAction* item, const QString& name, const QFontMetrics& metrics)
{
    item->setText(FavoriteItemText(name, metrics));
    item->setToolTip(oneLine(name));
}
