// From a click on Connect to the friend's first followed page, with two real programs: copy A,
// shown on an X server of its own (Xvfb), is clicked there with xdotool on its Connect toggle
// and right after in its page, a single-page site whose link moves it with history.pushState;
// the figure ends when copy B, linked to it, asks a local web server for the new address.
// Two new copies (paired beforehand through their profiles and key files, so that no box
// opens) and a new copy calling an old one (which knows no offer of TLS, so the caller waits
// its 1.5 s for an answer that never comes) are each set beside two old copies, today's plain
// link, pair by pair. "Old" is a build of the program from before the encrypted link, named by
// DUOSURF_BENCH_OLD_PROGRAM. Starts X and four programs: it runs only when asked for,
// --benchmark_filter=RealEngine.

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
#include "bench/realprogram.h"
#include "bench/requestlog.h"
#include "securelink/keystore.h"
#include "settings/profilekeys.h"

namespace {

using namespace bench;
using namespace std::chrono_literals;

// The top-level window the program shows is this wide; the windows of the two pairs' A
// copies stand side by side on a screen that holds both.
constexpr int kWindowSpacing = 960;
const QByteArray kScreen = "1920x700x24";
// The Connect toggle, from the window's top right corner: the top row of the client area
// (below the menu bar), 60 pixels wide, 4 from the right edge.
constexpr int kToggleFromRight = 34;
constexpr int kToggleY = 29;

// Every path is served as a single-page site. A page asked for as "/TAG-..." links to
// "/TAG-spa-...", so that each pair's pages are told apart.
QByteArray sitePage(const QByteArray& path)
{
    const QByteArray tag = path.mid(1, path.indexOf('-') - 1);
    return "<html><head><title>site</title></head><body style='margin:0'>"
           "<a id='l' href='/x' style='position:fixed;left:0;top:0;width:100%;height:100%'>"
           "go</a><script>var l = document.getElementById('l'); var n = 0;"
           "l.onclick = function (e) { this.href = '/" +
           tag +
           "-spa-' + Date.now() + '-' + (n++); e.preventDefault();"
           " history.pushState({}, '', this.href); };</script></body></html>";
}

// One copy of the program with a home of its own: its profile names the friend at
// 127.0.0.1:friendPort; a new copy's key file is made before it starts, as a copy that has
// run before has it.
class Copy
{
public:
    ~Copy()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }
    bool prepare(bool isNew, const QByteArray& homePage, int myPort, int friendPort)
    {
        if (!m_home.isValid())
            return false;
        m_config = m_home.path() + QStringLiteral("/.config");
        QDir().mkpath(m_config);
        if (isNew) {
            KeyStore keys(KeyStore::fileIn(m_config));
            m_fingerprint = keys.identity().fingerprint;
            if (m_fingerprint.isEmpty())
                return false;
        }
        m_profile = "[Version 1.0]\nnField0=127\nnField1=0\nnField2=0\nnField3=1\nmyPort=" +
                    QByteArray::number(myPort) + "\nfriendPort=" + QByteArray::number(friendPort) +
                    "\n[Browser]\nHomePage=" + homePage + "\n";
        return true;
    }
    void pairWith(const Copy& other)
    {
        m_profile += QByteArray("[") + kPairedFriendSection + "]\n" + kPairedFingerprintKey + "=" +
                     other.m_fingerprint.toHex() + "\n";
    }
    // On the X display given, else offscreen.
    bool start(const QString& program, const QString& display = {})
    {
        QFile ini(m_config + QStringLiteral("/duosurf.ini"));
        if (!ini.open(QIODevice::WriteOnly) || ini.write(m_profile) != m_profile.size())
            return false;
        ini.close();
        QProcessEnvironment env = ownHome(m_home.path());
        if (!display.isEmpty()) {
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
            env.insert(QStringLiteral("DISPLAY"), display);
            env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        }
        m_process.setProcessEnvironment(env);
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.setStandardErrorFile(QProcess::nullDevice());
        m_process.start(program, {});
        return m_process.waitForStarted(10000);
    }
    qint64 pid() const { return m_process.processId(); }

private:
    QTemporaryDir m_home;
    QString m_config;
    QByteArray m_profile;
    QByteArray m_fingerprint;
    QProcess m_process;
};

// Two copies linked as friends: A on the display, clicked there; B offscreen.
class CopyPair
{
public:
    CopyPair(RequestLog& server, QString display, QByteArray tag)
        : m_server(server)
        , m_display(std::move(display))
        , m_tag(std::move(tag))
    {}
    // Starts both and waits until both show their home pages and A's window is in place;
    // what failed, or nothing.
    std::optional<QByteArray> start(const QString& programA, bool newA, const QString& programB,
                                    bool newB, bool paired, int windowX)
    {
        const int portA = freeLoopbackPortHere();
        int portB = freeLoopbackPortHere();
        while (portB == portA)
            portB = freeLoopbackPortHere();
        if (!m_a.prepare(newA, m_server.url('/' + m_tag + "-a-home"), portA, portB) ||
            !m_b.prepare(newB, m_server.url('/' + m_tag + "-b-home"), portB, portA))
            return "cannot make the homes";
        if (paired) {
            m_a.pairWith(m_b);
            m_b.pairWith(m_a);
        }
        const Clock::time_point started = Clock::now();
        if (!m_a.start(programA, m_display) || !m_b.start(programB))
            return "the programs did not start";
        if (!m_server.waitForPrefix('/' + m_tag + "-a-home", started) ||
            !m_server.waitForPrefix('/' + m_tag + "-b-home", started))
            return "a home page was never asked for";
        for (int attempt = 0; attempt < 100 && m_window.isEmpty(); ++attempt) {
            QByteArray found;
            if (xdotool(m_display,
                        {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                         QStringLiteral("--pid"), QString::number(m_a.pid())},
                        &found))
                m_window = QString::fromLatin1(found.trimmed().split('\n').last());
            else
                std::this_thread::sleep_for(100ms);
        }
        QByteArray geometry;
        if (m_window.isEmpty() ||
            !xdotool(m_display, {QStringLiteral("windowmove"), m_window, QString::number(windowX),
                                 QStringLiteral("0")}) ||
            !xdotool(m_display,
                     {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), m_window},
                     &geometry))
            return "no window on the display (are Xvfb and xdotool installed?)";
        for (const QByteArray& line : geometry.split('\n'))
            if (line.startsWith("WIDTH="))
                m_width = line.mid(6).toInt();
        if (m_width <= kToggleFromRight)
            return "the window is too narrow";
        return std::nullopt;
    }
    // Clicks Connect on A and right after in A's page; the time to B's request of the page
    // that the click moved A to. A new copy's window title must then tell the link's state
    // that the row is about (titleEnd), so that an encrypted row is not quietly plain or
    // unpaired. The link is ended again afterwards with another click.
    std::optional<double> connectAndFollow(const QByteArray& titleEnd = {})
    {
        const QString toggleX = QString::number(m_width - kToggleFromRight);
        const QString toggleY = QString::number(kToggleY);
        const Clock::time_point clicked = Clock::now();
        // One xdotool for both clicks, so that the page's follows the toggle's at once.
        if (!xdotool(m_display, {QStringLiteral("mousemove"), QStringLiteral("--window"), m_window,
                                 toggleX, toggleY, QStringLiteral("click"), QStringLiteral("1"),
                                 QStringLiteral("mousemove"), QStringLiteral("--window"), m_window,
                                 QStringLiteral("400"), QStringLiteral("300"),
                                 QStringLiteral("click"), QStringLiteral("1")}))
            return std::nullopt;
        const std::optional<Clock::time_point> asked =
            m_server.waitForPrefix('/' + m_tag + "-spa-", clicked, 10s);
        bool told = titleEnd.isEmpty();
        for (int attempt = 0; asked && !told && attempt < 40; ++attempt) {
            QByteArray title;
            told = xdotool(m_display, {QStringLiteral("getwindowname"), m_window}, &title) &&
                   title.trimmed().endsWith(titleEnd);
            if (!told)
                std::this_thread::sleep_for(50ms);
        }
        // The toggle again ends the link; both copies listen again.
        const bool ended =
            xdotool(m_display, {QStringLiteral("mousemove"), QStringLiteral("--window"), m_window,
                                toggleX, toggleY, QStringLiteral("click"), QStringLiteral("1")});
        if (!asked || !ended || !told)
            return std::nullopt;
        return std::chrono::duration<double, std::milli>(*asked - clicked).count();
    }

private:
    RequestLog& m_server;
    QString m_display;
    QByteArray m_tag;
    Copy m_a;
    Copy m_b;
    QString m_window;
    int m_width = 0;
};

// arg 1: a new copy calls an old one; 2: two new copies, paired. Each beside two old copies.
void BM_RealEngineConnectToFirstFollow(benchmark::State& state)
{
    if (!realEngineWanted()) {
        state.SkipWithError("starts the real engine: run with --benchmark_filter=RealEngine");
        return;
    }
    const QString oldProgram = qEnvironmentVariable("DUOSURF_BENCH_OLD_PROGRAM");
    if (oldProgram.isEmpty()) {
        state.SkipWithError(
            "needs an old copy, a build of 3e36758 (before the encrypted link): git worktree "
            "add /tmp/duosurf-old 3e36758 && cmake -S /tmp/duosurf-old -B "
            "/tmp/duosurf-old/build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo && cmake "
            "--build /tmp/duosurf-old/build --target duosurf, then run with "
            "DUOSURF_BENCH_OLD_PROGRAM=/tmp/duosurf-old/build/duosurf");
        return;
    }
    const bool bothNew = state.range(0) == 2;
    OwnDisplay display;
    RequestLog server(sitePage);
    if (!display.start(kScreen) || !server.start()) {
        state.SkipWithError("cannot start Xvfb or the web server");
        return;
    }
    CopyPair reference(server, display.name(), "ref");
    CopyPair measured(server, display.name(), "new");
    std::optional<QByteArray> failed =
        reference.start(oldProgram, false, oldProgram, false, false, 0);
    if (!failed)
        failed = measured.start(programPath(), true, bothNew ? programPath() : oldProgram, bothNew,
                                bothNew, kWindowSpacing);
    if (failed) {
        state.SkipWithError(failed->constData());
        return;
    }
    const QByteArray titleEnd = bothNew ? "(encrypted, paired)" : "(not encrypted)";
    // The pages and the engines settle before the first click.
    std::this_thread::sleep_for(1s);

    std::vector<double> subject;
    std::vector<double> old;
    std::vector<double> ratios;
    std::vector<double> above;
    int i = 0;
    for (auto _ : state) {
        std::optional<double> ms[2];
        // The two take turns at going first; a pause after each lets both copies see the
        // link's end and listen again.
        for (int turn = 0; turn < 2; ++turn) {
            const int which = (turn + i) % 2;
            ms[which] = which ? measured.connectAndFollow(titleEnd) : reference.connectAndFollow();
            std::this_thread::sleep_for(700ms);
        }
        ++i;
        if (!ms[0] || !ms[1]) {
            state.SkipWithError("the friend never asked for the first page, or the link was "
                                "not the row's");
            break;
        }
        state.SetIterationTime(*ms[1] / 1000.0);
        old.push_back(*ms[0]);
        subject.push_back(*ms[1]);
        ratios.push_back(*ms[1] / *ms[0]);
        above.push_back(*ms[1] - *ms[0]);
    }
    reportBeside(state, subject, old, "ms", false);
    state.counters["pair_x_ref"] = median(ratios);
    // What the new copies add to the old ones' time, pair by pair; a new copy calling an old
    // one waits 1.5 s by design.
    state.counters["above_ref_ms"] = median(above);
    state.counters["p10_above_ref_ms"] = quantile(above, 0.10);
    state.counters["p90_above_ref_ms"] = quantile(above, 0.90);
    if (!bothNew)
        state.counters["wait_ms"] = 1500;
}
BENCHMARK(BM_RealEngineConnectToFirstFollow)
    ->ArgName("kind")
    ->Arg(1)
    ->Arg(2)
    ->Iterations(10)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
