#include "mainwnd/maindlg.h"

#include "browser/webbrowser2.h"
#include "login/loginprompt.h"
#include "platform/heldoutput.h"

namespace {

// Each login dialog runs a message loop in which the page can ask again (a frame, another
// request): beyond this many open at once, a request is cancelled.
constexpr int kMaxOpenLogins = 2;

} // namespace

void CMainDlg::OnLoginRequired(BrowserLogin* login)
{
    // The friend's copy asks its own user when it gets there: nothing of this goes over the
    // link or into the profile.
    if (!m_services.logins || m_nOpenLogins >= kMaxOpenLogins)
        return;
    // The dialog runs a message loop: nothing this pass wrote may wait while it is open.
    FlushHeldOutput();
    ++m_nOpenLogins;
    m_services.logins->ask(this, *login);
    --m_nOpenLogins;
}
