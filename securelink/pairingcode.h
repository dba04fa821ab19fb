#pragma once

#include <QByteArray>

// The short code both users compare to know that no one sits between their copies. Each
// copy commits to its nonce before it sees the other's, so someone in the middle cannot pick
// nonces that make the two codes agree.
namespace pairing {

constexpr qsizetype kNonceSize = 32;

// A fresh random nonce of kNonceSize bytes; empty if the system has no randomness to give.
QByteArray makeNonce();
// SHA-256 of the nonce, the commitment sent before the nonce itself.
QByteArray commitment(const QByteArray& nonce);
// The code, 0 to 999999, of the initiator's nonce ni, the acceptor's nonce na and the two
// fingerprints (32 bytes each) of the TLS client and server.
int code(const QByteArray& ni, const QByteArray& na, const QByteArray& clientFingerprint,
         const QByteArray& serverFingerprint);
// "042 917".
QByteArray formatCode(int code);
// The 32 bytes of a hex text of exactly 64 hex digits; empty otherwise.
QByteArray fromHex32(const QByteArray& hex);

} // namespace pairing
