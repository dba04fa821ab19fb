// A web server on 127.0.0.1 for the real-engine figures: it notes when each request arrives
// and answers every one with the page made for its path.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QList>

#include "bench/benchsupport.h"

namespace bench {

// Start() opens the listener and runs serve() on a thread of its own, url() builds the addresses
// to load, and the wait methods block their caller until a matching request is in the log. The two
// threads meet in m_requests, which m_mutex guards and m_changed signals. Call start() once and
// before url(), which needs the port. Connections are served one at a time, so a slow one delays
// the next.
class RequestLog
{
public:
    using Page = std::function<QByteArray(const QByteArray& path)>;

    explicit RequestLog(Page page)
        : m_page(std::move(page))
    {}
    ~RequestLog()
    {
        m_stop = true;
        // Joined before the listener is closed and the members are destroyed, because serve() uses
        // them until it returns.
        if (m_thread.joinable())
            m_thread.join();
        if (m_listener >= 0)
            ::close(m_listener);
    }
    RequestLog(const RequestLog&) = delete;
    RequestLog& operator=(const RequestLog&) = delete;

    bool start()
    {
        m_listener = listenOnLoopback(m_port);
        if (m_listener < 0)
            return false;
        m_thread = std::thread([this] { serve(); });
        return true;
    }
    QByteArray url(const QByteArray& path) const
    {
        return "http://127.0.0.1:" + QByteArray::number(m_port) + path;
    }
    // When the first request for exactly this path arrived at or after since; nothing within
    // the timeout.
    std::optional<Clock::time_point>
    waitFor(const QByteArray& path, Clock::time_point since = Clock::time_point(),
            std::chrono::milliseconds timeout = std::chrono::seconds(20))
    {
        return waitUntil([&](const QByteArray& asked) { return asked == path; }, since, timeout);
    }
    // The same for the first path beginning with prefix.
    std::optional<Clock::time_point>
    waitForPrefix(const QByteArray& prefix, Clock::time_point since = Clock::time_point(),
                  std::chrono::milliseconds timeout = std::chrono::seconds(20))
    {
        return waitUntil([&](const QByteArray& asked) { return asked.startsWith(prefix); }, since,
                         timeout);
    }

private:
    template <typename Match>
    std::optional<Clock::time_point> waitUntil(const Match& match, Clock::time_point since,
                                               std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(m_mutex);
        std::optional<Clock::time_point> found;
        // The log is searched before the first wait, so a request that came earlier is found at
        // once. On a timeout it is searched once more, and found stays empty if nothing matches.
        m_changed.wait_for(lock, timeout, [&] {
            for (const auto& [path, t] : m_requests) {
                if (t >= since && match(path)) {
                    found = t;
                    return true;
                }
            }
            return false;
        });
        return found;
    }

    void serve()
    {
        while (!m_stop) {
            pollfd p{m_listener, POLLIN, 0};
            // The 50 ms limit lets the loop see m_stop while no client connects.
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const int fd = ::accept(m_listener, nullptr, nullptr);
            if (fd < 0)
                continue;
            QByteArray request;
            char buffer[4096];
            while (!request.contains("\r\n\r\n")) {
                pollfd q{fd, POLLIN, 0};
                // The 2 seconds apply to each wait for data, not to the whole request; a silent
                // client cannot hold the thread forever.
                if (::poll(&q, 1, 2000) <= 0)
                    break;
                const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                if (n <= 0)
                    break;
                request.append(buffer, n);
            }
            // Taken once reading ends and before the page is made, so the time m_page needs is not
            // counted.
            const Clock::time_point arrived = Clock::now();
            const QList<QByteArray> words = request.left(request.indexOf('\r')).split(' ');
            // "GET /a HTTP/1.1" gives "/a"; with fewer than two words value() gives an empty path,
            // which is answered but not logged.
            const QByteArray path = words.value(1);
            if (words.size() >= 2) {
                std::lock_guard lock(m_mutex);
                m_requests.emplace_back(path, arrived);
            }
            m_changed.notify_all();
            // Runs on the server thread with m_mutex released, so a slow page does not block the
            // waiting methods.
            const QByteArray page = m_page(path);
            const QByteArray response =
                "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                QByteArray::number(page.size()) + "\r\nConnection: close\r\n\r\n" + page;
            ::send(fd, response.constData(), size_t(response.size()), MSG_NOSIGNAL);
            ::close(fd);
        }
    }

    Page m_page;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    // Entries are never removed, so pass since to skip earlier requests for the same path.
    std::vector<std::pair<QByteArray, Clock::time_point>> m_requests;
};

} // namespace bench
