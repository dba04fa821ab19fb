#pragma once

#include <QByteArray>
#include <QUrl>
#include <QWebEnginePage>

class QWebEngineProfile;

// The engine's page, with the two hooks the browser needs: every navigation request, of the
// page and of each frame, and the completion of each frame's document, which the engine
// itself does not report.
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

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message,
                                  int lineNumber, const QString& sourceId) override;
    QWebEnginePage* createWindow(WebWindowType type) override;

private:
    // Begins every console line of the frame probe; random, so that no page can forge one.
    QString m_probeTag;
};
