/*
 * Requests that can be cached are painted from a pixmap found by key; the rest go straight to the
 * base style. On a miss the base style fills a new pixmap with the panel moved to the origin, so
 * an edit's position never enters the key.
 */
#include "platform/cachedpanelstyle.h"

#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>
#include <QStyleOption>

CachedPanelStyle::CachedPanelStyle()
    : QProxyStyle(nullptr)
{}

void CachedPanelStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                                     QPainter* painter, const QWidget* widget) const
{
    const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option);
    // An empty rect is left out because it would give a null pixmap, on which no painter can
    // start.
    const bool cacheable = element == PE_PanelLineEdit && frame && !option->rect.isEmpty() &&
                           painter->transform().type() <= QTransform::TxTranslate &&
                           painter->compositionMode() == QPainter::CompositionMode_SourceOver &&
                           option->palette.base().style() == Qt::SolidPattern;
    if (!cacheable) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }

    const qreal ratio = painter->device() ? painter->device()->devicePixelRatio() : 1.0;
    const QSize size = option->rect.size();
    // Panels share a pixmap only when all these values agree; a changed palette or state leads to
    // a new entry.
    const QString key = QStringLiteral("duosurf-panel-%1x%2-%3-%4-%5-%6-%7-%8-%9")
                            .arg(size.width())
                            .arg(size.height())
                            .arg(uint(option->state))
                            .arg(option->palette.cacheKey())
                            .arg(frame->lineWidth)
                            .arg(frame->midLineWidth)
                            .arg(uint(frame->features))
                            .arg(int(option->direction))
                            .arg(ratio);
    QPixmap pixmap;
    if (!QPixmapCache::find(key, &pixmap)) {
        // Sized in device pixels: 100x24 at ratio 1.5 gives 150x36, still addressed as 100x24 once
        // the ratio is set.
        pixmap = QPixmap((QSizeF(size) * ratio).toSize());
        pixmap.setDevicePixelRatio(ratio);
        // A new pixmap's content is undefined, and the style may leave corners unpainted.
        pixmap.fill(Qt::transparent);
        QStyleOptionFrame origin(*frame);
        origin.rect = QRect(QPoint(0, 0), size);
        QPainter pixmapPainter(&pixmap);
        QProxyStyle::drawPrimitive(element, &origin, &pixmapPainter, widget);
        pixmapPainter.end();
        QPixmapCache::insert(key, pixmap);
    }
    painter->drawPixmap(option->rect.topLeft(), pixmap);
}
