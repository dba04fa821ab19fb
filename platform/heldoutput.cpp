#include "platform/heldoutput.h"

#include <algorithm>
#include <utility>
#include <vector>

#include <QCoreApplication>

namespace {

// Everything runs on the user-interface thread: the registry needs no lock.
std::vector<HeldOutput*>& held()
{
    static std::vector<HeldOutput*> outputs;
    return outputs;
}

bool g_bFlushQueued = false;

} // namespace

HeldOutput::~HeldOutput()
{
    if (m_bHeld) {
        std::vector<HeldOutput*>& outputs = held();
        outputs.erase(std::remove(outputs.begin(), outputs.end(), this), outputs.end());
    }
}

void HeldOutput::Hold()
{
    if (!m_bHeld) {
        m_bHeld = true;
        held().push_back(this);
    }
    if (!g_bFlushQueued) {
        if (QCoreApplication* app = QCoreApplication::instance()) {
            g_bFlushQueued = true;
            QMetaObject::invokeMethod(
                app,
                [] {
                    g_bFlushQueued = false;
                    FlushHeldOutput();
                },
                Qt::QueuedConnection);
        }
    }
}

void FlushHeldOutput()
{
    std::vector<HeldOutput*>& outputs = held();
    // One at a time, from the front: a flush may hold more, or end another output.
    while (!outputs.empty()) {
        HeldOutput* output = outputs.front();
        outputs.erase(outputs.begin());
        output->m_bHeld = false;
        output->FlushHeld();
    }
}
