#pragma once

#include <QProxyStyle>

// Draws group boxes the way dialog templates assume: the frame's top line runs through the
// middle of the title, which interrupts it, so that a template's controls that start just
// below the title sit inside the box. Other styles draw the frame below the whole title,
// where it crosses those controls.
class GroupBoxStyle : public QProxyStyle
{
    Q_OBJECT

public:
    GroupBoxStyle();

    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option,
                         SubControl subControl, const QWidget* widget) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                            QPainter* painter, const QWidget* widget) const override;
};
