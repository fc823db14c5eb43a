/*
 * Drives a ToggleSwitch with synthetic mouse and key events and checks its state, its animations
 * and the pixels it paints, in the standard look and in the liquid one. The look is held by the
 * AppearanceSettings singleton that the tests share, so cleanup() switches it off after each test
 * and waits until the progress is back at 0. Values that an animation drives are awaited with
 * QTRY_COMPARE, while durations and curves are read straight after the action that sets them.
 */
#include "app/AppearanceSettings.h"
#include "shell/ToggleSwitch.h"

#include <QPropertyAnimation>
#include <QtTest>

namespace {

// Samples row 12, the vertical middle of the 24 px switch. The limit of 230 leaves room for a knob
// slightly off pure white (245 over black, see disabledIgnoresInput()), and the alpha test rejects
// transparent pixels. Positions are image pixels, so they match widget coordinates at a device
// pixel ratio of 1.
bool isKnobWhite(const QImage& shot, int x)
{
    const QColor c = shot.pixelColor(x, 12);
    return c.red() > 230 && c.green() > 230 && c.blue() > 230 && c.alpha() > 230;
}

} // namespace

class TestToggleSwitch : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // The names come before the first instance() call because a default-constructed QSettings
        // takes its location from them.
        QCoreApplication::setOrganizationName(QStringLiteral("VezoRivev"));
        QCoreApplication::setApplicationName(QStringLiteral("VezoRivev"));
        QCOMPARE(AppearanceSettings::instance()->liquidGlassProgress(), 0.0);
    }

    void cleanup()
    {
        AppearanceSettings::instance()->setLiquidGlassEnabled(false);
        // Waiting here keeps a half-finished change of look from leaking into the next test.
        QTRY_COMPARE(AppearanceSettings::instance()->liquidGlassProgress(), 0.0);
    }

    void sizeAndKnobClamp()
    {
        ToggleSwitch s;
        QCOMPARE(s.sizeHint(), QSize(44, 24));
        QCOMPARE(s.minimumSizeHint(), QSize(44, 24));
        QVERIFY(s.isCheckable());
        // The knob position is a fraction from 0 (off) to 1 (on), and values outside are clamped
        // to the nearer end.
        s.setKnob(2.0);
        QCOMPARE(s.knob(), 1.0);
        s.setKnob(-1.0);
        QCOMPARE(s.knob(), 0.0);
    }

    // Standard look: a click slides the 18 px knob from x 3 to x 23 in 150 ms,
    // with no squash.
    void clickSlidesTheKnob()
    {
        ToggleSwitch s;
        s.resize(44, 24);
        s.show();
        QImage shot = s.grab().toImage();
        // At rest the knob covers x 3 to 21, so 4 and 19 fall inside it and 24 and 40 on the
        // track.
        QVERIFY(isKnobWhite(shot, 4));
        QVERIFY(isKnobWhite(shot, 19));
        QVERIFY(!isKnobWhite(shot, 24));
        QVERIFY(!isKnobWhite(shot, 40));

        QSignalSpy toggled(&s, &QAbstractButton::toggled);
        QTest::mousePress(&s, Qt::LeftButton);
        // Read while the button is still down: a squash would have started by now.
        QCOMPARE(s.pressureAnimation()->state(), QAbstractAnimation::Stopped);
        QTest::mouseRelease(&s, Qt::LeftButton);
        QCOMPARE(toggled.size(), 1);
        QVERIFY(s.isChecked());
        QCOMPARE(s.knobAnimation()->duration(), 150);
        QCOMPARE(s.knobAnimation()->easingCurve().type(), QEasingCurve::InOutCubic);
        QTRY_COMPARE(s.knob(), 1.0);
        QCOMPARE(s.pressure(), 0.0);
        shot = s.grab().toImage();
        // After the slide the knob covers x 23 to 41, so the probes swap roles: 24 and 39 are
        // inside, 4 and 20 are bare track.
        QVERIFY(isKnobWhite(shot, 24));
        QVERIFY(isKnobWhite(shot, 39));
        QVERIFY(!isKnobWhite(shot, 4));
        QVERIFY(!isKnobWhite(shot, 20));

        QTest::mouseClick(&s, Qt::LeftButton);
        QTRY_COMPARE(s.knob(), 0.0);
    }

    void programmaticCheckSlidesToo()
    {
        ToggleSwitch s;
        // The switch is never shown here, so the slide must start from the state change itself and
        // not from a click or a paint.
        s.setChecked(true);
        QCOMPARE(s.knobAnimation()->state(), QAbstractAnimation::Running);
        QTRY_COMPARE(s.knob(), 1.0);
        s.setChecked(false);
        QTRY_COMPARE(s.knob(), 0.0);
    }

    void disabledIgnoresInput()
    {
        ToggleSwitch s;
        s.resize(44, 24);
        s.setEnabled(false);
        s.show();
        QTest::mouseClick(&s, Qt::LeftButton);
        QTest::keyClick(&s, Qt::Key_Space);
        QVERIFY(!s.isChecked());
        // A stopped animation as well as an unchecked state shows that the input did not even
        // begin a slide.
        QCOMPARE(s.knobAnimation()->state(), QAbstractAnimation::Stopped);
        QCOMPARE(s.knob(), 0.0);
        // The disabled knob is dimmed: white at alpha 150 over black, against 245.
        ToggleSwitch enabled;
        enabled.resize(44, 24);
        for (ToggleSwitch* w : {&s, &enabled}) {
            // setColor() without a colour group covers the disabled group too, so both switches
            // get the same black behind them. White at alpha 150 then reads 255 x 150 / 255 = 150;
            // x 12 is the middle of the resting knob.
            QPalette pal = w->palette();
            pal.setColor(QPalette::Window, Qt::black);
            w->setPalette(pal);
        }
        QVERIFY(qAbs(enabled.grab().toImage().pixelColor(12, 12).red() - 245) <= 2);
        QVERIFY(qAbs(s.grab().toImage().pixelColor(12, 12).red() - 150) <= 2);
    }

    // Liquid look: the knob rests at 19 x 19, a press squashes it to about
    // 22.5 x 17.7, the slide takes 250 ms on and 280 ms off.
    void liquidLook()
    {
        AppearanceSettings::instance()->setLiquidGlassEnabled(true);
        QTRY_COMPARE(AppearanceSettings::instance()->liquidGlassProgress(), 1.0);
        QWidget window;
        window.resize(200, 100);
        QPixmap backdrop(200, 100);
        backdrop.fill(QColor(90, 90, 90));
        // The switch finds its backdrop through this property of its window; without it the
        // standard look would be painted, as the next test shows.
        window.setProperty("veskLiquidBackdrop", backdrop);
        auto* s = new ToggleSwitch(&window);
        s->setGeometry(30, 30, 44, 24);
        window.show();

        s->grab();
        QCOMPARE(s->glass().track().image().size(), QSize(44, 24));
        QCOMPARE(s->glass().knob().image().size(), QSize(19, 19));
        // QImage::cacheKey() changes when the image is replaced or modified, so an equal key after
        // the press proves that the same track image was reused.
        const qint64 track = s->glass().track().image().cacheKey();

        QTest::mousePress(s, Qt::LeftButton);
        // The full squash must be reached before the grab, or the knob image would have an
        // in-between size.
        QTRY_COMPARE(s->pressure(), 1.0);
        s->grab();
        QCOMPARE(s->glass().knob().image().size(), QSize(23, 18)); // 22.5 x 17.7 rounded
        QCOMPARE(s->glass().track().image().cacheKey(), track);    // the track did not render again
        QTest::mouseRelease(s, Qt::LeftButton);
        QVERIFY(s->isChecked());
        QCOMPARE(s->knobAnimation()->duration(), 250);
        QCOMPARE(s->knobAnimation()->easingCurve().type(), QEasingCurve::OutCubic);
        QTRY_COMPARE(s->knob(), 1.0);
        QTRY_COMPARE(s->pressure(), 0.0);
        s->setChecked(false);
        QCOMPARE(s->knobAnimation()->duration(), 280);
        QTRY_COMPARE(s->knob(), 0.0);
    }

    // Without a liquid backdrop the switch keeps the standard look.
    void liquidWithoutBackdropFallsBack()
    {
        AppearanceSettings::instance()->setLiquidGlassEnabled(true);
        QTRY_COMPARE(AppearanceSettings::instance()->liquidGlassProgress(), 1.0);
        ToggleSwitch s;
        s.resize(44, 24);
        s.show();
        const QImage shot = s.grab().toImage();
        QVERIFY(isKnobWhite(shot, 12));
        // A null image after a paint shows that no glass knob was rendered, so the white pixel
        // came from the standard look.
        QVERIFY(s.glass().knob().image().isNull());
    }
};

QTEST_MAIN(TestToggleSwitch)
#include "tst_toggleswitch.moc"
