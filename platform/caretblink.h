#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>

// Stops the text caret's blinking once the user has given no input for a while, as desktops
// do (GTK's cursor blink timeout); the caret then stays shown. Every blink repaints and
// flushes part of a window, so a program left with the focus in a text field would
// otherwise never come to rest. The next key, click or wheel turn anywhere in the program
// brings the desktop's blinking back at once. One per program; it owns nothing but itself.
class CaretBlinkTimeout : public QObject
{
    Q_OBJECT

public:
    explicit CaretBlinkTimeout(std::chrono::milliseconds timeout, QObject* parent = nullptr);
    ~CaretBlinkTimeout() override;

    bool blinkStopped() const { return m_stopped; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void stop();
    void resume();

    QTimer m_timer;
    // The desktop's flash time, given back when the user is active again.
    int m_flashTime = 0;
    bool m_stopped = false;
};
