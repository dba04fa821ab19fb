// The reference for the benchmark's real-engine figures: the browser engine alone, with the
// same process set-up as the program (sandbox off only for root, no GPU process on the
// offscreen platform), a profile on disk and one view. It loads the address given as its
// argument at once, then every address that arrives as a line on its standard input.
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QSocketNotifier>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include "browser/browserengine.h"

int main(int argc, char* argv[])
{
    prepareBrowserEngine();
    QApplication app(argc, argv);

    QWebEngineProfile profile(QStringLiteral("bare"));
    profile.setPersistentStoragePath(QDir::homePath() + QStringLiteral("/bare-engine"));
    QWebEngineView view;
    auto* page = new QWebEnginePage(&profile, &view);
    view.setPage(page);
    view.resize(800, 600);
    view.show();
    if (argc > 1)
        page->load(QUrl(QString::fromLocal8Bit(argv[1])));

    QByteArray pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[4096];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            QCoreApplication::quit();
            return;
        }
        pending.append(buffer, n);
        for (qsizetype end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n')) {
            page->load(QUrl(QString::fromUtf8(pending.left(end))));
            pending.remove(0, end + 1);
        }
    });
    return app.exec();
}
