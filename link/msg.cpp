#include "link/msg.h"

#include <algorithm>

#include <QtEndian>

namespace {

void appendWord(QByteArray& out, quint16 value)
{
    char bytes[2];
    qToLittleEndian(value, bytes);
    out.append(bytes, sizeof bytes);
}

void appendDword(QByteArray& out, quint32 value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, sizeof bytes);
}

// Length prefix: one byte below 0xFF; 0xFF and a word below 0xFFFE; otherwise 0xFF, the word
// 0xFFFF and a 32-bit length.
void appendString(QByteArray& out, const QByteArray& text)
{
    // The widest prefix holds 32 bits; a longer text is cut there so that the length always
    // matches the bytes that follow and the stream stays in step.
    const quint32 length = quint32(std::min<qsizetype>(text.size(), 0xFFFFFFFF));
    if (length < 0xFF) {
        out.append(char(length));
    } else if (length < 0xFFFE) {
        out.append(char(0xFF));
        appendWord(out, quint16(length));
    } else {
        out.append(char(0xFF));
        appendWord(out, 0xFFFF);
        appendDword(out, length);
    }
    out.append(text.constData(), length);
}

void appendCount(QByteArray& out, qsizetype count)
{
    if (count < 0xFFFF) {
        appendWord(out, quint16(count));
    } else {
        appendWord(out, 0xFFFF);
        appendDword(out, quint32(count));
    }
}

} // namespace

void CMsg::Clear()
{
    m_bCloseLink = false;
    m_strCommand.clear();
    m_listExtra.clear();
}

void CMsg::Serialize(QByteArray& out) const
{
    appendWord(out, m_bCloseLink ? 1 : 0);
    appendString(out, m_strCommand);
    appendCount(out, m_listExtra.size());
    for (const QByteArray& item : m_listExtra)
        appendString(out, item);
}
