#include "platform/outsidetext.h"

#include <algorithm>

namespace {

constexpr QByteArrayView kEllipsis = "\xE2\x80\xA6";

bool isContinuationByte(char c)
{
    return (uchar(c) & 0xC0) == 0x80;
}

} // namespace

QByteArray boundedText(QByteArrayView text, qsizetype maxBytes)
{
    if (text.size() <= maxBytes)
        return text.toByteArray();
    qsizetype cut = std::max<qsizetype>(0, maxBytes - kEllipsis.size());
    // Not inside a character: a cut sequence would be shown as a replacement mark.
    while (cut > 0 && isContinuationByte(text[cut]))
        --cut;
    QByteArray bounded;
    bounded.reserve(cut + kEllipsis.size());
    bounded.append(text.first(cut));
    bounded.append(kEllipsis);
    return bounded;
}

QString literalWindowTitle(QString text)
{
    return text.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
}
