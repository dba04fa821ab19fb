/*
 * Relays one connection between two copies and keeps what passes. Each direction has its own
 * reader, which decodes a copy of the bytes, while the bytes as read are what gets written on.
 */
#include "support/recordingproxy.h"

#include <QTcpSocket>

#include "link/msg.h"

namespace {

void collect(RecordReader& reader, const QByteArray& bytes, QList<RecordingProxy::Record>& out)
{
    reader.append(bytes);
    CMsg msg;
    while (reader.next(msg) == RecordReader::Status::Ok)
        out.append({msg.m_strCommand, msg.m_bCloseLink});
}

} // namespace

RecordingProxy::RecordingProxy(int targetPort, QObject* parent)
    : QObject(parent)
    , m_targetPort(targetPort)
{
    // Port 0 lets the system choose a free port, which port() then reports.
    m_server.listen(QHostAddress::LocalHost, 0);
    connect(&m_server, &QTcpServer::newConnection, this, &RecordingProxy::onConnection);
}

RecordingProxy::~RecordingProxy() = default;

QList<QByteArray> RecordingProxy::texts(const QList<Record>& records)
{
    QList<QByteArray> out;
    for (const Record& r : records)
        out.append(r.text);
    return out;
}

void RecordingProxy::onConnection()
{
    QTcpSocket* client = m_server.nextPendingConnection();
    if (!client)
        return;
    ++connections;
    // One link at a time: a new connection replaces the old pair.
    if (m_client) {
        m_client->deleteLater();
        m_target->deleteLater();
    }
    m_client = client;
    m_target = new QTcpSocket(this);
    // Fresh readers, so that half a record from the old connection is not joined to the first
    // bytes of the new one.
    m_clientReader = RecordReader();
    m_targetReader = RecordReader();
    QTcpSocket* target = m_target;
    target->connectToHost(QHostAddress::LocalHost, quint16(m_targetPort));
    connect(client, &QTcpSocket::readyRead, this, [this, client, target] {
        const QByteArray bytes = client->readAll();
        clientBytes += bytes;
        collect(m_clientReader, bytes, fromClient);
        // The client may write before the target is connected; QTcpSocket holds the bytes until it
        // is.
        target->write(bytes);
    });
    connect(target, &QTcpSocket::readyRead, this, [this, client, target] {
        const QByteArray bytes = target->readAll();
        targetBytes += bytes;
        collect(m_targetReader, bytes, fromTarget);
        client->write(bytes);
    });
    // An end on one side is passed to the other; disconnectFromHost() sends pending bytes before
    // it closes.
    connect(client, &QTcpSocket::disconnected, target, &QTcpSocket::disconnectFromHost);
    connect(target, &QTcpSocket::disconnected, client, &QTcpSocket::disconnectFromHost);
}
