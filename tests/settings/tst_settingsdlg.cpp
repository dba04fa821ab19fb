/*
 * Opens a real settings dialog, works its controls with clicks and keys, and compares the outcome
 * with the dialog's members, its result and the profile file. Each test row gets its own temporary
 * folder, in which the profile file does not exist yet, so the mere presence of that file shows
 * that something was stored. A common opener sets the friend's address and both ports before the
 * dialog is created, and remembers the scripted browser that the dialog asks for. Two tests need
 * no dialog: they check the formatting of an address list and the listing of the machine's own
 * addresses.
 */
#include <algorithm>
#include <memory>

#include <QFile>
#include <QGroupBox>
#include <QImage>
#include <QLineEdit>
#include <QLabel>
#include <QNetworkInterface>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolTip>

#include "platform/apppath.h"
#include "platform/messagebox.h"
#include "platform/profile.h"
#include "settings/ipaddressctrl.h"
#include "settings/profilekeys.h"
#include "settings/settingsdlg.h"
#include "settings/socketlibraryguard.h"
#include "support/scriptedbrowser.h"
#include "support/testwindow.h"

using namespace Qt::StringLiterals;

using Bytes = QList<int>;

// QTest runs the private slots as tests in the order of their declaration. A slot whose name ends
// in _data supplies the rows for the slot of the same name without that ending, and init() and
// cleanup() run around each row, so no row sees what another one stored.
class TestSettingsDlg : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void opensWithTheGivenValues();
    void okStoresAllSixInOrder_data();
    void okStoresAllSixInOrder();
    void cancelStoresNothing_data();
    void cancelStoresNothing();
    void portValidation_data();
    void portValidation();
    void cancelAfterRejectedOk();
    void emptyAddressFieldsStoreZero_data();
    void emptyAddressFieldsStoreZero();
    void helpPageIsAFileUrl();
    void enterInHelpIsThePagesEscCancels_data();
    void enterInHelpIsThePagesEscCancels();
    void groupBoxesHoldTheirControls();

    void addressListFormat_data();
    void addressListFormat();
    void ownAddressesAreTheInterfaces();

private:
    // A shown dialog with the friend at 192.168.5.9:800 and the own port 1234.
    std::unique_ptr<CSettingsDlg> open();
    QLineEdit* edit(CSettingsDlg& dlg, int id);
    QList<QLineEdit*> addressFields(CSettingsDlg& dlg);
    // The keys of the settings section in file order.
    QList<QByteArray> storedKeys() const;
    // The default of -1 stands for a missing key. None of the values the tests expect is -1, so a
    // key that was not written fails the comparison.
    int stored(const char* key) const
    {
        return m_profile->GetProfileInt(kSettingsSection, key, -1);
    }

    // Declared before the profile, so that the folder outlives it when the members are destroyed
    // in reverse order.
    std::unique_ptr<QTemporaryDir> m_dir;
    // The dialogs get a raw pointer to this profile, so it has to outlive them. They are locals of
    // the tests and are gone before cleanup() runs.
    std::unique_ptr<IniProfile> m_profile;
    // Not owned. It points to the browser handed to the dialog that open() made last, and may be
    // used only while that browser exists.
    ScriptedBrowser* m_browser = nullptr;
};

void TestSettingsDlg::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    // When this check fails in init(), QTest skips the row instead of running it without a usable
    // folder.
    QVERIFY(m_dir->isValid());
    m_profile = std::make_unique<IniProfile>(m_dir->filePath(u"Duosurf.ini"_s));
    // A pointer left from the previous row would outlive its browser. Starting from null also lets
    // a test see whether this row's dialog asked for a browser at all.
    m_browser = nullptr;
}

void TestSettingsDlg::cleanup()
{
    // The profile goes first, because destroying the QTemporaryDir removes the folder together
    // with the file in it.
    m_profile.reset();
    m_dir.reset();
}

// Returns null when Create() fails, so each caller checks the result before using it.
std::unique_ptr<CSettingsDlg> TestSettingsDlg::open()
{
    // The dialog creates its browser through this factory. The raw pointer has to be taken before
    // the move, since browser is empty afterwards.
    auto makeBrowser = [this](QWidget* parent) {
        auto browser = std::make_unique<ScriptedBrowser>(parent);
        m_browser = browser.get();
        return std::unique_ptr<CWebBrowser2>(std::move(browser));
    };
    auto dlg = std::make_unique<CSettingsDlg>(m_profile.get(), makeBrowser);
    // These are set ahead of Create(), so that the controls can show them from the start. The
    // tests that cancel expect to find the same values again.
    dlg->m_byFriendIp = {192, 168, 5, 9};
    dlg->m_nFriendPort = 800;
    dlg->m_nMyPort = 1234;
    if (!dlg->Create())
        return nullptr;
    return dlg;
}

QLineEdit* TestSettingsDlg::edit(CSettingsDlg& dlg, int id)
{
    // The cast gives null for a control of another type, so id has to name one of the port edits.
    return qobject_cast<QLineEdit*>(dlg.GetDlgItem(id));
}

QList<QLineEdit*> TestSettingsDlg::addressFields(CSettingsDlg& dlg)
{
    QList<QLineEdit*> fields;
    for (int i = 0; i < 4; ++i)
        fields.append(dlg.GetDlgItem(CSettingsDlg::IDC_FRIEND_IP)
                          ->findChild<QLineEdit*>(u"field%1"_s.arg(i)));
    return fields;
}

QList<QByteArray> TestSettingsDlg::storedKeys() const
{
    // The file is read directly, because asking the profile for single values would show neither
    // the order of the keys nor surplus ones. A file that cannot be opened gives an empty list.
    QFile file(m_profile->path());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<QByteArray> keys;
    bool inSection = false;
    for (const QByteArray& raw : file.readAll().split('\n')) {
        // Trimming also removes a carriage return that the split at the line feed leaves, which
        // would spoil the comparison of the section header.
        const QByteArray line = raw.trimmed();
        // Each header decides anew whether the keys after it count, so the keys of other sections
        // are left out wherever they stand.
        if (line.startsWith('['))
            inSection = line == "[" + QByteArray(kSettingsSection) + "]";
        else if (inSection && line.contains('='))
            keys.append(line.left(line.indexOf('=')).trimmed());
    }
    return keys;
}

void TestSettingsDlg::opensWithTheGivenValues()
{
    const auto dlg = open();
    QVERIFY(dlg);
    QVERIFY(dlg->isVisible());

    QStringList shown;
    for (QLineEdit* field : addressFields(*dlg))
        shown.append(field->text());
    QCOMPARE(shown, (QStringList{u"192"_s, u"168"_s, u"5"_s, u"9"_s}));
    QCOMPARE(edit(*dlg, CSettingsDlg::IDC_FRIEND_PORT)->text(), u"800"_s);
    QCOMPARE(edit(*dlg, CSettingsDlg::IDC_MY_PORT)->text(), u"1234"_s);

    // The template's text gives way to the list, or to nothing when there is none.
    QByteArray own;
    // When no address is found, own stays empty, so the comparisons below also hold on a machine
    // without a network.
    CSocketLibraryGuard().ListLocalAddresses(own);
    auto* ownLabel = qobject_cast<QLabel*>(dlg->GetDlgItem(CSettingsDlg::IDC_OWN_ADDRESSES));
    QVERIFY(ownLabel);
    QCOMPARE(ownLabel->text().toUtf8(), own);
    QCOMPARE(dlg->m_strOwnAddresses, own);
    // Opening the dialog must not write anything by itself.
    QVERIFY(!QFile::exists(m_profile->path()));
}

void TestSettingsDlg::okStoresAllSixInOrder_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("OK button") << u"button"_s;
    QTest::newRow("Enter in a port") << u"port"_s;
    QTest::newRow("Enter in the address") << u"address"_s;
}

void TestSettingsDlg::okStoresAllSixInOrder()
{
    QFETCH(QString, how);
    const auto dlg = open();
    QVERIFY(dlg);
    // The first byte of the address is the highest one of the number: 0x0A, 0x01, 0x02, 0x03 is
    // 10.1.2.3.
    dlg->m_ctlFriendIp->SetAddress(0x0A010203u);
    // Both ports differ from the opening values 800 and 1234 and from each other, so neither a
    // stale value nor a mix-up of the two can pass.
    edit(*dlg, CSettingsDlg::IDC_FRIEND_PORT)->setText(u"801"_s);
    edit(*dlg, CSettingsDlg::IDC_MY_PORT)->setText(u"902"_s);

    if (how == u"button")
        QTest::mouseClick(dlg->GetDlgItem(IDOK), Qt::LeftButton);
    else if (how == u"port")
        QTest::keyClick(edit(*dlg, CSettingsDlg::IDC_MY_PORT), Qt::Key_Return);
    else
        QTest::keyClick(addressFields(*dlg)[2], Qt::Key_Return);

    QVERIFY(!dlg->isVisible());
    QCOMPARE(dlg->result(), int(IDOK));
    // Comparing the whole list checks the order, with the own port ahead of the friend's, and also
    // catches a missing, additional or repeated key.
    QCOMPARE(storedKeys(), (QList<QByteArray>{"nField0", "nField1", "nField2", "nField3", "myPort",
                                              "friendPort"}));
    QCOMPARE((Bytes{stored("nField0"), stored("nField1"), stored("nField2"), stored("nField3")}),
             (Bytes{10, 1, 2, 3}));
    QCOMPARE(stored("myPort"), 902);
    QCOMPARE(stored("friendPort"), 801);
    // After OK the members hold the new values too, so a caller can read them from the closed
    // dialog.
    QCOMPARE(dlg->m_byFriendIp, (std::array<quint8, 4>{10, 1, 2, 3}));
    QCOMPARE(dlg->m_nFriendPort, 801);
    QCOMPARE(dlg->m_nMyPort, 902);
}

void TestSettingsDlg::cancelStoresNothing_data()
{
    QTest::addColumn<bool>("closeBox");
    QTest::newRow("Esc") << false;
    QTest::newRow("close box") << true;
}

void TestSettingsDlg::cancelStoresNothing()
{
    QFETCH(bool, closeBox);
    const auto dlg = open();
    QVERIFY(dlg);
    // All three settings are changed first, so that taking over any one of them in spite of the
    // cancel would be noticed.
    dlg->m_ctlFriendIp->SetAddress(0x0A010203u);
    edit(*dlg, CSettingsDlg::IDC_FRIEND_PORT)->setText(u"801"_s);
    edit(*dlg, CSettingsDlg::IDC_MY_PORT)->setText(u"902"_s);

    // Closing the window has to end the dialog with the same result as Esc.
    if (closeBox)
        dlg->close();
    else
        QTest::keyClick(edit(*dlg, CSettingsDlg::IDC_FRIEND_PORT), Qt::Key_Escape);

    QVERIFY(!dlg->isVisible());
    QCOMPARE(dlg->result(), int(IDCANCEL));
    QVERIFY(!QFile::exists(m_profile->path()));
    QCOMPARE(dlg->m_byFriendIp, (std::array<quint8, 4>{192, 168, 5, 9}));
    QCOMPARE(dlg->m_nFriendPort, 800);
    QCOMPARE(dlg->m_nMyPort, 1234);
}

void TestSettingsDlg::portValidation_data()
{
    QTest::addColumn<QString>("friendText");
    QTest::addColumn<QString>("myText");
    // The control that fails, or 0 when both pass.
    QTest::addColumn<int>("failing");
    QTest::addColumn<QString>("reason");

    const int f = CSettingsDlg::IDC_FRIEND_PORT;
    const int m = CSettingsDlg::IDC_MY_PORT;
    // The text holds a letter o between the digits, so it is refused as not being a number, before
    // any question of range.
    QTest::newRow("friend's port not a number") << u"8o0"_s << u"900"_s << f << u"whole number"_s;
    QTest::newRow("friend's port empty") << u""_s << u"900"_s << f << u"whole number"_s;
    QTest::newRow("friend's port 100000") << u"100000"_s << u"900"_s << f << u"0 to 99999"_s;
    // A minus sign still makes a whole number, so this input is refused with the message about the
    // range.
    QTest::newRow("friend's port -1") << u"-1"_s << u"900"_s << f << u"0 to 99999"_s;
    QTest::newRow("own port not a number") << u"801"_s << u"9OO"_s << m << u"whole number"_s;
    // The own port ends at 99990, nine below the friend's limit. 99991 is the first value refused,
    // while the row with the upper limits shows that 99990 passes.
    QTest::newRow("own port 99991") << u"801"_s << u"99991"_s << m << u"0 to 99990"_s;
    // The same number is accepted as the friend's port and refused as the own port, which shows
    // that each field has its own limit.
    QTest::newRow("own port 99999") << u"99999"_s << u"99999"_s << m << u"0 to 99990"_s;
    QTest::newRow("upper limits") << u"99999"_s << u"99990"_s << 0 << QString();
    QTest::newRow("lower limits") << u"0"_s << u"0"_s << 0 << QString();
    // The limits are not those of a 16-bit port number: 65536 and 70000 are accepted and stored as
    // typed.
    QTest::newRow("above 65535") << u"65536"_s << u"70000"_s << 0 << QString();
}

// A row with a failing control takes two rounds: OK is refused, the field is corrected, and OK is
// pressed again in the same dialog. Both kinds of row then meet in the same final checks.
void TestSettingsDlg::portValidation()
{
    QFETCH(QString, friendText);
    QFETCH(QString, myText);
    QFETCH(int, failing);
    QFETCH(QString, reason);

    const auto dlg = open();
    QVERIFY(dlg);
    QLineEdit* friendPort = edit(*dlg, CSettingsDlg::IDC_FRIEND_PORT);
    QLineEdit* myPort = edit(*dlg, CSettingsDlg::IDC_MY_PORT);
    friendPort->setText(friendText);
    myPort->setText(myText);
    QTest::mouseClick(dlg->GetDlgItem(IDOK), Qt::LeftButton);

    if (failing != 0) {
        QVERIFY(dlg->isVisible());
        QVERIFY(!QFile::exists(m_profile->path()));
        // The focus goes to the refused field, so that the user can correct it at once.
        QCOMPARE(dlg->focusWidget(), dlg->GetDlgItem(failing));
        QVERIFY(QToolTip::isVisible());
        QVERIFY2(QToolTip::text().contains(reason), qPrintable(QToolTip::text()));
        // Nothing of the rejected input is taken over.
        QCOMPARE(dlg->m_nFriendPort, 800);
        QCOMPARE(dlg->m_nMyPort, 1234);

        // 4242 lies within both limits, so the second OK has to pass. The expected text is
        // replaced along with it: the row with 8o0 ends with 4242 for the friend and 900 for the
        // own port.
        edit(*dlg, failing)->setText(u"4242"_s);
        QTest::mouseClick(dlg->GetDlgItem(IDOK), Qt::LeftButton);
        (failing == CSettingsDlg::IDC_FRIEND_PORT ? friendText : myText) = u"4242"_s;
    }

    QVERIFY(!dlg->isVisible());
    QCOMPARE(dlg->result(), int(IDOK));
    QCOMPARE(storedKeys().size(), 6);
    QCOMPARE(stored("friendPort"), friendText.toInt());
    QCOMPARE(stored("myPort"), myText.toInt());
    QCOMPARE(dlg->m_nFriendPort, friendText.toInt());
    QCOMPARE(dlg->m_nMyPort, myText.toInt());
}

void TestSettingsDlg::cancelAfterRejectedOk()
{
    const auto dlg = open();
    QVERIFY(dlg);
    dlg->m_ctlFriendIp->SetAddress(0x0A010203u);
    edit(*dlg, CSettingsDlg::IDC_FRIEND_PORT)->setText(u"555"_s);
    // Only the own port is out of range here. The valid address and friend's port must not be
    // taken over either when OK is refused, which the checks after Esc prove.
    edit(*dlg, CSettingsDlg::IDC_MY_PORT)->setText(u"99991"_s);
    QTest::mouseClick(dlg->GetDlgItem(IDOK), Qt::LeftButton);
    QVERIFY(dlg->isVisible());

    QTest::keyClick(edit(*dlg, CSettingsDlg::IDC_MY_PORT), Qt::Key_Escape);
    QVERIFY(!dlg->isVisible());
    QCOMPARE(dlg->result(), int(IDCANCEL));
    QVERIFY(!QFile::exists(m_profile->path()));
    QCOMPARE(dlg->m_byFriendIp, (std::array<quint8, 4>{192, 168, 5, 9}));
    QCOMPARE(dlg->m_nFriendPort, 800);
    QCOMPARE(dlg->m_nMyPort, 1234);
}

void TestSettingsDlg::emptyAddressFieldsStoreZero_data()
{
    QTest::addColumn<QStringList>("typed");
    QTest::addColumn<Bytes>("bytes");
    QTest::newRow("all empty") << QStringList{u""_s, u""_s, u""_s, u""_s} << Bytes{0, 0, 0, 0};
    // Each empty field counts as 0 in its own place, so 10, empty, 3, empty is stored as 10.0.3.0.
    QTest::newRow("some empty") << QStringList{u"10"_s, u""_s, u"3"_s, u""_s} << Bytes{10, 0, 3, 0};
}

void TestSettingsDlg::emptyAddressFieldsStoreZero()
{
    QFETCH(QStringList, typed);
    QFETCH(Bytes, bytes);
    const auto dlg = open();
    QVERIFY(dlg);
    const QList<QLineEdit*> fields = addressFields(*dlg);
    for (int i = 0; i < 4; ++i)
        fields[i]->setText(typed[i]);
    QTest::mouseClick(dlg->GetDlgItem(IDOK), Qt::LeftButton);

    QCOMPARE(dlg->result(), int(IDOK));
    // The stored values and the dialog's bytes are both put into lists of int, so that one
    // expected list serves for the two comparisons.
    QCOMPARE((Bytes{stored("nField0"), stored("nField1"), stored("nField2"), stored("nField3")}),
             bytes);
    QCOMPARE((Bytes{dlg->m_byFriendIp[0], dlg->m_byFriendIp[1], dlg->m_byFriendIp[2],
                    dlg->m_byFriendIp[3]}),
             bytes);
}

void TestSettingsDlg::helpPageIsAFileUrl()
{
    // The application folder is global. It is put back right after open(), ahead of the first
    // check that could leave the function early.
    const QByteArray saved = g_szAppFolder;
    // The space is there for the conversion to a URL, where it has to appear as %20.
    setAppFolder("/opt/duo surf");
    const auto dlg = open();
    setAppFolder(saved);
    QVERIFY(dlg);

    QVERIFY(m_browser);
    // Comparing the complete list of calls also shows that the page is loaded once and nothing
    // else is asked of the browser.
    QCOMPARE(m_browser->calls, QList<QByteArray>{"Navigate file:///opt/duo%20surf/bn/HelpEn.htm"});
    QCOMPARE(dlg->m_wndHelp, m_browser);
    QCOMPARE(dlg->GetDlgItem(CSettingsDlg::IDC_HELP), m_browser->widget());
}

void TestSettingsDlg::enterInHelpIsThePagesEscCancels_data()
{
    QTest::addColumn<int>("key");
    // The result the key ends the dialog with, 0 for none.
    QTest::addColumn<int>("result");
    // With the focus in the help page, Enter must not act as OK: the dialog stays open and its
    // result stays 0.
    QTest::newRow("Enter") << int(Qt::Key_Return) << 0;
    QTest::newRow("Esc") << int(Qt::Key_Escape) << int(IDCANCEL);
}

void TestSettingsDlg::enterInHelpIsThePagesEscCancels()
{
    QFETCH(int, key);
    QFETCH(int, result);
    const auto dlg = open();
    QVERIFY(dlg);
    // Keyboard input belongs to the active window, so the dialog has to be active before the page
    // takes the focus.
    QVERIFY(QTest::qWaitForWindowActive(dlg.get()));
    QWidget* help = dlg->GetDlgItem(CSettingsDlg::IDC_HELP);
    QVERIFY(help);
    help->setFocus();
    QCOMPARE(dlg->focusWidget(), help);

    QTest::keyClick(help, Qt::Key(key));
    QCOMPARE(dlg->isVisible(), result == 0);
    QCOMPARE(dlg->result(), result);
    QVERIFY(!QFile::exists(m_profile->path()));
}

namespace {

bool isBackground(QRgb pixel, QRgb background)
{
    // The differences of the three colour channels are added up, and a small sum still counts as
    // background. A pixel that is off by 7 in each channel gives 21 and is background; off by 8
    // gives 24 and is not.
    return qAbs(qRed(pixel) - qRed(background)) + qAbs(qGreen(pixel) - qGreen(background)) +
               qAbs(qBlue(pixel) - qBlue(background)) <
           24;
}

// The rows of a group box's picture that its frame draws across: where nearly all of the
// middle half differs from the background.
QList<int> frameRows(const QImage& image, QRgb background)
{
    QList<int> rows;
    for (int y = 0; y < image.height(); ++y) {
        int drawn = 0;
        // Looking at the middle half keeps the corners and sides of the frame out of the count. In
        // a picture 200 wide, columns 50 to 149 are examined, and a row needs 90 drawn pixels to
        // count.
        const int from = image.width() / 4;
        const int to = image.width() * 3 / 4;
        for (int x = from; x < to; ++x)
            drawn += isBackground(image.pixel(x, y), background) ? 0 : 1;
        if (drawn * 10 >= (to - from) * 9)
            rows.append(y);
    }
    // The rows are in ascending order, so the caller can take the first for the top line and the
    // last for the bottom line.
    return rows;
}

} // namespace

void TestSettingsDlg::groupBoxesHoldTheirControls()
{
    const auto dlg = open();
    QVERIFY(dlg);
    QVERIFY(QTest::qWaitForWindowExposed(dlg.get()));
    const QList<QGroupBox*> boxes = dlg->findChildren<QGroupBox*>();
    QCOMPARE(boxes.size(), 2);
    for (QGroupBox* box : boxes) {
        const QImage image = box->grab().toImage();
        // The picture is in device pixels. At a ratio of 2, a box 100 high gives 200 rows, so rows
        // are divided by the ratio to get back to widget coordinates, and text widths are
        // multiplied by it.
        const qreal ratio = image.devicePixelRatio();
        const QRgb background = dlg->palette().color(QPalette::Window).rgb();
        const QList<int> rows = frameRows(image, background);
        // Two rows are the least that a top and a bottom line can give; first() and last() also
        // need a list that is not empty.
        QVERIFY2(rows.size() >= 2, qPrintable(box->title()));
        // Back to the box's own pixels, in the dialog's coordinates.
        const int top = box->y() + int(rows.first() / ratio);
        // For a box at y 40, a ratio of 2 and a last row of 181, this is 40 + 90 = 130.
        const int bottom = box->y() + int(rows.last() / ratio);

        // The title stands on the top line: its letters reach above and below it.
        int textTop = -1;
        // Both stay at -1 until a dark pixel turns up. After that textTop keeps its row, while
        // textBottom moves on to the last such row.
        int textBottom = -1;
        const int titleWidth = int(box->fontMetrics().horizontalAdvance(box->title()) * ratio) +
                               int(2 * box->fontMetrics().averageCharWidth() * ratio);
        // The search ends at half the height, so that the bottom line cannot be taken for a part
        // of the title.
        for (int y = 0; y < image.height() / 2; ++y) {
            // The minimum keeps x inside the picture when the title with its extra room is wider
            // than the box.
            for (int x = 0; x < std::min(titleWidth, image.width()); ++x) {
                if (qGray(image.pixel(x, y)) < 96) {
                    if (textTop < 0)
                        textTop = y;
                    textBottom = y;
                }
            }
        }
        QVERIFY2(textTop >= 0, qPrintable(box->title()));
        QVERIFY2(box->y() + textTop / ratio < top && top < box->y() + textBottom / ratio,
                 qPrintable(u"%1: title %2..%3, line %4"_s.arg(box->title())
                                .arg(box->y() + textTop / ratio)
                                .arg(box->y() + textBottom / ratio)
                                .arg(top)));

        // Every control in the box lies between its top and bottom lines.
        int inside = 0;
        // The controls are children of the dialog and not of the group boxes, so the position of
        // their centre decides which box they belong to. The edits inside the address control are
        // not direct children and are not counted.
        for (QWidget* child : dlg->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (child == box || !child->isVisible() || qobject_cast<QGroupBox*>(child) ||
                !box->geometry().contains(child->geometry().center()))
                continue;
            ++inside;
            const QRect r = child->geometry();
            // QRect::bottom() is the last row that still belongs to the control, so the strict
            // comparisons keep the control off both lines.
            QVERIFY2(r.top() > top && r.bottom() < bottom,
                     qPrintable(u"%1: control %2..%3, lines %4 and %5"_s.arg(box->title())
                                    .arg(r.top())
                                    .arg(r.bottom())
                                    .arg(top)
                                    .arg(bottom)));
            QVERIFY(box->geometry().adjusted(1, 0, -1, 0).contains(r));
        }
        // The port edit and its label, the address and its label.
        QCOMPARE(inside, 4);
    }
}

void TestSettingsDlg::addressListFormat_data()
{
    QTest::addColumn<QList<IPv4Address>>("addresses");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("none") << QList<IPv4Address>{} << QByteArray();
    // The larger address comes first, which shows that the list is not sorted. A line feed ends
    // each address, the last one included.
    QTest::newRow("two, in their order") << QList<IPv4Address>{{192, 168, 0, 5}, {10, 0, 0, 7}}
                                         << QByteArray("192.168.0.5\n10.0.0.7\n");
    QTest::newRow("extremes") << QList<IPv4Address>{{0, 0, 0, 0}, {255, 255, 255, 255}}
                              << QByteArray("0.0.0.0\n255.255.255.255\n");
}

void TestSettingsDlg::addressListFormat()
{
    QFETCH(QList<IPv4Address>, addresses);
    QFETCH(QByteArray, text);
    QCOMPARE(formatAddressList(addresses), text);
}

void TestSettingsDlg::ownAddressesAreTheInterfaces()
{
    // Qt reads the interfaces its own way; both must find the same non-loopback addresses.
    QList<QByteArray> expected;
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& iface : interfaces) {
        if (iface.flags() & QNetworkInterface::IsLoopBack)
            continue;
        const QList<QNetworkAddressEntry> entries = iface.addressEntries();
        for (const QNetworkAddressEntry& entry : entries) {
            if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol)
                expected.append(entry.ip().toString().toUtf8());
        }
    }

    // The text put in beforehand shows that a call which finds no address returns false and leaves
    // its argument as it was.
    QByteArray text = "left alone";
    const bool listed = CSocketLibraryGuard().ListLocalAddresses(text);
    QCOMPARE(listed, !expected.isEmpty());
    if (!listed) {
        QCOMPARE(text, QByteArray("left alone"));
        return;
    }
    QVERIFY(text.endsWith('\n'));
    // The final line feed is cut off first, since split() would otherwise add an empty line at the
    // end.
    QList<QByteArray> lines = text.chopped(1).split('\n');
    // The two sources may name the interfaces in a different order, so both lists are sorted as
    // text. Duplicates stay in and have to match in number.
    std::sort(lines.begin(), lines.end());
    std::sort(expected.begin(), expected.end());
    QCOMPARE(lines, expected);
}

// This supplies main() with the application object that widgets need. The moc output is included
// after it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestSettingsDlg)
#include "tst_settingsdlg.moc"
