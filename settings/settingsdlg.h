#pragma once

#include <QByteArray>

#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "platform/dialog.h"

class CIPAddressCtrl;
class CWebBrowser2;
class IniProfile;

// The Settings dialog (template 130): the friend's address and port, the own port, this
// computer's own addresses and the help page, and below it the router forwarding of the own
// port. OK stores the six values in the profile; the caller takes the fields over however the
// dialog ended.
class CSettingsDlg : public CDialog
{
    Q_OBJECT

public:
    using BrowserFactory = std::function<std::unique_ptr<CWebBrowser2>(QWidget* parent)>;

    enum : int
    {
        IDC_FRIEND_IP = 1008,
        IDC_FRIEND_PORT = 1009,
        IDC_OWN_ADDRESSES = 1013,
        IDC_MY_PORT = 1018,
        IDC_HELP = 1021,
        IDC_MAP_PORT = 1030,
        IDC_ROUTER_LINE = 1031,
        IDC_KEYS = 1032,
        IDC_FORGET_PAIRED = 1033,
    };

    // profile receives the values on OK (none is written when it is null); makeBrowser makes
    // the embedded help browser.
    CSettingsDlg(IniProfile* profile, BrowserFactory makeBrowser, QWidget* pParent = nullptr);
    ~CSettingsDlg() override;

    std::array<quint8, 4> m_byFriendIp{};
    CIPAddressCtrl* m_ctlFriendIp = nullptr;
    int m_nFriendPort = 0;
    QByteArray m_strOwnAddresses;
    int m_nMyPort = 0;
    CWebBrowser2* m_wndHelp = nullptr;
    // The router forwarding of the own port: the user's choice, and the line that tells how
    // it stands (shown under the choice; empty while it is off).
    bool m_bMapPort = false;
    QByteArray m_strRouterLine;
    // The keys of the encrypted link: this copy's fingerprint and the paired friend's (empty:
    // none), and whether the user had the paired friend forgotten (at once, whatever button
    // then ends the dialog).
    QString m_strOwnKey;
    QString m_strPairedKey;
    bool m_bForgetPaired = false;
    // Why nothing is asked of the router while the own port does not listen; empty while
    // it listens.
    QByteArray m_strRouterIdle;

    // How the forwarding stands now, while the dialog is open.
    void SetRouterLine(const QByteArray& line, const QByteArray& idleReason);

protected:
    void CreateControls() override;
    void DoDataExchange(CDataExchange* pDX) override;
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    void OnValidationFailed(int id, const QString& message) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Places the controls for the dialog's size and for the room their texts need.
    void PlaceControls();
    void ShowKeys();
    void OnForgetPaired();
    // The height the router's line needs at this width; 0 when there is none.
    int RouterLineHeight(int width) const;
    // How far the check box's text stands from its left edge.
    int NoteIndent() const;
    // The router's line for the box as it is ticked now: why nothing is asked, how the
    // forwarding stands, or that OK asks.
    QByteArray RouterLineText() const;
    // Shows that line and gives the dialog the height it needs.
    void ShowRouterLine();

    IniProfile* m_pProfile;
    BrowserFactory m_makeBrowser;
    std::unique_ptr<CWebBrowser2> m_browser;
    // The template's controls in template order; null where one was not made.
    std::vector<QWidget*> m_controls;
};
