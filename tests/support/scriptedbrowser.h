#pragma once

#include <QByteArray>
#include <QList>

#include <functional>
#include <memory>

#include "browser/webbrowser2.h"

class QWidget;

// A browser engine whose behaviour a test scripts. Every operation is recorded in calls();
// by default Navigate fires BeforeNavigate2 synchronously, before it returns, as a real
// control may; onNavigate replaces that.
class ScriptedBrowser : public CWebBrowser2
{
    Q_OBJECT

public:
    explicit ScriptedBrowser(QWidget* parent = nullptr);
    ~ScriptedBrowser() override;

    QWidget* widget() override;
    void GoBack() override;
    void GoForward() override;
    void GoHome() override;
    void Navigate(const QByteArray& url) override;
    void Refresh() override;
    void Stop() override;
    void SaveDownload(int id, const QString& path) override;
    void CancelDownload(int id) override;

    // "Navigate <url>", "GoBack", "GoForward", "GoHome", "Refresh", "Stop",
    // "SaveDownload <id> <path>", "CancelDownload <id>".
    QList<QByteArray> calls;
    // What Navigate does; the default fires BeforeNavigate2(url).
    std::function<void(const QByteArray& url)> onNavigate;
    QByteArray homeUrl = "http://home.example/";

    // Fires the whole of a simple load: BeforeNavigate2, progress, DocumentComplete, idle.
    void loadPage(const QByteArray& url);
    // Helpers that fire one event each.
    void fireBefore(const QByteArray& url, int flags = NavNone)
    {
        emit BeforeNavigate2(url, flags);
    }
    void fireComplete(const QByteArray& url, int flags = NavNone)
    {
        emit DocumentComplete(url, flags);
    }
    void fireProgress(int progress, int maximum) { emit ProgressChange(progress, maximum); }
    void fireStatus(const QByteArray& text) { emit StatusTextChange(text); }
    void fireTitle(const QByteArray& title) { emit TitleChange(title); }
    void fireCommandState(int command, bool enable) { emit CommandStateChange(command, enable); }
    void fireDownloadBegin(const BrowserDownload& d) { emit DownloadBegin(d); }
    void fireDownloadProgress(int id, qint64 received, qint64 total)
    {
        emit DownloadProgress(id, received, total);
    }
    void fireDownloadEnd(int id, bool succeeded) { emit DownloadEnd(id, succeeded); }
    void fireLogin(BrowserLogin* login) { emit LoginRequired(login); }
    void fireFormPost(const QByteArray& url) { emit FormPost(url); }
    void firePostRedirect(const QByteArray& url) { emit PostRedirect(url); }

private:
    std::unique_ptr<QWidget> m_widget;
};
