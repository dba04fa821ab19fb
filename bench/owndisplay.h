// An X server of its own, and xdotool on it, for the figures that click or watch the real
// program on a display.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace bench {

using namespace std::chrono_literals;

// An X server of its own for the figures that need a real display: Xvfb on the first free
// display number, with openbox as the window manager where it is installed.
class OwnDisplay
{
public:
    // The screen as Xvfb takes it: width x height x depth.
    bool start(const QByteArray& screen = "1280x1024x24")
    {
        // Far above the numbers that desktops and people's own servers take.
        for (int number = 100; number < 200 && m_server <= 0; ++number) {
            const QByteArray socket = "/tmp/.X11-unix/X" + QByteArray::number(number);
            const QByteArray lock = "/tmp/.X" + QByteArray::number(number) + "-lock";
            if (QFile::exists(QString::fromLatin1(socket)) ||
                QFile::exists(QString::fromLatin1(lock)))
                continue;
            const QByteArray display = ':' + QByteArray::number(number);
            const pid_t server = ::fork();
            if (server == 0) {
                const int devNull = ::open("/dev/null", O_WRONLY);
                ::dup2(devNull, 1);
                ::dup2(devNull, 2);
                ::execlp("Xvfb", "Xvfb", display.constData(), "-screen", "0", screen.constData(),
                         "-nolisten", "tcp", static_cast<char*>(nullptr));
                ::_exit(127);
            }
            if (server < 0)
                return false;
            // Up once its socket is there; gone (a display taken meanwhile): the next one.
            bool up = false;
            for (int wait = 0; wait < 100 && !up; ++wait) {
                if (::waitpid(server, nullptr, WNOHANG) == server)
                    break;
                up = QFile::exists(QString::fromLatin1(socket));
                if (!up)
                    std::this_thread::sleep_for(100ms);
            }
            if (!up) {
                ::kill(server, SIGTERM);
                ::waitpid(server, nullptr, 0);
                continue;
            }
            m_server = server;
            m_name = QString::fromLatin1(display);
        }
        if (m_server <= 0)
            return false;
        m_windowManager.setStandardOutputFile(QProcess::nullDevice());
        m_windowManager.setStandardErrorFile(QProcess::nullDevice());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), m_name);
        m_windowManager.setProcessEnvironment(env);
        m_windowManager.start(QStringLiteral("openbox"), {});
        m_windowManager.waitForStarted(5000);
        std::this_thread::sleep_for(500ms);
        return true;
    }
    ~OwnDisplay()
    {
        if (m_windowManager.state() != QProcess::NotRunning) {
            m_windowManager.kill();
            m_windowManager.waitForFinished(5000);
        }
        if (m_server > 0) {
            ::kill(m_server, SIGTERM);
            ::waitpid(m_server, nullptr, 0);
        }
    }
    const QString& name() const { return m_name; }

private:
    pid_t m_server = -1;
    QString m_name;
    QProcess m_windowManager;
};

// Runs xdotool on the display; false when it failed or is missing.
inline bool xdotool(const QString& display, const QStringList& arguments,
                    QByteArray* output = nullptr)
{
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    tool.setProcessEnvironment(env);
    tool.start(QStringLiteral("xdotool"), arguments);
    if (!tool.waitForFinished(10000) || tool.exitCode() != 0)
        return false;
    if (output)
        *output = tool.readAllStandardOutput();
    return true;
}

} // namespace bench
