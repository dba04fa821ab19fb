// Opening, accepting and closing the link, and the listening socket.
#include "mainwnd/maindlg.h"

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include "link/clientsocket.h"
#include "link/heldpeer.h"
#include "link/ipv4.h"
#include "link/listeningsocket.h"
#include "link/listennotice.h"
#include "link/msg.h"
#include "mainwnd/textfit.h"
#include "platform/messagebox.h"
#include "platform/outsidetext.h"
#include "platform/profile.h"
#include "securelink/keystore.h"
#include "securelink/pairingexchange.h"
#include "settings/profilekeys.h"

void CMainDlg::StartListening()
{
    const PortMapSync portMapSync(this);
    // A socket that already listens on the own port stays: closing it would reset a friend's
    // connection waiting in its queue, such as the reconnection that follows a close record.
    if (m_pListenSocket && m_pListenSocket->isListening() &&
        m_pListenSocket->localPort() == m_nMyPort)
        return;
    m_pListenSocket.reset();
    if (m_bListenFailed)
        return;
    m_pListenSocket = std::make_unique<CListeningSocket>(this);
    if (!m_pListenSocket->Create(m_nMyPort)) {
        const CListeningSocket::CreateError error = m_pListenSocket->createError();
        const QByteArray notice = ListenFailureNotice(m_nMyPort, error);
        m_bListenFailed = true;
        QueueNotice(notice, ListenFailureBoxStyle(error));
        m_pListenSocket.reset();
        return;
    }
    if (!m_pListenSocket->Listen(5))
        MessageBox("Listen socket failed", MB_OK);
}

void CMainDlg::StopListening()
{
    const PortMapSync portMapSync(this);
    m_pListenSocket.reset();
}

void CMainDlg::ConnectToFriend()
{
    CloseConnection();
    StopListening();
    m_pClientSocket = std::make_unique<CClientSocket>(this);
    if (!m_pClientSocket->Create()) {
        m_pClientSocket.reset();
        MessageBox("Socket create failed", MB_OK);
        return;
    }
    m_bInitiator = true;
    bool connected = false;
    {
        const NoticeHold hold(*this);
        connected = m_pClientSocket->Connect(dottedIPv4(m_byFriendIp), m_nFriendPort,
                                             m_services.connectTimeout);
    }
    if (!connected) {
        QueueNotice("Connection Failed.\n\nA connection to the other Duosurf failed. Check the\n"
                    "settings in Tools->Settings. Also make sure your friend's\n"
                    "Duosurf is up and running.");
        m_pClientSocket.reset();
        m_bConnected = false;
        ShowLinkState();
        UpdateData(false);
        StartListening();
        return;
    }
    m_pClientSocket->OpenArchives();
    // "SetPort:" and "CheckVersion:" below wait until the offer of TLS is answered.
    WatchLinkSecurity();
    m_pClientSocket->OfferTls(LinkIdentity(), m_services.startTlsWait, m_services.handshakeTimeout);
    m_bConnected = true;
    ShowLinkState();
    UpdateData(false);
    UpdateData(true);
    SendToPeer("SetPort:" + QByteArray::number(AnnouncedPort()));
    SendToPeer("CheckVersion:" + QByteArray::number(kProtocolVersion));
}

void CMainDlg::AcceptIncoming()
{
    PendingConnection pending =
        m_pListenSocket ? m_pListenSocket->AcceptPending() : PendingConnection();
    if (!pending.isValid())
        return;
    // An unknown peer does not take over the browser unasked.
    const bool known = m_byFriendIp != std::array<quint8, 4>{} && pending.peer == m_byFriendIp;
    if (!known) {
        // With a key of its own this side can tell a paired friend by its key, from
        // whatever address it calls.
        if (LinkIdentity())
            TakeCandidate(std::move(pending));
        else
            HoldUnknownPeer(std::move(pending));
        return;
    }
    AcceptConnection(std::move(pending));
}

void CMainDlg::AcceptConnection(PendingConnection pending)
{
    if (m_pClientSocket)
        CloseConnection();
    m_pClientSocket = std::make_unique<CClientSocket>(this);
    const IPv4Address peer = pending.peer;
    if (!m_pClientSocket->Accept(std::move(pending))) {
        m_pClientSocket.reset();
    } else {
        m_pClientSocket->OpenArchives();
        WatchLinkSecurity();
        m_pClientSocket->AwaitOffer(LinkIdentity(), m_services.startTlsWait,
                                    m_services.handshakeTimeout);
        m_bConnected = true;
        m_bSyncInProgress = false;
        m_strSyncUrl.clear();
        ShowLinkState();
        m_byFriendIp = peer;
        for (int i = 0; i < 4; ++i)
            m_services.profile->HoldProfileInt(kSettingsSection, kFriendIpKeys[size_t(i)].name,
                                               m_byFriendIp[size_t(i)]);
    }
    UpdateData(false);
}

void CMainDlg::HoldUnknownPeer(PendingConnection pending)
{
    // One question at a time; any further unknown peer is turned away at once.
    if (m_pHeldPeer)
        return;
    m_pHeldPeer = std::make_unique<HeldPeer>(std::move(pending));
    // Asked from the message loop, not from inside socket work.
    QTimer::singleShot(0, this, &CMainDlg::AskAboutHeldPeer);
}

void CMainDlg::AskAboutHeldPeer()
{
    if (!m_pHeldPeer)
        return;
    const QByteArray question = "Another Duosurf at " + m_pHeldPeer->peerText() +
                                " wants to connect to this one.\n\n"
                                "Do you want to let it browse with you?";
    // No unless the user says Yes: a stray Enter, Esc, the close box or no answer in time.
    const int answer =
        MessageBox(question, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2, m_services.holdTimeout);
    std::unique_ptr<HeldPeer> held = std::move(m_pHeldPeer);
    if (answer == IDYES && held)
        AcceptConnection(held->take());
}

void CMainDlg::CloseConnection()
{
    if (m_pClientSocket) {
        CMsg close;
        close.m_strCommand = "CloseDownConnection";
        close.m_bCloseLink = true;
        m_pClientSocket->WriteMessage(close);
        m_pClientSocket->Close();
        m_pClientSocket.reset();
    }
    m_bSyncInProgress = false;
    m_strSyncUrl.clear();
    m_bConnected = false;
    m_bInitiator = false;
    EndPairing();
    ShowLinkState();
    // No friend is linked, so none is waited for, nor any answer.
    m_strFriendWait.clear();
    m_bOwnPageUnanswered = false;
    UpdateData(false);
}

void CMainDlg::ShowLinkState()
{
    if (!m_btnConnect)
        return;
    m_btnConnect->setText(m_bConnected ? QStringLiteral("Connected") : QStringLiteral("Connect"));
    m_btnTest->setEnabled(m_bConnected);
    const LinkSecurity state = linkSecurity();
    // The padlock sits on the toggle's face, left of the caption.
    m_btnConnect->setIcon(linkSecurityIcon(state));
    m_btnConnect->setIconSize(QSize(10, 10));
    m_btnConnect->setToolTip(linkSecurityText(state));
    m_btnConnect->setAccessibleDescription(linkSecurityText(state));
    ShowTitle();
    // The padlock takes room on the toggle's face: the top row makes room for it.
    LayoutControls();
}

void CMainDlg::ShowTitle()
{
    setWindowTitle(literalWindowTitle(m_strPageTitle) + linkSecurityTitleSuffix(linkSecurity()));
}

const OwnIdentity* CMainDlg::LinkIdentity()
{
    if (!m_services.keyStore)
        return nullptr;
    const bool firstUse = !m_bIdentityLoaded;
    m_bIdentityLoaded = true;
    const OwnIdentity& identity = m_services.keyStore->identity();
    if (firstUse && !m_services.keyStore->setAsidePath().isEmpty())
        QueueNotice("The key file of this Duosurf was damaged. It was set aside as\n" +
                    QFile::encodeName(m_services.keyStore->setAsidePath()) +
                    "\nand a new key was made. Your friend will be asked to compare a code again.");
    if (!identity.isValid() && !m_bKeyFailureTold) {
        // Told once a run; every new link tries again to keep a key.
        m_bKeyFailureTold = true;
        QueueNotice("This Duosurf could not save its key in\n" +
                        QFile::encodeName(m_services.keyStore->path()) + "\n(" +
                        m_services.keyStore->writeError().toUtf8() +
                        "), so its link is not encrypted, and a paired friend's Duosurf will "
                        "refuse it.\n\nFree some space or fix that folder, then connect again.",
                    MB_OK | MB_ICONWARNING);
    }
    return identity.isValid() ? &identity : nullptr;
}

void CMainDlg::OnConnectToggle()
{
    UpdateData(true);
    ClearWaitState();
    if (m_bConnected) {
        ConnectToFriend();
    } else {
        CloseConnection();
        StartListening();
    }
}
