/*
 * Checks which compositing chooseViewCompositing picks for web views, and that a page shown with
 * it reaches the window. The choice is read from QT_QUICK_BACKEND: "software" where OpenGL is not
 * hardware, unset where it is, and untouched if it already had a value. The tests share one
 * process and its environment, so each test that calls chooseViewCompositing first sets or clears
 * that variable.
 */
#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <QWebEngineView>

#include "platform/viewcompositing.h"
#include "support/enginetestmain.h"

class TestViewCompositing : public QObject
{
    Q_OBJECT

private slots:
    // First: the compositing is chosen before the first view is made.
    void pageShowsInTheChosenCompositing();
    void recognisesSoftwareRenderers_data();
    void recognisesSoftwareRenderers();
    void keepsTheUsersChoice();
    void softwareWhereOpenGlIsNotHardware();
};

void TestViewCompositing::pageShowsInTheChosenCompositing()
{
    // A value already in the environment would count as the user's choice and nothing would be
    // chosen.
    qunsetenv("QT_QUICK_BACKEND");
    chooseViewCompositing();
    QWebEngineView view;
    QSignalSpy loaded(&view, &QWebEngineView::loadFinished);
    view.setHtml(QStringLiteral("<html><body style='margin:0;background:rgb(200,30,30)'>"
                                "</body></html>"));
    view.resize(320, 240);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QVERIFY(loaded.wait(20000));
    QCOMPARE(loaded.first().first().toBool(), true);
    // The page's colour reaches the window's pixels, not only the engine's.
    const auto painted = [&] {
        // Grabbed anew at each try, since a finished load does not mean that the frame is drawn.
        // The middle is taken from the image's own size, which may exceed 320 x 240 on a scaled
        // screen.
        const QImage image = view.grab().toImage();
        return !image.isNull() &&
               image.pixelColor(image.width() / 2, image.height() / 2) == QColor(200, 30, 30);
    };
    QVERIFY(QTest::qWaitFor(painted, 20000));
}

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
    // Names LLVM just as the llvmpipe row does, so that word alone must not mean software.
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
    // Differs from "software", so an overwritten value would show.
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
    // An empty renderer name counts as no hardware, like a missing graphics device.
    const bool hardware =
        hasGraphicsDevice() && !renderer.isEmpty() && !isSoftwareRenderer(renderer);
    // Exactly one of the two may hold: the variable is set, or the hardware is used.
    QVERIFY2(qEnvironmentVariableIsSet("QT_QUICK_BACKEND") != hardware, renderer.constData());
    if (!hardware)
        QCOMPARE(qgetenv("QT_QUICK_BACKEND"), QByteArray("software"));
    qunsetenv("QT_QUICK_BACKEND");
}

DUOSURF_ENGINE_TEST_MAIN(TestViewCompositing)
#include "tst_viewcompositing.moc"
