/*
 * Pins down with exact numbers what the cover background computes on the CPU: texture pixels, mesh
 * vertices, clamped settings, crossfade weights, easing and the OpenGL decision. Image and mesh
 * checks call static functions, and the setter checks go through a widget that is never shown and
 * read the result back from its motion(). Everything that depends on time uses a bare
 * AmllBackgroundMotion moved on by step(), so no test waits on a real clock. The prober is the one
 * piece of state shared between tests, and cleanup() resets it.
 */
#include "lyrics/AmllBackgroundMotion.h"
#include "lyrics/AmllBackgroundWidget.h"

#include <QSignalSpy>
#include <QtTest>

#include <cmath>

// The cover background without OpenGL, on the offscreen platform: its
// texture and mesh, its setters, and the motion it draws from (stepped with a
// clock of the test's own). What it draws, and how it bows out, is checked
// under Xvfb in tst_amllbackgroundgl.

namespace {

QPixmap filled(const QColor& colour, QSize size = QSize(40, 40))
{
    // At 40 x 40 the default cover is not the texture's own 32 x 32, so preparing it includes a
    // resize. The pixels are undefined until fill() runs.
    QPixmap pixmap(size);
    pixmap.fill(colour);
    return pixmap;
}

// Steps `ms` of animation in frames of `frameMs`.
void run(AmllBackgroundMotion& motion, int ms, int frameMs = 20)
{
    // Whole frames only, so the time is rounded up: 3000 ms in frames of 16 takes 188 steps, 3008
    // ms. The keys step() returns are discarded here, so a test that checks dropped layers calls
    // step() itself. frameMs must be above zero or the loop never ends.
    for (int t = 0; t < ms; t += frameMs)
        motion.step(frameMs);
}

} // namespace

// QtTest feeds the rows of a slot ending in _data to the slot of the same name without it, and
// calls cleanup() after every row.
class TestAmllBackgroundWidget : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The prober set in openGlFromTheProbe captures that test's locals by reference, so it must
    // not outlive the test. offscreenHasNoOpenGl also needs the platform's real answer, not one
    // left over from a row.
    void cleanup() { AmllBackgroundWidget::setOpenGlProberForTesting(nullptr); }

    void recolourOfUniformCovers_data()
    {
        QTest::addColumn<QColor>("cover");
        QTest::addColumn<QColor>("expected");
        // The grey rows show contrast squeezed and black lifted: an input range of 0 to 255 comes
        // out as 31 to 161. The last row shows colour spread widening instead, blue minus red
        // going from 72 to 110.
        QTest::newRow("black") << QColor(0, 0, 0) << QColor(31, 31, 31);
        QTest::newRow("mid grey") << QColor(128, 128, 128) << QColor(96, 96, 96);
        QTest::newRow("white") << QColor(255, 255, 255) << QColor(161, 161, 161);
        QTest::newRow("pure red clamps") << QColor(255, 0, 0) << QColor(255, 0, 0);
        QTest::newRow("default base colour") << QColor(38, 75, 110) << QColor(20, 76, 130);
    }

    // A uniform cover stays uniform through the four blur passes, so every
    // texel shows the recolour of that one colour.
    void recolourOfUniformCovers()
    {
        QFETCH(QColor, cover);
        QFETCH(QColor, expected);
        // The base colour is red in every row, so a result that mixed it into a real cover would
        // miss the grey values.
        const QImage image = AmllBackgroundWidget::prepareTextureImage(filled(cover), Qt::red);
        QCOMPARE(image.size(), QSize(32, 32));
        // Bytes in R, G, B, A order, which is what OpenGL reads as GL_RGBA with unsigned bytes.
        QCOMPARE(image.format(), QImage::Format_RGBA8888);
        // The corners matter most: a blur that counted texels beyond the border as black would
        // darken them first.
        for (const QPoint p : {QPoint(0, 0), QPoint(31, 0), QPoint(16, 16), QPoint(0, 31), QPoint(31, 31)})
            QCOMPARE(image.pixelColor(p), expected);
    }

    void blurSpreadsAnEdgeAndKeepsOpacity()
    {
        // Already the size of the texture, so the edge between columns 15 and 16 needs no resize
        // before the blur.
        QImage half(32, 32, QImage::Format_RGB32);
        half.fill(Qt::black);
        for (int y = 0; y < 32; ++y)
            for (int x = 16; x < 32; ++x)
                half.setPixelColor(x, y, Qt::white);
        const QImage image = AmllBackgroundWidget::prepareTextureImage(QPixmap::fromImage(half), QColor());
        // Far from the edge the recoloured ends, at it a smooth ramp between.
        QCOMPARE(image.pixelColor(0, 10).red(), 31);
        QCOMPARE(image.pixelColor(31, 10).red(), 161);
        int previous = 0;
        // These sixteen columns straddle the edge. Red may stay level or rise but never fall, so
        // ringing or a wrongly weighted pass would fail here.
        for (int x = 8; x < 24; ++x) {
            const QColor c = image.pixelColor(x, 10);
            QVERIFY2(c.red() >= previous, qPrintable(QString::number(x)));
            QCOMPARE(c.alpha(), 255);
            previous = c.red();
        }
        // 31 and 161 are the recoloured black and white. The last black column must be above one
        // and the first white column below the other, so the blur has to cross the edge both ways.
        QVERIFY(image.pixelColor(15, 10).red() > 31 && image.pixelColor(16, 10).red() < 161);
    }

    void noCoverIsAGradientOfTheBaseColour()
    {
        // A null pixmap selects the gradient. The three samples on the diagonal fix its direction,
        // dark at the top left and lighter towards the bottom right.
        const QImage image = AmllBackgroundWidget::prepareTextureImage(QPixmap(), QColor(38, 75, 110));
        QCOMPARE(image.size(), QSize(32, 32));
        auto lum = [&](int x, int y) { return qGray(image.pixel(x, y)); };
        QVERIFY(lum(0, 0) < lum(16, 16));
        QVERIFY(lum(16, 16) < lum(31, 31));
        QCOMPARE(image.pixelColor(5, 5).alpha(), 255);
    }

    void meshShape()
    {
        std::vector<float> v;
        std::vector<unsigned short> idx;
        // Both vectors start with junk, so a buildMesh that appended instead of replacing would
        // fail the size checks.
        v.assign(5, 9.0f);
        idx.assign(3, 7);
        AmllBackgroundWidget::buildMesh(v, idx);
        // 200 x 200 vertices of 7 floats make 280000. The 199 x 199 cells of two triangles each
        // make 39601 x 6 = 237606 indices, and the highest, 39999, still fits an unsigned short.
        QCOMPARE(v.size(), size_t(280000));
        QCOMPARE(idx.size(), size_t(237606));
        QCOMPARE(*std::max_element(idx.begin(), idx.end()), (unsigned short)39999);

        // Vertices are stored row by row, 7 floats each: x and y, three constant ones, then a pair
        // running from 0 to 1. The pointer stays valid because v is not resized after this.
        auto vertex = [&](int row, int col) { return &v[size_t(row * 200 + col) * 7]; };
        const std::vector<float> zero(vertex(0, 0), vertex(0, 0) + 7);
        QCOMPARE(zero, (std::vector<float>{-1, -1, 1, 1, 1, 0, 1}));
        const std::vector<unsigned short> firstSix(idx.begin(), idx.begin() + 6);
        // One cell is two triangles sharing the diagonal from 1 to 200, both wound
        // counter-clockwise. Vertex 200 lies directly above vertex 0, since y grows with the row.
        QCOMPARE(firstSix, (std::vector<unsigned short>{0, 1, 200, 1, 201, 200}));

        struct Corner
        {
            int row, col;
            float x, y, u, w;
        };
        for (const Corner& c : {Corner{0, 0, -1, -1, 0, 1}, Corner{0, 199, 1, -1, 1, 1}, Corner{199, 0, -1, 1, 0, 0},
                                Corner{199, 199, 1, 1, 1, 0}}) {
            const float* p = vertex(c.row, c.col);
            QCOMPARE(p[0], c.x);
            QCOMPARE(p[1], c.y);
            QCOMPARE(p[5], c.u);
            QCOMPARE(p[6], c.w);
        }
        // Every border vertex has to sit exactly on the edge of clip space; one pulled inwards
        // would leave a strip uncovered.
        for (int i = 0; i < 200; ++i) {
            QCOMPARE(vertex(0, i)[1], -1.0f);
            QCOMPARE(vertex(199, i)[1], 1.0f);
            QCOMPARE(vertex(i, 0)[0], -1.0f);
            QCOMPARE(vertex(i, 199)[0], 1.0f);
        }

        const float* centre = vertex(100, 100);
        // An even grid would put this vertex at 2 x 100 / 199 - 1 = 0.005, so the inside of the
        // mesh is warped. The last pair is not: 100 / 199 = 0.5025, and 1 minus that is 0.4975.
        QVERIFY(std::abs(centre[0] - -0.0967f) < 0.0005f && std::abs(centre[1] - -0.0190f) < 0.0005f);
        QVERIFY(std::abs(centre[5] - 0.5025f) < 0.0001f && std::abs(centre[6] - 0.4975f) < 0.0001f);
        const float* inner = vertex(50, 50);
        // Here the warp is slight: the even grid would give -0.4975 on both axes.
        QVERIFY(std::abs(inner[0] - -0.4973f) < 0.0005f && std::abs(inner[1] - -0.4981f) < 0.0005f);
        for (size_t i = 0; i < v.size(); i += 7)
            QVERIFY(v[i + 2] == 1.0f && v[i + 3] == 1.0f && v[i + 4] == 1.0f);
    }

    void setterClamps_data()
    {
        QTest::addColumn<QString>("setter");
        QTest::addColumn<double>("given");
        QTest::addColumn<double>("stored");
        QTest::newRow("negative flow") << "flow" << -1.0 << 0.0;
        QTest::newRow("flow kept") << "flow" << 1.7 << 1.7;
        QTest::newRow("scrim low") << "scrim" << 0.1 << 0.2;
        QTest::newRow("scrim high") << "scrim" << 1.0 << 0.95;
        QTest::newRow("bass gain high") << "gain" << 3.0 << 2.5;
        QTest::newRow("bass gain low") << "gain" << -1.0 << 0.0;
        QTest::newRow("bass level high") << "level" << 1.5 << 1.0;
        QTest::newRow("bass level low") << "level" << -0.5 << 0.0;
    }

    void setterClamps()
    {
        QFETCH(QString, setter);
        QFETCH(double, given);
        QFETCH(double, stored);
        AmllBackgroundWidget widget;
        // Bound before the setter runs, so it has to refer to the widget's live motion; a copy
        // would still hold the old value.
        const AmllBackgroundMotion& m = widget.motion();
        if (setter == QLatin1String("flow")) {
            widget.setFlowSpeed(given);
            QCOMPARE(m.flowSpeed(), stored);
        } else if (setter == QLatin1String("scrim")) {
            widget.setScrimStrength(given);
            QCOMPARE(m.scrimStrength(), stored);
        } else if (setter == QLatin1String("gain")) {
            widget.setBassGain(given);
            QCOMPARE(m.bassGain(), stored);
        } else {
            // Any other name lands here, so a misspelt setter in a row would test the bass level.
            widget.setLowFreqVolume(given);
            QCOMPARE(m.lowFreqVolume(), stored);
        }
    }

    void defaultsAndMaximumBass()
    {
        AmllBackgroundWidget widget;
        QVERIFY(widget.isRendererAvailable());
        // A fresh widget reports a pending texture although no image has been prepared, so pending
        // alone does not mean pendingImage() holds anything.
        QVERIFY(widget.isTexturePending());
        QVERIFY(widget.pendingImage().isNull());
        QCOMPARE(widget.motion().scrimStrength(), 0.68);

        AmllBackgroundMotion motion;
        motion.setPlaying(true);
        motion.setLowFreqVolume(1.0);
        motion.setBassGain(2.5);
        // Level times gain times 0.1: 1.0 x 2.5 x 0.1 = 0.25, the most the clamped setters allow.
        // Paused, the target is 0 whatever the level.
        QCOMPARE(motion.bassTarget(), 0.25);
        motion.setPlaying(false);
        QCOMPARE(motion.bassTarget(), 0.0);
    }

    // Every call replaces the image waiting for the next paint, so only the
    // last one is uploaded; an invalid colour becomes the default one.
    void severalCoversBetweenPaintsLeaveOnlyTheLast()
    {
        AmllBackgroundWidget widget;
        widget.setAlbum(filled(Qt::red), Qt::red);
        widget.setAlbum(filled(Qt::green), Qt::green);
        widget.setAlbum(filled(Qt::blue), Qt::blue);
        QVERIFY(widget.isTexturePending());
        QCOMPARE(widget.pendingImage(), AmllBackgroundWidget::prepareTextureImage(filled(Qt::blue), Qt::blue));
        // Clearing goes through the same slot as a cover: the gradient replaces the blue image
        // still waiting.
        widget.clearAlbum(QColor());
        QCOMPARE(widget.pendingImage(),
                 AmllBackgroundWidget::prepareTextureImage(QPixmap(), AmllBackgroundWidget::kDefaultBaseColour));
    }

    void firstCoverAtOnceLaterOnesCrossfade()
    {
        AmllBackgroundMotion motion;
        // -1 means no layer had to make room. With nothing to fade from, the first layer is at
        // full weight at once.
        QCOMPARE(motion.addLayer(1), -1);
        QCOMPARE(motion.layers().size(), size_t(1));
        QCOMPARE(motion.layers()[0].alpha, 1.0);
        QCOMPARE(motion.fadeProgress(), 1.0);

        motion.addLayer(2);
        QCOMPARE(motion.fadeProgress(), 0.0);
        QCOMPARE(motion.layers()[1].alpha, 0.0);
        // Nothing is playing, so the unfinished fade alone keeps the frames coming.
        QVERIFY(motion.keepsRunning(false));

        // Half-way (325 ms) the smoothstep sits at one half.
        run(motion, 325, 25);
        QVERIFY(std::abs(motion.fadeProgress() - 0.5) < 1e-9);
        QVERIFY(std::abs(motion.layers()[0].alpha - 0.5) < 1e-9);
        QVERIFY(std::abs(motion.layers()[1].alpha - 0.5) < 1e-9);

        // A quarter of the way in, the ease is still slow.
        AmllBackgroundMotion early;
        early.addLayer(1);
        early.addLayer(2);
        run(early, 150, 50);
        // fadeProgress() is linear in time and only the weights are eased: p = 150 / 650 = 0.231
        // gives a weight of about 0.135.
        const double p = 150.0 / 650.0;
        QVERIFY(std::abs(early.layers()[1].alpha - p * p * (3 - 2 * p)) < 1e-9);

        // At 600 ms both are there; by 675 ms the newest is alone.
        run(motion, 275, 25);
        QCOMPARE(motion.layers().size(), size_t(2));
        // These frames reach 625, 650 and 675 ms. Summed fractions may fall just short of 1 at
        // 650, so the drop may come in either of the last two, but key 1 must be reported exactly
        // once.
        QList<int> dropped = motion.step(25);
        dropped += motion.step(25);
        dropped += motion.step(25);
        QCOMPARE(dropped, QList<int>{1});
        QCOMPARE(motion.layers().size(), size_t(1));
        QCOMPARE(motion.layers()[0].key, 2);
        QCOMPARE(motion.layers()[0].alpha, 1.0);
        QVERIFY(!motion.keepsRunning(false));
    }

    void aFifthUploadDropsTheWeakestLayer()
    {
        AmllBackgroundMotion motion;
        motion.addLayer(1);
        motion.addLayer(2);
        run(motion, 200, 50);
        motion.addLayer(3);
        run(motion, 100, 50);
        motion.addLayer(4);
        run(motion, 50, 50);
        QCOMPARE(motion.layers().size(), size_t(4));

        int weakest = -1;
        // Above any possible weight, so the first layer is always taken. The weakest need not be
        // the oldest: layer 4 has had 50 ms, a weight of about 0.017.
        double least = 2.0;
        QList<double> before;
        for (const auto& layer : motion.layers()) {
            if (layer.alpha < least) {
                least = layer.alpha;
                weakest = layer.key;
            }
        }
        // addLayer() returns the key it dropped, and the count stays at four however fast covers
        // arrive.
        QCOMPARE(motion.addLayer(5), weakest);
        QCOMPARE(motion.layers().size(), size_t(4));
        QCOMPARE(motion.layers().back().key, 5);
        QCOMPARE(motion.fadeProgress(), 0.0);
        // The others fade out from where they stood.
        for (size_t i = 0; i + 1 < motion.layers().size(); ++i)
            QCOMPARE(motion.layers()[i].fadeFrom, motion.layers()[i].alpha);
        run(motion, 700, 50);
        QCOMPARE(motion.layers().size(), size_t(1));
        QCOMPARE(motion.layers()[0].key, 5);
    }

    void flowAndBassEaseToRest()
    {
        AmllBackgroundMotion motion;
        motion.addLayer(1);
        motion.setPlaying(true);
        motion.setBassGain(2.5);
        motion.setLowFreqVolume(1.0);
        QVERIFY(motion.keepsRunning(false));
        run(motion, 3000, 16);
        // QCOMPARE allows doubles only a tiny relative error, so the easing has to arrive at its
        // target rather than just come near it.
        QCOMPARE(motion.flowLevel(), 1.0);
        QCOMPARE(motion.bassLevel(), 0.25);
        // 1000 phase units per second at full flow.
        const double phase = motion.phase();
        run(motion, 1000, 20);
        QVERIFY(std::abs(motion.phase() - phase - 1000.0) < 1e-6);
        // A phase of 10000, ten seconds at full flow, adds 2 to the angle, which starts from 0.5
        // at phase 0.
        QVERIFY(std::abs(motion.angle() - 2 * (motion.phase() / 10000 + 0.25)) < 1e-12);
        QVERIFY(motion.keepsRunning(false)); // playing with flow

        motion.setPlaying(false);
        // Flow falls with time constant 1/8 s, the bass with 0.19 s.
        run(motion, 125, 25);
        // One time constant leaves e^-1, about 0.368. Five frames of 25 ms must give the same as a
        // single 125 ms decay, so the easing does not depend on the frame rate.
        QVERIFY(std::abs(motion.flowLevel() - std::exp(-1.0)) < 1e-9);
        AmllBackgroundMotion bass;
        bass.setPlaying(true);
        bass.setBassGain(2.5);
        bass.setLowFreqVolume(1.0);
        run(bass, 2000, 20);
        bass.setPlaying(false);
        bass.setFlowSpeed(0);
        // Ten frames of 19 ms are exactly one bass time constant, taking 0.25 down to about 0.092.
        run(bass, 190, 19);
        QVERIFY(std::abs(bass.bassLevel() - 0.25 * std::exp(-1.0)) < 1e-9);

        int frames = 0;
        // The limit makes a motion that never rests fail instead of hanging the test. Comparing
        // with 0.0 needs an exact zero, which a plain exponential would not reach in this time, so
        // the levels have to snap to rest.
        while (motion.keepsRunning(false) && frames < 1000) {
            motion.step(16);
            ++frames;
        }
        QVERIFY(frames < 1000);
        QCOMPARE(motion.flowLevel(), 0.0);
        QCOMPARE(motion.bassLevel(), 0.0);
        const double rested = motion.angle();
        motion.step(100);
        QCOMPARE(motion.angle(), rested);
    }

    void stepsAreClampedToATenthOfASecond()
    {
        AmllBackgroundMotion motion;
        motion.setPlaying(true);
        motion.setFlowSpeed(0); // no flow: phase stays
        motion.addLayer(1);
        motion.addLayer(2);
        motion.step(5000); // a long pause counts as 0.1 s
        // 0.1 / 0.65 = 0.154. Without the limit, one late frame would finish the whole fade in a
        // jump.
        QVERIFY(std::abs(motion.fadeProgress() - 0.1 / 0.65) < 1e-12);
        motion.step(0); // and nothing as 1 ms
        QVERIFY(std::abs(motion.fadeProgress() - 0.101 / 0.65) < 1e-12);
    }

    // A software rasteriser counts as no OpenGL, and so does a context that
    // could not name its renderer; the platform is probed once.
    void openGlFromTheProbe_data()
    {
        QTest::addColumn<bool>("contextMade");
        QTest::addColumn<QString>("renderer");
        QTest::addColumn<bool>("software");
        QTest::addColumn<bool>("available");
        QTest::newRow("llvmpipe") << true << "llvmpipe (LLVM 15.0.6, 256 bits)" << true << false;
        QTest::newRow("softpipe") << true << "softpipe" << true << false;
        QTest::newRow("swrast") << true << "Mesa swrast" << true << false;
        QTest::newRow("classic software rasterizer") << true << "Software Rasterizer" << true << false;
        QTest::newRow("SwiftShader") << true << "Google SwiftShader" << true << false;
        QTest::newRow("Intel") << true << "Mesa Intel(R) UHD Graphics 620 (KBL GT2)" << false << true;
        // LLVM in the name is not enough to mean software, as drivers for real graphics devices
        // can mention it too.
        QTest::newRow("Radeon through LLVM") << true << "AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49)" << false
                                             << true;
        // Not recognised as software, yet still unavailable: the two columns are separate answers.
        QTest::newRow("renderer not named") << true << "" << false << false;
        QTest::newRow("no context") << false << "" << false << false;
    }

    void openGlFromTheProbe()
    {
        QFETCH(bool, contextMade);
        QFETCH(QString, renderer);
        QFETCH(bool, software);
        QFETCH(bool, available);
        QCOMPARE(AmllBackgroundWidget::isSoftwareRenderer(renderer), software);
        int probes = 0;
        AmllBackgroundWidget::setOpenGlProberForTesting([&] {
            ++probes;
            return AmllBackgroundWidget::OpenGlProbe{contextMade, renderer};
        });
        QCOMPARE(AmllBackgroundWidget::openGlAvailable(), available);
        // The second call must use the remembered answer. Each row still expects one probe of its
        // own, so setting a prober has to forget the previous answer.
        QCOMPARE(AmllBackgroundWidget::openGlAvailable(), available);
        QCOMPARE(probes, 1);
    }

    // Offscreen no context can be made, and a window holding a GL widget
    // would not survive its first flush, so owners ask first.
    void offscreenHasNoOpenGl() { QVERIFY(!AmllBackgroundWidget::openGlAvailable()); }
};

// Supplies the QApplication that pixmaps and widgets need before they can be made. Nothing here
// selects the offscreen platform, so it has to come from the environment or the command line.
QTEST_MAIN(TestAmllBackgroundWidget)
#include "tst_amllbackgroundwidget.moc"
