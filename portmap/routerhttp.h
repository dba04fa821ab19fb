#pragma once

#include <QByteArray>

#include <chrono>

// The most bytes a router's HTTP answer may take, headers and framing included. A device
// description or a control answer is a few KiB; anything near this is no honest answer, and
// the limit keeps a host on the LAN from making this program allocate without end.
inline constexpr qsizetype kMaxRouterAnswer = 256 * 1024;

// An HTTP/1.x response parsed from the bytes received so far.
struct HttpResponse
{
    enum class Parse
    {
        Incomplete, // more bytes are needed
        Complete,   // status and body are set
        TooLarge,   // the answer declares or needs more than the limit
        Bad         // not an HTTP response
    };
    Parse parse = Parse::Incomplete;
    int status = 0;
    QByteArray body;

    // Parses raw, the bytes received; closed says the sender has closed, which ends a body
    // that has neither a length nor chunks. More than limit bytes received without a
    // complete answer give TooLarge, and so does a declared length or chunk past limit, at
    // once, before its bytes arrive.
    static HttpResponse parseFrom(const QByteArray& raw, bool closed, qsizetype limit);
};

// The outcome of one exchange with the router.
struct RouterAnswer
{
    enum class Outcome
    {
        Ok,       // status and body are set
        TooLarge, // given up past kMaxRouterAnswer
        Failed    // no connection, no answer in time, or not HTTP
    };
    Outcome outcome = Outcome::Failed;
    int status = 0;
    QByteArray body;
    // This computer's own address on the connection, dotted: the address the router sees.
    QByteArray localAddress;
};

// One HTTP exchange with a router at url ("http://" with a numeric host): a GET when
// soapAction is empty, else a SOAP POST of body with that action. Blocks for at most timeout
// and reads at most limit bytes; never resolves a host name.
RouterAnswer askRouter(const QByteArray& url, const QByteArray& soapAction, const QByteArray& body,
                       std::chrono::milliseconds timeout, qsizetype limit = kMaxRouterAnswer);
