#include "settings/settingsdlg.h"

#include <algorithm>

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QToolTip>
#include <QUrl>

#include "browser/webbrowser2.h"
#include "platform/apppath.h"
#include "platform/dialogunits.h"
#include "platform/groupboxstyle.h"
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

// The controls of template 130, in template order (also the tab order); positions in dialog
// units.
enum class Kind
{
    DefaultButton,
    HiddenButton,
    IpAddress,
    Edit,
    LabelLeft,
    LabelRight,
    Browser,
    GroupBox,
    CheckBox
};
struct TemplateControl
{
    int id;
    Kind kind;
    const char* text;
    int x, y, width, height;
};
constexpr int kNoId = 0;
constexpr TemplateControl kTemplate[] = {
    {IDOK, Kind::DefaultButton, "OK", 383, 7, 50, 14},
    {IDCANCEL, Kind::HiddenButton, "Cancel", 383, 21, 50, 14},
    {CSettingsDlg::IDC_FRIEND_IP, Kind::IpAddress, "", 261, 33, 86, 13},
    {kNoId, Kind::LabelRight, "IP Address", 207, 33, 43, 13},
    {CSettingsDlg::IDC_FRIEND_PORT, Kind::Edit, "", 261, 15, 35, 14},
    {kNoId, Kind::LabelRight, "Port Number", 203, 17, 47, 12},
    {CSettingsDlg::IDC_OWN_ADDRESSES, Kind::LabelLeft, "Your IP Address:", 95, 32, 66, 17},
    {kNoId, Kind::LabelRight, "Port Number", 26, 17, 53, 9},
    {CSettingsDlg::IDC_MY_PORT, Kind::Edit, "", 96, 15, 34, 12},
    {CSettingsDlg::IDC_HELP, Kind::Browser, "", 7, 56, 426, 333},
    {kNoId, Kind::LabelRight, "IP Address", 27, 32, 49, 11},
    {kNoId, Kind::GroupBox, "You", 17, 7, 148, 44},
    {kNoId, Kind::GroupBox, "Friend", 192, 7, 178, 44},
    // Below the help page, the row of the router forwarding.
    {CSettingsDlg::IDC_MAP_PORT, Kind::CheckBox,
     "Let a friend on the internet reach this copy through my router (UPnP / NAT-PMP)", 7, 392, 426,
     10},
};
constexpr int kTemplateWidth = 440;
// The template's height and the row of the router check box below the help page.
constexpr int kTemplateHeight = 406;
// The template's margin around the help page.
constexpr int kMargin = 7;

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
    setFixedSize(du.map(kTemplateWidth, kTemplateHeight));
    // Owned by the dialog, so that it outlives its group boxes.
    auto* groupBoxStyle = new GroupBoxStyle;
    groupBoxStyle->setParent(this);

    for (const TemplateControl& c : kTemplate) {
        const QString text = QString::fromUtf8(c.text);
        QWidget* w = nullptr;
        switch (c.kind) {
        case Kind::DefaultButton:
        case Kind::HiddenButton: {
            auto* button = new QPushButton(text, this);
            const bool ok = c.kind == Kind::DefaultButton;
            button->setDefault(ok);
            connect(button, &QPushButton::clicked, this,
                    ok ? &CSettingsDlg::OnOK : &CSettingsDlg::OnCancel);
            w = button;
            break;
        }
        case Kind::IpAddress:
            w = new CIPAddressCtrl(this);
            break;
        case Kind::Edit:
            w = new QLineEdit(this);
            break;
        case Kind::LabelLeft:
        case Kind::LabelRight: {
            auto* label = new QLabel(text, this);
            label->setAlignment((c.kind == Kind::LabelLeft ? Qt::AlignLeft : Qt::AlignRight) |
                                Qt::AlignTop);
            w = label;
            break;
        }
        case Kind::Browser:
            if (m_makeBrowser)
                m_browser = m_makeBrowser(this);
            if (!m_browser)
                continue;
            w = m_browser->widget();
            if (w->parentWidget() != this)
                w->setParent(this);
            w->setFocusPolicy(Qt::StrongFocus);
            // Enter in the page belongs to the page, not to OK.
            setKeyboardExempt(w);
            m_helpArea = du.map(c.x, c.y, c.width, c.height);
            break;
        case Kind::GroupBox: {
            auto* group = new QGroupBox(text, this);
            group->setStyle(groupBoxStyle);
            w = group;
            break;
        }
        case Kind::CheckBox:
            w = new QCheckBox(text, this);
            m_checkArea = du.map(c.x, c.y, c.width, c.height);
            break;
        }
        if (c.id != kNoId)
            w->setObjectName(QString::number(c.id));
        w->setGeometry(du.map(c.x, c.y, c.width, c.height));
        if (c.kind == Kind::HiddenButton)
            w->hide();
        // Below the controls it frames, so that they get the mouse.
        if (c.kind == Kind::GroupBox)
            w->lower();
    }
    m_margin = du.map(kMargin, kMargin);
    m_templateHeight = du.map(kTemplateWidth, kTemplateHeight).height();
}

void CSettingsDlg::resizeEvent(QResizeEvent* event)
{
    CDialog::resizeEvent(event);
    // On a screen too small for the template the dialog is smaller: the help page gives up
    // the room, the check box below it stays at the bottom, and both keep the template's
    // margin.
    const int deficit = std::max(0, m_templateHeight - height());
    if (QWidget* check = GetDlgItem(IDC_MAP_PORT))
        check->setGeometry(m_checkArea.translated(0, -deficit));
    if (QWidget* help = GetDlgItem(IDC_HELP)) {
        QRect area = m_helpArea;
        area.setRight(std::min(area.right(), width() - m_margin.width() - 1));
        area.setBottom(area.bottom() - deficit);
        help->setGeometry(area);
    }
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
