#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <atomic>
#include <memory>

class QTcpServer;
class QThread;
class QTcpSocket;
class QTimer;
class QUdpSocket;

// A router that answers as the test tells it, for the faults a real daemon never shows:
// UPnP's search, description and control over its own small HTTP server, and NAT-PMP. Its
// sockets live in the given network namespace (a RouterLab's router), on the router's LAN
// address, and are served by a thread of its own, as a router goes on answering while the
// copy's thread waits. The counts may be read from any thread.
class FakeRouter : public QObject
{
    Q_OBJECT

public:
    // How an HTTP answer is given.
    enum class Answer
    {
        Normal,
        EndlessChunks, // chunked, chunk after chunk, up to endlessCap
        HugeLength,    // declares 400 MB, then sends up to endlessCap
        Drip,          // one byte every 200 ms, never complete
    };

    struct Script
    {
        bool upnp = true;
        Answer description = Answer::Normal;
        Answer outsideAddress = Answer::Normal;
        // The outside address both protocols report.
        QByteArray outside = "11.22.33.44";
        // GetExternalIPAddress is answered this late.
        int outsideDelayMs = 0;
        bool natpmp = false;
        quint32 natpmpLifetime = 3600;
        // Where an endless answer ends after all.
        qint64 endlessCap = 64 * 1024 * 1024;
        // After its own answer to a search, the router floods the searcher with answers of
        // other gateways, each at an address of its own, until stopFlood().
        bool floodSearch = false;
        // Another of the router's own addresses, which its answers name instead of the LAN
        // address they come from: in its answer to a search (the description's place), or as
        // the description's URLBase (the controls' place). The router serves there too.
        QByteArray locationHost;
        QByteArray urlBaseHost;
    };

    explicit FakeRouter(const Script& script);
    ~FakeRouter() override;

    // Opens the sockets inside the namespace and starts serving them; false when one cannot be
    // opened.
    bool start(const QString& routerNamespace, const QByteArray& lanAddress);

    int searches() const { return m_searches; }
    void stopFlood();
    qint64 floodSent() const { return m_floodSent; }
    int descriptionRequests() const { return m_descriptionRequests; }
    int outsideAddressRequests() const { return m_outsideRequests; }
    int addRequests() const { return m_addRequests; }
    int deleteRequests() const { return m_deleteRequests; }
    // NAT-PMP mapping requests with a lifetime (new or renewed), and removals (lifetime 0).
    int natpmpMappings() const { return m_natpmpMappings; }
    int natpmpRemovals() const { return m_natpmpRemovals; }
    // The bytes of body an endless answer has handed to its connection, and whether the
    // other side closed that connection before the answer's end.
    qint64 endlessBytes() const { return m_endlessBytes; }
    bool endlessCutShort() const { return m_endlessCutShort; }

private:
    struct Exchange;
    bool open(const QString& routerNamespace);
    void close();
    void onSearch();
    void onNatpmp();
    void onConnection();
    void onRequest(Exchange* exchange);
    void answer(Exchange* exchange, Answer how, const QByteArray& body);
    void feed(Exchange* exchange);

    std::unique_ptr<QThread> m_thread;
    Script m_script;
    QByteArray m_lanAddress;
    std::unique_ptr<QUdpSocket> m_ssdp;
    std::unique_ptr<QUdpSocket> m_natpmp;
    std::unique_ptr<QTcpServer> m_http;
    std::unique_ptr<QTimer> m_flood;
    std::atomic<qint64> m_floodSent{0};
    QList<Exchange*> m_exchanges;
    std::atomic<int> m_searches{0};
    std::atomic<int> m_descriptionRequests{0};
    std::atomic<int> m_outsideRequests{0};
    std::atomic<int> m_addRequests{0};
    std::atomic<int> m_deleteRequests{0};
    std::atomic<int> m_natpmpMappings{0};
    std::atomic<int> m_natpmpRemovals{0};
    std::atomic<qint64> m_endlessBytes{0};
    std::atomic<bool> m_endlessCutShort{false};
};
