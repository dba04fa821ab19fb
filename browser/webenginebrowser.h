#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <chrono>
#include <memory>
#include <optional>

#include "browser/addresstext.h"
#include "browser/webbrowser2.h"

class QAuthenticator;
class QUrl;
class QWebEngineDownloadRequest;
class QWebEngineNewWindowRequest;
class QWebEngineProfile;
class QWebEngineView;
class WebEnginePage;
class WebEnginePopup;

// The engine's profile for a storage folder, made on first use and shared by every browser
// of this process that names the same folder while one of them holds it. Making the first
// profile starts the engine; the program does it first of all, so that the engine starts
// while the window is built. The profile keeps its caches in cacheFolder, or when that is
// empty in the storage folder's "Cache"; a profile already made keeps the folders it has.
std::shared_ptr<QWebEngineProfile> browserProfileFor(const QString& storageFolder,
                                                     const QString& cacheFolder = QString());
// Removes the folders that the engine made for the profiles' defaults before they were given
// their own. Call it after the application object has ended, when the engine has stopped.
void removeStrayProfileFolders();

// The browser control on Qt WebEngine.
//
// The engine reports the load of the page only; this class turns what it reports into the
// control's events: a BeforeNavigate2 for every navigation of the page and of each frame
// (not for a server's redirect, which goes on the same navigation), and exactly one
// DocumentComplete for each BeforeNavigate2: a frame's when its document has loaded or at the
// latest with its page, then the page's with the URL it ended at. ProgressChange(0, 100)
// follows once nothing is loading; while something is, the progress is at least 1.
//
// A jump within the page shown (to a fragment, by Navigate, a link or the history), which the
// engine does not report as a load, is a navigation too: BeforeNavigate2 and then
// DocumentComplete for the new address. So is a move of a single-page site to another of its
// addresses (history.pushState, its own history): with NavUserCaused when the user asked for
// it, else with NavPageOnly; one while the page still loads, that no user asked for, makes the
// page's DocumentComplete report the new address. A frame's events carry NavFrame; the page's
// navigation that the user began in the page (a link, a form) or with Back and Forward
// carries NavUserCaused. A Navigate that the engine refuses or never starts
// ends as a load that failed before it began: ProgressChange(0, 100), at the latest after
// the start timeout (kStartTimeout unless given).
//
// A navigation of the page that does not show a new document (it turns into a download, or
// is stopped before anything arrives) completes with the address of the page still shown.
// A form sent with POST is announced by FormPost before its BeforeNavigate2, which waits for
// the engine's request to show the method (at most kFormHold); a form whose method never
// shows (stopped, replaced, too slow) counts as sent with POST, as the safe side. A redirect
// of a POST's answer that the page loads with GET is reported by PostRedirect.
//
// A link or script that opens a new tab or window on the user's click opens in this view
// instead, as a navigation like any other; a script's popup window (a dialog-like window that
// the page keeps a tie to) opens in a WebEnginePopup of its own, at most kMaxPopups at a time.
// Windows that a page opens without the user's click open nowhere.
//
// The browser storage (cache, cookies) lives in storageFolder, shared by the browsers of one
// process that name the same folder.
class WebEngineBrowser final : public CWebBrowser2
{
    Q_OBJECT

public:
    // How long a frame that begins after its page has loaded may take: then its
    // DocumentComplete comes anyway, so that a frame that never loads does not keep the
    // navigation open.
    static constexpr std::chrono::milliseconds kLateFrameTimeout{10000};
    // How long a Navigate may wait for the engine to begin it.
    static constexpr std::chrono::milliseconds kStartTimeout{3000};
    // How long the window's repaint waits after a load is asked for.
    static constexpr std::chrono::milliseconds kRepaintHold{4};
    // The longest address the engine loads, in bytes.
    static constexpr qsizetype kMaxUrlBytes = kMaxAddressBytes;
    // How long a form's BeforeNavigate2 may wait for its request to show the method.
    static constexpr std::chrono::milliseconds kFormHold{2000};
    static constexpr int kMaxPopups = 4;

    WebEngineBrowser(QWidget* parent, QByteArray homeUrl, const QString& storageFolder,
                     std::chrono::milliseconds lateFrameTimeout = kLateFrameTimeout,
                     std::chrono::milliseconds startTimeout = kStartTimeout);
    ~WebEngineBrowser() override;

    // The QWebEngineView.
    QWidget* widget() override;

    void GoBack() override;
    void GoForward() override;
    void GoHome() override;
    void Navigate(const QByteArray& url) override;
    void Refresh() override;
    void Stop() override;
    void SaveDownload(int id, const QString& path) override;
    void CancelDownload(int id) override;

    // The popup windows open now.
    QList<WebEnginePopup*> popups() const;

private:
    // A frame's navigation announced and not yet complete: its URL, then its redirects'.
    struct PendingFrame
    {
        QList<QByteArray> urls;
    };

    void onNavigationAnnounced(const QUrl& url, int type, bool isMainFrame);
    void onFrameLoaded(const QUrl& url);
    void onNavigationIntended(const QUrl& url, bool sameDocument, bool userCaused);
    void onUrlChanged(const QUrl& url);
    void onLoadStarted();
    void onLoadProgress(int progress);
    void onLoadFinished(bool ok);
    void onNewWindowRequested(QWebEngineNewWindowRequest& request);
    void onPageRequest(const QUrl& url, const QByteArray& method);
    void onDownloadRequested(QWebEngineDownloadRequest* download);
    void onLogin(const QUrl& url, QAuthenticator* authenticator, bool proxy,
                 const QString& proxyHost);
    // Sends the form's held BeforeNavigate2, as a POST's or not.
    void releaseHeldForm(bool post);
    void completeFrames();
    void completePage();
    void reportIdleIfDone();
    void reportCommandStates();

    QByteArray m_homeUrl;
    // Outlives the page, which the view owns and the destructor deletes first.
    std::shared_ptr<QWebEngineProfile> m_profile;
    QPointer<QWebEngineView> m_view;
    WebEnginePage* m_page = nullptr;

    // The page's navigation announced and not yet complete, and where it has got to.
    bool m_bPagePending = false;
    QByteArray m_pageUrl;
    // Whether that navigation's document has taken the place of the one before (the engine
    // may report its address earlier).
    bool m_bPageCommitted = false;
    // Between the engine's loadStarted and loadFinished.
    bool m_bLoading = false;
    QList<PendingFrame> m_frames;
    QTimer m_lateFrameTimer;
    // The address of the document shown, as the engine last reported it.
    QByteArray m_shownUrl;
    // Runs from a Navigate until the engine shows that it has begun it.
    QTimer m_startTimer;
    std::chrono::milliseconds m_startTimeout;
    // What the page said of the navigation it began last, until the engine reports one.
    struct Intent
    {
        QUrl url;
        bool sameDocument = false;
        bool userCaused = false;
    };
    std::optional<Intent> m_intent;
    // Every address the page's pending navigation has been at, and whether its document
    // has been shown (the engine reported the page at its address).
    QList<QByteArray> m_pageUrls;
    bool m_bPageShown = false;
    // The addresses of the last page navigation that ended without showing a document:
    // a download that comes from it is the page's.
    QList<QByteArray> m_unshownUrls;
    // A form's navigation whose BeforeNavigate2 waits for the method; and a POST whose
    // answer may yet redirect.
    QByteArray m_heldForm;
    int m_heldFormFlags = NavNone;
    QTimer m_formTimer;
    bool m_bPostPending = false;
    // Downloads that wait for the program's word or are being saved, by id.
    QHash<int, QPointer<QWebEngineDownloadRequest>> m_downloads;
    int m_nNextDownload = 1;
    QList<QPointer<WebEnginePopup>> m_popups;
};
