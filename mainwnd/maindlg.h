#pragma once

#include <QByteArray>
#include <QHash>
#include <QIcon>
#include <QList>
#include <QString>

#include <array>
#include <chrono>
#include <functional>
#include <memory>

#include "platform/dialog.h"
#include "portmap/portmapper.h"
#include "securelink/linkstate.h"

class CClientSocket;
class CListeningSocket;
class CMsg;
class CWebBrowser2;
class FavoritesScan;
class HeldPeer;
class IniProfile;
class KeyStore;
class LoginPrompt;
class MessageBoxes;
struct MessageBoxRequest;
class PairingExchange;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QProgressBar;
class QPushButton;
class QWidget;
struct OwnIdentity;
struct BrowserDownload;
struct BrowserLogin;
struct PendingConnection;
class TreeRemover;

// What the main window takes from its surroundings. The program fills it with the real
// services (app/); a test fills it with scripted ones.
struct MainDlgServices
{
    // Makes the browser control of the main window.
    std::function<std::unique_ptr<CWebBrowser2>(QWidget* parent)> makeBrowser;
    MessageBoxes* boxes = nullptr;
    IniProfile* profile = nullptr;
    // Full path of the executable, from which the program folder is worked out.
    QByteArray exePath;
    // The user's favorites folder; empty when there is none.
    QByteArray favoritesFolder;
    // The leftover installation folder removed at every start; empty: nothing to remove.
    QByteArray leftoverFolder;
    // Carries out the leftover folder's removal; null: the real file system.
    const TreeRemover* treeRemover = nullptr;
    // The product's home page (Help > Duosurf Homepage).
    QByteArray productHomePage;
    // An outgoing connection that gets no answer gives up after this long.
    std::chrono::milliseconds connectTimeout{10000};
    // A connection from an unknown address waits this long for its user's answer.
    std::chrono::milliseconds holdTimeout{30000};
    // Makes the router's port mapper, once the user turns the forwarding on; null: none.
    std::function<std::unique_ptr<PortMapper>()> makePortMapper;
    // This copy's key for encrypted links; null: links always go in the clear.
    KeyStore* keyStore = nullptr;
    // The initiator's wait for the answer to its offer of TLS, and the handshake's bound.
    std::chrono::milliseconds startTlsWait{1500};
    std::chrono::milliseconds handshakeTimeout{10000};
    // Where the user's downloads are saved; empty: nowhere (every download fails).
    QString downloadFolder;
    // Asks the user for a site's or proxy's login; null: every login is cancelled.
    LoginPrompt* logins = nullptr;
};

// The main window: hosts every control, owns the state record that all parts of the program
// read and write, and routes every command and event to its handler. Its implementation is
// split by topic: mainwnd/ (start-up, routing, closing, layout, notices, leftover folder),
// browser/ (navigation synchronisation, page-match test), link/ (connection, commands),
// settings/ (stored settings, Settings dialog), favorites/ (Favorites menu), portmap/ (the
// router's forwarding of the own port).
//
// Handlers nest: the browser can fire an event from inside Navigate, and every message box
// runs a message loop in which socket work and posted notices go on. The orders of steps
// in the handlers exist because of that; keep them.
class CMainDlg : public CDialog
{
    Q_OBJECT

public:
    // Command and control ids.
    enum : int
    {
        IDC_BROWSER = 1000,
        IDC_ADDRESS = 1001,
        IDC_STATUS = 1002,
        IDC_PROGRESS = 1003,
        IDC_BACK = 1004,
        IDC_FORWARD = 1005,
        IDC_REFRESH = 1006,
        IDC_HOME = 1007,
        IDC_SETTINGS = 1015,
        IDC_CONNECT = 1020,
        IDC_FRIEND_WAIT = 1022,
        IDC_LOCAL_WAIT = 1023,
        IDC_LOGO = 1028,
        IDC_TEST = 1029,
        ID_ADD_TO_FAVORITES = 32771,
        ID_APP_ABOUT = 32772,
        ID_FILE_CLOSE = 32773,
        ID_GO_BACK = 32774,
        ID_GO_FORWARD = 32775,
        ID_VIEW_REFRESH = 32776,
        ID_TOOLS_SETTINGS = 32777,
        ID_GO_HOME = 32780,
        ID_HELP_HOMEPAGE = 32781,
        ID_FAVORITE_FIRST = 0xE00,
        ID_FAVORITE_LAST = 0xFFF,
    };
    // The private event that makes the window show its queued notices.
    static constexpr int WM_SHOWNOTICES = 1024 + 11;
    // The protocol version exchanged with "CheckVersion:".
    static constexpr int kProtocolVersion = 10;

    CMainDlg(QWidget* pParent, MainDlgServices services);
    ~CMainDlg() override;

    // ---- The state record, in declaration order. ----
    std::unique_ptr<CListeningSocket> m_pListenSocket;
    std::unique_ptr<CClientSocket> m_pClientSocket;
    std::array<quint8, 4> m_byFriendIp{};
    int m_nMyPort = 0;
    int m_nFriendPort = 0;
    bool m_bSyncInProgress = false;
    QByteArray m_strSyncUrl;
    int m_nOpenNavigations = 0;
    int m_nProgress = 0;
    QByteArray m_strLastUrl;
    bool m_bInitiator = false;
    bool m_bListenFailed = false;
    QMenuBar* m_menuBar = nullptr;
    QList<QByteArray> m_arrFavoriteUrls;
    QList<QByteArray> m_listNotices;
    QPushButton* m_btnTest = nullptr;
    QPushButton* m_btnForward = nullptr;
    QPushButton* m_btnBack = nullptr;
    QLabel* m_stcLocalWait = nullptr;
    QLabel* m_stcFriendWait = nullptr;
    QLabel* m_stcLogo = nullptr;
    QPushButton* m_btnConnect = nullptr;
    QLineEdit* m_editAddress = nullptr;
    QLabel* m_stcStatus = nullptr;
    QProgressBar* m_progress = nullptr;
    CWebBrowser2* m_wndBrowser = nullptr;
    QByteArray m_strAddress;
    QByteArray m_strStatus;
    // The page's own title; the window title adds the link's state to it.
    QString m_strPageTitle = QStringLiteral("Duosurf");
    bool m_bConnected = false;
    QByteArray m_strFriendWait;
    QByteArray m_strLocalWait;
    QIcon m_hIcon;
    // ---- End of the state record. ----

    // The page that this side's browser was asked to load for the friend, until its
    // BeforeNavigate2 arrives: that one is never sent back, even when a "Reset:" that came
    // after it has ended the synchronised navigation. The user's own navigation commands
    // drop it.
    QByteArray m_strFollowedUrl;
    // The synchronised navigation under way is the friend's page, not one this side sent.
    bool m_bFollowingFriend = false;
    // This side has sent a page of its own that the friend has not answered yet: the friend
    // reports every navigation it begins with a "SetText:", so a "Navigate:" that comes first
    // was sent at the same moment as this side's.
    bool m_bOwnPageUnanswered = false;

    // The page last loaded for the friend: a download its navigation turns into is the
    // friend's, not saved here. This side's own forwarded navigation drops it.
    QByteArray m_strFollowedPage;
    // A form this side sends with POST, from its announcement until its answer has come or
    // nothing loads any more: never forwarded; only a redirect of the answer to a GET address
    // is. Announced: its BeforeNavigate2 comes next.
    QByteArray m_strPostUrl;
    bool m_bPostAnnounced = false;
    // The downloads being saved here: the file of each, by the browser's id.
    QHash<int, QString> m_mapDownloads;
    // Login dialogs open now, one in front of another.
    int m_nOpenLogins = 0;

    // TRUE while DrainIncoming runs. The program has one main window, so this is the
    // program-wide drain guard; keeping it per window lets two windows share a process.
    bool m_bDraining = false;

    // Router forwarding of the own port (portmap/): on only when the user said so.
    bool m_bMapPort = false;
    PortMapState m_portMapState;

    // Routes a command id (menu item, button, favorite) to its handler.
    void OnCommand(int id);

    // mainwnd/
    bool OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    void OnAbout();
    void OnClose() override;
    void LayoutControls();
    // style: the box's style (MB_OK, or MB_OK with an icon).
    void QueueNotice(const QByteArray& text, unsigned style = 0);
    void OnShowNotices();
    void RemoveLeftoverFolder();

    // browser/: navigation synchronisation
    void ClearWaitState();
    void FollowPeerNavigation(const QByteArray& url);
    void ResetSync();
    // Whether a "Navigate:" from the friend is followed now.
    bool TakesPeerNavigation(const QByteArray& url) const;
    // flags: CWebBrowser2::NavigationFlag.
    void OnBeforeNavigate2(const QByteArray& url, int flags = 0);
    void OnDocumentComplete(const QByteArray& url, int flags = 0);
    void OnProgressChange(int progress, int maximum);
    void OnStatusTextChange(const QByteArray& text);
    void OnTitleChange(const QByteArray& title);
    void OnCommandStateChange(int command, bool enable);
    void OnOK() override;
    void OnCancel() override;
    void OnBack();
    void OnForward();
    void OnRefresh();
    void OnHome();
    void OnHomepage();
    // browser/: forms sent with POST
    void OnFormPost(const QByteArray& url);
    void OnPostRedirect(const QByteArray& url);
    void OnFormPostComplete(const QByteArray& url);
    // downloads/
    void OnDownloadBegin(const BrowserDownload& download);
    void OnDownloadProgress(int id, qint64 received, qint64 total);
    void OnDownloadEnd(int id, bool succeeded);
    // Cancels the downloads still under way when the window closes, and removes the empty
    // files that held their names.
    void AbandonDownloads();
    // login/
    void OnLoginRequired(BrowserLogin* login);
    // browser/: page-match test
    void OnTest();
    void OnTest1(const QByteArray& payload);
    void OnTestFailed(const QByteArray& payload);

    // link/: connection management
    void StartListening();
    void StopListening();
    void ConnectToFriend();
    void AcceptIncoming();
    void CloseConnection();
    void OnConnectToggle();
    // The Connect toggle's caption, the Test button and the link's security shown as the
    // link stands (m_bConnected and the client socket).
    void ShowLinkState();
    // link/: commands
    void SendToPeer(QByteArray text);
    void DrainIncoming(CClientSocket* socket);
    CMsg* ReadIncoming(CClientSocket* socket);
    // Runs the action of one received command text.
    void DispatchCommand(const QByteArray& text);

    // settings/
    void LoadStoredSettings();
    void OnSettings();

    // securelink/: the friend's paired key fingerprint from the profile (empty: none), and
    // forgetting it.
    QByteArray PairedFingerprint() const;
    void ForgetPairedFriend();
    // The link as the user sees it at a glance.
    using LinkSecurity = ::LinkSecurity;
    LinkSecurity linkSecurity() const;
    // Sets the window title: the page's title and, while linked, the link's state.
    void ShowTitle();

    // portmap/: the router forwards the own port while listening, if the user turned it on.
    void LoadPortMapSetting();
    void SetPortMapping(bool on);
    void UpdatePortMapping();
    // Why nothing is asked of the router while the own port does not listen; empty while it
    // listens.
    QByteArray PortMapIdleReason() const;
    // The port "SetPort:" announces: the router's outside port to a friend beyond this
    // computer's own networks when the router gave another port than the own one.
    int AnnouncedPort() const;

    // favorites/
    void InitFavoritesMenu();
    void OnFavorite(int id);
    // The menu bar's Favorites menu; null before the menus are made.
    QMenu* FavoritesMenu() const;
    // Whether the favorites scan has filled the Favorites menu (or there was none to read).
    bool FavoritesRead() const;

    const MainDlgServices& services() const { return m_services; }
    QWidget* clientArea() const { return m_client; }

signals:
    // The router forwarding or the listening it follows may have changed.
    void portMapStateChanged();

protected:
    void CreateControls() override;
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    friend class CListeningSocket;
    friend class CClientSocket;

    // Brings the router forwarding in line with the listening socket when it goes out of
    // scope, however the listening operation ended.
    class PortMapSync
    {
    public:
        explicit PortMapSync(CMainDlg* dlg)
            : m_dlg(dlg)
        {}
        ~PortMapSync();

    private:
        CMainDlg* m_dlg;
    };

    void OnSize();
    // Gives the controls of the top row the room their texts need in the window's font.
    void FitTopRow();
    int MessageBox(const QByteArray& text, unsigned type,
                   std::chrono::milliseconds timeout = std::chrono::milliseconds(0),
                   QObject* endsWith = nullptr);
    int MessageBox(const MessageBoxRequest& request);
    void CloseHandling(CClientSocket* socket);
    void AcceptConnection(PendingConnection pending);
    void HoldUnknownPeer(PendingConnection pending);
    void AskAboutHeldPeer();
    // This copy's identity for a new link; null when it has none (the link stays plain).
    const OwnIdentity* LinkIdentity();
    // finished: the pairing exchange already run with a caller while it was judged.
    void OnLinkSecurityDecided(CClientSocket* socket,
                               std::unique_ptr<PairingExchange> finished = {});
    void WatchLinkSecurity();
    // securelink/: a caller from an address other than the friend's is taken through the
    // negotiation first and judged by its key afterwards.
    void TakeCandidate(PendingConnection pending);
    void ReadCandidate();
    bool TakeCandidateRecord(const CMsg& msg);
    void JudgeCandidate();
    void PromoteCandidate();
    void DropCandidate();
    // securelink/: the pairing of the friend's key on an encrypted link.
    bool HandlePairingRecord(const QByteArray& text);
    void OnPairingDone();
    void AskAboutPairing();
    void EndPairing();
    void OnFavoritesScanned();

    MainDlgServices m_services;
    std::unique_ptr<CWebBrowser2> m_browser;
    QWidget* m_client = nullptr;
    std::unique_ptr<HeldPeer> m_pHeldPeer;
    bool m_bIdentityLoaded = false;
    bool m_bKeyFailureTold = false;
    // The pairing exchange of the encrypted link, and what came of it.
    std::unique_ptr<PairingExchange> m_pPairing;
    bool m_bLinkPaired = false;
    bool m_bChangedKey = false;
    bool m_bPairingBoxOpen = false;
    // The caller being judged, the records it sent before the judgement, and on an encrypted
    // link the pairing exchange run with it first, so that the question can show its code.
    std::unique_ptr<CClientSocket> m_pCandidate;
    QList<std::pair<QByteArray, bool>> m_candidateRecords;
    std::unique_ptr<PairingExchange> m_pCandidatePairing;
    // The record every read goes into: valid until the next read.
    std::unique_ptr<CMsg> m_pIncoming;
    // While one lives, the window's notices are held back, and shown after it in order: a
    // connection attempt holds them while it waits, as a blocking connect would.
    class NoticeHold
    {
    public:
        explicit NoticeHold(CMainDlg& dlg);
        ~NoticeHold();
        NoticeHold(const NoticeHold&) = delete;
        NoticeHold& operator=(const NoticeHold&) = delete;

    private:
        CMainDlg& m_dlg;
    };
    // Wait events posted while notices are held; re-posted when the hold ends.
    int m_nHeldNoticeEvents = 0;
    bool m_bHoldNotices = false;
    // Notice boxes open one in front of another, and whether notices wait for them to close.
    int m_nNoticeDepth = 0;
    bool m_bNoticesWaiting = false;
    // A failed profile write has been told to the user.
    bool m_bProfileFailureTold = false;
    // The box style of each queued notice, alongside m_listNotices.
    QList<unsigned> m_listNoticeStyles;
    std::unique_ptr<PortMapper> m_pPortMapper;
    // The port the mapper was last asked to forward; 0: none.
    int m_nMapRequestPort = 0;
    // The last forwarding the router granted: own port and outside port. It outlives the
    // removal while this side links out, so that "SetPort:" can announce the outside port
    // the router will give again when listening resumes.
    int m_nLastMappedPort = 0;
    int m_nLastOutsidePort = 0;
    // The favorites tree being read for the Favorites menu; it stops with the window.
    std::unique_ptr<FavoritesScan> m_pFavoritesScan;
};
