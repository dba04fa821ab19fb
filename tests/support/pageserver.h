#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QHash>
#include <QObject>
#include <QTcpServer>

#include <functional>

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
    // Listens on 127.0.0.1 at port, or at a free port for 0. Asked as a proxy for its own
    // address, it serves its own pages.
    explicit PageServer(quint16 port = 0);

    QByteArray authority() const;
    QByteArray url(const QByteArray& path) const { return "http://" + authority() + path; }
    // The header block of every request, in arrival order.
    QByteArrayList requests;
    // The body of every request (empty for most), in the same order.
    QByteArrayList bodies;
    // A test's own answers by path, before the built-in pages: each makes the whole HTTP
    // answer from the request's header block.
    QHash<QByteArray, std::function<QByteArray(const QByteArray& head)>> routes;
    // The requests whose first line begins with this text ("POST /form ").
    qsizetype count(const QByteArray& firstLineStart) const;
    // A whole HTTP/1.0 answer.
    static QByteArray answer(const QByteArray& status, const QByteArray& headers,
                             const QByteArray& body);

private:
    void accept();
    void serve(QTcpSocket* socket);
    static QByteArray response(const QByteArray& path);

    QTcpServer m_server;
    QHash<QTcpSocket*, QByteArray> m_buffers;
};
