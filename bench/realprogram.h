// The real program as a user starts it, for the benchmark's figures: build/duosurf with a
// home folder of its own, offscreen, linked to a raw friend on 127.0.0.1, in the clear or
// inside TLS as a paired copy.
#pragma once

#include <poll.h>
#include <signal.h>

#include <memory>
#include <optional>
#include <thread>
#include <utility>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "bench/benchsupport.h"
#include "link/clientsocket.h"
#include "link/msg.h"
#include "link/recordreader.h"
#include "securelink/identity.h"
#include "securelink/keystore.h"
#include "securelink/pairingexchange.h"
#include "securelink/tlschannel.h"
#include "settings/profilekeys.h"

namespace bench {

using namespace std::chrono_literals;

inline QByteArray linkRecord(const QByteArray& text)
{
    CMsg msg;
    msg.m_strCommand = text;
    QByteArray bytes;
    msg.Serialize(bytes);
    return bytes;
}

// The program measured: build/duosurf, or another build named by DUOSURF_BENCH_PROGRAM (to
// set a change's figures beside those of the build before it).
inline QString programPath()
{
    const QString other = qEnvironmentVariable("DUOSURF_BENCH_PROGRAM");
    return other.isEmpty() ? QStringLiteral(DUOSURF_PROGRAM) : other;
}

inline QProcessEnvironment ownHome(const QString& home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}

// A running build/duosurf with a home of its own, linked to a raw friend on 127.0.0.1. Its
// home page is an address of loopback where nothing listens, of the length asked for, so that
// the address field (which "Test1:" is compared with) holds a known text.
class LinkedProgram
{
public:
    // With a friend's identity the friend offers TLS as a new copy does and links as the
    // program's paired friend: the program's key file is made beforehand and each side's
    // fingerprint is the other's paired one, so that no box opens.
    bool start(qsizetype addressLength, const OwnIdentity* friendIdentity = nullptr)
    {
        if (!m_home.isValid())
            return false;
        const int port = freeLoopbackPortHere();
        QByteArray homePage =
            "http://127.0.0.1:" + QByteArray::number(freeLoopbackPortHere()) + "/";
        homePage += QByteArray(std::max<qsizetype>(0, addressLength - homePage.size()), 'a');
        const QString config = m_home.path() + QStringLiteral("/.config");
        QDir().mkpath(config);
        QByteArray paired;
        if (friendIdentity) {
            KeyStore keys(KeyStore::fileIn(config));
            if (!keys.identity().isValid())
                return false;
            m_programFingerprint = keys.identity().fingerprint;
            paired = QByteArray("[") + kPairedFriendSection + "]\n" + kPairedFingerprintKey + "=" +
                     friendIdentity->fingerprint.toHex() + "\n";
        }
        QFile ini(config + QStringLiteral("/duosurf.ini"));
        if (!ini.open(QIODevice::WriteOnly))
            return false;
        ini.write("[Version 1.0]\nnField0=127\nnField1=0\nnField2=0\nnField3=1\nmyPort=" +
                  QByteArray::number(port) + "\nfriendPort=" + QByteArray::number(port) +
                  "\n[Browser]\nHomePage=" + homePage + "\n" + paired);
        ini.close();
        m_process.setProcessEnvironment(ownHome(m_home.path()));
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.setStandardErrorFile(QProcess::nullDevice());
        m_process.start(programPath(), {});
        if (!m_process.waitForStarted(10000))
            return false;
        for (int attempt = 0; attempt < 400 && m_fd < 0; ++attempt) {
            m_fd = connectToLoopback(port);
            if (m_fd < 0)
                std::this_thread::sleep_for(25ms);
        }
        if (m_fd < 0 || (friendIdentity && !linkEncrypted(*friendIdentity, port)))
            return false;
        // The field holds the home page once the engine has begun loading it: ask until the
        // answer names it.
        for (int attempt = 0; attempt < 200; ++attempt) {
            if (!sendRecord("Test1:?"))
                return false;
            const std::optional<QByteArray> answer = readRecord(2000ms);
            if (!answer)
                return false;
            if (*answer == "TestFailed:" + homePage) {
                m_address = homePage;
                return true;
            }
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }
    ~LinkedProgram() { stop(); }
    int fd() const { return m_fd; }
    const QByteArray& address() const { return m_address; }
    qint64 pid() const { return m_process.processId(); }
    // Asks the program to end as a desktop's session does; how long it took, or nothing.
    std::optional<double> terminate(std::chrono::milliseconds timeout = 60s)
    {
        const Clock::time_point asked = Clock::now();
        ::kill(pid_t(m_process.processId()), SIGTERM);
        if (!m_process.waitForFinished(int(timeout.count())))
            return std::nullopt;
        return std::chrono::duration<double, std::milli>(Clock::now() - asked).count();
    }
    void stop()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }
    // The next whole record's text from the program.
    std::optional<QByteArray> readRecord(std::chrono::milliseconds timeout)
    {
        const Clock::time_point deadline = Clock::now() + timeout;
        for (;;) {
            CMsg msg;
            if (m_reader.next(msg) == RecordReader::Status::Ok)
                return msg.m_strCommand;
            if (!receiveSome(deadline))
                return std::nullopt;
        }
    }
    // The bytes that carry plain records to the program: encrypted on a TLS link. Each call's
    // bytes must be sent, in the order of the calls.
    QByteArray wireBytes(const QByteArray& plain)
    {
        if (!m_tls)
            return plain;
        if (!m_tls->send(plain))
            return {};
        return m_tls->takeOutgoing();
    }
    bool sendRecord(const QByteArray& text)
    {
        const QByteArray bytes = wireBytes(linkRecord(text));
        return !bytes.isEmpty() && sendAll(bytes);
    }
    // Takes bytes received from the program into the record reader, decrypted on a TLS link.
    bool takeIn(QByteArrayView bytes)
    {
        if (!m_tls) {
            m_reader.append(bytes);
            return true;
        }
        QByteArray plain;
        const TlsChannel::State state = m_tls->receive(bytes, plain);
        m_reader.append(plain);
        return state == TlsChannel::State::Established || state == TlsChannel::State::Handshaking;
    }

private:
    bool sendAll(const QByteArray& bytes)
    {
        return ::send(m_fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL) == bytes.size();
    }
    // Waits for bytes until the deadline and takes what came; false on the end or timeout.
    bool receiveSome(Clock::time_point deadline)
    {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd p{m_fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, int(left.count())) <= 0)
            return false;
        char buffer[65536];
        const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n <= 0)
            return false;
        return takeIn(QByteArrayView(buffer, n));
    }
    // The friend's side of a new copy's link: the offer, the handshake as the TLS client, the
    // first records of an initiator and the pairing exchange as a friend the program knows.
    bool linkEncrypted(const OwnIdentity& identity, int port)
    {
        const Clock::time_point deadline = Clock::now() + 10s;
        if (!sendAll(linkRecord(CClientSocket::kStartTls)))
            return false;
        CMsg answer;
        while (m_reader.next(answer) != RecordReader::Status::Ok) {
            if (!receiveSome(deadline))
                return false;
        }
        if (answer.m_strCommand != CClientSocket::kStartTls)
            return false;
        m_tls = std::make_unique<TlsChannel>(TlsChannel::Role::Client, identity);
        m_tls->start();
        // What came behind the answer is already TLS.
        QByteArray plain;
        m_tls->receive(m_reader.takeUnread(), plain);
        m_reader.append(plain);
        while (m_tls->state() == TlsChannel::State::Handshaking) {
            const QByteArray out = m_tls->takeOutgoing();
            if (!out.isEmpty() && !sendAll(out))
                return false;
            if (m_tls->state() == TlsChannel::State::Handshaking && !receiveSome(deadline))
                return false;
        }
        // The client's last flight.
        const QByteArray out = m_tls->takeOutgoing();
        if (m_tls->state() != TlsChannel::State::Established || (!out.isEmpty() && !sendAll(out)) ||
            m_tls->peerFingerprint() != m_programFingerprint)
            return false;
        PairingExchange pairing(true, identity.fingerprint, m_tls->peerFingerprint(), true);
        QList<QByteArray> records = {"SetPort:" + QByteArray::number(port), "CheckVersion:10"};
        records += pairing.start();
        for (;;) {
            for (const QByteArray& text : std::exchange(records, {}))
                if (!sendRecord(text))
                    return false;
            if (pairing.isDone())
                return pairing.friendKnowsUs();
            const std::optional<QByteArray> text = readRecord(
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
            if (!text)
                return false;
            if (pairing.receive(*text, &records) == PairingExchange::Result::Failed)
                return false;
        }
    }

    QTemporaryDir m_home;
    QProcess m_process;
    int m_fd = -1;
    QByteArray m_address;
    QByteArray m_programFingerprint;
    std::unique_ptr<TlsChannel> m_tls;

public:
    RecordReader m_reader;
};

} // namespace bench
