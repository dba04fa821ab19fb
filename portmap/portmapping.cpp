// The main window's side of the router forwarding of the own port: it follows the
// listening socket while the user has it on.
#include "mainwnd/maindlg.h"

#include "link/listeningsocket.h"
#include "platform/profile.h"
#include "portmap/localnetworks.h"
#include "settings/profilekeys.h"

void CMainDlg::LoadPortMapSetting()
{
    const IniProfile* profile = services().profile;
    // Without a profile the forwarding stays off. This only loads the choice; UpdatePortMapping
    // acts on it.
    m_bMapPort = profile && profile->GetProfileInt(kPortMapSection, kPortMapKey.name,
                                                   kPortMapKey.defaultValue) != 0;
}

void CMainDlg::SetPortMapping(bool on)
{
    if (on == m_bMapPort)
        return;
    m_bMapPort = on;
    if (IniProfile* profile = services().profile)
        profile->WriteProfileInt(kPortMapSection, kPortMapKey.name, on ? 1 : 0);
    UpdatePortMapping();
}

void CMainDlg::UpdatePortMapping()
{
    // 0 stands for no forwarding wanted: the option is off, or nothing listens.
    const int port = m_bMapPort && m_pListenSocket && m_pListenSocket->isListening()
                         ? m_pListenSocket->localPort()
                         : 0;
    // Whatever changed, an open Settings dialog tells how it stands now.
    const struct Told
    {
        CMainDlg* dlg;
        ~Told() { emit dlg->portMapStateChanged(); }
    } told{this};
    // Repeated calls are cheap: the router is asked again only when the wanted port differs from
    // the last one requested.
    if (port == m_nMapRequestPort)
        return;
    m_nMapRequestPort = port;
    if (port == 0) {
        if (m_pPortMapper)
            m_pPortMapper->stop();
        m_portMapState = {};
        // While the option stays on, the last mapped pair outlives a pause in listening, so
        // AnnouncedPort can still use it.
        if (!m_bMapPort)
            m_nLastMappedPort = m_nLastOutsidePort = 0;
        return;
    }
    // The mapper exists only once the user has turned the forwarding on.
    if (!m_pPortMapper) {
        if (!services().makePortMapper)
            return;
        m_pPortMapper = services().makePortMapper();
        // Connected once, as the mapper is kept and reused for later ports.
        connect(m_pPortMapper.get(), &PortMapper::stateChanged, this,
                [this](const PortMapState& state) {
                    m_portMapState = state;
                    if (state.status == PortMapState::Status::Mapped) {
                        // Other outcomes leave the last good pair as it was.
                        m_nLastMappedPort = m_nMapRequestPort;
                        m_nLastOutsidePort = state.outsidePort;
                    }
                    emit portMapStateChanged();
                });
    }
    m_portMapState = PortMapState::make(PortMapState::Status::Searching);
    m_pPortMapper->start(port);
}

QByteArray CMainDlg::PortMapIdleReason() const
{
    if (m_pListenSocket && m_pListenSocket->isListening())
        return {};
    const QByteArray port = QByteArray::number(m_nMyPort);
    if (m_bListenFailed)
        return "Nothing is asked of the router: the own port " + port +
               " could not be opened for listening.";
    return "Nothing is asked of the router while this copy does not listen on its port " + port +
           ": it listens again when the link to the friend it called ends.";
}

int CMainDlg::AnnouncedPort() const
{
    // The outside port is announced only if it was mapped for the present own port and differs
    // from it. With own port 5000 mapped to 6001, a distant friend is told 6001, one on the local
    // network 5000. The network test comes last because it lists the interfaces.
    if (!m_bMapPort || m_nLastMappedPort != m_nMyPort || m_nLastOutsidePort == 0 ||
        m_nLastOutsidePort == m_nMyPort || onOwnNetworks(m_byFriendIp))
        return m_nMyPort;
    return m_nLastOutsidePort;
}

// Updating in the destructor lets UpdatePortMapping see the state left by whatever ran during this
// object's life.
CMainDlg::PortMapSync::~PortMapSync()
{
    m_dlg->UpdatePortMapping();
}
