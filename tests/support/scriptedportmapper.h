#pragma once

#include <QList>

#include "portmap/portmapper.h"

// A port mapper whose router the test plays: it records what the window asks, and the test
// answers with answer().
class ScriptedPortMapper : public PortMapper
{
    Q_OBJECT

public:
    struct Journal
    {
        // Every request in order: the port for a start, 0 for a stop; -1 when the mapper
        // was destroyed.
        QList<int> requests;
    };
    explicit ScriptedPortMapper(Journal* journal);
    ~ScriptedPortMapper() override;

    void start(int port) override;
    void stop() override;
    // The router's answer arrives, as from the worker: queued.
    void answer(const PortMapState& state);

private:
    Journal* m_journal;
};
