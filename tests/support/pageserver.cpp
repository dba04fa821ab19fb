/*
 * A small HTTP server on localhost that gives browser tests known pages. accept() ties each new
 * connection to serve(), which gathers the bytes per socket until a request is complete, records
 * it in requests and bodies, and answers it. A route registered for the path comes first, then the
 * two paths that misbehave on purpose, then the built-in pages of response(). An answered
 * connection is closed, so the next request needs a new one.
 */
#include "support/pageserver.h"

#include <QHostAddress>
#include <QTcpSocket>

namespace {

QByteArray page(const QByteArray& title, const QByteArray& body)
{
    return "<html><head><title>" + title + "</title></head><body style='margin:0'>" + body +
           "</body></html>";
}

// Adds an iframe with the given source a little after the page's load event.
QByteArray lateFrame(const QByteArray& src)
{
    return page("Late", "<script>window.addEventListener('load', function () {"
                        " setTimeout(function () { var f = document.createElement('iframe');"
                        " f.src = '" +
                            src + "'; document.body.appendChild(f); }, 300); });</script>");
}

// A site that moves between its pages with history.pushState. Link "a" (at the top, 100 pixels
// high) goes from page N to page N+1a, link "b" (below it) to N+1b; the title is "SPA " and the
// path. The server gives the same page for every address under base when it serves the deep
// addresses, and 404 for them when not.
QByteArray singlePageSite(const QByteArray& base)
{
    // The first number in the path decides the links: at /spa/3a they lead to /spa/4a and /spa/4b,
    // and at /spa, which has none, to /spa/1a and /spa/1b. Going back runs show() again, which
    // recomputes title and links from the address.
    return page("SPA", "<a id='a' style='display:block;height:100px'>a</a>"
                       "<a id='b' style='display:block;height:100px'>b</a><script>"
                       "function show() { var m = location.pathname.match(/\\/(\\d+)/);"
                       " var n = m ? parseInt(m[1]) : 0;"
                       " document.title = 'SPA ' + location.pathname;"
                       " document.getElementById('a').href = '" +
                           base +
                           "/' + (n + 1) + 'a';"
                           " document.getElementById('b').href = '" +
                           base +
                           "/' + (n + 1) + 'b'; }"
                           "function go(e) { e.preventDefault(); history.pushState({}, '', "
                           "this.href); show(); }"
                           "document.getElementById('a').onclick = go;"
                           "document.getElementById('b').onclick = go;"
                           "window.onpopstate = show;"
                           "history.replaceState({}, '', location.href); show();</script>");
}

} // namespace

PageServer::PageServer(quint16 port)
{
    m_server.listen(QHostAddress::LocalHost, port);
    connect(&m_server, &QTcpServer::newConnection, this, &PageServer::accept);
}

QByteArray PageServer::authority() const
{
    return "127.0.0.1:" + QByteArray::number(m_server.serverPort());
}

void PageServer::accept()
{
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { serve(socket); });
    }
}

void PageServer::serve(QTcpSocket* socket)
{
    // One buffer per socket, since a request may come in several pieces; serve() runs again as
    // they arrive and returns early until header block and body are in.
    QByteArray& buffer = m_buffers[socket];
    buffer += socket->readAll();
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0)
        return;
    const QByteArray head = buffer.left(end);
    // A form's body follows the header block.
    qsizetype length = 0;
    for (const QByteArray& line : head.split('\n')) {
        if (line.toLower().startsWith("content-length:"))
            length = line.mid(15).trimmed().toLongLong();
    }
    if (buffer.size() < end + 4 + length)
        return;
    const QByteArray body = buffer.mid(end + 4, length);
    // head and body are copies and outlive this entry, but the buffer reference is invalid from
    // here on.
    m_buffers.remove(socket);
    // Both lists grow together, so bodies holds at each index the body of that request, empty for
    // one without.
    requests.append(head);
    bodies.append(body);
    // The second word of the request line: GET /page1 HTTP/1.1 gives /page1. A query stays part of
    // the path, and a line without a second word gives an empty one.
    QByteArray path = head.split(' ').value(1);
    // Asked as a proxy, for its own pages: the absolute address names them.
    if (const QByteArray self = "http://" + authority(); path.startsWith(self + '/'))
        path = path.mid(self.size());
    // Routes come first and so can replace a built-in page. What the handler returns is sent
    // unchanged, so it must be a complete response with status line and headers.
    if (const auto route = routes.constFind(path); route != routes.constEnd()) {
        socket->write((*route)(head));
        socket->disconnectFromHost();
        return;
    }
    // The request is recorded, but the connection stays open without a byte of answer.
    if (path == "/hang")
        return;
    // abort() closes at once, so the client loses the connection without any response.
    if (path == "/drop") {
        socket->abort();
        return;
    }
    socket->write(response(path));
    socket->disconnectFromHost();
}

// Matches by prefix: GET /child counts /child-late as well, unless a space follows the path in
// firstLineStart.
qsizetype PageServer::count(const QByteArray& firstLineStart) const
{
    qsizetype n = 0;
    for (const QByteArray& request : requests)
        n += request.startsWith(firstLineStart);
    return n;
}

// Each line in headers must end with its own line break, as Content-Length follows directly; empty
// headers are fine.
QByteArray PageServer::answer(const QByteArray& status, const QByteArray& headers,
                              const QByteArray& body)
{
    return "HTTP/1.0 " + status + "\r\n" + headers +
           "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" +
           body;
}

QByteArray PageServer::response(const QByteArray& path)
{
    QByteArray status = "200 OK";
    QByteArray headers;
    QByteArray body;
    // /spa serves its deep addresses as well, so reloading /spa/1a works, while /spx/1a falls
    // through to the 404.
    if (path == "/spa" || path.startsWith("/spa/"))
        body = singlePageSite("/spa");
    else if (path == "/spx")
        body = singlePageSite("/spx");
    else if (path == "/pushes-itself")
        body = page("Pushes itself", "<script>setTimeout(function () {"
                                     " history.pushState({}, '', '/pushes-itself/moved'); },"
                                     " 300);</script>");
    else if (path == "/page1")
        body = page("Page One", "one");
    else if (path == "/page2")
        body = page("Page Two", "two");
    else if (path == "/redirect") {
        status = "302 Found";
        headers = "Location: /page2\r\n";
    } else if (path == "/framed")
        body = page("Framed", "<iframe src='/child'></iframe>");
    else if (path == "/child" || path == "/child-late")
        body = page("Child", "child");
    else if (path == "/late")
        body = lateFrame("/child-late");
    else if (path == "/late-hang")
        body = lateFrame("/hang");
    else if (path == "/late-drop")
        body = lateFrame("/drop");
    else if (path == "/newwin")
        body = page("New window", "<a target='_blank' href='/page2' "
                                  "style='display:block;height:200px'>new window</a>");
    else if (path == "/anchors")
        body = page("Anchors", "<a href='#x' style='display:block;height:200px'>jump</a>"
                               "<div style='height:3000px'></div><a id='x' href='/page2' "
                               "style='display:block;height:200px'>on</a>"
                               "<div style='height:3000px'></div>");
    else if (path == "/setcookie") {
        headers = "Set-Cookie: who=first; Max-Age=3600; Path=/\r\n";
        body = page("Cookie", "cookie");
    } else {
        // Paths are compared whole, so /page1?x ends here too; the body stays empty.
        status = "404 Not Found";
    }
    return "HTTP/1.0 " + status + "\r\nContent-Type: text/html\r\n" + headers +
           "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" +
           body;
}
