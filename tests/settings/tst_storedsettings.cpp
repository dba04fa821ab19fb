/*
 * Follows the friend's address and the two ports between the profile, the main window and the
 * settings dialog. One test writes keys to the profile, lets the window load them and compares its
 * members. The other opens the dialog through the window's own command, which does not return
 * until the dialog has ended, so the dialog is operated from a timer callback queued beforehand.
 * Afterwards the window, the profile and the listening socket have to agree on the outcome.
 */
#include <array>

#include <QFile>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include "link/listeningsocket.h"
#include "platform/profile.h"
#include "settings/ipaddressctrl.h"
#include "settings/profilekeys.h"
#include "settings/settingsdlg.h"
#include "support/testwindow.h"

// The six stored settings: loaded at start-up, and taken over from the Settings dialog.
using namespace Qt::StringLiterals;

using Bytes = QList<int>;
using Keys = QList<QPair<QByteArray, int>>;

namespace {

QLineEdit* edit(CSettingsDlg& dlg, int id)
{
    return qobject_cast<QLineEdit*>(dlg.GetDlgItem(id));
}

} // namespace

class TestStoredSettings : public QObject
{
    Q_OBJECT

private slots:
    void loadStoredSettings_data();
    void loadStoredSettings();
    void mainWindowTakesTheValuesOver_data();
    void mainWindowTakesTheValuesOver();
};

void TestStoredSettings::loadStoredSettings_data()
{
    // Keys written before loading; a missing key keeps its default.
    QTest::addColumn<Keys>("written");
    QTest::addColumn<Bytes>("friendIp");
    QTest::addColumn<int>("friendPort");
    QTest::addColumn<int>("myPort");
    QTest::newRow("no profile") << Keys{} << Bytes{0, 0, 0, 0} << 700 << 700;
    QTest::newRow("all six") << Keys{{"nField0", 10}, {"nField1", 1},      {"nField2", 2},
                                     {"nField3", 3},  {"friendPort", 801}, {"myPort", 902}}
                             << Bytes{10, 1, 2, 3} << 801 << 902;
    // Just the low eight bits survive: 300 is 256 + 44 and gives 44, -1 has all bits set and gives
    // 255, and 256 gives 0. The fourth key is not written and keeps its default of 0.
    QTest::newRow("address values keep their low byte")
        << Keys{{"nField0", 300}, {"nField1", -1}, {"nField2", 256}} << Bytes{44, 255, 0, 0} << 700
        << 700;
    // Loading does not apply the limits that the dialog sets for typed ports.
    QTest::newRow("ports taken unchecked")
        << Keys{{"friendPort", 123456}, {"myPort", -5}} << Bytes{0, 0, 0, 0} << 123456 << -5;
}

void TestStoredSettings::loadStoredSettings()
{
    QFETCH(Keys, written);
    QFETCH(Bytes, friendIp);
    QFETCH(int, friendPort);
    QFETCH(int, myPort);

    TestWindow window;
    // Removing the file first leaves the profile with the keys of this row alone, and with no file
    // at all for the row without keys.
    QFile::remove(window.profile().path());
    for (const auto& [key, value] : written)
        window.profile().WriteProfileInt(kSettingsSection, key, value);
    window->LoadStoredSettings();

    const std::array<quint8, 4>& ip = window->m_byFriendIp;
    QCOMPARE((Bytes{ip[0], ip[1], ip[2], ip[3]}), friendIp);
    QCOMPARE(window->m_nFriendPort, friendPort);
    QCOMPARE(window->m_nMyPort, myPort);
}

void TestStoredSettings::mainWindowTakesTheValuesOver_data()
{
    QTest::addColumn<bool>("ok");
    QTest::addColumn<bool>("newOwnPort");
    QTest::newRow("OK, new own port") << true << true;
    QTest::newRow("OK, same own port") << true << false;
    QTest::newRow("Esc") << false << true;
}

void TestStoredSettings::mainWindowTakesTheValuesOver()
{
    QFETCH(bool, ok);
    QFETCH(bool, newOwnPort);

    TestWindow::Options options;
    options.friendIp = {192, 168, 5, 9};
    options.friendPort = 800;
    TestWindow window(options);
    window.start();
    const int oldPort = window.myPort();
    QVERIFY(window->m_pListenSocket);
    QCOMPARE(window->m_pListenSocket->localPort(), oldPort);
    // A QPointer turns null when its object is destroyed, which later tells whether the listener
    // was replaced or kept.
    const QPointer<CListeningSocket> oldListener = window->m_pListenSocket.get();
    const int newPort = newOwnPort ? freeLoopbackPort() : oldPort;

    bool sawDialog = false;
    // Queued before the command is issued, because the call below holds this function up while the
    // dialog is open. The callback runs from the event loop that is active meanwhile.
    QTimer::singleShot(0, &window.dlg(), [&] {
        auto* dlg = window->findChild<CSettingsDlg*>();
        // Without a dialog, sawDialog stays false and the check after the command reports it.
        if (!dlg)
            return;
        sawDialog = dlg->isVisible() &&
                    edit(*dlg, CSettingsDlg::IDC_MY_PORT)->text() == QString::number(oldPort);
        dlg->m_ctlFriendIp->SetAddress(0x0A010203u);
        edit(*dlg, CSettingsDlg::IDC_FRIEND_PORT)->setText(u"801"_s);
        edit(*dlg, CSettingsDlg::IDC_MY_PORT)->setText(QString::number(newPort));
        // The link changes the friend meanwhile; the dialog's values win when it closes.
        window->m_byFriendIp = {1, 2, 3, 4};
        window->m_nFriendPort = 999;
        if (ok)
            QTest::mouseClick(dlg->GetDlgItem(IDOK), Qt::LeftButton);
        else
            QTest::keyClick(edit(*dlg, CSettingsDlg::IDC_MY_PORT), Qt::Key_Escape);
    });
    window->OnCommand(CMainDlg::ID_TOOLS_SETTINGS);
    QVERIFY(sawDialog);
    // The window must not keep the closed dialog among its children.
    QVERIFY(!window->findChild<CSettingsDlg*>());

    const auto byte = [&](const char* key) {
        return window.profile().GetProfileInt(kSettingsSection, key, -1);
    };
    if (ok) {
        QCOMPARE(window->m_byFriendIp, (std::array<quint8, 4>{10, 1, 2, 3}));
        QCOMPARE(window->m_nFriendPort, 801);
        QCOMPARE(window->m_nMyPort, newPort);
        QCOMPARE((Bytes{byte("nField0"), byte("nField1"), byte("nField2"), byte("nField3")}),
                 (Bytes{10, 1, 2, 3}));
        QCOMPARE(byte("friendPort"), 801);
        QCOMPARE(byte("myPort"), newPort);
    } else {
        QCOMPARE(window->m_byFriendIp, (std::array<quint8, 4>{192, 168, 5, 9}));
        QCOMPARE(window->m_nFriendPort, 800);
        QCOMPARE(window->m_nMyPort, oldPort);
        QCOMPARE(byte("nField0"), 192);
        QCOMPARE(byte("friendPort"), 800);
        QCOMPARE(byte("myPort"), oldPort);
    }

    // Only a changed own port reopens the listener, on the new port.
    const bool reopened = ok && newOwnPort;
    QCOMPARE(oldListener.isNull(), reopened);
    QVERIFY(window->m_pListenSocket);
    QCOMPARE(window->m_pListenSocket->localPort(), reopened ? newPort : oldPort);
}

QTEST_MAIN(TestStoredSettings)
#include "tst_storedsettings.moc"
