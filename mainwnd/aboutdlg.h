#pragma once

#include "platform/dialog.h"

// The About box (dialog 100): the program's picture and an OK button. It holds no state;
// each use builds a new one.
class CAboutDlg : public CDialog
{
    Q_OBJECT

public:
    explicit CAboutDlg(QWidget* pParent = nullptr);

protected:
    void CreateControls() override;
};
