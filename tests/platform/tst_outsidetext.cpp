// Outside texts cut to a readable length.
#include <QTest>

#include "platform/outsidetext.h"

class TestOutsideText : public QObject
{
    Q_OBJECT

private slots:
    void bounded_data();
    void bounded();
};

void TestOutsideText::bounded_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<qsizetype>("maxBytes");
    QTest::addColumn<QByteArray>("expected");
    const QByteArray ellipsis = "\xE2\x80\xA6";
    QTest::newRow("short enough") << QByteArray("Wait for friend...") << qsizetype(18)
                                  << QByteArray("Wait for friend...");
    QTest::newRow("empty") << QByteArray() << qsizetype(4) << QByteArray();
    QTest::newRow("one byte over")
        << QByteArray("abcdefgh") << qsizetype(7) << QByteArray("abcd") + ellipsis;
    // A two-byte character across the cut goes whole.
    QTest::newRow("character at the cut")
        << QByteArray("abc\xC3\xA9xyz") << qsizetype(7) << QByteArray("abc") + ellipsis;
    // A four-byte character across the cut goes whole too.
    QTest::newRow("four-byte character")
        << QByteArray("a\xF0\x9F\x98\x80yyyy") << qsizetype(7) << QByteArray("a") + ellipsis;
    QTest::newRow("markup") << QByteArray("<table><tr><td>").repeated(3000) << qsizetype(20)
                            << QByteArray("<table><tr><td><t") + ellipsis;
    QTest::newRow("no room but the ellipsis") << QByteArray("abcdef") << qsizetype(3) << ellipsis;
}

void TestOutsideText::bounded()
{
    QFETCH(QByteArray, text);
    QFETCH(qsizetype, maxBytes);
    QFETCH(QByteArray, expected);
    const QByteArray bounded = boundedText(text, maxBytes);
    QCOMPARE(bounded, expected);
    QVERIFY(bounded.size() <= std::max<qsizetype>(maxBytes, 3));
    // Whole characters only: decoding and encoding again gives the same bytes.
    QCOMPARE(QString::fromUtf8(bounded).toUtf8(), bounded);
}

QTEST_APPLESS_MAIN(TestOutsideText)
#include "tst_outsidetext.moc"
