#pragma once

#include <QByteArray>
#include <QPoint>
#include <QTemporaryDir>

#include <functional>

#include "support/pageserver.h"
#include "support/recordingproxy.h"
#include "support/testwindow.h"

// Two copies with the real browser engine, both started on the same page of a local web
// server: A (the side that connects) reaches B through a proxy that records every record.
class RealPair
{
public:
    static constexpr int kTimeout = 20000;

    // homePath: a path on the server, or a whole "file:" URL.
    explicit RealPair(const QByteArray& homePath);

    // Waits until done() holds, at most kTimeout, looking every few milliseconds (while the
    // engine is busy, one pass of QTest::qWaitFor can take seconds).
    static bool waitUntil(const std::function<bool()>& done);

    // Waits until both show their home page, then links A to B.
    bool link();
    // No navigation under way on either side, both wait labels empty on both, and both
    // address fields showing url.
    bool converged(const QByteArray& url);
    // The same, waited for.
    bool convergeOn(const QByteArray& url);
    // What each side shows, for a failure message.
    QByteArray describe();

    // Puts the mouse on the link at `at` in w's page (from off it, so that the page sees it
    // arrive) and waits until the page reports that href is under it.
    bool pointAt(TestWindow& w, QPoint at, const QByteArray& href);
    // A left click where the mouse is.
    void click(TestWindow& w, QPoint at);
    // The surface of w's page, which takes the mouse.
    static QWidget* surface(TestWindow& w);
    // How many times the server was asked for path.
    qsizetype fetched(const QByteArray& path) const;

    PageServer server;
    QTemporaryDir storageA;
    QTemporaryDir storageB;
    TestWindow b;
    RecordingProxy proxy;
    TestWindow a;
};
