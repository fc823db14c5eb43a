#include "app/IdleHeapTrim.h"
#include "player/PlayerPage.h"
#include "player/PlayerPageBlurredBackdrop.h"
#include "player/PlayerPageCover.h"
#include "support/PaintRecorder.h"

#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QSemaphore>
#include <QThreadPool>
#include <QtTest>

#include <atomic>

// The now-playing page's painted backdrop, offscreen (where the animated
// background never exists): the switch, the blur worker and its sizes, the
// generations that drop late blurs, and what the page shows by pixels.

namespace {

QPixmap filled(const QColor& colour, QSize size = QSize(64, 64))
{
    QPixmap pixmap(size);
    pixmap.fill(colour);
    return pixmap;
}

// The backdrop's veil over an opaque colour.
QColor veiled(const QColor& colour)
{
    QImage image(1, 1, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.fillRect(0, 0, 1, 1, colour);
    painter.fillRect(0, 0, 1, 1, QColor(0, 0, 0, 96));
    painter.end();
    return image.pixelColor(0, 0);
}

bool near(const QColor& a, const QColor& b, int tolerance = 2)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

QByteArray describe(const QColor& c)
{
    return QByteArray::number(c.red()) + ',' + QByteArray::number(c.green()) + ',' + QByteArray::number(c.blue());
}

// A blur worker that answers with a uniform image in a colour chosen by the
// request's source colour (white when none is given); requests from the held
// source colours wait until the test lets them go. Requests are told apart by
// their source, not by the order they reach the pool, which a busy machine can
// turn around. A test that fails early still lets them go, so no pool thread
// stays blocked.
struct GatedWorker
{
    QSemaphore gate;
    std::atomic<int> heldNow{0};
    QList<QRgb> heldSources;
    QHash<QRgb, QColor> answers;

    ~GatedWorker()
    {
        gate.release(64);
        QThreadPool::globalInstance()->waitForDone();
    }

    PlayerPageBlurredBackdrop::BlurWorker worker()
    {
        return [this](QImage source, QSize size) {
            const QRgb key = source.pixel(0, 0);
            if (heldSources.contains(key)) {
                ++heldNow;
                gate.acquire();
            }
            QImage image(size, QImage::Format_ARGB32);
            image.fill(answers.value(key, Qt::white));
            return image;
        };
    }
};

struct Host
{
    QWidget window;
    PlayerPage* page;

    explicit Host(QSize size = QSize(1280, 720))
    {
        window.resize(size);
        page = new PlayerPage(nullptr, nullptr, &window);
        page->setGeometry(QRect(QPoint(0, 0), size));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }
    PlayerPageBlurredBackdrop* backdrop() const { return dynamic_cast<PlayerPageBlurredBackdrop*>(page->backdrop()); }
    // The backdrop as the page paints it.
    QImage painted() const
    {
        QImage image(page->size(), QImage::Format_RGB32);
        image.fill(Qt::magenta);
        QPainter painter(&image);
        backdrop()->paint(painter, page->rect());
        return image;
    }
    QColor centre() const
    {
        const QImage image = painted();
        return image.pixelColor(image.width() / 2, image.height() / 2);
    }
};

} // namespace

class TestPlayerPageBackdrop : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Held requests take pool threads; the tests need two of them running
    // at once also on a one-core machine.
    void initTestCase()
    {
        QThreadPool* pool = QThreadPool::globalInstance();
        pool->setMaxThreadCount(qMax(pool->maxThreadCount(), 4));
    }

    void animatedBackgroundSwitch_data()
    {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QByteArray>("disable");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("xcb, switch unset") << "xcb" << QByteArray() << true;
        QTest::newRow("xcb, switch 1") << "xcb" << QByteArray("1") << false;
        QTest::newRow("xcb, switch set but empty") << "xcb" << QByteArray("") << true;
        QTest::newRow("wayland, switch 0") << "wayland" << QByteArray("0") << false;
        QTest::newRow("offscreen") << "offscreen" << QByteArray() << false;
        QTest::newRow("minimal") << "minimal" << QByteArray() << false;
    }

    void animatedBackgroundSwitch()
    {
        QFETCH(QString, platform);
        QFETCH(QByteArray, disable);
        QFETCH(bool, allowed);
        QCOMPARE(PlayerPageBlurredBackdrop::animatedBackgroundAllowed(platform, disable), allowed);
    }

    // Offscreen, even with the switch set but empty, no background exists
    // and the page paints its own backdrop.
    void offscreenPageHasNoBackground()
    {
        qputenv("VESK_DISABLE_AMLL_BACKGROUND", "");
        Host host;
        qunsetenv("VESK_DISABLE_AMLL_BACKGROUND");
        QVERIFY(!host.page->findChild<QWidget*>(QStringLiteral("amllBackground")));
        QVERIFY(!host.backdrop()->background());
        const QImage shot = host.page->grab().toImage();
        const QColor expected = veiled(PlayerPageBlurredBackdrop::kDefaultTint.darker(180));
        const QColor got = shot.pixelColor(shot.width() / 2, shot.height() / 2);
        QVERIFY2(near(got, expected), describe(got) + " vs " + describe(expected));
    }

    void contrast_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("expected");
        QTest::newRow("0 clamps") << 0 << 0;
        QTest::newRow("128 stays") << 128 << 128;
        QTest::newRow("255 clamps") << 255 << 255;
        QTest::newRow("200 truncates") << 200 << 212;
        QTest::newRow("60") << 60 << 47;
    }

    void contrast()
    {
        QFETCH(int, value);
        QFETCH(int, expected);
        QCOMPARE(PlayerPageBlurredBackdrop::contrastChannel(value), expected);
    }

    // A 1920 x 1080 snapshot request works on 720 x 405 and is enlarged back.
    void snapshotSizesAt1920x1080()
    {
        QCOMPARE(PlayerPageBlurredBackdrop::fitSize(QSize(1920, 1080)), QSize(720, 405));
        QCOMPARE(PlayerPageBlurredBackdrop::fitSize(QSize(640, 480)), QSize(640, 480));

        QWidget shell;
        shell.resize(1920, 1080);
        shell.setAutoFillBackground(true);
        QPalette palette;
        palette.setColor(QPalette::Window, QColor(200, 60, 20));
        shell.setPalette(palette);
        Host host;
        host.page->refreshUnderlayBackdrop(&shell, QSize(1920, 1080));
        QCOMPARE(host.backdrop()->underlaySource().size(), QSize(720, 405));
        QCOMPARE(host.backdrop()->underlaySource().pixelColor(360, 200), QColor(200, 60, 20));
        QCOMPARE(host.backdrop()->underlaySize(), QSize(1920, 1080));
        QTRY_VERIFY(!host.backdrop()->underlayBlur().isNull());
        QCOMPARE(host.backdrop()->underlayBlur().size(), QSize(1920, 1080));

        const QImage blurred = PlayerPageBlurredBackdrop::blurredBackdropImage(
            host.backdrop()->underlaySource(), QSize(1920, 1080));
        QCOMPARE(blurred.size(), QSize(1920, 1080));
        QCOMPARE(blurred.format(), QImage::Format_ARGB32);
        QCOMPARE(blurred.pixelColor(960, 540), QColor(212, 47, 0)); // the uniform colour, more contrast

        // A widget without area and a null snapshot start nothing.
        const int generation = host.backdrop()->underlayGeneration();
        QWidget empty;
        empty.resize(0, 0);
        host.page->refreshUnderlayBackdrop(&empty, QSize(100, 100));
        host.page->setUnderlaySnapshot(QPixmap(), QSize(100, 100));
        QCOMPARE(host.backdrop()->underlayGeneration(), generation);
        QVERIFY(PlayerPageBlurredBackdrop::blurredBackdropImage(QImage(), QSize(10, 10)).isNull());
        QVERIFY(PlayerPageBlurredBackdrop::blurredBackdropImage(shell.grab().toImage(), QSize(0, 10)).isNull());
    }

    // The worker step by step as written out: fit, soften through a twentieth,
    // enlarge to the size asked for, then the contrast on every pixel.
    void blurWorkerMatchesItsSteps()
    {
        QImage source(1000, 700, QImage::Format_ARGB32);
        for (int y = 0; y < source.height(); ++y)
            for (int x = 0; x < source.width(); ++x)
                source.setPixelColor(x, y, QColor((x * 7) % 256, (y * 3) % 256, (x + y) % 256, 200 + x % 56));
        const QSize size(1600, 900);
        const QImage fitted = PlayerPageBlurredBackdrop::fitBackdropImage(source, size);
        QCOMPARE(fitted.size(), QSize(720, 405));
        QImage expected = fitted.scaled(72, 40, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                              .scaled(36, 20, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                              .scaled(720, 405, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                              .convertToFormat(QImage::Format_ARGB32)
                              .scaled(size, Qt::IgnoreAspectRatio, Qt::FastTransformation)
                              .convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < expected.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(expected.scanLine(y));
            for (int x = 0; x < expected.width(); ++x) {
                const QRgb px = line[x];
                line[x] = qRgba(PlayerPageBlurredBackdrop::contrastChannel(qRed(px)),
                                PlayerPageBlurredBackdrop::contrastChannel(qGreen(px)),
                                PlayerPageBlurredBackdrop::contrastChannel(qBlue(px)), qAlpha(px));
            }
        }
        QCOMPARE(PlayerPageBlurredBackdrop::blurredBackdropImage(source, size), expected);
    }

    // A square cover blurred for a 1280 x 720 page: scaled to 720 x 720 and
    // its centre (0, 157, 720, 405) cut out.
    void squareCoverCentreCut()
    {
        QImage cover(1000, 1000, QImage::Format_ARGB32);
        for (int y = 0; y < 1000; ++y)
            for (int x = 0; x < 1000; ++x)
                cover.setPixelColor(x, y, QColor(x * 255 / 999, y * 255 / 999, 90));
        const QImage fitted = PlayerPageBlurredBackdrop::fitBackdropImage(cover, QSize(1280, 720));
        const QImage expected = cover.scaled(720, 720, Qt::KeepAspectRatioByExpanding, Qt::FastTransformation)
                                    .copy(0, 157, 720, 405)
                                    .convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(fitted.size(), QSize(720, 405));
        QCOMPARE(fitted, expected);
    }

    // The later of two quick requests wins even when the first ends last.
    void ofTwoUnderlayRequestsOnlyTheSecondLands()
    {
        Host host;
        GatedWorker gated;
        const QRgb first = QColor(Qt::gray).rgb();
        const QRgb second = QColor(Qt::darkGray).rgb();
        gated.heldSources = {first};
        gated.answers = {{first, Qt::red}, {second, Qt::blue}};
        host.backdrop()->setBlurWorker(gated.worker());
        host.page->setUnderlaySnapshot(filled(first), QSize(320, 180));
        host.page->setUnderlaySnapshot(filled(second), QSize(320, 180));
        QCOMPARE(host.backdrop()->underlayGeneration(), 2);
        QTRY_VERIFY(!host.backdrop()->underlayBlur().isNull());
        QCOMPARE(host.backdrop()->underlayBlur().toImage().pixelColor(5, 5), QColor(Qt::blue));
        gated.gate.release();
        QVERIFY(QThreadPool::globalInstance()->waitForDone(5000));
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        QCOMPARE(host.backdrop()->underlayBlur().toImage().pixelColor(5, 5), QColor(Qt::blue));
    }

    void resizingReblursAfterQuiet()
    {
        Host host;
        host.backdrop()->resizeDebounceTimer()->setInterval(20);
        host.page->setUnderlaySnapshot(filled(Qt::gray), QSize(640, 360));
        QTRY_COMPARE(host.backdrop()->underlayBlur().size(), QSize(640, 360));
        host.page->resize(800, 500);
        host.page->resize(900, 600);
        QTRY_COMPARE(host.backdrop()->underlayBlur().size(), QSize(900, 600));
        QCOMPARE(host.backdrop()->underlaySize(), QSize(900, 600));
        QCOMPARE(host.backdrop()->underlayGeneration(), 2);
    }

    void destroyingThePageMidBlur()
    {
        GatedWorker gated;
        gated.heldSources = {QColor(Qt::gray).rgb(), QColor(Qt::red).rgb()};
        {
            Host host;
            host.backdrop()->setBlurWorker(gated.worker());
            host.page->setUnderlaySnapshot(filled(Qt::gray), QSize(320, 180));
            host.backdrop()->scheduleCoverBlur(filled(Qt::red), QSize(320, 180));
            QTRY_COMPARE(gated.heldNow.load(), 2);
        }
        gated.gate.release(2);
        QVERIFY(QThreadPool::globalInstance()->waitForDone(5000));
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }

    // The placeholder (and its default tint) with no cover, a cover's blur
    // once it lands, the open transition without an underlay, and the
    // placeholder again discarding the cover's blur, also one still running.
    void transitionAndPlaceholderByPixels()
    {
        Host host;
        const QColor placeholder = veiled(PlayerPageBlurredBackdrop::kDefaultTint.darker(180));
        QVERIFY2(near(host.centre(), placeholder), describe(host.centre()) + " vs " + describe(placeholder));

        host.page->cover()->applyCoverPixmap(filled(QColor(255, 0, 0)));
        const QColor tint = host.page->cover()->tint();
        QCOMPARE(tint, QColor(255, 0, 0));
        QTRY_VERIFY(!host.backdrop()->coverBlur().isNull());
        const QColor coverShown = veiled(QColor(255, 0, 0));
        QVERIFY2(near(host.centre(), coverShown), describe(host.centre()) + " vs " + describe(coverShown));
        // The shades darken the top and bottom rows.
        const QImage image = host.painted();
        QVERIFY(image.pixelColor(640, 0).red() < image.pixelColor(640, 360).red());
        QVERIFY(image.pixelColor(640, 719).red() < image.pixelColor(640, 360).red());

        host.page->setOpenTransitionActive(true);
        const QColor sliding = veiled(tint.darker(180));
        QVERIFY2(near(host.centre(), sliding), describe(host.centre()) + " vs " + describe(sliding));
        // With an underlay blur the cover shows during the slide too.
        host.page->setUnderlaySnapshot(filled(Qt::darkGreen), QSize(1280, 720));
        QTRY_VERIFY(!host.backdrop()->underlayBlur().isNull());
        QVERIFY2(near(host.centre(), coverShown), describe(host.centre()));
        host.page->setOpenTransitionActive(false);

        GatedWorker gated;
        const QRgb yellow = QColor(Qt::yellow).rgb();
        gated.heldSources = {yellow};
        gated.answers = {{yellow, Qt::yellow}};
        host.backdrop()->setBlurWorker(gated.worker());
        host.backdrop()->scheduleCoverBlur(filled(Qt::yellow), host.page->size());
        QTRY_COMPARE(gated.heldNow.load(), 1);
        host.page->setMusicInfo(0, QString(), QString(), QString(), QString());
        QVERIFY(host.backdrop()->coverBlur().isNull());
        gated.gate.release();
        QVERIFY(QThreadPool::globalInstance()->waitForDone(5000));
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        QVERIFY(host.backdrop()->coverBlur().isNull());
        QVERIFY2(near(host.centre(), placeholder), describe(host.centre()) + " vs " + describe(placeholder));
    }

    // While nothing on screen changes the backdrop neither repaints, blurs
    // nor composes: the playing state and the bass level (fed many times a
    // second) move nothing it paints, and the page put away and shown again
    // at the same size draws the backdrop it already has.
    void nothingRepaintsWhileNothingChanges()
    {
        Host host;
        std::atomic<int> blurs{0};
        host.backdrop()->setBlurWorker([&blurs](QImage source, QSize size) {
            ++blurs;
            return PlayerPageBlurredBackdrop::blurredBackdropImage(source, size);
        });
        host.page->cover()->applyCoverPixmap(filled(QColor(200, 40, 40)));
        host.page->setUnderlaySnapshot(filled(Qt::darkGreen), host.page->size());
        QTRY_VERIFY(!host.backdrop()->coverBlur().isNull() && !host.backdrop()->underlayBlur().isNull());
        QCOMPARE(blurs.load(), 2);
        PaintRecorder paints(&host.window);
        // The landed blurs are shown: the paint they asked for may have run
        // before the recorder came, so one more is asked for and waited on.
        host.page->update();
        QTRY_VERIFY(!paints.paintedBy(host.page).isEmpty());
        // The page's content fades in when shown; that is a change on screen.
        QTRY_VERIFY(!host.page->findChild<QGraphicsOpacityEffect*>());
        QCoreApplication::processEvents();
        const int composed = host.backdrop()->composeCount();

        paints.clear();
        for (int i = 0; i < 50; ++i) {
            host.page->backdrop()->setLowFreqVolume(i / 50.0);
            host.page->backdrop()->setPlaying(i % 2 == 0);
        }
        host.page->setOpenTransitionActive(false);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QVERIFY(paints.paintedBy(host.page).isEmpty());

        host.page->hide();
        host.page->show();
        QTRY_VERIFY(!paints.paintedBy(host.page).isEmpty());
        QCOMPARE(host.backdrop()->composeCount(), composed);
        QCOMPARE(blurs.load(), 2);

        // A new cover is blurred once and composed anew.
        host.page->cover()->applyCoverPixmap(filled(QColor(40, 40, 200)));
        QTRY_COMPARE(blurs.load(), 3);
        QTRY_VERIFY(host.backdrop()->composeCount() > composed);
        QVERIFY(QThreadPool::globalInstance()->waitForDone(5000));
    }

    // Putting the page away and a track change free much of what they
    // built: each asks for the heap to be handed back once things are quiet.
    void pageAwayAndTrackChangeGiveTheHeapBack()
    {
        IdleHeapTrim* trim = IdleHeapTrim::instance();
        trim->setQuietMs(50);
        Host host(QSize(400, 300));
        host.page->cover()->applyCoverPixmap(filled(QColor(200, 40, 40), QSize(600, 600)));
        // What earlier pages asked for has run.
        QTRY_VERIFY(!trim->isPending());
        QSignalSpy trimmed(trim, &IdleHeapTrim::trimmed);
        host.page->hide();
        QVERIFY(trim->isPending());
        QVERIFY(trimmed.wait(10000));

        host.page->show();
        MusicInfo track;
        track.id = 4;
        track.title = QStringLiteral("next");
        host.page->loadLyricsForTrack(track);
        QVERIFY(trim->isPending());
        QVERIFY(trimmed.wait(10000));
        trim->setQuietMs(IdleHeapTrim::kQuietMs);
    }

    // A paint draws the backdrop composed for the page's size and ratio.
    void paintFollowsThePageSize()
    {
        Host host(QSize(400, 300));
        QCOMPARE(host.painted().pixelColor(399, 150), host.painted().pixelColor(200, 150));
        host.page->resize(500, 300);
        const QImage image = host.painted();
        QCOMPARE(image.pixelColor(499, 150), image.pixelColor(250, 150));
    }
};

QTEST_MAIN(TestPlayerPageBackdrop)
#include "tst_playerpagebackdrop.moc"
