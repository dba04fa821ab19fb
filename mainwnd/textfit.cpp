#include "mainwnd/textfit.h"

#include <QFontMetrics>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QWidget>

namespace {

// The smallest font tried: below it no text is readable anyway.
constexpr qreal kSmallestPointSize = 5.0;

QRect textRoom(QWidget* control, const QString& text)
{
    if (auto* button = qobject_cast<QPushButton*>(control)) {
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = text;
        QRect room =
            button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
        // An icon shares the face with the text, with a small gap.
        if (!button->icon().isNull())
            room.setLeft(room.left() + button->iconSize().width() + 4);
        return room;
    }
    return control->contentsRect();
}

} // namespace

void FitFontToText(QWidget* control, const QString& text)
{
    if (!control)
        return;
    const QRect room = textRoom(control, text);
    if (room.isEmpty())
        return;
    // Starts from the window's font each time, so that a control that has grown gets it back.
    QFont font = control->parentWidget() ? control->parentWidget()->font() : control->font();
    qreal size = font.pointSizeF();
    while (size > kSmallestPointSize && QFontMetrics(font).horizontalAdvance(text) > room.width()) {
        size -= 0.5;
        font.setPointSizeF(size);
    }
    if (control->font() != font)
        control->setFont(font);
}
