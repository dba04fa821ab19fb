/*
 * Runs OpenSSL between two memory BIOs: received cipher text goes into one, and whatever OpenSSL
 * wants sent collects in the other. The constructor sets up the context and identity, start() and
 * receive() both drive advance(), which finishes the handshake, stores the peer's fingerprint and
 * then decrypts. Every outcome is kept in m_state, which gates receive() and send(). Nothing
 * leaves by itself, so takeOutgoing() has to be called after start(), receive(), send() and
 * shutdown().
 */
#include "securelink/tlschannel.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

namespace {

// Any certificate passes the handshake; the fingerprint decides afterwards.
int acceptAnyCertificate(int, X509_STORE_CTX*)
{
    return 1;
}

bool useIdentity(SSL_CTX* ctx, const OwnIdentity& identity)
{
    // These BIOs read the identity's bytes in place without copying, so the PEM arrays must stay
    // unchanged until the BIOs are freed.
    BIO* keyBio = BIO_new_mem_buf(identity.keyPem.constData(), int(identity.keyPem.size()));
    BIO* certBio = BIO_new_mem_buf(identity.certPem.constData(), int(identity.certPem.size()));
    EVP_PKEY* key = keyBio ? PEM_read_bio_PrivateKey(keyBio, nullptr, nullptr, nullptr) : nullptr;
    X509* cert = certBio ? PEM_read_bio_X509(certBio, nullptr, nullptr, nullptr) : nullptr;
    // The last check fails when the key does not belong to the certificate.
    const bool ok = key && cert && SSL_CTX_use_certificate(ctx, cert) == 1 &&
                    SSL_CTX_use_PrivateKey(ctx, key) == 1 && SSL_CTX_check_private_key(ctx) == 1;
    // The context holds its own references by now, so these are dropped on success and failure
    // alike; the free functions accept null.
    EVP_PKEY_free(key);
    X509_free(cert);
    BIO_free(keyBio);
    BIO_free(certBio);
    return ok;
}

} // namespace

TlsChannel::TlsChannel(Role role, const OwnIdentity& identity)
    : m_role(role)
    , m_ownFingerprint(identity.fingerprint)
{
    m_ctx = SSL_CTX_new(TLS_method());
    if (!m_ctx || SSL_CTX_set_min_proto_version(m_ctx, TLS1_3_VERSION) != 1 ||
        SSL_CTX_set_max_proto_version(m_ctx, TLS1_3_VERSION) != 1 ||
        !useIdentity(m_ctx, identity)) {
        m_state = State::Failed;
        return;
    }
    // The server asks for the client's certificate and a client without one fails.
    SSL_CTX_set_verify(m_ctx, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT,
                       acceptAnyCertificate);
    // No session tickets: nothing is resumed, every link shows its key.
    SSL_CTX_set_num_tickets(m_ctx, 0);
    SSL_CTX_set_session_cache_mode(m_ctx, SSL_SESS_CACHE_OFF);
    m_ssl = SSL_new(m_ctx);
    BIO* in = BIO_new(BIO_s_mem());
    BIO* out = BIO_new(BIO_s_mem());
    // Until SSL_set_bio the buffers belong to this function and are freed here; m_ssl is left to
    // the destructor.
    if (!m_ssl || !in || !out) {
        BIO_free(in);
        BIO_free(out);
        m_state = State::Failed;
        return;
    }
    // An empty input buffer means "more to come", not the end of the data.
    BIO_set_mem_eof_return(in, -1);
    BIO_set_mem_eof_return(out, -1);
    SSL_set_bio(m_ssl, in, out);
    if (m_role == Role::Client)
        SSL_set_connect_state(m_ssl);
    else
        SSL_set_accept_state(m_ssl);
}

TlsChannel::~TlsChannel()
{
    // Frees both BIOs too, which SSL_set_bio handed over.
    SSL_free(m_ssl);
    SSL_CTX_free(m_ctx);
}

TlsChannel::State TlsChannel::start()
{
    return advance(nullptr);
}

TlsChannel::State TlsChannel::receive(QByteArrayView cipher, QByteArray& plain)
{
    if (m_state == State::Failed || m_state == State::Closed)
        return m_state;
    if (!cipher.isEmpty() &&
        BIO_write(SSL_get_rbio(m_ssl), cipher.data(), int(cipher.size())) != int(cipher.size())) {
        m_state = State::Failed;
        return m_state;
    }
    return advance(&plain);
}

TlsChannel::State TlsChannel::advance(QByteArray* plain)
{
    // SSL_get_error also looks at the thread's error queue, so an old entry left by other OpenSSL
    // work could turn a plain "need more bytes" into Failed.
    ERR_clear_error();
    if (m_state == State::Handshaking) {
        const int result = SSL_do_handshake(m_ssl);
        // Wanting more input is the normal case: the client's first call writes its hello, finds
        // nothing to read and stays in Handshaking until receive() brings the answer.
        if (result != 1) {
            const int error = SSL_get_error(m_ssl, result);
            if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE)
                m_state = State::Failed;
            return m_state;
        }
        X509* peer = SSL_get0_peer_certificate(m_ssl);
        if (!peer) {
            m_state = State::Failed;
            return m_state;
        }
        // With a null pointer i2d_X509 allocates the buffer itself; the QByteArray copies it
        // before it is freed.
        unsigned char* der = nullptr;
        const int size = i2d_X509(peer, &der);
        if (size <= 0) {
            m_state = State::Failed;
            return m_state;
        }
        m_peerFingerprint =
            certificateFingerprint(QByteArray(reinterpret_cast<const char*>(der), size));
        OPENSSL_free(der);
        if (m_peerFingerprint.isEmpty()) {
            m_state = State::Failed;
            return m_state;
        }
        // No return here: the bytes that complete the handshake may be followed by application
        // data, which is read in this same call.
        m_state = State::Established;
    }
    if (!plain)
        return m_state;
    // Decrypted straight into the caller's buffer, one TLS record's plain text at most at a
    // time: a busy link moves megabytes through here.
    constexpr qsizetype kRecordPlain = 16 * 1024;
    // Reads until OpenSSL has no complete record left, since records left inside would wait for
    // the next receive(). With 100 bytes in plain, the buffer grows to 16484; a read of 500 cuts
    // it to 600, and the last, empty round restores 600.
    for (;;) {
        ERR_clear_error();
        const qsizetype at = plain->size();
        plain->resize(at + kRecordPlain);
        size_t got = 0;
        const int result = SSL_read_ex(m_ssl, plain->data() + at, size_t(kRecordPlain), &got);
        plain->resize(at + (result == 1 ? qsizetype(got) : 0));
        if (result == 1)
            continue;
        const int error = SSL_get_error(m_ssl, result);
        // The friend's closing alert arrived; text decrypted before it stays in plain.
        if (error == SSL_ERROR_ZERO_RETURN)
            m_state = State::Closed;
        else if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE)
            m_state = State::Failed;
        break;
    }
    return m_state;
}

bool TlsChannel::send(QByteArrayView plain)
{
    if (m_state != State::Established)
        return false;
    ERR_clear_error();
    size_t written = 0;
    // Empty input counts as sent without producing a record.
    if (!plain.isEmpty() &&
        SSL_write_ex(m_ssl, plain.data(), size_t(plain.size()), &written) != 1) {
        m_state = State::Failed;
        return false;
    }
    return true;
}

void TlsChannel::shutdown()
{
    // Only queues the closing alert and does not wait for the friend's; m_state stays Established.
    if (m_state == State::Established)
        SSL_shutdown(m_ssl);
}

QByteArray TlsChannel::takeOutgoing()
{
    // The state is not checked, so an alert written by a failed handshake can still be sent.
    if (!m_ssl)
        return {};
    BIO* out = SSL_get_wbio(m_ssl);
    QByteArray bytes;
    const size_t pending = BIO_ctrl_pending(out);
    if (pending == 0)
        return bytes;
    bytes.resize(qsizetype(pending));
    const int got = BIO_read(out, bytes.data(), int(pending));
    bytes.resize(got > 0 ? got : 0);
    return bytes;
}
