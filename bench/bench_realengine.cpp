// Figures with the real browser engine, each beside the bare engine (bareengine.cpp) in the
// same run, pair by pair: the program's start to its home page's first request, and a
// friend's "Navigate:" to the page's request at the web server. They start processes and
// take seconds, so they run only when asked for: --benchmark_filter=RealEngine.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <optional>
#include <thread>

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "bench/benchsupport.h"
#include "bench/owndisplay.h"
#include "bench/requestlog.h"
#include "link/msg.h"

namespace {

using namespace bench;
using namespace std::chrono_literals;

// Every path gets the same small page.
QByteArray smallPage(const QByteArray&)
{
    return "<html><head><title>page</title></head><body>page</body></html>";
}

// A process with a home folder of its own, offscreen, its output dropped.
class Child
{
public:
    // On the X display given, else offscreen.
    explicit Child(const QString& home, const QString& display = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
        if (display.isEmpty()) {
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        } else {
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
            env.insert(QStringLiteral("DISPLAY"), display);
            env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        }
        m_process.setProcessEnvironment(env);
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.setStandardErrorFile(QProcess::nullDevice());
    }
    ~Child() { stop(); }
    qint64 pid() const { return m_process.processId(); }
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

// The program that the figures start: this build's, or another build's named by
// DUOSURF_BENCH_PROGRAM, to take the same figures of an earlier version beside this one.
QString programPath()
{
    const QString other = qEnvironmentVariable("DUOSURF_BENCH_PROGRAM");
    return other.isEmpty() ? QStringLiteral(DUOSURF_PROGRAM) : other;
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
    RequestLog server(smallPage);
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
            const bool running = which ? child.start(programPath(), {})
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
    reportBeside(state, program, bare, "ms", false, 1.05);
    state.counters["pair_x_ref"] = median(ratios);
}
BENCHMARK(BM_RealEngineStart)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

// The program's start to its home page's first request with 50,000 favorites in
// ~/Favorites (in folders of 100, or all in one folder), beside the same start without
// favorites, pair by pair, the two taking turns at going first.
void BM_RealEngineStartWithFavorites(benchmark::State& state)
{
    if (!realEngineWanted()) {
        state.SkipWithError("starts the real engine: run with --benchmark_filter=RealEngine");
        return;
    }
    const int shortcuts = int(state.range(0));
    RequestLog server(smallPage);
    QTemporaryDir plainHome;
    QTemporaryDir favoritesHome;
    if (!server.start() || !plainHome.isValid() || !favoritesHome.isValid() ||
        !QDir().mkpath(favoritesHome.path() + QStringLiteral("/Favorites")) ||
        !makeShortcutTree(QFile::encodeName(favoritesHome.path() + QStringLiteral("/Favorites")),
                          shortcuts, state.range(1) != 0)) {
        state.SkipWithError("cannot set up");
        return;
    }
    std::vector<double> without;
    std::vector<double> with;
    std::vector<double> ratios;
    int i = 0;
    for (auto _ : state) {
        const QByteArray n = QByteArray::number(i++);
        double ms[2] = {};
        for (int turn = 0; turn < 2; ++turn) {
            const int which = (turn + i) % 2;
            const QByteArray path = (which ? "/favorites-" : "/plain-") + n;
            const QString home = which ? favoritesHome.path() : plainHome.path();
            if (!writeProgramProfile(home, server.url(path), freeLoopbackPortHere())) {
                state.SkipWithError("cannot write the profile");
                return;
            }
            Child child(home);
            const Clock::time_point started = Clock::now();
            const bool running = child.start(programPath(), {});
            const std::optional<Clock::time_point> asked =
                running ? server.waitFor(path) : std::nullopt;
            if (!asked) {
                state.SkipWithError("the home page was never asked for");
                return;
            }
            ms[which] = milliseconds(*asked - started);
        }
        state.SetIterationTime(ms[1] / 1000.0);
        without.push_back(ms[0]);
        with.push_back(ms[1]);
        ratios.push_back(ms[1] / ms[0]);
    }
    // Goal: at most 1.05 times the start without favorites.
    reportBeside(state, with, without, "ms", false, 1.05);
    state.counters["pair_x_ref"] = median(ratios);
}
BENCHMARK(BM_RealEngineStartWithFavorites)
    ->ArgNames({"shortcuts", "spread"})
    ->Args({50000, 1})
    ->Args({50000, 0})
    ->Iterations(10)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// A friend's "Navigate:" to a running program, to the page's request at the web server,
// beside the bare engine's load() of a page to its request.
void BM_RealEngineFollow(benchmark::State& state)
{
    if (!realEngineWanted()) {
        state.SkipWithError("starts the real engine: run with --benchmark_filter=RealEngine");
        return;
    }
    RequestLog server(smallPage);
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
        !program.start(programPath(), {}) || !server.waitFor("/bare-home") ||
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
    reportBeside(state, followed, bare, "ms", false, 1.15);
    state.counters["pair_x_ref"] = median(ratios);
}
BENCHMARK(BM_RealEngineFollow)->Iterations(100)->UseManualTime()->Unit(benchmark::kMillisecond);

// CPU time (nanoseconds, from the scheduler's own account) and context switches (each a
// wake-up, voluntary or not) of a process and all its descendants, thread by thread.
struct Usage
{
    std::map<int, qint64> cpuByThread;
    std::map<int, qint64> switchesByThread;
};

Usage usageOfTree(int root)
{
    std::map<int, std::vector<int>> children;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool isPid = false;
        const int pid = entry.toInt(&isPid);
        if (!isPid)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1)
            children[fields.at(1).toInt()].push_back(pid);
    }
    Usage usage;
    std::vector<int> pending{root};
    while (!pending.empty()) {
        const int pid = pending.back();
        pending.pop_back();
        for (int child : children[pid])
            pending.push_back(child);
        const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
        for (const QString& tid : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile status(tasks + u'/' + tid + QStringLiteral("/status"));
            if (!status.open(QIODevice::ReadOnly))
                continue;
            qint64 switches = 0;
            for (const QByteArray& line : status.readAll().split('\n')) {
                if (line.startsWith("voluntary_ctxt_switches:") ||
                    line.startsWith("nonvoluntary_ctxt_switches:"))
                    switches += line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
            }
            usage.switchesByThread[tid.toInt()] = switches;
            QFile schedstat(tasks + u'/' + tid + QStringLiteral("/schedstat"));
            if (schedstat.open(QIODevice::ReadOnly))
                usage.cpuByThread[tid.toInt()] =
                    schedstat.readAll().split(' ').value(0).toLongLong();
        }
    }
    return usage;
}

// A count's growth between two samples: threads that began meanwhile count from zero, threads
// that ended are lost (a slight undercount, the same for both processes).
qint64 growth(const std::map<int, qint64>& before, const std::map<int, qint64>& after)
{
    qint64 sum = 0;
    for (const auto& [tid, count] : after) {
        const auto it = before.find(tid);
        sum += count - (it == before.end() ? 0 : it->second);
    }
    return sum;
}

// A process at rest, sampled in windows of ten seconds: CPU in per cent of a core, wake-ups a
// second.
struct RestFigures
{
    std::vector<double> cpuPercent;
    std::vector<double> wakeupsPerSecond;
};

RestFigures measureAtRest(int pid, int seconds)
{
    RestFigures figures;
    Usage before = usageOfTree(pid);
    Clock::time_point t0 = Clock::now();
    for (int left = seconds; left > 0; left -= 10) {
        std::this_thread::sleep_for(std::chrono::seconds(std::min(left, 10)));
        const Usage after = usageOfTree(pid);
        const Clock::time_point t1 = Clock::now();
        const double elapsed = std::chrono::duration<double>(t1 - t0).count();
        figures.cpuPercent.push_back(100.0 * double(growth(before.cpuByThread, after.cpuByThread)) /
                                     1e9 / elapsed);
        figures.wakeupsPerSecond.push_back(
            double(growth(before.switchesByThread, after.switchesByThread)) / elapsed);
        before = after;
        t0 = t1;
    }
    return figures;
}

// The program at rest on a display of its own (Xvfb, openbox), its home page loaded, beside the
// bare engine in the same kind of window: CPU and wake-ups over 60 s (DUOSURF_BENCH_REST_SECONDS
// to change), of the process and all its engine processes. focus 1: the window active with the
// focus in the address field (the bare engine: its window active); 0: the focus in the page.
void BM_RealEngineAtRest(benchmark::State& state)
{
    if (!realEngineWanted()) {
        state.SkipWithError("starts the real engine: run with --benchmark_filter=RealEngine");
        return;
    }
    const bool inAddress = state.range(0) != 0;
    const int seconds = qEnvironmentVariableIntValue("DUOSURF_BENCH_REST_SECONDS") > 0
                            ? qEnvironmentVariableIntValue("DUOSURF_BENCH_REST_SECONDS")
                            : 60;
    OwnDisplay display;
    RequestLog server(smallPage);
    QTemporaryDir bareHome;
    QTemporaryDir programHome;
    if (!display.start() || !server.start() || !bareHome.isValid() || !programHome.isValid() ||
        !writeProgramProfile(programHome.path(), server.url("/program-home"),
                             freeLoopbackPortHere())) {
        state.SkipWithError("cannot set up (Xvfb and xdotool are needed)");
        return;
    }
    // Starts one of the two, gives it the focus and measures it at rest.
    const auto atRest = [&](bool program) -> std::optional<RestFigures> {
        Child child(program ? programHome.path() : bareHome.path(), display.name());
        const QByteArray path = program ? "/program-home" : "/bare-home";
        const bool running = program ? child.start(programPath(), {})
                                     : child.start(QStringLiteral(DUOSURF_BARE_ENGINE),
                                                   {QString::fromUtf8(server.url(path))});
        if (!running || !server.waitFor(path))
            return std::nullopt;
        // The page painted and the engine's start-up work done.
        std::this_thread::sleep_for(3s);
        QByteArray windows;
        if (!xdotool(display.name(),
                     {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                      QStringLiteral("--pid"), QString::number(child.pid())},
                     &windows) ||
            windows.trimmed().isEmpty())
            return std::nullopt;
        const QString window = QString::fromLatin1(windows.trimmed().split('\n').last());
        xdotool(display.name(),
                {QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
        if (inAddress) {
            if (program)
                xdotool(display.name(), {QStringLiteral("key"), QStringLiteral("ctrl+l")});
        } else {
            // A click into the middle of the page gives it the focus.
            xdotool(display.name(), {QStringLiteral("mousemove"), QStringLiteral("--window"),
                                     window, QStringLiteral("400"), QStringLiteral("300"),
                                     QStringLiteral("click"), QStringLiteral("1")});
        }
        std::this_thread::sleep_for(1s);
        return measureAtRest(int(child.pid()), seconds);
    };
    for (auto _ : state) {
        const std::optional<RestFigures> bare = atRest(false);
        const std::optional<RestFigures> program = bare ? atRest(true) : std::nullopt;
        if (!program) {
            state.SkipWithError("a process did not start or show its window");
            return;
        }
        state.SetIterationTime(double(seconds));
        // Goal: at most 1.5 times the bare engine in both. The CPU row's figures are the main
        // counters; the wake-ups follow with their own reference and ratio.
        reportBeside(state, program->cpuPercent, bare->cpuPercent, "cpu_pct", false, 1.5);
        const double wakeups = median(program->wakeupsPerSecond);
        const double bareWakeups = median(bare->wakeupsPerSecond);
        state.counters["wakeups_s"] = wakeups;
        state.counters["p10_wakeups_s"] = quantile(program->wakeupsPerSecond, 0.10);
        state.counters["p90_wakeups_s"] = quantile(program->wakeupsPerSecond, 0.90);
        state.counters["ref_wakeups_s"] = bareWakeups;
        state.counters["wakeups_x_ref"] = bareWakeups > 0 ? wakeups / bareWakeups : 0.0;
        state.counters["goal_wakeups_x_ref"] = 1.5;
    }
}
BENCHMARK(BM_RealEngineAtRest)
    ->ArgName("focus_in_address")
    ->Arg(1)
    ->Arg(0)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

} // namespace
