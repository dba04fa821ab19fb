#include "settings/ipaddressctrl.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QRegularExpressionValidator>
#include <QStyle>
#include <QStyleOptionFrame>

CIPAddressCtrl::CIPAddressCtrl(QWidget* parent)
    : QFrame(parent)
{
    // Drawn as a line edit's panel (paintEvent), the fields inside its frame.
    setFrameStyle(QFrame::NoFrame);
    setBackgroundRole(QPalette::Base);
    setAttribute(Qt::WA_Hover);

    auto* layout = new QHBoxLayout(this);
    // One pixel more than the frame all round: at a fractional scale a field's edge is
    // rounded outwards, and would cover the frame's inner line.
    const int inset = panelFrameWidth() + 1;
    layout->setContentsMargins(inset, inset, inset, inset);
    layout->setSpacing(0);
    auto* validator =
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,3}")), this);
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            auto* dot = new QLabel(QStringLiteral("."), this);
            dot->setAlignment(Qt::AlignCenter);
            layout->addWidget(dot);
        }
        auto* field = new QLineEdit(this);
        field->setObjectName(QStringLiteral("field%1").arg(i));
        field->setFrame(false);
        field->setAlignment(Qt::AlignCenter);
        field->setValidator(validator);
        // One tab stop for the whole address: the later fields are reached by typing or
        // clicking only.
        field->setFocusPolicy(i == 0 ? Qt::StrongFocus : Qt::ClickFocus);
        field->installEventFilter(this);
        connect(field, &QLineEdit::textEdited, this, [this, i] { onFieldEdited(i); });
        layout->addWidget(field, 1);
        m_fields[i] = field;
    }
    setFocusProxy(m_fields[0]);
}

CIPAddressCtrl::~CIPAddressCtrl() = default;

int CIPAddressCtrl::panelFrameWidth() const
{
    QStyleOptionFrame option;
    option.initFrom(this);
    return style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, this);
}

void CIPAddressCtrl::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QStyleOptionFrame option;
    option.initFrom(this);
    option.rect = rect();
    option.lineWidth = panelFrameWidth();
    option.midLineWidth = 0;
    option.state |= QStyle::State_Sunken;
    // The whole address has the focus when one of its fields has.
    if (std::any_of(m_fields.begin(), m_fields.end(),
                    [](const QLineEdit* field) { return field && field->hasFocus(); }))
        option.state |= QStyle::State_HasFocus;
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &option, &painter, this);
}

void CIPAddressCtrl::SetAddress(quint32 dwAddress)
{
    for (int i = 0; i < 4; ++i)
        m_fields[i]->setText(QString::number((dwAddress >> (8 * (3 - i))) & 0xFF));
}

int CIPAddressCtrl::GetAddress(quint8& nField0, quint8& nField1, quint8& nField2,
                               quint8& nField3) const
{
    quint8* out[4] = {&nField0, &nField1, &nField2, &nField3};
    int filled = 0;
    for (int i = 0; i < 4; ++i) {
        const QString text = m_fields[i]->text();
        if (!text.isEmpty())
            ++filled;
        // The validator admits digits only, and an edit cuts them to 255.
        *out[i] = quint8(qMin(text.toInt(), 255));
    }
    return filled;
}

void CIPAddressCtrl::ClearAddress()
{
    for (QLineEdit* field : m_fields)
        field->clear();
}

void CIPAddressCtrl::onFieldEdited(int index)
{
    QLineEdit* field = m_fields[index];
    if (field->text().toInt() > 255)
        field->setText(QStringLiteral("255"));
    if (field->text().size() == 3 && field->cursorPosition() == 3 && index < 3) {
        enterField(index + 1, false);
        m_nMovedOnByDigits = index + 1;
    }
}

void CIPAddressCtrl::enterField(int index, bool atEnd)
{
    QLineEdit* field = m_fields[index];
    field->setFocus(Qt::OtherFocusReason);
    if (atEnd) {
        field->deselect();
        field->end(false);
    } else {
        field->selectAll();
    }
}

bool CIPAddressCtrl::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)
        update();
    if (event->type() != QEvent::KeyPress)
        return QFrame::eventFilter(watched, event);
    const auto it = std::find(m_fields.begin(), m_fields.end(), watched);
    if (it == m_fields.end())
        return QFrame::eventFilter(watched, event);
    const int index = int(it - m_fields.begin());
    QLineEdit* field = *it;
    const auto* key = static_cast<QKeyEvent*>(event);
    const bool atStart = field->cursorPosition() == 0 && !field->hasSelectedText();
    const bool atEnd = field->cursorPosition() == field->text().size() && !field->hasSelectedText();

    const bool afterThirdDigit = m_nMovedOnByDigits == index;
    m_nMovedOnByDigits = -1;
    // A dot in an empty field is dropped, and so is one typed right after three digits that
    // have moved on already: the field moved into may hold a number (the address shown
    // before), and moving on again would skip it.
    if (key->text() == QLatin1String(".")) {
        if (index < 3 && !field->text().isEmpty() && !afterThirdDigit)
            enterField(index + 1, false);
        return true;
    }
    switch (key->key()) {
    case Qt::Key_Backspace:
    case Qt::Key_Left:
        if (atStart && index > 0) {
            enterField(index - 1, true);
            return true;
        }
        break;
    case Qt::Key_Right:
        if (atEnd && index < 3) {
            enterField(index + 1, true);
            m_fields[index + 1]->home(false);
            return true;
        }
        break;
    default:
        break;
    }
    return QFrame::eventFilter(watched, event);
}

bool CIPAddressCtrl::focusNextPrevChild(bool next)
{
    // Tabbing leaves the whole address, not one field: start from the edge field so that
    // the later fields, which take no tab stop, are not where Shift+Tab lands.
    if (m_fields[0]->hasFocus() || m_fields[1]->hasFocus() || m_fields[2]->hasFocus() ||
        m_fields[3]->hasFocus())
        m_fields[next ? 3 : 0]->setFocus(Qt::TabFocusReason);
    return QFrame::focusNextPrevChild(next);
}
