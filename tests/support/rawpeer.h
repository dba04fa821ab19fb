#pragma once

#include <QByteArray>
#include <QList>
#include <QTcpSocket>

#include "link/recordreader.h"

// A hand-driven friend on the link: writes any bytes, and reads what the window sends back.
class RawPeer
{
public:
    // Connects to 127.0.0.1:port and waits until connected.
    bool connectTo(int port);
    // The bytes of one record, as a copy of the program writes them.
    static QByteArray record(const QByteArray& text, bool close = false);
    void send(const QByteArray& bytes);
    void sendRecord(const QByteArray& text, bool close = false) { send(record(text, close)); }
    // Reads what has arrived and decodes it; returns the texts received so far.
    QList<QByteArray> received();
    bool closeReceived();
    // True once the other side has ended the connection.
    bool disconnected();

    QTcpSocket socket;
    QByteArray bytes;

private:
    RecordReader m_reader;
    QList<QByteArray> m_texts;
    bool m_closeSeen = false;
};
