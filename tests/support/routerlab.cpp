/*
 * Builds a small routed network out of Linux network namespaces, with the ip, sysctl and nft
 * commands, and runs miniupnpd on its router. up() comes first, since the daemon works in the
 * namespace and nftables tables made there; the queries then read the router's state back from
 * nft's text output. The process id in each name ties namespaces to their test process, which lets
 * a later run tell abandoned ones from those in use. NetnsScope moves one thread into a namespace
 * for as long as a socket needs to be made there.
 */
#include "support/routerlab.h"

#include <csignal>
#include <fcntl.h>
#include <sched.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QRegularExpression>
#include <QThread>

#include "support/rawpeer.h"

namespace {

constexpr int kCommandTimeoutMs = 10000;
constexpr char kDaemon[] = "/usr/sbin/miniupnpd";

// With both overloads, cmd() takes literals and QStrings together. The words reach the program
// without a shell, so a path with spaces needs no quoting.
QString word(const char* text)
{
    return QString::fromLatin1(text);
}
QString word(const QString& text)
{
    return text;
}
// A command line from words of either kind.
template <class... Words>
QStringList cmd(const Words&... words)
{
    return {word(words)...};
}

} // namespace

// A namespace belongs to a thread, not the whole process, so the way back is read from
// thread-self. If either open or setns fails, the thread stays where it was and ok() is false.
NetnsScope::NetnsScope(const QString& name)
{
    m_saved = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    const QByteArray path = "/run/netns/" + name.toUtf8();
    const int target = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (m_saved >= 0 && target >= 0)
        m_ok = ::setns(target, CLONE_NEWNET) == 0;
    // The thread's membership keeps the namespace in use; the descriptor is not needed after
    // setns.
    if (target >= 0)
        ::close(target);
}

NetnsScope::~NetnsScope()
{
    if (m_ok)
        ::setns(m_saved, CLONE_NEWNET);
    if (m_saved >= 0)
        ::close(m_saved);
}

// Process 4321 gets namespaces such as ds4321lan and interfaces such as ds4321a. One letter keeps
// interface names within Linux's limit of 15 characters. Two labs in one process would have the
// same names, so only one can be up at a time.
RouterLab::RouterLab()
    : m_prefix(QStringLiteral("ds%1").arg(::getpid()))
{}

RouterLab::~RouterLab()
{
    stopDaemon();
    down();
}

// True only for a normal exit with code 0. A program that cannot start or overruns the limit gives
// false and leaves out untouched, while one that ends with an error code still fills it.
bool RouterLab::run(const QStringList& command, QByteArray* out) const
{
    QProcess process;
    process.setProgram(command.first());
    process.setArguments(command.mid(1));
    process.start();
    if (!process.waitForFinished(kCommandTimeoutMs)) {
        process.kill();
        process.waitForFinished(kCommandTimeoutMs);
        return false;
    }
    if (out)
        *out = process.readAllStandardOutput();
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

QString RouterLab::up()
{
    if (::geteuid() != 0)
        return QStringLiteral("network namespaces need root");
    if (!QFileInfo::exists(QString::fromLatin1(kDaemon)))
        return QStringLiteral("miniupnpd is not installed");
    if (!m_dir.isValid())
        return QStringLiteral("no temporary folder");
    // Needs root too, so it comes after the checks above.
    removeLeftovers();
    const QString lanIf = m_prefix + QLatin1Char('a'), routerLanIf = m_prefix + QLatin1Char('b');
    const QString routerWanIf = m_prefix + QLatin1Char('c'), wanIf = m_prefix + QLatin1Char('d');
    const QString ip = QStringLiteral("ip");
    // Set before the first command, so that down() also clears a half-made network; deleting a
    // name that does not exist merely fails there, and that result is ignored.
    m_made = true;
    // Kept apart from the steps below, so that a system that forbids namespaces gets its own
    // message.
    if (!run(cmd(ip, "netns", "add", lan())))
        return QStringLiteral("cannot make a network namespace here");
    const QList<QStringList> steps = {
        cmd(ip, "netns", "add", router()),
        cmd(ip, "netns", "add", wan()),
        cmd(ip, "link", "add", lanIf, "netns", lan(), "type", "veth", "peer", "name", routerLanIf,
            "netns", router()),
        cmd(ip, "link", "add", routerWanIf, "netns", router(), "type", "veth", "peer", "name",
            wanIf, "netns", wan()),
        cmd(ip, "-n", lan(), "addr", "add", "10.77.1.2/24", "dev", lanIf),
        cmd(ip, "-n", lan(), "link", "set", lanIf, "up"),
        cmd(ip, "-n", lan(), "link", "set", "lo", "up"),
        cmd(ip, "-n", lan(), "route", "add", "default", "via", "10.77.1.1"),
        cmd(ip, "-n", router(), "addr", "add", "10.77.1.1/24", "dev", routerLanIf),
        cmd(ip, "-n", router(), "addr", "add", "10.77.2.1/24", "dev", routerWanIf),
        cmd(ip, "-n", router(), "link", "set", routerLanIf, "up"),
        cmd(ip, "-n", router(), "link", "set", routerWanIf, "up"),
        cmd(ip, "-n", router(), "link", "set", "lo", "up"),
        cmd(ip, "-n", wan(), "addr", "add", "10.77.2.2/24", "dev", wanIf),
        cmd(ip, "-n", wan(), "link", "set", wanIf, "up"),
        cmd(ip, "-n", wan(), "link", "set", "lo", "up"),
        cmd(ip, "netns", "exec", router(), "sysctl", "-qw", "net.ipv4.ip_forward=1"),
    };
    for (const QStringList& step : steps) {
        if (!run(step))
            return QStringLiteral("cannot set up the namespaces: ") + step.join(QLatin1Char(' '));
    }
    // The tables and chains the daemon fills, the masquerade of a home router, and a counter
    // of everything the LAN sends to the router's UPnP and NAT-PMP ports.
    const QString rules = QStringLiteral(R"(table inet duosurf {
  chain forward {
    type filter hook forward priority 0; policy accept;
    jump upnp_forward
  }
  chain upnp_forward {
  }
}
table inet duosurf_nat {
  chain prerouting {
    type nat hook prerouting priority -100; policy accept;
    jump upnp_prerouting
  }
  chain postrouting {
    type nat hook postrouting priority 100; policy accept;
    jump upnp_postrouting
    oifname "%1" masquerade
  }
  chain upnp_prerouting {
  }
  chain upnp_postrouting {
  }
}
table inet duosurf_watch {
  chain watch {
    type filter hook prerouting priority -300; policy accept;
    iifname "%2" udp dport { 1900, 5351 } counter
    iifname "%2" ip daddr 10.77.1.1 tcp dport 1024-65535 counter
  }
}
)")
                              .arg(routerWanIf, routerLanIf);
    const QString rulesPath = m_dir.filePath(QStringLiteral("router.nft"));
    QFile rulesFile(rulesPath);
    if (!rulesFile.open(QIODevice::WriteOnly) || rulesFile.write(rules.toUtf8()) < 0)
        return QStringLiteral("cannot write the router's rules");
    // Closed before nft runs, so that the buffered text is on disk when it is read.
    rulesFile.close();
    if (!run(cmd(ip, "netns", "exec", router(), "nft", "-f", rulesPath)))
        return QStringLiteral("cannot load the router's nftables rules");
    return {};
}

// Needs a successful up(): the configuration names the router's interfaces and the tables and
// chains loaded there, so a name changed in one place must be changed in the other. After a false
// return the process object may remain, and stopDaemon() clears it.
bool RouterLab::startDaemon(bool upnp, bool natpmp)
{
    const QString conf =
        QStringLiteral(R"(ext_ifname=%1
ext_ip=%2
listening_ip=%3
http_port=0
enable_upnp=%4
enable_natpmp=%5
secure_mode=yes
system_uptime=yes
lease_file=%6
upnp_table_name=duosurf
upnp_nat_table_name=duosurf_nat
upnp_forward_chain=upnp_forward
upnp_nat_chain=upnp_prerouting
upnp_nat_postrouting_chain=upnp_postrouting
uuid=3d3cec3a-8cf0-11e0-98ee-001a6bd2d07b
allow 1024-65535 10.77.1.0/24 1024-65535
deny 0-65535 0.0.0.0/0 0-65535
)")
            .arg(m_prefix + QLatin1Char('c'), QString::fromLatin1(kPlaceholderOutside),
                 m_prefix + QLatin1Char('b'), upnp ? QStringLiteral("yes") : QStringLiteral("no"),
                 natpmp ? QStringLiteral("yes") : QStringLiteral("no"),
                 m_dir.filePath(QStringLiteral("leases")));
    const QString confPath = m_dir.filePath(QStringLiteral("miniupnpd.conf"));
    QFile confFile(confPath);
    if (!confFile.open(QIODevice::WriteOnly) || confFile.write(conf.toUtf8()) < 0)
        return false;
    confFile.close();

    // An earlier daemon's ready line would otherwise end the wait below at once.
    m_log.clear();
    m_daemon = std::make_unique<QProcess>();
    m_daemon->setProcessChannelMode(QProcess::MergedChannels);
    // The daemon goes with this process, even when the test dies.
    m_daemon->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    // "ip netns exec" replaces itself with the command it is given, so this child becomes the
    // daemon, and terminate() reaches it directly.
    m_daemon->setProgram(QStringLiteral("ip"));
    m_daemon->setArguments(cmd("netns", "exec", router(), kDaemon, "-d", "-f", confPath, "-P",
                               m_dir.filePath(QStringLiteral("miniupnpd.pid"))));
    m_daemon->start();
    if (!m_daemon->waitForStarted(kCommandTimeoutMs))
        return false;
    // Serving once it reports its last listening socket.
    const QByteArray ready = natpmp ? "Listening for NAT-PMP" : "HTTP listening";
    const QDeadlineTimer deadline(kCommandTimeoutMs);
    // The whole log is searched, not just the newest piece, so a ready line split over two reads
    // is still found. The short waits below let the loop notice a daemon that has ended early.
    while (!m_log.contains(ready)) {
        if (deadline.hasExpired() || m_daemon->state() == QProcess::NotRunning)
            return false;
        m_daemon->waitForReadyRead(100);
        pump();
    }
    return true;
}

void RouterLab::pump()
{
    if (m_daemon)
        m_log += m_daemon->readAll();
}

void RouterLab::stopDaemon()
{
    if (!m_daemon)
        return;
    if (m_daemon->state() != QProcess::NotRunning) {
        // Its rules go with the namespace; a daemon slow to end is not waited for long.
        m_daemon->terminate();
        if (!m_daemon->waitForFinished(1000)) {
            m_daemon->kill();
            m_daemon->waitForFinished(5000);
        }
    }
    // Takes the last output before the process object goes, so daemonLog() still has it after the
    // stop.
    pump();
    m_daemon.reset();
}

void RouterLab::down()
{
    if (!m_made)
        return;
    // Deleting a namespace removes its veth ends and rules with it.
    for (const QString& name : {lan(), router(), wan()})
        run({QStringLiteral("ip"), QStringLiteral("netns"), QStringLiteral("delete"), name});
    m_made = false;
}

// A line "ds4321lan (id: 0)" yields the name ds4321lan and the process id 4321. The namespace is
// deleted only if /proc/4321 is absent, which spares those of tests running at the same time.
void RouterLab::removeLeftovers() const
{
    // Namespaces of an earlier test process that died before it could remove them.
    QByteArray out;
    run(cmd("ip", "netns", "list"), &out);
    static const QRegularExpression name(QStringLiteral("^(ds(\\d+)(lan|rtr|wan))\\b"),
                                         QRegularExpression::MultilineOption);
    auto it = name.globalMatch(QString::fromUtf8(out));
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        if (!QFileInfo::exists(QStringLiteral("/proc/") + match.captured(2)))
            run(cmd("ip", "netns", "delete", match.captured(1)));
    }
}

QByteArray RouterLab::forwardingRules() const
{
    QByteArray out;
    run(cmd("ip", "netns", "exec", router(), "nft", "list", "chain", "inet", "duosurf_nat",
            "upnp_prerouting"),
        &out);
    return out;
}

bool RouterLab::forwards(int port) const
{
    return forwardingRules().contains("dport " + QByteArray::number(port));
}

bool RouterLab::connectFromOutside(RawPeer& peer, int port, int timeoutMs) const
{
    {
        const NetnsScope inWan(wan());
        if (!inWan.ok())
            return false;
        // For a literal address connectToHost() makes the system socket at once, so the scope need
        // cover only this call. A host name would be looked up first and the socket made after the
        // thread had gone back.
        peer.socket.connectToHost(QHostAddress(QString::fromLatin1(kRouterOutside)), quint16(port));
    }
    return peer.socket.waitForConnected(timeoutMs);
}

// Sums the packet counters of the watch table. Counters showing "packets 3" and "packets 2" give
// 5. They are never reset here, so a test compares the values before and after a step.
qint64 RouterLab::routerQueries() const
{
    QByteArray out;
    run(cmd("ip", "netns", "exec", router(), "nft", "list", "table", "inet", "duosurf_watch"),
        &out);
    qint64 total = 0;
    static const QRegularExpression packets(QStringLiteral("packets (\\d+)"));
    auto it = packets.globalMatch(QString::fromUtf8(out));
    while (it.hasNext())
        total += it.next().captured(1).toLongLong();
    return total;
}
