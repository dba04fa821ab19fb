#include <QBuffer>
#include <QFontDatabase>
#include <QImage>
#include <QImageReader>
#include <QTest>

#include "platform/desktopwarmup.h"
#include "platform/dialogunits.h"

class TestDesktopWarmUp : public QObject
{
    Q_OBJECT

private slots:
    // Runs first, while this process has read no font and no image yet: the window measures
    // its font and reads an image while the other thread loads the same, and gets what it
    // gets afterwards.
    void measuresAndReadsAlikeWhileLoading();
    // A warm-up that its owner drops at once ends with it; the fonts and image formats are
    // there afterwards.
    void endsWithItsOwner();
};

void TestDesktopWarmUp::measuresAndReadsAlikeWhileLoading()
{
    QImage written(8, 8, QImage::Format_ARGB32);
    written.fill(Qt::red);
    written.setPixelColor(3, 5, Qt::blue);

    DesktopWarmUp desktop;
    const DialogUnits during(DialogUnits::templateFont());
    QByteArray bytes;
    QBuffer buffer(&bytes);
    QVERIFY(buffer.open(QIODevice::WriteOnly));
    QVERIFY(written.save(&buffer, "PNG"));
    const QImage read = QImage::fromData(bytes, "PNG");
    desktop.wait();

    const DialogUnits after(DialogUnits::templateFont());
    QVERIFY(during.baseX() > 0);
    QVERIFY(during.baseY() > 0);
    QCOMPARE(during.baseX(), after.baseX());
    QCOMPARE(during.baseY(), after.baseY());
    QCOMPARE(during.map(542, 393), after.map(542, 393));
    QCOMPARE(read.convertToFormat(QImage::Format_ARGB32), written);
}

void TestDesktopWarmUp::endsWithItsOwner()
{
    for (int i = 0; i < 20; ++i) {
        DesktopWarmUp desktop;
    }
    DesktopWarmUp waited;
    waited.wait();
    waited.wait();
    QVERIFY(!QFontDatabase::families().isEmpty());
    QVERIFY(QImageReader::supportedImageFormats().contains("png"));
}

QTEST_MAIN(TestDesktopWarmUp)
#include "tst_desktopwarmup.moc"
