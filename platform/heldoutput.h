#pragma once

// Output that one pass of the message loop holds back, so that everything the pass writes
// goes out together, in the order in which it was written: records to a peer, and the texts
// of edit controls, whose layout is the costliest part of showing a value.
//
// Held output goes out before control is back in any message loop: a queued call made when
// something is first held flushes it at the latest when the loop runs again, and every
// message loop that the program runs inside a handler (message boxes, modal dialogs, the wait
// of a connection attempt) calls FlushHeldOutput() before it starts, so that nothing waits
// while a box is open. A handler that ends a pass sends at once (FlushHeldSends); the texts
// follow in the same pass, after what was sent.
class HeldOutput
{
public:
    enum class Stage
    {
        // Bytes for the system: always flushed first.
        Send,
        // What the user sees; flushed after the sends.
        Display
    };

    HeldOutput() = default;
    HeldOutput(const HeldOutput&) = delete;
    HeldOutput& operator=(const HeldOutput&) = delete;

protected:
    ~HeldOutput();

    // Something waits to go out: FlushHeld runs at the next flush of its kind.
    void Hold(Stage stage = Stage::Send);
    virtual void FlushHeld() = 0;

private:
    friend void FlushHeldOutput();
    friend void FlushHeldSends();

    bool m_bHeld = false;
    Stage m_stage = Stage::Send;
};

// Sends everything held, then shows everything held, now.
void FlushHeldOutput();
// Sends everything held now; what waits to be shown follows before the loop runs again.
void FlushHeldSends();

// Sends what is held when it goes out of scope: the end of a handler.
struct FlushHeldSendsAtEnd
{
    FlushHeldSendsAtEnd() = default;
    FlushHeldSendsAtEnd(const FlushHeldSendsAtEnd&) = delete;
    FlushHeldSendsAtEnd& operator=(const FlushHeldSendsAtEnd&) = delete;
    ~FlushHeldSendsAtEnd() { FlushHeldSends(); }
};
