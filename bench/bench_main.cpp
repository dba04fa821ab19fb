// The benchmark program's entry: the window benchmarks need a QApplication, headless unless
// the caller chose a platform.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QByteArray>

#include "bench/benchsupport.h"

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The figures with the real engine start processes: they run when a filter names them.
    for (int i = 1; i < argc; ++i) {
        const QByteArray argument(argv[i]);
        if (argument.startsWith("--benchmark_filter=") && argument.contains("RealEngine"))
            bench::realEngineWanted() = true;
    }
    // The benchmark's own flags are taken out first; QApplication then takes Qt's.
    benchmark::Initialize(&argc, argv);
    QApplication app(argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
