#include "platform/dialog.h"

#include <algorithm>
#include <utility>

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

#include "platform/heldoutput.h"
#include "platform/messagebox.h"
#include "platform/windowmanagersizes.h"

namespace {

// An edit lays out the whole of its text, at tens of bytes a character: a value longer than
// anyone reads in one line (a friend's address of megabytes) is shown cut, behind an ellipsis.
// The member keeps the whole value as long as the control shows what the exchange wrote.
constexpr qsizetype kMaxShownEditText = 32 * 1024;

QString shownInEdit(const QString& text)
{
    if (text.size() <= kMaxShownEditText)
        return text;
    qsizetype cut = kMaxShownEditText - 1;
    if (text.at(cut - 1).isHighSurrogate())
        --cut;
    return text.first(cut) + QChar(0x2026);
}

// Shows an edit's pending text before any event reaches the edit.
class PendingTextWatch final : public QObject
{
public:
    explicit PendingTextWatch(CDialog* dlg)
        : QObject(dlg)
        , m_dlg(dlg)
    {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::ChildAdded && event->type() != QEvent::ChildRemoved)
            m_dlg->ShowPendingTexts();
        return QObject::eventFilter(watched, event);
    }

private:
    CDialog* m_dlg;
};

} // namespace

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

CDialog::~CDialog()
{
    // The controls go after the table: nothing may show a pending text into them then.
    delete m_pendingWatch;
    m_pendingWatch = nullptr;
    m_pendingIds.clear();
}

bool CDialog::Create()
{
    if (!m_created) {
        m_created = true;
        CreateControls();
        RegisterDlgItems();
    }
    setResult(0);
    OnInitDialog();
    if (result() != 0)
        return false;
    FitIntoScreen();
    show();
    FollowWindowManagerSizes(this);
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
    // Nothing held waits while the dialog is open.
    FlushHeldOutput();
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
    DlgItem* item = FindDlgItem(id);
    if (!item)
        return nullptr;
    // Whoever takes the control sees what the exchange wrote into it.
    if (item->pending)
        const_cast<CDialog*>(this)->ShowPendingText(*item);
    return item->widget.data();
}

void CDialog::HoldText(int id, DlgItem& item, const QString& text)
{
    item.pendingText = text;
    if (!item.pending) {
        item.pending = true;
        m_pendingIds.append(id);
        if (!m_pendingWatch)
            m_pendingWatch = new PendingTextWatch(this);
        item.widget->installEventFilter(m_pendingWatch);
        // A text that reaches the edit otherwise meanwhile came later, and stays.
        auto* edit = static_cast<QLineEdit*>(item.widget.data());
        item.pendingWatch = connect(edit, &QLineEdit::textChanged, this, [this, id] {
            DlgItem* found = itemById(id);
            if (found && found->pending) {
                found->pending = false;
                found->known = false;
                disconnect(found->pendingWatch);
                found->widget->removeEventFilter(m_pendingWatch);
            }
        });
    }
    Hold(Stage::Display);
}

void CDialog::ShowPendingText(DlgItem& item)
{
    if (!item.pending)
        return;
    item.pending = false;
    const QString text = std::exchange(item.pendingText, QString());
    auto* edit = static_cast<QLineEdit*>(item.widget.data());
    if (!edit)
        return;
    edit->removeEventFilter(m_pendingWatch);
    disconnect(item.pendingWatch);
    if (edit->text() != text)
        edit->setText(text);
    // Known only while the control shows exactly what the exchange wrote (it may cut it).
    item.known = item.known && edit->text() == text;
    item.shown = edit->text();
}

void CDialog::ShowPendingTexts()
{
    const QList<int> ids = std::exchange(m_pendingIds, {});
    for (int id : ids) {
        if (DlgItem* found = itemById(id))
            ShowPendingText(*found);
    }
}

void CDialog::FlushHeld()
{
    ShowPendingTexts();
}

CDialog::DlgItem* CDialog::FindDlgItem(int id) const
{
    DlgItem* found = itemById(id);
    if (found && found->widget)
        return found;
    // A control made after the others, or one that replaced a deleted one.
    if (QWidget* widget = findChild<QWidget*>(QString::number(id)))
        return Register(id, widget);
    return nullptr;
}

void CDialog::RegisterDlgItems()
{
    const QList<QWidget*> children = findChildren<QWidget*>();
    for (QWidget* child : children) {
        bool numeric = false;
        const int id = child->objectName().toInt(&numeric);
        // The first control of a name in the order of the search by name keeps the id.
        if (numeric && !itemById(id))
            Register(id, findChild<QWidget*>(child->objectName()));
    }
}

CDialog::DlgItem* CDialog::Register(int id, QWidget* widget) const
{
    DlgItem item;
    item.widget = widget;
    if (qobject_cast<QLineEdit*>(widget))
        item.kind = DlgItem::Kind::Edit;
    else if (qobject_cast<QLabel*>(widget))
        item.kind = DlgItem::Kind::Label;
    else if (qobject_cast<QAbstractButton*>(widget))
        item.kind = DlgItem::Kind::Button;
    if (DlgItem* existing = itemById(id)) {
        *existing = std::move(item);
        return existing;
    }
    m_items.emplace_back(id, std::move(item));
    return &m_items.back().second;
}

CDialog::DlgItem* CDialog::itemById(int id) const
{
    for (auto& [itemId, item] : m_items) {
        if (itemId == id)
            return &item;
    }
    return nullptr;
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
    CDialog::DlgItem* item = pDX->m_pDlgWnd->FindDlgItem(id);
    if (!item)
        return;
    QLineEdit* edit = nullptr;
    QLabel* label = nullptr;
    if (item->kind == CDialog::DlgItem::Kind::Edit)
        edit = static_cast<QLineEdit*>(item->widget.data());
    else if (item->kind == CDialog::DlgItem::Kind::Label)
        label = static_cast<QLabel*>(item->widget.data());
    else
        return;
    const auto text = [edit, label, item] {
        return edit ? (item->pending ? item->pendingText : edit->text()) : label->text();
    };
    // The control still shows what the last exchange left in it, and the member still holds
    // that value: neither direction has anything to do.
    if (item->known && value == item->value && text() == item->shown)
        return;

    // Reading back keeps the member's bytes while the control still shows them: bytes that
    // are not UTF-8 would otherwise come back changed.
    QString shown = QString::fromUtf8(value);
    if (pDX->m_bSaveAndValidate) {
        const QString current = text();
        if (current != shown) {
            value = current.toUtf8();
            shown = QString::fromUtf8(value);
        }
    } else if (edit) {
        shown = shownInEdit(shown);
        if (text() != shown)
            pDX->m_pDlgWnd->HoldText(id, *item, shown);
    } else {
        // A value is text as it stands, never markup: it may come from a friend or a page.
        if (label->textFormat() != Qt::PlainText)
            label->setTextFormat(Qt::PlainText);
        label->setText(shown);
    }
    // Known only while the control shows the member exactly (an edit may have cut it).
    item->shown = text();
    item->known = item->shown == shown;
    item->value = value;
}

void DDX_Text(CDataExchange* pDX, int id, int& value)
{
    if (pDX->m_bFailed)
        return;
    pDX->m_idLast = id;
    const CDialog::DlgItem* item = pDX->m_pDlgWnd->FindDlgItem(id);
    if (!item || item->kind != CDialog::DlgItem::Kind::Edit)
        return;
    auto* edit = static_cast<QLineEdit*>(item->widget.data());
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
    const CDialog::DlgItem* item = pDX->m_pDlgWnd->FindDlgItem(id);
    if (!item || item->kind != CDialog::DlgItem::Kind::Button)
        return;
    auto* button = static_cast<QAbstractButton*>(item->widget.data());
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
