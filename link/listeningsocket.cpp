/*
 * Binds a non-blocking IPv4 socket, listens on it and passes each readiness signal to the main
 * dialog, which calls back into AcceptPending to take the connection. Create must succeed before
 * Listen, and Listen makes the notifier that isListening tests. Close releases both the descriptor
 * and the notifier and can be repeated, since it resets them to -1 and null.
 */
#include "link/listeningsocket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>

#include "link/ipv4.h"
#include "mainwnd/maindlg.h"

CListeningSocket::CListeningSocket(CMainDlg* pDlg)
    : m_pDlg(pDlg)
{}

CListeningSocket::~CListeningSocket()
{
    Close();
}

bool CListeningSocket::Create(int port)
{
    m_createError = CreateError::None;
    if (port < 0 || port > 65535) {
        m_createError = CreateError::InvalidPort;
        return false;
    }
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (m_fd < 0) {
        m_createError = CreateError::Other;
        return false;
    }
    const int on = 1;
    ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(quint16(port));
    if (::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        // Saved before ::close, which may change errno.
        const int error = errno;
        m_createError = error == EADDRINUSE ? CreateError::InUse
                        : error == EACCES   ? CreateError::NeedsPrivilege
                                            : CreateError::Other;
        ::close(m_fd);
        m_fd = -1;
        return false;
    }
    return true;
}

bool CListeningSocket::Listen(int backlog)
{
    if (m_fd < 0 || ::listen(m_fd, backlog) != 0)
        return false;
    m_notifier = new QSocketNotifier(qintptr(m_fd), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &CListeningSocket::OnAccept);
    return true;
}

PendingConnection CListeningSocket::AcceptPending()
{
    if (m_fd < 0)
        return {};
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    const int fd =
        ::accept4(m_fd, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0)
        return {};
    return PendingConnection(fd, unpackIPv4(ntohl(peer.sin_addr.s_addr)));
}

void CListeningSocket::Close()
{
    // The socket may be closed from inside its own notification: let the notifier go later.
    if (m_notifier) {
        // Watching stops before the descriptor is closed, as the system may reuse its number at
        // once.
        m_notifier->setEnabled(false);
        // Without a parent the notifier can outlive this object until the event loop deletes it.
        m_notifier->setParent(nullptr);
        m_notifier->deleteLater();
        m_notifier = nullptr;
    }
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

int CListeningSocket::localPort() const
{
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (m_fd < 0 || ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return -1;
    return ntohs(address.sin_port);
}

void CListeningSocket::OnAccept()
{
    // One connection is taken per signal; others still queued keep the socket readable, so the
    // notifier fires again.
    m_pDlg->AcceptIncoming();
}
