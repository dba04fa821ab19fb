/*
 * Carries out one blocking HTTP exchange over a non-blocking socket and parses the reply.
 * askRouter checks the URL, connects and sends, then alternates between receiving and parsing: the
 * whole buffer goes through HttpResponse::parseFrom again after each read, as the parser keeps no
 * state between calls. Connecting, sending and receiving share one deadline, enforced by waitFor.
 * Once the sender closes, a missing remainder becomes Bad, while a body with neither length nor
 * chunks becomes complete.
 */
#include "portmap/routerhttp.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>

#include <QList>
#include <QUrl>

namespace {

using Clock = std::chrono::steady_clock;
using Parse = HttpResponse::Parse;

HttpResponse ended(Parse parse)
{
    HttpResponse response;
    response.parse = parse;
    return response;
}

// Reads a chunk size of hexadecimal digits; false for anything else. Saturates past cap, so
// that no number of digits can overflow.
bool chunkSize(const QByteArray& text, qsizetype cap, qsizetype& size)
{
    if (text.isEmpty())
        return false;
    size = 0;
    for (const char c : text) {
        int digit = 0;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return false;
        // Past cap the value stops growing, but the remaining digits are still checked. With a cap
        // of 262144 the largest result is 262144 * 16 + 15 = 4194319, which the caller rejects as
        // too large.
        if (size <= cap)
            size = size * 16 + digit;
    }
    return true;
}

// The body of a chunked response that starts at pos, or why it is not there yet.
HttpResponse unchunk(const QByteArray& raw, qsizetype pos, bool closed, qsizetype limit)
{
    // After a close no more bytes can come, so the same gap is an error instead of a reason to
    // wait.
    const Parse notYet = closed ? Parse::Bad : Parse::Incomplete;
    HttpResponse response;
    for (;;) {
        const qsizetype eol = raw.indexOf("\r\n", pos);
        // A size line with no line end after 64 bytes is malformed, so endless digits or
        // extensions are not waited for.
        if (eol < 0)
            return ended(raw.size() - pos > 64 ? Parse::Bad : notYet);
        QByteArray sizeText = raw.mid(pos, eol - pos);
        if (const qsizetype semicolon = sizeText.indexOf(';'); semicolon >= 0)
            sizeText.truncate(semicolon);
        qsizetype size = 0;
        if (!chunkSize(sizeText.trimmed(), limit, size))
            return ended(Parse::Bad);
        // Compared with what the limit leaves: at a limit of 100 with 80 bytes decoded, a chunk of
        // hex 15 (21) is refused. This also bounds size, so size + 2 below cannot overflow.
        if (size > limit - response.body.size())
            return ended(Parse::TooLarge);
        if (size == 0) {
            // Trailers, if any, carry nothing this program reads.
            response.parse = Parse::Complete;
            return response;
        }
        pos = eol + 2;
        if (raw.size() - pos < size + 2)
            return ended(notYet);
        response.body += raw.mid(pos, size);
        pos += size;
        if (raw.mid(pos, 2) != "\r\n")
            return ended(Parse::Bad);
        pos += 2;
    }
}

// A header value or path that could split the request it goes into.
bool splitsRequest(const QByteArray& text)
{
    // The cast matters where char is signed: a byte of 0x80 or more would be negative and count as
    // below 0x20.
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

// Owns one descriptor and closes it on every return from askRouter. Copying is deleted, since two
// owners would close the same number twice; a negative value means the socket call failed.
class Socket
{
public:
    explicit Socket(int fd)
        : m_fd(fd)
    {}
    ~Socket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd;
};

// Waits until the socket is ready for events or the deadline passes.
bool waitFor(int fd, short events, Clock::time_point deadline)
{
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        // Less than a whole millisecond counts as expired. Longer waits go in slices of at most a
        // minute, and an interrupted or expired poll loops back to work out what is left.
        if (left <= 0)
            return false;
        pollfd p{fd, events, 0};
        const int r = ::poll(&p, 1, int(std::min<long long>(left, 1000 * 60)));
        if (r > 0)
            return true;
        if (r < 0 && errno != EINTR)
            return false;
    }
}

} // namespace

HttpResponse HttpResponse::parseFrom(const QByteArray& raw, bool closed, qsizetype limit)
{
    const Parse notYet = closed ? Parse::Bad : Parse::Incomplete;
    const qsizetype headerEnd = raw.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return ended(raw.size() > limit ? Parse::TooLarge : notYet);
    const QList<QByteArray> lines = raw.left(headerEnd).split('\n');
    const QByteArray statusLine = lines.first().trimmed();
    // "HTTP/1.1 200 OK": the version, then three digits.
    if (!statusLine.startsWith("HTTP/1.") || statusLine.size() < 12 || statusLine[8] != ' ')
        return ended(Parse::Bad);
    bool ok = false;
    // In "HTTP/1.1 200 OK" the space is at index 8 and the digits at 9 to 11, hence the least size
    // of 12.
    const int status = statusLine.mid(9, 3).toInt(&ok);
    if (!ok || status < 100)
        return ended(Parse::Bad);

    bool chunked = false;
    // -1 means no length was declared; a declared 0 is an empty body, complete as soon as the
    // headers end.
    qint64 length = -1;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray& line = lines[i];
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "content-length") {
            length = value.toLongLong(&ok);
            if (!ok || length < 0)
                return ended(Parse::Bad);
        } else if (name == "transfer-encoding") {
            chunked = value.toLower().contains("chunked");
        }
    }

    const qsizetype bodyStart = headerEnd + 4;
    HttpResponse response;
    // Chunked framing wins over a declared length when both are present.
    if (chunked) {
        response = unchunk(raw, bodyStart, closed, limit);
    } else if (length >= 0) {
        if (length > limit)
            return ended(Parse::TooLarge);
        if (raw.size() - bodyStart < length)
            return ended(notYet);
        response.body = raw.mid(bodyStart, qsizetype(length));
        response.parse = Parse::Complete;
    } else {
        // No length: the body ends where the router closes.
        if (!closed)
            return ended(raw.size() > limit ? Parse::TooLarge : Parse::Incomplete);
        response.body = raw.mid(bodyStart);
        response.parse = Parse::Complete;
    }
    // The limit holds for the bytes received, framing included, not only for the body.
    if (response.parse == Parse::Incomplete && raw.size() > limit)
        return ended(Parse::TooLarge);
    response.status = response.parse == Parse::Complete ? status : 0;
    return response;
}

RouterAnswer askRouter(const QByteArray& url, const QByteArray& soapAction, const QByteArray& body,
                       std::chrono::milliseconds timeout, qsizetype limit)
{
    // The outcome starts as Failed, so the early returns below need not set it.
    RouterAnswer answer;
    const Clock::time_point deadline = Clock::now() + timeout;
    const QUrl parsed(QString::fromLatin1(url), QUrl::StrictMode);
    if (!parsed.isValid() || parsed.scheme() != QLatin1String("http") || parsed.host().isEmpty())
        return answer;
    const QByteArray host = parsed.host(QUrl::FullyEncoded).toLatin1();
    const QByteArray port = QByteArray::number(parsed.port(80));
    QByteArray path = parsed.path(QUrl::FullyEncoded).toLatin1();
    if (path.isEmpty())
        path = "/";
    if (parsed.hasQuery())
        path += '?' + parsed.query(QUrl::FullyEncoded).toLatin1();
    if (splitsRequest(path) || splitsRequest(soapAction))
        return answer;

    // Numeric hosts only: the router names itself by address, and a name lookup could block
    // past the timeout.
    addrinfo hints{};
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.constData(), port.constData(), &hints, &found) != 0 || !found)
        return answer;
    // Non-blocking, because a blocking connect could outlast the deadline. Only the first address
    // found is tried.
    const Socket socket(::socket(found->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    const int connected =
        socket.fd() < 0 ? -1 : ::connect(socket.fd(), found->ai_addr, found->ai_addrlen);
    // Saved at once, since later calls may change errno.
    const int connectError = errno;
    ::freeaddrinfo(found);
    if (socket.fd() < 0)
        return answer;
    if (connected != 0) {
        if (connectError != EINPROGRESS || !waitFor(socket.fd(), POLLOUT, deadline))
            return answer;
        // Being writable only shows that the attempt has ended; SO_ERROR tells whether it
        // succeeded.
        int error = 0;
        socklen_t size = sizeof error;
        if (::getsockopt(socket.fd(), SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0)
            return answer;
    }
    // The local address is settled by connecting, so it is read only now. It stays in the answer
    // even if the exchange fails later; if it cannot be read, it is left empty and the exchange
    // goes on.
    sockaddr_storage own{};
    socklen_t ownSize = sizeof own;
    std::array<char, INET6_ADDRSTRLEN> ownText{};
    if (::getsockname(socket.fd(), reinterpret_cast<sockaddr*>(&own), &ownSize) == 0) {
        const void* bytes =
            own.ss_family == AF_INET
                ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(&own)->sin_addr)
                : static_cast<const void*>(&reinterpret_cast<const sockaddr_in6*>(&own)->sin6_addr);
        if (::inet_ntop(own.ss_family, bytes, ownText.data(), socklen_t(ownText.size())))
            answer.localAddress = ownText.data();
    }

    // Brackets keep an IPv6 host's colons apart from the port's: "fe80::1" at port 80 becomes
    // "[fe80::1]:80".
    const QByteArray hostHeader = (host.contains(':') ? '[' + host + ']' : host) + ':' + port;
    QByteArray request;
    if (soapAction.isEmpty()) {
        request =
            "GET " + path + " HTTP/1.1\r\nHost: " + hostHeader + "\r\nConnection: close\r\n\r\n";
    } else {
        request = "POST " + path + " HTTP/1.1\r\nHost: " + hostHeader +
                  "\r\nContent-Type: text/xml; charset=\"utf-8\"\r\nSOAPAction: \"" + soapAction +
                  "\"\r\nContent-Length: " + QByteArray::number(body.size()) +
                  "\r\nConnection: close\r\n\r\n" + body;
    }
    for (qsizetype sent = 0; sent < request.size();) {
        // Without MSG_NOSIGNAL, sending to a closed connection would raise SIGPIPE, which ends the
        // process by default.
        const ssize_t n = ::send(socket.fd(), request.constData() + sent,
                                 size_t(request.size() - sent), MSG_NOSIGNAL);
        if (n > 0) {
            sent += n;
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return answer;
        if (!waitFor(socket.fd(), POLLOUT, deadline))
            return answer;
    }

    QByteArray raw;
    bool closed = false;
    std::array<char, 16 * 1024> buffer{};
    for (;;) {
        // After a close parseFrom no longer returns Incomplete, so the loop ends without another
        // recv.
        const HttpResponse response = HttpResponse::parseFrom(raw, closed, limit);
        switch (response.parse) {
        case Parse::Complete:
            answer.outcome = RouterAnswer::Outcome::Ok;
            answer.status = response.status;
            answer.body = response.body;
            return answer;
        case Parse::TooLarge:
            answer.outcome = RouterAnswer::Outcome::TooLarge;
            return answer;
        case Parse::Bad:
            return answer;
        case Parse::Incomplete:
            break;
        }
        // Never more than one byte past the limit is held.
        if (raw.size() > limit) {
            answer.outcome = RouterAnswer::Outcome::TooLarge;
            return answer;
        }
        if (!waitFor(socket.fd(), POLLIN, deadline))
            return answer;
        // At least 1, since raw holds no more than limit here; a room of 0 would make recv return
        // 0 and look like a close. With a limit of 262144 and 262140 bytes held, 5 are asked for.
        const size_t room =
            size_t(std::min<qsizetype>(qsizetype(buffer.size()), limit + 1 - raw.size()));
        const ssize_t n = ::recv(socket.fd(), buffer.data(), room, 0);
        if (n > 0)
            raw.append(buffer.data(), n);
        else if (n == 0)
            closed = true;
        else if (errno != EAGAIN && errno != EINTR)
            return answer;
    }
}
