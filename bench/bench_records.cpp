// How fast a running copy answers a burst of records over loopback, beside a bare socket
// that echoes the same bytes. Each iteration runs the burst once against each, so the ratio
// is taken pair by pair; the medians and the median ratio are printed.
#include <poll.h>

#include <atomic>
#include <thread>

#include <benchmark/benchmark.h>

#include <QByteArray>

#include "bench/benchsupport.h"
#include "link/msg.h"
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

} // namespace
