#pragma once

#include <deque>
#include <utility>

#include <QByteArray>
#include <QDialog>
#include <QPointer>
#include <QString>

#include "platform/heldoutput.h"

// A dialog in the manner of the original platform's: controls are children whose object
// name is their numeric control id; values reach them only through DoDataExchange, which
// UpdateData runs in one direction or the other.
//
// Keyboard: Enter runs OnOK outside an embedded browser (on a focused push button it pushes
// that button), Esc runs OnCancel wherever the focus is, the close box runs OnClose, which by
// default is OnCancel. Only the base OnOK/OnCancel end the dialog.
//
// An edit control gets a text written by the exchange when the pass of the message loop ends
// (HeldOutput), after what the pass sends: laying out the text is the costliest part of an
// exchange. Until then the exchange reads the control as holding the new text, and the control
// takes it before anything else reaches it (input, painting) and before GetDlgItem hands it out.
class CDialog : public QDialog, private HeldOutput
{
    Q_OBJECT
    friend class CDataExchange;

public:
    explicit CDialog(QWidget* parent = nullptr);
    ~CDialog() override;

    // Creates the window from its template (CreateControls), runs OnInitDialog and shows it
    // without a modal loop of its own. Returns false when OnInitDialog has ended the dialog.
    bool Create();
    // Create, then the modal loop until the dialog ends; returns the end code (IDOK, IDCANCEL).
    int DoModal();

    // Runs DoDataExchange; bSaveAndValidate reads the controls back into the members.
    // Returns false when a validation failed.
    bool UpdateData(bool bSaveAndValidate = true);

    // The control with this id, or null.
    QWidget* GetDlgItem(int id) const;

    // A control as the data exchange knows it: what it is, and the value it showed after the
    // last exchange, so that an exchange with an unchanged value does no work.
    struct DlgItem
    {
        enum class Kind
        {
            Other,
            Edit,
            Label,
            Button
        };
        QPointer<QWidget> widget;
        Kind kind = Kind::Other;
        // True while the control still shows `shown`, the text the last exchange gave it;
        // false before the first exchange and whenever that is in doubt.
        bool known = false;
        QByteArray value;
        QString shown;
        // An edit's text written by the exchange and not yet given to the control.
        bool pending = false;
        QString pendingText;
        QMetaObject::Connection pendingWatch;
    };
    // The table entry of the control with this id, or null when there is no such control.
    DlgItem* FindDlgItem(int id) const;
    // The exchange wrote text for this edit: shown at the end of the pass, or before anything
    // else reaches the control.
    void HoldText(int id, DlgItem& item, const QString& text);
    // Gives every edit the text that the exchange wrote for it.
    void ShowPendingTexts();

protected:
    // Builds the dialog's controls (its template). Called once, by Create.
    virtual void CreateControls() = 0;
    virtual bool OnInitDialog();
    virtual void DoDataExchange(class CDataExchange* pDX);
    virtual void OnOK();
    virtual void OnCancel();
    virtual void OnClose();
    // A value did not pass its validation; the focus is already on its control.
    virtual void OnValidationFailed(int id, const QString& message);
    // Ends the dialog with this result; what the base OnOK and OnCancel call.
    void EndDialog(int result);

    // Keeps the window, frame included, within the available area of its screen: a window
    // larger than the area gets the area's size (a fixed-size one too), and one that would
    // stand partly outside moves in. Create calls it before the window is shown.
    void FitIntoScreen();

    // Enter inside this widget belongs to it, not to the dialog.
    void setKeyboardExempt(QWidget* widget) { m_keyboardExempt = widget; }

    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void accept() override;
    void reject() override;

private:
    // Enters every control with a numeric name into the table; Create calls it once the
    // controls are made.
    void RegisterDlgItems();
    DlgItem* Register(int id, QWidget* widget) const;
    void ShowPendingText(DlgItem& item);
    void FlushHeld() override;

    QWidget* m_keyboardExempt = nullptr;
    bool m_created = false;
    // The controls by id. A dialog has a few dozen at most, and every exchange looks each one
    // up: a scan of a short list beats hashing. An entry stays where it is while others are
    // added.
    mutable std::deque<std::pair<int, DlgItem>> m_items;
    DlgItem* itemById(int id) const;
    // Edits with a text not yet shown, and the watch that shows it when they are reached.
    QList<int> m_pendingIds;
    QObject* m_pendingWatch = nullptr;
};

// One run of a dialog's data exchange.
class CDataExchange
{
public:
    CDataExchange(CDialog* dlg, bool bSaveAndValidate)
        : m_pDlgWnd(dlg)
        , m_bSaveAndValidate(bSaveAndValidate)
    {}
    // Marks the exchange failed at control id: the focus goes there and the dialog is told
    // the reason through OnValidationFailed.
    void Fail(int id, const QString& message);

    CDialog* m_pDlgWnd;
    bool m_bSaveAndValidate;
    bool m_bFailed = false;
    int m_idLast = 0;
};

// Binds a control member to the dialog's control with this id, once.
template <class T>
void DDX_Control(CDataExchange* pDX, int id, T*& member)
{
    if (!member)
        member = qobject_cast<T*>(pDX->m_pDlgWnd->GetDlgItem(id));
}

// Text of an edit or a static text.
void DDX_Text(CDataExchange* pDX, int id, QByteArray& value);
// A whole number as decimal text; a text that is not one fails the exchange with a message.
void DDX_Text(CDataExchange* pDX, int id, int& value);
// The check state of a check box or toggle button.
void DDX_Check(CDataExchange* pDX, int id, bool& value);
// Fails the exchange with a message when value lies outside min..max (while saving only).
void DDV_MinMaxInt(CDataExchange* pDX, int value, int minVal, int maxVal);
