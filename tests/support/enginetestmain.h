#pragma once

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "browser/browserengine.h"

// The main() of a test that runs the real browser engine. The engine's environment must be in
// place before the application object exists, and making a profile touches the engine's
// default storage place under the user's data folder: the test's stays out of the user's.
#define DUOSURF_ENGINE_TEST_MAIN(TestClass)                                                        \
    int main(int argc, char** argv)                                                                \
    {                                                                                              \
        QTemporaryDir dataHome;                                                                    \
        qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome.path()));                              \
        prepareBrowserEngine();                                                                    \
        QApplication app(argc, argv);                                                              \
        TestClass test;                                                                            \
        return QTest::qExec(&test, argc, argv);                                                    \
    }
