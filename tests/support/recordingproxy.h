#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QTcpServer>

#include "link/recordreader.h"

class QTcpSocket;

// Sits on the link between two copies: accepts on 127.0.0.1, connects on to the target
// port, passes every byte through unchanged and records the records of each direction.
class RecordingProxy : public QObject
{
    Q_OBJECT

public:
    explicit RecordingProxy(int targetPort, QObject* parent = nullptr);
    ~RecordingProxy() override;

    int port() const { return int(m_server.serverPort()); }

    struct Record
    {
        QByteArray text;
        bool close = false;
        bool operator==(const Record&) const = default;
    };
    // Records from the side that connected, and from the target.
    QList<Record> fromClient;
    QList<Record> fromTarget;
    // The raw bytes of each direction.
    QByteArray clientBytes;
    QByteArray targetBytes;
    int connections = 0;

    static QList<QByteArray> texts(const QList<Record>& records);

private:
    void onConnection();

    QTcpServer m_server;
    int m_targetPort;
    QTcpSocket* m_client = nullptr;
    QTcpSocket* m_target = nullptr;
    RecordReader m_clientReader;
    RecordReader m_targetReader;
};
