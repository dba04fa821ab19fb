// Figures with the real browser engine, each beside the bare engine (bareengine.cpp) in the
// same run, pair by pair: the program's start to its home page's first request, and a
// friend's "Navigate:" to the page's request at the web server. They start processes and
// take seconds, so they run only when asked for: --benchmark_filter=RealEngine.
#include <poll.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "bench/benchsupport.h"
#include "link/msg.h"

namespace {

using namespace bench;
using namespace std::chrono_literals;

// A web server on 127.0.0.1 that notes when each path is first asked for and answers every
// request with a small page.
class RequestLog
{
public:
    bool start()
    {
        m_listener = listenOnLoopback(m_port);
        if (m_listener < 0)
            return false;
        m_thread = std::thread([this] { serve(); });
        return true;
    }
    ~RequestLog()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_listener >= 0)
            ::close(m_listener);
    }
    QByteArray url(const QByteArray& path) const
    {
        return "http://127.0.0.1:" + QByteArray::number(m_port) + path;
    }
    // When path was first asked for; nothing within the timeout.
    std::optional<Clock::time_point> waitFor(const QByteArray& path,
                                             std::chrono::milliseconds timeout = 20s)
    {
        std::unique_lock lock(m_mutex);
        const auto seen = [&] {
            for (const auto& [p, t] : m_requests)
                if (p == path)
                    return true;
            return false;
        };
        if (!m_changed.wait_for(lock, timeout, seen))
            return std::nullopt;
        for (const auto& [p, t] : m_requests)
            if (p == path)
                return t;
        return std::nullopt;
    }

private:
    void serve()
    {
        while (!m_stop) {
            pollfd p{m_listener, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const int fd = ::accept(m_listener, nullptr, nullptr);
            if (fd < 0)
                continue;
            QByteArray request;
            char buffer[4096];
            while (!request.contains("\r\n\r\n")) {
                pollfd q{fd, POLLIN, 0};
                if (::poll(&q, 1, 2000) <= 0)
                    break;
                const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                if (n <= 0)
                    break;
                request.append(buffer, n);
            }
            const Clock::time_point arrived = Clock::now();
            const QList<QByteArray> words = request.left(request.indexOf('\r')).split(' ');
            if (words.size() >= 2) {
                std::lock_guard lock(m_mutex);
                m_requests.emplace_back(words.at(1), arrived);
            }
            m_changed.notify_all();
            static const QByteArray page = "<html><head><title>page</title></head>"
                                           "<body>page</body></html>";
            const QByteArray response =
                "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                QByteArray::number(page.size()) + "\r\nConnection: close\r\n\r\n" + page;
            ::send(fd, response.constData(), size_t(response.size()), MSG_NOSIGNAL);
            ::close(fd);
        }
    }

    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::pair<QByteArray, Clock::time_point>> m_requests;
};

// A process with a home folder of its own, offscreen, its output dropped.
class Child
{
public:
    explicit Child(const QString& home)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        m_process.setProcessEnvironment(env);
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.setStandardErrorFile(QProcess::nullDevice());
    }
    ~Child() { stop(); }
    bool start(const QString& program, const QStringList& arguments)
    {
        m_process.start(program, arguments);
        return m_process.waitForStarted(10000);
    }
    void write(const QByteArray& line)
    {
        m_process.write(line);
        m_process.waitForBytesWritten(1000);
    }
    void stop()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }

private:
    QProcess m_process;
};

// The program's profile: home page, own port, and 127.0.0.1 as the known friend.
bool writeProgramProfile(const QString& home, const QByteArray& homePage, int myPort)
{
    QDir().mkpath(home + QStringLiteral("/.config"));
    QFile ini(home + QStringLiteral("/.config/duosurf.ini"));
    if (!ini.open(QIODevice::WriteOnly))
        return false;
    ini.write("[Version 1.0]\nnField0=127\nnField1=0\nnField2=0\nnField3=1\nmyPort=" +
              QByteArray::number(myPort) + "\nfriendPort=" + QByteArray::number(myPort) +
              "\n[Browser]\nHomePage=" + homePage + "\n");
    return true;
}

double milliseconds(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// From the start of the process to its home page's first request.
void BM_RealEngineStart(benchmark::State& state)
{
    if (!realEngineWanted()) {
        state.SkipWithError("starts the real engine: run with --benchmark_filter=RealEngine");
        return;
    }
    RequestLog server;
    QTemporaryDir bareHome;
    QTemporaryDir programHome;
    if (!server.start() || !bareHome.isValid() || !programHome.isValid()) {
        state.SkipWithError("cannot set up");
        return;
    }
    std::vector<double> bare;
    std::vector<double> program;
    std::vector<double> ratios;
    int i = 0;
    for (auto _ : state) {
        const QByteArray n = QByteArray::number(i++);
        double ms[2] = {};
        // The two take turns at going first.
        for (int turn = 0; turn < 2; ++turn) {
            const int which = (turn + i) % 2;
            const QByteArray path = (which ? "/program-home-" : "/bare-home-") + n;
            const QString home = which ? programHome.path() : bareHome.path();
            if (which && !writeProgramProfile(home, server.url(path), freeLoopbackPortHere())) {
                state.SkipWithError("cannot write the profile");
                return;
            }
            Child child(home);
            const Clock::time_point started = Clock::now();
            const bool running = which ? child.start(QStringLiteral(DUOSURF_PROGRAM), {})
                                       : child.start(QStringLiteral(DUOSURF_BARE_ENGINE),
                                                     {QString::fromUtf8(server.url(path))});
            const std::optional<Clock::time_point> asked =
                running ? server.waitFor(path) : std::nullopt;
            if (!asked) {
                state.SkipWithError("the home page was never asked for");
                return;
            }
            ms[which] = milliseconds(*asked - started);
        }
        state.SetIterationTime(ms[1] / 1000.0);
        bare.push_back(ms[0]);
        program.push_back(ms[1]);
        ratios.push_back(ms[1] / ms[0]);
    }
    // Goal: at most 1.05 times the bare engine.
    state.counters["program_ms"] = median(program);
    state.counters["bare_ms"] = median(bare);
    state.counters["x_bare"] = median(ratios);
}
BENCHMARK(BM_RealEngineStart)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

// A friend's "Navigate:" to a running program, to the page's request at the web server,
// beside the bare engine's load() of a page to its request.
void BM_RealEngineFollow(benchmark::State& state)
{
    if (!realEngineWanted()) {
        state.SkipWithError("starts the real engine: run with --benchmark_filter=RealEngine");
        return;
    }
    RequestLog server;
    QTemporaryDir bareHome;
    QTemporaryDir programHome;
    const int port = freeLoopbackPortHere();
    if (!server.start() || !bareHome.isValid() || !programHome.isValid() ||
        !writeProgramProfile(programHome.path(), server.url("/program-home"), port)) {
        state.SkipWithError("cannot set up");
        return;
    }
    Child bareEngine(bareHome.path());
    Child program(programHome.path());
    if (!bareEngine.start(QStringLiteral(DUOSURF_BARE_ENGINE),
                          {QString::fromUtf8(server.url("/bare-home"))}) ||
        !program.start(QStringLiteral(DUOSURF_PROGRAM), {}) || !server.waitFor("/bare-home") ||
        !server.waitFor("/program-home")) {
        state.SkipWithError("the two did not start");
        return;
    }
    // The friend: a raw link from 127.0.0.1, which the program knows.
    int friendFd = -1;
    for (int attempt = 0; attempt < 100 && friendFd < 0; ++attempt) {
        friendFd = connectToLoopback(port);
        if (friendFd < 0)
            std::this_thread::sleep_for(50ms);
    }
    if (friendFd < 0) {
        state.SkipWithError("cannot link to the program");
        return;
    }
    std::this_thread::sleep_for(500ms);
    const auto record = [](const QByteArray& text) {
        CMsg msg;
        msg.m_strCommand = text;
        QByteArray bytes;
        msg.Serialize(bytes);
        return bytes;
    };
    const auto discardIncoming = [friendFd] {
        char buffer[4096];
        while (::recv(friendFd, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
        }
    };

    // The bare engine's load, from the line written to its request.
    const auto bareLoad = [&](const QByteArray& n) -> std::optional<double> {
        const Clock::time_point loaded = Clock::now();
        bareEngine.write(server.url("/bare-" + n) + '\n');
        const std::optional<Clock::time_point> asked = server.waitFor("/bare-" + n);
        if (!asked)
            return std::nullopt;
        return milliseconds(*asked - loaded);
    };
    // The friend's records, from their send to the page's request.
    const auto follow = [&](const QByteArray& n) -> std::optional<double> {
        // "Reset:" first, so that the page before has no synchronised navigation left open.
        const QByteArray records =
            record("Reset:") + record("Navigate:" + server.url("/page-" + n));
        const Clock::time_point sent = Clock::now();
        const bool written = ::send(friendFd, records.constData(), size_t(records.size()),
                                    MSG_NOSIGNAL) == records.size();
        const std::optional<Clock::time_point> asked =
            written ? server.waitFor("/page-" + n) : std::nullopt;
        if (!asked)
            return std::nullopt;
        return milliseconds(*asked - sent);
    };
    // Between the two halves of a pair a fixed pause of 150 ms lets the page before finish
    // rendering, so that neither half races the other's; the records the program sent the
    // friend meanwhile are read off and dropped. The halves take turns at going first.
    const auto settle = [&] {
        std::this_thread::sleep_for(150ms);
        discardIncoming();
    };

    std::vector<double> bare;
    std::vector<double> followed;
    std::vector<double> ratios;
    int i = 0;
    for (auto _ : state) {
        const QByteArray n = QByteArray::number(i);
        std::optional<double> bareMs;
        std::optional<double> followMs;
        if (i++ % 2 == 0) {
            bareMs = bareLoad(n);
            settle();
            followMs = follow(n);
        } else {
            followMs = follow(n);
            settle();
            bareMs = bareLoad(n);
        }
        if (!bareMs || !followMs) {
            state.SkipWithError("a page was never asked for");
            break;
        }
        state.SetIterationTime(*followMs / 1000.0);
        bare.push_back(*bareMs);
        followed.push_back(*followMs);
        ratios.push_back(*followMs / *bareMs);
        settle();
    }
    ::close(friendFd);
    // Goal: at most 1.15 times the bare engine.
    state.counters["follow_ms"] = median(followed);
    state.counters["bare_load_ms"] = median(bare);
    state.counters["x_bare"] = median(ratios);
}
BENCHMARK(BM_RealEngineFollow)->Iterations(100)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
