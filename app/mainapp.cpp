#include "app/mainapp.h"

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QTimer>
#include <QUrl>

#include "browser/webenginebrowser.h"
#include "downloads/downloadfolder.h"
#include "login/loginprompt.h"
#include "platform/apppath.h"
#include "platform/closesignals.h"
#include "platform/desktopwarmup.h"
#include "platform/messagebox.h"
#include "platform/profile.h"
#include "securelink/keystore.h"
#include "platform/userdirs.h"
#include "portmap/routerportmapper.h"
#include "settings/profilekeys.h"

namespace {

QByteArray fileUrl(const QByteArray& path)
{
    return QUrl::fromLocalFile(QString::fromUtf8(path)).toEncoded();
}

} // namespace

void setDesktopIdentity()
{
    const QString id = QString::fromLatin1(kApplicationId);
    QGuiApplication::setDesktopFileName(id);
    QCoreApplication::setApplicationName(id);
}

MainDlgServices programServices(IniProfile& profile, MessageBoxes& boxes, KeyStore& keyStore)
{
    // The engine starts first, and its helper process comes up while the window is built;
    // meanwhile another thread reads the fonts and image plug-ins, which the window would
    // otherwise wait for as it is built. Each copy keeps its browser data and its caches
    // apart, in one folder each named after the executable (~/.local/share/duosurf and
    // ~/.cache/duosurf), so two copies on one computer never share a cache.
    DesktopWarmUp desktop;
    const QString storage = dataFolder() + QLatin1Char('/') + programTitle();
    const QString cache = cacheFolder() + QLatin1Char('/') + programTitle();
    std::shared_ptr<QWebEngineProfile> engine = browserProfileFor(storage, cache);
    desktop.wait();

    MainDlgServices services;
    services.exePath = programPath().toUtf8();
    services.boxes = &boxes;
    services.profile = &profile;
    services.keyStore = &keyStore;
    services.favoritesFolder = favoritesFolder();
    services.leftoverFolder = leftoverFolder();
    services.downloadFolder = downloadFolder();
    static DialogLoginPrompt logins;
    services.logins = &logins;

    const QByteArray folder = appFolderFromExePath(services.exePath);
    const QByteArray homePage =
        profile.GetProfileString(kBrowserSection, kHomePageKey, fileUrl(folder + "/bn/Start.htm"));
    services.productHomePage = profile.GetProfileString(kBrowserSection, kProductHomePageKey,
                                                        fileUrl(folder + "/bn/HelpEn.htm"));
    // The window's browser takes the same profile, which is kept running until then.
    services.makeBrowser = [homePage, storage,
                            engine](QWidget* parent) -> std::unique_ptr<CWebBrowser2> {
        std::unique_ptr<CWebBrowser2> browser =
            std::make_unique<WebEngineBrowser>(parent, homePage, storage);
        Q_ASSERT(browserProfileFor(storage) == engine);
        return browser;
    };
    services.makePortMapper = []() -> std::unique_ptr<PortMapper> {
        return std::make_unique<RouterPortMapper>();
    };
    return services;
}

void closeOnSignal(CMainDlg* dlg, int attempt)
{
    // A message box or dialog in front runs a loop of its own: end it first, so that the
    // window's close takes effect, one nested loop at a time.
    constexpr int kMaxAttempts = 50;
    QWidget* modal = QApplication::activeModalWidget();
    if (modal && modal != dlg && attempt < kMaxAttempts) {
        if (auto* box = qobject_cast<QDialog*>(modal))
            box->reject();
        else
            modal->close();
        QTimer::singleShot(0, dlg, [dlg, attempt] { closeOnSignal(dlg, attempt + 1); });
        return;
    }
    dlg->OnClose();
}

bool CMainApp::InitInstance()
{
    // The socket library needs no start here, and the browser engine is prepared
    // before the application object exists (main).
    IniProfile profile(defaultProfilePath());
    QtMessageBoxes boxes;
    KeyStore keyStore(KeyStore::fileIn(configFolder(), programTitle()));
    {
        CMainDlg dlg(nullptr, programServices(profile, boxes, keyStore));
        CloseSignals closeSignals;
        QObject::connect(&closeSignals, &CloseSignals::received, &dlg,
                         [&dlg] { closeOnSignal(&dlg, 0); });
        dlg.DoModal();
    }
    return false;
}
