#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include "link/msg.h"

// Cuts the byte stream of a link into CMsg records. Feed it what the socket delivers with
// append(), then call next() until it stops answering Ok; it never blocks and never waits.
//
// Limits, each of which makes the stream Bad (the link must end): a record whose text and list
// items together exceed kMaxPayload bytes, a list count above kMaxListCount, and the length
// word 0xFFFE after a 0xFF byte (no writer produces it). Nothing is allocated from a declared
// length before the bytes have arrived, so a hostile length costs no memory.
class RecordReader
{
public:
    enum class Status
    {
        Ok,
        Incomplete,
        Bad
    };

    struct ParseResult
    {
        Status status = Status::Incomplete;
        qsizetype frameSize = 0; // Ok: bytes of the record just parsed
        qsizetype needed = 0;    // Incomplete: bytes that must be present before parsing can go on
    };

    static constexpr qsizetype kMaxPayload = 4 * 1024 * 1024;
    static constexpr qsizetype kMaxListCount = 1024;
    // Widest frame within the limits: flag, widest text prefix, widest count, widest item
    // prefixes, payload.
    static constexpr qsizetype kMaxFrameSize = 2 + 7 + 6 + kMaxListCount * 7 + kMaxPayload;

    // Parses one record at the start of data. On Ok, out gets the close flag (any nonzero word
    // is set) and the text, and an empty list: received list items are skipped, never kept.
    // Otherwise out is left alone.
    static ParseResult parse(const char* data, qsizetype size, CMsg& out);

    void append(QByteArrayView bytes);
    // Ok: one record was taken from the buffer into out. Incomplete: more bytes are needed.
    // Bad: the stream broke a limit; the buffer is dropped and every later call answers Bad.
    Status next(CMsg& out);

    bool hasBufferedBytes() const { return unread() > 0; }
    qsizetype bufferedSize() const { return unread(); }
    // How many more bytes next() needs before it can hand on a record (0 when one is waiting
    // or the stream is Bad). A socket layer may read no more than this, which keeps the buffer
    // within one frame.
    qsizetype bytesWanted() const;
    bool isBad() const { return m_bad; }
    // Hands out the bytes not yet taken as records and empties the buffer: the stream goes on
    // in another form (TLS after its negotiation).
    QByteArray takeUnread();

private:
    qsizetype unread() const { return m_buffer.size() - m_pos; }

    static constexpr qsizetype kKeptCapacity = 256 * 1024;

    QByteArray m_buffer;
    qsizetype m_pos = 0;    // start of the unread bytes; the taken ones are dropped on append
    qsizetype m_needed = 0; // unread bytes the last Incomplete parse asked for
    bool m_bad = false;
};
