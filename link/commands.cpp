// The commands the two copies send each other: sending, the receiving loop and dispatch.
#include "mainwnd/maindlg.h"

#include <utility>

#include <QElapsedTimer>
#include <QPointer>
#include <QPushButton>

#include "browser/weburl.h"
#include "link/clientsocket.h"
#include "link/commandtable.h"
#include "link/msg.h"
#include "platform/heldoutput.h"
#include "platform/outsidetext.h"
#include "platform/profile.h"
#include "securelink/pairingexchange.h"
#include "settings/profilekeys.h"

namespace {

// A friend that keeps sending must not keep the window from everything else (input,
// painting, new connections, a request to end): a drain hands control back to the message
// loop after this many records or this long, whichever comes first, and goes on in the next
// pass. Records are still dispatched one after another in the order they came.
constexpr int kDrainRecords = 256;
constexpr qint64 kDrainMilliseconds = 4;
constexpr int kDrainClockEvery = 16;

} // namespace

void CMainDlg::SendToPeer(QByteArray text)
{
    if (containsBlockedText(text))
        return;
    if (!m_pClientSocket)
        return;
    CMsg msg;
    msg.m_strCommand = std::move(text);
    msg.m_bCloseLink = false;
    m_pClientSocket->WriteMessage(msg);
}

CMsg* CMainDlg::ReadIncoming(CClientSocket* socket)
{
    if (!m_pIncoming)
        m_pIncoming = std::make_unique<CMsg>();
    switch (socket->ReadMessage(m_pIncoming.get())) {
    case CClientSocket::ReadResult::Record:
        return m_pIncoming.get();
    case CClientSocket::ReadResult::Incomplete:
        return nullptr;
    case CClientSocket::ReadResult::Failed:
        // A broken link (reset, data ended inside a record, a friend gone without a word,
        // a record beyond the limits) reads as a close request with no command.
        m_pIncoming->m_bCloseLink = true;
        m_pIncoming->m_strCommand.clear();
        socket->AbortOutput();
        return m_pIncoming.get();
    }
    return nullptr;
}

void CMainDlg::DrainIncoming(CClientSocket* socket)
{
    if (socket == m_pCandidate.get()) {
        ReadCandidate();
        return;
    }
    if (m_bDraining) {
        // Commands run one after another: this data is read when the running drain ends.
        socket->SuspendNotifications();
        return;
    }
    m_bDraining = true;
    // The socket can be closed and deleted under the drain by a nested handler (a box's
    // loop); the guarded pointer tells.
    QPointer<CClientSocket> current(socket);
    QElapsedTimer spent;
    spent.start();
    int records = 0;
    while (current && current == m_pClientSocket.get()) {
        CMsg* msg = ReadIncoming(current);
        if (!msg)
            break;
        // Taken out of the shared record: a long text is held once, by its command.
        const QByteArray text = std::exchange(msg->m_strCommand, QByteArray());
        const bool close = msg->m_bCloseLink;
        DispatchCommand(text);
        if (!current || current != m_pClientSocket.get())
            break;
        if (close) {
            CloseHandling(current);
            break;
        }
        if (!current->HasPendingInput())
            break;
        // The rest waits for the next pass (below). The clock is read every few records only.
        ++records;
        if (records >= kDrainRecords ||
            (records % kDrainClockEvery == 0 && spent.hasExpired(kDrainMilliseconds)))
            break;
    }
    m_bDraining = false;
    // The answers of the whole drain go out together.
    FlushHeldSends();
    // Data that arrived for the link while this drain ran, or that it left, is read in the
    // next pass.
    if (m_pClientSocket) {
        m_pClientSocket->ResumeNotifications();
        if (m_pClientSocket->HasPendingInput()) {
            QPointer<CClientSocket> next(m_pClientSocket.get());
            QMetaObject::invokeMethod(
                this,
                [this, next] {
                    if (next && next == m_pClientSocket.get())
                        DrainIncoming(next);
                },
                Qt::QueuedConnection);
        }
    }
}

void CMainDlg::DispatchCommand(const QByteArray& text)
{
    // The pairing exchange's records count only inside TLS; on a plain link they match no
    // command below and are dropped.
    if (m_pPairing && HandlePairingRecord(text))
        return;
    const ClassifiedCommand command = classifyCommand(text);
    switch (command.command) {
    case Command::None:
    case Command::CloseDownConnection:
        break;
    case Command::SetText:
        m_bOwnPageUnanswered = false;
        m_strFriendWait = boundedText(command.payload, kMaxLabelText);
        UpdateData(false);
        break;
    case Command::SetPort:
        if (const std::optional<int> port = leadingInteger(command.payload))
            m_nFriendPort = *port;
        // Held to the end of the pass: a burst of them is one write, and an unchanged port none.
        m_services.profile->HoldProfileInt(kSettingsSection, kFriendPortKey.name, m_nFriendPort);
        UpdateData(false);
        break;
    case Command::CheckVersion: {
        // A missing number reads as 0, as the C runtime's conversion gives it.
        const int version = leadingInteger(command.payload).value_or(0);
        if (version != kProtocolVersion)
            SendToPeer("Display:Version conflict! Your version is 1." +
                       QByteArray::number(version) + " and your friends's version is 1." +
                       QByteArray::number(kProtocolVersion) +
                       ".\nPlease update to the latest version.");
        break;
    }
    case Command::Test1:
        OnTest1(command.payload);
        break;
    case Command::TestFailed:
        OnTestFailed(command.payload);
        break;
    case Command::Reset:
        ClearWaitState();
        break;
    case Command::Display:
        QueueNotice(command.payload);
        break;
    case Command::Navigate:
        // The friend may only make this browser load web pages.
        if (isWebUrl(command.payload) && TakesPeerNavigation(command.payload))
            FollowPeerNavigation(command.payload);
        break;
    }
}

void CMainDlg::CloseHandling(CClientSocket* socket)
{
    // A link whose TLS could not be set up ends like a failed connection attempt.
    if (socket->tlsFailed() && m_bInitiator)
        QueueNotice("Connection Failed.\n\nYour friend's Duosurf could not set up an encrypted "
                    "link with this one.");
    socket->Close();
    m_pClientSocket.reset();
    EndPairing();
    m_bConnected = false;
    m_bSyncInProgress = false;
    m_strSyncUrl.clear();
    ShowLinkState();
    // No friend is linked, so none is waited for, nor any answer.
    m_strFriendWait.clear();
    m_bOwnPageUnanswered = false;
    UpdateData(false);
    StartListening();
}
