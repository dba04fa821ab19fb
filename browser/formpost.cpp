// Forms sent with POST: the friend never sends the form again, and never fetches the form's
// address with GET. It follows only where the answer sends this side on with GET.
#include "mainwnd/maindlg.h"

#include "browser/weburl.h"

void CMainDlg::OnFormPost(const QByteArray& url)
{
    m_strPostUrl = url;
    m_bPostAnnounced = true;
}

void CMainDlg::OnPostRedirect(const QByteArray& url)
{
    if (m_strPostUrl.isEmpty())
        return;
    m_strPostUrl.clear();
    // Forwarded as the navigation's BeforeNavigate2 would have been.
    if (isWebUrl(url) && !m_bSyncInProgress) {
        m_strFollowedPage.clear();
        m_strAddress = url;
        UpdateData(false);
        SendToPeer("Navigate:" + url);
        m_strLastUrl = url;
        m_bSyncInProgress = true;
        m_strSyncUrl = url;
    }
}

void CMainDlg::OnFormPostComplete(const QByteArray& url)
{
    if (m_strPostUrl.isEmpty() || url != m_strPostUrl)
        return;
    m_strPostUrl.clear();
    if (!m_bConnected)
        return;
    m_strStatus = "The form was sent from here only: your friend stays on the page before.";
    UpdateData(false);
}
