/*
 * Checks that a frameless window becomes translucent with its shadow on when a compositor runs,
 * and otherwise stays opaque, masked to a rounded rectangle with the shadow off. Each case first
 * installs a probe that fixes the compositor answer, then calls apply on a fresh window and reads
 * back its attribute, mask and effect. The probe is static state shared by all cases, so it is
 * reset after each one.
 */
#include "app/WindowTranslucency.h"

#include <QGraphicsDropShadowEffect>
#include <QVBoxLayout>
#include <QtTest>

namespace {

// A frameless window holding one card inside a margin, as the card dialogs do.
struct CardWindow
{
    QWidget window{nullptr, Qt::FramelessWindowHint};
    QWidget* card = nullptr;
    explicit CardWindow(int margin)
    {
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(margin, margin, margin, margin);
        card = new QWidget(&window);
        layout->addWidget(card);
        window.resize(300, 200);
        // The window takes ownership of the effect. It has to exist before apply runs, since the
        // test reads its enabled state afterwards.
        window.setGraphicsEffect(new QGraphicsDropShadowEffect(&window));
    }
};

} // namespace

class TestWindowTranslucency : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this after every data row too, even one that failed early, so a forced answer
    // cannot leak into offscreenComposites.
    void cleanup() { WindowTranslucency::setCompositorProbeForTesting({}); }

    // Only X11 can lack a compositor; the offscreen platform composites.
    void offscreenComposites() { QVERIFY(WindowTranslucency::compositorRunning()); }

    void apply_data()
    {
        QTest::addColumn<bool>("compositor");
        QTest::addColumn<int>("margin"); // -1: the window is its own surface
        QTest::newRow("compositor, card") << true << 12;
        QTest::newRow("no compositor, card") << false << 12;
        QTest::newRow("no compositor, whole window") << false << -1;
    }

    void apply()
    {
        QFETCH(bool, compositor);
        QFETCH(int, margin);
        WindowTranslucency::setCompositorProbeForTesting([compositor] { return compositor; });
        QVERIFY(WindowTranslucency::compositorRunning() == compositor);
        // A margin of -1 becomes 0 here, and the null surface below stands for the whole window.
        CardWindow w(std::max(margin, 0));
        QWidget* surface = margin < 0 ? nullptr : w.card;
        WindowTranslucency::apply(&w.window, surface, 16);
        w.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));

        QCOMPARE(w.window.testAttribute(Qt::WA_TranslucentBackground), compositor);
        QCOMPARE(WindowTranslucency::isMasked(&w.window), !compositor);
        // The shadow only where it can show.
        QCOMPARE(w.window.graphicsEffect()->isEnabled(), compositor);
        if (compositor) {
            QVERIFY(w.window.mask().isEmpty());
            return;
        }
        // Opaque, cut to the surface's rounded rectangle, and following it.
        for (const QSize size : {QSize(300, 200), QSize(420, 260)}) {
            // The first size equals the one set in the constructor; the second proves the mask is
            // recomputed. With margin 12 the card goes from 276x176 to 396x236.
            w.window.resize(size);
            QTRY_COMPARE(w.window.size(), size);
            const QRect shape = surface ? w.card->geometry() : w.window.rect();
            const QRegion mask = w.window.mask();
            QCOMPARE(mask.boundingRect(), shape);
            QVERIFY(mask.contains(shape.center()));
            // The middle of the top edge is kept while the corners are cut, so the shape is
            // rounded rather than merely inset.
            QVERIFY(mask.contains(QPoint(shape.center().x(), shape.top())));
            QVERIFY(!mask.contains(shape.topLeft()));     // rounded corners
            QVERIFY(!mask.contains(shape.bottomRight()));
            if (surface)
                QVERIFY(!mask.contains(QPoint(2, shape.center().y()))); // the shadow's margin
        }
    }

    // The decision is made once per window: a later answer changes nothing.
    void decidedOnce()
    {
        CardWindow w(12);
        WindowTranslucency::setCompositorProbeForTesting([] { return false; });
        WindowTranslucency::apply(&w.window, w.card, 16);
        WindowTranslucency::setCompositorProbeForTesting([] { return true; });
        WindowTranslucency::apply(&w.window, w.card, 16);
        QVERIFY(!w.window.testAttribute(Qt::WA_TranslucentBackground));
        QVERIFY(WindowTranslucency::isMasked(&w.window));
        // The second apply must reuse the existing child object instead of adding another.
        QCOMPARE(w.window.findChildren<WindowTranslucency*>().size(), 1);
    }
};

QTEST_MAIN(TestWindowTranslucency)
#include "tst_windowtranslucency.moc"
