// Notices queued inside socket work and shown later, one box after another.
#include <QApplication>
#include <QSet>
#include <QTest>
#include <QTimer>

#include "support/testwindow.h"

namespace {

// True once every event posted before the call has been delivered: a call queued now runs
// only after them.
bool postedEventsDelivered()
{
    bool delivered = false;
    QMetaObject::invokeMethod(
        qApp, [&delivered] { delivered = true; }, Qt::QueuedConnection);
    return QTest::qWaitFor([&delivered] { return delivered; }, 5000);
}

} // namespace

class TestNotices : public QObject
{
    Q_OBJECT

private slots:
    void queuedNoticesShownLaterOldestFirst();
    void noticeQueuedWhileABoxIsOpenComesInFront();
    void emptyNoticeAndEmptyQueue();
    void floodOfNoticesIsBounded();
    void noticeWhileAModalDialogIsOpen();
};

void TestNotices::queuedNoticesShownLaterOldestFirst()
{
    TestWindow w;
    w.start();
    w->QueueNotice("first");
    w->QueueNotice("second");
    // The producer returns at once; the boxes come from the message loop.
    QVERIFY(w.boxes().shown.isEmpty());
    QTRY_COMPARE(w.boxes().texts(), (QByteArrayList{"first", "second"}));
    QVERIFY(postedEventsDelivered());
    // The second posted event found the queue empty.
    QCOMPARE(w.boxes().shown.size(), 2);
    QCOMPARE(w.boxes().shown.first().type, unsigned(MB_OK));
    QVERIFY(w->m_listNotices.isEmpty());
}

void TestNotices::noticeQueuedWhileABoxIsOpenComesInFront()
{
    TestWindow w;
    w.start();
    bool nestedWhileOpen = false;
    w.boxes().answer = [&](const MessageBoxRequest& request) {
        if (request.text == "one") {
            w->QueueNotice("nested");
            // The open box's loop dispatches the posted event.
            nestedWhileOpen =
                QTest::qWaitFor([&w] { return w.boxes().texts().contains("nested"); }, 5000);
        }
        return int(IDOK);
    };
    w->QueueNotice("one");
    w->QueueNotice("two");
    QTRY_COMPARE(w.boxes().texts(), (QByteArrayList{"one", "nested", "two"}));
    QCOMPARE(w.boxes().maxDepth, 2);
    QVERIFY(nestedWhileOpen);
    QVERIFY(postedEventsDelivered());
    QCOMPARE(w.boxes().shown.size(), 3);
}

void TestNotices::emptyNoticeAndEmptyQueue()
{
    TestWindow w;
    w.start();
    w->OnShowNotices();
    QVERIFY(w.boxes().shown.isEmpty());
    w->QueueNotice("");
    QTRY_COMPARE(w.boxes().texts(), QByteArrayList{""});
}

void TestNotices::floodOfNoticesIsBounded()
{
    TestWindow w;
    w.start();
    // A notice arrives whenever a box is open, as from a friend that keeps sending them:
    // boxes nest only a few deep, and every notice is still shown.
    int next = 0;
    w.boxes().answer = [&](const MessageBoxRequest&) {
        if (next < 20) {
            w->QueueNotice(QByteArray::number(++next));
            QTest::qWait(20);
        }
        return int(IDOK);
    };
    w->QueueNotice("0");
    QTRY_COMPARE(w.boxes().shown.size(), 21);
    QCOMPARE(w.boxes().maxDepth, 3);
    QByteArrayList texts = w.boxes().texts();
    std::sort(texts.begin(), texts.end(),
              [](const QByteArray& a, const QByteArray& b) { return a.toInt() < b.toInt(); });
    QCOMPARE(texts.last(), QByteArray("20"));
    QCOMPARE(QSet<QByteArray>(texts.begin(), texts.end()).size(), 21);

    // Beyond what anyone reads, further notices are dropped.
    TestWindow quiet;
    quiet.start();
    for (int i = 0; i < 200; ++i)
        quiet->QueueNotice("n");
    QTRY_COMPARE(quiet.boxes().shown.size(), 64);
    QVERIFY(postedEventsDelivered());
    QCOMPARE(quiet.boxes().shown.size(), 64);
}

void TestNotices::noticeWhileAModalDialogIsOpen()
{
    TestWindow w;
    w.start();
    QString modalWhenShown;
    w.boxes().answer = [&](const MessageBoxRequest&) {
        if (QWidget* modal = QApplication::activeModalWidget())
            modalWhenShown = modal->windowTitle();
        return int(IDOK);
    };
    QTimer::singleShot(50, &w.dlg(), [&] { w->QueueNotice("from the friend"); });
    QTimer::singleShot(300, &w.dlg(), [] {
        if (QWidget* about = QApplication::activeModalWidget())
            about->close();
    });
    w->OnCommand(CMainDlg::ID_APP_ABOUT);
    // The notice was shown while the About box was open, which stayed open until closed.
    QCOMPARE(w.boxes().texts(), QByteArrayList{"from the friend"});
    QCOMPARE(modalWhenShown, QStringLiteral("About Duosurf"));
}

QTEST_MAIN(TestNotices)
#include "tst_notices.moc"
