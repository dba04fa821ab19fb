/*
 * Input seen by an application-wide event filter restarts a single-shot timer; when that runs out,
 * the global cursor flash time is set to zero until the next input or destruction. m_stopped
 * records which value is in force.
 */
#include "platform/caretblink.h"

#include <QEvent>
#include <QGuiApplication>
#include <QStyleHints>

// The application object must exist already, as its style hints and filter list are used here.
CaretBlinkTimeout::CaretBlinkTimeout(std::chrono::milliseconds timeout, QObject* parent)
    : QObject(parent)
    , m_flashTime(QGuiApplication::styleHints()->cursorFlashTime())
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(timeout);
    connect(&m_timer, &QTimer::timeout, this, &CaretBlinkTimeout::stop);
    QCoreApplication::instance()->installEventFilter(this);
    m_timer.start();
}

CaretBlinkTimeout::~CaretBlinkTimeout()
{
    resume();
}

bool CaretBlinkTimeout::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::Wheel:
    case QEvent::InputMethod:
    case QEvent::TouchBegin:
        resume();
        // Restarts a running timer: with a 10 s timeout, a key at 8 s moves the stop to 18 s.
        m_timer.start();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void CaretBlinkTimeout::stop()
{
    if (m_stopped || m_flashTime <= 0)
        return;
    m_stopped = true;
    // A flash time of zero stops every caret's blink timer, with the caret shown.
    QGuiApplication::styleHints()->setCursorFlashTime(0);
}

void CaretBlinkTimeout::resume()
{
    if (!m_stopped)
        return;
    m_stopped = false;
    QGuiApplication::styleHints()->setCursorFlashTime(m_flashTime);
}
