#pragma once

#include <QByteArray>
#include <QTemporaryDir>

#include <array>
#include <memory>

#include "mainwnd/maindlg.h"
#include "platform/profile.h"
#include "securelink/keystore.h"
#include "support/scriptedboxes.h"
#include "support/scriptedbrowser.h"
#include "support/scriptedlogins.h"

// A TCP port of 127.0.0.1 that nobody listens on, and that the system gives no one else for
// about a minute: a listen that reuses the address (as Qt's does) takes it.
int freeLoopbackPort();

// A main window with a scripted engine, scripted boxes and a profile of its own in a
// temporary folder. The profile is seeded before the window starts.
class TestWindow
{
public:
    struct Options
    {
        int myPort = 0; // 0: a free port
        std::array<quint8, 4> friendIp{127, 0, 0, 1};
        int friendPort = 700;
        QByteArray favoritesFolder;
        QByteArray leftoverFolder;
        std::chrono::milliseconds connectTimeout{3000};
        std::chrono::milliseconds holdTimeout{30000};
        // Another engine than the scripted one (browser() is then unusable).
        std::function<std::unique_ptr<CWebBrowser2>(QWidget*)> makeBrowser;
        // The router's port mapper, and whether the profile turns the forwarding on.
        std::function<std::unique_ptr<PortMapper>()> makePortMapper;
        bool mapPort = false;
        // Other message boxes than the scripted ones (boxes() then records nothing).
        MessageBoxes* messageBoxes = nullptr;
        // The file system steps of the profile's writes once the window starts; null: real.
        ProfileFiles* profileFiles = nullptr;
        // A copy that speaks only the plain records, as copies did before the encrypted
        // link; otherwise the window has a key of its own in its folder.
        bool plainOnly = false;
        // The initiator's wait for the answer to its offer of TLS (the program waits 1.5 s),
        // and the handshake's bound.
        std::chrono::milliseconds startTlsWait{300};
        std::chrono::milliseconds handshakeTimeout{3000};
        // Where downloads are saved; empty: "Downloads" in the window's temporary folder.
        QString downloadFolder;
    };
    // The default options with the friend listening on this port of 127.0.0.1.
    static Options friendAt(int port)
    {
        Options options;
        options.friendPort = port;
        return options;
    }

    TestWindow();
    explicit TestWindow(const Options& options);
    ~TestWindow();

    // Creates the window and runs its start-up (non-modal).
    void start();

    CMainDlg& dlg() { return *m_dlg; }
    CMainDlg* operator->() { return m_dlg.get(); }
    // The window title less the link's state it shows while linked: the page's title.
    QString pageTitle();
    ScriptedBrowser& browser() { return *m_browser; }
    ScriptedBoxes& boxes() { return m_boxes; }
    ScriptedLogins& logins() { return m_logins; }
    QString downloadFolder() const { return m_options.downloadFolder; }
    IniProfile& profile() { return *m_profile; }
    KeyStore* keyStore() { return m_keyStore.get(); }
    // Both windows keep the other's key as their paired friend, as after a code comparison
    // both users said yes to.
    void pairWith(TestWindow& other);
    QString folder() const { return m_dir.path(); }
    int myPort() const { return m_options.myPort; }

    // Turns the Connect toggle, as a click on it does.
    void clickConnect();
    // The address field's text, as the user sees it.
    QByteArray addressText() const;
    QByteArray friendWaitText() const;
    QByteArray localWaitText() const;
    bool testEnabled() const;
    QString connectCaption() const;

private:
    QTemporaryDir m_dir;
    Options m_options;
    std::unique_ptr<IniProfile> m_profile;
    std::unique_ptr<KeyStore> m_keyStore;
    ScriptedBoxes m_boxes;
    ScriptedLogins m_logins;
    ScriptedBrowser* m_browser = nullptr;
    std::unique_ptr<CMainDlg> m_dlg;
};
