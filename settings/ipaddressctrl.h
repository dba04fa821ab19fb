#pragma once

#include <QFrame>

#include <array>

class QLineEdit;

// An IPv4 address field in the manner of the original platform's: four fields of 0 to 255
// between dots, one tab stop, drawn as one line edit with the fields inside its frame. Typing '.'
// in a field that holds a number, or a third digit, moves on to the next field (a '.' right after
// that third digit is taken as the same move); Backspace at the start of a field and the arrow keys
// at its edges move between fields. A number above 255 is cut to 255. An empty field reads as 0.
class CIPAddressCtrl : public QFrame
{
    Q_OBJECT

public:
    explicit CIPAddressCtrl(QWidget* parent = nullptr);
    ~CIPAddressCtrl() override;

    // Fills all four fields from a packed address, the first field in the top byte.
    void SetAddress(quint32 dwAddress);
    // Reads the four fields, 0 for an empty one; returns how many fields are not empty.
    int GetAddress(quint8& nField0, quint8& nField1, quint8& nField2, quint8& nField3) const;
    // Empties all four fields.
    void ClearAddress();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    // The width of a line edit's frame in this style.
    int panelFrameWidth() const;
    void onFieldEdited(int index);
    void enterField(int index, bool atEnd);

    std::array<QLineEdit*, 4> m_fields{};
    // The field that a third digit has just moved on to, or -1: a dot typed right after
    // those digits ends the same field, so it must not move on once more.
    int m_nMovedOnByDigits = -1;
};
