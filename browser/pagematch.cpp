// The Test button: do both browsers show the same page?
#include "mainwnd/maindlg.h"

#include "browser/webbrowser2.h"
#include "browser/weburl.h"
#include "platform/messagebox.h"
#include "platform/outsidetext.h"

void CMainDlg::OnTest()
{
    UpdateData(true);
    ClearWaitState();
    SendToPeer("Test1:" + m_strAddress);
}

void CMainDlg::OnTest1(const QByteArray& payload)
{
    UpdateData(true);
    if (m_strAddress == payload) {
        SendToPeer("Display:Test succeeded. The both browsers report showing the same page.");
    } else {
        SendToPeer("TestFailed:" + m_strAddress);
        ClearWaitState();
    }
}

void CMainDlg::OnTestFailed(const QByteArray& payload)
{
    const QByteArray failed = "The test failed. The other browser is showing this page:\n\n" +
                              boundedText(payload, kMaxNoticeText);
    const QByteArray note = "\n\nNote: to make the other Duosurf show your current web page, "
                            "use the \"Refresh\" button.";
    // The friend may only make this browser load web pages: for any other address there is
    // nothing to offer.
    if (!isWebUrl(payload)) {
        MessageBox(failed + note, MB_OK);
        return;
    }
    // The box runs a message loop: the state may have changed when it returns, and the Yes
    // answer acts on the state found then.
    if (MessageBox(failed + "\n\nDo you want to see that page now?" + note,
                   MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    m_strAddress = payload;
    ClearWaitState();
    UpdateData(false);
    m_bSyncInProgress = true;
    m_strSyncUrl = payload;
    m_strFollowedUrl = payload;
    m_wndBrowser->Navigate(payload);
}
