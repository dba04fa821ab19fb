// How the window treats the link's security: the pairing of the friend's key on an encrypted
// link, a changed key, and a paired friend's link that comes up in the clear.
#include "mainwnd/maindlg.h"

#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include "link/clientsocket.h"
#include "link/ipv4.h"
#include "link/pendingconnection.h"
#include "link/msg.h"
#include "platform/messagebox.h"
#include "platform/profile.h"
#include "securelink/pairingcode.h"
#include "securelink/pairingexchange.h"
#include "settings/profilekeys.h"

QByteArray CMainDlg::PairedFingerprint() const
{
    const QByteArray hex =
        m_services.profile->GetProfileString(kPairedFriendSection, kPairedFingerprintKey, {});
    const QByteArray bytes = pairing::fromHex32(hex);
    return bytes;
}

void CMainDlg::ForgetPairedFriend()
{
    m_services.profile->WriteProfileString(kPairedFriendSection, kPairedFingerprintKey, {});
    m_bLinkPaired = false;
    ShowLinkState();
}

CMainDlg::LinkSecurity CMainDlg::linkSecurity() const
{
    if (!m_pClientSocket || !m_bConnected)
        return LinkSecurity::None;
    switch (m_pClientSocket->security()) {
    case CClientSocket::Security::Deciding:
        return LinkSecurity::Deciding;
    case CClientSocket::Security::Plain:
        return LinkSecurity::Plain;
    case CClientSocket::Security::Encrypted:
        break;
    }
    return m_bLinkPaired ? LinkSecurity::EncryptedPaired : LinkSecurity::EncryptedUnpaired;
}

void CMainDlg::WatchLinkSecurity()
{
    // Called inside the socket's own read: records behind the handshake (the friend's
    // commitment) are dispatched in the same drain, so the exchange must exist at once.
    connect(m_pClientSocket.get(), &CClientSocket::securityDecided, this,
            [this, socket = m_pClientSocket.get()] { OnLinkSecurityDecided(socket); });
}

void CMainDlg::OnLinkSecurityDecided(CClientSocket* socket,
                                     std::unique_ptr<PairingExchange> finished)
{
    if (socket != m_pClientSocket.get())
        return;
    ShowLinkState();
    const QByteArray paired = PairedFingerprint();
    const bool friendAddress = socket->GetPeerName() == dottedIPv4(m_byFriendIp);
    // Ending the link waits for the event loop: the socket is still reading.
    const auto endLink = [this, guard = QPointer<CClientSocket>(socket)](QByteArray notice) {
        QTimer::singleShot(0, this, [this, guard, notice] {
            if (!guard || guard != m_pClientSocket.get())
                return;
            CloseConnection();
            StartListening();
            if (!notice.isEmpty())
                QueueNotice(notice);
        });
    };
    if (socket->security() == CClientSocket::Security::Plain) {
        // A paired friend's copy encrypts: a plain link from its address is an old copy or
        // someone between the two, and is never taken quietly.
        if (!paired.isEmpty() && friendAddress)
            endLink("The link to your friend was refused: your friend's Duosurf did not "
                    "encrypt it.\nThat happens with an old Duosurf, or when someone is "
                    "between you.\n\nTo link anyway, use \"Forget the paired friend\" in "
                    "Tools->Settings.");
        return;
    }
    if (socket->security() != CClientSocket::Security::Encrypted)
        return;
    const QByteArray own = socket->ownFingerprint();
    const QByteArray peer = socket->peerFingerprint();
    const bool client = socket->isTlsClient();
    m_bChangedKey = !paired.isEmpty() && peer != paired && friendAddress;
    if (finished) {
        // Run while the caller was judged: its code is known, and it is compared next.
        m_pPairing = std::move(finished);
        OnPairingDone();
        return;
    }
    m_pPairing = std::make_unique<PairingExchange>(client, client ? own : peer, client ? peer : own,
                                                   peer == paired);
    for (const QByteArray& text : m_pPairing->start())
        SendToPeer(text);
    if (m_pPairing->hasFailed())
        endLink({});
}

bool CMainDlg::HandlePairingRecord(const QByteArray& text)
{
    QList<QByteArray> answers;
    const PairingExchange::Result result = m_pPairing->receive(text, &answers);
    if (result == PairingExchange::Result::NotMine)
        return false;
    if (result == PairingExchange::Result::Failed) {
        // A wrong reveal or a record out of turn: someone is playing with the exchange.
        CloseConnection();
        StartListening();
        return true;
    }
    for (const QByteArray& answer : answers)
        SendToPeer(answer);
    if (result == PairingExchange::Result::Done)
        OnPairingDone();
    return true;
}

void CMainDlg::OnPairingDone()
{
    if (m_pPairing->weKnowFriend() && m_pPairing->friendKnowsUs()) {
        m_bLinkPaired = true;
        ShowLinkState();
    } else {
        // Asked from the message loop, not from inside the drain.
        QTimer::singleShot(0, this, &CMainDlg::AskAboutPairing);
    }
}

void CMainDlg::AskAboutPairing()
{
    if (m_bPairingBoxOpen || !m_pPairing || !m_pPairing->isDone() || !m_pClientSocket)
        return;
    QPointer<CClientSocket> link(m_pClientSocket.get());
    const QByteArray fingerprint = link->peerFingerprint();
    QByteArray text;
    if (m_bChangedKey)
        text = "Your friend's Duosurf has a new key. That happens when it was installed anew, or "
               "when someone is between you. Compare the code.\n\n";
    text += "Check that your friend's Duosurf shows the same code (tell it to each other by "
            "phone or in person). Is it the same?";
    // No unless the user says Yes: a stray Enter must not take a key nobody compared.
    MessageBoxRequest request{text, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2, {}, link};
    // The code is what both users compare: it stands above the text, large.
    request.headline = "Pairing code:  " + pairing::formatCode(m_pPairing->code());
    m_bPairingBoxOpen = true;
    const int answer = MessageBox(request);
    m_bPairingBoxOpen = false;
    // The box ends with the link; its answer then concerns nothing.
    if (!link || link != m_pClientSocket.get())
        return;
    if (answer == IDYES) {
        m_services.profile->WriteProfileString(kPairedFriendSection, kPairedFingerprintKey,
                                               fingerprint.toHex());
        m_bChangedKey = false;
        m_bLinkPaired = true;
        ShowLinkState();
    } else {
        CloseConnection();
        StartListening();
    }
}

void CMainDlg::EndPairing()
{
    m_pPairing.reset();
    m_bLinkPaired = false;
    m_bChangedKey = false;
}

void CMainDlg::TakeCandidate(PendingConnection pending)
{
    // One question at a time; any further unknown caller is turned away at once.
    if (m_pCandidate || m_pHeldPeer)
        return;
    auto socket = std::make_unique<CClientSocket>(this);
    if (!socket->Accept(std::move(pending)))
        return;
    socket->OpenArchives();
    socket->AwaitOffer(LinkIdentity(), m_services.startTlsWait, m_services.handshakeTimeout);
    m_candidateRecords.clear();
    m_pCandidatePairing.reset();
    CClientSocket* candidate = socket.get();
    connect(candidate, &CClientSocket::securityDecided, this, [this, candidate] {
        if (candidate != m_pCandidate.get())
            return;
        const QByteArray paired = PairedFingerprint();
        if (candidate->security() == CClientSocket::Security::Encrypted &&
            (paired.isEmpty() || candidate->peerFingerprint() != paired)) {
            // The question shows the code the two copies would compare: the exchange runs
            // first. This side is the TLS server; the caller commits first.
            m_pCandidatePairing = std::make_unique<PairingExchange>(
                false, candidate->peerFingerprint(), candidate->ownFingerprint(), false);
            (void)m_pCandidatePairing->start();
            if (m_pCandidatePairing->hasFailed()) {
                QTimer::singleShot(0, this, [this, guard = QPointer<CClientSocket>(candidate)] {
                    if (guard && guard == m_pCandidate.get())
                        DropCandidate();
                });
                return;
            }
            // A caller that does not finish the exchange is not asked about.
            QTimer::singleShot(m_services.handshakeTimeout, candidate, [this, candidate] {
                if (candidate == m_pCandidate.get() && m_pCandidatePairing &&
                    !m_pCandidatePairing->isDone())
                    DropCandidate();
            });
            return;
        }
        // Nothing more is read until the caller is judged, from the event loop.
        candidate->SuspendNotifications();
        QTimer::singleShot(0, this, &CMainDlg::JudgeCandidate);
    });
    m_pCandidate = std::move(socket);
}

void CMainDlg::ReadCandidate()
{
    CMsg msg;
    while (m_pCandidate) {
        const bool pairing = m_pCandidatePairing && !m_pCandidatePairing->isDone();
        if (m_pCandidate->security() != CClientSocket::Security::Deciding && !pairing)
            return;
        switch (m_pCandidate->ReadMessage(&msg)) {
        case CClientSocket::ReadResult::Incomplete:
            return;
        case CClientSocket::ReadResult::Failed:
            // Its negotiation or handshake failed, or it hung up: it is forgotten.
            DropCandidate();
            return;
        case CClientSocket::ReadResult::Record:
            if (!TakeCandidateRecord(msg))
                return;
            break;
        }
    }
}

bool CMainDlg::TakeCandidateRecord(const CMsg& msg)
{
    // Made inside the read that decided the link, when it came up encrypted.
    if (m_pCandidatePairing && !m_pCandidatePairing->isDone()) {
        if (msg.m_bCloseLink) {
            DropCandidate();
            return false;
        }
        QList<QByteArray> answers;
        switch (m_pCandidatePairing->receive(msg.m_strCommand, &answers)) {
        case PairingExchange::Result::NotMine:
            break;
        case PairingExchange::Result::Failed:
            // A wrong reveal or a record out of turn: not a caller to ask about.
            DropCandidate();
            return false;
        case PairingExchange::Result::Continue:
        case PairingExchange::Result::Done:
            for (const QByteArray& answer : answers) {
                CMsg record;
                record.m_strCommand = answer;
                m_pCandidate->WriteMessage(record);
            }
            if (m_pCandidatePairing->isDone()) {
                // The code is known: nothing more is read until the caller is judged.
                m_pCandidate->SuspendNotifications();
                QTimer::singleShot(0, this, &CMainDlg::JudgeCandidate);
                return false;
            }
            return true;
        }
    }
    // Kept for the link if the caller is let in. A caller of ours sends a few records
    // before its code is known; one that sends far more is not asked about.
    constexpr qsizetype kMaxCandidateRecords = 64;
    constexpr qsizetype kMaxCandidateBytes = 4 * 1024 * 1024;
    qsizetype bytes = msg.m_strCommand.size();
    for (const auto& [text, close] : m_candidateRecords)
        bytes += text.size();
    if (m_candidateRecords.size() >= kMaxCandidateRecords || bytes > kMaxCandidateBytes) {
        DropCandidate();
        return false;
    }
    m_candidateRecords.append({msg.m_strCommand, msg.m_bCloseLink});
    return true;
}

void CMainDlg::DropCandidate()
{
    if (m_pCandidate)
        m_pCandidate->AbortOutput();
    m_pCandidate.reset();
    m_pCandidatePairing.reset();
    m_candidateRecords.clear();
}

void CMainDlg::JudgeCandidate()
{
    if (!m_pCandidate || m_pCandidate->security() == CClientSocket::Security::Deciding)
        return;
    CClientSocket* candidate = m_pCandidate.get();
    const bool encrypted = candidate->security() == CClientSocket::Security::Encrypted;
    const QByteArray paired = PairedFingerprint();
    if (encrypted && !paired.isEmpty() && candidate->peerFingerprint() == paired) {
        PromoteCandidate();
        return;
    }
    if (encrypted && (!m_pCandidatePairing || !m_pCandidatePairing->isDone()))
        return;
    MessageBoxRequest request;
    request.text =
        "Another Duosurf at " + candidate->GetPeerName() + " wants to connect to this one.\n\n";
    if (encrypted) {
        const QByteArray code = pairing::formatCode(m_pCandidatePairing->code());
        // The code's groups stay on one line of the text too.
        request.text += "Its link is encrypted, and its pairing code is " +
                        QByteArray(code).replace(' ', "\xC2\xA0") +
                        ". If you let it in, you compare that code with it next.\n\n";
        request.headline = "Pairing code:  " + code;
    } else {
        request.text += "Its link is not encrypted.\n\n";
    }
    request.text += "Do you want to let it browse with you?";
    // No unless the user says Yes: a stray Enter, Esc, the close box or no answer in time.
    request.type = MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2;
    request.timeout = m_services.holdTimeout;
    request.endsWith = candidate;
    QPointer<CClientSocket> guard(candidate);
    const int answer = MessageBox(request);
    if (!guard || guard != m_pCandidate.get())
        return;
    if (answer == IDYES)
        PromoteCandidate();
    else
        DropCandidate();
}

void CMainDlg::PromoteCandidate()
{
    std::unique_ptr<CClientSocket> socket = std::move(m_pCandidate);
    std::unique_ptr<PairingExchange> pairing = std::move(m_pCandidatePairing);
    const QList<std::pair<QByteArray, bool>> records = std::exchange(m_candidateRecords, {});
    if (m_pClientSocket)
        CloseConnection();
    disconnect(socket.get(), nullptr, this, nullptr);
    m_pClientSocket = std::move(socket);
    m_bConnected = true;
    m_bSyncInProgress = false;
    m_strSyncUrl.clear();
    // Judged before the friend's address changes to the caller's: the user has let this
    // caller in, so a plain link from it is no downgrade of the paired friend's.
    OnLinkSecurityDecided(m_pClientSocket.get(), std::move(pairing));
    if (!m_pClientSocket)
        return;
    if (const std::optional<IPv4Address> peer = parseDottedIPv4(m_pClientSocket->GetPeerName()))
        m_byFriendIp = *peer;
    for (int i = 0; i < 4; ++i)
        m_services.profile->WriteProfileInt(kSettingsSection, kFriendIpKeys[size_t(i)].name,
                                            m_byFriendIp[size_t(i)]);
    ShowLinkState();
    UpdateData(false);
    QPointer<CClientSocket> link(m_pClientSocket.get());
    for (const auto& [text, close] : records) {
        DispatchCommand(text);
        if (!link || link != m_pClientSocket.get())
            return;
        if (close) {
            CloseHandling(link);
            return;
        }
    }
    link->ResumeNotifications();
    if (link->HasPendingInput())
        QMetaObject::invokeMethod(
            this,
            [this, link] {
                if (link && link == m_pClientSocket.get())
                    DrainIncoming(link);
            },
            Qt::QueuedConnection);
}
