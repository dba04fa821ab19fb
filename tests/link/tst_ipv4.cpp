// An IPv4 address's forms: four bytes, one packed number, dotted decimal text.
#include <QTest>

#include "link/ipv4.h"

// Table-driven checks of the address conversions, in which QtTest runs a check once for each row
// of the _data slot named after it. One check takes valid addresses through both directions, the
// other gives the parser text it must refuse.
Q_DECLARE_METATYPE(IPv4Address)

class TestIPv4 : public QObject
{
    Q_OBJECT

private slots:
    void forms_data();
    void forms();
    void notDotted_data();
    void notDotted();
};

void TestIPv4::forms_data()
{
    QTest::addColumn<IPv4Address>("address");
    QTest::addColumn<quint32>("packed");
    QTest::addColumn<QByteArray>("dotted");
    QTest::newRow("unspecified") << IPv4Address{0, 0, 0, 0} << 0u << QByteArray("0.0.0.0");
    // Four different bytes expose a swap: reversed, they would pack to 0x0302010A.
    QTest::newRow("first byte most significant")
        << IPv4Address{10, 1, 2, 3} << 0x0A010203u << QByteArray("10.1.2.3");
    // 192 is 0xC0 and 168 is 0xA8, both with the top bit set, so sign extension while packing
    // would show.
    QTest::newRow("high bytes") << IPv4Address{192, 168, 0, 5} << 0xC0A80005u
                                << QByteArray("192.168.0.5");
    QTest::newRow("broadcast") << IPv4Address{255, 255, 255, 255} << 0xFFFFFFFFu
                               << QByteArray("255.255.255.255");
}

void TestIPv4::forms()
{
    QFETCH(IPv4Address, address);
    QFETCH(quint32, packed);
    QFETCH(QByteArray, dotted);
    QCOMPARE(packIPv4(address), packed);
    QCOMPARE(unpackIPv4(packed), address);
    QCOMPARE(dottedIPv4(address), dotted);
    QCOMPARE(parseDottedIPv4(dotted), std::optional<IPv4Address>(address));
}

void TestIPv4::notDotted_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("three numbers") << QByteArray("10.1.2");
    QTest::newRow("five numbers") << QByteArray("10.1.2.3.4");
    QTest::newRow("a number past 255") << QByteArray("10.1.2.256");
    // The value, 3, is in range; only the leading zeros rule it out.
    QTest::newRow("four digits") << QByteArray("10.1.2.0003");
    QTest::newRow("an empty number") << QByteArray("10..2.3");
    QTest::newRow("a sign") << QByteArray("10.-1.2.3");
    QTest::newRow("spaces") << QByteArray(" 10.1.2.3");
    QTest::newRow("hexadecimal") << QByteArray("0x0a.1.2.3");
    QTest::newRow("a name") << QByteArray("router");
}

void TestIPv4::notDotted()
{
    QFETCH(QByteArray, text);
    QCOMPARE(parseDottedIPv4(text), std::optional<IPv4Address>());
}

// No application object is created; these checks need no event loop.
QTEST_APPLESS_MAIN(TestIPv4)
#include "tst_ipv4.moc"
