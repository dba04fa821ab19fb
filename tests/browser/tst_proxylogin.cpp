// Two real copies whose engine goes through a proxy on loopback that asks for a login: each
// user is asked in the login dialog, and the answer reaches the proxy only.
#include <QFile>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "support/enginepair.h"
#include "support/enginetestmain.h"
#include "support/pageserver.h"

namespace {

using namespace enginepair;

// The proxy's port, picked before the engine starts: its proxy is set by its flags. Loopback
// addresses go through the proxy too, so that no name is ever looked up.
quint16 pickProxyPort()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    quint16 port = 0;
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    if (fd >= 0)
        close(fd);
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    flags += " --proxy-server=http://127.0.0.1:" + QByteArray::number(port) +
             " --proxy-bypass-list=<-loopback>";
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.trimmed());
    return port;
}

const quint16 kProxyPort = pickProxyPort();

} // namespace

class TestProxyLogin : public QObject
{
    Q_OBJECT

private slots:
    void proxyLoginIsAskedOnEachSide();
};

void TestProxyLogin::proxyLoginIsAskedOnEachSide()
{
    // The page server is the proxy: asked for its own address, it serves its own pages, and
    // only to a request that carries the proxy's login.
    PageServer server(kProxyPort);
    QCOMPARE(server.authority(), "127.0.0.1:" + QByteArray::number(kProxyPort));
    const QByteArray secret = "pr0xy-Word";
    const QByteArray credentials = "Basic " + QByteArray("bob:" + secret).toBase64();
    const auto gate = [&](const QByteArray& head, const QByteArray& page) {
        if (head.contains("\r\nProxy-Authorization: " + credentials))
            return page;
        return PageServer::answer("407 Proxy Authentication Required",
                                  "Content-Type: text/html\r\n"
                                  "Proxy-Authenticate: Basic realm=\"Office proxy\"\r\n",
                                  "<html><head><title>Proxy says no</title></head></html>");
    };
    server.routes["/links"] = [&](const QByteArray& head) {
        return gate(head, html("Links", topLink("/page")));
    };
    server.routes["/page"] = [&](const QByteArray& head) {
        return gate(head, html("Through", "through the proxy"));
    };
    const QByteArray home = server.url("/links");
    Pair p(home);
    for (TestWindow* w : {&p.a, &p.b}) {
        w->logins().answer = [&](BrowserLogin& login) {
            login.user = QStringLiteral("bob");
            login.password = QString::fromUtf8(secret);
            login.answered = true;
        };
    }
    QVERIFY(p.link(home));
    QCOMPARE(p.a.pageTitle(), QStringLiteral("Links"));

    QVERIFY(clickTopLink(p.a, server.url("/page")));
    for (TestWindow* w : {&p.a, &p.b})
        QTRY_COMPARE_WITH_TIMEOUT((*w).pageTitle(), QStringLiteral("Through"), kTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(p.bothSettled(), kTimeout);

    // Each user was asked, for the proxy, once: the engine keeps the answer for the proxy.
    for (TestWindow* w : {&p.a, &p.b}) {
        QCOMPARE(w->logins().asked.size(), 1);
        const BrowserLogin& asked = w->logins().asked.first();
        QVERIFY(asked.proxy);
        QCOMPARE(asked.site, QByteArray("127.0.0.1"));
        QCOMPARE(asked.realm, QByteArray("Office proxy"));
        QFile profile(w->folder() + QStringLiteral("/duosurf.ini"));
        QVERIFY(profile.open(QIODevice::ReadOnly));
        QVERIFY(!profile.readAll().contains(secret));
    }
    QVERIFY(!p.proxy.clientBytes.contains(secret) && !p.proxy.targetBytes.contains(secret));
}

DUOSURF_ENGINE_TEST_MAIN(TestProxyLogin)

#include "tst_proxylogin.moc"
