// This copy's key file: made once with its user-only mode, kept across starts, a damaged one
// set aside and replaced; the fingerprint and the pairing code as both sides work them out.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include <openssl/pem.h>
#include <openssl/sha.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "securelink/identity.h"
#include "securelink/keystore.h"
#include "securelink/pairingcode.h"

namespace {

QByteArray bytesFrom(int first)
{
    QByteArray bytes;
    for (int i = 0; i < 32; ++i)
        bytes += char(first + i);
    return bytes;
}

} // namespace

class TestKeyStore : public QObject
{
    Q_OBJECT

private slots:
    void madeOnceWithUserOnlyMode();
    void keptAcrossStarts();
    void damagedFileIsSetAsideAndReplaced_data();
    void damagedFileIsSetAsideAndReplaced();
    void unwritableFolderIsToldAndTriedAgain();
    void fingerprintIsOfThePublicKey();
    void formattedFingerprint();
    void pairingCode_data();
    void pairingCode();
    void hexNonce_data();
    void hexNonce();
};

void TestKeyStore::madeOnceWithUserOnlyMode()
{
    QTemporaryDir dir;
    const QString path = KeyStore::fileIn(dir.path() + QStringLiteral("/config"));
    KeyStore store(path);
    QVERIFY(!QFile::exists(path));
    const OwnIdentity& identity = store.identity();
    QVERIFY(identity.isValid());
    QCOMPARE(identity.fingerprint.size(), 32);
    struct stat info
    {
    };
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &info), 0);
    QCOMPARE(info.st_mode & 0777, mode_t(0600));
    // No temporary file stays behind, and a second call reads nothing anew.
    QCOMPARE(QDir(dir.path() + QStringLiteral("/config")).entryList(QDir::Files),
             QStringList{QStringLiteral("duosurf-key.pem")});
    QCOMPARE(store.identity().fingerprint, identity.fingerprint);
    QVERIFY(store.setAsidePath().isEmpty());
}

void TestKeyStore::keptAcrossStarts()
{
    QTemporaryDir dir;
    const QString path = KeyStore::fileIn(dir.path());
    QByteArray first;
    {
        KeyStore store(path);
        first = store.identity().fingerprint;
    }
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray stored = file.readAll();
    QVERIFY(stored.startsWith("-----BEGIN PRIVATE KEY-----"));
    QVERIFY(stored.contains("-----BEGIN CERTIFICATE-----"));
    KeyStore again(path);
    QCOMPARE(again.identity().fingerprint, first);
    file.seek(0);
    QCOMPARE(file.readAll(), stored);
    // Two copies with keys of their own differ.
    QTemporaryDir other;
    KeyStore second(KeyStore::fileIn(other.path()));
    QVERIFY(second.identity().fingerprint != first);
}

void TestKeyStore::damagedFileIsSetAsideAndReplaced_data()
{
    QTest::addColumn<int>("damage");
    QTest::newRow("empty") << 0;
    QTest::newRow("garbage") << 1;
    QTest::newRow("cut short") << 2;
    QTest::newRow("key of another certificate") << 3;
}

void TestKeyStore::damagedFileIsSetAsideAndReplaced()
{
    QFETCH(int, damage);
    QTemporaryDir dir;
    const QString path = KeyStore::fileIn(dir.path());
    const OwnIdentity a = makeIdentity();
    const OwnIdentity b = makeIdentity();
    QByteArray content;
    switch (damage) {
    case 1:
        content = "not a key at all\n";
        break;
    case 2:
        content = (a.keyPem + a.certPem).left(a.keyPem.size() + 40);
        break;
    case 3:
        content = a.keyPem + b.certPem;
        break;
    }
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    KeyStore store(path);
    const OwnIdentity& identity = store.identity();
    QVERIFY(identity.isValid());
    QVERIFY(identity.fingerprint != a.fingerprint && identity.fingerprint != b.fingerprint);
    QVERIFY(!store.setAsidePath().isEmpty());
    QFile aside(store.setAsidePath());
    QVERIFY(aside.open(QIODevice::ReadOnly));
    QCOMPARE(aside.readAll(), content);
    // The new key is the one found at the next start.
    KeyStore next(path);
    QCOMPARE(next.identity().fingerprint, identity.fingerprint);
    QVERIFY(next.setAsidePath().isEmpty());
}

void TestKeyStore::unwritableFolderIsToldAndTriedAgain()
{
    QTemporaryDir dir;
    // The configuration folder is a file: nothing can be made in it, not even by root.
    const QString folder = dir.filePath(QStringLiteral("config"));
    {
        QFile blocker(folder);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
    }
    KeyStore store(KeyStore::fileIn(folder));
    QVERIFY(!store.identity().isValid());
    QCOMPARE(store.writeError(), QString::fromLocal8Bit(std::strerror(ENOTDIR)));
    // Once the folder can be made, the next link's key is kept.
    QVERIFY(QFile::remove(folder));
    const OwnIdentity& identity = store.identity();
    QVERIFY(identity.isValid());
    QVERIFY(store.writeError().isEmpty());
    KeyStore next(KeyStore::fileIn(folder));
    QCOMPARE(next.identity().fingerprint, identity.fingerprint);
}

void TestKeyStore::fingerprintIsOfThePublicKey()
{
    const OwnIdentity identity = makeIdentity();
    QCOMPARE(certificateFingerprint(identity.certPem), identity.fingerprint);
    // Worked out from the private key's side: SHA-256 over the DER SubjectPublicKeyInfo
    // of the key pair, as i2d_PUBKEY writes it.
    BIO* bio = BIO_new_mem_buf(identity.keyPem.constData(), int(identity.keyPem.size()));
    EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
    QVERIFY(key);
    unsigned char* der = nullptr;
    const int size = i2d_PUBKEY(key, &der);
    QVERIFY(size > 0);
    QByteArray digest(32, Qt::Uninitialized);
    SHA256(der, size_t(size), reinterpret_cast<unsigned char*>(digest.data()));
    OPENSSL_free(der);
    EVP_PKEY_free(key);
    BIO_free(bio);
    QCOMPARE(identity.fingerprint, digest);
    const OwnIdentity parsed = parseIdentity(identity.keyPem + identity.certPem);
    QCOMPARE(parsed.fingerprint, identity.fingerprint);
    QVERIFY(certificateFingerprint("-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n")
                .isEmpty());
}

void TestKeyStore::formattedFingerprint()
{
    QCOMPARE(formatFingerprint(QByteArray::fromHex("0a1b2c3d4e5f")),
             QStringLiteral("0A1B 2C3D 4E5F"));
    QCOMPARE(formatFingerprint(bytesFrom(0)).size(), 64 + 15);
}

void TestKeyStore::pairingCode_data()
{
    QTest::addColumn<QByteArray>("ni");
    QTest::addColumn<QByteArray>("na");
    QTest::addColumn<QByteArray>("client");
    QTest::addColumn<QByteArray>("server");
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("shown");
    // Worked out with Python's hashlib.
    QTest::newRow("counting bytes") << bytesFrom(0) << bytesFrom(32) << bytesFrom(64)
                                    << bytesFrom(96) << 840285 << QByteArray("840 285");
    const QByteArray zero(32, '\0');
    QTest::newRow("zeros") << zero << zero << zero << zero << 387389 << QByteArray("387 389");
}

void TestKeyStore::pairingCode()
{
    QFETCH(QByteArray, ni);
    QFETCH(QByteArray, na);
    QFETCH(QByteArray, client);
    QFETCH(QByteArray, server);
    QFETCH(int, code);
    QFETCH(QByteArray, shown);
    QCOMPARE(pairing::code(ni, na, client, server), code);
    QCOMPARE(pairing::formatCode(code), shown);
    // The roles matter: swapping the fingerprints gives another code.
    QVERIFY(pairing::code(ni, na, server, client) != code || client == server);
    QCOMPARE(pairing::formatCode(42917), QByteArray("042 917"));
    QCOMPARE(pairing::formatCode(7), QByteArray("000 007"));
    QCOMPARE(pairing::commitment(bytesFrom(0)).toHex(),
             QByteArray("630dcd2966c4336691125448bbb25b4ff412a49c732db2c8abc1b8581bd710dd"));
    const QByteArray nonce = pairing::makeNonce();
    QCOMPARE(nonce.size(), 32);
    QVERIFY(nonce != pairing::makeNonce());
}

void TestKeyStore::hexNonce_data()
{
    QTest::addColumn<QByteArray>("hex");
    QTest::addColumn<bool>("valid");
    QTest::newRow("64 digits") << bytesFrom(0).toHex() << true;
    QTest::newRow("upper case") << bytesFrom(0).toHex().toUpper() << true;
    QTest::newRow("short") << bytesFrom(0).toHex().left(62) << false;
    QTest::newRow("long") << bytesFrom(0).toHex() + "00" << false;
    QTest::newRow("not hex") << QByteArray(64, 'g') << false;
    QTest::newRow("blank") << QByteArray(" ") + bytesFrom(0).toHex().left(63) << false;
}

void TestKeyStore::hexNonce()
{
    QFETCH(QByteArray, hex);
    QFETCH(bool, valid);
    const QByteArray bytes = pairing::fromHex32(hex);
    QCOMPARE(!bytes.isEmpty(), valid);
    if (valid)
        QCOMPARE(bytes, bytesFrom(0));
}

QTEST_GUILESS_MAIN(TestKeyStore)
#include "tst_keystore.moc"
