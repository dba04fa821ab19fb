#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class QWidget;

// A download that the engine has begun and that waits for the program's word: SaveDownload or
// CancelDownload with its id.
struct BrowserDownload
{
    int id = 0;
    QByteArray url;
    // The name the server or the page suggests; not yet fit for a file system.
    QString suggestedName;
    // The address at which the page's navigation that turned into this download began; empty
    // when the download did not come from the page's navigation (a download link).
    QByteArray navigationUrl;
};

// A site or proxy that asks for a user name and password. The handler of LoginRequired fills
// in the answer, or leaves answered false to cancel; the answer goes to the engine only.
struct BrowserLogin
{
    // The site (scheme, host, port) or the proxy's host, and the realm it names: outside text.
    QByteArray site;
    QByteArray realm;
    bool proxy = false;
    bool answered = false;
    QString user;
    QString password;
};

// The browser control as the rest of the program sees it: six operations and six events of
// the page, and the operations and events of downloads, logins and forms sent with POST.
//
// Events are Qt signals delivered on the user-interface thread; an engine may emit them
// synchronously from inside an operation (BeforeNavigate2 from inside Navigate), so every
// handler must be ready to run nested in the call that caused it.
//
// URLs and texts are 8-bit strings (UTF-8 on this system), compared byte for byte.
class CWebBrowser2 : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    ~CWebBrowser2() override;

    // The widget that shows the pages; owned by the browser object.
    virtual QWidget* widget() = 0;

    virtual void GoBack() = 0;
    virtual void GoForward() = 0;
    virtual void GoHome() = 0;
    // An address may lack its scheme; the engine completes it and reports the full URL.
    virtual void Navigate(const QByteArray& url) = 0;
    virtual void Refresh() = 0;
    virtual void Stop() = 0;

    // Downloads: the file a download is written to (which must not exist yet, or be the
    // empty file made to hold the name), or its end without a file.
    virtual void SaveDownload(int id, const QString& path) = 0;
    virtual void CancelDownload(int id) = 0;

    // Command ids of CommandStateChange.
    static constexpr int CSC_NAVIGATEFORWARD = 1;
    static constexpr int CSC_NAVIGATEBACK = 2;

    // What the browser knows of a navigation beyond its URL, in BeforeNavigate2 and
    // DocumentComplete. None: the page's own navigation, begun by the program or the engine.
    enum NavigationFlag : int
    {
        NavNone = 0,
        // A frame's navigation, not the page's.
        NavFrame = 0x1,
        // The user began it in the page (a link, a form, a key, the site's own history) or
        // with the browser's Back and Forward.
        NavUserCaused = 0x2,
        // A move within the page shown that no user caused (a script rewriting the
        // address): the page stays what it is, so it is not the friend's business.
        NavPageOnly = 0x4,
    };

signals:
    // Before every navigation, of the page and of each frame alike; flags: NavigationFlag.
    void BeforeNavigate2(const QByteArray& url, int flags = NavNone);
    // A document has finished loading: each frame's (with NavFrame), then the page's.
    void DocumentComplete(const QByteArray& url, int flags = NavNone);
    // Download progress; progress 0 means that nothing is downloading.
    void ProgressChange(int progress, int maximum);
    void StatusTextChange(const QByteArray& text);
    void TitleChange(const QByteArray& title);
    void CommandStateChange(int command, bool enable);

    // A download has begun; it waits for SaveDownload or CancelDownload. A navigation of the
    // page that turns into a download ends as a load that showed nothing new: its
    // DocumentComplete reports the page still shown.
    void DownloadBegin(const BrowserDownload& download);
    // Bytes written so far; total is -1 while unknown.
    void DownloadProgress(int id, qint64 received, qint64 total);
    // A saved download has ended: written whole, or failed or cancelled.
    void DownloadEnd(int id, bool succeeded);
    // Emitted from inside the engine's request, which waits for the answer in login.
    void LoginRequired(BrowserLogin* login);
    // The page's navigation that the next BeforeNavigate2 reports sends a form with POST.
    void FormPost(const QByteArray& url);
    // A form sent with POST has been answered with a redirect to url, which the page now
    // loads with GET; the page's DocumentComplete reports url.
    void PostRedirect(const QByteArray& url);
};
