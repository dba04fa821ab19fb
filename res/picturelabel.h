#pragma once

#include <QLabel>
#include <QPixmap>

// A label that shows one of the program's pictures drawn for its screen's device pixel ratio,
// and draws it again when the window moves to a screen of another ratio.
class PictureLabel final : public QLabel
{
public:
    using Draw = QPixmap (*)(qreal devicePixelRatio);
    PictureLabel(Draw draw, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Draw m_draw;
};
