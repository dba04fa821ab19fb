/*
 * Finds internet gateways by multicasting one SSDP search and collecting the description URLs that
 * come back. searchGateways owns the socket and the clock; it hands each datagram, with the dotted
 * address it came from, to gatewayLocation, which parses the headers and returns either a URL or
 * nothing. That check relies on urlIPv4Host to reduce the URL's host to the same dotted form as
 * the sender. The functions share no mutable state, and failures show only as empty results.
 */
#include "portmap/ssdpsearch.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>

#include <QUrl>

namespace {

using Clock = std::chrono::steady_clock;

// Stops before the version number, so a device answering with version 2 matches as well as one
// with version 1.
constexpr char kGatewayType[] = "urn:schemas-upnp-org:device:InternetGatewayDevice:";
constexpr char kSearch[] = "M-SEARCH * HTTP/1.1\r\n"
                           "HOST: 239.255.255.250:1900\r\n"
                           "ST: urn:schemas-upnp-org:device:InternetGatewayDevice:1\r\n"
                           "MAN: \"ssdp:discover\"\r\n"
                           "MX: 2\r\n"
                           "\r\n";
constexpr quint16 kSsdpPort = 1900;
constexpr char kSsdpGroup[] = "239.255.255.250";
// A description address longer than this is no router's.
constexpr qsizetype kMaxLocation = 256;
// Once a gateway has answered, others get this long after the last answer.
constexpr std::chrono::milliseconds kQuietAfterAnswer{300};

} // namespace

QByteArray urlIPv4Host(const QByteArray& url)
{
    const QUrl parsed(QString::fromLatin1(url), QUrl::StrictMode);
    if (!parsed.isValid() || parsed.scheme() != QLatin1String("http"))
        return {};
    const QByteArray host = parsed.host(QUrl::FullyEncoded).toLatin1();
    // The URL parser has put an IPv4 host in its dotted form already; a name stays a name.
    in_addr address{};
    if (::inet_pton(AF_INET, host.constData(), &address) != 1)
        return {};
    return host;
}

QByteArray gatewayLocation(const QByteArray& datagram, const QByteArray& sender)
{
    const QList<QByteArray> lines = datagram.split('\n');
    if (lines.isEmpty() || !lines.first().startsWith("HTTP/1.") || !lines.first().contains(" 200"))
        return {};
    QByteArray location;
    bool gateway = false;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray& line = lines[i];
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "location")
            location = value;
        else if (name == "st")
            gateway = value.startsWith(kGatewayType);
    }
    // Trimming has removed blanks at the ends, so this rejects spaces and control characters
    // inside the URL. The cast keeps bytes from 0x80 up from counting as negative, and so as
    // control characters, where char is signed.
    if (!gateway || !location.startsWith("http://") || location.size() > kMaxLocation ||
        std::any_of(location.begin(), location.end(),
                    [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f; }))
        return {};
    // An empty sender must be refused first: urlIPv4Host returns empty for a host name, and the
    // two would compare equal.
    if (sender.isEmpty() || urlIPv4Host(location) != sender)
        return {};
    return location;
}

QList<QByteArray> searchGateways(std::chrono::milliseconds timeout, int most)
{
    QList<QByteArray> locations;
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return locations;
    // Two hops, as UPnP asks: the search stays on the LAN.
    const int ttl = 2;
    ::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl);
    sockaddr_in group{};
    group.sin_family = AF_INET;
    group.sin_port = htons(kSsdpPort);
    ::inet_pton(AF_INET, kSsdpGroup, &group.sin_addr);
    const Clock::time_point deadline = Clock::now() + timeout;
    if (::sendto(fd, kSearch, sizeof kSearch - 1, 0, reinterpret_cast<const sockaddr*>(&group),
                 sizeof group) < 0) {
        ::close(fd);
        return locations;
    }
    Clock::time_point end = deadline;
    std::array<char, 1536> buffer{};
    while (locations.size() < most) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0)
            break;
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, int(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const ssize_t n = ::recvfrom(fd, buffer.data(), buffer.size(), 0,
                                     reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (n <= 0)
            continue;
        char sender[INET_ADDRSTRLEN] = {};
        if (from.sin_family != AF_INET ||
            !::inet_ntop(AF_INET, &from.sin_addr, sender, sizeof sender))
            continue;
        const QByteArray location = gatewayLocation(QByteArray(buffer.data(), n), sender);
        // Repeated answers leave before the end is moved, so a device repeating itself cannot
        // prolong the search.
        if (location.isEmpty() || locations.contains(location))
            continue;
        locations.append(location);
        // With a timeout of 2000 ms, a new location at 500 ms moves the end to 800 ms; one at 1900
        // ms leaves it at 2000.
        end = std::min(deadline, Clock::now() + kQuietAfterAnswer);
    }
    ::close(fd);
    return locations;
}
