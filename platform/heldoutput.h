#pragma once

// Output that one pass of the message loop holds back, so that everything the pass writes
// goes to the system together, in the order in which it was written.
//
// Held output goes out before control is back in any message loop: a queued call made when
// something is first held flushes it at the latest when the loop runs again, and every
// message loop that the program runs inside a handler (message boxes, modal dialogs, the wait
// of a connection attempt) calls FlushHeldOutput() before it starts, so that nothing waits
// while a box is open. Handlers that end a pass may flush at once.
class HeldOutput
{
public:
    HeldOutput() = default;
    HeldOutput(const HeldOutput&) = delete;
    HeldOutput& operator=(const HeldOutput&) = delete;

protected:
    ~HeldOutput();

    // Something waits to go out: FlushHeld runs at the next flush.
    void Hold();
    virtual void FlushHeld() = 0;

private:
    friend void FlushHeldOutput();

    bool m_bHeld = false;
};

// Sends everything held, now.
void FlushHeldOutput();

// Flushes what is held when it goes out of scope: the end of a handler.
struct FlushHeldOutputAtEnd
{
    FlushHeldOutputAtEnd() = default;
    FlushHeldOutputAtEnd(const FlushHeldOutputAtEnd&) = delete;
    FlushHeldOutputAtEnd& operator=(const FlushHeldOutputAtEnd&) = delete;
    ~FlushHeldOutputAtEnd() { FlushHeldOutput(); }
};
