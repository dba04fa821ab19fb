#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
struct BrowserLogin;

// The login dialog: who asks (the site or proxy and its realm, shown as plain text), a user
// name, a password whose echo is off, OK and Cancel.
class CLoginDlg final : public QDialog
{
    Q_OBJECT

public:
    // The longest site and realm texts shown, in characters.
    static constexpr int kMaxShownChars = 200;

    CLoginDlg(QWidget* parent, const BrowserLogin& login);
    ~CLoginDlg() override;

    QLineEdit* userEdit() const { return m_editUser; }
    QLineEdit* passwordEdit() const { return m_editPassword; }
    QLabel* whoLabel() const { return m_stcWho; }

private:
    QLabel* m_stcWho = nullptr;
    QLineEdit* m_editUser = nullptr;
    QLineEdit* m_editPassword = nullptr;
};
