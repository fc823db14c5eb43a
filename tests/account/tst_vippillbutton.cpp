#include "account/VipPillButton.h"
#include "support/PaintRecorder.h"
#include "support/WidgetImage.h"

#include <QElapsedTimer>
#include <QtTest>

class TestVipPillButton : public QObject
{
    Q_OBJECT

private:
    // A shown window on a white background with a pill at (40, 30).
    struct Stage
    {
        QWidget window;
        VipPillButton* pill = nullptr;

        Stage()
        {
            window.setAutoFillBackground(true);
            QPalette palette = window.palette();
            palette.setColor(QPalette::Window, Qt::white);
            window.setPalette(palette);
            pill = new VipPillButton(&window);
            pill->move(40, 30);
            window.resize(200, 100);
            window.show();
        }
    };

    // The pill's own paint at its centre line, away from the text.
    static QColor body(VipPillButton* pill)
    {
        const QImage image = WidgetImage::render(pill);
        return image.pixelColor(6, image.height() / 2);
    }

    // Lets the event loop run for `ms` of the pulse.
    static void during(int ms)
    {
        QElapsedTimer clock;
        clock.start();
        QTRY_VERIFY_WITH_TIMEOUT(clock.elapsed() >= ms, ms + 5000);
    }

    // What the window shows just under the pill's middle, where the glow
    // spreads.
    static QColor underThePill(Stage& stage)
    {
        const QPoint at(stage.pill->geometry().center().x(), stage.pill->geometry().bottom() + 8);
        return stage.window.grab().toImage().pixelColor(at);
    }

private Q_SLOTS:
    void looksAndGlow()
    {
        Stage stage;
        VipPillButton* pill = stage.pill;
        QVERIFY(QTest::qWaitForWindowExposed(&stage.window));
        QCOMPARE(pill->text(), QStringLiteral("VIP"));
        QCOMPARE(pill->height(), 28);
        QVERIFY(!pill->isVipActive());
        QVERIFY(!pill->isGlowRunning());
        QCOMPARE(pill->glowFrame(), -1);
        const QColor grey = body(pill);
        QVERIFY2(qAbs(grey.red() - grey.blue()) < 20, qPrintable(grey.name()));
        const QColor plain = underThePill(stage);

        pill->setVipActive(true);
        QVERIFY(pill->isGlowRunning());
        const QColor gold = body(pill);
        QVERIFY2(gold.red() > 200 && gold.blue() < 160, qPrintable(gold.name()));
        // The glow grows from its first picture and is not restarted by a repeat.
        QTRY_VERIFY(pill->glowFrame() >= 2);
        const int frame = pill->glowFrame();
        pill->setVipActive(true);
        QCOMPARE(pill->glowFrame(), frame);

        pill->setVipActive(false);
        QVERIFY(!pill->isGlowRunning());
        QCOMPARE(pill->glowFrame(), -1);
        QCOMPARE(body(pill), grey);
        QCOMPARE(underThePill(stage), plain);
    }

    // The pulse follows the in-out sine from the first picture to the last
    // and starts again; the next picture is due exactly when it changes.
    void picturesOfThePulse()
    {
        QCOMPARE(VipPillButton::frameAt(0), 0);
        QCOMPARE(VipPillButton::frameAt(VipPillButton::kPulseMs / 2), VipPillButton::kGlowFrames / 2);
        QCOMPARE(VipPillButton::frameAt(VipPillButton::kPulseMs - 1), VipPillButton::kGlowFrames - 1);
        QCOMPARE(VipPillButton::frameAt(VipPillButton::kPulseMs), 0);
        QCOMPARE(VipPillButton::glowRadius(0), 10.0);
        QCOMPARE(VipPillButton::glowRadius(VipPillButton::kGlowFrames - 1), 18.0);
        int changes = 0;
        for (qint64 t = 0; t < 2 * VipPillButton::kPulseMs;) {
            const qint64 next = VipPillButton::nextFrameAfter(t);
            QVERIFY(next > t);
            QCOMPARE(VipPillButton::frameAt(next - 1), VipPillButton::frameAt(t));
            QVERIFY(VipPillButton::frameAt(next) != VipPillButton::frameAt(t));
            t = next;
            ++changes;
        }
        QCOMPARE(changes, 2 * VipPillButton::kGlowFrames);
    }

    // Over a pulse the glow around the pill visibly grows and falls back,
    // drawn from a few pictures: the window repaints a handful of times, not
    // at every frame of an animation.
    void theGlowPulsesInAFewRepaints()
    {
        Stage stage;
        VipPillButton* pill = stage.pill;
        QVERIFY(QTest::qWaitForWindowExposed(&stage.window));
        const QColor plain = underThePill(stage);
        pill->setVipActive(true);

        PaintRecorder paints(&stage.window);
        QTRY_COMPARE(pill->glowFrame(), 0);
        const QColor narrow = underThePill(stage);
        QTRY_COMPARE_WITH_TIMEOUT(pill->glowFrame(), VipPillButton::kGlowFrames - 1, 5000);
        const QColor wide = underThePill(stage);
        // Both are the glow's gold over the white, and they differ.
        for (const QColor& c : {narrow, wide})
            QVERIFY2(c != plain && c.blue() < c.red(), qPrintable(c.name()));
        QVERIFY2(qAbs(narrow.blue() - wide.blue()) >= 6, qPrintable(narrow.name() + QLatin1Char(' ') + wide.name()));

        paints.flush();
        paints.clear();
        during(VipPillButton::kPulseMs);
        paints.flush();
        // Each picture repaints the glow and the pill over it (and the window
        // under them): at most three paint events per picture.
        QVERIFY2(paints.paintEvents() <= 3 * (VipPillButton::kGlowFrames + 1),
                 qPrintable(QString::number(paints.paintEvents())));
        QVERIFY(paints.paintedBy(pill->glowWidget()).boundingRect().width() > pill->width());
    }

    // Hidden (the user signed out), minimised or covered by an opaque page,
    // the pill's glow does nothing; back in sight it goes on.
    void restsOutOfSight()
    {
        Stage stage;
        VipPillButton* pill = stage.pill;
        QVERIFY(QTest::qWaitForWindowExposed(&stage.window));
        pill->setVipActive(true);
        QVERIFY(pill->isGlowRunning());

        pill->hide();
        QVERIFY(!pill->isGlowRunning());
        QVERIFY(!pill->glowWidget()->isVisible());
        pill->show();
        QVERIFY(pill->isGlowRunning());
        QVERIFY(pill->glowWidget()->isVisible());

        stage.window.setWindowState(Qt::WindowMinimized);
        QVERIFY(!pill->isGlowRunning());
        stage.window.setWindowState(Qt::WindowNoState);
        QTRY_VERIFY(pill->isGlowRunning());

        QWidget cover(&stage.window);
        cover.setAttribute(Qt::WA_OpaquePaintEvent, true);
        cover.setAutoFillBackground(true);
        cover.setGeometry(stage.window.rect());
        cover.show();
        cover.raise();
        PaintRecorder paints(&stage.window);
        paints.flush();
        paints.clear();
        const int frame = pill->glowFrame();
        during(VipPillButton::kPulseMs / 2);
        paints.flush();
        QCOMPARE(pill->glowFrame(), frame);
        QVERIFY(paints.paintedBy(pill->glowWidget()).isEmpty());
        QVERIFY(paints.paintedBy(pill).isEmpty());

        cover.hide();
        QTRY_VERIFY(pill->glowFrame() != frame);
    }
};

QTEST_MAIN(TestVipPillButton)
#include "tst_vippillbutton.moc"
