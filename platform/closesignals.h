#pragma once

#include <QObject>

class QSocketNotifier;

// Turns SIGTERM, SIGINT and SIGHUP (a desktop logout, Ctrl+C in a terminal) into a queued
// signal on the thread that made this object. The handler only writes one byte to a pipe;
// all the work happens in the event loop. One object per process.
class CloseSignals : public QObject
{
    Q_OBJECT

public:
    explicit CloseSignals(QObject* parent = nullptr);
    // Gives the three signals back their default action.
    ~CloseSignals() override;

    bool isInstalled() const { return m_notifier != nullptr; }

signals:
    void received(int signalNumber);

private:
    void onReadable();

    QSocketNotifier* m_notifier = nullptr;
};
