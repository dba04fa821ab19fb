#include "platform/groupboxstyle.h"

#include <QPainter>
#include <QStyleOption>
#include <qdrawutil.h>

GroupBoxStyle::GroupBoxStyle()
    : QProxyStyle(nullptr)
{}

QRect GroupBoxStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option,
                                    SubControl subControl, const QWidget* widget) const
{
    const auto* box = qstyleoption_cast<const QStyleOptionGroupBox*>(option);
    if (control != CC_GroupBox || !box || (box->subControls & SC_GroupBoxCheckBox))
        return QProxyStyle::subControlRect(control, option, subControl, widget);
    const QFontMetrics& metrics = box->fontMetrics;
    const int lineY = metrics.height() / 2;
    // The title starts one character in and keeps a blank's width free on either side.
    const int pad = metrics.horizontalAdvance(QLatin1Char(' '));
    const QRect label(box->rect.left() + metrics.averageCharWidth(), box->rect.top(),
                      box->text.isEmpty() ? 0 : metrics.horizontalAdvance(box->text) + 2 * pad,
                      metrics.height());
    switch (subControl) {
    case SC_GroupBoxFrame:
        return box->rect.adjusted(0, lineY, 0, 0);
    case SC_GroupBoxLabel:
        return label;
    case SC_GroupBoxContents:
        return box->rect.adjusted(2, metrics.height(), -2, -2);
    default:
        return QProxyStyle::subControlRect(control, option, subControl, widget);
    }
}

void GroupBoxStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                       QPainter* painter, const QWidget* widget) const
{
    const auto* box = qstyleoption_cast<const QStyleOptionGroupBox*>(option);
    if (control != CC_GroupBox || !box || (box->subControls & SC_GroupBoxCheckBox)) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    // An etched frame, as the templates' platform draws one, then the title on a cleared
    // patch of its top line. (Some styles' own group-box frame keeps a title's height free
    // above itself whatever rectangle it is given.)
    if (box->subControls & SC_GroupBoxFrame)
        qDrawShadeRect(painter, subControlRect(CC_GroupBox, box, SC_GroupBoxFrame, widget),
                       box->palette, true, 1, 0);
    if (!(box->subControls & SC_GroupBoxLabel) || box->text.isEmpty())
        return;
    const QRect label = subControlRect(CC_GroupBox, box, SC_GroupBoxLabel, widget);
    painter->fillRect(label, box->palette.window());
    drawItemText(painter, label, Qt::AlignCenter | Qt::TextShowMnemonic, box->palette,
                 box->state & State_Enabled, box->text, QPalette::WindowText);
}
