// Feeds arbitrary bytes, as a friend's link would deliver them, through the record reader to the
// main window's command dispatch, and checks after every record and every input what must hold
// whatever the friend sends. One window serves the whole run, so state carries over from input
// to input as it does over a long session.
//
// The window has no link of its own: what it would send back goes nowhere, and a record's close
// flag only ends the input, as it ends the receiving loop.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include <QApplication>
#include <QByteArray>
#include <QCoreApplication>
#include <QLabel>
#include <QList>
#include <QTcpServer>
#include <QTemporaryDir>

#include "browser/browserengine.h"
#include "browser/weburl.h"
#include "link/commandtable.h"
#include "link/msg.h"
#include "fuzz/fuzzcheck.h"
#include "link/recordreader.h"
#include "mainwnd/maindlg.h"
#include "platform/messagebox.h"
#include "platform/outsidetext.h"
#include "platform/profile.h"
#include "settings/profilekeys.h"
#include "support/scriptedboxes.h"
#include "support/scriptedbrowser.h"

namespace {

using Status = RecordReader::Status;

// Everything the window needs, made once and kept for the life of the process.
struct Harness
{
    QTemporaryDir dir;
    std::unique_ptr<IniProfile> profile;
    ScriptedBoxes boxes;
    ScriptedBrowser* browser = nullptr;
    // The page the browser was last asked for; it never completes by itself.
    QByteArray openPage;
    std::unique_ptr<CMainDlg> dlg;
};

Harness* g_harness = nullptr;
std::string g_folder;

void removeFolder()
{
    std::error_code ignored;
    std::filesystem::remove_all(g_folder, ignored);
}

int freeLoopbackPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

void makeWindow()
{
    auto* h = new Harness;
    g_harness = h;
    check(h->dir.isValid(), "temporary folder made");
    // The harness lives until exit with the application object and is never destroyed, so
    // the folder goes at exit by hand.
    g_folder = h->dir.path().toStdString();
    std::atexit(removeFolder);

    h->profile = std::make_unique<IniProfile>(h->dir.filePath(QStringLiteral("duosurf.ini")));
    for (size_t i = 0; i < 4; ++i)
        h->profile->WriteProfileInt(kSettingsSection, kFriendIpKeys[i].name, i == 0 ? 127 : 0);
    h->profile->WriteProfileInt(kSettingsSection, kMyPortKey.name, freeLoopbackPort());

    // Answered at once, without running events: every box the commands raise is seen at
    // depth 1, and a Yes/No question is declined.
    h->boxes.answer = [](const MessageBoxRequest& request) {
        return (request.type & 0xF) == MB_YESNO ? IDNO : IDOK;
    };

    MainDlgServices services;
    services.makeBrowser = [h](QWidget* parent) -> std::unique_ptr<CWebBrowser2> {
        auto browser = std::make_unique<ScriptedBrowser>(parent);
        h->browser = browser.get();
        // As the real engine does, a new load completes the one it replaces before it begins,
        // while the browser still reports progress, and reports progress once it has begun.
        browser->onNavigate = [h](const QByteArray& url) {
            const QByteArray replaced = std::exchange(h->openPage, url);
            if (!replaced.isEmpty())
                emit h->browser->DocumentComplete(replaced);
            emit h->browser->BeforeNavigate2(url);
            emit h->browser->ProgressChange(1, 100);
        };
        return browser;
    };
    services.boxes = &h->boxes;
    services.profile = h->profile.get();
    services.exePath = h->dir.filePath(QStringLiteral("bin/duosurf")).toUtf8();
    services.productHomePage = "http://product.example/";
    h->dlg = std::make_unique<CMainDlg>(nullptr, std::move(services));
    check(h->dlg->Create(), "window starts");
    check(h->browser != nullptr, "window made its browser");
    // The friend's commands arrive on a link; no other copy is to reach this one.
    h->dlg->StopListening();
    QCoreApplication::processEvents();
    h->boxes.shown.clear();
    h->boxes.maxDepth = 0;
    h->browser->calls.clear();
}

// What one record must have done, judged from the state before it.
struct Before
{
    bool sync;
    QByteArray syncUrl;
    QByteArray address;
    QByteArray friendWait;
    QByteArray localWait;
    int friendPort;
    int openNavigations;
    qsizetype calls;
    qsizetype boxes;
    qsizetype notices;
    // Whether the window, as it was, takes the record's page if the record is a "Navigate:"
    // (a newer page replaces the one followed; simultaneous pages go the initiator's way).
    bool takesNavigate;
};

Before snapshot(const Harness& h, const QByteArray& text)
{
    const CMainDlg& d = *h.dlg;
    const ClassifiedCommand command = classifyCommand(text);
    const bool takesNavigate = command.command == Command::Navigate && isWebUrl(command.payload) &&
                               d.TakesPeerNavigation(command.payload);
    return {
        d.m_bSyncInProgress,  d.m_strSyncUrl,         d.m_strAddress,       d.m_strFriendWait,
        d.m_strLocalWait,     d.m_nFriendPort,        d.m_nOpenNavigations, h.browser->calls.size(),
        h.boxes.shown.size(), d.m_listNotices.size(), takesNavigate};
}

bool syncUnchanged(const Before& b, const CMainDlg& d)
{
    return d.m_bSyncInProgress == b.sync && d.m_strSyncUrl == b.syncUrl &&
           d.m_strLocalWait == b.localWait && d.m_nOpenNavigations == b.openNavigations;
}

bool waitStateCleared(const CMainDlg& d)
{
    return !d.m_bSyncInProgress && d.m_strSyncUrl.isEmpty() && d.m_strLocalWait.isEmpty() &&
           d.m_nOpenNavigations == 0;
}

// The boxes an input must raise: the questions at once, the notices once events run.
struct ExpectedBoxes
{
    QList<QByteArray> questions;
    QList<QByteArray> notices;
};

void checkRecord(const Harness& h, const Before& b, const QByteArray& text, ExpectedBoxes& expected)
{
    const CMainDlg& d = *h.dlg;
    const ClassifiedCommand command = classifyCommand(text);
    const qsizetype newCalls = h.browser->calls.size() - b.calls;
    const qsizetype newBoxes = h.boxes.shown.size() - b.boxes;
    if (command.command != Command::Navigate)
        check(newCalls == 0, "only Navigate: moves the browser");
    if (command.command != Command::TestFailed)
        check(newBoxes == 0, "only TestFailed: asks at once");
    if (command.command != Command::Display)
        check(d.m_listNotices.size() == b.notices, "only Display: queues a notice");

    switch (command.command) {
    case Command::None:
    case Command::CloseDownConnection:
    case Command::CheckVersion:
        check(syncUnchanged(b, d) && d.m_strAddress == b.address &&
                  d.m_strFriendWait == b.friendWait && d.m_nFriendPort == b.friendPort,
              "a command without a local action changes nothing");
        break;
    case Command::SetText:
        check(d.m_strFriendWait == boundedText(command.payload, kMaxLabelText),
              "SetText: sets the friend's wait text, cut to a label's length");
        check(d.m_stcFriendWait->textFormat() == Qt::PlainText &&
                  d.m_stcFriendWait->text() == QString::fromUtf8(d.m_strFriendWait),
              "SetText: shows the friend's wait text as plain text");
        // Laid out as for the screen: markup must not reach the rich text layout.
        check(d.m_stcFriendWait->sizeHint().isValid(), "SetText: the label lays out");
        break;
    case Command::SetPort:
        check(d.m_nFriendPort == leadingInteger(command.payload).value_or(b.friendPort),
              "SetPort: takes the leading number, or keeps the port");
        check(h.profile->GetProfileInt(kSettingsSection, kFriendPortKey.name, ~d.m_nFriendPort) ==
                  d.m_nFriendPort,
              "SetPort: stores the port");
        break;
    case Command::Test1:
        check(syncUnchanged(b, d) || waitStateCleared(d),
              "Test1: leaves the wait state or clears it");
        break;
    case Command::TestFailed:
        // A question only where Yes would load the page; otherwise the failure alone.
        check(newBoxes == 1 &&
                  h.boxes.shown.last().type == (isWebUrl(command.payload)
                                                    ? unsigned(MB_YESNO | MB_ICONQUESTION)
                                                    : unsigned(MB_OK)) &&
                  h.boxes.shown.last().text.contains(boundedText(command.payload, kMaxNoticeText)),
              "TestFailed: shows one box naming the friend's page");
        expected.questions.append(h.boxes.shown.last().text);
        // Declined: nothing is loaded.
        check(newCalls == 0 && syncUnchanged(b, d), "TestFailed: a No changes nothing");
        break;
    case Command::Reset:
        check(waitStateCleared(d), "Reset: clears the wait state");
        break;
    case Command::Display:
        check(d.m_listNotices.size() == b.notices + 1 &&
                  d.m_listNotices.last() == boundedText(command.payload, kMaxNoticeText),
              "Display: queues its text, cut to a readable length");
        expected.notices.append(d.m_listNotices.last());
        break;
    case Command::Navigate:
        if (!b.takesNavigate) {
            check(newCalls == 0 && syncUnchanged(b, d) && d.m_strAddress == b.address,
                  "Navigate: ignored when not taken now or for a non-web address");
        } else {
            check(newCalls == 1 && h.browser->calls.last() == "Navigate " + command.payload,
                  "Navigate: loads the friend's page once");
            check(d.m_bSyncInProgress && d.m_strSyncUrl == command.payload &&
                      d.m_strAddress == command.payload,
                  "Navigate: marks the page as the synchronised one");
        }
        break;
    }
}

void checkAfterEvents(const Harness& h, const ExpectedBoxes& expected)
{
    const CMainDlg& d = *h.dlg;
    check(d.m_listNotices.isEmpty(), "every queued notice was shown");
    check(h.boxes.maxDepth <= 1, "boxes never nest");
    check(h.boxes.texts() == expected.questions + expected.notices,
          "the boxes shown are the questions, then the notices, in order");
    for (const QByteArray& call : std::as_const(h.browser->calls)) {
        check(call.startsWith("Navigate "), "the friend only navigates");
        check(isWebUrl(call.sliced(9)), "the friend only loads web pages");
    }
    check(!d.m_bSyncInProgress || isWebUrl(d.m_strSyncUrl),
          "a synchronised navigation is to a web page");
    // Each navigation the friend starts is counted once, and every way out of it clears the
    // count; the scripted browser completes a page only when a newer one replaces it.
    check(d.m_nOpenNavigations >= 0 && d.m_nOpenNavigations <= 1, "open navigations bounded");
    check(d.isVisible(), "the window stays open");
}

} // namespace

// The font library that Qt's font database uses keeps its caches to the end of the process.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // The application object keeps argc and argv, and would take Qt's options out of them;
    // it gets a copy of the program name only.
    static int appArgc = 1;
    static char* appArgv[] = {(*argc > 0 ? (*argv)[0] : const_cast<char*>("fuzz_dispatch")),
                              nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    prepareBrowserEngine();
    new QApplication(appArgc, appArgv);
    makeWindow();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Harness& h = *g_harness;
    RecordReader reader;
    reader.append(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)));

    ExpectedBoxes expected;
    CMsg msg;
    while (reader.next(msg) == Status::Ok) {
        const Before before = snapshot(h, msg.m_strCommand);
        h.dlg->DispatchCommand(msg.m_strCommand);
        checkRecord(h, before, msg.m_strCommand, expected);
        if (msg.m_bCloseLink)
            break;
    }

    QCoreApplication::processEvents();
    checkAfterEvents(h, expected);

    h.boxes.shown.clear();
    h.boxes.maxDepth = 0;
    h.browser->calls.clear();
    return 0;
}
