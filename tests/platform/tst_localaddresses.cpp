// This computer's IPv4 addresses as the system lists them, against Qt's own reading of the
// interfaces, and inside a network namespace whose addresses the test sets (root only).
#include <algorithm>

#include <QHostAddress>
#include <QNetworkInterface>
#include <QTest>

#include "platform/localaddresses.h"
#include "portmap/localnetworks.h"
#include "support/routerlab.h"

// The metatype declaration lets an IPv4Address be a column of the data table and come back through
// QFETCH.
Q_DECLARE_METATYPE(IPv4Address)

class TestLocalAddresses : public QObject
{
    Q_OBJECT

private slots:
    void sameAsQt();
    void ownNetworksInANamespace_data();
    void ownNetworksInANamespace();
};

void TestLocalAddresses::sameAsQt()
{
    // Both sides become pairs of dotted address and prefix length, since the two listings need not
    // come in the same order and sorting makes them comparable.
    QList<std::pair<QByteArray, int>> expected;
    for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces()) {
        for (const QNetworkAddressEntry& entry : interface.addressEntries()) {
            if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol)
                expected.append({entry.ip().toString().toLatin1(), entry.prefixLength()});
        }
    }
    QList<LocalAddress> local;
    QVERIFY(listLocalAddresses(local));
    QList<std::pair<QByteArray, int>> listed;
    for (const LocalAddress& entry : local) {
        listed.append({dottedIPv4(entry.address), entry.prefixLength});
        QCOMPARE(entry.loopback, entry.address[0] == 127);
    }
    std::sort(expected.begin(), expected.end());
    std::sort(listed.begin(), listed.end());
    QCOMPARE(listed, expected);
}

void TestLocalAddresses::ownNetworksInANamespace_data()
{
    QTest::addColumn<IPv4Address>("address");
    QTest::addColumn<bool>("own");
    QTest::newRow("the copy itself") << IPv4Address{10, 77, 1, 2} << true;
    QTest::newRow("its router") << IPv4Address{10, 77, 1, 1} << true;
    QTest::newRow("last of its /24") << IPv4Address{10, 77, 1, 255} << true;
    QTest::newRow("next /24") << IPv4Address{10, 77, 2, 2} << false;
    QTest::newRow("loopback") << IPv4Address{127, 0, 0, 1} << true;
    // Loopback has the prefix 8, so the first byte 127 alone makes this address an own one.
    QTest::newRow("loopback's far end") << IPv4Address{127, 255, 0, 9} << true;
    QTest::newRow("public") << IPv4Address{11, 22, 33, 44} << false;
}

void TestLocalAddresses::ownNetworksInANamespace()
{
    QFETCH(IPv4Address, address);
    QFETCH(bool, own);
    // Each row builds its own lab, and a lab that cannot come up gives its reason, which skips the
    // row instead of failing it.
    RouterLab lab;
    if (const QString why = lab.up(); !why.isEmpty())
        QSKIP(qPrintable(why));
    const NetnsScope inLan(lab.lan());
    QVERIFY(inLan.ok());
    QList<LocalAddress> local;
    QVERIFY(listLocalAddresses(local));
    QList<QByteArray> listed;
    for (const LocalAddress& entry : local)
        listed.append(dottedIPv4(entry.address) + '/' + QByteArray::number(entry.prefixLength));
    std::sort(listed.begin(), listed.end());
    // The exact list shows that the addresses come from the lab and not from the host. Sorted as
    // bytes, "10." precedes "127" because '0' is less than '2'.
    QCOMPARE(listed, (QList<QByteArray>{"10.77.1.2/24", "127.0.0.1/8"}));
    QCOMPARE(onOwnNetworks(address), own);
}

QTEST_MAIN(TestLocalAddresses)
#include "tst_localaddresses.moc"
