// The fixed-size dialogs and message boxes under a real Wayland compositor (weston, headless):
// a compositor ends a client whose maximised window does not take the size it was given, so
// each is maximised or made full screen and restored, in a copy of this program that runs on
// the compositor, and must live through it.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include <unistd.h>

#include "mainwnd/aboutdlg.h"
#include "platform/messagebox.h"
#include "settings/settingsdlg.h"

using namespace Qt::StringLiterals;

namespace {

constexpr char kChildVariable[] = "DUOSURF_WAYLAND_CHILD";
constexpr int kWaitMs = 10000;

// Counts the paints of a window at its size of the moment, so that a wait can end once a
// frame of that size has gone to the compositor.
class PaintWatch final : public QObject
{
public:
    explicit PaintWatch(QWidget* widget)
        : m_widget(widget)
    {
        widget->installEventFilter(this);
    }
    QSize lastPainted() const { return m_lastPainted; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_widget && event->type() == QEvent::Paint)
            m_lastPainted = m_widget->size();
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget* m_widget;
    QSize m_lastPainted;
};

// Asks the window for the state, waits until a frame of the new size is painted, restores,
// and waits for the fixed size again. The restore's answer comes only after the compositor
// has taken the earlier frame: a frame it refused would have ended the connection first.
int stateCycle(QWidget* window, Qt::WindowState state)
{
    if (!QTest::qWaitForWindowExposed(window, kWaitMs))
        return 3;
    const QSize fixed = window->size();
    if (window->minimumSize() != fixed || window->maximumSize() != fixed)
        return 4;
    const PaintWatch watch(window);
    window->windowHandle()->setWindowStates(state);
    if (!QTest::qWaitFor(
            [&] { return window->size() != fixed && watch.lastPainted() == window->size(); },
            kWaitMs))
        return 5;
    const QSize grown = window->size();
    window->windowHandle()->setWindowStates(Qt::WindowNoState);
    if (!QTest::qWaitFor([&] { return window->size() == fixed && watch.lastPainted() == fixed; },
                         kWaitMs))
        return 6;
    std::printf("fixed %dx%d grown %dx%d restored %dx%d limit %dx%d\n", fixed.width(),
                fixed.height(), grown.width(), grown.height(), window->width(), window->height(),
                window->windowHandle()->maximumSize().width(),
                window->windowHandle()->maximumSize().height());
    return 0;
}

// The copy on the compositor: shows the dialog or the message box and runs the cycle on it.
int runChild(int argc, char** argv, const QByteArray& what)
{
    QApplication app(argc, argv);
    const QList<QByteArray> parts = what.split(':');
    if (parts.size() != 2)
        return 2;
    const Qt::WindowState state =
        parts[1] == "fullscreen" ? Qt::WindowFullScreen : Qt::WindowMaximized;
    int result = 2;
    if (parts[0] == "box") {
        // The box runs its own loop: the cycle runs inside it, then answers the box.
        QtMessageBoxes boxes;
        QTimer::singleShot(0, &app, [&] {
            QWidget* box = nullptr;
            if (!QTest::qWaitFor(
                    [&] { return (box = QApplication::activeModalWidget()) != nullptr; }, kWaitMs))
                box = nullptr;
            result = box ? stateCycle(box, state) : 7;
            if (auto* dialog = qobject_cast<QDialog*>(box))
                dialog->done(0);
        });
        boxes.show(nullptr, MessageBoxRequest{"The incoming port number 70000 is not a port "
                                              "number (0 to 65535).",
                                              MB_OK | MB_ICONWARNING});
    } else {
        std::unique_ptr<CDialog> dlg;
        if (parts[0] == "settings")
            dlg = std::make_unique<CSettingsDlg>(nullptr, CSettingsDlg::BrowserFactory());
        else
            dlg = std::make_unique<CAboutDlg>(nullptr);
        result = dlg->Create() ? stateCycle(dlg.get(), state) : 3;
    }
    if (result != 0)
        return result;
    std::fflush(stdout);
    std::fflush(stderr);
    // What is tested is over. Qt 6.4's Wayland plugin now and then trips an assertion of the
    // Wayland library while it tears the connection down (about once in a hundred runs here),
    // which would fail the test for nothing of ours.
    std::_Exit(0);
}

} // namespace

class TestWaylandDialogs : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void takesTheGivenSize_data();
    void takesTheGivenSize();

private:
    QTemporaryDir m_runtime;
    QProcess m_weston;
    QString m_socket;
};

void TestWaylandDialogs::initTestCase()
{
    const QString weston = QStandardPaths::findExecutable(u"weston"_s);
    if (weston.isEmpty())
        QSKIP("weston is not installed");
    QVERIFY(m_runtime.isValid());
    QVERIFY(QFile::setPermissions(m_runtime.path(), QFileDevice::ReadOwner |
                                                        QFileDevice::WriteOwner |
                                                        QFileDevice::ExeOwner));
    m_socket = u"duosurf-test-%1"_s.arg(getpid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"XDG_RUNTIME_DIR"_s, m_runtime.path());
    env.remove(u"WAYLAND_DISPLAY"_s);
    env.remove(u"DISPLAY"_s);
    m_weston.setProcessEnvironment(env);
    m_weston.setProcessChannelMode(QProcess::MergedChannels);
    // The headless back end without a renderer answers every frame at once, as a fast
    // desktop does; a refused frame ends the client before its next request is taken.
    m_weston.start(weston, {u"--backend=headless-backend.so"_s, u"--socket="_s + m_socket,
                            u"--width=1366"_s, u"--height=768"_s, u"--idle-time=0"_s});
    QVERIFY2(m_weston.waitForStarted(kWaitMs), qPrintable(m_weston.errorString()));
    const QString socketPath = m_runtime.filePath(m_socket);
    QTRY_VERIFY2_WITH_TIMEOUT(QFileInfo::exists(socketPath) ||
                                  m_weston.state() == QProcess::NotRunning,
                              "weston made no socket", kWaitMs);
    QVERIFY2(m_weston.state() == QProcess::Running, m_weston.readAll().constData());
}

void TestWaylandDialogs::cleanupTestCase()
{
    if (m_weston.state() == QProcess::NotRunning)
        return;
    m_weston.terminate();
    if (!m_weston.waitForFinished(kWaitMs)) {
        m_weston.kill();
        m_weston.waitForFinished(kWaitMs);
    }
}

void TestWaylandDialogs::takesTheGivenSize_data()
{
    QTest::addColumn<QByteArray>("what");
    QTest::newRow("Settings maximised") << QByteArray("settings:maximized");
    QTest::newRow("Settings full screen") << QByteArray("settings:fullscreen");
    QTest::newRow("About maximised") << QByteArray("about:maximized");
    QTest::newRow("message box maximised") << QByteArray("box:maximized");
}

void TestWaylandDialogs::takesTheGivenSize()
{
    QFETCH(QByteArray, what);
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"XDG_RUNTIME_DIR"_s, m_runtime.path());
    env.insert(u"WAYLAND_DISPLAY"_s, m_socket);
    env.insert(u"QT_QPA_PLATFORM"_s, u"wayland"_s);
    env.insert(QString::fromLatin1(kChildVariable), QString::fromLatin1(what));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForStarted(kWaitMs));
    QVERIFY(child.waitForFinished(3 * kWaitMs));
    const QByteArray out = child.readAllStandardOutput();
    const QByteArray err = child.readAllStandardError();
    QVERIFY2(!err.contains("Protocol error"), err.constData());
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
             qPrintable(u"exit %1 code %2: %3 %4"_s.arg(int(child.exitStatus()))
                            .arg(child.exitCode())
                            .arg(QString::fromUtf8(out), QString::fromUtf8(err))));
    int fixedW = 0, fixedH = 0, grownW = 0, grownH = 0, backW = 0, backH = 0, limitW = 0,
        limitH = 0;
    QCOMPARE(std::sscanf(out.constData(), "fixed %dx%d grown %dx%d restored %dx%d limit %dx%d",
                         &fixedW, &fixedH, &grownW, &grownH, &backW, &backH, &limitW, &limitH),
             8);
    // The compositor's size, larger than the dialog's own; the dialog's own again after.
    QVERIFY2(grownW > fixedW && grownH > fixedH, out.constData());
    QCOMPARE(QSize(backW, backH), QSize(fixedW, fixedH));
    // The window's limit is the fixed size again, so the user cannot drag it larger.
    QCOMPARE(QSize(limitW, limitH), QSize(fixedW, fixedH));
}

int main(int argc, char** argv)
{
    const QByteArray child = qgetenv(kChildVariable);
    if (!child.isEmpty())
        return runChild(argc, argv, child);
    QApplication app(argc, argv);
    TestWaylandDialogs test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_waylanddialogs.moc"
