// What the encrypted link costs. Records per second through the reader, plain beside inside
// TLS (both channels in memory, so that only the work of the two ends is measured); and the
// time from a click on Connect to the friend's browser following the first page, for two new
// copies (paired), a new copy calling an old one (which answers no offer of TLS, so the
// caller waits the program's 1.5 s), and two old copies, the reference.
#include <chrono>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/benchsupport.h"
#include "link/msg.h"
#include "link/recordreader.h"
#include "securelink/identity.h"
#include "securelink/tlschannel.h"
#include "support/testwindow.h"

namespace {

using namespace bench;

// A burst of navigation records as a drain of a busy link sees them.
QByteArray burst(int records)
{
    QByteArray bytes;
    for (int i = 0; i < records; ++i) {
        CMsg msg;
        msg.m_strCommand = "Navigate:http://bench.example/page/" + QByteArray::number(i);
        msg.Serialize(bytes);
    }
    return bytes;
}

int readAll(RecordReader& reader, const QByteArray& bytes)
{
    reader.append(bytes);
    CMsg msg;
    int count = 0;
    while (reader.next(msg) == RecordReader::Status::Ok)
        ++count;
    return count;
}

// arg 0: plain; 1: the sender encrypts and the receiver decrypts on the way.
void BM_RecordsThroughTls(benchmark::State& state)
{
    constexpr int kRecords = 1000;
    const QByteArray bytes = burst(kRecords);
    const bool encrypted = state.range(0) != 0;
    TlsChannel client(TlsChannel::Role::Client, makeIdentity());
    TlsChannel server(TlsChannel::Role::Server, makeIdentity());
    if (encrypted) {
        client.start();
        QByteArray ignored;
        for (int round = 0; round < 10; ++round) {
            server.receive(client.takeOutgoing(), ignored);
            client.receive(server.takeOutgoing(), ignored);
        }
        if (client.state() != TlsChannel::State::Established) {
            state.SkipWithError("no handshake");
            return;
        }
    }
    RecordReader reader;
    for (auto _ : state) {
        int got = 0;
        if (encrypted) {
            client.send(bytes);
            QByteArray plain;
            server.receive(client.takeOutgoing(), plain);
            got = readAll(reader, plain);
        } else {
            got = readAll(reader, bytes);
        }
        if (got != kRecords) {
            state.SkipWithError("records lost");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_RecordsThroughTls)->ArgName("encrypted")->Arg(0)->Arg(1);

// arg 0: old to old; 1: new calls old; 2: new to new, paired.
void BM_ConnectToFirstFollow(benchmark::State& state)
{
    const int kind = int(state.range(0));
    std::vector<double> samples;
    for (auto _ : state) {
        TestWindow::Options calledOptions;
        calledOptions.plainOnly = kind != 2;
        TestWindow b(calledOptions);
        TestWindow::Options callerOptions = TestWindow::friendAt(b.myPort());
        callerOptions.plainOnly = kind == 0;
        // The program's own wait for the answer to the offer.
        callerOptions.startTlsWait = std::chrono::milliseconds(1500);
        TestWindow a(callerOptions);
        if (kind == 2)
            a.pairWith(b);
        b.start();
        a.start();
        bool followed = false;
        Clock::time_point arrived;
        b.browser().onNavigate = [&](const QByteArray&) {
            arrived = Clock::now();
            followed = true;
        };
        const Clock::time_point clicked = Clock::now();
        a.clickConnect();
        // The user's first page right after the click: it waits for the link to decide.
        a.browser().fireBefore("http://bench.example/first");
        if (!pumpUntil([&] { return followed; })) {
            state.SkipWithError("the friend did not follow");
            return;
        }
        const Clock::duration took = arrived - clicked;
        state.SetIterationTime(std::chrono::duration<double>(took).count());
        samples.push_back(microseconds(took) / 1000.0);
    }
    state.counters["median_ms"] = median(std::move(samples));
}
BENCHMARK(BM_ConnectToFirstFollow)
    ->ArgName("kind")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Iterations(10)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
