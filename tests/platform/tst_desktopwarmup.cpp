#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QTest>

#include "platform/desktopwarmup.h"
#include "platform/dialogunits.h"

namespace {

// How many mappings of image format plug-ins this process has: none until something loads them.
int mappedImagePlugIns()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) ? int(maps.readAll().count("/imageformats/")) : -1;
}

} // namespace

class TestDesktopWarmUp : public QObject
{
    Q_OBJECT

private slots:
    // Runs first, while this process has read no font and no image plug-in yet: the window
    // measures its font while the other thread loads the fonts, and gets what it gets
    // afterwards; once the warm-up is waited for, the image plug-ins are loaded without the
    // window having asked for one (saving an image would load them itself).
    void measuresAlikeAndLoadsThePlugIns();
    // A warm-up that its owner drops at once ends with it, and so does one waited for twice;
    // images read and written while one runs come out as they went in.
    void endsWithItsOwner();
};

void TestDesktopWarmUp::measuresAlikeAndLoadsThePlugIns()
{
    QCOMPARE(mappedImagePlugIns(), 0);
    DesktopWarmUp desktop;
    const DialogUnits during(DialogUnits::templateFont());
    desktop.wait();
    QVERIFY(mappedImagePlugIns() > 0);

    const DialogUnits after(DialogUnits::templateFont());
    QVERIFY(during.baseX() > 0);
    QVERIFY(during.baseY() > 0);
    QCOMPARE(during.baseX(), after.baseX());
    QCOMPARE(during.baseY(), after.baseY());
    QCOMPARE(during.map(542, 393), after.map(542, 393));
}

void TestDesktopWarmUp::endsWithItsOwner()
{
    // Each of these joins its thread as it goes; one that did not would end the test
    // program (a joinable std::thread destroyed), and the loop is bounded by the watchdog.
    for (int i = 0; i < 20; ++i) {
        DesktopWarmUp desktop;
    }
    QImage written(8, 8, QImage::Format_ARGB32);
    written.fill(Qt::red);
    written.setPixelColor(3, 5, Qt::blue);
    DesktopWarmUp waited;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    QVERIFY(buffer.open(QIODevice::WriteOnly));
    QVERIFY(written.save(&buffer, "PNG"));
    const QImage read = QImage::fromData(bytes, "PNG");
    waited.wait();
    waited.wait();
    QCOMPARE(read.convertToFormat(QImage::Format_ARGB32), written);
}

QTEST_MAIN(TestDesktopWarmUp)
#include "tst_desktopwarmup.moc"
