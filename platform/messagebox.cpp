#include "platform/messagebox.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QSet>
#include <QTimer>

#include "platform/apppath.h"
#include "platform/heldoutput.h"
#include "platform/outsidetext.h"
#include "platform/windowmanagersizes.h"

namespace {

// A box can open while the user is typing elsewhere (a stranger calls, a friend's notice
// arrives): the keys of that typing are not answers. The box takes no key until it has been
// on the screen this long, nor the repeats and releases of a key pressed before that.
constexpr qint64 kKeyGuardMs = 500;

class EarlyKeyFilter final : public QObject
{
public:
    explicit EarlyKeyFilter(QMessageBox* box)
        : QObject(box)
        , m_box(box)
    {
        qApp->installEventFilter(this);
    }
    ~EarlyKeyFilter() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::Show:
            if (watched == m_box && !m_shown.isValid())
                m_shown.start();
            return false;
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
            break;
        default:
            return false;
        }
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget || (widget != m_box && !m_box->isAncestorOf(widget)))
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool early = !m_shown.isValid() || m_shown.elapsed() < kKeyGuardMs;
        if (event->type() == QEvent::KeyPress && !key->isAutoRepeat()) {
            if (early)
                return true;
            m_taken.insert(key->key());
            return false;
        }
        if (event->type() == QEvent::KeyRelease && !key->isAutoRepeat()) {
            const bool taken = m_taken.remove(key->key());
            return !taken;
        }
        // Repeats of a key, and the shortcut check before a press, follow its press.
        return early || !m_taken.contains(key->key());
    }

private:
    QMessageBox* m_box;
    QElapsedTimer m_shown;
    QSet<int> m_taken;
};

} // namespace

MessageBoxes::~MessageBoxes() = default;

namespace {

// A box's labels wrap at spaces only: a long address or any word longer than the box is wide
// would be cut off at the box's edge. Such a word gets a zero-width space, where its line
// may break, every few characters; copying the box's text copies it without them.
constexpr qsizetype kLongestUnbrokenRun = 32;

QString Breakable(const QString& text)
{
    QString shown;
    shown.reserve(text.size() + text.size() / kLongestUnbrokenRun);
    qsizetype run = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isSpace()) {
            run = 0;
        } else if (run >= kLongestUnbrokenRun && !c.isLowSurrogate()) {
            shown += QChar(0x200B);
            run = 0;
        }
        shown += c;
        ++run;
    }
    return shown;
}

class CopyUnbrokenText final : public QObject
{
public:
    CopyUnbrokenText(QMessageBox* box, QString text)
        : QObject(box)
        , m_text(std::move(text))
    {
        box->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress ||
            !static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy))
            return false;
        QGuiApplication::clipboard()->setText(m_text);
        return true;
    }

private:
    QString m_text;
};

// The headline takes the box's main line, enlarged, and the text goes below it. Both are
// plain text: the box's second label would otherwise guess at markup.
void ShowText(QMessageBox* box, const MessageBoxRequest& request)
{
    const QString whole = QString::fromUtf8(boundedText(request.text, kMaxBoxText));
    const QString text = Breakable(whole);
    new CopyUnbrokenText(box, request.headline.isEmpty() ? whole
                                                         : QString::fromUtf8(request.headline) +
                                                               QStringLiteral("\n\n") + whole);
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
        box->setDefaultButton((request.type & 0xF00) == MB_DEFBUTTON2 ? QMessageBox::No
                                                                      : QMessageBox::Yes);
        // Esc and the close box answer No.
        box->setEscapeButton(QMessageBox::No);
    } else {
        box->setStandardButtons(QMessageBox::Ok);
    }
    new EarlyKeyFilter(box);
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
