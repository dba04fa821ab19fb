#pragma once

class QWidget;
struct BrowserLogin;

// Asks the user for the user name and password that a site or proxy wants. The answer goes to
// the browser only: it is never sent, stored or logged.
class LoginPrompt
{
public:
    virtual ~LoginPrompt();
    // Runs a modal loop until the user answers; fills login in and sets answered when the user
    // gave a name and password, leaves it unanswered on Cancel.
    virtual void ask(QWidget* owner, BrowserLogin& login) = 0;
};

// The real prompt: CLoginDlg.
class DialogLoginPrompt final : public LoginPrompt
{
public:
    void ask(QWidget* owner, BrowserLogin& login) override;
};
