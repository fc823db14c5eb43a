#include "lyrics/AmllBackgroundWidget.h"
#include "lyrics/LyricEffectSettings.h"
#include "playback/PlayerEngine.h"
#include "player/PlayerPage.h"
#include "player/PlayerPageBlurredBackdrop.h"
#include "player/PlayerPageCover.h"
#include "support/XvfbServer.h"

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QProcess>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QThread>
#include <QWindow>
#include <QtTest>

#include <atomic>
#include <cstring>

// What the cover background draws, with a real OpenGL context: this test
// starts a private Xvfb (Mesa's software renderer, GLSL 1.20) and reads the
// widget's pixels back with grabFramebuffer(). Skipped where Xvfb is missing.
// The device-pixel case runs in a child process of this test with
// QT_SCALE_FACTOR=2 on the same server. A software renderer counts as no
// OpenGL for the page, so page tests name a graphics device of their own
// through the probe seam unless they check the real answer.

namespace {

bool g_haveDisplay = false;
const char* const kScaleTwoChild = "--scale-two-child";
const char* const kNoOpenGlChild = "--no-opengl-child";

QPixmap filled(const QColor& colour)
{
    QPixmap pixmap(40, 40);
    pixmap.fill(colour);
    return pixmap;
}

QColor texelOf(const QColor& cover)
{
    return AmllBackgroundWidget::prepareTextureImage(filled(cover), cover).pixelColor(16, 16);
}

// The middle band of the picture: the texel pulled 68 % towards the scrim
// colour (no bass, no vignette near the centre).
QColor middleOf(const QColor& texel)
{
    auto mix = [](int c, int scrim) { return int(std::lround(c * 0.32 + scrim * 0.68)); };
    return {mix(texel.red(), 4), mix(texel.green(), 9), mix(texel.blue(), 11)};
}

QColor blend(const QColor& a, const QColor& b, double t)
{
    auto m = [t](int x, int y) { return int(std::lround(x * (1 - t) + y * t)); };
    return {m(a.red(), b.red()), m(a.green(), b.green()), m(a.blue(), b.blue())};
}

bool near(const QColor& a, const QColor& b, int tolerance)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

QByteArray describe(const QColor& c)
{
    return QByteArray::number(c.red()) + ',' + QByteArray::number(c.green()) + ',' + QByteArray::number(c.blue());
}

// The page may use OpenGL here: the probe names a graphics device.
void probeFindsADevice(int* probes = nullptr)
{
    AmllBackgroundWidget::setOpenGlProberForTesting([probes] {
        if (probes)
            ++*probes;
        return AmllBackgroundWidget::OpenGlProbe{true, QStringLiteral("Test Graphics Device")};
    });
}

// The painted backdrop with no cover: the default tint darkened under the veil.
QColor placeholderBackdrop()
{
    QImage expected(1, 1, QImage::Format_RGB32);
    QPainter painter(&expected);
    painter.fillRect(0, 0, 1, 1, PlayerPageBlurredBackdrop::kDefaultTint.darker(180));
    painter.fillRect(0, 0, 1, 1, QColor(0, 0, 0, 96));
    painter.end();
    return expected.pixelColor(0, 0);
}

QColor pageCentre(QWidget* page)
{
    const QImage shot = page->grab().toImage();
    return shot.pixelColor(shot.width() / 2, shot.height() / 2);
}

QStringList g_warnings;
void recordWarning(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type != QtDebugMsg && type != QtInfoMsg)
        g_warnings << message;
}

// The child run at device pixel ratio 2: a 200 x 100 widget must fill all of
// its 400 x 200 framebuffer.
int scaleTwoChild(int argc, char** argv)
{
    qputenv("DISPLAY", qgetenv("VZ_XVFB_DISPLAY"));
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    QWidget window;
    window.resize(200, 100);
    auto* widget = new AmllBackgroundWidget(&window);
    widget->setGeometry(window.rect());
    widget->setAlbum(filled(Qt::red), Qt::red);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window) || !QTest::qWaitFor([&] { return widget->isGlReady(); }, 5000)) {
        std::printf("no GL\n");
        return 2;
    }
    const QImage image = widget->grabFramebuffer();
    std::printf("ratio %.1f framebuffer %dx%d gl %dx%d\n", widget->devicePixelRatioF(), image.width(), image.height(),
                widget->glSize().width(), widget->glSize().height());
    if (image.size() != QSize(400, 200) || widget->glSize() != QSize(400, 200))
        return 1;
    const QColor red = middleOf(texelOf(Qt::red));
    int failures = 0;
    for (const QPoint p : {QPoint(100, 50), QPoint(300, 50), QPoint(100, 150), QPoint(300, 150)}) {
        const QColor c = image.pixelColor(p);
        // Quarters off the viewport would show the clear colour (4, 9, 11).
        const bool drawn = c.red() > red.red() / 2;
        std::printf("quadrant %d,%d: %s %s\n", p.x(), p.y(), describe(c).constData(), drawn ? "drawn" : "EMPTY");
        failures += drawn ? 0 : 1;
    }
    std::fflush(stdout);
    return failures == 0 ? 0 : 1;
}

// The child run on X11 without any OpenGL (no GLX, no EGL): the page makes
// no background and paints its own backdrop, and the window survives.
int noOpenGlChild(int argc, char** argv)
{
    qputenv("DISPLAY", qgetenv("VZ_XVFB_DISPLAY"));
    qputenv("QT_QPA_PLATFORM", "xcb");
    qputenv("QT_XCB_GL_INTEGRATION", "none");
    QApplication app(argc, argv);
    QWidget window;
    window.resize(640, 400);
    auto* page = new PlayerPage(nullptr, nullptr, &window);
    page->setGeometry(window.rect());
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return 2;
    window.repaint(); // paints and flushes the shown window now
    const bool background = page->findChild<QWidget*>(QStringLiteral("amllBackground")) != nullptr;
    const QImage shot = page->grab().toImage();
    const QColor got = shot.pixelColor(shot.width() / 2, shot.height() / 2);
    std::printf("platform %s background %d centre %s\n", qPrintable(QGuiApplication::platformName()), int(background),
                describe(got).constData());
    std::fflush(stdout);
    return background ? 1 : 0;
}

} // namespace

class TestAmllBackgroundGl : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        if (!g_haveDisplay)
            QSKIP("no Xvfb on this machine");
        AmllBackgroundWidget::setProgramBuildFailsForTesting(false);
        probeFindsADevice();
        // Known before any page shows: a page then makes its background at once.
        QVERIFY(AmllBackgroundWidget::openGlAvailable());
    }

    void cleanup()
    {
        AmllBackgroundWidget::setProgramBuildFailsForTesting(false);
        AmllBackgroundWidget::setOpenGlProberForTesting(nullptr);
        LyricEffectSettings::instance()->setBackgroundEnabled(true);
    }

    // The first cover shows at once; a second crossfades in over 0.65 s on
    // the test's clock, the centre pixel following the layers' weights from
    // the red recolour to the blue one. The scrim darkens the top and bottom.
    void coverCrossfadesAtTheCentre()
    {
        qint64 now = 0;
        QWidget window;
        window.resize(320, 240);
        auto* widget = new AmllBackgroundWidget(&window);
        widget->setGeometry(window.rect());
        widget->setClock([&now] { return now; });
        widget->setAlbum(filled(Qt::red), Qt::red); // before any context exists
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY(widget->isGlReady());

        const QColor red = middleOf(texelOf(Qt::red));
        const QColor blue = middleOf(texelOf(Qt::blue));
        const QPoint centre(160, 120);
        QImage image = widget->grabFramebuffer();
        QVERIFY2(near(image.pixelColor(centre), red, 3), describe(image.pixelColor(centre)) + " vs " + describe(red));
        QCOMPARE(widget->motion().layers().size(), size_t(1));
        QVERIFY(!widget->isTexturePending());

        auto luminance = [&](int y) { return qGray(image.pixel(160, y)); };
        QVERIFY(luminance(2) < luminance(120));
        QVERIFY(luminance(237) < luminance(120));

        widget->setAlbum(filled(Qt::green), Qt::green);
        widget->setAlbum(filled(Qt::blue), Qt::blue);
        image = widget->grabFramebuffer();
        QCOMPARE(widget->motion().layers().size(), size_t(2)); // green never uploaded

        int previousRed = 256;
        for (int ms = 100; ms <= 500; ms += 100) {
            now += 100;
            image = widget->grabFramebuffer();
            const auto& layers = widget->motion().layers();
            QCOMPARE(layers.size(), size_t(2));
            const QColor expected = blend(red, blue, layers[1].alpha);
            const QColor got = image.pixelColor(centre);
            QVERIFY2(near(got, expected, 4), describe(got) + " vs " + describe(expected));
            QVERIFY(got.red() < previousRed);
            previousRed = got.red();
        }
        now += 100;
        image = widget->grabFramebuffer();
        QCOMPARE(widget->motion().layers().size(), size_t(2)); // 600 ms in
        now += 100;
        image = widget->grabFramebuffer();
        QCOMPARE(widget->motion().layers().size(), size_t(1));
        QVERIFY2(near(image.pixelColor(centre), blue, 3), describe(image.pixelColor(centre)) + " vs " + describe(blue));
    }

    void drawsEveryQuadrantAtScaleTwo()
    {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2"));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kScaleTwoChild)});
        QVERIFY(child.waitForFinished(60000));
        const QByteArray output = child.readAll();
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, output.constData());
        QVERIFY2(output.contains("framebuffer 400x200 gl 400x200"), output.constData());
    }

    void withoutAnyOpenGlThePagePaintsItsOwn()
    {
        QProcess child;
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kNoOpenGlChild)});
        QVERIFY(child.waitForFinished(60000));
        const QByteArray output = child.readAll();
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, output.constData());
        QVERIFY2(output.contains("platform xcb background 0"), output.constData());
    }

    // Moved into another window, the widget loses its context first: its
    // resources go with that context (no warning about deleting them without
    // one) and it draws again in the new window.
    void movedIntoAnotherWindowWarnsOfNothing()
    {
        QWidget first;
        first.resize(240, 160);
        auto* widget = new AmllBackgroundWidget(&first);
        widget->setGeometry(first.rect());
        widget->setAlbum(filled(Qt::red), Qt::red);
        first.show();
        QVERIFY(QTest::qWaitForWindowExposed(&first));
        QTRY_VERIFY(widget->isGlReady());
        QVERIFY(!widget->grabFramebuffer().isNull());

        g_warnings.clear();
        const QtMessageHandler previous = qInstallMessageHandler(recordWarning);
        QWidget second;
        second.resize(300, 200);
        second.show();
        QVERIFY(QTest::qWaitForWindowExposed(&second));
        widget->setParent(&second);
        widget->setGeometry(second.rect());
        widget->show();
        const QColor red = middleOf(texelOf(Qt::red));
        QTRY_VERIFY(widget->isGlReady() && near(widget->grabFramebuffer().pixelColor(150, 100), red, 3));
        QCOMPARE(widget->glSize(), QSize(300, 200));
        delete widget;
        qInstallMessageHandler(previous);
        QVERIFY2(g_warnings.isEmpty(), qPrintable(g_warnings.join(QLatin1Char('\n'))));
    }

    // Paused, flow and bass ease to rest and the frame timer stops; with bass
    // gain 0 a bass level does not wake an idle timer.
    void frameTimerStopsAtRest()
    {
        qint64 now = 0;
        QWidget window;
        window.resize(160, 120);
        auto* widget = new AmllBackgroundWidget(&window);
        widget->setGeometry(window.rect());
        widget->setClock([&now] { return now += 40; });
        widget->setAlbum(filled(Qt::red), Qt::red);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY(widget->isGlReady() && !widget->isTexturePending());
        QTRY_VERIFY(!widget->isFrameTimerActive());

        widget->setLowFreqVolume(0.8);
        QVERIFY(!widget->isFrameTimerActive()); // not playing
        widget->setPlaying(true);
        QVERIFY(widget->isFrameTimerActive());
        QTRY_VERIFY(widget->motion().flowLevel() > 0.9 && widget->motion().bassLevel() > 0.07);
        widget->setPlaying(false);
        QTRY_VERIFY(!widget->isFrameTimerActive());
        QCOMPARE(widget->motion().flowLevel(), 0.0);
        QCOMPARE(widget->motion().bassLevel(), 0.0);
        QVERIFY(!widget->isAnimating());

        widget->setFlowSpeed(0);
        widget->setBassGain(0);
        widget->setPlaying(true);
        QTRY_VERIFY(!widget->isFrameTimerActive());
        widget->setLowFreqVolume(1.0);
        QVERIFY(!widget->isFrameTimerActive());
        widget->setBassGain(1.0);
        QTRY_VERIFY(!widget->isFrameTimerActive() && widget->motion().bassLevel() == 0.1);
        widget->setLowFreqVolume(0.5);
        QVERIFY(widget->isFrameTimerActive());
    }

    void switchVariableOnARealDisplay_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("unset");
        QTest::addColumn<bool>("created");
        QTest::newRow("unset") << QByteArray() << true << true;
        QTest::newRow("set to 1") << QByteArray("1") << false << false;
        QTest::newRow("set but empty") << QByteArray("") << false << true;
    }

    void switchVariableOnARealDisplay()
    {
        QFETCH(QByteArray, value);
        QFETCH(bool, unset);
        QFETCH(bool, created);
        if (unset)
            qunsetenv("VESK_DISABLE_AMLL_BACKGROUND");
        else
            qputenv("VESK_DISABLE_AMLL_BACKGROUND", value);
        QWidget window;
        window.resize(320, 200);
        auto* page = new PlayerPage(nullptr, nullptr, &window);
        page->setGeometry(window.rect());
        window.show();
        qunsetenv("VESK_DISABLE_AMLL_BACKGROUND");
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(page->findChild<AmllBackgroundWidget*>(QStringLiteral("amllBackground")) != nullptr, created);
    }

    // Not made with the page nor while other pages show (the window keeps
    // raster painting, and OpenGL is not even probed); made once the page
    // shows and the probe answered, fed what the page was told meanwhile,
    // lowest and shown; gone when it hides; made again, fed again, on the next
    // show. The setting switched off removes it too. The engine decodes for
    // the bass level only while a background lives.
    void theBackgroundLivesWhileThePageShows()
    {
        int probes = 0;
        probeFindsADevice(&probes);
        PlayerEngine engine;
        QWidget window;
        window.resize(480, 300);
        auto* home = new QLabel(QStringLiteral("home"), &window);
        home->setGeometry(window.rect());
        auto* page = new PlayerPage(&engine, nullptr, &window);
        page->setGeometry(window.rect());
        page->hide();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(!window.findChild<AmllBackgroundWidget*>());
        QCOMPARE(probes, 0);
        QCOMPARE(window.windowHandle()->surfaceType(), QSurface::RasterSurface);
        QVERIFY(!engine.decodedAudioWanted());

        page->cover()->applyCoverPixmap(filled(Qt::red));
        page->backdrop()->setPlaying(true);
        page->backdrop()->setLowFreqVolume(0.5);
        const QImage redTexture = AmllBackgroundWidget::prepareTextureImage(filled(Qt::red), Qt::red);
        for (int round = 0; round < 2; ++round) {
            page->show();
            QTRY_VERIFY(page->findChild<AmllBackgroundWidget*>(QStringLiteral("amllBackground")));
            QPointer<AmllBackgroundWidget> background =
                page->findChild<AmllBackgroundWidget*>(QStringLiteral("amllBackground"));
            QCOMPARE(page->children().indexOf(background), 0);
            QVERIFY(background->isVisible());
            QVERIFY(background->motion().playing());
            QCOMPARE(background->motion().lowFreqVolume(), 0.5);
            QCOMPARE(background->motion().flowSpeed(), LyricEffectSettings::instance()->backgroundFlowSpeed());
            QCOMPARE(background->pendingImage(), redTexture);
            QVERIFY(engine.decodedAudioWanted());
            QTRY_VERIFY(background->isGlReady() && !background->isTexturePending());
            page->hide();
            QVERIFY(!background);
            QVERIFY(!engine.decodedAudioWanted());
        }
        QCOMPARE(probes, 1);

        page->show();
        QVERIFY(page->findChild<AmllBackgroundWidget*>());
        LyricEffectSettings::instance()->setBackgroundEnabled(false);
        QVERIFY(!page->findChild<AmllBackgroundWidget*>());
        QVERIFY(!engine.decodedAudioWanted());
        LyricEffectSettings::instance()->setBackgroundEnabled(true);
        QVERIFY(page->findChild<AmllBackgroundWidget*>());
    }

    // The first show asks the platform (which loads its OpenGL driver, a
    // fifth of a second or more) off the GUI thread: meanwhile the page
    // paints its own backdrop, and the background comes with the answer.
    void theFirstProbeNeverHoldsTheWindow()
    {
        enum Asked { Not, OnTheGuiThread, Aside };
        std::atomic<int> asked{Not};
        QSemaphore answer;
        const auto letItAnswer = qScopeGuard([&answer] { answer.release(); });
        QThread* gui = QThread::currentThread();
        AmllBackgroundWidget::setOpenGlProberForTesting([&asked, &answer, gui] {
            asked = QThread::currentThread() == gui ? OnTheGuiThread : Aside;
            // A driver that takes its time: the answer comes when the test says.
            if (asked == Aside)
                answer.acquire();
            return AmllBackgroundWidget::OpenGlProbe{true, QStringLiteral("Test Graphics Device")};
        });
        QWidget window;
        window.resize(480, 300);
        auto* page = new PlayerPage(nullptr, nullptr, &window);
        page->setGeometry(window.rect());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_COMPARE(asked.load(), int(Aside));
        QVERIFY(!AmllBackgroundWidget::openGlKnown());
        QVERIFY(!page->findChild<AmllBackgroundWidget*>());
        const QColor got = pageCentre(page);
        QVERIFY2(near(got, placeholderBackdrop(), 2), describe(got) + " vs " + describe(placeholderBackdrop()));

        answer.release();
        QTRY_VERIFY(page->findChild<AmllBackgroundWidget*>(QStringLiteral("amllBackground")));
        QVERIFY(page->findChild<AmllBackgroundWidget*>()->isVisible());
    }

    // The window minimised with the page open: the background draws nothing,
    // so the engine stops decoding for its bass level, and starts again when
    // the window comes back. The background itself stays.
    void theBassIsDecodedOnlyWhileTheBackgroundIsOnScreen()
    {
        PlayerEngine engine;
        QWidget window;
        window.resize(480, 300);
        auto* page = new PlayerPage(&engine, nullptr, &window);
        page->setGeometry(window.rect());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QPointer<AmllBackgroundWidget> background =
            page->findChild<AmllBackgroundWidget*>(QStringLiteral("amllBackground"));
        QVERIFY(background);
        QVERIFY(background->isOnScreen());
        QVERIFY(engine.decodedAudioWanted());

        for (int round = 0; round < 2; ++round) {
            window.setWindowState(Qt::WindowMinimized);
            QVERIFY(!background->isOnScreen());
            QVERIFY(!engine.decodedAudioWanted());
            window.setWindowState(Qt::WindowNoState);
            QVERIFY(background->isOnScreen());
            QVERIFY(engine.decodedAudioWanted());
        }
        QCOMPARE(page->findChild<AmllBackgroundWidget*>(QStringLiteral("amllBackground")), background.data());

        // Put away while minimised, it lets go for good.
        window.setWindowState(Qt::WindowMinimized);
        page->hide();
        QVERIFY(!background);
        window.setWindowState(Qt::WindowNoState);
        QVERIFY(!engine.decodedAudioWanted());
    }

    // A software renderer (the one this Xvfb has, or one the probe names)
    // counts as none: no background, the window keeps raster painting and
    // the page paints its own backdrop.
    void aSoftwareRendererMakesNoBackground_data()
    {
        QTest::addColumn<QString>("renderer");
        QTest::newRow("this display's own") << QString();
        QTest::newRow("llvmpipe") << QStringLiteral("llvmpipe (LLVM 15.0.6, 256 bits)");
        QTest::newRow("softpipe") << QStringLiteral("softpipe");
    }

    void aSoftwareRendererMakesNoBackground()
    {
        QFETCH(QString, renderer);
        if (renderer.isEmpty()) {
            AmllBackgroundWidget::setOpenGlProberForTesting(nullptr);
        } else {
            AmllBackgroundWidget::setOpenGlProberForTesting(
                [renderer] { return AmllBackgroundWidget::OpenGlProbe{true, renderer}; });
        }
        QWidget window;
        window.resize(480, 300);
        auto* page = new PlayerPage(nullptr, nullptr, &window);
        page->setGeometry(window.rect());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY(AmllBackgroundWidget::openGlKnown());
        QVERIFY(!window.findChild<AmllBackgroundWidget*>());
        QCOMPARE(window.windowHandle()->surfaceType(), QSurface::RasterSurface);
        const QColor got = pageCentre(page);
        QVERIFY2(near(got, placeholderBackdrop(), 2), describe(got) + " vs " + describe(placeholderBackdrop()));
    }

    // A program that does not build: one rendererUnavailable, the page lets
    // the background go for good and paints its own backdrop.
    void forcedProgramFailureLeavesThePagePainting()
    {
        AmllBackgroundWidget::setProgramBuildFailsForTesting(true);
        QWidget window;
        window.resize(640, 400);
        auto* page = new PlayerPage(nullptr, nullptr, &window);
        page->setGeometry(window.rect());
        window.show();
        QPointer<AmllBackgroundWidget> background =
            page->findChild<AmllBackgroundWidget*>(QStringLiteral("amllBackground"));
        QVERIFY(background);
        QCOMPARE(page->children().indexOf(background), 0); // lowest
        QSignalSpy unavailable(background.data(), &AmllBackgroundWidget::rendererUnavailable);
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY(!background);
        QCOMPARE(unavailable.count(), 1);

        // Opening again makes none.
        page->hide();
        page->setOpenTransitionActive(true);
        page->show();
        page->setOpenTransitionActive(false);
        QVERIFY(!page->findChild<AmllBackgroundWidget*>());

        const QColor got = pageCentre(page);
        QVERIFY2(near(got, placeholderBackdrop(), 2), describe(got) + " vs " + describe(placeholderBackdrop()));
    }

    // A minimised window: the frame timer stops and nothing the widget is
    // fed starts it again until the window is back.
    void frameTimerRestsWhileMinimised()
    {
        qint64 now = 0;
        QWidget window;
        window.resize(160, 120);
        auto* widget = new AmllBackgroundWidget(&window);
        widget->setGeometry(window.rect());
        widget->setClock([&now] { return now += 16; });
        widget->setAlbum(filled(Qt::red), Qt::red);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY(widget->isGlReady() && !widget->isTexturePending());
        widget->setPlaying(true);
        QVERIFY(widget->isFrameTimerActive());

        window.setWindowState(Qt::WindowMinimized);
        QVERIFY(!widget->isFrameTimerActive());
        widget->setLowFreqVolume(0.8);
        widget->setPlaying(false);
        widget->setPlaying(true);
        widget->setFlowSpeed(1.5);
        widget->setAlbum(filled(Qt::blue), Qt::blue);
        QVERIFY(!widget->isFrameTimerActive());

        window.setWindowState(Qt::WindowNoState);
        QVERIFY(widget->isFrameTimerActive());
    }
};

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], kScaleTwoChild) == 0)
        return scaleTwoChild(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], kNoOpenGlChild) == 0)
        return noOpenGlChild(argc, argv);
    XvfbServer xvfb;
    g_haveDisplay = xvfb.startForThisProcess();
    if (!g_haveDisplay)
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TestAmllBackgroundGl test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_amllbackgroundgl.moc"
