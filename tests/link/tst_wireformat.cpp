/*
 * Pins the byte form of a link record from both sides: CMsg::Serialize() is compared with
 * hand-written bytes, and RecordReader must read such bytes back, whole or in pieces. A record is
 * a 16-bit flag word, a length-prefixed text, then a count word and that many length-prefixed
 * items, with numbers in little-endian order. The helpers build expected bytes, and drain() plays
 * the receiving side by alternating append() and next(). The reader has to step over list items
 * without keeping them, and to refuse malformed or oversized input for good.
 */
#include <QTest>
#include <QtEndian>

#include "link/msg.h"
#include "link/recordreader.h"

using Status = RecordReader::Status;

namespace {

QByteArray hex(const char* digits)
{
    // fromHex() skips characters that are not hex digits, so the literals can part their fields
    // with spaces: "0000 06" gives the three bytes 00 00 06.
    return QByteArray::fromHex(digits);
}

QByteArray le32(quint32 value)
{
    QByteArray bytes(4, '\0');
    // The order is fixed whatever the host's: 70000 is 0x00011170 and gives 70 11 01 00.
    qToLittleEndian(value, bytes.data());
    return bytes;
}

QByteArray filler(qsizetype n)
{
    QByteArray bytes(n, '\0');
    // The letter depends on the position, so lost or shifted bytes show in a comparison unless the
    // shift is a multiple of 26.
    for (qsizetype i = 0; i < n; ++i)
        bytes[i] = char('a' + i % 26);
    return bytes;
}

// A record with a clear flag and an empty list around a text given with its length prefix.
QByteArray framed(const QByteArray& prefixAndText)
{
    return hex("0000") + prefixAndText + hex("0000");
}

// Eleven bytes: flag word 2, length 1, text 6, count word 2. Placed after another record, it shows
// that reading went on at the right byte.
const QByteArray kReset = hex("0000 06 5265736574 3A 0000");

// Feeds stream to a reader in pieces of chunk bytes (0: all at once), draining after each piece.
struct Drained
{
    QByteArrayList texts;
    Status last = Status::Incomplete;
    qsizetype leftover = 0;
    // List items found in a record read, counted over all records: always none.
    qsizetype keptListItems = 0;
};

Drained drain(const QByteArray& stream, qsizetype chunk)
{
    RecordReader reader;
    Drained result;
    const qsizetype step = chunk > 0 ? chunk : qMax<qsizetype>(stream.size(), 1);
    // Stops at the first Bad, so later pieces are not appended. mid() shortens the last piece: 11
    // bytes in steps of 7 give 7 and 4.
    for (qsizetype pos = 0; pos < stream.size() && result.last != Status::Bad; pos += step) {
        reader.append(stream.mid(pos, step));
        CMsg msg;
        // One piece may complete several records or none, so next() is called until it stops
        // returning Ok; last then holds Incomplete or Bad.
        for (;;) {
            // Items that the record before may have left in the message are replaced.
            msg.m_listExtra = {"stale"};
            if ((result.last = reader.next(msg)) != Status::Ok)
                break;
            result.keptListItems += msg.m_listExtra.size();
            result.texts.append(msg.m_strCommand);
        }
    }
    result.leftover = reader.bufferedSize();
    return result;
}

} // namespace

class TestWireFormat : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs a _data slot before the slot it is named after, then calls that slot once per
    // row.
    void writeRecord_data();
    void writeRecord();
    void writeListItems_data();
    void writeListItems();
    void readCloseFlag_data();
    void readCloseFlag();
    void readStream_data();
    void readStream();
    void badStreamStaysBad();
    void readerAsksForNoMoreThanTheRecord_data();
    void readerAsksForNoMoreThanTheRecord();
};

void TestWireFormat::writeRecord_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("close");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("empty") << QByteArray() << false << hex("0000000000");
    QTest::newRow("Reset:") << QByteArray("Reset:") << false << kReset;
    QTest::newRow("CloseDownConnection set")
        << QByteArray("CloseDownConnection") << true
        << hex("0100 13 436C6F7365446F776E436F6E6E656374696F6E 0000");
    QTest::newRow("300 bytes") << filler(300) << false << framed(hex("FF2C01") + filler(300));
    // One length byte reaches up to 254, because FF announces a 16-bit length: 255 becomes FF,
    // then FF 00.
    QTest::newRow("254 bytes") << filler(254) << false << framed(hex("FE") + filler(254));
    QTest::newRow("255 bytes") << filler(255) << false << framed(hex("FFFF00") + filler(255));
    QTest::newRow("65533 bytes") << filler(65533) << false << framed(hex("FFFDFF") + filler(65533));
    // 65534 would fit a word but takes the 32-bit form: the reader must refuse the length word
    // FFFE, and FFFF says that 32 bits follow. Hence FF, FFFF, then FE FF 00 00.
    QTest::newRow("65534 bytes") << filler(65534) << false
                                 << framed(hex("FFFFFFFEFF0000") + filler(65534));
    QTest::newRow("65535 bytes") << filler(65535) << false
                                 << framed(hex("FFFFFFFFFF0000") + filler(65535));
    QTest::newRow("70000 bytes") << filler(70000) << false
                                 << framed(hex("FFFFFF") + le32(70000) + filler(70000));

    QByteArray everyByte;
    for (int b = 0; b < 256; ++b)
        everyByte.append(char(b));
    // 256 is 0x0100, so the length word is 00 01. The text holds a zero byte, so only the length
    // can mark its end.
    QTest::newRow("every byte value, no conversion")
        << everyByte << false << framed(hex("FF0001") + everyByte);
}

void TestWireFormat::writeRecord()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, close);
    QFETCH(QByteArray, bytes);

    CMsg msg;
    msg.m_strCommand = text;
    msg.m_bCloseLink = close;
    // Bytes already in the buffer must survive: Serialize() has to append after them.
    QByteArray out("ab");
    msg.Serialize(out);
    QCOMPARE(out, QByteArray("ab") + bytes);

    CMsg back;
    back.m_listExtra = {"stale"};
    const RecordReader::ParseResult result =
        RecordReader::parse(bytes.constData(), bytes.size(), back);
    QCOMPARE(result.status, Status::Ok);
    // The size has to cover the closing count word too, or a caller would look for the next record
    // at the wrong byte.
    QCOMPARE(result.frameSize, bytes.size());
    QCOMPARE(back.m_strCommand, text);
    QCOMPARE(back.m_bCloseLink, close);
    QVERIFY(back.m_listExtra.isEmpty());
}

void TestWireFormat::writeListItems_data()
{
    QTest::addColumn<QByteArrayList>("items");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("two items") << QByteArrayList{"a", ""} << hex("0000 00 0200 0161 00");
    QTest::newRow("long item") << QByteArrayList{filler(300)}
                               << hex("0000 00 0100 FF2C01") + filler(300);
    // Unlike in a text length, FFFE is an ordinary count here; the switch to 32 bits comes at
    // 65535. Each empty item adds one zero length byte.
    QTest::newRow("65534 items") << QByteArrayList(65534)
                                 << hex("0000 00 FEFF") + QByteArray(65534, '\0');
    QTest::newRow("65535 items use the wide count")
        << QByteArrayList(65535) << hex("0000 00 FFFF FFFF0000") + QByteArray(65535, '\0');
}

void TestWireFormat::writeListItems()
{
    QFETCH(QByteArrayList, items);
    QFETCH(QByteArray, bytes);

    CMsg msg;
    msg.m_listExtra = items;
    QByteArray out;
    msg.Serialize(out);
    // Compared in the writing direction only: the reader keeps no items and must refuse a count of
    // 1025, so the long lists could not come back through it.
    QCOMPARE(out, bytes);
}

void TestWireFormat::readCloseFlag_data()
{
    QTest::addColumn<QByteArray>("word");
    QTest::addColumn<bool>("set");

    QTest::newRow("0") << hex("0000") << false;
    QTest::newRow("1") << hex("0100") << true;
    QTest::newRow("2") << hex("0200") << true;
    // The bytes 00 01 are the word 0x0100, so testing the low byte alone would fail here.
    QTest::newRow("high byte only") << hex("0001") << true;
    QTest::newRow("FFFF") << hex("FFFF") << true;
}

void TestWireFormat::readCloseFlag()
{
    QFETCH(QByteArray, word);
    QFETCH(bool, set);

    const QByteArray bytes = word + hex("01 41 0000");
    CMsg msg;
    // Starts as the opposite of the expected value, so a parse that leaves the field untouched
    // fails.
    msg.m_bCloseLink = !set;
    QCOMPARE(RecordReader::parse(bytes.constData(), bytes.size(), msg).status, Status::Ok);
    QCOMPARE(msg.m_bCloseLink, set);
    QCOMPARE(msg.m_strCommand, QByteArray("A"));
}

void TestWireFormat::readStream_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QByteArrayList>("texts");
    QTest::addColumn<bool>("endsBad");
    QTest::addColumn<int>("leftover");

    const QByteArray navigate = hex("0000 14") + "Navigate:http://a:80" + hex("0000");
    const qsizetype limit = RecordReader::kMaxPayload;

    QTest::newRow("shortest") << hex("0000000000") << QByteArrayList{""} << false << 0;
    QTest::newRow("two records together")
        << kReset + navigate << QByteArrayList{"Reset:", "Navigate:http://a:80"} << false << 0;
    // The items are "a", an empty one and 300 bytes. If one length were misread, the record behind
    // them would not be found.
    QTest::newRow("list items are skipped, next record follows")
        << hex("0000 01 58 0300 0161 00 FF2C01") + filler(300) + kReset
        << QByteArrayList{"X", "Reset:"} << false << 0;
    QTest::newRow("wide count form") << hex("0000 00 FFFF 02000000 0162 00") + kReset
                                     << QByteArrayList{"", "Reset:"} << false << 0;
    QTest::newRow("wide length form holding a small length")
        << hex("0000 FFFFFF 03000000 616263 0000") << QByteArrayList{"abc"} << false << 0;
    QTest::newRow("partial record stays buffered")
        << kReset + hex("0000FF") << QByteArrayList{"Reset:"} << false << 3;
    // 2 flag bytes, 3 length bytes and 100 of the 300 text bytes make 105, all still waiting for
    // the rest.
    QTest::newRow("record cut inside its text")
        << hex("0000 FF2C01") + filler(100) << QByteArrayList{} << false << 105;
    QTest::newRow("1024 list items")
        << hex("0000 00 0004") + QByteArray(1024, '\0') << QByteArrayList{""} << false << 0;

    QTest::newRow("length word FFFE")
        << kReset + hex("0000 FF FEFF 00000000") << QByteArrayList{"Reset:"} << true << 0;
    // The stream ends right after the length, so Bad must follow from the declared size alone,
    // without waiting for text.
    QTest::newRow("4 GB declared text")
        << hex("0000 FFFFFF FFFFFFFF") << QByteArrayList{} << true << 0;
    QTest::newRow("text one byte over the limit")
        << hex("0000 FFFFFF") + le32(limit + 1) << QByteArrayList{} << true << 0;
    // 01 04 is 0x0401, one more than the 1024 items accepted above.
    QTest::newRow("list count 1025") << hex("0000 00 0104") << QByteArrayList{} << true << 0;
    QTest::newRow("huge wide list count")
        << hex("0000 00 FFFF FFFFFFFF") << QByteArrayList{} << true << 0;
    QTest::newRow("text at the limit")
        << hex("0000 FFFFFF") + le32(limit) + filler(limit) + hex("0000")
        << QByteArrayList{filler(limit)} << false << 0;
    // Text and first item make limit - 10 + 5 = limit - 5. The second item declares 6 more, giving
    // limit + 1, and must be refused before its bytes arrive.
    QTest::newRow("text and items together over the limit")
        << hex("0000 FFFFFF") + le32(limit - 10) + filler(limit - 10) + hex("0200 05") + filler(5) +
               hex("06")
        << QByteArrayList{} << true << 0;
}

void TestWireFormat::readStream()
{
    QFETCH(QByteArray, stream);
    QFETCH(QByteArrayList, texts);
    QFETCH(bool, endsBad);
    QFETCH(int, leftover);

    // The outcome must not depend on where the stream is cut; pieces of 1 split every multi-byte
    // field.
    for (const qsizetype chunk : {qsizetype(0), qsizetype(1), qsizetype(7), qsizetype(4096)}) {
        const Drained drained = drain(stream, chunk);
        const QByteArray where = "in pieces of " + QByteArray::number(chunk);
        QVERIFY2(drained.texts == texts, where.constData());
        QVERIFY2((drained.last == Status::Bad) == endsBad, where.constData());
        QVERIFY2(drained.leftover == leftover, where.constData());
        QVERIFY2(drained.keptListItems == 0, where.constData());
    }
}

void TestWireFormat::badStreamStaysBad()
{
    RecordReader reader;
    reader.append(hex("0000 FF FEFF"));
    CMsg msg;
    QCOMPARE(reader.next(msg), Status::Bad);
    // A good record after a bad one must not revive the reader, nor stay in its buffer.
    reader.append(kReset);
    QCOMPARE(reader.next(msg), Status::Bad);
    QVERIFY(!reader.hasBufferedBytes());
    QCOMPARE(reader.bytesWanted(), qsizetype(0));
}

void TestWireFormat::readerAsksForNoMoreThanTheRecord_data()
{
    QTest::addColumn<QByteArray>("record");

    QTest::newRow("Reset:") << kReset;
    QTest::newRow("300 bytes") << framed(hex("FF2C01") + filler(300));
    QTest::newRow("65534 bytes") << framed(hex("FFFFFFFEFF0000") + filler(65534));
    QTest::newRow("list items") << hex("0000 01 58 0200 0161 FF2C01") + filler(300);
}

// A socket layer that reads only what bytesWanted() asks for takes one record and not a byte
// of the next, and every request is answered by progress.
void TestWireFormat::readerAsksForNoMoreThanTheRecord()
{
    QFETCH(QByteArray, record);

    const QByteArray stream = record + kReset;
    RecordReader reader;
    CMsg msg;
    qsizetype pos = 0;
    int reads = 0;
    // The first call finds the reader empty, so the loop asks before it appends. A Bad result
    // cannot keep it running, since bytesWanted() is then 0 and the check below fails.
    while (reader.next(msg) != Status::Ok) {
        const qsizetype wanted = reader.bytesWanted();
        QVERIFY(wanted > 0);
        QVERIFY(pos + wanted <= record.size());
        reader.append(stream.mid(pos, wanted));
        pos += wanted;
        // Allows 19 reads at most, so a long text has to be requested in large pieces and not byte
        // by byte.
        QVERIFY(++reads < 20);
    }
    QCOMPARE(pos, record.size());
    QVERIFY(!reader.hasBufferedBytes());
    // Two bytes are the flag word of the next record.
    QCOMPARE(reader.bytesWanted(), qsizetype(2));
}

// Creates no application object, as nothing tested here needs an event loop or a window.
QTEST_APPLESS_MAIN(TestWireFormat)
#include "tst_wireformat.moc"
