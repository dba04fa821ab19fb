#include "link/recordreader.h"

#include <QtEndian>

namespace {

using Status = RecordReader::Status;

// Reads fields off the front of a byte range. A read that runs past the end records how many
// bytes would have been needed, so the caller can wait for exactly that much.
class Cursor
{
public:
    Cursor(const char* data, qsizetype size)
        : m_data(reinterpret_cast<const uchar*>(data))
        , m_size(size)
    {}

    bool has(qsizetype n)
    {
        if (m_size - m_pos >= n)
            return true;
        m_needed = m_pos + n;
        return false;
    }
    quint8 byte() { return m_data[m_pos++]; }
    quint16 word() { return take<quint16>(); }
    quint32 dword() { return take<quint32>(); }
    void skip(qsizetype n) { m_pos += n; }
    qsizetype pos() const { return m_pos; }
    qsizetype needed() const { return m_needed; }

private:
    template <typename T>
    T take()
    {
        const T value = qFromLittleEndian<T>(m_data + m_pos);
        m_pos += sizeof(T);
        return value;
    }

    const uchar* m_data;
    qsizetype m_size;
    qsizetype m_pos = 0;
    qsizetype m_needed = 0;
};

// A string's length prefix: a byte below 0xFF; after 0xFF a word below 0xFFFE; after the word
// 0xFFFF a 32-bit length. The word 0xFFFE has no meaning here.
Status readLength(Cursor& in, quint32& length)
{
    if (!in.has(1))
        return Status::Incomplete;
    length = in.byte();
    if (length < 0xFF)
        return Status::Ok;
    if (!in.has(2))
        return Status::Incomplete;
    length = in.word();
    if (length < 0xFFFE)
        return Status::Ok;
    if (length == 0xFFFE)
        return Status::Bad;
    if (!in.has(4))
        return Status::Incomplete;
    length = in.dword();
    return Status::Ok;
}

// Reads past one string, charging its length to the record's payload budget before any of its
// bytes are looked for, so that a hostile length fails at once.
Status skipString(Cursor& in, qsizetype& budget, qsizetype& start, qsizetype& length)
{
    quint32 declared = 0;
    if (const Status s = readLength(in, declared); s != Status::Ok)
        return s;
    if (declared > budget)
        return Status::Bad;
    budget -= declared;
    if (!in.has(declared))
        return Status::Incomplete;
    start = in.pos();
    length = declared;
    in.skip(declared);
    return Status::Ok;
}

Status readCount(Cursor& in, quint32& count)
{
    if (!in.has(2))
        return Status::Incomplete;
    count = in.word();
    if (count == 0xFFFF) {
        if (!in.has(4))
            return Status::Incomplete;
        count = in.dword();
    }
    return count > RecordReader::kMaxListCount ? Status::Bad : Status::Ok;
}

struct Frame
{
    RecordReader::ParseResult result;
    bool closeLink = false;
    qsizetype textStart = 0;
    qsizetype textLength = 0;
};

Frame scan(const char* data, qsizetype size)
{
    Frame frame;
    Cursor in(data, size);
    const auto stop = [&](Status s) {
        frame.result.status = s;
        if (s == Status::Incomplete)
            frame.result.needed = in.needed();
        return frame;
    };

    if (!in.has(2))
        return stop(Status::Incomplete);
    frame.closeLink = in.word() != 0;

    qsizetype budget = RecordReader::kMaxPayload;
    if (const Status s = skipString(in, budget, frame.textStart, frame.textLength); s != Status::Ok)
        return stop(s);

    quint32 count = 0;
    if (const Status s = readCount(in, count); s != Status::Ok)
        return stop(s);
    for (quint32 i = 0; i < count; ++i) {
        qsizetype start = 0;
        qsizetype length = 0;
        if (const Status s = skipString(in, budget, start, length); s != Status::Ok)
            return stop(s);
    }

    frame.result.status = Status::Ok;
    frame.result.frameSize = in.pos();
    return frame;
}

} // namespace

RecordReader::ParseResult RecordReader::parse(const char* data, qsizetype size, CMsg& out)
{
    const Frame frame = scan(data, size);
    if (frame.result.status == Status::Ok) {
        out.m_bCloseLink = frame.closeLink;
        out.m_strCommand = QByteArray(data + frame.textStart, frame.textLength);
        out.m_listExtra.clear();
    }
    return frame.result;
}

void RecordReader::append(QByteArrayView bytes)
{
    if (m_bad || bytes.isEmpty())
        return;
    if (m_pos > 0) {
        m_buffer.remove(0, m_pos);
        m_pos = 0;
    }
    m_buffer.append(bytes);
}

RecordReader::Status RecordReader::next(CMsg& out)
{
    if (m_bad)
        return Status::Bad;
    // Nothing can be decided before the field that stopped the last parse is complete; this
    // keeps a record that trickles in byte by byte from being parsed again for every byte.
    if (unread() < m_needed || unread() == 0)
        return Status::Incomplete;

    const ParseResult result = parse(m_buffer.constData() + m_pos, unread(), out);
    switch (result.status) {
    case Status::Ok:
        m_pos += result.frameSize;
        m_needed = 0;
        if (m_pos == m_buffer.size()) {
            // A buffer that grew for one big record is let go; a small one is kept for the
            // next records.
            if (m_buffer.capacity() > kKeptCapacity)
                m_buffer = QByteArray();
            else
                m_buffer.resize(0);
            m_pos = 0;
        }
        break;
    case Status::Incomplete:
        m_needed = result.needed;
        break;
    case Status::Bad:
        m_bad = true;
        m_buffer = QByteArray();
        m_pos = 0;
        m_needed = 0;
        break;
    }
    return result.status;
}

qsizetype RecordReader::bytesWanted() const
{
    if (m_bad)
        return 0;
    if (unread() < m_needed)
        return m_needed - unread();
    const Frame frame = scan(m_buffer.constData() + m_pos, unread());
    return frame.result.status == Status::Incomplete ? frame.result.needed - unread() : 0;
}

QByteArray RecordReader::takeUnread()
{
    QByteArray rest = m_buffer.mid(m_pos);
    m_buffer = QByteArray();
    m_pos = 0;
    m_needed = 0;
    return rest;
}
