#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "favorites/favoritesscanner.h"

namespace {

constexpr int kFolders = 100;
constexpr int kShortcutsPerFolder = 100;

// A favorites tree as a heavy user has it: 10,000 web shortcuts spread over 100 folders.
bool makeTree(const QTemporaryDir& dir)
{
    for (int f = 0; f < kFolders; ++f) {
        const QString folder = dir.filePath(QStringLiteral("Folder %1").arg(f));
        if (!QDir().mkpath(folder))
            return false;
        for (int s = 0; s < kShortcutsPerFolder; ++s) {
            QFile file(QStringLiteral("%1/Shortcut %2.url").arg(folder).arg(s));
            if (!file.open(QIODevice::WriteOnly))
                return false;
            file.write("[DEFAULT]\r\nBASEURL=https://example.com/\r\n[InternetShortcut]\r\n"
                       "URL=https://example.com/page/" +
                       QByteArray::number(f * kShortcutsPerFolder + s) +
                       "\r\nIDList=\r\nIconIndex=0\r\n");
        }
    }
    return true;
}

void BM_ScanFavoritesTree(benchmark::State& state)
{
    QTemporaryDir dir;
    if (!dir.isValid() || !makeTree(dir)) {
        state.SkipWithError("cannot build the favorites tree");
        return;
    }
    const QByteArray root = QFile::encodeName(dir.path());
    int items = 0;
    for (auto _ : state) {
        FavoritesMenuNode menu;
        QList<QByteArray> urls;
        items = BuildFavoritesMenu(root, 0, menu, urls);
        benchmark::DoNotOptimize(menu);
    }
    state.counters["items"] = items;
    state.counters["shortcuts/s"] =
        benchmark::Counter(double(items), benchmark::Counter::kIsIterationInvariantRate);
}

} // namespace

BENCHMARK(BM_ScanFavoritesTree)->Unit(benchmark::kMillisecond);
