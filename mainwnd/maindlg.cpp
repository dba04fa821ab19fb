#include "mainwnd/maindlg.h"

#include <QAction>
#include <QEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "browser/webbrowser2.h"
#include "browser/addresstext.h"
#include "favorites/favoritesscan.h"
#include "link/clientsocket.h"
#include "link/heldpeer.h"
#include "link/listeningsocket.h"
#include "mainwnd/aboutdlg.h"
#include "platform/apppath.h"
#include "platform/cachedpanelstyle.h"
#include "platform/caretblink.h"
#include "platform/dialogunits.h"
#include "platform/heldoutput.h"
#include "platform/messagebox.h"
#include "platform/profile.h"
#include "res/picturelabel.h"
#include "res/pictures.h"
#include "securelink/pairingexchange.h"

namespace {

// The command routing table: every command id the window handles and its handler. The
// favorites range is routed separately (OnCommand).
struct Route
{
    int id;
    void (CMainDlg::*handler)();
};
constexpr Route kRoutes[] = {
    {CMainDlg::IDC_BACK, &CMainDlg::OnBack},
    {CMainDlg::IDC_FORWARD, &CMainDlg::OnForward},
    {CMainDlg::IDC_REFRESH, &CMainDlg::OnRefresh},
    {CMainDlg::IDC_HOME, &CMainDlg::OnHome},
    {CMainDlg::IDC_SETTINGS, &CMainDlg::OnSettings},
    {CMainDlg::IDC_CONNECT, &CMainDlg::OnConnectToggle},
    {CMainDlg::ID_APP_ABOUT, &CMainDlg::OnAbout},
    {CMainDlg::ID_TOOLS_SETTINGS, &CMainDlg::OnSettings},
    {CMainDlg::ID_VIEW_REFRESH, &CMainDlg::OnRefresh},
    {CMainDlg::ID_FILE_CLOSE, &CMainDlg::OnClose},
    {CMainDlg::ID_GO_BACK, &CMainDlg::OnBack},
    {CMainDlg::ID_GO_FORWARD, &CMainDlg::OnForward},
    {CMainDlg::ID_GO_HOME, &CMainDlg::OnHome},
    {CMainDlg::IDC_TEST, &CMainDlg::OnTest},
    {CMainDlg::ID_HELP_HOMEPAGE, &CMainDlg::OnHomepage},
};

// The controls of the window's template, in template order (also the tab order); positions
// in dialog units.
enum class Kind
{
    Browser,
    Edit,
    Static,
    Sunken,
    Progress,
    Button,
    Toggle,
    Picture
};
struct TemplateControl
{
    int id;
    Kind kind;
    const char* text;
    int x, y, width, height;
    bool visible;
};
constexpr int kNoId = -1;
constexpr TemplateControl kTemplate[] = {
    {CMainDlg::IDC_BROWSER, Kind::Browser, "", 1, 30, 540, 343, true},
    {CMainDlg::IDC_ADDRESS, Kind::Edit, "", 34, 13, 459, 12, true},
    {CMainDlg::IDC_STATUS, Kind::Sunken, "Static", 1, 380, 321, 11, true},
    {CMainDlg::IDC_PROGRESS, Kind::Progress, "", 446, 378, 95, 13, true},
    {CMainDlg::IDC_BACK, Kind::Button, "Back", 1, 1, 25, 11, true},
    {CMainDlg::IDC_FORWARD, Kind::Button, "Forward", 28, 1, 30, 11, true},
    {CMainDlg::IDC_REFRESH, Kind::Button, "Refresh", 59, 1, 29, 11, true},
    {CMainDlg::IDC_HOME, Kind::Button, "Home", 89, 1, 26, 11, true},
    {CMainDlg::IDC_SETTINGS, Kind::Button, "Settings", 116, 1, 38, 11, false},
    {CMainDlg::IDC_CONNECT, Kind::Toggle, "Connect", 496, 1, 45, 11, true},
    {kNoId, Kind::Static, "Address", 4, 16, 26, 9, true},
    {CMainDlg::IDC_FRIEND_WAIT, Kind::Static, "Wait for friend...", 223, 1, 52, 10, true},
    {CMainDlg::IDC_LOCAL_WAIT, Kind::Static, "Wait...", 165, 1, 23, 11, true},
    {CMainDlg::IDC_LOGO, Kind::Picture, "", 403, 1, 88, 12, true},
    {CMainDlg::IDC_TEST, Kind::Button, "Test", 497, 14, 44, 11, true},
};

// The menu bar: menus and their items with command ids, and the keys that choose an item
// (the menu shows the first), as in every desktop browser. Every menu and item has an access
// key ('&' marks it), so that Alt and the letter reach it without a mouse.
struct MenuItem
{
    const char* text;
    int id;
    std::initializer_list<QKeyCombination> keys = {};
};
struct MenuTemplate
{
    const char* title;
    std::initializer_list<MenuItem> items;
};
const MenuTemplate kMenus[] = {
    {"&File", {{"&Close", CMainDlg::ID_FILE_CLOSE, {Qt::CTRL | Qt::Key_W, Qt::CTRL | Qt::Key_Q}}}},
    {"&View",
     {{"&Refresh",
       CMainDlg::ID_VIEW_REFRESH,
       {QKeyCombination(Qt::Key_F5), Qt::CTRL | Qt::Key_R}}}},
    {"&Go",
     {{"&Back", CMainDlg::ID_GO_BACK, {Qt::ALT | Qt::Key_Left}},
      {"&Forward", CMainDlg::ID_GO_FORWARD, {Qt::ALT | Qt::Key_Right}},
      {"&Home", CMainDlg::ID_GO_HOME, {Qt::ALT | Qt::Key_Home}}}},
    {"F&avorites", {{"&Add To Favorites", CMainDlg::ID_ADD_TO_FAVORITES}}},
    {"&Tools", {{"&Settings...", CMainDlg::ID_TOOLS_SETTINGS}}},
    {"&Help",
     {{"&About...", CMainDlg::ID_APP_ABOUT}, {"Duosurf &Homepage", CMainDlg::ID_HELP_HOMEPAGE}}},
};

} // namespace

CMainDlg::CMainDlg(QWidget* pParent, MainDlgServices services)
    : CDialog(pParent)
    , m_services(std::move(services))
{
    // First values that belong to the constructor; the rest come in OnInitDialog.
    m_strAddress.clear();
    m_strStatus.clear();
    m_strFriendWait.clear();
    m_strLocalWait.clear();
    m_bConnected = false;
    m_hIcon = duosurfIcon();
    m_bSyncInProgress = false;
    m_strSyncUrl = "xxxxxxxxxxxxx";

    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("Duosurf"));
    setSizeGripEnabled(false);

    // A profile that cannot be written (a full disk) is told once; the values stay in force
    // for the run.
    if (m_services.profile) {
        m_services.profile->setWriteFailureHandler([this](const QString& reason) {
            if (m_bProfileFailureTold)
                return;
            m_bProfileFailureTold = true;
            QueueNotice("Duosurf could not save its settings in " +
                            m_services.profile->path().toUtf8() + " (" + reason.toUtf8() +
                            ").\nThe changes hold until the program ends.",
                        MB_ICONWARNING);
        });
    }
}

CMainDlg::~CMainDlg()
{
    if (m_services.profile)
        m_services.profile->setWriteFailureHandler({});
    // The sockets hold a pointer back to this window; end them while it is whole.
    m_pHeldPeer.reset();
    m_pClientSocket.reset();
    m_pListenSocket.reset();
    // Removes the router's forwarding before the program goes on to end.
    m_pPortMapper.reset();
}

void CMainDlg::CreateControls()
{
    setFont(DialogUnits::templateFont());
    const DialogUnits units(font());

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_client = new QWidget(this);
    m_client->setObjectName(QStringLiteral("client"));
    layout->addWidget(m_client);
    m_client->installEventFilter(this);

    // The edits repaint for every address shown: their frames come from a cache. Made after
    // the client, it goes after the edits as the window ends.
    auto* editStyle = new CachedPanelStyle;
    editStyle->setParent(this);
    // The caret stops blinking after ten seconds without input, so the window comes to rest.
    new CaretBlinkTimeout(std::chrono::seconds(10), this);

    QWidget* previous = nullptr;
    for (const TemplateControl& c : kTemplate) {
        QWidget* w = nullptr;
        const QString text = QString::fromUtf8(c.text);
        switch (c.kind) {
        case Kind::Browser:
            m_browser = m_services.makeBrowser(m_client);
            w = m_browser->widget();
            w->setParent(m_client);
            setKeyboardExempt(w);
            break;
        case Kind::Edit: {
            auto* edit = new QLineEdit(m_client);
            // Room for the longest address the browser takes, not the edit's default 32767
            // characters: a cut address would make the page-match test fail on equal pages.
            edit->setMaxLength(int(kMaxAddressBytes));
            edit->setStyle(editStyle);
            w = edit;
            break;
        }
        case Kind::Static: {
            // The wait labels show what the friend sends: plain text only.
            auto* label = new QLabel(text, m_client);
            label->setTextFormat(Qt::PlainText);
            w = label;
            break;
        }
        case Kind::Sunken: {
            auto* label = new QLabel(text, m_client);
            label->setTextFormat(Qt::PlainText);
            label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
            w = label;
            break;
        }
        case Kind::Progress: {
            auto* bar = new QProgressBar(m_client);
            bar->setTextVisible(false);
            bar->setRange(0, 100);
            bar->setValue(0);
            w = bar;
            break;
        }
        case Kind::Button:
            w = new QPushButton(text, m_client);
            break;
        case Kind::Toggle: {
            auto* toggle = new QPushButton(text, m_client);
            toggle->setCheckable(true);
            w = toggle;
            break;
        }
        case Kind::Picture: {
            auto* picture = new PictureLabel(&duosurfLogo, m_client);
            picture->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            w = picture;
            break;
        }
        }
        w->setObjectName(c.id == kNoId ? QStringLiteral("address_label") : QString::number(c.id));
        w->setGeometry(units.map(c.x, c.y, c.width, c.height));
        w->setVisible(c.visible);
        if (auto* button = qobject_cast<QPushButton*>(w)) {
            // The window has no default button: none is drawn as one while the focus is
            // elsewhere, and Enter there navigates (OnOK).
            button->setAutoDefault(false);
            const int id = c.id;
            connect(button, &QPushButton::clicked, this, [this, id] { OnCommand(id); });
        }
        if (w->focusPolicy() != Qt::NoFocus) {
            if (previous)
                setTabOrder(previous, w);
            previous = w;
        }
    }

    // The event table of the browser control. What a handler sends goes out as it ends.
    CWebBrowser2* browser = m_browser.get();
    connect(browser, &CWebBrowser2::StatusTextChange, this, &CMainDlg::OnStatusTextChange);
    connect(browser, &CWebBrowser2::ProgressChange, this, [this](int progress, int maximum) {
        OnProgressChange(progress, maximum);
        // Nothing loads: a form sent with POST has had its answer, whatever it was.
        if (progress == 0)
            m_strPostUrl.clear();
        FlushHeldSends();
    });
    connect(browser, &CWebBrowser2::TitleChange, this, &CMainDlg::OnTitleChange);
    connect(browser, &CWebBrowser2::BeforeNavigate2, this,
            [this](const QByteArray& url, int flags) {
                OnBeforeNavigate2(url, flags);
                FlushHeldSends();
            });
    connect(browser, &CWebBrowser2::DocumentComplete, this,
            [this](const QByteArray& url, int flags) {
                OnDocumentComplete(url, flags);
                OnFormPostComplete(url);
                FlushHeldSends();
            });
    connect(browser, &CWebBrowser2::FormPost, this, &CMainDlg::OnFormPost);
    connect(browser, &CWebBrowser2::PostRedirect, this, [this](const QByteArray& url) {
        OnPostRedirect(url);
        FlushHeldSends();
    });
    connect(browser, &CWebBrowser2::DownloadBegin, this, &CMainDlg::OnDownloadBegin);
    connect(browser, &CWebBrowser2::DownloadProgress, this, &CMainDlg::OnDownloadProgress);
    connect(browser, &CWebBrowser2::DownloadEnd, this, &CMainDlg::OnDownloadEnd);
    connect(browser, &CWebBrowser2::LoginRequired, this, &CMainDlg::OnLoginRequired);
    connect(browser, &CWebBrowser2::CommandStateChange, this, &CMainDlg::OnCommandStateChange);

    resize(units.map(542, 393));
    move(0, 0);
}

bool CMainDlg::OnInitDialog()
{
    // Binds the control members and writes the five exchanged values (all empty).
    CDialog::OnInitDialog();

    setAppFolder(appFolderFromExePath(m_services.exePath));

    // A Linux window has no system menu a program can extend: no About item is added there;
    // Help > About... remains.

    m_menuBar = new QMenuBar(this);
    for (const MenuTemplate& menu : kMenus) {
        QMenu* popup = m_menuBar->addMenu(QString::fromUtf8(menu.title));
        for (const MenuItem& item : menu.items) {
            QAction* action = popup->addAction(QString::fromUtf8(item.text));
            const int id = item.id;
            action->setData(id);
            // A key goes the item's way, through the same command id, wherever the focus is
            // in the window.
            action->setShortcuts(QList<QKeySequence>(item.keys.begin(), item.keys.end()));
            action->setShortcutContext(Qt::WindowShortcut);
            connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
        }
    }
    layout()->setMenuBar(m_menuBar);
    // F10 opens the first menu, as on the other Linux desktops; the arrow keys go on from it.
    auto* openMenus = new QAction(this);
    openMenus->setObjectName(QStringLiteral("open_menus"));
    openMenus->setShortcut(QKeyCombination(Qt::Key_F10));
    openMenus->setShortcutContext(Qt::WindowShortcut);
    addAction(openMenus);
    connect(openMenus, &QAction::triggered, this, [this] {
        const QList<QAction*> menus = m_menuBar->actions();
        if (menus.isEmpty())
            return;
        m_menuBar->setActiveAction(menus.first());
        // As Alt and a letter do: the first item is chosen, for Enter and the arrow keys.
        if (QMenu* popup = menus.first()->menu(); popup && !popup->actions().isEmpty())
            popup->setActiveAction(popup->actions().first());
    });

    // Ctrl+L, as in desktop browsers, puts the focus into the address, all of it selected.
    auto* focusAddress = new QAction(this);
    focusAddress->setObjectName(QStringLiteral("focus_address"));
    focusAddress->setShortcut(Qt::CTRL | Qt::Key_L);
    focusAddress->setShortcutContext(Qt::WindowShortcut);
    addAction(focusAddress);
    connect(focusAddress, &QAction::triggered, this, [this] {
        m_editAddress->setFocus(Qt::ShortcutFocusReason);
        m_editAddress->selectAll();
    });

    setWindowIcon(m_hIcon);

    LayoutControls();

    LoadStoredSettings();

    m_pListenSocket.reset();
    m_pClientSocket.reset();
    m_nOpenNavigations = 0;
    m_nProgress = 0;
    m_strLastUrl.clear();
    m_bInitiator = false;
    ShowLinkState();
    m_bListenFailed = false;

    InitFavoritesMenu();

    StartListening();

    m_wndBrowser->GoHome();

    RemoveLeftoverFolder();

    return true;
}

void CMainDlg::DoDataExchange(CDataExchange* pDX)
{
    DDX_Control(pDX, IDC_TEST, m_btnTest);
    DDX_Control(pDX, IDC_FORWARD, m_btnForward);
    DDX_Control(pDX, IDC_BACK, m_btnBack);
    DDX_Control(pDX, IDC_LOCAL_WAIT, m_stcLocalWait);
    DDX_Control(pDX, IDC_FRIEND_WAIT, m_stcFriendWait);
    DDX_Control(pDX, IDC_LOGO, m_stcLogo);
    DDX_Control(pDX, IDC_CONNECT, m_btnConnect);
    DDX_Control(pDX, IDC_ADDRESS, m_editAddress);
    DDX_Control(pDX, IDC_STATUS, m_stcStatus);
    DDX_Control(pDX, IDC_PROGRESS, m_progress);
    // The browser control is an object behind its widget, not the widget itself.
    if (!m_wndBrowser && GetDlgItem(IDC_BROWSER))
        m_wndBrowser = m_browser.get();

    DDX_Text(pDX, IDC_ADDRESS, m_strAddress);
    DDX_Text(pDX, IDC_STATUS, m_strStatus);
    DDX_Check(pDX, IDC_CONNECT, m_bConnected);
    DDX_Text(pDX, IDC_FRIEND_WAIT, m_strFriendWait);
    DDX_Text(pDX, IDC_LOCAL_WAIT, m_strLocalWait);
}

void CMainDlg::OnCommand(int id)
{
    // What the command sent goes out as it ends.
    const FlushHeldSendsAtEnd flush;
    if (id >= ID_FAVORITE_FIRST && id <= ID_FAVORITE_LAST) {
        OnFavorite(id);
        return;
    }
    for (const Route& route : kRoutes) {
        if (route.id == id) {
            (this->*route.handler)();
            return;
        }
    }
}

void CMainDlg::OnAbout()
{
    CAboutDlg about(this);
    about.DoModal();
}

void CMainDlg::OnClose()
{
    CloseConnection();
    AbandonDownloads();
    // The settings on disk are current when the window goes.
    if (m_services.profile)
        m_services.profile->FlushHeldWrites();
    // The base cancel ends the dialog; this window's own OnCancel only stops the browser.
    CDialog::OnCancel();
}

int CMainDlg::MessageBox(const QByteArray& text, unsigned type, std::chrono::milliseconds timeout,
                         QObject* endsWith)
{
    return MessageBox(MessageBoxRequest{text, type, timeout, endsWith});
}

int CMainDlg::MessageBox(const MessageBoxRequest& request)
{
    // The box runs a message loop: nothing this pass wrote may wait while it is open.
    FlushHeldOutput();
    return m_services.boxes->show(this, request);
}

bool CMainDlg::event(QEvent* e)
{
    if (e->type() == QEvent::Type(WM_SHOWNOTICES)) {
        // While an outgoing connection attempt waits, notices are held back and shown after.
        if (m_bHoldNotices)
            ++m_nHeldNoticeEvents;
        else
            OnShowNotices();
        return true;
    }
    return CDialog::event(e);
}

bool CMainDlg::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == m_client && e->type() == QEvent::Resize)
        OnSize();
    return CDialog::eventFilter(watched, e);
}
