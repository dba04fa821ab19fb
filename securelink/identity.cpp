/*
 * Makes, reads back and fingerprints a P-256 key pair with its certificate, using OpenSSL. A fresh
 * pair from makeIdentity and a stored one from parseIdentity both end in identityOf, which writes
 * the PEM texts anew from the OpenSSL objects and works out the fingerprint from the certificate,
 * so a stored file carries no fingerprint of its own. Failure shows as an empty result, and the
 * owning pointers free the OpenSSL objects on the early returns.
 */
#include "securelink/identity.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <openssl/x509.h>

#include <memory>

namespace {

// The free function is a template argument, so the owning pointers below store no function pointer
// of their own.
template <auto Free>
struct Deleter
{
    template <typename T>
    void operator()(T* p) const
    {
        Free(p);
    }
};
using Bio = std::unique_ptr<BIO, Deleter<BIO_free_all>>;
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using Cert = std::unique_ptr<X509, Deleter<X509_free>>;

QByteArray bioText(BIO* bio)
{
    char* data = nullptr;
    // The pointer leads into the BIO's own buffer: the bytes must be copied before the BIO is
    // freed.
    const long size = BIO_get_mem_data(bio, &data);
    return size > 0 ? QByteArray(data, qsizetype(size)) : QByteArray();
}

// Hashes the public key alone, not the whole certificate, so another certificate for the same key
// has the same fingerprint.
QByteArray fingerprintOf(X509* cert)
{
    unsigned char* der = nullptr;
    // With der null, OpenSSL allocates the buffer itself; it must go back through OPENSSL_free.
    const int size = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(cert), &der);
    if (size <= 0)
        return {};
    QByteArray digest(SHA256_DIGEST_LENGTH, Qt::Uninitialized);
    SHA256(der, size_t(size), reinterpret_cast<unsigned char*>(digest.data()));
    OPENSSL_free(der);
    return digest;
}

Cert readCert(const QByteArray& text)
{
    Bio bio(BIO_new_mem_buf(text.constData(), int(text.size())));
    Cert cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
    if (!cert) {
        // The failed PEM read leaves its errors behind; a TLS call after this must not see
        // them as its own.
        ERR_clear_error();
        const auto* der = reinterpret_cast<const unsigned char*>(text.constData());
        // d2i_X509 moves the pointer it is given past what it read, so it gets a variable of its
        // own.
        cert.reset(d2i_X509(nullptr, &der, long(text.size())));
    }
    return cert;
}

// The PEM texts and the fingerprint of a key and its certificate; empty when any fails.
OwnIdentity identityOf(EVP_PKEY* key, X509* cert)
{
    Bio keyBio(BIO_new(BIO_s_mem()));
    Bio certBio(BIO_new(BIO_s_mem()));
    if (!keyBio || !certBio ||
        PEM_write_bio_PrivateKey(keyBio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1 ||
        PEM_write_bio_X509(certBio.get(), cert) != 1)
        return {};
    OwnIdentity identity;
    identity.keyPem = bioText(keyBio.get());
    identity.certPem = bioText(certBio.get());
    identity.fingerprint = fingerprintOf(cert);
    return identity.fingerprint.isEmpty() ? OwnIdentity() : identity;
}

} // namespace

OwnIdentity makeIdentity()
{
    Key key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    Cert cert(X509_new());
    if (!key || !cert)
        return {};
    unsigned char serial[16];
    if (RAND_bytes(serial, sizeof serial) != 1)
        return {};
    // For example 0x9c becomes 0x1c; with the top bit clear the number also fits 16 bytes in DER
    // without a leading zero.
    serial[0] &= 0x7f; // a positive serial number
    BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
    const bool serialSet = number && BN_to_ASN1_INTEGER(number, X509_get_serialNumber(cert.get()));
    BN_free(number);
    // The certificate keeps ownership of the name, which is filled in place and then copied as the
    // issuer. Signing comes last because the signature covers the fields set before it. The start
    // lies a day back, so a friend's clock that is some hours slow still finds the certificate
    // valid.
    X509_NAME* name = X509_get_subject_name(cert.get());
    // The certificate proves nothing by itself: the friend judges the key by its fingerprint.
    // It lasts long enough never to expire in use.
    if (!serialSet || X509_set_version(cert.get(), X509_VERSION_3) != 1 ||
        !X509_gmtime_adj(X509_getm_notBefore(cert.get()), -24 * 3600) ||
        !X509_time_adj_ex(X509_getm_notAfter(cert.get()), 36500, 0, nullptr) ||
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>("Duosurf"), -1, -1,
                                   0) != 1 ||
        X509_set_issuer_name(cert.get(), name) != 1 ||
        X509_set_pubkey(cert.get(), key.get()) != 1 ||
        X509_sign(cert.get(), key.get(), EVP_sha256()) <= 0)
        return {};

    return identityOf(key.get(), cert.get());
}

OwnIdentity parseIdentity(const QByteArray& pem)
{
    Bio bio(BIO_new_mem_buf(pem.constData(), int(pem.size())));
    if (!bio)
        return {};
    Key key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
    // Reading goes on where the key ended, so a certificate that stands before the key is not
    // found.
    Cert cert(key ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    if (!key || !cert || X509_check_private_key(cert.get(), key.get()) != 1) {
        ERR_clear_error();
        return {};
    }
    return identityOf(key.get(), cert.get());
}

QByteArray certificateFingerprint(const QByteArray& pemCert)
{
    const Cert cert = readCert(pemCert);
    return cert ? fingerprintOf(cert.get()) : QByteArray();
}

QString formatFingerprint(const QByteArray& fingerprint)
{
    // 32 bytes give 64 digits and so 16 groups.
    const QByteArray hex = fingerprint.toHex().toUpper();
    QString text;
    for (qsizetype i = 0; i < hex.size(); i += 4) {
        if (i > 0)
            text += u' ';
        text += QString::fromLatin1(hex.mid(i, 4));
    }
    return text;
}
