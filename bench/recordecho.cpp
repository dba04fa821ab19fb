// The reference of the records-answered figures: a bare epoll server, written in the manner
// of C, that does the least a friend's copy can do with the link's bytes. It runs as a
// process of its own, as the program does.
//
//   duosurf_recordecho echo           every byte goes back as it arrives
//   duosurf_recordecho answer HEX     the stream is cut into records (the link's framing)
//                                     and each is answered with the bytes HEX
//
// It listens on a free port of 127.0.0.1, prints that port on a line, serves one connection
// and ends when it closes.
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

struct Buffer
{
    unsigned char* data = nullptr;
    size_t size = 0;
    size_t capacity = 0;
};

void append(Buffer* b, const unsigned char* bytes, size_t n)
{
    if (b->size + n > b->capacity) {
        size_t capacity = b->capacity ? b->capacity : 65536;
        while (capacity < b->size + n)
            capacity *= 2;
        b->data = static_cast<unsigned char*>(realloc(b->data, capacity));
        if (!b->data)
            exit(3);
        b->capacity = capacity;
    }
    memcpy(b->data + b->size, bytes, n);
    b->size += n;
}

unsigned word(const unsigned char* p)
{
    return unsigned(p[0]) | unsigned(p[1]) << 8;
}

unsigned long dword(const unsigned char* p)
{
    return (unsigned long)word(p) | (unsigned long)word(p + 2) << 16;
}

// Length of the string form at p (prefix and bytes), 0 while incomplete.
size_t stringSize(const unsigned char* p, size_t n)
{
    if (n < 1)
        return 0;
    if (p[0] < 0xFF)
        return n >= 1 + size_t(p[0]) ? 1 + size_t(p[0]) : 0;
    if (n < 3)
        return 0;
    const unsigned w = word(p + 1);
    if (w < 0xFFFE)
        return n >= 3 + size_t(w) ? 3 + size_t(w) : 0;
    if (n < 7)
        return 0;
    const size_t length = dword(p + 3);
    return n >= 7 + length ? 7 + length : 0;
}

// Length of the record at p, 0 while incomplete.
size_t recordSize(const unsigned char* p, size_t n)
{
    if (n < 2)
        return 0;
    size_t at = 2;
    const size_t text = stringSize(p + at, n - at);
    if (!text)
        return 0;
    at += text;
    if (n < at + 2)
        return 0;
    unsigned long count = word(p + at);
    at += 2;
    if (count == 0xFFFF) {
        if (n < at + 4)
            return 0;
        count = dword(p + at);
        at += 4;
    }
    for (unsigned long i = 0; i < count; ++i) {
        const size_t item = stringSize(p + at, n - at);
        if (!item)
            return 0;
        at += item;
    }
    return at;
}

bool sendAll(int fd, int epoll, const unsigned char* data, size_t n)
{
    while (n > 0) {
        const ssize_t w = send(fd, data, n, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (w > 0) {
            data += w;
            n -= size_t(w);
            continue;
        }
        if (w < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        epoll_event out{};
        out.events = EPOLLOUT;
        out.data.fd = fd;
        epoll_ctl(epoll, EPOLL_CTL_MOD, fd, &out);
        epoll_event ready;
        epoll_wait(epoll, &ready, 1, 5000);
        epoll_event in{};
        in.events = EPOLLIN;
        in.data.fd = fd;
        epoll_ctl(epoll, EPOLL_CTL_MOD, fd, &in);
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    const bool answer = argc >= 3 && strcmp(argv[1], "answer") == 0;
    if (!answer && (argc < 2 || strcmp(argv[1], "echo") != 0)) {
        fprintf(stderr, "usage: %s echo | answer HEX\n", argv[0]);
        return 2;
    }
    Buffer reply;
    if (answer) {
        for (const char* h = argv[2]; h[0] && h[1]; h += 2) {
            char pair[3] = {h[0], h[1], 0};
            const unsigned char byte = (unsigned char)strtoul(pair, nullptr, 16);
            append(&reply, &byte, 1);
        }
    }

    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener < 0 || bind(listener, (sockaddr*)&address, sizeof address) != 0 ||
        listen(listener, 1) != 0 || getsockname(listener, (sockaddr*)&address, &length) != 0)
        return 1;
    printf("%d\n", ntohs(address.sin_port));
    fflush(stdout);
    const int fd = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    close(listener);
    if (fd < 0)
        return 1;
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);

    const int epoll = epoll_create1(EPOLL_CLOEXEC);
    epoll_event in{};
    in.events = EPOLLIN;
    in.data.fd = fd;
    epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &in);

    static unsigned char chunk[65536];
    Buffer pending;
    Buffer out;
    for (;;) {
        epoll_event ready;
        if (epoll_wait(epoll, &ready, 1, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        const ssize_t got = recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR))
            break;
        if (got < 0)
            continue;
        if (!answer) {
            if (!sendAll(fd, epoll, chunk, size_t(got)))
                break;
            continue;
        }
        append(&pending, chunk, size_t(got));
        size_t at = 0;
        for (size_t n; (n = recordSize(pending.data + at, pending.size - at)) != 0; at += n)
            append(&out, reply.data, reply.size);
        memmove(pending.data, pending.data + at, pending.size - at);
        pending.size -= at;
        if (out.size && !sendAll(fd, epoll, out.data, out.size))
            break;
        out.size = 0;
    }
    close(fd);
    close(epoll);
    free(pending.data);
    free(out.data);
    free(reply.data);
    return 0;
}
