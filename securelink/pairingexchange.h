#pragma once

#include <QByteArray>
#include <QList>

// The commit-and-reveal exchange that runs on every encrypted link right after
// "CheckVersion:". The initiator (TLS client) commits to its nonce, the acceptor answers with
// its own, the initiator reveals; then each side says whether it already knows the friend's
// key. Records out of order or a reveal that does not match the commitment fail the exchange,
// and the link must end. Knows no socket: records in, records out.
class PairingExchange
{
public:
    enum class Result
    {
        // Not a record of the exchange: dispatch it as usual.
        NotMine,
        Continue,
        // The code is known and both sides have said whether they know each other.
        Done,
        Failed
    };

    // clientFingerprint and serverFingerprint are the TLS roles' keys; known: this side has
    // the friend's key paired already.
    PairingExchange(bool initiator, QByteArray clientFingerprint, QByteArray serverFingerprint,
                    bool known);

    // The records to send first (the initiator's commitment; nothing for the acceptor).
    QList<QByteArray> start();
    // Takes one received command text; records to send in answer are appended to out.
    Result receive(const QByteArray& text, QList<QByteArray>* out);

    static bool isPairingRecord(const QByteArray& text);

    // Valid once Done.
    int code() const { return m_code; }
    bool friendKnowsUs() const { return m_friendKnows; }
    bool weKnowFriend() const { return m_known; }
    bool isDone() const { return m_state == State::Done; }
    bool hasFailed() const { return m_state == State::Failed; }

private:
    enum class State
    {
        Idle,
        AwaitNonce,  // initiator: commitment sent
        AwaitCommit, // acceptor
        AwaitReveal, // acceptor: nonce sent
        AwaitState,  // own state sent, the friend's awaited
        Done,
        Failed
    };

    Result fail();
    void finish(QList<QByteArray>* out);

    bool m_initiator;
    QByteArray m_clientFingerprint;
    QByteArray m_serverFingerprint;
    bool m_known;
    State m_state = State::Idle;
    QByteArray m_ownNonce;
    QByteArray m_friendNonce;
    QByteArray m_commitment;
    int m_code = -1;
    bool m_friendKnows = false;
};
