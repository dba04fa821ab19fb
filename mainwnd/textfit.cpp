#include "mainwnd/textfit.h"

#include <algorithm>

#include <QFontMetrics>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QWidget>

int TextShortfall(const QWidget* control, const QString& text)
{
    if (!control || text.isEmpty())
        return 0;
    int needed = control->fontMetrics().horizontalAdvance(text);
    if (const auto* button = qobject_cast<const QPushButton*>(control)) {
        // An icon shares the face with the caption, with a small gap.
        if (!button->icon().isNull())
            needed += button->iconSize().width() + 4;
        // The margins the style puts round a button's caption when it sizes a button for it:
        // a caption that only fits its face would touch the edges.
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = text;
        const QStyle* style = button->style();
        const int margins = style->pixelMetric(QStyle::PM_ButtonMargin, &option, button) +
                            2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, button);
        const int face =
            style->subElementRect(QStyle::SE_PushButtonContents, &option, button).width();
        return std::max({0, needed + margins - button->width(), needed - face});
    }
    return std::max(0, needed - control->contentsRect().width());
}
