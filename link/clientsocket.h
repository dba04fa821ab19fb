#pragma once

#include <QByteArray>
#include <QObject>

#include <chrono>

#include "link/pendingconnection.h"
#include "link/recordreader.h"
#include "platform/heldoutput.h"

class CMainDlg;
class CMsg;
class QSocketNotifier;

// The socket of the link, with its record reader and writer.
//
// Reading never blocks: the bytes of an incomplete record stay buffered until the rest
// arrives. The records written during one pass of the message loop are held and handed to
// the system together, in order, before any message loop runs again (HeldOutput); what the
// system cannot take yet waits in a bounded buffer. A failed send, a reset or the end of the
// data is reported by the next ReadMessage as a failure, which ends the link.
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

private:
    void FlushHeld() override;
    void Adopt(int fd);
    void Fill();
    void Flush();
    void Fail();
    void OnReceive();

    int m_fd = -1;
    QSocketNotifier* m_readNotifier = nullptr;
    QSocketNotifier* m_writeNotifier = nullptr;
    RecordReader m_reader;
    QByteArray m_receiveBuffer;
    QByteArray m_unsent;
    bool m_bArchivesOpen = false;
    bool m_bOutputOpen = false;
    // The friend ended the data (or the connection failed): nothing more will arrive.
    bool m_bEnded = false;
    bool m_bFailed = false;
};
