/*
 * Turns the state of the link into what the window shows: a drawn padlock, a tooltip and a title
 * suffix. The three functions share no data and depend on the given state alone, so they can be
 * called in any order. None and Deciding give no icon and no suffix, but each has a tooltip text.
 */
#include "securelink/linkstate.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

// Coordinates are in a 12 x 12 grid whatever the ratio: at ratio 2 the pixmap has 24 x 24 pixels
// and the painter scales the same drawing.
QPixmap padlock(const QColor& color, bool open, qreal ratio)
{
    constexpr int kSize = 12;
    QPixmap pixmap(QSize(kSize, kSize) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // The shackle: an arch over the body, lifted to one side when open.
    QPen pen(color, 1.6);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    QPainterPath shackle;
    const qreal lift = open ? 2.0 : 0.0;
    // Closed, both legs reach y = 6, the top of the body. Open, the left leg starts at 4 and the
    // right one stops at 2, which leaves the gap. The arc runs from the left over the top to the
    // right.
    shackle.moveTo(3.5, 6.0 - lift);
    shackle.lineTo(3.5, 4.0 - lift);
    shackle.arcTo(QRectF(3.5, 1.0 - lift, 5.0, 5.0), 180, -180);
    shackle.lineTo(8.5, open ? 4.0 - lift : 6.0);
    p.drawPath(shackle);
    // Without a pen the body keeps its exact size, with no outline added.
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawRoundedRect(QRectF(2.0, 6.0, 8.0, 5.5), 1.0, 1.0);
    return pixmap;
}

} // namespace

QIcon linkSecurityIcon(LinkSecurity state)
{
    QColor color;
    bool open = false;
    // There is no default case, so a compiler can warn when a new state is not handled here.
    switch (state) {
    case LinkSecurity::None:
    case LinkSecurity::Deciding:
        return {};
    case LinkSecurity::Plain:
        color = QColor(0xc6, 0x28, 0x28);
        open = true;
        break;
    case LinkSecurity::EncryptedUnpaired:
        color = QColor(0xb2, 0x6a, 0x00);
        break;
    case LinkSecurity::EncryptedPaired:
        color = QColor(0x2e, 0x7d, 0x32);
        break;
    }
    QIcon icon;
    // One drawing for normal and one for double-density screens, so the icon need not be scaled up
    // there.
    for (const qreal ratio : {1.0, 2.0})
        icon.addPixmap(padlock(color, open, ratio));
    return icon;
}

QString linkSecurityText(LinkSecurity state)
{
    switch (state) {
    case LinkSecurity::None:
        return QStringLiteral("Not linked");
    case LinkSecurity::Deciding:
        return QStringLiteral("Setting up the link...");
    case LinkSecurity::Plain:
        return QStringLiteral("The link is not encrypted: anyone on the way can read it.");
    case LinkSecurity::EncryptedUnpaired:
        return QStringLiteral("The link is encrypted; your friend is not paired yet.");
    case LinkSecurity::EncryptedPaired:
        return QStringLiteral("The link is encrypted, with your paired friend.");
    }
    return {};
}

// The suffixes begin with a space, so the caller can append them directly to a title.
QString linkSecurityTitleSuffix(LinkSecurity state)
{
    switch (state) {
    case LinkSecurity::None:
    case LinkSecurity::Deciding:
        return {};
    case LinkSecurity::Plain:
        return QStringLiteral(" (not encrypted)");
    case LinkSecurity::EncryptedUnpaired:
        return QStringLiteral(" (encrypted, not paired yet)");
    case LinkSecurity::EncryptedPaired:
        return QStringLiteral(" (encrypted, paired)");
    }
    return {};
}
