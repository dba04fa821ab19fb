/*
 * Measures a font once, on construction, and scales dialog units to pixels by the two base sizes
 * kept from it.
 */
#include "platform/dialogunits.h"

#include <QFontMetrics>

DialogUnits::DialogUnits(const QFont& font)
{
    // The average width of the 52 letters, rounded, as the original platform measures it.
    const QFontMetrics metrics(font);
    const int letters = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // Dividing by 26 leaves twice the average, so adding 1 before halving rounds: 338 gives 13,
    // then 7.
    m_baseX = (letters / 26 + 1) / 2;
    m_baseY = metrics.height();
}

QFont DialogUnits::templateFont()
{
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(8);
    return font;
}

QRect DialogUnits::map(int x, int y, int width, int height) const
{
    // Multiplying first keeps the fraction: 7 units at base 6 give 42 / 4 = 10.
    return QRect(x * m_baseX / 4, y * m_baseY / 8, width * m_baseX / 4, height * m_baseY / 8);
}

QSize DialogUnits::map(int width, int height) const
{
    return QSize(width * m_baseX / 4, height * m_baseY / 8);
}
