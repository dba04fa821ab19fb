// Keeping the two linked browsers on the same page.
//
// The browser may fire BeforeNavigate2 from inside Navigate, and every handler may run
// inside another one's message box; the orders of steps below exist because of that.
#include "mainwnd/maindlg.h"

#include <QProgressBar>
#include <QPushButton>

#include "browser/webbrowser2.h"
#include "browser/weburl.h"

void CMainDlg::ClearWaitState()
{
    m_bSyncInProgress = false;
    m_strSyncUrl.clear();
    m_strLocalWait.clear();
    UpdateData(false);
    m_nOpenNavigations = 0;
}

void CMainDlg::FollowPeerNavigation(const QByteArray& url)
{
    m_strAddress = url;
    UpdateData(false);
    // Marked before navigating: the BeforeNavigate2 that Navigate may fire at once must
    // see the synchronised navigation and not send the URL back.
    m_bSyncInProgress = true;
    m_strSyncUrl = url;
    m_strFollowedUrl = url;
    m_strFollowedPage = url;
    m_wndBrowser->Navigate(url);
}

void CMainDlg::ResetSync()
{
    m_strFollowedUrl.clear();
    ClearWaitState();
    SendToPeer("Reset:");
    m_bSyncInProgress = false;
    m_strSyncUrl.clear();
}

void CMainDlg::OnBeforeNavigate2(const QByteArray& url)
{
    m_strLocalWait = "Wait...";
    UpdateData(false);

    if (url != m_strLastUrl)
        ++m_nOpenNavigations;

    // The friend's own page coming in: whatever has arrived since, it does not go back.
    const bool followed = !m_strFollowedUrl.isEmpty() && url == m_strFollowedUrl;
    if (followed)
        m_strFollowedUrl.clear();

    // A form sent with POST is this side's alone: replayed, it would act twice. The browser
    // says so right before the form's BeforeNavigate2.
    const bool posted = m_bPostAnnounced && url == m_strPostUrl;
    m_bPostAnnounced = false;

    if (isWebUrl(url) && !m_bSyncInProgress && !followed && !posted) {
        m_strFollowedPage.clear();
        m_strAddress = url;
        UpdateData(false);
        SendToPeer("Navigate:" + url);
        m_strLastUrl = url;
        m_bSyncInProgress = true;
        m_strSyncUrl = url;
    }

    SendToPeer("SetText:Wait for friend...");
}

void CMainDlg::OnDocumentComplete(const QByteArray& url)
{
    --m_nOpenNavigations;
    // The page loaded for the friend has not begun while its BeforeNavigate2 is awaited: a
    // completion of its address then ends an earlier load that the new one replaces (the
    // friend reloading the page still loading here), not the synchronised navigation.
    const bool followedNotBegun = !m_strFollowedUrl.isEmpty() && url == m_strFollowedUrl;
    if ((url == m_strSyncUrl && !followedNotBegun) ||
        (m_nProgress == 0 && m_nOpenNavigations < 1)) {
        m_strAddress = url;
        ClearWaitState();
        SendToPeer("SetText:");
        UpdateData(false);
    }
    m_strLastUrl = url;
}

void CMainDlg::OnProgressChange(int progress, int maximum)
{
    if (m_progress) {
        // An empty range would make Qt's bar show a busy animation; an empty bar is meant.
        const int top = std::max(1, maximum);
        m_progress->setRange(0, top);
        m_progress->setValue(std::clamp(progress, 0, maximum > 0 ? top : 0));
    }
    if (progress == 0 && m_nOpenNavigations == 0) {
        m_bSyncInProgress = false;
        m_strSyncUrl.clear();
        m_strAddress = m_strLastUrl;
        m_strLocalWait.clear();
        SendToPeer("SetText:");
        UpdateData(false);
    }
    m_nProgress = progress;
}

void CMainDlg::OnStatusTextChange(const QByteArray& text)
{
    m_strStatus = text;
    UpdateData(false);
}

void CMainDlg::OnTitleChange(const QByteArray& title)
{
    setWindowTitle(QString::fromUtf8(title));
}

void CMainDlg::OnCommandStateChange(int command, bool enable)
{
    if (command == CWebBrowser2::CSC_NAVIGATEFORWARD && m_btnForward)
        m_btnForward->setEnabled(enable);
    else if (command == CWebBrowser2::CSC_NAVIGATEBACK && m_btnBack)
        m_btnBack->setEnabled(enable);
}

void CMainDlg::OnOK()
{
    m_strFollowedUrl.clear();
    UpdateData(true);
    ClearWaitState();
    SendToPeer("Reset:");
    m_wndBrowser->Navigate(m_strAddress);
}

void CMainDlg::OnCancel()
{
    m_wndBrowser->Stop();
}

void CMainDlg::OnBack()
{
    ResetSync();
    m_wndBrowser->GoBack();
}

void CMainDlg::OnForward()
{
    ResetSync();
    m_wndBrowser->GoForward();
}

void CMainDlg::OnHome()
{
    m_strFollowedUrl.clear();
    ClearWaitState();
    m_wndBrowser->GoHome();
}

void CMainDlg::OnHomepage()
{
    m_strFollowedUrl.clear();
    m_wndBrowser->Navigate(m_services.productHomePage);
}

void CMainDlg::OnRefresh()
{
    m_strFollowedUrl.clear();
    UpdateData(true);
    ClearWaitState();
    SendToPeer("Reset:");
    if (m_bInitiator) {
        CloseConnection();
        ConnectToFriend();
    } else {
        SendToPeer("DoReconnect:");
    }
    m_bSyncInProgress = false;
    m_strSyncUrl.clear();
    SendToPeer("Navigate:" + m_strAddress);
    m_wndBrowser->Refresh();
}
