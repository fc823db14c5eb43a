/*
 * Checks the lyrics spring against an independent numerical integration and against the rules it
 * keeps at its edges. Each test builds its own Spring, places it with setPosition(), gives it a
 * target and often parameters, and then steps it with update(). The order matters, because
 * setPosition() also makes the position the target and drops a queued target. Reference and
 * close() supply the expected motion and the comparison, while the tests of landing, clamping and
 * ignored steps compare through QCOMPARE.
 */
#include "lyrics/Spring.h"

#include <QtTest>

#include <cmath>

namespace {

// The same spring integrated numerically (classic Runge-Kutta, 10 µs steps):
// m·x'' = −k·(x − target) − c·x'.
struct Reference
{
    // The tests fill this struct by position, in the order x, v, target, m, k, c, so moving a
    // field would silently give them a different reference spring.
    double x = 0;
    double v = 0;
    double target = 0;
    double m = 1;
    double k = 100;
    double c = 10;

    // The target is read at the moment of the call, so changing it between two advance() calls
    // bends the motion without a jump in x or v. At rest at 0 with target 100, k 100 and m 1, the
    // result is 10000.
    double accel(double px, double pv) const { return (-k * (px - target) - c * pv) / m; }

    void advance(double seconds)
    {
        const double h = 1e-5;
        // Rounded, since 0.016 / 1e-5 may come out just under 1600 and truncating would lose a
        // step. Durations should be whole multiples of h.
        const long steps = std::lround(seconds / h);
        for (long i = 0; i < steps; ++i) {
            // The four slopes are all taken from the x and v of the step's start, so neither may
            // be written before the last slope is known.
            const double k1x = v, k1v = accel(x, v);
            const double k2x = v + h / 2 * k1v, k2v = accel(x + h / 2 * k1x, v + h / 2 * k1v);
            const double k3x = v + h / 2 * k2v, k3v = accel(x + h / 2 * k2x, v + h / 2 * k2v);
            const double k4x = v + h * k3v, k4v = accel(x + h * k3x, v + h * k3v);
            x += h / 6 * (k1x + 2 * k2x + 2 * k3x + k4x);
            v += h / 6 * (k1v + 2 * k2v + 2 * k3v + k4v);
        }
    }
};

// The tolerance is absolute up to a magnitude of 1 and relative to b above it: with b = 100 the
// default allows 1e-4. The reference therefore belongs in b. A NaN on either side makes the
// comparison false.
bool close(double a, double b, double tolerance = 1e-6)
{
    return std::abs(a - b) <= tolerance * std::max(1.0, std::abs(b));
}

} // namespace

class TestSpring : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void followsTheNumericalSolution_data()
    {
        QTest::addColumn<double>("mass");
        QTest::addColumn<double>("stiffness");
        QTest::addColumn<double>("damping");
        QTest::addColumn<double>("startVelocity");
        QTest::addColumn<int>("regime");
        // With mass 1 and stiffness 100 the damping ratio is damping / 20.
        QTest::newRow("critical, ratio 1") << 1.0 << 100.0 << 20.0 << 0.0 << int(Spring::Regime::Critical);
        // The three rows from here pin the width of the critical band: 20.001 / 20 = 1.00005 lies
        // inside it, 1.0002 and 0.99985 lie outside.
        QTest::newRow("ratio 1.00005 counts as critical") << 1.0 << 100.0 << 20.001 << 0.0
                                                          << int(Spring::Regime::Critical);
        QTest::newRow("ratio 1.0002 is over-damped") << 1.0 << 100.0 << 20.004 << 0.0 << int(Spring::Regime::Over);
        QTest::newRow("ratio 0.99985 is under-damped") << 1.0 << 100.0 << 19.997 << 0.0
                                                       << int(Spring::Regime::Under);
        QTest::newRow("under-damped, ratio 0.5") << 1.0 << 100.0 << 10.0 << 0.0 << int(Spring::Regime::Under);
        QTest::newRow("over-damped, ratio 3") << 1.0 << 100.0 << 60.0 << 0.0 << int(Spring::Regime::Over);
        // Critical damping is 2·sqrt(2.5·40) = 20 here, so the ratio is 6 / 20 = 0.3. The negative
        // velocity first carries the spring away from its target at 100.
        QTest::newRow("heavy and soft, moving away") << 2.5 << 40.0 << 6.0 << -300.0 << int(Spring::Regime::Under);
        // Again 2·sqrt(0.5·200) = 20, which makes the ratio 2.
        QTest::newRow("over-damped, moving on") << 0.5 << 200.0 << 40.0 << 500.0 << int(Spring::Regime::Over);
        QTest::newRow("critical, moving away") << 1.0 << 100.0 << 20.0 << -400.0 << int(Spring::Regime::Critical);
    }

    // Position, velocity and acceleration over 1.5 s of 16 ms frames, and a
    // re-target in mid-flight that keeps position and velocity continuous.
    void followsTheNumericalSolution()
    {
        QFETCH(double, mass);
        QFETCH(double, stiffness);
        QFETCH(double, damping);
        QFETCH(double, startVelocity);
        QFETCH(int, regime);

        Spring s;
        s.setPosition(0);
        s.updateParams(stiffness, damping, mass);
        s.setTargetPosition(100);
        // Comes after position, parameters and target, so that the motion starts from all of them
        // with this velocity.
        s.resetSolver(startVelocity);
        QCOMPARE(int(s.regime()), regime);

        // Within the band around a ratio of 1 the spring moves as critically
        // damped: the reference then has exactly critical damping.
        const double referenceDamping = regime == int(Spring::Regime::Critical) ? 2 * std::sqrt(mass * stiffness)
                                                                                : damping;
        Reference ref{0, startVelocity, 100, mass, stiffness, referenceDamping};
        // 94 frames make 1.504 s. The new target applies from frame 40, after 39 · 0.016 = 0.624
        // s.
        for (int frame = 1; frame <= 94; ++frame) {
            if (frame == 40) {
                s.setTargetPosition(-50);
                ref.target = -50;
            }
            s.update(0.016);
            ref.advance(0.016);
            // Landing puts the spring exactly on its target, while the reference still carries a
            // small remainder, so the two are no longer comparable.
            if (s.isAtRest())
                break;
            QVERIFY2(close(s.position(), ref.x), qPrintable(QStringLiteral("frame %1: %2 vs %3")
                                                                .arg(frame)
                                                                .arg(s.position(), 0, 'g', 12)
                                                                .arg(ref.x, 0, 'g', 12)));
            QVERIFY(close(s.velocity(), ref.v, 1e-5));
            // The bound loosens from position to velocity to acceleration, because the stiffness
            // over the mass multiplies a position error in the acceleration.
            QVERIFY(close(s.acceleration(), ref.accel(ref.x, ref.v), 1e-4));
        }
    }

    void criticalRisesWithoutOvershoot()
    {
        Spring s;
        s.setPosition(0);
        s.updateParams(100, 20, 1);
        s.setTargetPosition(100);
        double last = 0;
        // At most 3.2 s. Equal neighbours are allowed, because steps near the target can become
        // too small to show.
        for (int i = 0; i < 200 && !s.isAtRest(); ++i) {
            s.update(0.016);
            QVERIFY(s.position() >= last);
            QVERIFY(s.position() <= 100);
            last = s.position();
        }
        QCOMPARE(s.position(), 100.0);
    }

    void underDampedOvershootsAndDecays()
    {
        Spring s;
        s.setPosition(0);
        s.updateParams(100, 10, 1);
        s.setTargetPosition(100);
        // Peaks of |x − 100| after the first crossing, sampled every millisecond.
        QList<double> peaks;
        // Both start below any distance, so the first sample can't look like a peak.
        double previous = -100, beforePrevious = -100;
        for (int i = 0; i < 2000; ++i) {
            s.update(0.001);
            const double d = std::abs(s.position() - 100);
            // A peak is a sample larger than both neighbours. The second sample would pass too,
            // since the distance falls from about 100 right away, and the elapsed() limit keeps it
            // out.
            if (previous > beforePrevious && previous > d && s.elapsed() > 0.05)
                peaks << previous;
            beforePrevious = previous;
            previous = d;
        }
        // Extremes come every π / sqrt(75) ≈ 0.363 s, so five fit into 2 s. The first is about
        // 100·exp(−1.81) ≈ 16, the next about 2.7.
        QVERIFY2(peaks.size() >= 3, qPrintable(QString::number(peaks.size())));
        QVERIFY(peaks.first() > 1.0); // a real overshoot
        for (int i = 1; i < peaks.size(); ++i)
            QVERIFY(peaks.at(i) < peaks.at(i - 1));
    }

    void queuedTargetTakesOverWithinAnUpdate()
    {
        Spring s;
        s.setPosition(0);
        s.setTargetPosition(100);
        // No updateParams() call here: the reference states the parameters a new Spring must start
        // with, mass 1, stiffness 100 and damping 10.
        Reference ref{0, 0, 100, 1, 100, 10};

        s.queueTargetPosition(50, 0.03);
        s.update(0.02);
        ref.advance(0.02);
        QVERIFY(s.hasQueuedTarget());
        QVERIFY(close(s.queuedDelay(), 0.01, 1e-12));
        QCOMPARE(s.target(), 100.0);
        QVERIFY(close(s.position(), ref.x));

        s.update(0.02); // 0.01 s towards 100, then 0.01 s towards 50
        ref.advance(0.01);
        ref.target = 50;
        ref.advance(0.01);
        QVERIFY(!s.hasQueuedTarget());
        QCOMPARE(s.target(), 50.0);
        // The clock restarts at the moment of the switch, not at the start of the update, so only
        // the second half of the step counts.
        QVERIFY(close(s.elapsed(), 0.01, 1e-12));
        QVERIFY(close(s.position(), ref.x));
        QVERIFY(close(s.velocity(), ref.v, 1e-5));
    }

    void queueKeepsItsDelayForTheSameTarget()
    {
        Spring s;
        s.setPosition(0);
        s.queueTargetPosition(50, 0.03);
        // The queue counts down even while the spring rests: 0.03 − 0.02 leaves 0.01.
        s.update(0.02);
        // A target 0.0005 away counts as the one already queued, so neither its value nor its
        // remaining delay changes. 60 is a different target and replaces both.
        s.queueTargetPosition(50.0005, 0.5);
        QCOMPARE(s.queuedTarget(), 50.0);
        QVERIFY(close(s.queuedDelay(), 0.01, 1e-12));
        s.queueTargetPosition(60, 0.5);
        QCOMPARE(s.queuedTarget(), 60.0);
        QCOMPARE(s.queuedDelay(), 0.5);
        s.setPosition(3);
        QVERIFY(!s.hasQueuedTarget());
    }

    void parametersHaveFloors()
    {
        Spring s;
        s.setPosition(0);
        s.setTargetPosition(100);
        s.update(0.05);
        s.updateParams(0.5, -3, 0);
        QCOMPARE(s.stiffness(), 1.0);
        QCOMPARE(s.damping(), 0.0);
        QCOMPARE(s.mass(), 0.01);
        QCOMPARE(int(s.regime()), int(Spring::Regime::Under));
        // Moves the clock off zero, without which a restart by the next updateParams() would not
        // show in elapsed().
        s.update(0.01);
        const double elapsed = s.elapsed();
        const double position = s.position();
        const double velocity = s.velocity();
        s.updateParams(0.5, -3, 0); // same clamped values: the motion is not restarted
        QCOMPARE(s.elapsed(), elapsed);
        QCOMPARE(s.position(), position);
        QCOMPARE(s.velocity(), velocity);
    }

    void newParametersContinueTheMotion()
    {
        Spring s;
        s.setPosition(0);
        s.setTargetPosition(100);
        s.update(0.05);
        const double position = s.position();
        const double velocity = s.velocity();
        s.updateParams(300, 40, 1.5);
        // New parameters start a new solution at time 0 from the current position and velocity,
        // which is what keeps the motion free of jumps.
        QCOMPARE(s.elapsed(), 0.0);
        QVERIFY(close(s.position(), position, 1e-12));
        QVERIFY(close(s.velocity(), velocity, 1e-9));
    }

    void undampedNeverArrives()
    {
        Spring s;
        s.setPosition(0);
        s.updateParams(100, 0, 1);
        s.setTargetPosition(10);
        // Over 16 s the spring swings between 0 and 20, passing its target at speed and standing
        // still far from it. Rest therefore needs both nearness and slowness.
        for (int i = 0; i < 1000; ++i)
            s.update(0.016);
        QVERIFY(!s.isAtRest());
    }

    void landsExactlyOnTheTarget()
    {
        Spring s;
        s.setPosition(0);
        s.setTargetPosition(100);
        int frames = 0;
        // The cap turns a spring that never lands into a failure instead of a hang.
        while (!s.isAtRest() && frames < 1000) {
            s.update(0.016);
            ++frames;
        }
        QVERIFY(frames < 1000);
        QCOMPARE(s.position(), 100.0);
        QCOMPARE(s.velocity(), 0.0);
        QCOMPARE(s.acceleration(), 0.0);
        QCOMPARE(s.elapsed(), 0.0);
        s.update(0.016);
        QCOMPARE(s.position(), 100.0);
    }

    void restingSpringStaysPut()
    {
        Spring s;
        s.setPosition(5);
        QVERIFY(s.isAtRest());
        s.update(0.016);
        QCOMPARE(s.position(), 5.0);
        QCOMPARE(s.target(), 5.0);
    }

    void nonPositiveStepsAreInert_data()
    {
        QTest::addColumn<double>("dt");
        QTest::newRow("0") << 0.0;
        QTest::newRow("-1") << -1.0;
        // NaN is neither above nor below zero, so a check for dt <= 0 would let it through.
        QTest::newRow("NaN") << qQNaN();
    }

    void nonPositiveStepsAreInert()
    {
        QFETCH(double, dt);
        Spring s;
        s.setPosition(0);
        s.setTargetPosition(100);
        s.update(0.03);
        s.queueTargetPosition(40, 0.2);
        const double position = s.position();
        const double elapsed = s.elapsed();
        s.update(dt);
        QCOMPARE(s.position(), position);
        QCOMPARE(s.elapsed(), elapsed);
        // The queue's countdown must ignore the step too, not just the motion.
        QCOMPARE(s.queuedDelay(), 0.2);
        QCOMPARE(s.target(), 100.0);
    }
};

QTEST_GUILESS_MAIN(TestSpring)
#include "tst_spring.moc"
