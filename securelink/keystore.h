#pragma once

#include <QString>

#include "securelink/identity.h"

// Keeps this copy's identity in one PEM file (key, then certificate), readable by the user
// only. The file is made the first time the identity is needed and kept from then on; a
// damaged one is set aside beside it and a new identity made in its place.
class KeyStore
{
public:
    explicit KeyStore(QString path);

    // The identity, read or made on the first call. Invalid only when no file could be
    // written (the link then speaks in the clear); the next call tries again.
    const OwnIdentity& identity();
    // Why the last identity() could not keep a new key: the system's reason; empty when it
    // could.
    QString writeError() const { return m_writeError; }
    // The damaged file was set aside under this name by the last identity() that read it;
    // empty when none was.
    QString setAsidePath() const { return m_setAside; }
    QString path() const { return m_path; }

    // The key file of the copy with this title (the profile's name) in a configuration
    // folder: two copies on one computer keep keys of their own.
    static QString fileIn(const QString& folder, const QString& title = QStringLiteral("duosurf"));

private:
    bool write(const OwnIdentity& identity);

    QString m_path;
    QString m_setAside;
    QString m_writeError;
    OwnIdentity m_identity;
    bool m_bLoaded = false;
};
