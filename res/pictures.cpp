#include "res/pictures.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <tuple>

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include "app/buildinfo.h"

using namespace Qt::StringLiterals;

namespace {

// The house colours: the friend's window is teal, one's own is blue.
const QColor kBlue(0x1e, 0x63, 0xc6);
const QColor kTeal(0x12, 0x9e, 0x9a);
const QColor kNavy(0x0b, 0x2f, 0x6b);
const QColor kPaper(0xfa, 0xfd, 0xff);

QFont pictureFont(int pixelSize, bool bold)
{
    QFont font(u"DejaVu Sans"_s);
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

// Pictures are drawn on images, not pixmaps, so that they come out the same on every
// screen and platform plugin; a pixmap is made only at the end.
QImage blankImage(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// An image of width x height device-independent pixels for a screen of this ratio; the
// painter on it draws in device-independent pixels.
QImage blankImage(int width, int height, qreal ratio)
{
    QImage image = blankImage(int(std::ceil(width * ratio)), int(std::ceil(height * ratio)));
    image.setDevicePixelRatio(ratio);
    return image;
}

// A sine wave across [left, right] around baseline y; the path starts at the left end.
QPainterPath wavePath(qreal left, qreal right, qreal y, qreal amplitude, qreal wavelength,
                      qreal phase)
{
    QPainterPath path;
    const int steps = std::max(1, int(std::ceil(right - left)));
    for (int i = 0; i <= steps; ++i) {
        const qreal x = left + (right - left) * i / steps;
        const qreal angle = 2 * std::numbers::pi * (x - left) / wavelength + phase;
        const QPointF point(x, y + amplitude * std::sin(angle));
        if (i == 0)
            path.moveTo(point);
        else
            path.lineTo(point);
    }
    return path;
}

// One browser window: a coloured frame with a title bar and a light page.
void drawBrowserWindow(QPainter& p, const QRectF& frame, const QColor& colour, bool withWave)
{
    // Whole-pixel edges keep the small icon crisp.
    const qreal radius = frame.width() / 14;
    const qreal border = std::max<qreal>(1.0, std::round(frame.width() / 22));
    const qreal titleBar = std::max<qreal>(2.0, std::round(frame.height() / 5));
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawRoundedRect(frame, radius, radius);
    const QRectF page = frame.adjusted(border, titleBar, -border, -border);
    p.setBrush(kPaper);
    p.drawRect(page);
    if (withWave) {
        QPen pen(colour, std::max<qreal>(1.0, frame.width() / 18), Qt::SolidLine, Qt::RoundCap);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        const qreal inset = page.width() / 7;
        p.drawPath(wavePath(page.left() + inset, page.right() - inset, page.center().y(),
                            page.height() / 6, (page.width() - 2 * inset) / 1.5, 0));
        p.setPen(Qt::NoPen);
    }
}

// The mark: the friend's window behind at the top left, one's own in front at the bottom
// right, so the two overlap.
void drawMark(QPainter& p, const QRectF& area)
{
    const QSizeF size(std::round(area.width() * 0.68), std::round(area.height() * 0.62));
    drawBrowserWindow(p, QRectF(area.topLeft(), size), kTeal, false);
    drawBrowserWindow(p, QRectF(area.bottomRight() - QPointF(size.width(), size.height()), size),
                      kBlue, true);
}

// At 16 pixels anti-aliasing only blurs: two crisp windows on whole pixels.
QImage smallIconImage()
{
    QImage image = blankImage(16, 16);
    QPainter p(&image);
    const auto window = [&p](const QRect& frame, const QColor& colour) {
        p.fillRect(frame, colour);
        p.fillRect(frame.adjusted(1, 3, -1, -1), kPaper);
    };
    window(QRect(0, 1, 11, 9), kTeal);
    window(QRect(5, 6, 11, 9), kBlue);
    // A one-pixel wave across the front page.
    constexpr int waveRows[] = {11, 10, 11, 12, 11, 10, 11};
    for (int i = 0; i < 7; ++i)
        p.fillRect(QRect(7 + i, waveRows[i], 1, 1), kBlue);
    return image;
}

// The mark to scale: at 32 pixels it fills rows 2 to 30.
QImage scaledIconImage(int size)
{
    QImage image = blankImage(size, size);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    drawMark(p, QRectF(0, size / 16.0, size, size * 29 / 32.0));
    return image;
}

} // namespace

QImage duosurfIconImage(int size)
{
    return size == 16 ? smallIconImage() : scaledIconImage(size);
}

QIcon duosurfIcon()
{
    QIcon icon;
    for (const int size : kIconSizes)
        icon.addPixmap(QPixmap::fromImage(duosurfIconImage(size)));
    return icon;
}

QPixmap duosurfLogo(qreal devicePixelRatio)
{
    QImage image = blankImage(95, 17, devicePixelRatio);
    QPainter p(&image);
    // The small mark's crisp pixels at 1x; on a denser screen the mark drawn to scale.
    const int markPixels = int(std::lround(16 * devicePixelRatio));
    p.drawImage(QRectF(0, 0, 16, 16),
                markPixels == 16 ? smallIconImage() : scaledIconImage(markPixels));
    p.setRenderHint(QPainter::TextAntialiasing);
    const QFont font = pictureFont(15, true);
    const QFontMetrics metrics(font);
    p.setFont(font);
    const int baseline = (17 + metrics.ascent() - metrics.descent()) / 2;
    int x = 21;
    p.setPen(kBlue);
    p.drawText(x, baseline, u"Duo"_s);
    x += metrics.horizontalAdvance(u"Duo"_s);
    p.setPen(kTeal);
    p.drawText(x, baseline, u"surf"_s);
    return QPixmap::fromImage(image);
}

QPixmap aboutPicture(qreal devicePixelRatio)
{
    constexpr int width = 440;
    constexpr int height = 171;
    QImage image = blankImage(width, height, devicePixelRatio);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    QLinearGradient sky(0, 0, width, height);
    sky.setColorAt(0, kNavy);
    sky.setColorAt(0.55, kBlue.darker(115));
    sky.setColorAt(1, kTeal);
    p.fillRect(QRectF(0, 0, width, height), sky);

    // Two waves running across the foot of the picture, one over the other.
    for (const auto& [y, amplitude, phase, alpha] :
         {std::tuple{142.0, 7.0, 0.0, 40}, std::tuple{150.0, 6.0, 2.2, 70}}) {
        QPainterPath band = wavePath(0, width, y, amplitude, 150, phase);
        band.lineTo(width, height);
        band.lineTo(0, height);
        band.closeSubpath();
        p.fillPath(band, QColor(255, 255, 255, alpha));
    }

    // The mark on a soft light disc, so the teal window stands out from the blue sky.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 38));
    p.drawEllipse(QPointF(80, 76), 66, 62);
    drawMark(p, QRectF(28, 30, 104, 92));

    const int textLeft = 166;
    p.setPen(Qt::white);
    p.setFont(pictureFont(44, true));
    p.drawText(textLeft, 72, u"Duosurf"_s);
    p.setPen(QColor(0xd4, 0xf4, 0xf2));
    p.setFont(pictureFont(15, false));
    p.drawText(textLeft + 2, 98, u"Version "_s + QString::fromLatin1(kVersion));
    p.setPen(Qt::white);
    p.setFont(pictureFont(13, false));
    p.drawText(textLeft + 2, 124, u"Browse the web together with a friend."_s);
    return QPixmap::fromImage(image);
}
