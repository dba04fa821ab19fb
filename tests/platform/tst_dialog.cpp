#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

#include "platform/apppath.h"
#include "platform/dialog.h"
#include "platform/heldoutput.h"
#include "platform/messagebox.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

enum
{
    IDC_EDIT = 1001,
    IDC_LABEL = 1002,
    IDC_PORT = 1003,
    IDC_CHECK = 1004
};

class ExchangeDlg : public CDialog
{
public:
    QByteArray m_strEdit = "edit text";
    QByteArray m_strLabel = "label text";
    int m_nPort = 700;
    bool m_bCheck = true;
    QList<int> failedIds;

    template <class T>
    T* item(int id) const
    {
        return qobject_cast<T*>(GetDlgItem(id));
    }

protected:
    void CreateControls() override
    {
        const auto make = [this](QWidget* w, int id) { w->setObjectName(QString::number(id)); };
        make(new QLineEdit(this), IDC_EDIT);
        make(new QLabel(this), IDC_LABEL);
        make(new QLineEdit(this), IDC_PORT);
        make(new QCheckBox(this), IDC_CHECK);
    }
    void DoDataExchange(CDataExchange* pDX) override
    {
        DDX_Text(pDX, IDC_EDIT, m_strEdit);
        DDX_Text(pDX, IDC_LABEL, m_strLabel);
        DDX_Text(pDX, IDC_PORT, m_nPort);
        DDV_MinMaxInt(pDX, m_nPort, 1, 65535);
        DDX_Check(pDX, IDC_CHECK, m_bCheck);
    }
    void OnValidationFailed(int id, const QString&) override { failedIds.append(id); }
};

} // namespace

class TestDialog : public QObject
{
    Q_OBJECT

private slots:
    void exchangeBothWays();
    void exchangeAfterOutsideChange_data();
    void exchangeAfterOutsideChange();
    void exchangeWithReplacedControl();
    void outsideValuesShownPlainAndCut();
    void editTakesItsTextBeforeAnythingElse_data();
    void editTakesItsTextBeforeAnythingElse();
    void badNumberFailsExchange_data();
    void badNumberFailsExchange();
    void boxTimesOut_data();
    void boxTimesOut();
    void boxAnsweredYes();
    void boxTakesNoEarlyKeys_data();
    void boxTakesNoEarlyKeys();
    void boxShowsPlainBoundedText();
    void boxWrapsALongAddress_data();
    void boxWrapsALongAddress();
    void boxShowsHeadlineLargeAndPlain();
};

void TestDialog::outsideValuesShownPlainAndCut()
{
    ExchangeDlg dlg;
    QVERIFY(dlg.Create());
    auto* edit = dlg.item<QLineEdit>(IDC_EDIT);
    edit->setMaxLength(4 * 1024 * 1024);
    // A friend's address of 2 MiB and a text with markup.
    const QByteArray address = "http://x.example/" + QByteArray(2 * 1024 * 1024, 'a');
    dlg.m_strEdit = address;
    dlg.m_strLabel = "<table><tr><td><b>bold</b>";
    dlg.UpdateData(false);
    FlushHeldOutput();
    // The edit lays out what anyone can read of it, not megabytes.
    const QString shown = edit->text();
    QVERIFY(shown.size() <= 32 * 1024);
    QVERIFY(shown.endsWith(QChar(0x2026)));
    QVERIFY(QString::fromUtf8(address).startsWith(shown.chopped(1)));
    auto* label = dlg.item<QLabel>(IDC_LABEL);
    QCOMPARE(label->textFormat(), Qt::PlainText);
    QCOMPARE(label->text(), u"<table><tr><td><b>bold</b>"_s);
    // The member keeps the whole address while the edit shows what the exchange wrote.
    QVERIFY(dlg.UpdateData(true));
    QCOMPARE(dlg.m_strEdit, address);
    // What the user types is read back.
    edit->setText(u"typed"_s);
    QVERIFY(dlg.UpdateData(true));
    QCOMPARE(dlg.m_strEdit, QByteArray("typed"));
}

void TestDialog::exchangeBothWays()
{
    ExchangeDlg dlg;
    QVERIFY(dlg.Create());
    // OnInitDialog wrote the members into the controls.
    QCOMPARE(dlg.item<QLineEdit>(IDC_EDIT)->text(), u"edit text"_s);
    QCOMPARE(dlg.item<QLabel>(IDC_LABEL)->text(), u"label text"_s);
    QCOMPARE(dlg.item<QLineEdit>(IDC_PORT)->text(), u"700"_s);
    QVERIFY(dlg.item<QCheckBox>(IDC_CHECK)->isChecked());

    dlg.item<QLineEdit>(IDC_EDIT)->setText(u"caf\u00e9"_s);
    dlg.item<QLabel>(IDC_LABEL)->setText(u"new label"_s);
    dlg.item<QLineEdit>(IDC_PORT)->setText(u" 8080 "_s);
    dlg.item<QCheckBox>(IDC_CHECK)->setChecked(false);
    QVERIFY(dlg.UpdateData(true));
    QCOMPARE(dlg.m_strEdit, QByteArray("caf\xc3\xa9"));
    QCOMPARE(dlg.m_strLabel, QByteArray("new label"));
    QCOMPARE(dlg.m_nPort, 8080);
    QCOMPARE(dlg.m_bCheck, false);
    QVERIFY(dlg.failedIds.isEmpty());

    dlg.m_strLabel = "back";
    dlg.m_nPort = -1; // no validation while writing the controls
    dlg.m_bCheck = true;
    QVERIFY(dlg.UpdateData(false));
    QCOMPARE(dlg.item<QLabel>(IDC_LABEL)->text(), u"back"_s);
    QCOMPARE(dlg.item<QLineEdit>(IDC_PORT)->text(), u"-1"_s);
    QVERIFY(dlg.item<QCheckBox>(IDC_CHECK)->isChecked());
}

// Every exchange is cut short when neither the member nor the control changed since the
// last one; whatever changed in between, by the program or by the user, still counts.
void TestDialog::exchangeAfterOutsideChange_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QByteArray>("member");
    QTest::addColumn<bool>("save");
    QTest::addColumn<QString>("shownAfter");
    QTest::addColumn<QByteArray>("memberAfter");

    const QByteArray same;
    QTest::newRow("edit typed, written back") << int(IDC_EDIT) << u"typed"_s << same << false
                                              << u"edit text"_s << QByteArray("edit text");
    QTest::newRow("edit typed, read")
        << int(IDC_EDIT) << u"typed"_s << same << true << u"typed"_s << QByteArray("typed");
    QTest::newRow("edit member changed, written") << int(IDC_EDIT) << QString() << QByteArray("new")
                                                  << false << u"new"_s << QByteArray("new");
    QTest::newRow("edit member changed, read") << int(IDC_EDIT) << QString() << QByteArray("new")
                                               << true << u"edit text"_s << QByteArray("edit text");
    QTest::newRow("label set, written back") << int(IDC_LABEL) << u"set"_s << same << false
                                             << u"label text"_s << QByteArray("label text");
    QTest::newRow("label set, read")
        << int(IDC_LABEL) << u"set"_s << same << true << u"set"_s << QByteArray("set");
    // Bytes that are not UTF-8 stay as they are while the control shows them.
    QTest::newRow("edit member not UTF-8, written and read")
        << int(IDC_EDIT) << QString() << QByteArray("a\xff") << true << u"a\ufffd"_s
        << QByteArray("a\xff");
}

void TestDialog::exchangeAfterOutsideChange()
{
    QFETCH(int, id);
    QFETCH(QString, typed);
    QFETCH(QByteArray, member);
    QFETCH(bool, save);
    QFETCH(QString, shownAfter);
    QFETCH(QByteArray, memberAfter);

    ExchangeDlg dlg;
    QVERIFY(dlg.Create());
    // Twice, so that the second exchange finds everything unchanged.
    QVERIFY(dlg.UpdateData(false));
    QVERIFY(dlg.UpdateData(true));
    QByteArray& value = id == IDC_EDIT ? dlg.m_strEdit : dlg.m_strLabel;
    const auto shown = [&dlg, id] {
        return id == IDC_EDIT ? dlg.item<QLineEdit>(id)->text() : dlg.item<QLabel>(id)->text();
    };
    if (!typed.isNull()) {
        if (id == IDC_EDIT)
            dlg.item<QLineEdit>(id)->setText(typed);
        else
            dlg.item<QLabel>(id)->setText(typed);
    }
    if (!member.isNull()) {
        value = member;
        // A member that is not UTF-8 is written first, then read back as it is shown.
        if (save && !QString::fromUtf8(member).toUtf8().startsWith(member))
            QVERIFY(dlg.UpdateData(false));
    }
    QVERIFY(dlg.UpdateData(save));
    QCOMPARE(shown(), shownAfter);
    QCOMPARE(value, memberAfter);
    // A further exchange in either direction changes nothing.
    QVERIFY(dlg.UpdateData(!save));
    QVERIFY(dlg.UpdateData(save));
    QCOMPARE(shown(), shownAfter);
    QCOMPARE(value, memberAfter);
}

void TestDialog::exchangeWithReplacedControl()
{
    ExchangeDlg dlg;
    QVERIFY(dlg.Create());
    delete dlg.item<QLineEdit>(IDC_EDIT);
    QVERIFY(!dlg.GetDlgItem(IDC_EDIT));
    QVERIFY(dlg.UpdateData(false)); // no such control: nothing to exchange
    auto* replacement = new QLineEdit(&dlg);
    replacement->setObjectName(QString::number(IDC_EDIT));
    QCOMPARE(dlg.GetDlgItem(IDC_EDIT), replacement);
    QVERIFY(dlg.UpdateData(false));
    QCOMPARE(dlg.item<QLineEdit>(IDC_EDIT)->text(), u"edit text"_s);
    replacement->setText(u"typed"_s);
    QVERIFY(dlg.UpdateData(true));
    QCOMPARE(dlg.m_strEdit, QByteArray("typed"));
}

// An edit gets the text that an exchange wrote at the end of the pass; before then the
// exchange reads it back as written, and whatever reaches the edit first finds it there.
void TestDialog::editTakesItsTextBeforeAnythingElse_data()
{
    QTest::addColumn<QString>("step");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QByteArray>("member");

    QTest::newRow("loop runs") << u"loop"_s << u"written"_s << QByteArray("written");
    QTest::newRow("key typed") << u"key"_s << u"writtenx"_s << QByteArray("writtenx");
    QTest::newRow("text set later") << u"set"_s << u"later"_s << QByteArray("later");
    QTest::newRow("read back") << u"read"_s << u"written"_s << QByteArray("written");
    QTest::newRow("control handed out") << u"item"_s << u"written"_s << QByteArray("written");
    QTest::newRow("message box") << u"box"_s << u"written"_s << QByteArray("written");
}

void TestDialog::editTakesItsTextBeforeAnythingElse()
{
    QFETCH(QString, step);
    QFETCH(QString, shown);
    QFETCH(QByteArray, member);

    ExchangeDlg dlg;
    QVERIFY(dlg.Create());
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    QLineEdit* edit = dlg.item<QLineEdit>(IDC_EDIT);
    edit->setFocus();
    edit->end(false);
    dlg.m_strEdit = "written";
    QVERIFY(dlg.UpdateData(false));

    QString inBox;
    if (step == u"loop"_s) {
        QCoreApplication::processEvents();
    } else if (step == u"key"_s) {
        QTest::keyClick(edit, Qt::Key_X);
    } else if (step == u"set"_s) {
        edit->setText(u"later"_s);
    } else if (step == u"item"_s) {
        QCOMPARE(dlg.item<QLineEdit>(IDC_EDIT)->text(), shown);
    } else if (step == u"box"_s) {
        // The box's loop may run only once the edit shows its text.
        QTimer::singleShot(0, &dlg, [&inBox, edit] {
            inBox = edit->text();
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
                box->accept();
        });
        QtMessageBoxes boxes;
        boxes.show(&dlg, MessageBoxRequest{"box", MB_OK, std::chrono::milliseconds(3000)});
        QCOMPARE(inBox, shown);
    }
    QVERIFY(dlg.UpdateData(true));
    QCOMPARE(dlg.m_strEdit, member);
    QCoreApplication::processEvents();
    QCOMPARE(edit->text(), shown);
}

void TestDialog::badNumberFailsExchange_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("portAfter");

    QTest::newRow("not a number") << u"12ab"_s << 700;
    QTest::newRow("empty") << QString() << 700;
    // The number is taken over before its range check fails, as on the original platform.
    QTest::newRow("above range") << u"70000"_s << 70000;
    QTest::newRow("below range") << u"0"_s << 0;
}

void TestDialog::badNumberFailsExchange()
{
    QFETCH(QString, text);
    QFETCH(int, portAfter);
    ExchangeDlg dlg;
    QVERIFY(dlg.Create());
    dlg.item<QLineEdit>(IDC_PORT)->setText(text);
    dlg.item<QCheckBox>(IDC_CHECK)->setChecked(false);

    QVERIFY(!dlg.UpdateData(true));
    QCOMPARE(dlg.failedIds, QList<int>{IDC_PORT});
    QCOMPARE(dlg.m_nPort, portAfter);
    // The exchange stopped at the failure: the check box after it was not read.
    QCOMPARE(dlg.m_bCheck, true);
}

void TestDialog::boxTimesOut_data()
{
    QTest::addColumn<unsigned>("type");
    QTest::addColumn<int>("expected");

    QTest::newRow("yes/no gives No") << unsigned(MB_YESNO | MB_ICONQUESTION) << int(IDNO);
    QTest::newRow("ok gives OK") << unsigned(MB_OK) << int(IDOK);
}

void TestDialog::boxTimesOut()
{
    QFETCH(unsigned, type);
    QFETCH(int, expected);
    QtMessageBoxes boxes;
    QCOMPARE(boxes.show(nullptr, {"Load the friend's page?", type, 50ms}), expected);
}

void TestDialog::boxAnsweredYes()
{
    QString caption;
    QString text;
    QTimer::singleShot(0, this, [&caption, &text] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        caption = box->windowTitle();
        text = box->text();
        box->button(QMessageBox::Yes)->click();
    });
    QtMessageBoxes boxes;
    // The timeout only ends the test should the click go astray.
    const int answer = boxes.show(nullptr, {"Question?", MB_YESNO | MB_ICONQUESTION, 10s});
    QCOMPARE(answer, int(IDYES));
    QCOMPARE(caption, programTitle());
    QCOMPARE(text, u"Question?"_s);
}

void TestDialog::boxTakesNoEarlyKeys_data()
{
    QTest::addColumn<unsigned>("type");
    QTest::addColumn<int>("lateKey");
    QTest::addColumn<int>("expected");
    const unsigned question = MB_YESNO | MB_ICONQUESTION;
    QTest::newRow("Enter takes Yes, the default") << question << int(Qt::Key_Return) << int(IDYES);
    QTest::newRow("Enter takes No, the default")
        << (question | MB_DEFBUTTON2) << int(Qt::Key_Return) << int(IDNO);
    QTest::newRow("Esc is No") << question << int(Qt::Key_Escape) << int(IDNO);
    QTest::newRow("Enter closes a notice") << unsigned(MB_OK) << int(Qt::Key_Return) << int(IDOK);
}

void TestDialog::boxTakesNoEarlyKeys()
{
    QFETCH(unsigned, type);
    QFETCH(int, lateKey);
    QFETCH(int, expected);
    // The box runs its own loop: the keys are typed from a timer inside it.
    QPointer<QMessageBox> box;
    QElapsedTimer sinceShown;
    bool earlyKeyTaken = true;
    QTimer typist;
    typist.setInterval(10);
    connect(&typist, &QTimer::timeout, this, [&] {
        if (!box) {
            box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            sinceShown.start();
            // A key the user meant for the window behind, as the box appears.
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : box.data(),
                            Qt::Key_Escape);
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : box.data(),
                            Qt::Key_Return);
            earlyKeyTaken = !box->isVisible();
            return;
        }
        if (sinceShown.elapsed() < 700)
            return;
        typist.stop();
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : box.data(),
                        Qt::Key(lateKey));
    });
    typist.start();
    QtMessageBoxes boxes;
    // The timeout only ends the test should the keys go astray.
    const int answer = boxes.show(nullptr, {"Let it in?", type, 10s});
    QVERIFY(!earlyKeyTaken);
    QCOMPARE(answer, expected);
}

void TestDialog::boxShowsPlainBoundedText()
{
    QString text;
    Qt::TextFormat format = Qt::AutoText;
    QTimer::singleShot(0, this, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        // What the box holds, less the places where its long word may break.
        text = box->text().remove(QChar(0x200B));
        format = box->textFormat();
        box->button(QMessageBox::Ok)->click();
    });
    QtMessageBoxes boxes;
    const QByteArray markup = "<table><tr><td>" + QByteArray(100000, 'x');
    QCOMPARE(boxes.show(nullptr, {markup, MB_OK, 10s}), int(IDOK));
    QCOMPARE(format, Qt::PlainText);
    QVERIFY(text.startsWith(u"<table><tr><td>xxx"_s));
    QVERIFY(text.toUtf8().size() <= kMaxBoxText);
    QVERIFY(text.endsWith(QChar(0x2026)));
}

void TestDialog::boxWrapsALongAddress_data()
{
    QTest::addColumn<QByteArray>("headline");
    QTest::newRow("text only") << QByteArray();
    QTest::newRow("below a headline") << QByteArray("Pairing code:  042 917");
}

void TestDialog::boxWrapsALongAddress()
{
    QFETCH(QByteArray, headline);
    // A page's address as trackers make them: one word far wider than any screen.
    const QByteArray address = "http://example.test/" + QByteArray(1500, 'q') + "?id=\xc3\xa9nd";
    const QByteArray asked = "Your friend's browser shows another page:\n" + address;
    int labelWidth = 0;
    int labelWanted = 0;
    int boxWidth = 0;
    int screenWidth = 0;
    QString copied;
    QTimer::singleShot(0, this, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        const char* name = headline.isEmpty() ? "qt_msgbox_label" : "qt_msgbox_informativelabel";
        if (auto* label = box->findChild<QLabel*>(QLatin1String(name))) {
            labelWidth = label->width();
            labelWanted = label->minimumSizeHint().width();
        }
        boxWidth = box->frameGeometry().width();
        screenWidth = box->screen()->availableGeometry().width();
        QGuiApplication::clipboard()->clear();
        QTest::qWait(600);
        QTest::keySequence(box, QKeySequence::Copy);
        copied = QGuiApplication::clipboard()->text();
        box->button(QMessageBox::Ok)->click();
    });
    QtMessageBoxes boxes;
    MessageBoxRequest request{asked, MB_OK, 10s};
    request.headline = headline;
    QCOMPARE(boxes.show(nullptr, request), int(IDOK));
    // The whole address is shown, on as many lines as it takes, within the box and the screen.
    QVERIFY(labelWidth > 0);
    QVERIFY2(labelWanted <= labelWidth, qPrintable(u"%1 > %2"_s.arg(labelWanted).arg(labelWidth)));
    // (A headline is one line in a large font: on a tiny screen it alone may be wider.)
    if (headline.isEmpty())
        QVERIFY(boxWidth <= screenWidth);
    // Copied, it is the address as sent, with no mark of where its lines broke.
    const QString expected = headline.isEmpty() ? QString::fromUtf8(asked)
                                                : QString::fromUtf8(headline + "\n\n" + asked);
    QCOMPARE(copied, expected);
}

void TestDialog::boxShowsHeadlineLargeAndPlain()
{
    QString headline;
    QString below;
    bool plain = false;
    qreal textHeight = 0;
    qreal headlineHeight = 0;
    QTimer::singleShot(0, this, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        for (QLabel* label : box->findChildren<QLabel*>()) {
            if (label->text().startsWith(u"<b>Code"_s)) {
                headline = label->text();
                // Shown on one line: its spaces do not break.
                headline.replace(QChar::Nbsp, u'#');
                headlineHeight = QFontMetricsF(label->font()).height();
                plain = label->textFormat() == Qt::PlainText;
            } else if (label->text().startsWith(u"<i>Compare"_s)) {
                below = label->text();
                textHeight = QFontMetricsF(label->font()).height();
                plain = plain && label->textFormat() == Qt::PlainText;
            }
        }
        box->button(QMessageBox::No)->click();
    });
    QtMessageBoxes boxes;
    MessageBoxRequest request{"<i>Compare</i> it.", MB_YESNO | MB_ICONQUESTION, 10s};
    request.headline = "<b>Code</b> 123 456";
    QCOMPARE(boxes.show(nullptr, request), int(IDNO));
    // Both lines are there as written, markup and all, and the headline is the larger.
    QCOMPARE(headline, u"<b>Code</b>#123#456"_s);
    QCOMPARE(below, u"<i>Compare</i> it."_s);
    QVERIFY(plain);
    QVERIFY2(headlineHeight > textHeight * 1.5,
             qPrintable(QString::number(headlineHeight) + u" vs "_s + QString::number(textHeight)));
}

QTEST_MAIN(TestDialog)
#include "tst_dialog.moc"
