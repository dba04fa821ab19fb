/*
 * Asks for a user name and password in a modal dialog and writes the answer into the request it
 * was given. ask() builds the dialog from that request, runs it, and copies both fields back only
 * after OK.
 */
#include "login/logindlg.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "browser/webbrowser2.h"
#include "login/loginprompt.h"
#include "platform/apppath.h"

namespace {

QString shown(const QByteArray& text)
{
    // Cutting after decoding keeps a multi-byte UTF-8 sequence whole. A text of 200 UTF-16 units
    // passes unchanged; one of 250 becomes its first 200 and an ellipsis.
    QString value = QString::fromUtf8(text);
    if (value.size() > CLoginDlg::kMaxShownChars)
        value = value.left(CLoginDlg::kMaxShownChars) + QChar(0x2026);
    return value;
}

} // namespace

CLoginDlg::CLoginDlg(QWidget* parent, const BrowserLogin& login)
    : QDialog(parent)
    , m_stcWho(new QLabel(this))
    , m_editUser(new QLineEdit(this))
    , m_editPassword(new QLineEdit(this))
{
    setWindowTitle(programTitle());
    QString who = login.proxy ? QStringLiteral("The proxy %1 asks for a user name and password.")
                              : QStringLiteral("The site %1 asks for a user name and password.");
    who = who.arg(shown(login.site));
    // The realm fills a string of its own, so a "%1" inside the site's text is not replaced by it.
    // An empty realm adds no second line.
    if (!login.realm.isEmpty())
        who += QStringLiteral("\nIt says: %1").arg(shown(login.realm));
    // The site's and realm's texts come from outside: never markup.
    m_stcWho->setTextFormat(Qt::PlainText);
    m_stcWho->setWordWrap(true);
    m_stcWho->setText(who);
    m_editPassword->setEchoMode(QLineEdit::Password);
    m_editUser->setObjectName(QStringLiteral("user"));
    m_editPassword->setObjectName(QStringLiteral("password"));

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("User name:"), m_editUser);
    form->addRow(QStringLiteral("Password:"), m_editPassword);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_stcWho);
    layout->addLayout(form);
    layout->addWidget(buttons);
    m_editUser->setFocus();
}

CLoginDlg::~CLoginDlg() = default;

LoginPrompt::~LoginPrompt() = default;

void DialogLoginPrompt::ask(QWidget* owner, BrowserLogin& login)
{
    CLoginDlg dialog(owner, login);
    // Cancel, Escape and closing the window all return here, before any field of login is touched.
    if (dialog.exec() != QDialog::Accepted)
        return;
    login.user = dialog.userEdit()->text();
    login.password = dialog.passwordEdit()->text();
    login.answered = true;
}
