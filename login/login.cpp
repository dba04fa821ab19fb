#include "mainwnd/maindlg.h"

#include "browser/webbrowser2.h"
#include "login/loginprompt.h"
#include "platform/heldoutput.h"

void CMainDlg::OnLoginRequired(BrowserLogin* login)
{
    // The friend's copy asks its own user when it gets there: nothing of this goes over the
    // link or into the profile.
    if (!m_services.logins)
        return;
    // The dialog runs a message loop: nothing this pass wrote may wait while it is open.
    FlushHeldOutput();
    m_services.logins->ask(this, *login);
}
