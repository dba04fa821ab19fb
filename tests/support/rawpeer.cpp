/*
 * Plays one end of the link by hand. Arriving bytes pass through the reader into the kept texts,
 * and both closeReceived() and disconnected() run that step first.
 */
#include "support/rawpeer.h"

#include <QHostAddress>

#include "link/msg.h"

bool RawPeer::connectTo(int port)
{
    socket.connectToHost(QHostAddress::LocalHost, quint16(port));
    return socket.waitForConnected(5000);
}

QByteArray RawPeer::record(const QByteArray& text, bool close)
{
    CMsg msg;
    msg.m_strCommand = text;
    msg.m_bCloseLink = close;
    QByteArray out;
    msg.Serialize(out);
    return out;
}

void RawPeer::send(const QByteArray& data)
{
    socket.write(data);
    socket.flush();
}

QList<QByteArray> RawPeer::received()
{
    const QByteArray fresh = socket.readAll();
    bytes += fresh;
    m_reader.append(fresh);
    CMsg msg;
    // One read can bring several records, so decoding goes on until the reader answers anything
    // but Ok.
    while (m_reader.next(msg) == RecordReader::Status::Ok) {
        m_texts.append(msg.m_strCommand);
        // Once a closing record has been seen, later ones do not clear this.
        m_closeSeen = m_closeSeen || msg.m_bCloseLink;
    }
    return m_texts;
}

bool RawPeer::closeReceived()
{
    received();
    return m_closeSeen;
}

bool RawPeer::disconnected()
{
    received();
    return socket.state() == QAbstractSocket::UnconnectedState;
}
