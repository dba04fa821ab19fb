#pragma once

#include <QByteArray>
#include <QObject>

class QWidget;

// The browser control as the rest of the program sees it: six operations and six events.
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
};
