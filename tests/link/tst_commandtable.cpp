/*
 * Pins down how the text of a command is read: which command its prefix names, what is left as
 * payload, which integer a text begins with and whether it holds blocked text. Apart from the
 * check of the table itself, the tests are data-driven: a slot ending in _data fills rows, and Qt
 * Test runs the slot of the same name once per row. The tests share no state, so a slot or a row
 * can be run alone. A new case usually needs only a new row.
 */
#include <climits>

#include <QTest>

#include "link/commandtable.h"

// Qt Test finds the private slots through the meta-object. As the class is declared in a source
// file, the .moc include at the end is needed to build it.
class TestCommandTable : public QObject
{
    Q_OBJECT

private slots:
    void tableOrder();
    void classify_data();
    void classify();
    void leadingInteger_data();
    void leadingInteger();
    void blockedText_data();
    void blockedText();
};

// The receiver tests the prefixes in this order; since none begins another, the order must not
// matter, which a new row could break.
void TestCommandTable::tableOrder()
{
    // The whole list is compared, so a row added to the table, removed or moved fails here until
    // this list follows.
    const QByteArrayList expected{
        "CloseDownConnection", "SetText:", "SetPort:", "CheckVersion:", "Test1:",
        "TestFailed:",         "Reset:",   "Display:", "Navigate:"};
    QByteArrayList prefixes;
    for (const CommandRow& row : commandTable())
        prefixes.append(row.prefix.toByteArray());
    QCOMPARE(prefixes, expected);

    // Each pair is checked both ways round, since startsWith looks in one direction only. A row is
    // not held against itself, because every prefix begins itself. "Test1:" and "TestFailed:" may
    // share "Test", as neither begins the other.
    for (const CommandRow& a : commandTable()) {
        for (const CommandRow& b : commandTable())
            QVERIFY(a.command == b.command || !a.prefix.startsWith(b.prefix));
    }
}

void TestCommandTable::classify_data()
{
    QTest::addColumn<QByteArray>("text");
    // The column names and types must match the QFETCH lines in classify(), which are checked only
    // at run time.
    QTest::addColumn<Command>("command");
    QTest::addColumn<QByteArray>("payload");

    QTest::newRow("close") << QByteArray("CloseDownConnection") << Command::CloseDownConnection
                           << QByteArray();
    // This prefix has no colon of its own, so ":now" is text after a match, and it is dropped
    // instead of becoming the payload.
    QTest::newRow("close with more text, still no payload")
        << QByteArray("CloseDownConnection:now") << Command::CloseDownConnection << QByteArray();
    QTest::newRow("label") << QByteArray("SetText:Wait for friend...") << Command::SetText
                           << QByteArray("Wait for friend...");
    QTest::newRow("SetText: alone") << QByteArray("SetText:") << Command::SetText << QByteArray();
    QTest::newRow("port") << QByteArray("SetPort:700") << Command::SetPort << QByteArray("700");
    QTest::newRow("version") << QByteArray("CheckVersion:10") << Command::CheckVersion
                             << QByteArray("10");
    QTest::newRow("test") << QByteArray("Test1:http://a/") << Command::Test1
                          << QByteArray("http://a/");
    QTest::newRow("test failed") << QByteArray("TestFailed:http://b/") << Command::TestFailed
                                 << QByteArray("http://b/");
    QTest::newRow("Reset:") << QByteArray("Reset:") << Command::Reset << QByteArray();
    QTest::newRow("Reset:xyz") << QByteArray("Reset:xyz") << Command::Reset << QByteArray("xyz");
    QTest::newRow("notice with line break")
        << QByteArray("Display:Version conflict!\nPlease update.") << Command::Display
        << QByteArray("Version conflict!\nPlease update.");
    // Only the prefix is cut off: the colons after "Navigate:" belong to the payload.
    QTest::newRow("URL with further colons")
        << QByteArray("Navigate:http://host:8080/a:b?c=d:e") << Command::Navigate
        << QByteArray("http://host:8080/a:b?c=d:e");
    QTest::newRow("bytes beyond ASCII")
        << QByteArray("Navigate:http://\xC3\xA9t\xC3\xA9/") << Command::Navigate
        << QByteArray("http://\xC3\xA9t\xC3\xA9/");

    // Matching is case-sensitive and starts at the first byte; without a match the payload is
    // empty too.
    QTest::newRow("lower case") << QByteArray("navigate:http://a/") << Command::None
                                << QByteArray();
    QTest::newRow("blank before") << QByteArray(" Navigate:http://a/") << Command::None
                                  << QByteArray();
    QTest::newRow("prefix later in the text")
        << QByteArray("xReset:") << Command::None << QByteArray();
    QTest::newRow("no colon") << QByteArray("Navigate") << Command::None << QByteArray();
    QTest::newRow("DoReconnect:") << QByteArray("DoReconnect:") << Command::None << QByteArray();
    QTest::newRow("empty") << QByteArray() << Command::None << QByteArray();
}

void TestCommandTable::classify()
{
    QFETCH(QByteArray, text);
    QFETCH(Command, command);
    QFETCH(QByteArray, payload);

    const ClassifiedCommand result = classifyCommand(text);
    QCOMPARE(result.command, command);
    // QByteArray treats null and empty as equal, so the rows with QByteArray() accept either.
    QCOMPARE(result.payload, payload);
}

void TestCommandTable::leadingInteger_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("found");
    // Compared only where found is true; the 0 in the failing rows is a filler.
    QTest::addColumn<int>("value");

    QTest::newRow("700") << QByteArray("700") << true << 700;
    // A result of 0 must stay distinct from no number at all, hence the optional.
    QTest::newRow("zero is a number") << QByteArray("0") << true << 0;
    QTest::newRow("leading zeros") << QByteArray("007") << true << 7;
    QTest::newRow("white space skipped") << QByteArray(" \t\n\v\f\r42") << true << 42;
    QTest::newRow("plus") << QByteArray("+5") << true << 5;
    QTest::newRow("minus") << QByteArray("-3") << true << -3;
    QTest::newRow("minus zero") << QByteArray("-0") << true << 0;
    QTest::newRow("stops at a letter") << QByteArray("12abc") << true << 12;
    QTest::newRow("stops at a point") << QByteArray("1.5") << true << 1;
    QTest::newRow("stops at a sign") << QByteArray("5-2") << true << 5;
    QTest::newRow("INT_MAX") << QByteArray("2147483647") << true << INT_MAX;
    QTest::newRow("INT_MIN") << QByteArray("-2147483648") << true << INT_MIN;
    // One more than INT_MAX, 2147483647: the result is clamped and does not wrap to a negative
    // number.
    QTest::newRow("above INT_MAX saturates") << QByteArray("2147483648") << true << INT_MAX;
    // Too many digits even for 64 bits, so widening the sum alone would not pass this row.
    QTest::newRow("far below INT_MIN saturates")
        << QByteArray("-99999999999999999999999") << true << INT_MIN;

    QTest::newRow("empty") << QByteArray() << false << 0;
    QTest::newRow("blanks only") << QByteArray("   ") << false << 0;
    QTest::newRow("letters") << QByteArray("abc") << false << 0;
    QTest::newRow("sign alone") << QByteArray("-") << false << 0;
    // White space is skipped before the sign, not after it.
    QTest::newRow("blank after sign") << QByteArray("+ 5") << false << 0;
    QTest::newRow("two signs") << QByteArray("--5") << false << 0;
    // The literal is split because "\xA05" would take the 5 as another hex digit of the escape.
    QTest::newRow("non-breaking space is no white space") << QByteArray("\xA0"
                                                                        "5")
                                                          << false << 0;
}

void TestCommandTable::leadingInteger()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, found);
    QFETCH(int, value);

    // The :: is needed: inside the class, the plain name finds this test slot first.
    const std::optional<int> number = ::leadingInteger(text);
    QCOMPARE(number.has_value(), found);
    // An empty optional must not be dereferenced.
    if (found)
        QCOMPARE(*number, value);
}

void TestCommandTable::blockedText_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("blocked");

    QTest::newRow("doubleclick host") << QByteArray("Navigate:http://ad.doubleclick.net/x") << true;
    QTest::newRow("/ads/ folder") << QByteArray("Navigate:http://a.com/ads/1.gif") << true;
    QTest::newRow("/ads. file") << QByteArray("Test1:http://a.com/ads.html") << true;
    QTest::newRow("at the very start") << QByteArray("doubleclick") << true;
    QTest::newRow("at the very end") << QByteArray("SetText:/ads.") << true;

    QTest::newRow("plain page") << QByteArray("Navigate:http://a.com/news/") << false;
    // "/ads" counts only with a slash or a point after it, as in the rows above.
    QTest::newRow("/ads at the end") << QByteArray("Navigate:http://a.com/ads") << false;
    QTest::newRow("other letter case") << QByteArray("Navigate:http://a.com/ADS/") << false;
    QTest::newRow("DoubleClick") << QByteArray("Navigate:http://DoubleClick.net/") << false;
    // "uploads/" does contain "ads/", but no slash stands right before it.
    QTest::newRow("ads inside a word") << QByteArray("Navigate:http://a.com/uploads/x") << false;
    QTest::newRow("empty") << QByteArray() << false;
}

void TestCommandTable::blockedText()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, blocked);

    QCOMPARE(containsBlockedText(text), blocked);
}

// No application object is created, as these tests need no event loop.
QTEST_APPLESS_MAIN(TestCommandTable)
#include "tst_commandtable.moc"
