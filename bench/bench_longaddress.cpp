// What a friend's page with an address of 2,000,000 characters costs the real program in
// memory, beside the bare engine (bareengine.cpp) loading the same address: the proportional
// set size of each process and all of its descendants (the engine's helpers), once it has
// settled before the load and again once it has settled after. The address points to a port
// of 127.0.0.1 where nothing listens, so the engine shows its error page for it. Only with
// --benchmark_filter=RealEngine.
#include <dirent.h>

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QProcess>
#include <QTemporaryDir>

#include "bench/benchsupport.h"
#include "bench/realprogram.h"

namespace {

using namespace bench;

// The process's parent, from /proc/PID/stat; 0 when gone.
int parentOf(int pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    // The name in parentheses may hold blanks: the fields after it are counted from its end.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 1 ? fields.at(1).toInt() : 0;
}

// Proportional set size of the process and its descendants, in MiB.
double treeMib(int root)
{
    QList<int> tree{root};
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return 0;
    QList<std::pair<int, int>> all;
    while (dirent* entry = ::readdir(proc)) {
        const int pid = atoi(entry->d_name);
        if (pid > 0)
            all.append({pid, parentOf(pid)});
    }
    ::closedir(proc);
    for (qsizetype i = 0; i < tree.size(); ++i) {
        for (const auto& [pid, parent] : all)
            if (parent == tree[i] && !tree.contains(pid))
                tree.append(pid);
    }
    double kib = 0;
    for (int pid : tree) {
        QFile rollup(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
        if (!rollup.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : rollup.readAll().split('\n'))
            if (line.startsWith("Pss:"))
                kib += line.mid(4).trimmed().split(' ').first().toDouble();
    }
    return kib / 1024.0;
}

// The tree's size once it has changed by less than 2 MiB over two seconds (within 40 s).
double settledMib(int root)
{
    double last = treeMib(root);
    Clock::time_point since = Clock::now();
    const Clock::time_point deadline = Clock::now() + 40s;
    while (Clock::now() < deadline) {
        std::this_thread::sleep_for(250ms);
        const double now = treeMib(root);
        if (std::abs(now - last) >= 2.0) {
            last = now;
            since = Clock::now();
        } else if (Clock::now() - since >= 2s) {
            return now;
        }
    }
    return last;
}

void BM_RealEngineLongAddress(benchmark::State& state)
{
    if (!realEngineWanted()) {
        state.SkipWithError("starts the real engine: run with --benchmark_filter=RealEngine");
        return;
    }
    const QByteArray address = [] {
        QByteArray url = "http://127.0.0.1:" + QByteArray::number(freeLoopbackPortHere()) + "/";
        return url + QByteArray(2000000 - url.size(), 'a');
    }();
    std::vector<double> programAdded, bareAdded, ratios;
    for (auto _ : state) {
        LinkedProgram program;
        if (!program.start(40)) {
            state.SkipWithError("the program did not start and link");
            return;
        }
        const double programBefore = settledMib(int(program.pid()));
        const QByteArray records = linkRecord("Reset:") + linkRecord("Navigate:" + address);
        if (::send(program.fd(), records.constData(), size_t(records.size()), MSG_NOSIGNAL) !=
            records.size()) {
            state.SkipWithError("the friend's records did not go out");
            return;
        }
        const double programAfter = settledMib(int(program.pid()));
        program.stop();

        QTemporaryDir bareHome;
        QProcess bare;
        bare.setProcessEnvironment(ownHome(bareHome.path()));
        bare.setStandardOutputFile(QProcess::nullDevice());
        bare.setStandardErrorFile(QProcess::nullDevice());
        bare.start(QStringLiteral(DUOSURF_BARE_ENGINE),
                   {QString::fromUtf8(address.left(address.indexOf('/', 7) + 1))});
        if (!bare.waitForStarted(10000)) {
            state.SkipWithError("the bare engine did not start");
            return;
        }
        const double bareBefore = settledMib(int(bare.processId()));
        bare.write(address + '\n');
        // A pipe takes 64 KiB at a time.
        while (bare.bytesToWrite() > 0)
            if (!bare.waitForBytesWritten(5000))
                break;
        const double bareAfter = settledMib(int(bare.processId()));
        bare.kill();
        bare.waitForFinished(10000);

        programAdded.push_back(programAfter - programBefore);
        bareAdded.push_back(bareAfter - bareBefore);
        ratios.push_back((programAfter - programBefore) / std::max(1.0, bareAfter - bareBefore));
        state.SetIterationTime(1.0);
    }
    // Goal: within 1.1 times what the bare engine adds.
    state.counters["program_added_mib"] = median(programAdded);
    state.counters["bare_added_mib"] = median(bareAdded);
    state.counters["x_bare"] = median(ratios);
    state.counters["goal_x_bare"] = 1.1;
    state.counters["x_bare_min"] = *std::min_element(ratios.begin(), ratios.end());
    state.counters["x_bare_max"] = *std::max_element(ratios.begin(), ratios.end());
}
BENCHMARK(BM_RealEngineLongAddress)->Iterations(5)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace
