#include "mainwnd/textfit.h"

#include <algorithm>

#include <QFontMetrics>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QWidget>

namespace {

QRect textRoom(const QWidget* control, const QString& text)
{
    if (const auto* button = qobject_cast<const QPushButton*>(control)) {
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = text;
        return button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
    }
    return control->contentsRect();
}

} // namespace

int TextShortfall(const QWidget* control, const QString& text)
{
    if (!control || text.isEmpty())
        return 0;
    const int needed = control->fontMetrics().horizontalAdvance(text);
    return std::max(0, needed - textRoom(control, text).width());
}
