#include "browser/webenginepage.h"

#include <QUuid>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

using namespace Qt::StringLiterals;

WebEnginePage::WebEnginePage(QWebEngineProfile* profile, QObject* parent)
    : QWebEnginePage(profile, parent)
    , m_probeTag(u"duosurf-probe-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces) + u' ')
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
                        u"{ console.log('%1frame ' + location.href); });"_s.arg(m_probeTag));
    scripts().insert(probe);

    // The page's navigations as they begin, with the engine's own judgement of whether the
    // user asked for them (an input event's activation lasts a few seconds): a site that
    // moves between its pages with history.pushState loads nothing, and a script that
    // rewrites the address on its own must not count as the user's.
    QWebEngineScript moves;
    moves.setName(u"duosurf-navigation-probe"_s);
    moves.setWorldId(QWebEngineScript::ApplicationWorld);
    moves.setInjectionPoint(QWebEngineScript::DocumentCreation);
    moves.setRunsOnSubFrames(false);
    moves.setSourceCode(
        u"console.log('%1shown ' + location.href);"
        u"if (window.navigation) navigation.addEventListener('navigate', function (e) {"
        u" var user = e.userInitiated || (navigator.userActivation &&"
        u" navigator.userActivation.isActive);"
        u" console.log('%1move ' + (e.destination.sameDocument ? 's' : 'o') + (user ? 'u' : 'p')"
        u" + ' ' + e.destination.url); });"_s.arg(m_probeTag));
    scripts().insert(moves);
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
        const QStringView line = QStringView(message).mid(m_probeTag.size());
        if (line.startsWith(u"frame "))
            emit frameLoaded(QUrl(line.mid(6).toString()));
        else if (line.startsWith(u"shown "))
            emit documentShown();
        else if (line.startsWith(u"move ") && line.size() > 8)
            emit navigationIntended(QUrl(line.mid(8).toString()), line[5] == u's', line[6] == u'u');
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
