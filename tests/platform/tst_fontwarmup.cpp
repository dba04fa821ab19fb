#include <QFontDatabase>
#include <QTest>

#include "platform/dialogunits.h"
#include "platform/fontwarmup.h"

class TestFontWarmUp : public QObject
{
    Q_OBJECT

private slots:
    // Runs first, while this process has read no font yet: the window measures its font
    // while the other thread fills the database, and gets what it gets afterwards.
    void measuresAlikeWhileLoading();
    // A warm-up that its owner drops at once ends with it; the fonts are there afterwards.
    void endsWithItsOwner();
};

void TestFontWarmUp::measuresAlikeWhileLoading()
{
    FontWarmUp fonts;
    const DialogUnits during(DialogUnits::templateFont());
    fonts.wait();
    const DialogUnits after(DialogUnits::templateFont());
    QVERIFY(during.baseX() > 0);
    QVERIFY(during.baseY() > 0);
    QCOMPARE(during.baseX(), after.baseX());
    QCOMPARE(during.baseY(), after.baseY());
    QCOMPARE(during.map(542, 393), after.map(542, 393));
}

void TestFontWarmUp::endsWithItsOwner()
{
    for (int i = 0; i < 20; ++i) {
        FontWarmUp fonts;
    }
    FontWarmUp waited;
    waited.wait();
    waited.wait();
    QVERIFY(!QFontDatabase::families().isEmpty());
}

QTEST_MAIN(TestFontWarmUp)
#include "tst_fontwarmup.moc"
