#include "browser/webenginepage.h"

#include <QUuid>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

using namespace Qt::StringLiterals;

WebEnginePage::WebEnginePage(QWebEngineProfile* profile, QObject* parent)
    : QWebEnginePage(profile, parent)
    , m_probeTag(u"duosurf-frame-loaded-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces) +
                 u' ')
{
    // The engine reports the completion of the page only. A script in every frame, in a
    // world of its own that the page cannot see, reports each frame's load event on the
    // console, which reaches javaScriptConsoleMessage below.
    QWebEngineScript probe;
    probe.setName(u"duosurf-frame-probe"_s);
    probe.setWorldId(QWebEngineScript::ApplicationWorld);
    probe.setInjectionPoint(QWebEngineScript::DocumentCreation);
    probe.setRunsOnSubFrames(true);
    probe.setSourceCode(u"if (window !== window.top) window.addEventListener('load', function () "
                        u"{ console.log('%1' + location.href); });"_s.arg(m_probeTag));
    scripts().insert(probe);
    setUrlRequestInterceptor(&m_requestWatch);
}

WebEnginePage::~WebEnginePage()
{
    setUrlRequestInterceptor(nullptr);
}

void WebEnginePage::RequestWatch::interceptRequest(QWebEngineUrlRequestInfo& info)
{
    if (info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeMainFrame)
        emit m_page->pageRequest(info.requestUrl(), info.requestMethod());
}

bool WebEnginePage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame)
{
    emit navigationAnnounced(url, type, isMainFrame);
    return true;
}

void WebEnginePage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level,
                                             const QString& message, int lineNumber,
                                             const QString& sourceId)
{
    if (message.startsWith(m_probeTag)) {
        emit frameLoaded(QUrl(message.mid(m_probeTag.size())));
        return;
    }
    QWebEnginePage::javaScriptConsoleMessage(level, message, lineNumber, sourceId);
}

QWebEnginePage* WebEnginePage::createWindow(WebWindowType)
{
    // No window made here: the request then goes to newWindowRequested, where the browser
    // decides where it opens.
    return nullptr;
}
