#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QTemporaryDir>

#include <functional>

#include "support/recordingproxy.h"
#include "support/testwindow.h"

// Two main windows with the real engine linked over loopback, and how a test drives their
// pages with the mouse.

namespace enginepair {

constexpr int kTimeout = 20000;

// A whole HTTP answer with a small page.
QByteArray html(const QByteArray& title, const QByteArray& body);
// A link over the top of the page, where the test's mouse goes.
QByteArray topLink(const QByteArray& href, const QByteArray& attributes = {});
// Window options with the real engine on that home page and storage folder.
TestWindow::Options realEngine(const QByteArray& home, const QString& storage);

// A (the connecting side) and B, both on the same home page, side by side, linked through a
// proxy that records every record.
struct Pair
{
    explicit Pair(const QByteArray& home);
    // Waits for both home pages, then links A to B.
    bool link(const QByteArray& home);
    // No navigation under way and both wait labels empty.
    static bool settled(TestWindow& w);
    bool bothSettled() { return settled(a) && settled(b); }
    QByteArrayList sentByA() const { return RecordingProxy::texts(proxy.fromClient); }
    // True when every record either side sent is a command an older copy knows, and none
    // is a close record; otherwise names the first that is not in why.
    bool onlyKnownCommands(QByteArray* why) const;

    QTemporaryDir storageA;
    QTemporaryDir storageB;
    TestWindow b;
    RecordingProxy proxy;
    TestWindow a;
};

// The surface of w's page, which takes the mouse.
QWidget* surface(TestWindow& w);
// Moves the mouse onto the top of w's page until ready() (the page reports it there), then
// clicks; false if the page never reports it.
bool clickTop(TestWindow& w, const std::function<bool()>& ready);
// A click on the link at the top of w's page, once the page reports it under the mouse.
bool clickTopLink(TestWindow& w, const QByteArray& url);
// A click on the button at the top of w's page, once the page has seen the mouse over it (its
// title becomes "Armed").
bool clickTopButton(TestWindow& w);

} // namespace enginepair
