#pragma once

#include <QObject>

#include "link/pendingconnection.h"

class CMainDlg;
class QSocketNotifier;

// The socket on which this copy waits for its friend: IPv4, all local addresses.
class CListeningSocket : public QObject
{
    Q_OBJECT

public:
    // Why Create failed.
    enum class CreateError
    {
        None,
        InUse,
        NeedsPrivilege,
        InvalidPort,
        Other
    };

    explicit CListeningSocket(CMainDlg* pDlg);
    ~CListeningSocket() override;

    // Makes the socket and binds it to the port on all local addresses (0: any free port).
    // The address can be reused at once after an earlier link on it has ended.
    bool Create(int port);
    CreateError createError() const { return m_createError; }
    // Starts listening; false when the system refuses.
    bool Listen(int backlog = 5);
    bool isListening() const { return m_notifier != nullptr; }
    // Takes the waiting connection; invalid when there is none or the system fails.
    PendingConnection AcceptPending();
    void Close();
    // The port bound, once created.
    int localPort() const;

    CMainDlg* m_pDlg;

private:
    void OnAccept();

    int m_fd = -1;
    CreateError m_createError = CreateError::None;
    QSocketNotifier* m_notifier = nullptr;
};
