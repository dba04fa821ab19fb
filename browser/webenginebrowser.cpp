#include "browser/webenginebrowser.h"

#include <algorithm>
#include <map>
#include <utility>

#include <QAuthenticator>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>
#include <QWebEngineDownloadRequest>
#include <QWebEngineHistory>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include "browser/addresstext.h"
#include "browser/webenginepage.h"
#include "browser/webenginepopup.h"
#include "platform/heldoutput.h"
#include "platform/repainthold.h"

using namespace Qt::StringLiterals;

namespace {

// The default folders of the profiles made, with the application data folder above each.
QList<std::pair<QString, QString>>& strayProfileFolders()
{
    static QList<std::pair<QString, QString>> folders;
    return folders;
}

} // namespace

void removeStrayProfileFolders()
{
    for (const auto& [appData, folder] : std::as_const(strayProfileFolders())) {
        QDir(folder).removeRecursively();
        // Only an empty folder is removed: the parents stay when anything else is in them.
        QDir(appData).rmdir(u"QtWebEngine"_s);
        QDir().rmdir(appData);
    }
    strayProfileFolders().clear();
}

// One profile per storage folder and process: the engine cannot open one folder twice, and
// the profile must outlive every page made on it, so each browser holds a share of it.
std::shared_ptr<QWebEngineProfile> browserProfileFor(const QString& storageFolder,
                                                     const QString& cacheFolder)
{
    static std::map<QString, std::weak_ptr<QWebEngineProfile>> profiles;
    const QString folder = QDir::cleanPath(QDir(storageFolder).absolutePath());
    std::weak_ptr<QWebEngineProfile>& slot = profiles[folder];
    if (std::shared_ptr<QWebEngineProfile> profile = slot.lock())
        return profile;

    QString name = QFileInfo(folder).fileName();
    if (name.isEmpty())
        name = u"duosurf"_s;
    // A named profile makes its default folder under the application's data folder as it is
    // made, before it is given its own, and the engine writes its settings file there too.
    // Such a folder that this process brought into being goes when the engine has ended.
    const QString appData = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    const QString defaultFolder = appData + u"/QtWebEngine/"_s + name;
    if (!appData.isEmpty() && !QFileInfo::exists(defaultFolder) && defaultFolder != folder)
        strayProfileFolders().append({appData, defaultFolder});
    std::shared_ptr<QWebEngineProfile> profile(new QWebEngineProfile(name));
    profile->setPersistentStoragePath(folder);
    profile->setCachePath(cacheFolder.isEmpty()
                              ? folder + u"/Cache"_s
                              : QDir::cleanPath(QDir(cacheFolder).absolutePath()));
    slot = profile;
    return profile;
}

namespace {

// The one 8-bit form of a URL in every event, so that the program can compare the URLs of
// BeforeNavigate2 and DocumentComplete byte for byte.
QByteArray encoded(const QUrl& url)
{
    return url.toEncoded();
}

} // namespace

WebEngineBrowser::WebEngineBrowser(QWidget* parent, QByteArray homeUrl,
                                   const QString& storageFolder,
                                   std::chrono::milliseconds lateFrameTimeout,
                                   std::chrono::milliseconds startTimeout)
    : m_homeUrl(std::move(homeUrl))
    , m_profile(browserProfileFor(storageFolder))
    , m_view(new QWebEngineView(parent))
    , m_page(new WebEnginePage(m_profile.get(), m_view))
    , m_startTimeout(startTimeout)
{
    m_view->setPage(m_page);
    m_lateFrameTimer.setSingleShot(true);
    m_lateFrameTimer.setInterval(lateFrameTimeout);
    m_startTimer.setSingleShot(true);

    connect(m_page, &WebEnginePage::navigationAnnounced, this,
            &WebEngineBrowser::onNavigationAnnounced);
    connect(m_page, &WebEnginePage::frameLoaded, this, &WebEngineBrowser::onFrameLoaded);
    connect(m_page, &WebEnginePage::navigationIntended, this,
            &WebEngineBrowser::onNavigationIntended);
    connect(m_page, &WebEnginePage::documentShown, this, [this] { m_bPageCommitted = true; });
    connect(m_page, &QWebEnginePage::loadStarted, this, &WebEngineBrowser::onLoadStarted);
    connect(m_page, &QWebEnginePage::loadProgress, this, &WebEngineBrowser::onLoadProgress);
    connect(m_page, &QWebEnginePage::loadFinished, this, &WebEngineBrowser::onLoadFinished);
    connect(m_page, &WebEnginePage::pageRequest, this, &WebEngineBrowser::onPageRequest);
    connect(m_profile.get(), &QWebEngineProfile::downloadRequested, this,
            &WebEngineBrowser::onDownloadRequested);
    connect(m_page, &QWebEnginePage::authenticationRequired, this,
            [this](const QUrl& url, QAuthenticator* authenticator) {
                onLogin(url, authenticator, false, QString());
            });
    connect(m_page, &QWebEnginePage::proxyAuthenticationRequired, this,
            [this](const QUrl& url, QAuthenticator* authenticator, const QString& proxyHost) {
                onLogin(url, authenticator, true, proxyHost);
            });
    m_formTimer.setSingleShot(true);
    m_formTimer.setInterval(kFormHold);
    connect(&m_formTimer, &QTimer::timeout, this, [this] { releaseHeldForm(true); });
    connect(m_page, &QWebEnginePage::urlChanged, this, &WebEngineBrowser::onUrlChanged);
    connect(m_page, &QWebEnginePage::newWindowRequested, this,
            &WebEngineBrowser::onNewWindowRequested);
    connect(m_page, &QWebEnginePage::titleChanged, this,
            [this](const QString& title) { emit TitleChange(title.toUtf8()); });
    connect(m_page, &QWebEnginePage::linkHovered, this,
            [this](const QString& url) { emit StatusTextChange(url.toUtf8()); });
    connect(&m_lateFrameTimer, &QTimer::timeout, this, [this] {
        completeFrames();
        reportIdleIfDone();
    });
    // A Navigate that never began leaves nothing loading: say so, as after a failed load.
    connect(&m_startTimer, &QTimer::timeout, this, &WebEngineBrowser::reportIdleIfDone);
}

WebEngineBrowser::~WebEngineBrowser()
{
    // The page (a child of the view) goes before the profile it was made on, and sends the
    // program no events on its way.
    m_lateFrameTimer.stop();
    m_startTimer.stop();
    m_formTimer.stop();
    m_profile->disconnect(this);
    for (const QPointer<QWebEngineDownloadRequest>& download : std::as_const(m_downloads)) {
        if (download)
            download->disconnect(this);
    }
    for (const QPointer<WebEnginePopup>& popup : std::as_const(m_popups))
        delete popup.data();
    if (m_view) {
        m_page->disconnect(this);
        delete m_view.data();
    }
}

QWidget* WebEngineBrowser::widget()
{
    return m_view;
}

void WebEngineBrowser::GoBack()
{
    FlushHeldOutput();
    m_page->triggerAction(QWebEnginePage::Back);
}

void WebEngineBrowser::GoForward()
{
    FlushHeldOutput();
    m_page->triggerAction(QWebEnginePage::Forward);
}

void WebEngineBrowser::GoHome()
{
    Navigate(m_homeUrl);
}

void WebEngineBrowser::Navigate(const QByteArray& url)
{
    // What the window has to show is laid out before the engine starts: laid out while the
    // engine's navigation runs, it would hold up the page's request.
    FlushHeldOutput();
    // Typed text may lack its scheme ("example.com"); the events report the completed URL.
    const QUrl target = urlFromAddress(url);
    if (url.contains('\0') || !isLoadableUrl(target)) {
        // The engine would silently do nothing.
        m_startTimer.start(0);
        return;
    }
    m_startTimer.start(m_startTimeout);
    m_page->load(target);
    // The engine's first steps of the load, up to the page's request, run in the passes of
    // the message loop that follow: the window's repaint waits for them.
    HoldRepaint(m_view, kRepaintHold);
}

void WebEngineBrowser::Refresh()
{
    FlushHeldOutput();
    m_page->triggerAction(QWebEnginePage::Reload);
}

void WebEngineBrowser::Stop()
{
    m_page->triggerAction(QWebEnginePage::Stop);
    // A running load ends in loadFinished; frames that began after it are stopped too and
    // would never report.
    if (!m_bLoading && !m_bPagePending) {
        completeFrames();
        reportIdleIfDone();
    }
}

void WebEngineBrowser::onNavigationAnnounced(const QUrl& url, int type, bool isMainFrame)
{
    const QByteArray target = encoded(url);
    if (type == QWebEnginePage::NavigationTypeRedirect) {
        // The same navigation goes on elsewhere: its DocumentComplete reports where it ends.
        if (isMainFrame) {
            m_pageUrl = target;
            m_pageUrls.append(target);
        } else if (!m_frames.isEmpty())
            m_frames.last().urls.append(target);
        return;
    }

    int flags = NavNone;
    if (isMainFrame) {
        // A form still waiting for its method is replaced.
        if (!m_heldForm.isEmpty())
            releaseHeldForm(true);
        m_startTimer.stop();
        // A link or a form counts as the user's unless the page said, as it began it, that
        // no user asked for it (a script's own move); the program's own loads never do.
        const std::optional<Intent> intent = std::exchange(m_intent, std::nullopt);
        const bool scripted =
            intent && !intent->sameDocument && !intent->userCaused &&
            intent->url.adjusted(QUrl::RemoveFragment) == url.adjusted(QUrl::RemoveFragment);
        if ((type == QWebEnginePage::NavigationTypeLinkClicked ||
             type == QWebEnginePage::NavigationTypeFormSubmitted ||
             type == QWebEnginePage::NavigationTypeBackForward) &&
            !scripted)
            flags = NavUserCaused;
        // A new page replaces the one loading or shown, and with it every frame of that one:
        // their navigations are over, so that each announced one is completed exactly once.
        m_lateFrameTimer.stop();
        completeFrames();
        if (m_bPagePending)
            completePage();
        m_bPagePending = true;
        m_bPageCommitted = false;
        m_pageUrl = target;
        m_pageUrls = {target};
        m_bPageShown = false;
        m_bPostPending = false;
        if (type == QWebEnginePage::NavigationTypeFormSubmitted) {
            // Whether the form goes with POST shows only in its request, which follows.
            m_heldForm = target;
            m_heldFormFlags = flags;
            m_formTimer.start();
            return;
        }
    } else {
        flags = NavFrame;
        const bool late = !m_bPagePending && !m_bLoading;
        m_frames.append(PendingFrame{{target}});
        if (late)
            m_lateFrameTimer.start();
    }
    emit BeforeNavigate2(target, flags);
    // The engine waits for this answer: what the handler sent has gone, and what it has to
    // show is laid out now rather than within the navigation.
    FlushHeldOutput();
}

void WebEngineBrowser::onFrameLoaded(const QUrl& url)
{
    const QByteArray loaded = encoded(url);
    auto frame = std::find_if(m_frames.begin(), m_frames.end(),
                              [&](const PendingFrame& f) { return f.urls.contains(loaded); });
    // A frame that failed shows the engine's error page, whose URL is not the frame's.
    if (frame == m_frames.end() && url.scheme() == u"chrome-error"_s)
        frame = m_frames.begin();
    if (frame == m_frames.end())
        return;

    const QByteArray reported = frame->urls.last();
    m_frames.erase(frame);
    emit DocumentComplete(reported, NavFrame);
    reportIdleIfDone();
}

void WebEngineBrowser::onNavigationIntended(const QUrl& url, bool sameDocument, bool userCaused)
{
    m_intent = Intent{url, sameDocument, userCaused};
}

void WebEngineBrowser::onUrlChanged(const QUrl& url)
{
    // A Navigate that the engine has not yet begun.
    const bool navigateWaiting = m_startTimer.isActive();
    m_startTimer.stop();
    // A form whose answer is shown before any request went out moved within the page.
    if (!m_heldForm.isEmpty())
        releaseHeldForm(false);
    const QByteArray address = encoded(url);
    const QByteArray before = std::exchange(m_shownUrl, address);
    reportCommandStates();
    // The page's word on a move within its document comes before the move itself.
    const std::optional<Intent> intent = std::exchange(m_intent, std::nullopt);
    // The commit of the page's own navigation, or of one of its redirects.
    if (m_bPagePending && address == m_pageUrl) {
        m_bPageShown = true;
        return;
    }
    if (before.isEmpty() || address == before)
        return;
    // The same document at another address: the engine loads nothing and reports nothing.
    const bool userMove =
        intent && intent->sameDocument && intent->userCaused && intent->url == url;
    const QUrl previous = QUrl::fromEncoded(before);
    const bool fragmentOnly =
        url.adjusted(QUrl::RemoveFragment) == previous.adjusted(QUrl::RemoveFragment);
    int flags = NavNone;
    if (userMove) {
        flags = NavUserCaused;
        if (!fragmentOnly && m_bPagePending) {
            // The user moved within the page shown while another one was on its way (asked
            // for, or announced and not shown yet): the move is the newer, so that one does
            // not replace the page after it.
            if (!m_bPageCommitted)
                m_page->triggerAction(QWebEnginePage::Stop);
            // Either way the page under way is done with as far as the program goes.
            completePage();
        } else if (!fragmentOnly && navigateWaiting) {
            m_page->triggerAction(QWebEnginePage::Stop);
        }
    } else if (!fragmentOnly) {
        // A script rewriting the address while its page loads: the page ends there.
        if (m_bPagePending) {
            m_pageUrl = address;
            return;
        }
        flags = NavPageOnly;
    }
    emit BeforeNavigate2(address, flags);
    emit DocumentComplete(address, flags);
    reportIdleIfDone();
}

void WebEngineBrowser::onLoadStarted()
{
    m_startTimer.stop();
    m_bLoading = true;
    reportCommandStates();
}

void WebEngineBrowser::onLoadProgress(int progress)
{
    // The engine reports 0 as a load begins, but 0 tells the program that nothing loads.
    if (m_bLoading)
        emit ProgressChange(std::max(progress, 1), 100);
}

void WebEngineBrowser::onLoadFinished(bool ok)
{
    if (!m_heldForm.isEmpty())
        releaseHeldForm(true);
    m_bLoading = false;
    reportCommandStates();
    completeFrames();
    if (m_bPagePending) {
        // Ended without a document of its own (it turned into a download, or was stopped
        // before an answer): the page shown is the one before.
        if (!ok && !m_bPageShown && !m_shownUrl.isEmpty()) {
            m_unshownUrls = m_pageUrls;
            m_pageUrl = m_shownUrl;
        }
        completePage();
    }
    reportIdleIfDone();
}

void WebEngineBrowser::releaseHeldForm(bool post)
{
    m_formTimer.stop();
    const QByteArray url = std::exchange(m_heldForm, {});
    if (post) {
        m_bPostPending = true;
        emit FormPost(url);
    }
    emit BeforeNavigate2(url, std::exchange(m_heldFormFlags, int(NavNone)));
    FlushHeldOutput();
}

void WebEngineBrowser::onPageRequest(const QUrl& url, const QByteArray& method)
{
    const QByteArray address = encoded(url);
    if (!m_heldForm.isEmpty()) {
        if (address == m_heldForm)
            releaseHeldForm(method == "POST");
        return;
    }
    // The answer to a POST sent the page on: the redirect that the page fetches with GET is
    // an address anyone can load.
    if (m_bPostPending && m_bPagePending && address == m_pageUrl && m_pageUrls.size() > 1 &&
        method == "GET") {
        m_bPostPending = false;
        emit PostRedirect(address);
    }
}

void WebEngineBrowser::onDownloadRequested(QWebEngineDownloadRequest* download)
{
    // A popup is this side's alone, never the friend's: what it downloads is the user's own.
    WebEnginePopup* popup = nullptr;
    for (WebEnginePopup* open : popups()) {
        if (open->page() == download->page())
            popup = open;
    }
    if (download->page() != m_page && !popup)
        return;
    const int id = m_nNextDownload++;
    BrowserDownload info;
    info.id = id;
    info.url = encoded(download->url());
    info.suggestedName = download->suggestedFileName();
    if (!popup && m_bPagePending && m_pageUrls.contains(info.url))
        info.navigationUrl = m_pageUrls.first();
    else if (!popup && m_unshownUrls.contains(info.url))
        info.navigationUrl = m_unshownUrls.first();
    m_downloads.insert(id, download);

    connect(download, &QWebEngineDownloadRequest::receivedBytesChanged, this, [this, id] {
        if (QWebEngineDownloadRequest* d = m_downloads.value(id))
            emit DownloadProgress(id, d->receivedBytes(), d->totalBytes());
    });
    connect(download, &QWebEngineDownloadRequest::isFinishedChanged, this, [this, id] {
        QWebEngineDownloadRequest* d = m_downloads.value(id);
        if (!d || !d->isFinished())
            return;
        m_downloads.remove(id);
        d->disconnect(this);
        emit DownloadEnd(id, d->state() == QWebEngineDownloadRequest::DownloadCompleted);
    });

    const QPointer<WebEnginePopup> opener = popup;
    emit DownloadBegin(info);
    // Nothing lands on a disk unasked.
    if (QWebEngineDownloadRequest* d = m_downloads.value(id);
        d && d->state() == QWebEngineDownloadRequest::DownloadRequested)
        CancelDownload(id);
    // A popup opened only for the file would stay an empty window; the download goes on
    // without it.
    if (opener && !opener->hasShownPage())
        opener->close();
}

void WebEngineBrowser::SaveDownload(int id, const QString& path)
{
    QWebEngineDownloadRequest* download = m_downloads.value(id);
    if (!download || download->state() != QWebEngineDownloadRequest::DownloadRequested)
        return;
    const QFileInfo file(path);
    download->setDownloadDirectory(file.absolutePath());
    download->setDownloadFileName(file.fileName());
    download->accept();
}

void WebEngineBrowser::CancelDownload(int id)
{
    QWebEngineDownloadRequest* download = m_downloads.take(id);
    if (!download)
        return;
    download->disconnect(this);
    download->cancel();
}

void WebEngineBrowser::onLogin(const QUrl& url, QAuthenticator* authenticator, bool proxy,
                               const QString& proxyHost)
{
    BrowserLogin login;
    login.proxy = proxy;
    login.site = proxy ? proxyHost.toUtf8()
                       : url.adjusted(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery |
                                      QUrl::RemoveFragment)
                             .toEncoded();
    login.realm = authenticator->realm().toUtf8();
    emit LoginRequired(&login);
    if (login.answered) {
        authenticator->setUser(login.user);
        authenticator->setPassword(login.password);
    } else {
        // A null authenticator cancels the request: the page then shows the site's answer.
        *authenticator = QAuthenticator();
    }
}

QList<WebEnginePopup*> WebEngineBrowser::popups() const
{
    QList<WebEnginePopup*> open;
    for (const QPointer<WebEnginePopup>& popup : m_popups) {
        if (popup)
            open.append(popup);
    }
    return open;
}

void WebEngineBrowser::onNewWindowRequested(QWebEngineNewWindowRequest& request)
{
    // A window that a page opens by itself goes nowhere.
    if (!request.isUserInitiated())
        return;
    if (request.destination() == QWebEngineNewWindowRequest::InNewDialog) {
        m_popups.removeAll(nullptr);
        if (m_popups.size() >= kMaxPopups)
            return;
        auto* popup = new WebEnginePopup(m_profile.get(), request);
        // A popup's site may ask for a login too; the user answers it as for the page.
        connect(popup->page(), &QWebEnginePage::authenticationRequired, this,
                [this](const QUrl& url, QAuthenticator* authenticator) {
                    onLogin(url, authenticator, false, QString());
                });
        connect(popup->page(), &QWebEnginePage::proxyAuthenticationRequired, this,
                [this](const QUrl& url, QAuthenticator* authenticator, const QString& proxyHost) {
                    onLogin(url, authenticator, true, proxyHost);
                });
        m_popups.append(popup);
        popup->show();
        return;
    }
    // A new tab or window: this view goes there, once the engine's request has returned.
    const QByteArray url = encoded(request.requestedUrl());
    QMetaObject::invokeMethod(
        this, [this, url] { Navigate(url); }, Qt::QueuedConnection);
}

void WebEngineBrowser::completeFrames()
{
    // Taken out first: a handler may run a message loop in which more events arrive.
    const QList<PendingFrame> frames = std::exchange(m_frames, {});
    for (const PendingFrame& frame : frames)
        emit DocumentComplete(frame.urls.last(), NavFrame);
}

void WebEngineBrowser::completePage()
{
    m_bPagePending = false;
    const QByteArray url = m_pageUrl;
    emit DocumentComplete(url);
}

void WebEngineBrowser::reportIdleIfDone()
{
    if (m_bLoading || m_bPagePending || !m_frames.isEmpty())
        return;
    m_lateFrameTimer.stop();
    emit ProgressChange(0, 100);
}

void WebEngineBrowser::reportCommandStates()
{
    QWebEngineHistory* history = m_page->history();
    emit CommandStateChange(CSC_NAVIGATEFORWARD, history->canGoForward());
    emit CommandStateChange(CSC_NAVIGATEBACK, history->canGoBack());
}
