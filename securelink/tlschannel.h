#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <memory>

#include "securelink/identity.h"

struct ssl_st;
struct ssl_ctx_st;

// TLS 1.3 over memory buffers: the link's socket hands in what it received and sends what
// the channel gives out, so the channel itself never touches the network and never blocks.
// Both sides present their own certificate and accept the other's whatever it is: who the
// friend is, is judged afterwards by the fingerprint of its key.
class TlsChannel
{
public:
    enum class Role
    {
        Client,
        Server
    };
    enum class State
    {
        Handshaking,
        Established,
        Failed,
        // The friend ended the TLS session.
        Closed
    };

    TlsChannel(Role role, const OwnIdentity& identity);
    ~TlsChannel();
    TlsChannel(const TlsChannel&) = delete;
    TlsChannel& operator=(const TlsChannel&) = delete;

    // Starts the handshake (the client's first flight goes to the outgoing bytes).
    State start();
    // Takes bytes received from the friend; whatever plain text they carry is appended to
    // plain.
    State receive(QByteArrayView cipher, QByteArray& plain);
    // Encrypts plain text for the friend; false once the channel cannot send.
    bool send(QByteArrayView plain);
    // Tells the friend the session ends.
    void shutdown();
    // The bytes to send to the friend, taken out of the channel.
    QByteArray takeOutgoing();

    State state() const { return m_state; }
    Role role() const { return m_role; }
    // The friend's key fingerprint once established; empty before.
    QByteArray peerFingerprint() const { return m_peerFingerprint; }
    QByteArray ownFingerprint() const { return m_ownFingerprint; }

private:
    State advance(QByteArray* plain);

    Role m_role;
    State m_state = State::Handshaking;
    ssl_ctx_st* m_ctx = nullptr;
    ssl_st* m_ssl = nullptr;
    QByteArray m_peerFingerprint;
    QByteArray m_ownFingerprint;
};
