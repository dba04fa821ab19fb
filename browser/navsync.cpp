// Keeping the two linked browsers on the same page.
//
// The browser may fire BeforeNavigate2 from inside Navigate, and every handler may run
// inside another one's message box; the orders of steps below exist because of that.
#include "mainwnd/maindlg.h"

#include <QProgressBar>
#include <QPushButton>

#include "browser/addresstext.h"
#include "browser/webbrowser2.h"
#include "browser/weburl.h"
#include "platform/outsidetext.h"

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
    m_bFollowingFriend = true;
    m_wndBrowser->Navigate(url);
}

bool CMainDlg::TakesPeerNavigation(const QByteArray& url) const
{
    // The friend has gone on from the page this side still loads for it: the newer one
    // replaces it. The same page again (a Refresh sends it twice) is no newer.
    if (m_bSyncInProgress && m_bFollowingFriend)
        return url != m_strSyncUrl;
    // Both sides began a page of their own at once: the side that opened the link wins, so
    // that both end on its page, and the other side follows it. Once the friend has answered
    // this side's page, whether or not it still loads here, what the friend sends is newer.
    // (A move within a page ends at once, so the answer is what tells.)
    return !(m_bInitiator && m_bOwnPageUnanswered);
}

void CMainDlg::ResetSync()
{
    m_strFollowedUrl.clear();
    ClearWaitState();
    SendToPeer("Reset:");
    m_bSyncInProgress = false;
    m_strSyncUrl.clear();
}

void CMainDlg::OnBeforeNavigate2(const QByteArray& url, int flags)
{
    m_strLocalWait = "Wait...";
    UpdateData(false);

    // Every navigation counts, the same address again too: each has its DocumentComplete.
    ++m_nOpenNavigations;

    const bool page = !(flags & CWebBrowser2::NavFrame);
    // The friend's own page coming in: whatever has arrived since, it does not go back.
    const bool followed = page && !m_strFollowedUrl.isEmpty() && url == m_strFollowedUrl;
    if (followed)
        m_strFollowedUrl.clear();

    // A form sent with POST is this side's alone: replayed, it would act twice. The browser
    // says so right before the form's BeforeNavigate2.
    const bool posted = page && m_bPostAnnounced && url == m_strPostUrl;
    if (page)
        m_bPostAnnounced = false;

    // Only the page goes to the friend, never a frame of it (an advertisement, an embedded
    // player), nor a move within it that no user asked for. What the user asked for goes even
    // while an earlier page is still under way: the newest page is what counts. What the page
    // or the engine began meanwhile (a script, a refresh) stays here.
    const bool userCaused = flags & CWebBrowser2::NavUserCaused;
    // The friend's page arrived at the same moment as the user's own move here, too late to
    // have begun: the side that opened the link wins, and when that is the friend, its page
    // is loaded again in place of this one.
    const bool yield = page && userCaused && !followed && m_bSyncInProgress && m_bFollowingFriend &&
                       !m_bInitiator && !m_strFollowedUrl.isEmpty();
    const bool forward = page && !(flags & CWebBrowser2::NavPageOnly) && isWebUrl(url) &&
                         !followed && !posted && !yield && (!m_bSyncInProgress || userCaused);
    if (forward) {
        m_strFollowedPage.clear();
        m_strAddress = url;
        UpdateData(false);
        SendToPeer("Navigate:" + url);
        m_strLastUrl = url;
        m_bSyncInProgress = true;
        m_strSyncUrl = url;
        m_bFollowingFriend = false;
        m_bOwnPageUnanswered = true;
        // The user has gone on from the friend's page, which may now never begin here.
        if (userCaused)
            m_strFollowedUrl.clear();
    }

    SendToPeer("SetText:Wait for friend...");
    if (yield)
        FollowPeerNavigation(m_strFollowedUrl);
}

void CMainDlg::OnDocumentComplete(const QByteArray& url, int flags)
{
    // Never below 0: a completion of a navigation begun before the counter was last cleared
    // would otherwise keep the idle test from ever holding again.
    if (m_nOpenNavigations > 0)
        --m_nOpenNavigations;
    const bool page = !(flags & CWebBrowser2::NavFrame);
    // The page loaded for the friend has not begun while its BeforeNavigate2 is awaited: a
    // completion of its address then ends an earlier load that the new one replaces (the
    // friend reloading the page still loading here), not the synchronised navigation.
    const bool followedNotBegun = !m_strFollowedUrl.isEmpty() && url == m_strFollowedUrl;
    if ((url == m_strSyncUrl && !followedNotBegun) ||
        (m_nProgress == 0 && m_nOpenNavigations < 1)) {
        // A frame's address is not the page's: the address field keeps showing the page.
        if (page)
            m_strAddress = url;
        ClearWaitState();
        SendToPeer("SetText:");
        UpdateData(false);
    }
    if (page)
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
    m_strStatus = boundedText(text, kMaxLineText);
    UpdateData(false);
}

void CMainDlg::OnTitleChange(const QByteArray& title)
{
    m_strPageTitle = QString::fromUtf8(boundedText(title, kMaxLineText));
    ShowTitle();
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
    UpdateData(true);
    // Words are not an address: the page stays, and nothing changes on either side.
    if (!isAddressText(m_strAddress)) {
        constexpr qsizetype kShownChars = 100;
        QString typed = QString::fromUtf8(m_strAddress).simplified();
        if (typed.size() > kShownChars)
            typed = typed.left(kShownChars) + u'\u2026';
        m_strAddress = m_strLastUrl;
        m_strStatus = "\"" + typed.toUtf8() + "\" is not an address.";
        UpdateData(false);
        return;
    }
    m_strFollowedUrl.clear();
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
    m_bOwnPageUnanswered = true;
    m_wndBrowser->Refresh();
}
