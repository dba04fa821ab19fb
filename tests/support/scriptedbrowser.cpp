/*
 * Stands in for the browser engine: operations are noted in calls, and page events come from the
 * test. Only Navigate can lead to an event by itself, through onNavigate or its default.
 */
#include "support/scriptedbrowser.h"

#include <QWidget>

ScriptedBrowser::ScriptedBrowser(QWidget* parent)
    : m_widget(std::make_unique<QWidget>(parent))
{}

ScriptedBrowser::~ScriptedBrowser() = default;

QWidget* ScriptedBrowser::widget()
{
    return m_widget.get();
}

void ScriptedBrowser::GoBack()
{
    calls.append("GoBack");
}

void ScriptedBrowser::GoForward()
{
    calls.append("GoForward");
}

void ScriptedBrowser::GoHome()
{
    calls.append("GoHome");
}

void ScriptedBrowser::Navigate(const QByteArray& url)
{
    // Noted first, so calls made by handlers come after it in the list.
    calls.append("Navigate " + url);
    if (onNavigate)
        onNavigate(url);
    else
        emit BeforeNavigate2(url);
}

void ScriptedBrowser::Refresh()
{
    calls.append("Refresh");
}

void ScriptedBrowser::Stop()
{
    calls.append("Stop");
}

void ScriptedBrowser::SaveDownload(int id, const QString& path)
{
    calls.append("SaveDownload " + QByteArray::number(id) + ' ' + path.toUtf8());
}

void ScriptedBrowser::CancelDownload(int id)
{
    calls.append("CancelDownload " + QByteArray::number(id));
}

// Bypasses Navigate, so calls gains no entry from it; handlers run before each emit returns if
// connected directly.
void ScriptedBrowser::loadPage(const QByteArray& url)
{
    emit BeforeNavigate2(url);
    emit ProgressChange(50, 100);
    emit DocumentComplete(url);
    emit ProgressChange(0, 100);
}
