// The favorites scan beside a bare loop that lists every folder and reads every file of the
// same tree, at several sizes and in two shapes (100 shortcuts a folder, and all in one
// folder); and what a main window's start-up costs with 50,000 favorites beside one without.
#include <dirent.h>
#include <malloc.h>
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
#include "support/testwindow.h"

namespace {

using namespace bench;

constexpr int kPerFolder = 100;

bool writeShortcut(const QByteArray& path, int n)
{
    const QByteArray text = "[DEFAULT]\r\nBASEURL=https://example.com/\r\n[InternetShortcut]\r\n"
                            "URL=https://example.com/page/" +
                            QByteArray::number(n) + "\r\nIDList=\r\nIconIndex=0\r\n";
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, text.constData(), size_t(text.size())) == text.size();
    ::close(fd);
    return ok;
}

// shortcuts web shortcuts, kPerFolder to a folder or all in the top folder.
bool makeTree(const QByteArray& root, int shortcuts, bool spread)
{
    for (int n = 0; n < shortcuts; ++n) {
        QByteArray folder = root;
        if (spread) {
            folder += "/Folder " + QByteArray::number(n / kPerFolder);
            if (n % kPerFolder == 0 && ::mkdir(folder.constData(), 0755) != 0)
                return false;
        }
        if (!writeShortcut(folder + "/Shortcut " + QByteArray::number(n) + ".url", n))
            return false;
    }
    return true;
}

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
    if (!dir.isValid() || !makeTree(root, shortcuts, spread)) {
        state.SkipWithError("cannot build the favorites tree");
        return;
    }
    std::vector<double> scans;
    std::vector<double> references;
    std::vector<double> ratios;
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
        ratios.push_back(scan / reference);
    }
    if (items != shortcuts)
        state.SkipWithError("the scan missed shortcuts");
    // Goal: at most 1.3 times the bare loop, at every size and in both shapes.
    state.counters["scan_ms"] = median(scans);
    state.counters["list_and_read_ms"] = median(references);
    state.counters["x_list_and_read"] = median(ratios);
    state.counters["us_per_shortcut"] = 1000.0 * median(scans) / shortcuts;
}
BENCHMARK(BM_ScanFavorites)
    ->ArgNames({"shortcuts", "spread"})
    ->ArgsProduct({{1000, 10000, 50000}, {1, 0}})
    ->UseManualTime()
    ->MinTime(0.5)
    ->Unit(benchmark::kMillisecond);

// Heap memory in use by this process now, in MiB (what the allocator has handed out and
// not taken back; the resident size would hide what freed memory of an earlier run covers).
double heapInUseMiB()
{
    const struct mallinfo2 info = ::mallinfo2();
    return double(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
}

// The start-up of a main window (scripted engine) with 50,000 favorites in folders of 100,
// beside one without favorites, pair by pair. The memory is the heap that the window holds
// after its start-up, beside the same for the window without favorites.
void BM_StartupWithFavorites(benchmark::State& state)
{
    const int shortcuts = int(state.range(0));
    QTemporaryDir dir;
    const QByteArray root = QFile::encodeName(dir.path());
    if (!dir.isValid() || !makeTree(root, shortcuts, true)) {
        state.SkipWithError("cannot build the favorites tree");
        return;
    }
    std::vector<double> extraMs;
    std::vector<double> extraMiB;
    std::vector<double> withMs;
    for (auto _ : state) {
        double ms[2] = {};
        double mib[2] = {};
        for (int withFavorites = 0; withFavorites < 2; ++withFavorites) {
            TestWindow::Options options;
            options.favoritesFolder = withFavorites ? root : QByteArray();
            TestWindow w(options);
            const double before = heapInUseMiB();
            const Clock::time_point t0 = Clock::now();
            w.start();
            ms[withFavorites] =
                std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
            mib[withFavorites] = heapInUseMiB() - before;
            if (withFavorites && w->m_arrFavoriteUrls.size() != shortcuts) {
                state.SkipWithError("the window missed favorites");
                return;
            }
        }
        state.SetIterationTime(ms[1] / 1000.0);
        withMs.push_back(ms[1]);
        extraMs.push_back(ms[1] - ms[0]);
        extraMiB.push_back(mib[1] - mib[0]);
    }
    // Goal: at most 0.5 s more than without favorites.
    state.counters["startup_ms"] = median(withMs);
    state.counters["extra_ms"] = median(extraMs);
    state.counters["extra_MiB"] = median(extraMiB);
}
BENCHMARK(BM_StartupWithFavorites)
    ->ArgName("shortcuts")
    ->Arg(50000)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
