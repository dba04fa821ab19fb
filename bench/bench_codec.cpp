/*
 * Times the link's record codec in memory, with no socket. Encoding repeats one record; decoding
 * parses a prepared stream directly or feeds it to a RecordReader in pieces. burst() builds that
 * stream with the encoder before timing starts, so both decoders read what Serialize writes.
 */
#include <algorithm>

#include <benchmark/benchmark.h>

#include <QByteArray>

#include "link/msg.h"
#include "link/recordreader.h"

namespace {

// Must be even: burst() writes two records in each of kBurst / 2 turns, and BM_DrainBurst expects
// exactly kBurst.
constexpr int kBurst = 10000;

CMsg navigateRecord()
{
    CMsg msg;
    msg.m_strCommand = "Navigate:https://www.example.org/some/page/index.html?query=value#part";
    return msg;
}

QByteArray burst()
{
    const CMsg navigate = navigateRecord();
    CMsg label;
    label.m_strCommand = "SetText:Wait for friend...";
    QByteArray bytes;
    for (int i = 0; i < kBurst / 2; ++i) {
        navigate.Serialize(bytes);
        label.Serialize(bytes);
    }
    return bytes;
}

void BM_EncodeRecord(benchmark::State& state)
{
    const CMsg msg = navigateRecord();
    QByteArray out;
    for (auto _ : state) {
        // Keeps the capacity, so later passes time the encoding and not the allocation.
        out.resize(0);
        msg.Serialize(out);
        benchmark::DoNotOptimize(out.constData());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EncodeRecord);

void BM_DecodeRecord(benchmark::State& state)
{
    const QByteArray bytes = burst();
    qsizetype pos = 0;
    CMsg msg;
    for (auto _ : state) {
        const RecordReader::ParseResult result =
            RecordReader::parse(bytes.constData() + pos, bytes.size() - pos, msg);
        // Once pos reaches the end, parsing zero bytes is not Ok and pos returns to 0, so one pass
        // in 10,001 decodes nothing.
        pos = result.status == RecordReader::Status::Ok ? pos + result.frameSize : 0;
        benchmark::DoNotOptimize(msg.m_strCommand.constData());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DecodeRecord);

// A burst of records arriving in socket-sized pieces and drained through the reader, as a
// busy link delivers them.
void BM_DrainBurst(benchmark::State& state)
{
    const QByteArray bytes = burst();
    const qsizetype piece = state.range(0);
    for (auto _ : state) {
        RecordReader reader;
        CMsg msg;
        int records = 0;
        for (qsizetype pos = 0; pos < bytes.size(); pos += piece) {
            reader.append(QByteArrayView(bytes).sliced(pos, std::min(piece, bytes.size() - pos)));
            // A piece can end inside a record: the reader holds the tail, and the loop resumes
            // after the next append.
            while (reader.next(msg) == RecordReader::Status::Ok)
                ++records;
        }
        if (records != kBurst)
            state.SkipWithError("burst not fully drained");
    }
    state.SetItemsProcessed(state.iterations() * kBurst);
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_DrainBurst)->Arg(4096)->Arg(65536)->Unit(benchmark::kMillisecond);

} // namespace
