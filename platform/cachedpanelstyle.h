#pragma once

#include <QProxyStyle>

// Draws the panel of a line edit (its background and frame) from a pixmap: the base style's
// panel for each size and state is drawn once and kept in the pixmap cache. A line edit
// repaints its whole panel for every change of its text, and the antialiased frame that
// desktop styles draw costs several times what the text does; the pixmap holds the same
// pixels. Anything else, and a panel that the cache cannot stand for (a patterned
// background, a painter that scales or composes otherwise), the base style draws as usual.
class CachedPanelStyle : public QProxyStyle
{
    Q_OBJECT

public:
    CachedPanelStyle();

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override;
};
