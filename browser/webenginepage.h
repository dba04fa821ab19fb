#pragma once

#include <QByteArray>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineUrlRequestInterceptor>

class QWebEngineProfile;

// The engine's page, with the hooks the browser needs: every navigation request, of the page
// and of each frame, the completion of each frame's document, which the engine itself does
// not report, and the method of each request of the page's own document.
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
    // Begins every console line of the frame probe; random, so that no page can forge one.
    QString m_probeTag;
};
