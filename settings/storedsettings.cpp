#include "mainwnd/maindlg.h"

#include "platform/messagebox.h"
#include "platform/profile.h"
#include "settings/profilekeys.h"
#include "securelink/identity.h"
#include "settings/settingsdlg.h"

namespace {

int readSetting(const IniProfile* profile, const SettingKey& key)
{
    return profile ? profile->GetProfileInt(kSettingsSection, key.name, key.defaultValue)
                   : key.defaultValue;
}

} // namespace

void CMainDlg::LoadStoredSettings()
{
    const IniProfile* profile = services().profile;
    for (int i = 0; i < 4; ++i)
        m_byFriendIp[i] = quint8(readSetting(profile, kFriendIpKeys[i]) & 0xFF);
    m_nFriendPort = readSetting(profile, kFriendPortKey);
    m_nMyPort = readSetting(profile, kMyPortKey);
    LoadPortMapSetting();
}

void CMainDlg::OnSettings()
{
    // Parented to the main window, so that it is modal over it.
    CSettingsDlg dlg(services().profile, services().makeBrowser, this);
    dlg.m_byFriendIp = m_byFriendIp;
    dlg.m_nMyPort = m_nMyPort;
    dlg.m_nFriendPort = m_nFriendPort;
    dlg.m_bMapPort = m_bMapPort;
    dlg.m_strRouterLine = portMapLine(m_portMapState);
    if (const OwnIdentity* identity = LinkIdentity())
        dlg.m_strOwnKey = formatFingerprint(identity->fingerprint);
    dlg.m_strPairedKey = formatFingerprint(PairedFingerprint());
    dlg.m_strRouterIdle = PortMapIdleReason();
    // The router's answers and the listening go on while the dialog is open: its line follows.
    connect(this, &CMainDlg::portMapStateChanged, &dlg,
            [this, &dlg] { dlg.SetRouterLine(portMapLine(m_portMapState), PortMapIdleReason()); });
    const int result = dlg.DoModal();
    // Forgotten at once, whichever button ended the dialog.
    if (dlg.m_bForgetPaired)
        ForgetPairedFriend();

    // Taken over however the dialog ended: a Cancel leaves them as they went in, so a change
    // the link made meanwhile (an accepted friend, "SetPort:") is replaced by these values.
    m_byFriendIp = dlg.m_byFriendIp;
    m_nFriendPort = dlg.m_nFriendPort;
    if (dlg.m_nMyPort != m_nMyPort) {
        m_nMyPort = dlg.m_nMyPort;
        StartListening();
    }
    // The router forwarding changes only on OK.
    if (result == IDOK)
        SetPortMapping(dlg.m_bMapPort);
}
