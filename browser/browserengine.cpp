/*
 * Picks the engine's settings from the effective user and the Qt platform, and passes them on
 * through this process's environment.
 */
#include "browser/browserengine.h"

#include <unistd.h>

#include <QByteArray>
#include <QByteArrayList>
#include <QCoreApplication>

void prepareBrowserEngine()
{
    if (geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");

    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (platform == "offscreen" || platform.startsWith("offscreen:")) {
        QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
        // Compares whole words, so flags already set are kept and a second call adds nothing:
        // "--a" becomes "--a --disable-gpu".
        if (!flags.split(' ').contains("--disable-gpu")) {
            if (!flags.isEmpty())
                flags += ' ';
            flags += "--disable-gpu";
            qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
        }
    }

    // The engine's widgets share their GL context with the application's.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}
