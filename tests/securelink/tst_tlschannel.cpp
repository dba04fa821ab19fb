// Two TLS channels handing each other their bytes in memory: the handshake, the fingerprints
// each side learns, plain text both ways, and what a broken stream does.
#include <QTest>

#include "securelink/identity.h"
#include "securelink/tlschannel.h"

namespace {

// Passes bytes between the two until neither has anything left to say.
void pump(TlsChannel& client, TlsChannel& server, QByteArray& toClient, QByteArray& toServer)
{
    // The limit of 20 rounds ends the loop even if the two sides never go quiet; the state checks
    // in the callers then show the failure.
    for (int round = 0; round < 20; ++round) {
        // Both outputs are taken before either side receives, so an answer produced in this round
        // travels in the next one.
        const QByteArray c = client.takeOutgoing();
        const QByteArray s = server.takeOutgoing();
        if (c.isEmpty() && s.isEmpty())
            return;
        server.receive(c, toServer);
        client.receive(s, toClient);
    }
}

} // namespace

class TestTlsChannel : public QObject
{
    Q_OBJECT

private slots:
    void handshakeAndTraffic();
    void bigWritesArriveWhole();
    void garbageFailsTheHandshake();
    void closeNotifyEndsTheSession();
};

void TestTlsChannel::handshakeAndTraffic()
{
    const OwnIdentity a = makeIdentity();
    const OwnIdentity b = makeIdentity();
    TlsChannel client(TlsChannel::Role::Client, a);
    TlsChannel server(TlsChannel::Role::Server, b);
    // Only the client is started. The server stays passive and is driven by the bytes it receives.
    QCOMPARE(client.start(), TlsChannel::State::Handshaking);
    QByteArray toClient, toServer;
    pump(client, server, toClient, toServer);
    QCOMPARE(client.state(), TlsChannel::State::Established);
    QCOMPARE(server.state(), TlsChannel::State::Established);
    QCOMPARE(client.peerFingerprint(), b.fingerprint);
    QCOMPARE(server.peerFingerprint(), a.fingerprint);
    QCOMPARE(client.ownFingerprint(), a.fingerprint);

    QVERIFY(client.send("Navigate:http://example.org/"));
    // The pump has drained the handshake, so these bytes come from the send above. They must not
    // carry the text in the clear.
    const QByteArray wire = client.takeOutgoing();
    QVERIFY(!wire.isEmpty());
    QVERIFY(!wire.contains("Navigate"));
    server.receive(wire, toServer);
    QCOMPARE(toServer, QByteArray("Navigate:http://example.org/"));
    QVERIFY(server.send("SetText:"));
    client.receive(server.takeOutgoing(), toClient);
    QCOMPARE(toClient, QByteArray("SetText:"));
}

void TestTlsChannel::bigWritesArriveWhole()
{
    TlsChannel client(TlsChannel::Role::Client, makeIdentity());
    TlsChannel server(TlsChannel::Role::Server, makeIdentity());
    client.start();
    QByteArray toClient, toServer;
    pump(client, server, toClient, toServer);
    // 204800 bytes is more than one TLS record can hold (16384 bytes of plain text), so the data
    // has to cross as at least 13 records.
    QByteArray big(200 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < big.size(); ++i)
        big[i] = char(i * 7);
    QVERIFY(client.send(big));
    const QByteArray wire = client.takeOutgoing();
    // Handed over in odd pieces, as a socket delivers them.
    for (qsizetype at = 0; at < wire.size(); at += 1000)
        QCOMPARE(server.receive(wire.mid(at, 1000), toServer), TlsChannel::State::Established);
    // Equality with the whole block shows that receive() appends to the buffer, and that a record
    // cut by a 1000 byte piece is kept until its rest arrives.
    QCOMPARE(toServer, big);
}

void TestTlsChannel::garbageFailsTheHandshake()
{
    TlsChannel server(TlsChannel::Role::Server, makeIdentity());
    QByteArray plain;
    // Plain HTTP is no TLS record, so the first receive already fails and hands out no plain text.
    QCOMPARE(server.receive("GET / HTTP/1.0\r\n\r\n", plain), TlsChannel::State::Failed);
    QVERIFY(plain.isEmpty());
    TlsChannel client(TlsChannel::Role::Client, makeIdentity());
    client.start();
    QCOMPARE(client.receive(QByteArray(64, '\x17'), plain), TlsChannel::State::Failed);
    // A failed channel refuses to send instead of queueing the text.
    QVERIFY(!client.send("x"));
}

void TestTlsChannel::closeNotifyEndsTheSession()
{
    TlsChannel client(TlsChannel::Role::Client, makeIdentity());
    TlsChannel server(TlsChannel::Role::Server, makeIdentity());
    client.start();
    QByteArray toClient, toServer;
    pump(client, server, toClient, toServer);
    client.shutdown();
    // Shutdown only leaves bytes to be taken, which must still be carried across. The peer then
    // reports Closed, not Failed.
    QCOMPARE(server.receive(client.takeOutgoing(), toServer), TlsChannel::State::Closed);
}

QTEST_GUILESS_MAIN(TestTlsChannel)
#include "tst_tlschannel.moc"
