#include "support/testwindow.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "securelink/linkstate.h"
#include "settings/profilekeys.h"

int freeLoopbackPort()
{
    // A port that only a listener asking to reuse the address can take for the next minute:
    // a connection to it is closed from its own side first, which leaves it in TIME_WAIT.
    // The system hands out such a port to no one that asks for any free port, so another
    // program on this computer cannot take it between this call and the test's listen (Qt's
    // listen reuses the address).
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int port = 0;
    const int on = 1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener >= 0 && client >= 0 &&
        ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0 &&
        ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::listen(listener, 1) == 0 &&
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
        ::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        const int accepted = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (accepted >= 0) {
            port = ntohs(address.sin_port);
            ::close(accepted);
        }
    }
    if (client >= 0)
        ::close(client);
    if (listener >= 0)
        ::close(listener);
    return port;
}

TestWindow::TestWindow()
    : TestWindow(Options())
{}

TestWindow::TestWindow(const Options& options)
    : m_options(options)
{
    if (m_options.myPort == 0)
        m_options.myPort = freeLoopbackPort();
    if (m_options.downloadFolder.isEmpty())
        m_options.downloadFolder = m_dir.filePath(QStringLiteral("Downloads"));
    m_profile = std::make_unique<IniProfile>(m_dir.filePath(QStringLiteral("duosurf.ini")));
    for (size_t i = 0; i < 4; ++i)
        m_profile->WriteProfileInt(kSettingsSection, kFriendIpKeys[i].name, m_options.friendIp[i]);
    m_profile->WriteProfileInt(kSettingsSection, kMyPortKey.name, m_options.myPort);
    m_profile->WriteProfileInt(kSettingsSection, kFriendPortKey.name, m_options.friendPort);
    if (m_options.mapPort)
        m_profile->WriteProfileInt(kPortMapSection, kPortMapKey.name, 1);
    if (m_options.profileFiles)
        m_profile = std::make_unique<IniProfile>(m_profile->path(), m_options.profileFiles);

    MainDlgServices services;
    services.makeBrowser = m_options.makeBrowser;
    if (!services.makeBrowser) {
        services.makeBrowser = [this](QWidget* parent) -> std::unique_ptr<CWebBrowser2> {
            auto browser = std::make_unique<ScriptedBrowser>(parent);
            m_browser = browser.get();
            return browser;
        };
    }
    services.boxes = m_options.messageBoxes ? m_options.messageBoxes : &m_boxes;
    services.profile = m_profile.get();
    services.exePath = m_dir.filePath(QStringLiteral("bin/duosurf")).toUtf8();
    services.favoritesFolder = m_options.favoritesFolder;
    services.leftoverFolder = m_options.leftoverFolder;
    services.productHomePage = "http://product.example/";
    services.connectTimeout = m_options.connectTimeout;
    services.holdTimeout = m_options.holdTimeout;
    services.makePortMapper = m_options.makePortMapper;
    if (!m_options.plainOnly) {
        m_keyStore = std::make_unique<KeyStore>(KeyStore::fileIn(m_dir.path()));
        services.keyStore = m_keyStore.get();
    }
    services.startTlsWait = m_options.startTlsWait;
    services.handshakeTimeout = m_options.handshakeTimeout;
    services.downloadFolder = m_options.downloadFolder;
    services.logins = &m_logins;
    m_dlg = std::make_unique<CMainDlg>(nullptr, std::move(services));
}

QString TestWindow::pageTitle()
{
    const QString title = m_dlg->windowTitle();
    const QString suffix = linkSecurityTitleSuffix(m_dlg->linkSecurity());
    if (suffix.isEmpty())
        return title;
    // A title without the link's state is wrong too, and compares unequal.
    if (!title.endsWith(suffix))
        return title + QStringLiteral(" <without") + suffix + QLatin1Char('>');
    return title.chopped(suffix.size());
}

TestWindow::~TestWindow()
{
    m_dlg.reset();
}

void TestWindow::pairWith(TestWindow& other)
{
    m_profile->WriteProfileString(kPairedFriendSection, kPairedFingerprintKey,
                                  other.keyStore()->identity().fingerprint.toHex());
    other.profile().WriteProfileString(kPairedFriendSection, kPairedFingerprintKey,
                                       keyStore()->identity().fingerprint.toHex());
}

void TestWindow::start()
{
    m_dlg->Create();
}

void TestWindow::clickConnect()
{
    m_dlg->m_btnConnect->click();
}

QByteArray TestWindow::addressText() const
{
    // Taken as the window hands the control out, with the text that the last exchange wrote
    // (the edit itself gets it when the pass of the message loop ends).
    const auto* edit = qobject_cast<const QLineEdit*>(m_dlg->GetDlgItem(CMainDlg::IDC_ADDRESS));
    return edit ? edit->text().toUtf8() : QByteArray();
}

QByteArray TestWindow::friendWaitText() const
{
    return m_dlg->m_stcFriendWait->text().toUtf8();
}

QByteArray TestWindow::localWaitText() const
{
    return m_dlg->m_stcLocalWait->text().toUtf8();
}

bool TestWindow::testEnabled() const
{
    return m_dlg->m_btnTest->isEnabled();
}

QString TestWindow::connectCaption() const
{
    return m_dlg->m_btnConnect->text();
}
