#include "platform/heldoutput.h"

#include <algorithm>
#include <vector>

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

namespace {

// Everything runs on the user-interface thread: the registry needs no lock.
std::vector<HeldOutput*>& held(HeldOutput::Stage stage)
{
    static std::vector<HeldOutput*> sends;
    static std::vector<HeldOutput*> displays;
    return stage == HeldOutput::Stage::Send ? sends : displays;
}

bool g_bSendQueued = false;

} // namespace

HeldOutput::~HeldOutput()
{
    if (m_bHeld) {
        std::vector<HeldOutput*>& outputs = held(m_stage);
        outputs.erase(std::remove(outputs.begin(), outputs.end(), this), outputs.end());
    }
}

void HeldOutput::Hold(Stage stage)
{
    if (!m_bHeld) {
        m_bHeld = true;
        m_stage = stage;
        held(stage).push_back(this);
    }
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    if (stage == Stage::Send) {
        // Sends go as soon as the loop runs again, before anything else it has to do.
        if (!g_bSendQueued) {
            g_bSendQueued = true;
            QMetaObject::invokeMethod(
                app,
                [] {
                    g_bSendQueued = false;
                    FlushHeldSends();
                },
                Qt::QueuedConnection);
        }
        return;
    }
    // What is to be shown waits for a timer of no delay, which the loop serves after the
    // sockets that are ready: the friend's answer is read before the texts are laid out.
    // An event that reaches a control with a text held shows that text first.
    static QPointer<QTimer> timer;
    if (!timer) {
        timer = new QTimer(app);
        timer->setSingleShot(true);
        timer->setInterval(0);
        QObject::connect(timer, &QTimer::timeout, app, [] { FlushHeldOutput(); });
    }
    if (!timer->isActive())
        timer->start();
}

void FlushHeldSends()
{
    std::vector<HeldOutput*>& outputs = held(HeldOutput::Stage::Send);
    // One at a time, from the front: a flush may hold more, or end another output.
    while (!outputs.empty()) {
        HeldOutput* output = outputs.front();
        outputs.erase(outputs.begin());
        output->m_bHeld = false;
        output->FlushHeld();
    }
}

void FlushHeldOutput()
{
    std::vector<HeldOutput*>& displays = held(HeldOutput::Stage::Display);
    do {
        FlushHeldSends();
        if (!displays.empty()) {
            HeldOutput* output = displays.front();
            displays.erase(displays.begin());
            output->m_bHeld = false;
            output->FlushHeld();
        }
    } while (!displays.empty() || !held(HeldOutput::Stage::Send).empty());
}
