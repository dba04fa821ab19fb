#pragma once

#include <QFont>
#include <QRect>

// Dialog templates give positions in dialog units: a quarter of the dialog font's average
// character width across, an eighth of its height down.
class DialogUnits
{
public:
    explicit DialogUnits(const QFont& font);
    // The template's font: 8-point "MS Sans Serif", or the closest sans serif font here.
    static QFont templateFont();

    QRect map(int x, int y, int width, int height) const;
    QSize map(int width, int height) const;
    int baseX() const { return m_baseX; }
    int baseY() const { return m_baseY; }

private:
    int m_baseX;
    int m_baseY;
};
