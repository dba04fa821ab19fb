#include "res/picturelabel.h"

PictureLabel::PictureLabel(Draw draw, QWidget* parent)
    : QLabel(parent)
    , m_draw(draw)
{
    setPixmap(m_draw(devicePixelRatioF()));
}

void PictureLabel::paintEvent(QPaintEvent* event)
{
    // The ratio is known for certain only when painting: the window may have moved screens.
    const qreal ratio = devicePixelRatioF();
    if (!qFuzzyCompare(pixmap().devicePixelRatio(), ratio))
        setPixmap(m_draw(ratio));
    QLabel::paintEvent(event);
}
