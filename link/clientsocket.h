#pragma once

#include <QByteArray>
#include <QObject>

#include <chrono>
#include <memory>

#include "link/pendingconnection.h"
#include "link/recordreader.h"
#include "platform/heldoutput.h"

class CMainDlg;
class CMsg;
class QSocketNotifier;
class QTimer;
class TlsChannel;
struct OwnIdentity;

// The socket of the link, with its record reader and writer.
//
// Reading never blocks: the bytes of an incomplete record stay buffered until the rest
// arrives. The records written during one pass of the message loop are held and handed to
// the system together, in order, before any message loop runs again (HeldOutput); what the
// system cannot take yet waits in a bounded buffer. A failed send, a reset or the end of the
// data is reported by the next ReadMessage as a failure, which ends the link.
//
// A link can run encrypted: the initiator offers TLS with the record "StartTLS:1" before
// anything else, an acceptor that can answers with the same record, and from then on the
// records travel inside TLS. Until a side has decided how the link goes on, the records it
// writes are held, in order; a copy that does not know the offer drops it as an unknown
// command and the link goes on in the clear as it always did.
class CClientSocket : public QObject, private HeldOutput
{
    Q_OBJECT

public:
    enum class ReadResult
    {
        Record,
        Incomplete,
        Failed
    };
    enum class Security
    {
        // Not decided yet: the offer or its answer is awaited, or the handshake runs.
        Deciding,
        Plain,
        Encrypted
    };
    // The record that offers and accepts TLS.
    static constexpr char kStartTls[] = "StartTLS:1";

    explicit CClientSocket(CMainDlg* pDlg);
    ~CClientSocket() override;

    // Makes the system socket for an outgoing connection.
    bool Create();
    // Connects to the dotted IPv4 address and port. Waits for the outcome, at most timeout,
    // repainting the windows meanwhile but handling no input and no socket notifications.
    bool Connect(const QByteArray& address, int port, std::chrono::milliseconds timeout);
    // Takes over a connection accepted by the listening socket.
    bool Accept(PendingConnection pending);
    // The friend's IPv4 address as dotted decimal text; empty when unknown.
    QByteArray GetPeerName() const;
    void Close();

    // The initiator offers TLS (identity valid) and waits for the answer at most decideWait;
    // without one, or with another first record, the link goes on in the clear. A null or
    // invalid identity offers nothing.
    void OfferTls(const OwnIdentity* identity, std::chrono::milliseconds decideWait,
                  std::chrono::milliseconds handshakeTimeout);
    // The acceptor answers an offer in the first record (identity valid); any other first
    // record, or none within decideWait, leaves the link in the clear.
    void AwaitOffer(const OwnIdentity* identity, std::chrono::milliseconds decideWait,
                    std::chrono::milliseconds handshakeTimeout);
    Security security() const { return m_security; }
    // The friend's and the own key fingerprints of an encrypted link; empty otherwise.
    QByteArray peerFingerprint() const;
    QByteArray ownFingerprint() const;
    bool isTlsClient() const;
    // The link ended because TLS could not be set up with the friend.
    bool tlsFailed() const { return m_bTlsFailed; }

    void OpenArchives();
    void WriteMessage(const CMsg& msg);
    ReadResult ReadMessage(CMsg* msg);
    void AbortOutput();
    // Something for a drain to take: a whole record, an error, or unread bytes.
    bool HasPendingInput() const;
    // A drain that cannot run now holds the socket's notifications until it can.
    void SuspendNotifications();
    void ResumeNotifications();

    CMainDlg* m_pDlg;

    // Bytes waiting to be sent beyond this end the link: a friend that reads nothing must
    // not make this side hold an ever-growing queue. The record that passes the limit fails
    // the output and frees the queue; after that nothing more is queued.
    static constexpr qsizetype kMaxUnsent = 4 * 1024 * 1024;
    // Held records beyond this go to the system at once, within the pass: a long pass (a
    // drain of a big burst) must not pile up what the system would take.
    static constexpr qsizetype kMaxHeld = 64 * 1024;

signals:
    // The link has decided: it goes on in the clear or encrypted (security() tells).
    void securityDecided();

private:
    void FlushHeld() override;
    void Adopt(int fd);
    void Fill();
    void Flush();
    // Hands the queued bytes to the system, as many as it takes now.
    void SendUnsent();
    void Fail();
    void OnReceive();
    // The first record has come: an offer or answer starts TLS, anything else means plain.
    bool TakeFirstRecord(const CMsg& msg);
    void StartTls(bool client);
    void GoPlain();
    void Established();
    void FailTls();
    void AfterTls();
    void StartDecideTimer(std::chrono::milliseconds wait);
    void QueueOutput(const QByteArray& plain);

    int m_fd = -1;
    QSocketNotifier* m_readNotifier = nullptr;
    QSocketNotifier* m_writeNotifier = nullptr;
    RecordReader m_reader;
    QByteArray m_receiveBuffer;
    QByteArray m_plainBuffer;
    QByteArray m_unsent;
    bool m_bArchivesOpen = false;
    bool m_bOutputOpen = false;
    // The friend ended the data (or the connection failed): nothing more will arrive.
    bool m_bEnded = false;
    bool m_bFailed = false;

    Security m_security = Security::Plain;
    // The first record received decides how the link goes on.
    bool m_bAwaitingFirst = false;
    bool m_bOffered = false;
    const OwnIdentity* m_pIdentity = nullptr;
    std::chrono::milliseconds m_handshakeTimeout{10000};
    std::unique_ptr<TlsChannel> m_tls;
    // Records written while the link is deciding, sent once it has.
    QByteArray m_held;
    QTimer* m_decideTimer = nullptr;
    QTimer* m_handshakeTimer = nullptr;
    bool m_bTlsFailed = false;
};
