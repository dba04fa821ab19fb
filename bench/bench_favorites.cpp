// The favorites scan beside a bare loop that lists every folder and reads every file of the
// same tree, at several sizes and in two shapes (100 shortcuts a folder, and all in one
// folder). What 50,000 favorites cost the real program's start-up is a real-engine figure
// (bench_realengine.cpp).
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "bench/benchsupport.h"
#include "favorites/favoritesscanner.h"

namespace {

using namespace bench;

// The reference: every folder listed once, every file opened and read, nothing more.
qint64 listAndRead(const QByteArray& folder)
{
    DIR* dir = ::opendir(folder.constData());
    if (!dir)
        return 0;
    qint64 bytes = 0;
    char buffer[4096];
    while (const dirent* d = ::readdir(dir)) {
        if (d->d_name[0] == '.')
            continue;
        const QByteArray path = folder + '/' + d->d_name;
        if (d->d_type == DT_DIR) {
            bytes += listAndRead(path);
            continue;
        }
        const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        ::close(fd);
        bytes += std::max<ssize_t>(n, 0);
    }
    ::closedir(dir);
    return bytes;
}

void BM_ScanFavorites(benchmark::State& state)
{
    const int shortcuts = int(state.range(0));
    const bool spread = state.range(1) != 0;
    QTemporaryDir dir;
    const QByteArray root = QFile::encodeName(dir.path());
    if (!dir.isValid() || !makeShortcutTree(root, shortcuts, spread)) {
        state.SkipWithError("cannot build the favorites tree");
        return;
    }
    std::vector<double> scans;
    std::vector<double> references;
    int items = 0;
    for (auto _ : state) {
        const Clock::time_point t0 = Clock::now();
        benchmark::DoNotOptimize(listAndRead(root));
        const Clock::time_point t1 = Clock::now();
        FavoritesMenuNode menu;
        QList<QByteArray> urls;
        items = BuildFavoritesMenu(root, 0, menu, urls);
        benchmark::DoNotOptimize(menu);
        const Clock::time_point t2 = Clock::now();
        const double reference = std::chrono::duration<double, std::milli>(t1 - t0).count();
        const double scan = std::chrono::duration<double, std::milli>(t2 - t1).count();
        state.SetIterationTime(scan / 1000.0);
        scans.push_back(scan);
        references.push_back(reference);
    }
    if (items != shortcuts)
        state.SkipWithError("the scan missed shortcuts");
    // Goal: at most 1.2 times the bare loop, at every size and in both shapes.
    reportBeside(state, scans, references, "ms", false, 1.2);
    state.counters["us_per_shortcut"] = 1000.0 * median(scans) / shortcuts;
}
BENCHMARK(BM_ScanFavorites)
    ->ArgNames({"shortcuts", "spread"})
    ->ArgsProduct({{1000, 10000, 50000}, {1, 0}})
    ->UseManualTime()
    ->MinTime(2.0)
    ->Unit(benchmark::kMillisecond);

} // namespace
