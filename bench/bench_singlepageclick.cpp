// A click on a single-page site (history.pushState) in the real program, to the friend's
// request for the new address at the web server: program A, shown on an X server of its own
// (Xvfb) and clicked there with xdotool, sends "Navigate:" through a relay to program B, which
// loads the address. Beside it the bare engine (bareengine.cpp), clicked the same way on a
// plain link, to its own request: the least a click can take to reach the server. Both are
// clicked from this process with the same xdotool command, so the command's own time is in
// both. Starts X and four processes: it runs only when asked for, --benchmark_filter=RealEngine.
#include <poll.h>

#include <optional>
#include <thread>

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>

#include "bench/benchsupport.h"
#include "bench/requestlog.h"

namespace {

using namespace bench;
using namespace std::chrono_literals;

// The X display of these figures, kept apart from any desktop's.
const QString kDisplay = QStringLiteral(":13");

// The page both sides show: one link over the whole page. In the program it moves the page
// with history.pushState to a new address; in the bare engine it loads a new address.
QByteArray sitePage(bool pushState)
{
    const QByteArray go =
        pushState ? "e.preventDefault(); history.pushState({}, '', this.href);" : "";
    return "<html><head><title>site</title></head><body style='margin:0'>"
           "<a id='l' href='/x' style='position:fixed;left:0;top:0;width:100%;height:100%'>"
           "go</a><script>var l = document.getElementById('l'); var n = 0;"
           "l.onclick = function (e) { this.href = '/" +
           QByteArray(pushState ? "spa" : "bare") + "-' + Date.now() + '-' + (n++); " + go +
           " };</script></body></html>";
}

// The program's site, and the bare engine's for paths beginning with "/bare".
QByteArray pageFor(const QByteArray& path)
{
    return sitePage(!path.startsWith("/bare"));
}

// A process with a home folder of its own, on the X display or offscreen, its output dropped.
class Child
{
public:
    Child(const QString& home, bool onDisplay)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"),
                   onDisplay ? QStringLiteral("xcb") : QStringLiteral("offscreen"));
        env.insert(QStringLiteral("DISPLAY"), kDisplay);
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
    qint64 pid() const { return m_process.processId(); }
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

// Runs xdotool with the arguments; its standard output.
std::optional<QByteArray> xdotool(const QStringList& arguments)
{
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), kDisplay);
    tool.setProcessEnvironment(env);
    tool.start(QStringLiteral("xdotool"), arguments);
    if (!tool.waitForFinished(10000) || tool.exitCode() != 0)
        return std::nullopt;
    return tool.readAllStandardOutput().trimmed();
}

// The first window a process shows, once it is there.
std::optional<QByteArray> windowOf(const Child& child)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::optional<QByteArray> found =
            xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                     QStringLiteral("--pid"), QString::number(child.pid())});
        if (found && !found->isEmpty())
            return found->split('\n').last();
        std::this_thread::sleep_for(100ms);
    }
    return std::nullopt;
}

bool writeProfile(const QString& home, const QByteArray& homePage, int myPort, int friendPort)
{
    QDir().mkpath(home + QStringLiteral("/.config"));
    QFile ini(home + QStringLiteral("/.config/duosurf.ini"));
    if (!ini.open(QIODevice::WriteOnly))
        return false;
    ini.write("[Version 1.0]\nnField0=127\nnField1=0\nnField2=0\nnField3=1\nmyPort=" +
              QByteArray::number(myPort) + "\nfriendPort=" + QByteArray::number(friendPort) +
              "\n[Browser]\nHomePage=" + homePage + "\n");
    return true;
}

// Passes every byte between two links in both directions, as the friend's side of each.
class Relay
{
public:
    Relay(int a, int b)
        : m_a(a)
        , m_b(b)
        , m_thread([this] { run(); })
    {}
    ~Relay()
    {
        m_stop = true;
        m_thread.join();
        ::close(m_a);
        ::close(m_b);
    }

private:
    void run()
    {
        char buffer[65536];
        while (!m_stop) {
            pollfd p[2] = {{m_a, POLLIN, 0}, {m_b, POLLIN, 0}};
            if (::poll(p, 2, 50) <= 0)
                continue;
            for (int i = 0; i < 2; ++i) {
                if (!(p[i].revents & POLLIN))
                    continue;
                const ssize_t n = ::recv(p[i].fd, buffer, sizeof buffer, 0);
                if (n <= 0)
                    return;
                ::send(p[1 - i].fd, buffer, size_t(n), MSG_NOSIGNAL);
            }
        }
    }

    int m_a;
    int m_b;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

int linkTo(int port)
{
    for (int attempt = 0; attempt < 200; ++attempt) {
        const int fd = connectToLoopback(port);
        if (fd >= 0)
            return fd;
        std::this_thread::sleep_for(50ms);
    }
    return -1;
}

double milliseconds(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

void BM_RealEnginePushStateClick(benchmark::State& state)
{
    if (!realEngineWanted()) {
        state.SkipWithError("starts the real engine: run with --benchmark_filter=RealEngine");
        return;
    }
    if (QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X13"))) {
        state.SkipWithError("display :13 is taken");
        return;
    }
    QProcess xvfb;
    xvfb.setStandardOutputFile(QProcess::nullDevice());
    xvfb.setStandardErrorFile(QProcess::nullDevice());
    xvfb.start(QStringLiteral("Xvfb"),
               {kDisplay, QStringLiteral("-screen"), QStringLiteral("0"),
                QStringLiteral("1700x700x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    // Ended with a signal it handles, so that it removes its socket.
    const auto stopX = qScopeGuard([&] {
        xvfb.terminate();
        if (!xvfb.waitForFinished(5000)) {
            xvfb.kill();
            xvfb.waitForFinished(5000);
        }
    });
    for (int attempt = 0; attempt < 100 && !QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X13"));
         ++attempt)
        std::this_thread::sleep_for(50ms);

    RequestLog server(pageFor);
    QTemporaryDir homeA;
    QTemporaryDir homeB;
    QTemporaryDir homeBare;
    const int portA = freeLoopbackPortHere();
    const int portB = freeLoopbackPortHere();
    if (!server.start() || !homeA.isValid() || !homeB.isValid() || !homeBare.isValid() ||
        !writeProfile(homeA.path(), server.url("/a-home"), portA, portB) ||
        !writeProfile(homeB.path(), server.url("/b-home"), portB, portA)) {
        state.SkipWithError("cannot set up");
        return;
    }
    Child a(homeA.path(), true);
    Child b(homeB.path(), false);
    Child bare(homeBare.path(), true);
    if (!a.start(QStringLiteral(DUOSURF_PROGRAM), {}) ||
        !b.start(QStringLiteral(DUOSURF_PROGRAM), {}) ||
        !bare.start(QStringLiteral(DUOSURF_BARE_ENGINE),
                    {QString::fromUtf8(server.url("/bare-home"))})) {
        state.SkipWithError("the programs did not start");
        return;
    }
    const std::optional<QByteArray> windowA = windowOf(a);
    const std::optional<QByteArray> windowBare = windowOf(bare);
    const int linkA = linkTo(portA);
    const int linkB = linkTo(portB);
    if (!windowA || !windowBare || linkA < 0 || linkB < 0 ||
        !server.waitForPrefix("/a-home", Clock::time_point(), 10s) ||
        !server.waitForPrefix("/bare-home", Clock::time_point(), 10s)) {
        state.SkipWithError("the programs did not come up");
        return;
    }
    // Side by side, so that each click reaches the window it is meant for.
    xdotool({QStringLiteral("windowmove"), QString::fromUtf8(*windowA), QStringLiteral("0"),
             QStringLiteral("0")});
    xdotool({QStringLiteral("windowmove"), QString::fromUtf8(*windowBare), QStringLiteral("860"),
             QStringLiteral("0")});
    const Relay relay(linkA, linkB);
    std::this_thread::sleep_for(1s);

    // A click in the middle of the window's page.
    const auto clickIn = [](const QByteArray& window) {
        return xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"),
                        QString::fromUtf8(window), QStringLiteral("400"), QStringLiteral("300"),
                        QStringLiteral("click"), QStringLiteral("1")})
            .has_value();
    };
    const auto measure = [&](const QByteArray& window,
                             const QByteArray& prefix) -> std::optional<double> {
        const Clock::time_point clicked = Clock::now();
        if (!clickIn(window))
            return std::nullopt;
        const std::optional<Clock::time_point> asked = server.waitForPrefix(prefix, clicked, 10s);
        if (!asked)
            return std::nullopt;
        return milliseconds(*asked - clicked);
    };

    std::vector<double> program;
    std::vector<double> reference;
    std::vector<double> ratios;
    int i = 0;
    for (auto _ : state) {
        std::optional<double> programMs;
        std::optional<double> bareMs;
        // The two take turns at going first; a pause after each lets the pages settle.
        for (int turn = 0; turn < 2; ++turn) {
            if ((turn + i) % 2 == 0)
                programMs = measure(*windowA, "/spa-");
            else
                bareMs = measure(*windowBare, "/bare-");
            std::this_thread::sleep_for(300ms);
        }
        ++i;
        if (!programMs || !bareMs) {
            state.SkipWithError("a click never reached the server");
            break;
        }
        state.SetIterationTime(*programMs / 1000.0);
        program.push_back(*programMs);
        reference.push_back(*bareMs);
        ratios.push_back(*programMs / *bareMs);
    }
    state.counters["click_to_friend_ms"] = median(program);
    state.counters["bare_click_ms"] = median(reference);
    state.counters["x_bare"] = median(ratios);
}
BENCHMARK(BM_RealEnginePushStateClick)
    ->Iterations(30)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
