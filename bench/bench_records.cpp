// How fast a running copy answers a burst of records over loopback, beside a bare socket
// that echoes the same bytes. Each iteration runs the burst once against each, so the ratio
// is taken pair by pair; the medians and the median ratio are printed.
#include <poll.h>
#include <signal.h>

#include <atomic>
#include <optional>
#include <thread>

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "bench/benchsupport.h"
#include "bench/realprogram.h"
#include "link/msg.h"
#include "link/recordreader.h"
#include "securelink/identity.h"
#include "support/testwindow.h"

namespace {

using namespace bench;

QByteArray recordBytes(const QByteArray& text)
{
    CMsg msg;
    msg.m_strCommand = text;
    QByteArray bytes;
    msg.Serialize(bytes);
    return bytes;
}

// Writes burst to fd and reads until expected bytes have come back, both at once, so that
// neither side's buffers fill. False on an error or when nothing moves for five seconds.
bool exchange(int fd, const QByteArray& burst, qsizetype expected)
{
    qsizetype sent = 0;
    qsizetype received = 0;
    static thread_local char buffer[256 * 1024];
    while (received < expected) {
        pollfd p{fd, short(POLLIN | (sent < burst.size() ? POLLOUT : 0)), 0};
        if (::poll(&p, 1, 5000) <= 0)
            return false;
        if ((p.revents & POLLOUT) && sent < burst.size()) {
            const ssize_t n = ::send(fd, burst.constData() + sent, size_t(burst.size() - sent),
                                     MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && errno != EAGAIN)
                return false;
            sent += std::max<ssize_t>(n, 0);
        }
        if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EAGAIN))
                return false;
            received += std::max<ssize_t>(n, 0);
        }
    }
    return received == expected;
}

// A bare echo: every byte that arrives goes straight back, on a thread of its own. It
// receives into a buffer of 4096 bytes, as the program's reader does, so that both take the
// stream in the same pieces.
class EchoServer
{
public:
    bool start()
    {
        int port = 0;
        const int listener = listenOnLoopback(port);
        if (listener < 0)
            return false;
        m_client = connectToLoopback(port);
        const int server = m_client >= 0 ? ::accept(listener, nullptr, nullptr) : -1;
        ::close(listener);
        if (server < 0)
            return false;
        noDelay(server);
        m_thread = std::thread([server] {
            char buffer[4096];
            for (;;) {
                const ssize_t n = ::recv(server, buffer, sizeof buffer, 0);
                if (n <= 0)
                    break;
                for (ssize_t done = 0; done < n;) {
                    const ssize_t w = ::send(server, buffer + done, size_t(n - done), MSG_NOSIGNAL);
                    if (w <= 0)
                        break;
                    done += w;
                }
            }
            ::close(server);
        });
        return true;
    }
    ~EchoServer()
    {
        if (m_client >= 0) {
            ::shutdown(m_client, SHUT_RDWR);
            ::close(m_client);
        }
        if (m_thread.joinable())
            m_thread.join();
    }
    int client() const { return m_client; }

private:
    int m_client = -1;
    std::thread m_thread;
};

// Runs exchange() on a thread while this thread runs the event loop of the window.
bool exchangeWhilePumping(int fd, const QByteArray& burst, qsizetype expected)
{
    std::atomic<bool> done{false};
    bool ok = false;
    std::thread client([&] {
        ok = exchange(fd, burst, expected);
        done = true;
        // Wakes the event loop at once.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [] {}, Qt::QueuedConnection);
    });
    const bool finished = pumpUntil([&] { return done.load(); }, std::chrono::seconds(60));
    client.join();
    return finished && ok;
}

// A burst of "Test1:" records that all match the window's address: each is answered with the
// success notice.
void BM_RecordsAnswered(benchmark::State& state)
{
    const int records = int(state.range(0));
    TestWindow w;
    w.start();
    w->hide();
    const int fd = connectToLoopback(w.myPort());
    if (fd < 0 || !pumpUntil([&w] { return w->m_bConnected; })) {
        state.SkipWithError("the window did not take the link");
        return;
    }
    QByteArray burst;
    const QByteArray test = recordBytes("Test1:" + w->m_strAddress);
    for (int i = 0; i < records; ++i)
        burst += test;
    const qsizetype answers =
        qsizetype(records) *
        recordBytes("Display:Test succeeded. The both browsers report showing the same page.")
            .size();

    EchoServer echo;
    if (!echo.start()) {
        state.SkipWithError("cannot start the bare echo");
        return;
    }

    std::vector<double> copyRates;
    std::vector<double> echoRates;
    std::vector<double> ratios;
    for (auto _ : state) {
        const Clock::time_point t0 = Clock::now();
        if (!exchange(echo.client(), burst, burst.size())) {
            state.SkipWithError("the bare echo broke off");
            break;
        }
        const Clock::time_point t1 = Clock::now();
        if (!exchangeWhilePumping(fd, burst, answers)) {
            state.SkipWithError("the window did not answer every record");
            break;
        }
        const Clock::time_point t2 = Clock::now();
        const double echoSeconds = std::chrono::duration<double>(t1 - t0).count();
        const double copySeconds = std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(copySeconds);
        copyRates.push_back(records / copySeconds);
        echoRates.push_back(records / echoSeconds);
        ratios.push_back(copySeconds / echoSeconds);
    }
    ::close(fd);
    // Goals: at least 500,000 records a second, and at most 25 times the bare echo's time.
    state.counters["records_per_s"] = median(copyRates);
    state.counters["echo_records_per_s"] = median(echoRates);
    state.counters["x_echo"] = median(ratios);
    state.counters["goal_x_echo"] = 25;
    state.counters["goal_records_per_s"] = 500000;
    state.counters["us_per_record"] = copyRates.empty() ? 0.0 : 1e6 / median(copyRates);
}
BENCHMARK(BM_RecordsAnswered)
    ->ArgName("records")
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->UseManualTime()
    ->MinTime(1.0)
    ->Unit(benchmark::kMillisecond);

// ---- The real program, started as a user starts it, beside a bare C server. ----

double spread(const std::vector<double>& samples, double fraction)
{
    if (samples.empty())
        return 0.0;
    std::vector<double> sorted = samples;
    std::sort(sorted.begin(), sorted.end());
    return sorted[std::min(sorted.size() - 1, size_t(fraction * double(sorted.size())))];
}

// The bare C server (recordecho.cpp), linked.
class BareServer
{
public:
    bool start(const QStringList& arguments)
    {
        m_process.start(QStringLiteral(DUOSURF_RECORD_ECHO), arguments);
        if (!m_process.waitForStarted(5000) || !m_process.waitForReadyRead(5000))
            return false;
        const int port = m_process.readLine().trimmed().toInt();
        m_fd = port > 0 ? connectToLoopback(port) : -1;
        return m_fd >= 0;
    }
    ~BareServer()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_process.waitForFinished(5000);
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    int fd() const { return m_fd; }

private:
    QProcess m_process;
    int m_fd = -1;
};

const QByteArray kSuccess =
    "Display:Test succeeded. The both browsers report showing the same page.";

// As exchange(), but done once `expected` success notices have come back: the program also
// sends records of its own now and then (its browser's wait texts). With a program, what
// arrives goes through its link (decrypted on a TLS link) into its reader.
bool exchangeAnswers(int fd, const QByteArray& burst, int expected, RecordReader& reader,
                     LinkedProgram* program = nullptr)
{
    qsizetype sent = 0;
    int answered = 0;
    static thread_local char buffer[256 * 1024];
    while (answered < expected) {
        pollfd p{fd, short(POLLIN | (sent < burst.size() ? POLLOUT : 0)), 0};
        if (::poll(&p, 1, 5000) <= 0)
            return false;
        if ((p.revents & POLLOUT) && sent < burst.size()) {
            const ssize_t n = ::send(fd, burst.constData() + sent, size_t(burst.size() - sent),
                                     MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && errno != EAGAIN)
                return false;
            sent += std::max<ssize_t>(n, 0);
        }
        if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EAGAIN))
                return false;
            if (n > 0 && !program)
                reader.append(QByteArrayView(buffer, n));
            else if (n > 0 && !program->takeIn(QByteArrayView(buffer, n)))
                return false;
            CMsg msg;
            while (reader.next(msg) == RecordReader::Status::Ok)
                answered += msg.m_strCommand == kSuccess;
        }
    }
    return true;
}

// The address length that makes a "Test1:" record of recordSize bytes: flag (2) + length
// prefix (1 or 3) + "Test1:" + address + count (2).
qsizetype testAddressLength(qsizetype recordSize)
{
    const qsizetype prefix = recordSize - 4 - 6 < 255 ? 1 : 3;
    return recordSize - 4 - prefix - 6;
}

// A burst of "Test1:" records of about the given size, every one answered with the success
// notice, sent to the real program and to the two bare servers in turn: one that answers each
// record with the same notice (the same work, one way against one way) and one that echoes
// the bytes (what the bare link costs). Rates are records a second; the spread is the 10th
// and 90th percentile of the ratios, pair by pair.
void BM_RealEngineRecordsAnswered(benchmark::State& state)
{
    if (!realEngineWanted()) {
        state.SkipWithError("starts the real program: run with --benchmark_filter=RealEngine");
        return;
    }
    const qsizetype recordSize = state.range(0);
    const int records = recordSize <= 1000 ? 10000 : 1000;
    LinkedProgram program;
    if (!program.start(testAddressLength(recordSize))) {
        state.SkipWithError("the program did not start and link");
        return;
    }
    const QByteArray test = recordBytes("Test1:" + program.address());
    const QByteArray answer = recordBytes(kSuccess);
    QByteArray burst;
    for (int i = 0; i < records; ++i)
        burst += test;
    BareServer answering;
    BareServer echo;
    if (!answering.start({QStringLiteral("answer"), QString::fromLatin1(answer.toHex())}) ||
        !echo.start({QStringLiteral("echo")})) {
        state.SkipWithError("cannot start the bare servers");
        return;
    }
    RecordReader answerReader;
    std::vector<double> programRates, answerRates, echoRates, xAnswer, xEcho;
    int turn = 0;
    for (auto _ : state) {
        double seconds[3] = {};
        bool ok = true;
        // The three take turns at going first.
        for (int k = 0; k < 3 && ok; ++k) {
            const int which = (k + turn) % 3;
            const Clock::time_point t0 = Clock::now();
            if (which == 0)
                ok = exchangeAnswers(program.fd(), burst, records, program.m_reader);
            else if (which == 1)
                ok = exchangeAnswers(answering.fd(), burst, records, answerReader);
            else
                ok = exchange(echo.fd(), burst, burst.size());
            seconds[which] = std::chrono::duration<double>(Clock::now() - t0).count();
        }
        ++turn;
        if (!ok) {
            state.SkipWithError("an exchange broke off");
            break;
        }
        state.SetIterationTime(seconds[0]);
        programRates.push_back(records / seconds[0]);
        answerRates.push_back(records / seconds[1]);
        echoRates.push_back(records / seconds[2]);
        xAnswer.push_back(seconds[0] / seconds[1]);
        xEcho.push_back(seconds[0] / seconds[2]);
    }
    // Goals: 100-byte records within 8 times the bare echo, 10 KB records within 1.3 times.
    state.counters["record_bytes"] = double(test.size());
    state.counters["goal_x_c_echo"] = test.size() >= 10000 ? 1.3 : 8;
    state.counters["program_per_s"] = median(programRates);
    state.counters["c_answer_per_s"] = median(answerRates);
    state.counters["c_echo_per_s"] = median(echoRates);
    state.counters["x_c_answer"] = median(xAnswer);
    state.counters["x_c_answer_p10"] = spread(xAnswer, 0.1);
    state.counters["x_c_answer_p90"] = spread(xAnswer, 0.9);
    state.counters["x_c_echo"] = median(xEcho);
    state.counters["x_c_echo_p10"] = spread(xEcho, 0.1);
    state.counters["x_c_echo_p90"] = spread(xEcho, 0.9);
}
BENCHMARK(BM_RealEngineRecordsAnswered)
    ->ArgName("bytes")
    ->Arg(100)
    ->Arg(10000)
    ->Iterations(30)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The same bursts as above to two running copies of one build, one linked to its friend in
// the clear and one inside TLS as its paired friend (the friend offers TLS as a new copy
// does, and the program's key and both pairings are made beforehand, so no box opens): what
// the encrypted link costs the program. The friend encrypts each burst before its time
// starts, since that is the friend's work, not the program's; it decrypts the answers within
// it, as the plain friend parses them. The two halves of a pair take turns at going first.
void BM_RealEngineRecordsOverTls(benchmark::State& state)
{
    if (!realEngineWanted()) {
        state.SkipWithError("starts the real program: run with --benchmark_filter=RealEngine");
        return;
    }
    const qsizetype recordSize = state.range(0);
    const int records = recordSize <= 1000 ? 10000 : 1000;
    const OwnIdentity friendKey = makeIdentity();
    LinkedProgram plain;
    LinkedProgram secure;
    if (!friendKey.isValid() || !plain.start(testAddressLength(recordSize)) ||
        !secure.start(testAddressLength(recordSize), &friendKey)) {
        state.SkipWithError("the programs did not start and link");
        return;
    }
    // The two addresses differ in their port only: the records are of one size.
    QByteArray plainBurst;
    QByteArray secureBurst;
    const QByteArray plainTest = recordBytes("Test1:" + plain.address());
    const QByteArray secureTest = recordBytes("Test1:" + secure.address());
    for (int i = 0; i < records; ++i) {
        plainBurst += plainTest;
        secureBurst += secureTest;
    }
    std::vector<double> plainUs, secureUs, ratios, secureRates, plainRates;
    int turn = 0;
    for (auto _ : state) {
        const QByteArray cipher = secure.wireBytes(secureBurst);
        double seconds[2] = {};
        bool ok = !cipher.isEmpty();
        for (int k = 0; k < 2 && ok; ++k) {
            const int which = (k + turn) % 2;
            const Clock::time_point t0 = Clock::now();
            ok = which ? exchangeAnswers(secure.fd(), cipher, records, secure.m_reader, &secure)
                       : exchangeAnswers(plain.fd(), plainBurst, records, plain.m_reader, &plain);
            seconds[which] = std::chrono::duration<double>(Clock::now() - t0).count();
        }
        ++turn;
        if (!ok) {
            state.SkipWithError("an exchange broke off");
            break;
        }
        state.SetIterationTime(seconds[1]);
        plainUs.push_back(1e6 * seconds[0] / records);
        secureUs.push_back(1e6 * seconds[1] / records);
        plainRates.push_back(records / seconds[0]);
        secureRates.push_back(records / seconds[1]);
        ratios.push_back(seconds[1] / seconds[0]);
    }
    // Goal: the encrypted link within 1.3 times the plain one.
    reportBeside(state, secureUs, plainUs, "us_per_record", false, 1.3);
    state.counters["pair_x_ref"] = median(ratios);
    state.counters["pair_x_ref_p10"] = quantile(ratios, 0.10);
    state.counters["pair_x_ref_p90"] = quantile(ratios, 0.90);
    state.counters["record_bytes"] = double(secureTest.size());
    state.counters["tls_per_s"] = median(secureRates);
    state.counters["ref_plain_per_s"] = median(plainRates);
}
BENCHMARK(BM_RealEngineRecordsOverTls)
    ->ArgName("bytes")
    ->Arg(100)
    ->Arg(10000)
    ->Iterations(30)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// What a friend that keeps sending costs the real program: how long a "Test1:" takes to be
// answered and how long the program takes to end after SIGTERM, while the friend sends
// nothing (the reference), floods it with tiny records as fast as loopback takes them, or
// sends 3,000 "SetPort:" records a second, each with another port.
void BM_RealEngineUnderLoad(benchmark::State& state)
{
    if (!realEngineWanted()) {
        state.SkipWithError("starts the real program: run with --benchmark_filter=RealEngine");
        return;
    }
    const int load = int(state.range(0)); // 0 quiet, 1 flood, 2 SetPort trickle
    std::vector<double> replyMs, closeMs;
    for (auto _ : state) {
        LinkedProgram program;
        if (!program.start(40)) {
            state.SkipWithError("the program did not start and link");
            return;
        }
        const int fd = program.fd();
        std::atomic<bool> stop{false};
        std::thread sender([&] {
            const QByteArray tiny = recordBytes("X");
            QByteArray flood;
            for (int i = 0; i < 4096; ++i)
                flood += tiny;
            int port = 1000;
            Clock::time_point next = Clock::now();
            while (!stop) {
                if (load == 1) {
                    pollfd p{fd, POLLOUT, 0};
                    if (::poll(&p, 1, 20) > 0 &&
                        ::send(fd, flood.constData(), size_t(flood.size()),
                               MSG_NOSIGNAL | MSG_DONTWAIT) < 0 &&
                        errno != EAGAIN)
                        break;
                } else if (load == 2) {
                    // Thirty records every 10 ms.
                    QByteArray batch;
                    for (int i = 0; i < 30; ++i)
                        batch += recordBytes("SetPort:" + QByteArray::number(port++ % 60000 + 1));
                    ::send(fd, batch.constData(), size_t(batch.size()), MSG_NOSIGNAL);
                    next += 10ms;
                    std::this_thread::sleep_until(next);
                } else {
                    std::this_thread::sleep_for(10ms);
                }
            }
        });
        std::this_thread::sleep_for(1s);
        // The reply is read off the link past what the flood's own records bring back.
        std::optional<double> reply;
        if (load != 1) {
            const QByteArray test = recordBytes("Test1:" + program.address());
            const Clock::time_point sent = Clock::now();
            if (::send(fd, test.constData(), size_t(test.size()), MSG_NOSIGNAL) == test.size()) {
                for (;;) {
                    const std::optional<QByteArray> text = program.readRecord(60s);
                    if (!text)
                        break;
                    if (*text == kSuccess) {
                        reply =
                            std::chrono::duration<double, std::milli>(Clock::now() - sent).count();
                        break;
                    }
                }
            }
        }
        const std::optional<double> closed = program.terminate();
        stop = true;
        sender.join();
        if (!closed || (load != 1 && !reply)) {
            state.SkipWithError("no answer or no end within a minute");
            break;
        }
        state.SetIterationTime(*closed / 1000.0);
        closeMs.push_back(*closed);
        if (reply)
            replyMs.push_back(*reply);
    }
    state.counters["close_ms"] = median(closeMs);
    state.counters["close_ms_max"] = spread(closeMs, 1.0);
    if (!replyMs.empty()) {
        state.counters["reply_ms"] = median(replyMs);
        state.counters["reply_ms_max"] = spread(replyMs, 1.0);
    }
}
BENCHMARK(BM_RealEngineUnderLoad)
    ->ArgName("load")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
