#include "mainwnd/aboutdlg.h"

#include <QLabel>
#include <QPushButton>

#include "platform/dialogunits.h"
#include "platform/messagebox.h"
#include "res/picturelabel.h"
#include "res/pictures.h"

using namespace Qt::StringLiterals;

CAboutDlg::CAboutDlg(QWidget* pParent)
    : CDialog(pParent)
{}

void CAboutDlg::CreateControls()
{
    setWindowTitle(u"About Duosurf"_s);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setFont(DialogUnits::templateFont());
    const DialogUnits units(font());

    auto* picture = new PictureLabel(&aboutPicture, this);
    picture->setGeometry(
        QRect(units.map(7, 7, 0, 0).topLeft(), picture->pixmap().deviceIndependentSize().toSize()));

    auto* ok = new QPushButton(u"OK"_s, this);
    ok->setObjectName(QString::number(IDOK));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });

    // The template's 307 x 119 units leave no room for the button beside or below a
    // 440 x 171 picture, so the box grows to the right: the button stands beside the
    // picture, level with its top, with the template's margin of 7 units all round.
    const QSize margin = units.map(7, 7);
    const QSize button = units.map(50, 14);
    const QRect picRect = picture->geometry();
    const QRect okRect(picRect.right() + 1 + margin.width(), picRect.top(), button.width(),
                       button.height());
    ok->setGeometry(okRect);
    setFixedSize(units.map(307, 119).expandedTo(
        QSize(okRect.right() + 1 + margin.width(), picRect.bottom() + 1 + margin.height())));
}
