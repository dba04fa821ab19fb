#pragma once

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include "browser/browserengine.h"

// The main() of a test that runs the real browser engine. The engine's environment must be in
// place before the application object exists, and making a profile touches the engine's
// default storage place under the user's data folder: the test's stays out of the user's.
//
// The engine goes on writing into a profile's folder after the profile is gone, until the
// application object ends, and so brings back a temporary folder that a test has removed. So
// every temporary folder of the test lies in one scratch folder, which goes only when the
// engine has ended; a test that cannot remove it fails.
#define DUOSURF_ENGINE_TEST_MAIN(TestClass)                                                        \
    int main(int argc, char** argv)                                                                \
    {                                                                                              \
        QTemporaryDir scratch(QDir::tempPath() + QStringLiteral("/duosurf-enginetest-XXXXXX"));    \
        if (!scratch.isValid())                                                                    \
            return 1;                                                                              \
        qputenv("TMPDIR", QFile::encodeName(scratch.path()));                                      \
        int result = 0;                                                                            \
        {                                                                                          \
            QTemporaryDir dataHome;                                                                \
            qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome.path()));                          \
            prepareBrowserEngine();                                                                \
            QApplication app(argc, argv);                                                          \
            TestClass test;                                                                        \
            result = QTest::qExec(&test, argc, argv);                                              \
        }                                                                                          \
        if (!scratch.remove() || QFileInfo::exists(scratch.path())) {                              \
            qWarning("Files left behind in %s", qPrintable(scratch.path()));                       \
            return result == 0 ? 1 : result;                                                       \
        }                                                                                          \
        return result;                                                                             \
    }
