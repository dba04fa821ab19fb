#pragma once

#include <QByteArray>
#include <QString>

// This copy's key pair and its self-signed certificate, both as PEM, and the fingerprint
// the friend knows it by.
struct OwnIdentity
{
    QByteArray keyPem;
    QByteArray certPem;
    // SHA-256 of the certificate's DER SubjectPublicKeyInfo, 32 bytes.
    QByteArray fingerprint;

    bool isValid() const { return !keyPem.isEmpty() && !certPem.isEmpty(); }
};

// Makes a fresh ECDSA P-256 key and a self-signed certificate for it; invalid on failure.
OwnIdentity makeIdentity();
// Reads an identity back from the PEM text of the key file (key, then certificate). Invalid
// when either is missing or damaged, or when they do not belong together.
OwnIdentity parseIdentity(const QByteArray& pem);

// SHA-256 of the DER SubjectPublicKeyInfo of a PEM or DER certificate; empty when it reads
// as no certificate.
QByteArray certificateFingerprint(const QByteArray& pemCert);

// The fingerprint as the user reads it: upper-case hex in groups of four, "1A2B 3C4D ...".
QString formatFingerprint(const QByteArray& fingerprint);
