#pragma once

#include <QByteArray>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineUrlRequestInterceptor>

class QWebEngineProfile;

// The engine's page, with the hooks the browser needs: every navigation request, of the page
// and of each frame, the completion of each frame's document and the page's own word on each
// of its navigations as it begins, which the engine itself does not report, and the method of
// each request of the page's own document.
class WebEnginePage final : public QWebEnginePage
{
    Q_OBJECT

public:
    WebEnginePage(QWebEngineProfile* profile, QObject* parent);
    ~WebEnginePage() override;

signals:
    // Emitted from inside the engine's request, before the navigation goes ahead.
    void navigationAnnounced(const QUrl& url, QWebEnginePage::NavigationType type,
                             bool isMainFrame);
    // A frame's document (not the page's) has fired its load event.
    void frameLoaded(const QUrl& url);
    // The page begins to go to url: within its document (a history entry of its own, a
    // rewritten address, a fragment) or to another one; userCaused: in answer to the user's
    // input or to the browser's Back and Forward. Comes before the engine reports the
    // navigation.
    void navigationIntended(const QUrl& url, bool sameDocument, bool userCaused);
    // A new document of the page is there, in place of the one before.
    void documentShown();
    // The request for the page's document (not a frame's) goes out, after its navigation was
    // announced: method "GET", "POST", ...
    void pageRequest(const QUrl& url, const QByteArray& method);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message,
                                  int lineNumber, const QString& sourceId) override;
    QWebEnginePage* createWindow(WebWindowType type) override;

private:
    // Sees the page's requests as they go out, on the user-interface thread.
    class RequestWatch final : public QWebEngineUrlRequestInterceptor
    {
    public:
        explicit RequestWatch(WebEnginePage* page)
            : m_page(page)
        {}
        void interceptRequest(QWebEngineUrlRequestInfo& info) override;

    private:
        WebEnginePage* m_page;
    };

    RequestWatch m_requestWatch{this};
    // Begins every console line of the probes; random, so that no page can forge one.
    QString m_probeTag;
};
