/*
 * Records requests in the caller's journal, which must outlive the mapper because the destructor
 * writes to it too.
 */
#include "support/scriptedportmapper.h"

ScriptedPortMapper::ScriptedPortMapper(Journal* journal)
    : m_journal(journal)
{}

ScriptedPortMapper::~ScriptedPortMapper()
{
    m_journal->requests.append(-1);
}

void ScriptedPortMapper::start(int port)
{
    m_journal->requests.append(port);
}

void ScriptedPortMapper::stop()
{
    m_journal->requests.append(0);
}

void ScriptedPortMapper::answer(const PortMapState& state)
{
    // Captures a copy, since the caller's state may be gone when the event loop runs this.
    QMetaObject::invokeMethod(
        this, [this, state] { emit stateChanged(state); }, Qt::QueuedConnection);
}
