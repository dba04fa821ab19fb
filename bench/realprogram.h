// The real program as a user starts it, for the benchmark's figures: build/duosurf with a
// home folder of its own, offscreen, linked to a raw friend on 127.0.0.1.
#pragma once

#include <poll.h>
#include <signal.h>

#include <optional>
#include <thread>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "bench/benchsupport.h"
#include "link/msg.h"
#include "link/recordreader.h"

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
    bool start(qsizetype addressLength)
    {
        if (!m_home.isValid())
            return false;
        const int port = freeLoopbackPortHere();
        QByteArray homePage =
            "http://127.0.0.1:" + QByteArray::number(freeLoopbackPortHere()) + "/";
        homePage += QByteArray(std::max<qsizetype>(0, addressLength - homePage.size()), 'a');
        QDir().mkpath(m_home.path() + QStringLiteral("/.config"));
        QFile ini(m_home.path() + QStringLiteral("/.config/duosurf.ini"));
        if (!ini.open(QIODevice::WriteOnly))
            return false;
        ini.write("[Version 1.0]\nnField0=127\nnField1=0\nnField2=0\nnField3=1\nmyPort=" +
                  QByteArray::number(port) + "\nfriendPort=" + QByteArray::number(port) +
                  "\n[Browser]\nHomePage=" + homePage + "\n");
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
        if (m_fd < 0)
            return false;
        // The field holds the home page once the engine has begun loading it: ask until the
        // answer names it.
        for (int attempt = 0; attempt < 200; ++attempt) {
            const QByteArray probe = linkRecord("Test1:?");
            if (::send(m_fd, probe.constData(), size_t(probe.size()), MSG_NOSIGNAL) != probe.size())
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
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            pollfd p{m_fd, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, int(left.count())) <= 0)
                return std::nullopt;
            char buffer[65536];
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n <= 0)
                return std::nullopt;
            m_reader.append(QByteArrayView(buffer, n));
        }
    }

private:
    QTemporaryDir m_home;
    QProcess m_process;
    int m_fd = -1;
    QByteArray m_address;

public:
    RecordReader m_reader;
};

} // namespace bench
