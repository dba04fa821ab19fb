/*
 * Holds the arithmetic of the pairing code: random nonces, their SHA-256 commitments, and the six
 * digits derived from both nonces and both fingerprints. It keeps no state.
 */
#include "securelink/pairingcode.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <algorithm>

namespace pairing {

QByteArray makeNonce()
{
    QByteArray nonce(kNonceSize, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char*>(nonce.data()), int(kNonceSize)) != 1)
        return {};
    return nonce;
}

QByteArray commitment(const QByteArray& nonce)
{
    QByteArray digest(SHA256_DIGEST_LENGTH, Qt::Uninitialized);
    SHA256(reinterpret_cast<const unsigned char*>(nonce.constData()), size_t(nonce.size()),
           reinterpret_cast<unsigned char*>(digest.data()));
    return digest;
}

// The order of the inputs follows the roles, not who is calling; swapping two of them on one side
// would give the users different codes.
int code(const QByteArray& ni, const QByteArray& na, const QByteArray& clientFingerprint,
         const QByteArray& serverFingerprint)
{
    const QByteArray input =
        QByteArrayLiteral("duosurf pairing") + ni + na + clientFingerprint + serverFingerprint;
    const QByteArray digest = commitment(input);
    // Through quint8 first: a char of 0x80 or more may be negative and would spread its sign bits.
    const auto byte = [&digest](int i) { return quint32(quint8(digest[i])); };
    // Bytes 00 0F 42 41 make 1000001, which gives code 1, shown as "000 001".
    const quint32 first = byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
    return int(first % 1000000u);
}

QByteArray formatCode(int code)
{
    const QByteArray digits = QByteArray::number(code).rightJustified(6, '0');
    return digits.left(3) + ' ' + digits.mid(3);
}

QByteArray fromHex32(const QByteArray& hex)
{
    // Checked first because QByteArray::fromHex skips characters that are not hex digits instead
    // of failing.
    if (hex.size() != 2 * kNonceSize ||
        !std::all_of(hex.begin(), hex.end(), [](char c) { return std::isxdigit(quint8(c)); }))
        return {};
    return QByteArray::fromHex(hex);
}

} // namespace pairing
