#include <QGuiApplication>
#include <QTest>

#include "platform/viewcompositing.h"

class TestViewCompositing : public QObject
{
    Q_OBJECT

private slots:
    void recognisesSoftwareRenderers_data();
    void recognisesSoftwareRenderers();
    void keepsTheUsersChoice();
    void softwareWhereOpenGlIsNotHardware();
};

void TestViewCompositing::recognisesSoftwareRenderers_data()
{
    QTest::addColumn<QByteArray>("renderer");
    QTest::addColumn<bool>("software");
    QTest::newRow("llvmpipe") << QByteArray("llvmpipe (LLVM 15.0.6, 256 bits)") << true;
    QTest::newRow("softpipe") << QByteArray("softpipe") << true;
    QTest::newRow("swrast") << QByteArray("Mesa X11 swrast") << true;
    QTest::newRow("Windows") << QByteArray("GDI Generic") << true;
    QTest::newRow("Apple") << QByteArray("Apple Software Renderer") << true;
    QTest::newRow("Microsoft basic")
        << QByteArray("D3D12 (Microsoft Basic Render Driver) software rasterizer") << true;
    QTest::newRow("Intel") << QByteArray("Mesa Intel(R) UHD Graphics 620 (KBL GT2)") << false;
    QTest::newRow("AMD") << QByteArray("AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49)")
                         << false;
    QTest::newRow("NVIDIA") << QByteArray("NVIDIA GeForce GTX 1060/PCIe/SSE2") << false;
    QTest::newRow("virgl") << QByteArray("virgl") << false;
}

void TestViewCompositing::recognisesSoftwareRenderers()
{
    QFETCH(QByteArray, renderer);
    QFETCH(bool, software);
    QCOMPARE(isSoftwareRenderer(renderer), software);
}

void TestViewCompositing::keepsTheUsersChoice()
{
    qputenv("QT_QUICK_BACKEND", "rhi");
    chooseViewCompositing();
    QCOMPARE(qgetenv("QT_QUICK_BACKEND"), QByteArray("rhi"));
    qunsetenv("QT_QUICK_BACKEND");
}

void TestViewCompositing::softwareWhereOpenGlIsNotHardware()
{
    qunsetenv("QT_QUICK_BACKEND");
    const QByteArray renderer = openGlRenderer();
    chooseViewCompositing();
    const bool hardware =
        hasGraphicsDevice() && !renderer.isEmpty() && !isSoftwareRenderer(renderer);
    QVERIFY2(qEnvironmentVariableIsSet("QT_QUICK_BACKEND") != hardware, renderer.constData());
    if (!hardware)
        QCOMPARE(qgetenv("QT_QUICK_BACKEND"), QByteArray("software"));
    qunsetenv("QT_QUICK_BACKEND");
}

QTEST_MAIN(TestViewCompositing)
#include "tst_viewcompositing.moc"
