#include "link/clientsocket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSocketNotifier>
#include <QTimer>

#include "link/msg.h"
#include "mainwnd/maindlg.h"
#include "securelink/identity.h"
#include "securelink/tlschannel.h"

namespace {

// One receive takes what has arrived, as much as a buffer of the first size holds, or what the
// record under way still needs, up to the second: a burst of records is read with few
// receives, and the reader never holds much more than one record.
constexpr qsizetype kReceiveBuffer = 4096;
constexpr qsizetype kReceiveChunk = 64 * 1024;
// Inside TLS nothing decrypts before a whole TLS record is in: a receive takes at least the
// largest one (16 KB of text, its header and the most a cipher adds), so that a busy link
// needs one receive for each TLS record, not three.
constexpr qsizetype kTlsRecordMax = 16 * 1024 + 5 + 256;

void setOption(int fd, int level, int name, int value)
{
    ::setsockopt(fd, level, name, &value, sizeof value);
}

// Options of every link socket: no record waits for the acknowledgement of an earlier one,
// and a friend that vanished without a word is noticed within about half a minute.
void tuneLinkSocket(int fd)
{
    setOption(fd, IPPROTO_TCP, TCP_NODELAY, 1);
    setOption(fd, SOL_SOCKET, SO_KEEPALIVE, 1);
    setOption(fd, IPPROTO_TCP, TCP_KEEPIDLE, 10);
    setOption(fd, IPPROTO_TCP, TCP_KEEPINTVL, 5);
    setOption(fd, IPPROTO_TCP, TCP_KEEPCNT, 4);
    setOption(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, 30000);
}

} // namespace

CClientSocket::CClientSocket(CMainDlg* pDlg)
    : m_pDlg(pDlg)
{}

CClientSocket::~CClientSocket()
{
    Close();
}

bool CClientSocket::Create()
{
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    return m_fd >= 0;
}

bool CClientSocket::Connect(const QByteArray& address, int port, std::chrono::milliseconds timeout)
{
    if (m_fd < 0 || port < 0 || port > 65535)
        return false;
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(quint16(port));
    if (::inet_pton(AF_INET, address.constData(), &peer.sin_addr) != 1)
        return false;
    // 0.0.0.0 names no friend: Linux would take it for this computer.
    if (peer.sin_addr.s_addr == htonl(INADDR_ANY))
        return false;
    if (::connect(m_fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer) != 0 &&
        errno != EINPROGRESS)
        return false;

    // Wait for the outcome. The windows go on repainting, but input and socket notifications
    // wait until the attempt is over, as with a blocking connect (the caller holds the
    // window's notices for as long).
    const QDeadlineTimer deadline(timeout);
    FlushHeldOutput();
    bool connected = false;
    for (;;) {
        pollfd p{m_fd, POLLOUT, 0};
        const int ready = ::poll(&p, 1, 10);
        if (ready > 0) {
            int error = 0;
            socklen_t length = sizeof error;
            ::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &error, &length);
            connected = error == 0;
            break;
        }
        if (ready < 0 && errno != EINTR)
            break;
        if (deadline.hasExpired())
            break;
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents |
                                        QEventLoop::ExcludeSocketNotifiers);
    }
    if (connected)
        Adopt(m_fd);
    return connected;
}

bool CClientSocket::Accept(PendingConnection pending)
{
    if (!pending.isValid())
        return false;
    Close();
    Adopt(pending.release());
    return true;
}

void CClientSocket::Adopt(int fd)
{
    m_fd = fd;
    tuneLinkSocket(m_fd);
    m_readNotifier = new QSocketNotifier(qintptr(m_fd), QSocketNotifier::Read, this);
    connect(m_readNotifier, &QSocketNotifier::activated, this, &CClientSocket::OnReceive);
    m_writeNotifier = new QSocketNotifier(qintptr(m_fd), QSocketNotifier::Write, this);
    m_writeNotifier->setEnabled(false);
    connect(m_writeNotifier, &QSocketNotifier::activated, this, &CClientSocket::Flush);
}

QByteArray CClientSocket::GetPeerName() const
{
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    if (m_fd < 0 || ::getpeername(m_fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0)
        return {};
    char text[INET_ADDRSTRLEN] = {};
    if (!::inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text))
        return {};
    return QByteArray(text);
}

void CClientSocket::Close()
{
    for (QTimer* timer : {m_decideTimer, m_handshakeTimer}) {
        if (timer)
            timer->stop();
    }
    if (m_security == Security::Deciding) {
        // Nothing held goes out before the link has decided how: the friend sees the
        // connection end, which ends the link there too.
        m_held = QByteArray();
    }
    // What this pass wrote goes first, the close record among it.
    Flush();
    if (m_tls && m_security == Security::Encrypted && m_fd >= 0 && !m_bFailed) {
        m_tls->shutdown();
        m_unsent += m_tls->takeOutgoing();
        Flush();
    }
    // Notifiers may be running this socket's own notification: let them go later.
    for (QSocketNotifier** notifier : {&m_readNotifier, &m_writeNotifier}) {
        if (*notifier) {
            (*notifier)->setEnabled(false);
            (*notifier)->setParent(nullptr);
            (*notifier)->deleteLater();
            *notifier = nullptr;
        }
    }
    if (m_fd >= 0) {
        // Take what is still unread first: closing with unread data would reset the
        // connection and could cost the friend the close record just sent.
        ::shutdown(m_fd, SHUT_WR);
        char discard[4096];
        while (::recv(m_fd, discard, sizeof discard, MSG_DONTWAIT) > 0) {
        }
        ::close(m_fd);
        m_fd = -1;
    }
    m_bOutputOpen = false;
}

void CClientSocket::OpenArchives()
{
    m_bArchivesOpen = true;
    m_bOutputOpen = true;
}

void CClientSocket::WriteMessage(const CMsg& msg)
{
    // Once the output has failed nothing more is queued: the link is ending.
    if (!m_bOutputOpen || m_fd < 0 || m_bFailed)
        return;
    if (msg.m_bCloseLink && m_bAwaitingFirst) {
        // Closed before anything was decided: the close record goes in the clear, as to a
        // copy that knows no TLS, and what was held is dropped unsent.
        m_held = QByteArray();
        msg.Serialize(m_unsent);
        m_bAwaitingFirst = false;
        m_security = Security::Plain;
        Flush();
        return;
    }
    // Plain records go straight to the queue; on an encrypted link they gather for one
    // TLS record per pass; while the link decides they wait.
    msg.Serialize(m_security == Security::Plain ? m_unsent : m_held);
    if (m_unsent.size() + m_held.size() > kMaxUnsent) {
        Fail();
        return;
    }
    if (m_security == Security::Deciding)
        return;
    if (m_unsent.size() + m_held.size() >= kMaxHeld)
        Flush();
    else
        Hold();
}

void CClientSocket::OfferTls(const OwnIdentity* identity, std::chrono::milliseconds decideWait,
                             std::chrono::milliseconds handshakeTimeout)
{
    if (!identity || !identity->isValid() || m_fd < 0)
        return;
    m_pIdentity = identity;
    m_handshakeTimeout = handshakeTimeout;
    m_security = Security::Deciding;
    m_bAwaitingFirst = true;
    m_bOffered = true;
    CMsg offer;
    offer.m_strCommand = kStartTls;
    offer.Serialize(m_unsent);
    Flush();
    // A copy that does not know the offer answers nothing to it (or sends something else
    // first): after this long the link goes on as it always did.
    StartDecideTimer(decideWait);
}

void CClientSocket::StartDecideTimer(std::chrono::milliseconds wait)
{
    m_decideTimer = new QTimer(this);
    m_decideTimer->setSingleShot(true);
    // A coarse timer may fire up to 5 % early: the wait is a promise to older copies.
    m_decideTimer->setTimerType(Qt::PreciseTimer);
    connect(m_decideTimer, &QTimer::timeout, this, [this] {
        if (m_bAwaitingFirst) {
            m_bAwaitingFirst = false;
            GoPlain();
        }
    });
    m_decideTimer->start(wait);
}

void CClientSocket::AwaitOffer(const OwnIdentity* identity, std::chrono::milliseconds decideWait,
                               std::chrono::milliseconds handshakeTimeout)
{
    if (m_fd < 0)
        return;
    m_pIdentity = identity && identity->isValid() ? identity : nullptr;
    m_handshakeTimeout = handshakeTimeout;
    m_security = Security::Deciding;
    m_bAwaitingFirst = true;
    m_bOffered = false;
    // A record of this side's sent before the friend's offer is read would tell the friend
    // that this copy knows no TLS; a friend that says nothing at all is taken as plain.
    StartDecideTimer(decideWait);
}

QByteArray CClientSocket::peerFingerprint() const
{
    return m_tls && m_security == Security::Encrypted ? m_tls->peerFingerprint() : QByteArray();
}

QByteArray CClientSocket::ownFingerprint() const
{
    return m_tls && m_security == Security::Encrypted ? m_tls->ownFingerprint() : QByteArray();
}

bool CClientSocket::isTlsClient() const
{
    return m_tls && m_tls->role() == TlsChannel::Role::Client;
}

bool CClientSocket::TakeFirstRecord(const CMsg& msg)
{
    m_bAwaitingFirst = false;
    if (m_decideTimer)
        m_decideTimer->stop();
    if (m_pIdentity && !msg.m_bCloseLink && msg.m_strCommand == kStartTls) {
        if (!m_bOffered) {
            CMsg answer;
            answer.m_strCommand = kStartTls;
            answer.Serialize(m_unsent);
            Flush();
        }
        StartTls(m_bOffered);
        return true;
    }
    GoPlain();
    return false;
}

void CClientSocket::StartTls(bool client)
{
    m_tls = std::make_unique<TlsChannel>(
        client ? TlsChannel::Role::Client : TlsChannel::Role::Server, *m_pIdentity);
    m_handshakeTimer = new QTimer(this);
    m_handshakeTimer->setSingleShot(true);
    m_handshakeTimer->setTimerType(Qt::PreciseTimer);
    connect(m_handshakeTimer, &QTimer::timeout, this, [this] {
        if (m_security == Security::Deciding)
            FailTls();
    });
    m_handshakeTimer->start(m_handshakeTimeout);
    if (client)
        m_tls->start();
    // What came behind the offer's record is already TLS.
    const QByteArray rest = m_reader.takeUnread();
    QByteArray plain;
    m_tls->receive(rest, plain);
    m_reader.append(plain);
    AfterTls();
}

void CClientSocket::AfterTls()
{
    m_unsent += m_tls->takeOutgoing();
    switch (m_tls->state()) {
    case TlsChannel::State::Handshaking:
        Flush();
        break;
    case TlsChannel::State::Established:
        // The records written meanwhile stay held for the end of the pass, so that a pass
        // answering many records sends one TLS record, not one for each receive.
        if (m_security == Security::Deciding)
            Established();
        else
            SendUnsent();
        break;
    case TlsChannel::State::Failed:
        if (m_security == Security::Deciding)
            FailTls();
        else
            Fail();
        break;
    case TlsChannel::State::Closed:
        Flush();
        m_bEnded = true;
        break;
    }
}

void CClientSocket::Established()
{
    m_security = Security::Encrypted;
    if (m_handshakeTimer)
        m_handshakeTimer->stop();
    Flush();
    emit securityDecided();
}

void CClientSocket::GoPlain()
{
    m_security = Security::Plain;
    m_unsent += m_held;
    m_held = QByteArray();
    Flush();
    emit securityDecided();
}

void CClientSocket::FailTls()
{
    m_bTlsFailed = true;
    Fail();
}

void CClientSocket::FlushHeld()
{
    Flush();
}

void CClientSocket::Flush()
{
    if (m_security == Security::Encrypted && !m_held.isEmpty() && m_tls && !m_bFailed) {
        if (!m_tls->send(m_held)) {
            Fail();
            return;
        }
        m_held = QByteArray();
        m_unsent += m_tls->takeOutgoing();
    }
    SendUnsent();
}

void CClientSocket::SendUnsent()
{
    while (!m_unsent.isEmpty() && m_fd >= 0 && !m_bFailed) {
        const ssize_t sent = ::send(m_fd, m_unsent.constData(), size_t(m_unsent.size()),
                                    MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
            m_unsent.remove(0, sent);
        } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            break;
        } else if (sent < 0 && errno == EINTR) {
            continue;
        } else {
            Fail();
            return;
        }
    }
    if (m_writeNotifier)
        m_writeNotifier->setEnabled(!m_unsent.isEmpty() && !m_bFailed);
}

void CClientSocket::Fail()
{
    if (m_bFailed)
        return;
    m_bFailed = true;
    m_bEnded = true;
    // Frees the queue's memory too.
    m_unsent = QByteArray();
    m_held = QByteArray();
    // The link ends through the drain's close handling, from the event loop rather than
    // from inside whatever handler was sending.
    QMetaObject::invokeMethod(
        this, [this] { m_pDlg->DrainIncoming(this); }, Qt::QueuedConnection);
}

void CClientSocket::Fill()
{
    while (!m_bEnded && m_fd >= 0) {
        const qsizetype wanted =
            std::clamp<qsizetype>(std::max(m_reader.bytesWanted(), m_tls ? kTlsRecordMax : 0),
                                  kReceiveBuffer, kReceiveChunk);
        // One buffer for every receive of the link, grown to the largest piece asked for.
        if (m_receiveBuffer.size() < wanted)
            m_receiveBuffer.resize(wanted);
        const ssize_t got = ::recv(m_fd, m_receiveBuffer.data(), size_t(wanted), MSG_DONTWAIT);
        if (got > 0 && m_tls) {
            // One buffer for the decrypted text too, kept from receive to receive.
            m_plainBuffer.resize(0);
            m_tls->receive(QByteArrayView(m_receiveBuffer.constData(), got), m_plainBuffer);
            m_reader.append(m_plainBuffer);
            AfterTls();
            if (m_reader.bytesWanted() == 0 || m_bFailed)
                return;
        } else if (got > 0) {
            m_reader.append(QByteArrayView(m_receiveBuffer.constData(), got));
            if (m_reader.bytesWanted() == 0)
                return;
        } else if (got == 0) {
            m_bEnded = true;
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            return;
        } else if (errno != EINTR) {
            m_bEnded = true;
            m_bFailed = true;
        }
    }
}

CClientSocket::ReadResult CClientSocket::ReadMessage(CMsg* msg)
{
    if (!m_bArchivesOpen)
        return ReadResult::Incomplete;
    for (;;) {
        switch (m_reader.next(*msg)) {
        case RecordReader::Status::Ok:
            if (m_bAwaitingFirst && TakeFirstRecord(*msg))
                continue;
            return ReadResult::Record;
        case RecordReader::Status::Bad:
            return ReadResult::Failed;
        case RecordReader::Status::Incomplete:
            break;
        }
        if (m_bEnded)
            return ReadResult::Failed;
        const qsizetype before = m_reader.bufferedSize();
        Fill();
        if (m_reader.bufferedSize() == before && !m_bEnded)
            return ReadResult::Incomplete;
    }
}

void CClientSocket::AbortOutput()
{
    m_bOutputOpen = false;
    m_unsent = QByteArray();
    m_held = QByteArray();
}

bool CClientSocket::HasPendingInput() const
{
    if (!m_bArchivesOpen)
        return false;
    if (m_bEnded || m_reader.isBad())
        return true;
    if (m_reader.hasBufferedBytes() && m_reader.bytesWanted() == 0)
        return true;
    int available = 0;
    return m_fd >= 0 && ::ioctl(m_fd, FIONREAD, &available) == 0 && available > 0;
}

void CClientSocket::SuspendNotifications()
{
    if (m_readNotifier)
        m_readNotifier->setEnabled(false);
}

void CClientSocket::ResumeNotifications()
{
    if (m_readNotifier)
        m_readNotifier->setEnabled(true);
}

void CClientSocket::OnReceive()
{
    // The drain may delete this socket: nothing of it is touched afterwards.
    m_pDlg->DrainIncoming(this);
}
