// Feeds arbitrary bytes to the record reader in arbitrary pieces and checks that it agrees with
// a one-shot parse of the same bytes, stays within its limits and never reads past its input.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <QByteArray>
#include <QList>

#include "link/commandtable.h"
#include "link/msg.h"
#include "fuzz/fuzzcheck.h"
#include "link/recordreader.h"

namespace {

using Status = RecordReader::Status;

void classify(const CMsg& msg)
{
    const ClassifiedCommand command = classifyCommand(msg.m_strCommand);
    check(msg.m_strCommand.endsWith(command.payload), "payload is the end of the text");
    if (command.command == Command::None) {
        check(command.payload.isEmpty(), "no payload without a command");
        return;
    }
    bool matched = false;
    for (const CommandRow& row : commandTable())
        matched |= row.command == command.command && msg.m_strCommand.startsWith(row.prefix);
    check(matched, "the text begins with its command's prefix");
    (void)leadingInteger(command.payload);
    (void)containsBlockedText(msg.m_strCommand);
}

// What the written form of a decoded record reads back as must be the record itself.
void checkRoundTrip(const CMsg& msg)
{
    QByteArray bytes;
    msg.Serialize(bytes);
    CMsg back;
    const RecordReader::ParseResult result =
        RecordReader::parse(bytes.constData(), bytes.size(), back);
    check(result.status == Status::Ok && result.frameSize == bytes.size(),
          "rewritten record parses");
    check(back.m_strCommand == msg.m_strCommand && back.m_bCloseLink == msg.m_bCloseLink,
          "rewritten record reads back the same");
}

// Piece sizes from a small generator seeded by the input's first byte: 0 feeds all at once.
class Pieces
{
public:
    explicit Pieces(uint8_t seed)
        : m_state(seed * 2654435761u + 1)
        , m_maxShift(seed % 14)
    {}
    size_t next(size_t left)
    {
        if (m_maxShift == 0)
            return left;
        m_state ^= m_state << 13;
        m_state ^= m_state >> 17;
        m_state ^= m_state << 5;
        return std::min<size_t>(left, 1 + m_state % (size_t(1) << m_maxShift));
    }

private:
    uint32_t m_state;
    unsigned m_maxShift;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    Pieces pieces(data[0]);
    const char* stream = reinterpret_cast<const char*>(data + 1);
    const qsizetype length = qsizetype(size - 1);

    // The one-shot reference: parse record after record from the whole stream.
    QList<CMsg> expected;
    Status expectedEnd = Status::Incomplete;
    qsizetype taken = 0;
    for (;;) {
        CMsg msg;
        const RecordReader::ParseResult result =
            RecordReader::parse(stream + taken, length - taken, msg);
        expectedEnd = result.status;
        if (result.status == Status::Incomplete) {
            check(result.needed > length - taken, "incomplete asks for more than it has");
            check(result.needed <= RecordReader::kMaxFrameSize, "incomplete asks within a frame");
        }
        if (result.status != Status::Ok)
            break;
        check(result.frameSize > 0 && result.frameSize <= length - taken, "frame within input");
        check(msg.m_listExtra.isEmpty(), "list items are dropped");
        classify(msg);
        checkRoundTrip(msg);
        expected.append(msg);
        taken += result.frameSize;
    }

    // The same stream in pieces must give the same records and end the same way.
    RecordReader reader;
    qsizetype fed = 0;
    qsizetype decoded = 0;
    Status last = Status::Incomplete;
    while (fed < length && last != Status::Bad) {
        const qsizetype piece = qsizetype(pieces.next(size_t(length - fed)));
        reader.append(QByteArrayView(stream + fed, piece));
        fed += piece;
        check(reader.bufferedSize() <= RecordReader::kMaxFrameSize + piece, "buffer bounded");
        CMsg msg;
        while ((last = reader.next(msg)) == Status::Ok) {
            check(decoded < expected.size(), "no extra records");
            check(msg.m_strCommand == expected[decoded].m_strCommand &&
                      msg.m_bCloseLink == expected[decoded].m_bCloseLink,
                  "same record as the one-shot parse");
            check(msg.m_listExtra.isEmpty(), "reader drops list items");
            ++decoded;
        }
        if (last == Status::Incomplete) {
            check(reader.bufferedSize() < RecordReader::kMaxFrameSize, "partial record bounded");
            check(reader.bytesWanted() > 0, "incomplete reader wants bytes");
        }
    }
    check(decoded == expected.size(), "every record handed on");
    check(last == Status::Bad
              ? expectedEnd == Status::Bad
              : expectedEnd == Status::Incomplete && reader.bufferedSize() == length - taken,
          "ends like the one-shot parse");
    return 0;
}
