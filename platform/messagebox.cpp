#include "platform/messagebox.h"

#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include "platform/apppath.h"
#include "platform/heldoutput.h"
#include "platform/windowmanagersizes.h"

MessageBoxes::~MessageBoxes() = default;

int QtMessageBoxes::show(QWidget* owner, const MessageBoxRequest& request)
{
    const bool yesNo = (request.type & 0xF) == MB_YESNO;
    QPointer<QMessageBox> box = new QMessageBox(owner);
    box->setAttribute(Qt::WA_DeleteOnClose, false);
    box->setWindowTitle(programTitle());
    box->setText(QString::fromUtf8(request.text));
    box->setTextFormat(Qt::PlainText);
    switch (request.type & 0xF0) {
    case MB_ICONQUESTION:
        box->setIcon(QMessageBox::Question);
        break;
    case MB_ICONWARNING:
        box->setIcon(QMessageBox::Warning);
        break;
    default:
        box->setIcon(QMessageBox::NoIcon);
        break;
    }
    if (yesNo) {
        box->setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box->setDefaultButton(QMessageBox::Yes);
        box->setEscapeButton(QMessageBox::No);
    } else {
        box->setStandardButtons(QMessageBox::Ok);
    }
    bool timedOut = false;
    if (request.timeout.count() > 0) {
        QTimer::singleShot(request.timeout, box, [&timedOut, box] {
            timedOut = true;
            box->done(QMessageBox::No);
        });
    }
    if (request.endsWith) {
        QObject::connect(request.endsWith, &QObject::destroyed, box, [&timedOut, box] {
            timedOut = true;
            box->done(QMessageBox::No);
        });
    }
    // A box has a fixed size: maximised by a Wayland title bar, it must still take the size
    // it is given.
    FollowWindowManagerSizes(box);
    // Nothing held waits while the box is open.
    FlushHeldOutput();
    const int button = box->exec();
    delete box.data();
    if (!yesNo)
        return IDOK;
    if (timedOut)
        return IDNO;
    return button == QMessageBox::Yes ? IDYES : IDNO;
}
