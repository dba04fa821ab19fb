#include "settings/settingsdlg.h"

#include <tuple>

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolTip>
#include <QUrl>

#include "browser/webbrowser2.h"
#include "platform/apppath.h"
#include "platform/dialogunits.h"
#include "platform/messagebox.h"
#include "platform/profile.h"
#include "settings/ipaddressctrl.h"
#include "settings/profilekeys.h"
#include "settings/socketlibraryguard.h"

namespace {

// Binds the browser member to the browser whose widget is the control with this id.
void DDX_Control(CDataExchange* pDX, int id, CWebBrowser2*& member, CWebBrowser2* browser)
{
    if (!member && browser && browser->widget() == pDX->m_pDlgWnd->GetDlgItem(id))
        member = browser;
}

} // namespace

CSettingsDlg::CSettingsDlg(IniProfile* profile, BrowserFactory makeBrowser, QWidget* pParent)
    : CDialog(pParent)
    , m_pProfile(profile)
    , m_makeBrowser(std::move(makeBrowser))
{}

CSettingsDlg::~CSettingsDlg() = default;

void CSettingsDlg::CreateControls()
{
    setWindowTitle(QStringLiteral("Settings"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setFont(DialogUnits::templateFont());
    const DialogUnits du(font());
    // Taller than the template by the row of the router check box at the bottom.
    setFixedSize(du.map(440, 406));

    const auto place = [&du](QWidget* w, int id, int x, int y, int width, int height) {
        if (id != 0)
            w->setObjectName(QString::number(id));
        w->setGeometry(du.map(x, y, width, height));
    };
    const auto label = [&](const char* text, Qt::Alignment align, int id, int x, int y, int width,
                           int height) {
        auto* l = new QLabel(QString::fromUtf8(text), this);
        l->setAlignment(align | Qt::AlignTop);
        place(l, id, x, y, width, height);
        return l;
    };

    // Template order, which is also the tab order.
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setDefault(true);
    place(ok, IDOK, 383, 7, 50, 14);
    connect(ok, &QPushButton::clicked, this, &CSettingsDlg::OnOK);

    // Esc and the close box cancel; the button itself is never shown.
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    place(cancel, IDCANCEL, 383, 21, 50, 14);
    cancel->hide();
    connect(cancel, &QPushButton::clicked, this, &CSettingsDlg::OnCancel);

    place(new CIPAddressCtrl(this), IDC_FRIEND_IP, 261, 33, 86, 13);
    label("IP Address", Qt::AlignRight, 0, 207, 33, 43, 13);
    place(new QLineEdit(this), IDC_FRIEND_PORT, 261, 15, 35, 14);
    label("Port Number", Qt::AlignRight, 0, 203, 17, 47, 12);
    label("Your IP Address:", Qt::AlignLeft, IDC_OWN_ADDRESSES, 95, 32, 66, 17);
    label("Port Number", Qt::AlignRight, 0, 26, 17, 53, 9);
    place(new QLineEdit(this), IDC_MY_PORT, 96, 15, 34, 12);

    if (m_makeBrowser)
        m_browser = m_makeBrowser(this);
    if (m_browser) {
        QWidget* help = m_browser->widget();
        if (help->parentWidget() != this)
            help->setParent(this);
        help->setFocusPolicy(Qt::StrongFocus);
        place(help, IDC_HELP, 7, 56, 426, 333);
        // Enter in the page belongs to the page, not to OK.
        setKeyboardExempt(help);
    }

    label("IP Address", Qt::AlignRight, 0, 27, 32, 49, 11);
    for (const auto& [title, x, width] : {std::tuple{"You", 17, 148}, {"Friend", 192, 178}}) {
        auto* group = new QGroupBox(QString::fromUtf8(title), this);
        place(group, 0, x, 7, width, 44);
        // Below the controls it frames, so that they get the mouse.
        group->lower();
    }
    place(new QCheckBox(QStringLiteral("Let a friend on the internet reach this copy through my "
                                       "router (UPnP / NAT-PMP)"),
                        this),
          IDC_MAP_PORT, 7, 392, 426, 10);
}

void CSettingsDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_FRIEND_IP, m_ctlFriendIp);
    DDX_Text(pDX, IDC_FRIEND_PORT, m_nFriendPort);
    DDV_MinMaxInt(pDX, m_nFriendPort, 0, 99999);
    DDX_Text(pDX, IDC_OWN_ADDRESSES, m_strOwnAddresses);
    DDX_Text(pDX, IDC_MY_PORT, m_nMyPort);
    DDV_MinMaxInt(pDX, m_nMyPort, 0, 99990);
    DDX_Control(pDX, IDC_HELP, m_wndHelp, m_browser.get());
    DDX_Check(pDX, IDC_MAP_PORT, m_bMapPort);
}

bool CSettingsDlg::OnInitDialog()
{
    const CSocketLibraryGuard guard;
    CDialog::OnInitDialog();

    const quint32 packed =
        ((quint32(m_byFriendIp[0]) * 256 + m_byFriendIp[1]) * 256 + m_byFriendIp[2]) * 256 +
        m_byFriendIp[3];
    if (m_ctlFriendIp)
        m_ctlFriendIp->SetAddress(packed);

    guard.ListLocalAddresses(m_strOwnAddresses);
    if (!m_strRouterLine.isEmpty())
        m_strOwnAddresses += m_strRouterLine + '\n';
    UpdateData(false);
    // The router's line is longer than the field is wide: all of it on hovering.
    if (QWidget* own = GetDlgItem(IDC_OWN_ADDRESSES); own && !m_strRouterLine.isEmpty())
        own->setToolTip(QString::fromUtf8(m_strOwnAddresses));

    const QByteArray helpPath = QByteArray(g_szAppFolder) + "/bn/HelpEn.htm";
    if (m_wndHelp)
        m_wndHelp->Navigate(QUrl::fromLocalFile(QString::fromUtf8(helpPath)).toEncoded());
    return true;
}

void CSettingsDlg::OnOK()
{
    // A failed exchange keeps the dialog open; the fields go back to what they held, so
    // that a later Cancel hands the caller nothing of the rejected input.
    const int friendPort = m_nFriendPort;
    const QByteArray ownAddresses = m_strOwnAddresses;
    const int myPort = m_nMyPort;
    const bool mapPort = m_bMapPort;
    if (!UpdateData(true)) {
        m_nFriendPort = friendPort;
        m_strOwnAddresses = ownAddresses;
        m_nMyPort = myPort;
        m_bMapPort = mapPort;
        return;
    }
    QToolTip::hideText();

    if (m_ctlFriendIp)
        m_ctlFriendIp->GetAddress(m_byFriendIp[0], m_byFriendIp[1], m_byFriendIp[2],
                                  m_byFriendIp[3]);

    if (m_pProfile) {
        for (int i = 0; i < 4; ++i)
            m_pProfile->WriteProfileInt(kSettingsSection, kFriendIpKeys[i].name, m_byFriendIp[i]);
        m_pProfile->WriteProfileInt(kSettingsSection, kMyPortKey.name, m_nMyPort);
        m_pProfile->WriteProfileInt(kSettingsSection, kFriendPortKey.name, m_nFriendPort);
    }
    EndDialog(IDOK);
}

void CSettingsDlg::OnCancel()
{
    QToolTip::hideText();
    CDialog::OnCancel();
}

void CSettingsDlg::OnValidationFailed(int id, const QString& message)
{
    // The focus is on the field already; the reason appears right below it.
    if (QWidget* field = GetDlgItem(id))
        QToolTip::showText(field->mapToGlobal(QPoint(0, field->height())), message, field);
}
