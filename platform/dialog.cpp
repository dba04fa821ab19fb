#include "platform/dialog.h"

#include <algorithm>

#include <QAbstractButton>
#include <QAction>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QWindow>

#include "platform/messagebox.h"

CDialog::CDialog(QWidget* parent)
    : QDialog(parent)
{
    // A shortcut rather than a key handler: the dialog sees Esc before any control does, an
    // embedded browser's page included, which would otherwise keep the key to itself.
    auto* escape = new QAction(this);
    escape->setObjectName(QStringLiteral("escape"));
    escape->setShortcut(Qt::Key_Escape);
    escape->setShortcutContext(Qt::WindowShortcut);
    addAction(escape);
    connect(escape, &QAction::triggered, this, [this] { OnCancel(); });
}

bool CDialog::Create()
{
    if (!m_created) {
        m_created = true;
        CreateControls();
    }
    setResult(0);
    OnInitDialog();
    if (result() != 0)
        return false;
    FitIntoScreen();
    show();
    return true;
}

void CDialog::FitIntoScreen()
{
    QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
    const QScreen* screen = owner ? owner->screen() : this->screen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    // The frame is known once the window manager has framed the window; until then a title
    // bar and thin borders are assumed. The window is not created here: a position given
    // before that is the frame's, which is what the area must hold.
    QMargins frame = windowHandle() && isVisible() ? windowHandle()->frameMargins() : QMargins();
    if (frame.isNull() && !(windowFlags() & Qt::FramelessWindowHint)) {
        const int border = 4;
        frame = QMargins(border, style()->pixelMetric(QStyle::PM_TitleBarHeight) + border, border,
                         border);
    }
    const QSize room(area.width() - frame.left() - frame.right(),
                     area.height() - frame.top() - frame.bottom());
    if (minimumSize() == maximumSize()) {
        const QSize fixed = size().boundedTo(room);
        if (fixed != size())
            setFixedSize(fixed);
    } else {
        resize(size().boundedTo(room).expandedTo(minimumSize()));
    }
    // A window placed by the program is moved in; one left to the platform is placed
    // within the area by it (a dialog is centred over its owner there).
    if (testAttribute(Qt::WA_Moved)) {
        const int width = frame.left() + this->width() + frame.right();
        const int height = frame.top() + this->height() + frame.bottom();
        const int x = std::max(area.left(), std::min(pos().x(), area.right() + 1 - width));
        const int y = std::max(area.top(), std::min(pos().y(), area.bottom() + 1 - height));
        move(x, y);
    }
}

int CDialog::DoModal()
{
    // Modality takes effect when the window is shown, which Create does.
    setWindowModality(Qt::ApplicationModal);
    if (!Create())
        return result();
    return exec();
}

bool CDialog::UpdateData(bool bSaveAndValidate)
{
    CDataExchange dx(this, bSaveAndValidate);
    DoDataExchange(&dx);
    return !dx.m_bFailed;
}

QWidget* CDialog::GetDlgItem(int id) const
{
    return findChild<QWidget*>(QString::number(id));
}

bool CDialog::OnInitDialog()
{
    UpdateData(false);
    return true;
}

void CDialog::DoDataExchange(CDataExchange*) {}

void CDialog::OnOK()
{
    if (!UpdateData(true))
        return;
    EndDialog(IDOK);
}

void CDialog::OnCancel()
{
    EndDialog(IDCANCEL);
}

void CDialog::OnClose()
{
    OnCancel();
}

void CDialog::OnValidationFailed(int, const QString&) {}

void CDialog::EndDialog(int result)
{
    done(result);
}

void CDialog::keyPressEvent(QKeyEvent* event)
{
    QWidget* focus = focusWidget();
    const bool exempt = m_keyboardExempt && focus &&
                        (focus == m_keyboardExempt || m_keyboardExempt->isAncestorOf(focus));
    const bool plain = event->modifiers() == Qt::NoModifier ||
                       (event->modifiers() == Qt::KeypadModifier && event->key() == Qt::Key_Enter);
    // Keys the embedded browser leaves alone do not act on the dialog either.
    if (exempt) {
        event->ignore();
        return;
    }
    if (plain) {
        switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Buttons are no automatic defaults here (a window may have no default button),
            // so Enter on a focused one pushes it as the platform's dialogs do.
            if (auto* button = qobject_cast<QPushButton*>(focus)) {
                button->click();
                return;
            }
            OnOK();
            return;
        case Qt::Key_Escape:
            OnCancel();
            return;
        default:
            break;
        }
    }
    QDialog::keyPressEvent(event);
}

void CDialog::closeEvent(QCloseEvent* event)
{
    OnClose();
    // The window goes only when the handler has ended the dialog.
    if (isVisible())
        event->ignore();
    else
        event->accept();
}

void CDialog::accept()
{
    OnOK();
}

void CDialog::reject()
{
    OnCancel();
}

void CDataExchange::Fail(int id, const QString& message)
{
    m_bFailed = true;
    if (QWidget* w = m_pDlgWnd->GetDlgItem(id)) {
        w->setFocus();
        if (auto* edit = qobject_cast<QLineEdit*>(w))
            edit->selectAll();
    }
    m_pDlgWnd->OnValidationFailed(id, message);
}

void DDX_Text(CDataExchange* pDX, int id, QByteArray& value)
{
    if (pDX->m_bFailed)
        return;
    pDX->m_idLast = id;
    QWidget* w = pDX->m_pDlgWnd->GetDlgItem(id);
    // Reading back keeps the member's bytes while the control still shows them: bytes that
    // are not UTF-8 would otherwise come back changed.
    if (auto* edit = qobject_cast<QLineEdit*>(w)) {
        const QString shown = QString::fromUtf8(value);
        if (pDX->m_bSaveAndValidate) {
            if (edit->text() != shown)
                value = edit->text().toUtf8();
        } else if (edit->text() != shown) {
            edit->setText(shown);
        }
    } else if (auto* label = qobject_cast<QLabel*>(w)) {
        const QString shown = QString::fromUtf8(value);
        if (pDX->m_bSaveAndValidate) {
            if (label->text() != shown)
                value = label->text().toUtf8();
        } else {
            label->setText(shown);
        }
    }
}

void DDX_Text(CDataExchange* pDX, int id, int& value)
{
    if (pDX->m_bFailed)
        return;
    pDX->m_idLast = id;
    auto* edit = qobject_cast<QLineEdit*>(pDX->m_pDlgWnd->GetDlgItem(id));
    if (!edit)
        return;
    if (!pDX->m_bSaveAndValidate) {
        edit->setText(QString::number(value));
        return;
    }
    bool ok = false;
    const int parsed = edit->text().trimmed().toInt(&ok, 10);
    if (!ok) {
        pDX->Fail(id, QObject::tr("Please enter a whole number."));
        return;
    }
    value = parsed;
}

void DDX_Check(CDataExchange* pDX, int id, bool& value)
{
    if (pDX->m_bFailed)
        return;
    pDX->m_idLast = id;
    auto* button = qobject_cast<QAbstractButton*>(pDX->m_pDlgWnd->GetDlgItem(id));
    if (!button)
        return;
    if (pDX->m_bSaveAndValidate)
        value = button->isChecked();
    else
        button->setChecked(value);
}

void DDV_MinMaxInt(CDataExchange* pDX, int value, int minVal, int maxVal)
{
    if (pDX->m_bFailed || !pDX->m_bSaveAndValidate)
        return;
    if (value < minVal || value > maxVal)
        pDX->Fail(pDX->m_idLast,
                  QObject::tr("Please enter a number from %1 to %2.").arg(minVal).arg(maxVal));
}
