#include "settings/settingsdlg.h"

#include <algorithm>

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QStyle>
#include <QToolTip>
#include <QUrl>

#include "browser/webbrowser2.h"
#include "link/ipv4.h"
#include "mainwnd/textfit.h"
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
    CheckBox,
    // A push button for an action of its own.
    ActionButton,
    // A left-aligned static text whose words wrap; as high as its text needs.
    Note
};
// How a control moves when the dialog is not the template's size or its texts need more room.
enum class Anchor
{
    // Where the template puts it.
    Fixed,
    // The top right corner; the bottom right corner when the dialog is narrower than the
    // template, where the top row has no room for it.
    Corner,
    // With the Friend box, which moves closer to the You box on a narrow dialog.
    Friend,
    // The keys row, right above the router's check box.
    Keys,
    // The help page, which gives up the room every other control needs.
    Help,
    // The rows below the help page, kept at the dialog's bottom.
    Bottom
};
struct TemplateControl
{
    int id;
    Kind kind;
    Anchor anchor;
    const char* text;
    int x, y, width, height;
};
constexpr int kNoId = 0;
constexpr TemplateControl kTemplate[] = {
    {IDOK, Kind::DefaultButton, Anchor::Corner, "OK", 383, 7, 50, 14},
    {IDCANCEL, Kind::HiddenButton, Anchor::Corner, "Cancel", 383, 21, 50, 14},
    {CSettingsDlg::IDC_FRIEND_IP, Kind::IpAddress, Anchor::Friend, "", 261, 33, 86, 13},
    {kNoId, Kind::LabelRight, Anchor::Friend, "IP Address", 207, 33, 43, 13},
    {CSettingsDlg::IDC_FRIEND_PORT, Kind::Edit, Anchor::Friend, "", 261, 15, 35, 14},
    {kNoId, Kind::LabelRight, Anchor::Friend, "Port Number", 203, 17, 47, 12},
    {CSettingsDlg::IDC_OWN_ADDRESSES, Kind::LabelLeft, Anchor::Fixed, "Your IP Address:", 95, 32,
     66, 17},
    {kNoId, Kind::LabelRight, Anchor::Fixed, "Port Number", 26, 17, 53, 9},
    {CSettingsDlg::IDC_MY_PORT, Kind::Edit, Anchor::Fixed, "", 96, 15, 34, 12},
    {CSettingsDlg::IDC_HELP, Kind::Browser, Anchor::Help, "", 7, 56, 426, 333},
    {kNoId, Kind::LabelRight, Anchor::Fixed, "IP Address", 27, 32, 49, 11},
    {kNoId, Kind::GroupBox, Anchor::Fixed, "You", 17, 7, 148, 44},
    {kNoId, Kind::GroupBox, Anchor::Friend, "Friend", 192, 7, 178, 44},
    // Below the help page, the keys of the encrypted link: this copy's and the paired
    // friend's fingerprint, and the way to forget the paired friend.
    {CSettingsDlg::IDC_KEYS, Kind::LabelLeft, Anchor::Keys, "", 7, 394, 330, 18},
    {CSettingsDlg::IDC_FORGET_PAIRED, Kind::ActionButton, Anchor::Keys, "Forget the paired friend",
     343, 396, 90, 14},
    // Then the rows of the router forwarding: the choice, and how it stands (under the
    // choice's text; no room at all while there is nothing to tell).
    {CSettingsDlg::IDC_MAP_PORT, Kind::CheckBox, Anchor::Bottom,
     "Let a friend on the internet reach this copy through my router (UPnP / NAT-PMP)", 7, 416, 426,
     10},
    {CSettingsDlg::IDC_ROUTER_LINE, Kind::Note, Anchor::Bottom, "", 7, 426, 426, 0},
};
constexpr int kTemplateWidth = 440;
// The template's height with the router check box below the help page, before the line that
// tells how the forwarding stands.
constexpr int kTemplateHeight = 430;
// The template's margin around the help page.
constexpr int kMargin = 7;
// What the template keeps free between controls: at least this much between the boxes and
// from the buttons, in dialog units.
constexpr int kSpacing = 7;
constexpr int kMinBoxGap = 7;

// The template's row of the control with this id, or of the group box with this anchor.
const TemplateControl& rowOf(int id)
{
    return *std::find_if(std::begin(kTemplate), std::end(kTemplate),
                         [id](const TemplateControl& c) { return c.id == id; });
}
const TemplateControl& boxOf(Anchor anchor)
{
    return *std::find_if(std::begin(kTemplate), std::end(kTemplate), [anchor](const auto& c) {
        return c.kind == Kind::GroupBox && c.anchor == anchor;
    });
}
QRect placeOf(const DialogUnits& du, const TemplateControl& c)
{
    return du.map(c.x, c.y, c.width, c.height);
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
        case Kind::LabelRight:
        case Kind::Note: {
            auto* label = new QLabel(text, this);
            // The router's own words reach the note: shown as they are, never as markup.
            label->setTextFormat(Qt::PlainText);
            label->setAlignment((c.kind == Kind::LabelRight ? Qt::AlignRight : Qt::AlignLeft) |
                                Qt::AlignTop);
            label->setWordWrap(c.kind == Kind::Note);
            w = label;
            break;
        }
        case Kind::Browser:
            if (m_makeBrowser)
                m_browser = m_makeBrowser(this);
            if (!m_browser)
                break;
            w = m_browser->widget();
            if (w->parentWidget() != this)
                w->setParent(this);
            w->setFocusPolicy(Qt::StrongFocus);
            // Enter in the page belongs to the page, not to OK.
            setKeyboardExempt(w);
            break;
        case Kind::GroupBox: {
            auto* group = new QGroupBox(text, this);
            group->setStyle(groupBoxStyle);
            w = group;
            break;
        }
        case Kind::CheckBox:
            w = new QCheckBox(text, this);
            break;
        case Kind::ActionButton: {
            auto* button = new QPushButton(text, this);
            button->setAutoDefault(false);
            connect(button, &QPushButton::clicked, this, &CSettingsDlg::OnForgetPaired);
            w = button;
            break;
        }
        }
        m_controls.push_back(w);
        if (!w)
            continue;
        if (c.id != kNoId)
            w->setObjectName(QString::number(c.id));
        w->setGeometry(du.map(c.x, c.y, c.width, c.height));
        if (c.kind == Kind::HiddenButton)
            w->hide();
        // Below the controls it frames, so that they get the mouse.
        if (c.kind == Kind::GroupBox)
            w->lower();
    }
}

void CSettingsDlg::resizeEvent(QResizeEvent* event)
{
    CDialog::resizeEvent(event);
    PlaceControls();
}

int CSettingsDlg::RouterLineHeight(int width) const
{
    const auto* note = qobject_cast<const QLabel*>(GetDlgItem(IDC_ROUTER_LINE));
    if (!note || note->text().isEmpty())
        return 0;
    return note->heightForWidth(width);
}

int CSettingsDlg::NoteIndent() const
{
    // The note starts where the check box's text does.
    const QWidget* check = GetDlgItem(IDC_MAP_PORT);
    if (!check)
        return 0;
    const QStyle* s = check->style();
    return s->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, check) +
           s->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, check);
}

void CSettingsDlg::PlaceControls()
{
    if (m_controls.size() != std::size(kTemplate))
        return;
    const DialogUnits du(font());
    const QSize templateSize = du.map(kTemplateWidth, kTemplateHeight);
    const int margin = du.map(kMargin, 0).width();
    const int spacing = du.map(kSpacing, 0).width();
    const QRect friendBox = placeOf(du, boxOf(Anchor::Friend));
    const QRect youBox = placeOf(du, boxOf(Anchor::Fixed));
    const QRect ownList = placeOf(du, rowOf(IDC_OWN_ADDRESSES));
    const QRect help = placeOf(du, rowOf(IDC_HELP));
    const QRect check = placeOf(du, rowOf(IDC_MAP_PORT));
    const QRect ok = placeOf(du, rowOf(IDOK));

    // The own addresses get the lines they need: the boxes grow with them, and the help page
    // gives up the room.
    int grow = 0;
    if (const QWidget* own = GetDlgItem(IDC_OWN_ADDRESSES))
        grow = std::max(0, own->sizeHint().height() - ownList.height());

    // A dialog narrower than the template (a small screen) has no room for OK in the top row:
    // OK goes to the bottom right corner, and the Friend box moves up to the You box as far
    // as it must.
    const bool narrow = width() < templateSize.width();
    const int friendShift =
        narrow ? std::clamp(friendBox.right() + 1 + margin - width(), 0,
                            friendBox.left() - youBox.right() - 1 - du.map(kMinBoxGap, 0).width())
               : 0;
    const int bottomEdge = height() - (templateSize.height() - check.bottom() - 1);
    const QRect corner = narrow ? QRect(width() - margin - ok.width(), bottomEdge - ok.height(),
                                        ok.width(), ok.height())
                                : ok;

    // The bottom rows from the bottom up: the note as high as its text needs at the width it
    // gets, the check box above it, the help page above both.
    const int rowsRight = (narrow ? corner.left() - spacing : width() - margin) - 1;
    const int indent = NoteIndent();
    const int noteHeight = RouterLineHeight(rowsRight + 1 - check.left() - indent);
    const QRect note(check.left() + indent, bottomEdge - noteHeight,
                     rowsRight + 1 - check.left() - indent, noteHeight);
    const QRect checkRow(check.left(), note.top() - check.height(), rowsRight + 1 - check.left(),
                         check.height());
    const int rowsTop = narrow ? std::min(checkRow.top(), corner.top()) : checkRow.top();
    const int helpBottom = rowsTop - (check.top() - help.bottom());
    const QRect helpArea(help.left(), help.top() + grow,
                         std::min(help.right(), width() - margin - 1) + 1 - help.left(),
                         std::max(0, helpBottom - help.top() - grow + 1));

    for (std::size_t i = 0; i < std::size(kTemplate); ++i) {
        const TemplateControl& c = kTemplate[i];
        QWidget* w = m_controls[i];
        if (!w)
            continue;
        QRect r = placeOf(du, c);
        if (c.kind == Kind::GroupBox || c.id == IDC_OWN_ADDRESSES)
            r.setHeight(r.height() + grow);
        switch (c.anchor) {
        case Anchor::Fixed:
            break;
        case Anchor::Corner:
            r.moveTo(corner.left(), corner.top() + (r.top() - ok.top()));
            break;
        case Anchor::Friend:
            r.translate(-friendShift, 0);
            break;
        case Anchor::Help:
            r = helpArea;
            break;
        case Anchor::Bottom:
            r = c.kind == Kind::Note ? note : checkRow;
            break;
        case Anchor::Keys:
            // Above the bottom rows, and on a narrow dialog above OK in the corner too; the
            // button keeps to the right edge and the keys give it room.
            r.translate(0, rowsTop - check.top());
            if (c.kind == Kind::ActionButton) {
                r.moveRight(std::min(r.right(), width() - margin - 1));
            } else {
                const QRect forget = placeOf(du, rowOf(IDC_FORGET_PAIRED));
                const int forgetLeft =
                    std::min(forget.left(), width() - margin - forget.width()) - spacing;
                r.setRight(std::min(r.right(), forgetLeft - 1));
            }
            break;
        }
        w->setGeometry(r);
        if (c.kind == Kind::Note)
            w->setVisible(noteHeight > 0);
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

    if (m_ctlFriendIp)
        m_ctlFriendIp->SetAddress(packIPv4(m_byFriendIp));

    guard.ListLocalAddresses(m_strOwnAddresses);
    UpdateData(false);
    ShowKeys();
    if (auto* check = qobject_cast<QCheckBox*>(GetDlgItem(IDC_MAP_PORT)))
        connect(check, &QCheckBox::toggled, this, &CSettingsDlg::ShowRouterLine,
                Qt::UniqueConnection);
    ShowRouterLine();

    const QByteArray helpPath = QByteArray(g_szAppFolder) + "/bn/HelpEn.htm";
    if (m_wndHelp)
        m_wndHelp->Navigate(QUrl::fromLocalFile(QString::fromUtf8(helpPath)).toEncoded());
    return true;
}

void CSettingsDlg::SetRouterLine(const QByteArray& line, const QByteArray& idleReason)
{
    m_strRouterLine = line;
    m_strRouterIdle = idleReason;
    ShowRouterLine();
}

QByteArray CSettingsDlg::RouterLineText() const
{
    const auto* check = qobject_cast<const QCheckBox*>(GetDlgItem(IDC_MAP_PORT));
    const bool ticked = check ? check->isChecked() : m_bMapPort;
    if (!ticked)
        return m_strRouterLine;
    if (!m_strRouterIdle.isEmpty())
        return m_strRouterIdle;
    if (m_strRouterLine.isEmpty())
        return "The router is asked to forward the port when you press OK.";
    return m_strRouterLine;
}

void CSettingsDlg::ShowRouterLine()
{
    auto* note = qobject_cast<QLabel*>(GetDlgItem(IDC_ROUTER_LINE));
    if (!note)
        return;
    const QString text = QString::fromUtf8(RouterLineText());
    if (note->text() != text)
        note->setText(text);
    // Room below the check box for the router's line, at the template's width; the dialog
    // grows by it, and on a screen too small the help page gives it up. A maximised dialog
    // keeps the size it was given.
    if (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) {
        PlaceControls();
        return;
    }
    const DialogUnits du(font());
    const QSize templateSize = du.map(kTemplateWidth, kTemplateHeight);
    const QRect check = placeOf(du, rowOf(IDC_MAP_PORT));
    const QSize wanted(templateSize.width(),
                       templateSize.height() +
                           RouterLineHeight(check.right() + 1 - check.left() - NoteIndent()));
    if (minimumSize() != wanted || maximumSize() != wanted) {
        setFixedSize(wanted);
        if (isVisible())
            FitIntoScreen();
    }
    PlaceControls();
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

void CSettingsDlg::ShowKeys()
{
    auto* keys = qobject_cast<QLabel*>(GetDlgItem(IDC_KEYS));
    if (keys) {
        keys->setTextInteractionFlags(Qt::TextSelectableByMouse);
        const QString own = QStringLiteral("Your key:  ") +
                            (m_strOwnKey.isEmpty() ? QStringLiteral("none") : m_strOwnKey);
        const QString paired = QStringLiteral("Paired friend:  ") +
                               (m_strPairedKey.isEmpty() ? QStringLiteral("none") : m_strPairedKey);
        keys->setText(own + u'\n' + paired);
        // A fingerprint is read out whole: the font gives way rather than the digits.
        const QString longest = own.size() > paired.size() ? own : paired;
        QFont small = font();
        keys->setFont(small);
        while (TextShortfall(keys, longest) > 0 && small.pointSizeF() > 5.0) {
            small.setPointSizeF(small.pointSizeF() - 0.5);
            keys->setFont(small);
        }
    }
    if (QWidget* forget = GetDlgItem(IDC_FORGET_PAIRED))
        forget->setEnabled(!m_strPairedKey.isEmpty());
}

void CSettingsDlg::OnForgetPaired()
{
    m_bForgetPaired = true;
    m_strPairedKey.clear();
    ShowKeys();
}
