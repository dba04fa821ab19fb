// How a router's answers are read: the HTTP answer parser with its size limit, and the
// renewal time taken from a granted lease.
#include <QTest>

#include "portmap/routerhttp.h"
#include "portmap/routerworker.h"
#include "portmap/ssdpsearch.h"

namespace {

using Parse = HttpResponse::Parse;
constexpr qsizetype kLimit = 1000;

} // namespace

Q_DECLARE_METATYPE(HttpResponse::Parse)

class TestRouterAnswers : public QObject
{
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void limitHoldsWhateverArrives();
    void searchAnswer_data();
    void searchAnswer();
    void urlHost_data();
    void urlHost();
    void renewal_data();
    void renewal();
};

void TestRouterAnswers::parse_data()
{
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<bool>("closed");
    QTest::addColumn<Parse>("parse");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");

    const QByteArray ok = "HTTP/1.1 200 OK\r\n";
    QTest::newRow("length") << ok + "Content-Length: 5\r\n\r\nhello" << false << Parse::Complete
                            << 200 << QByteArray("hello");
    QTest::newRow("length, more to come")
        << ok + "Content-Length: 5\r\n\r\nhel" << false << Parse::Incomplete << 0 << QByteArray();
    QTest::newRow("length, closed short")
        << ok + "Content-Length: 5\r\n\r\nhel" << true << Parse::Bad << 0 << QByteArray();
    QTest::newRow("length, name in any case")
        << QByteArray("HTTP/1.0 500 Internal Server Error\r\ncontent-LENGTH: 2\r\n\r\nno") << false
        << Parse::Complete << 500 << QByteArray("no");
    QTest::newRow("length past the limit, before its bytes")
        << ok + "Content-Length: 419430400\r\n\r\n"
        << false << Parse::TooLarge << 0 << QByteArray();
    QTest::newRow("length of the limit")
        << ok + "Content-Length: 1000\r\n\r\n" + QByteArray(1000, 'x') << false << Parse::Complete
        << 200 << QByteArray(1000, 'x');
    QTest::newRow("length not a number") << ok + "Content-Length: 12abc\r\n\r\n"
                                         << false << Parse::Bad << 0 << QByteArray();
    QTest::newRow("negative length") << ok + "Content-Length: -1\r\n\r\n"
                                     << false << Parse::Bad << 0 << QByteArray();
    QTest::newRow("chunks") << ok + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n"
                                    "6;ext=1\r\n world\r\n0\r\n\r\n"
                            << false << Parse::Complete << 200 << QByteArray("hello world");
    QTest::newRow("chunks, more to come")
        << ok + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n6\r\n wo" << false
        << Parse::Incomplete << 0 << QByteArray();
    QTest::newRow("chunks, closed before the last")
        << ok + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n"
        << true << Parse::Bad << 0 << QByteArray();
    QTest::newRow("chunk past the limit, before its bytes")
        << ok + "Transfer-Encoding: chunked\r\n\r\n17D78400\r\n"
        << false << Parse::TooLarge << 0 << QByteArray();
    QTest::newRow("chunk size of many digits")
        << ok + "Transfer-Encoding: chunked\r\n\r\nffffffffffffffffffffffff\r\n"
        << false << Parse::TooLarge << 0 << QByteArray();
    QTest::newRow("chunks adding up past the limit")
        << ok + "Transfer-Encoding: chunked\r\n\r\n1f4\r\n" + QByteArray(500, 'x') + "\r\n1f5\r\n"
        << false << Parse::TooLarge << 0 << QByteArray();
    QTest::newRow("chunk size not hexadecimal") << ok + "Transfer-Encoding: chunked\r\n\r\nzz\r\n"
                                                << false << Parse::Bad << 0 << QByteArray();
    QTest::newRow("chunk without its line end")
        << ok + "Transfer-Encoding: chunked\r\n\r\n2\r\nabc\r\n"
        << false << Parse::Bad << 0 << QByteArray();
    QTest::newRow("chunks win over a length")
        << ok + "Content-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nab\r\n0\r\n\r\n"
        << false << Parse::Complete << 200 << QByteArray("ab");
    QTest::newRow("no length: open")
        << ok + "\r\nabc" << false << Parse::Incomplete << 0 << QByteArray();
    QTest::newRow("no length: closed")
        << ok + "\r\nabc" << true << Parse::Complete << 200 << QByteArray("abc");
    QTest::newRow("headers unfinished")
        << ok + "Content-Le" << false << Parse::Incomplete << 0 << QByteArray();
    QTest::newRow("headers past the limit") << ok + "X-Padding: " + QByteArray(2000, 'x') << false
                                            << Parse::TooLarge << 0 << QByteArray();
    QTest::newRow("nothing, closed") << QByteArray() << true << Parse::Bad << 0 << QByteArray();
    QTest::newRow("not HTTP") << QByteArray("SSH-2.0-OpenSSH\r\n\r\n") << false << Parse::Bad << 0
                              << QByteArray();
    QTest::newRow("status not a number")
        << QByteArray("HTTP/1.1 2x0 OK\r\n\r\n") << false << Parse::Bad << 0 << QByteArray();
}

void TestRouterAnswers::parse()
{
    QFETCH(QByteArray, raw);
    QFETCH(bool, closed);
    QFETCH(Parse, parse);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    const HttpResponse response = HttpResponse::parseFrom(raw, closed, kLimit);
    QCOMPARE(response.parse, parse);
    QCOMPARE(response.status, status);
    QCOMPARE(response.body, body);
}

void TestRouterAnswers::limitHoldsWhateverArrives()
{
    // Fed byte by byte, a chunked answer that never ends is given up as soon as it passes the
    // limit, and never before it is complete or too large.
    QByteArray raw = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    const QByteArray chunk = "10\r\n0123456789abcdef\r\n";
    Parse parse = Parse::Incomplete;
    qsizetype fedWhenGivenUp = 0;
    for (int i = 0; i < 200 && parse == Parse::Incomplete; ++i) {
        for (const char c : chunk) {
            raw += c;
            parse = HttpResponse::parseFrom(raw, false, kLimit).parse;
            if (parse != Parse::Incomplete)
                break;
        }
        fedWhenGivenUp = raw.size();
    }
    QCOMPARE(parse, Parse::TooLarge);
    QVERIFY2(fedWhenGivenUp <= kLimit + 2 * chunk.size(),
             QByteArray::number(fedWhenGivenUp).constData());
}

void TestRouterAnswers::searchAnswer_data()
{
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<QByteArray>("location");
    const QByteArray gateway = "ST: urn:schemas-upnp-org:device:InternetGatewayDevice:1\r\n";
    const QByteArray ok = "HTTP/1.1 200 OK\r\n";
    QTest::newRow("gateway") << ok + gateway + "LOCATION: http://10.0.0.1:5000/rootDesc.xml\r\n\r\n"
                             << QByteArray("http://10.0.0.1:5000/rootDesc.xml");
    QTest::newRow("names in any case, a later version")
        << ok + "st:urn:schemas-upnp-org:device:InternetGatewayDevice:2\r\nLocation:  "
                "http://10.0.0.1/d.xml \r\n\r\n"
        << QByteArray("http://10.0.0.1/d.xml");
    QTest::newRow("another device type")
        << ok + "ST: urn:schemas-upnp-org:device:MediaServer:1\r\nLOCATION: http://10.0.0.1/\r\n"
        << QByteArray();
    QTest::newRow("no type") << ok + "LOCATION: http://10.0.0.1/\r\n" << QByteArray();
    QTest::newRow("no location") << ok + gateway << QByteArray();
    QTest::newRow("not HTTP") << gateway + "LOCATION: http://10.0.0.1/\r\n" << QByteArray();
    QTest::newRow("a search, not an answer")
        << "M-SEARCH * HTTP/1.1\r\n" + gateway + "LOCATION: http://10.0.0.1/\r\n"
        << QByteArray();
    QTest::newRow("not http") << ok + gateway + "LOCATION: file:///etc/passwd\r\n" << QByteArray();
    QTest::newRow("a space inside") << ok + gateway + "LOCATION: http://10.0.0.1/a b\r\n"
                                    << QByteArray();
    QTest::newRow("too long") << ok + gateway + "LOCATION: http://10.0.0.1/" +
                                     QByteArray(300, 'a') + "\r\n"
                              << QByteArray();
    // A device names itself: it does not send this computer's requests elsewhere.
    QTest::newRow("another host than the one answering")
        << ok + gateway + "LOCATION: http://10.0.0.2:5000/rootDesc.xml\r\n\r\n"
        << QByteArray();
    QTest::newRow("a host outside the LAN")
        << ok + gateway + "LOCATION: http://11.22.33.44/rootDesc.xml\r\n\r\n"
        << QByteArray();
    // Read as the request reads it: the same host.
    QTest::newRow("the answering host in hex")
        << ok + gateway + "LOCATION: http://0x0a.0.0.1/rootDesc.xml\r\n\r\n"
        << QByteArray("http://0x0a.0.0.1/rootDesc.xml");
    QTest::newRow("another host in hex")
        << ok + gateway + "LOCATION: http://0x0b.0.0.1/rootDesc.xml\r\n\r\n"
        << QByteArray();
    QTest::newRow("a name") << ok + gateway + "LOCATION: http://router.lan/rootDesc.xml\r\n\r\n"
                            << QByteArray();
}

void TestRouterAnswers::searchAnswer()
{
    QFETCH(QByteArray, datagram);
    QFETCH(QByteArray, location);
    QCOMPARE(gatewayLocation(datagram, "10.0.0.1"), location);
}

void TestRouterAnswers::urlHost_data()
{
    QTest::addColumn<QByteArray>("url");
    QTest::addColumn<QByteArray>("host");
    QTest::newRow("with a port") << QByteArray("http://10.0.0.1:5000/ctl/IPConn")
                                 << QByteArray("10.0.0.1");
    QTest::newRow("without") << QByteArray("http://192.168.1.254/") << QByteArray("192.168.1.254");
    // Where the request goes: a leading zero is octal, one number is the whole address.
    QTest::newRow("leading zero") << QByteArray("http://010.0.0.1/") << QByteArray("8.0.0.1");
    QTest::newRow("one number") << QByteArray("http://167772161/") << QByteArray("10.0.0.1");
    QTest::newRow("a name") << QByteArray("http://router.lan/") << QByteArray();
    QTest::newRow("user part") << QByteArray("http://10.0.0.1@10.0.0.2/") << QByteArray("10.0.0.2");
    QTest::newRow("IPv6") << QByteArray("http://[fe80::1]/") << QByteArray();
    QTest::newRow("not http") << QByteArray("https://10.0.0.1/") << QByteArray();
    QTest::newRow("relative") << QByteArray("/ctl/IPConn") << QByteArray();
}

void TestRouterAnswers::urlHost()
{
    QFETCH(QByteArray, url);
    QFETCH(QByteArray, host);
    QCOMPARE(urlIPv4Host(url), host);
}

void TestRouterAnswers::renewal_data()
{
    QTest::addColumn<quint32>("lifetime");
    QTest::addColumn<qint64>("delayMs");
    QTest::newRow("permanent") << 0u << qint64(0);
    QTest::newRow("one second: held to two") << 1u << qint64(1000);
    QTest::newRow("two seconds") << 2u << qint64(1000);
    QTest::newRow("an hour") << 3600u << qint64(1800 * 1000);
    QTest::newRow("a day") << 86400u << qint64(43200 * 1000);
    QTest::newRow("a day and a second: held to a day") << 86401u << qint64(43200 * 1000);
    QTest::newRow("where milliseconds pass 32 bits") << 4294968u << qint64(43200 * 1000);
    QTest::newRow("2^31 - 1") << 0x7fffffffu << qint64(43200 * 1000);
    QTest::newRow("300 ms past 2^32 ms, doubled") << 644245095u << qint64(43200 * 1000);
    QTest::newRow("2^32 - 1") << 0xffffffffu << qint64(43200 * 1000);
}

void TestRouterAnswers::renewal()
{
    QFETCH(quint32, lifetime);
    QFETCH(qint64, delayMs);
    QCOMPARE(qint64(renewalDelay(lifetime).count()), delayMs);
}

QTEST_APPLESS_MAIN(TestRouterAnswers)
#include "tst_routeranswers.moc"
