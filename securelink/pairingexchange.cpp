/*
 * Runs the pairing exchange as a state machine over text records with hex payloads. The
 * initiator's start() gives the commitment, and a nonce from the friend is answered with the
 * reveal and its own state; the acceptor answers the commitment with its nonce and the reveal with
 * its state. Both sides work out the code in finish() and are done when the friend's state
 * arrives. start() must come before receive(), since a pairing record that arrives while idle
 * fails the exchange.
 */
#include "securelink/pairingexchange.h"

#include "securelink/pairingcode.h"

namespace {

constexpr char kCommit[] = "PairCommit:";
constexpr char kNonce[] = "PairNonce:";
constexpr char kReveal[] = "PairReveal:";
constexpr char kState[] = "PairState:";

// Leaves payload untouched when the prefix does not match.
bool payloadOf(const QByteArray& text, const char* prefix, QByteArray* payload)
{
    if (!text.startsWith(prefix))
        return false;
    *payload = text.mid(qsizetype(qstrlen(prefix)));
    return true;
}

} // namespace

PairingExchange::PairingExchange(bool initiator, QByteArray clientFingerprint,
                                 QByteArray serverFingerprint, bool known)
    : m_initiator(initiator)
    , m_clientFingerprint(std::move(clientFingerprint))
    , m_serverFingerprint(std::move(serverFingerprint))
    , m_known(known)
{}

bool PairingExchange::isPairingRecord(const QByteArray& text)
{
    return text.startsWith(kCommit) || text.startsWith(kNonce) || text.startsWith(kReveal) ||
           text.startsWith(kState);
}

QList<QByteArray> PairingExchange::start()
{
    // A second call sends nothing and keeps the nonce, which the friend may already hold a
    // commitment to.
    if (m_state != State::Idle)
        return {};
    m_ownNonce = pairing::makeNonce();
    // The empty list also means "nothing to send" for the acceptor, so the caller must ask
    // hasFailed() to tell the two apart.
    if (m_ownNonce.isEmpty()) {
        m_state = State::Failed;
        return {};
    }
    if (!m_initiator) {
        m_state = State::AwaitCommit;
        return {};
    }
    m_state = State::AwaitNonce;
    return {kCommit + pairing::commitment(m_ownNonce).toHex()};
}

PairingExchange::Result PairingExchange::fail()
{
    m_state = State::Failed;
    return Result::Failed;
}

// Sorts the nonces by role, so both sides hash them in the same order. The own state goes out
// behind the reveal, because the acceptor takes no state before it.
void PairingExchange::finish(QList<QByteArray>* out)
{
    const QByteArray& ni = m_initiator ? m_ownNonce : m_friendNonce;
    const QByteArray& na = m_initiator ? m_friendNonce : m_ownNonce;
    m_code = pairing::code(ni, na, m_clientFingerprint, m_serverFingerprint);
    out->append(kState + QByteArray(m_known ? "known" : "ask"));
    m_state = State::AwaitState;
}

PairingExchange::Result PairingExchange::receive(const QByteArray& text, QList<QByteArray>* out)
{
    // Other records leave the state as it is, so they may come between the steps.
    if (!isPairingRecord(text))
        return Result::NotMine;
    QByteArray payload;
    switch (m_state) {
    case State::AwaitNonce:
        if (!payloadOf(text, kNonce, &payload))
            return fail();
        m_friendNonce = pairing::fromHex32(payload);
        if (m_friendNonce.isEmpty())
            return fail();
        // The own nonce is shown only now that the friend's is in hand and can no longer depend on
        // it.
        out->append(kReveal + m_ownNonce.toHex());
        finish(out);
        return Result::Continue;
    case State::AwaitCommit:
        if (!payloadOf(text, kCommit, &payload))
            return fail();
        m_commitment = pairing::fromHex32(payload);
        if (m_commitment.isEmpty())
            return fail();
        // The initiator is bound by its commitment from here on, so it may see this nonce.
        out->append(kNonce + m_ownNonce.toHex());
        m_state = State::AwaitReveal;
        return Result::Continue;
    case State::AwaitReveal:
        if (!payloadOf(text, kReveal, &payload))
            return fail();
        m_friendNonce = pairing::fromHex32(payload);
        // Both sides of the comparison are raw 32-byte digests, not hex.
        if (m_friendNonce.isEmpty() || pairing::commitment(m_friendNonce) != m_commitment)
            return fail();
        finish(out);
        return Result::Continue;
    case State::AwaitState:
        if (!payloadOf(text, kState, &payload) || (payload != "known" && payload != "ask"))
            return fail();
        m_friendKnows = payload == "known";
        m_state = State::Done;
        return Result::Done;
    case State::Idle:
    case State::Done:
    case State::Failed:
        break;
    }
    // A pairing record that comes after Done turns a finished exchange into a failed one.
    return fail();
}
