#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QHash>
#include <QObject>
#include <QTcpServer>

class QTcpSocket;

// A tiny HTTP/1.0 server on 127.0.0.1 with the pages the tests load. "/hang" never answers,
// "/drop" closes the connection without an answer. "/anchors" has, at its top, a link to its
// fragment "#x", and at "#x" a link to "/page2". "/spa" is a site that moves between its pages
// with history.pushState and serves its deep addresses ("/spa/1a"); "/spx" is one that does
// not. "/pushes-itself" moves to "/pushes-itself/moved" by script, with no user action.
class PageServer : public QObject
{
    Q_OBJECT

public:
    PageServer();

    QByteArray authority() const;
    QByteArray url(const QByteArray& path) const { return "http://" + authority() + path; }
    // The header block of every request, in arrival order.
    QByteArrayList requests;

private:
    void accept();
    void serve(QTcpSocket* socket);
    static QByteArray response(const QByteArray& path);

    QTcpServer m_server;
    QHash<QTcpSocket*, QByteArray> m_buffers;
};
