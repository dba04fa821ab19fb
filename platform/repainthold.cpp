/*
 * Delays a window's painting by swallowing the update requests sent to it. A filter object,
 * parented to the top-level window and found again by its object name, remembers that a request
 * was dropped and posts one replacement when its timer fires. Later calls for the same window
 * reuse that object and can only move the end further out.
 */
#include "platform/repainthold.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace {

// Keeps the window's repaint requests until the hold ends, then asks for one repaint.
class RepaintHold final : public QObject
{
public:
    explicit RepaintHold(QWidget* window)
        : QObject(window)
        , m_window(window)
    {
        setObjectName(QStringLiteral("repaintHold"));
        m_timer.setSingleShot(true);
        m_timer.setTimerType(Qt::PreciseTimer);
        connect(&m_timer, &QTimer::timeout, this, &RepaintHold::release);
        window->installEventFilter(this);
    }

    void extend(std::chrono::milliseconds duration)
    {
        const QDeadlineTimer end(duration, Qt::PreciseTimer);
        // With 80 ms left, a request for 50 ms changes nothing, while one for 100 ms restarts the
        // timer.
        if (m_held && m_end.deadlineNSecs() >= end.deadlineNSecs())
            return;
        m_held = true;
        m_end = end;
        m_timer.start(duration);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (m_held && watched == m_window && event->type() == QEvent::UpdateRequest) {
            m_missed = true;
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void release()
    {
        // Cleared before the replacement is posted, or the filter would swallow that one too.
        m_held = false;
        // The repaint asked for meanwhile, once, as the window's own request would have been.
        if (std::exchange(m_missed, false) && m_window)
            QCoreApplication::postEvent(m_window, new QEvent(QEvent::UpdateRequest),
                                        Qt::LowEventPriority);
    }

    QPointer<QWidget> m_window;
    QTimer m_timer;
    QDeadlineTimer m_end;
    bool m_held = false;
    bool m_missed = false;
};

} // namespace

void HoldRepaint(QWidget* window, std::chrono::milliseconds duration)
{
    if (!window)
        return;
    // The filter must sit on the top-level window, which receives the update requests for its
    // child widgets.
    window = window->window();
    auto* hold =
        window->findChild<RepaintHold*>(QStringLiteral("repaintHold"), Qt::FindDirectChildrenOnly);
    if (!hold)
        hold = new RepaintHold(window);
    hold->extend(duration);
}
