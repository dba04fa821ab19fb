#include "platform/messagebox.h"

#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include "platform/apppath.h"
#include "platform/heldoutput.h"
#include "platform/windowmanagersizes.h"

MessageBoxes::~MessageBoxes() = default;

namespace {

// The headline takes the box's main line, enlarged, and the text goes below it. Both are
// plain text: the box's second label would otherwise guess at markup.
void ShowText(QMessageBox* box, const MessageBoxRequest& request)
{
    const QString text = QString::fromUtf8(request.text);
    if (request.headline.isEmpty()) {
        box->setText(text);
        return;
    }
    // One line: a code read out in groups must not break between them, and the box's
    // own sizing would wrap it at spaces.
    QString headline = QString::fromUtf8(request.headline);
    headline.replace(QLatin1Char(' '), QChar::Nbsp);
    box->setText(headline);
    box->setInformativeText(text);
    auto* main = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    auto* below = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
    if (!main || !below) {
        // Without its labels to style, the box shows all of it as one plain text.
        box->setInformativeText({});
        box->setText(QString::fromUtf8(request.headline) + QStringLiteral("\n\n") + text);
        return;
    }
    below->setTextFormat(Qt::PlainText);
    QFont big = main->font();
    if (big.pointSizeF() > 0)
        big.setPointSizeF(big.pointSizeF() * 2);
    else
        big.setPixelSize(big.pixelSize() * 2);
    big.setBold(true);
    main->setFont(big);
}

} // namespace

int QtMessageBoxes::show(QWidget* owner, const MessageBoxRequest& request)
{
    const bool yesNo = (request.type & 0xF) == MB_YESNO;
    QPointer<QMessageBox> box = new QMessageBox(owner);
    box->setAttribute(Qt::WA_DeleteOnClose, false);
    box->setWindowTitle(programTitle());
    box->setTextFormat(Qt::PlainText);
    ShowText(box, request);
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
