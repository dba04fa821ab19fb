#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

class RawPeer;

// Runs the calling thread in a named network namespace while it lives; sockets made meanwhile
// stay in that namespace, and threads started meanwhile start there.
class NetnsScope
{
public:
    explicit NetnsScope(const QString& name);
    ~NetnsScope();
    NetnsScope(const NetnsScope&) = delete;
    NetnsScope& operator=(const NetnsScope&) = delete;
    bool ok() const { return m_ok; }

private:
    int m_saved = -1;
    bool m_ok = false;
};

// A home network in three network namespaces joined by veth pairs: a LAN for the copy, a
// router between it and a WAN for the friend (forwarding on, masquerade on its outside
// interface), and optionally the router daemon miniupnpd on it. Everything is removed again
// when the object goes, the daemon first. No address outside these namespaces is used.
class RouterLab
{
public:
    static constexpr char kCopyAddress[] = "10.77.1.2";
    static constexpr char kRouterOutside[] = "10.77.2.1";
    static constexpr char kFriendAddress[] = "10.77.2.2";
    // What the daemon reports as its outside address: a public placeholder that nothing
    // ever connects to (the daemon refuses private and reserved ones).
    static constexpr char kPlaceholderOutside[] = "11.22.33.44";

    RouterLab();
    ~RouterLab();

    // Makes the namespaces; returns why they cannot be made, or an empty text.
    QString up();
    // Starts miniupnpd in the foreground with these protocols and waits until it serves.
    bool startDaemon(bool upnp, bool natpmp);
    void stopDaemon();
    QByteArray daemonLog() const { return m_log; }
    // Where the daemon keeps its mappings with their expiry times.
    QString leaseFile() const { return m_dir.filePath(QStringLiteral("leases")); }

    QString lan() const { return m_prefix + QStringLiteral("lan"); }
    QString router() const { return m_prefix + QStringLiteral("rtr"); }
    QString wan() const { return m_prefix + QStringLiteral("wan"); }

    // The router's forwarding rules that the daemon has put in place, as nft lists them.
    QByteArray forwardingRules() const;
    // Whether those rules forward this port to the LAN.
    bool forwards(int port) const;
    // Connects the peer from the WAN namespace to the router's own outside address.
    bool connectFromOutside(RawPeer& peer, int port, int timeoutMs) const;
    // Packets that came from the LAN to the router's UPnP discovery, UPnP control or
    // NAT-PMP ports since the namespaces were made.
    qint64 routerQueries() const;
    // Runs a command (bounded in time); its standard output goes into out.
    bool run(const QStringList& command, QByteArray* out = nullptr) const;

private:
    void down();
    void removeLeftovers() const;
    void pump();

    QString m_prefix;
    bool m_made = false;
    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_daemon;
    QByteArray m_log;
};
