#include "platform/messagebox.h"

#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include "platform/apppath.h"
#include "platform/heldoutput.h"

MessageBoxes::~MessageBoxes() = default;

int QtMessageBoxes::show(QWidget* owner, const MessageBoxRequest& request)
{
    const bool yesNo = (request.type & 0xF) == MB_YESNO;
    QPointer<QMessageBox> box = new QMessageBox(owner);
    box->setAttribute(Qt::WA_DeleteOnClose, false);
    box->setWindowTitle(programTitle());
    box->setText(QString::fromUtf8(request.text));
    box->setTextFormat(Qt::PlainText);
    box->setIcon((request.type & 0xF0) == MB_ICONQUESTION ? QMessageBox::Question
                                                          : QMessageBox::NoIcon);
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
