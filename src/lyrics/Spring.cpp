/*
 * Moves a value towards a target by evaluating an exact formula for a damped spring at the elapsed
 * time. resetSolver picks the formula and stores it as three functions for value, velocity and
 * acceleration; update moves the time along them and stores the position. Any change of target or
 * parameters must therefore read the velocity from the old functions first and then rebuild them.
 */
#include "lyrics/Spring.h"

#include <algorithm>
#include <cmath>

namespace {

bool nearlyEqual(double a, double b)
{
    // A relative comparison, to about one part in 10^12. Zero equals only zero, which still lets
    // an unchanged damping of 0 pass as unchanged.
    return std::abs(a - b) * 1e12 <= std::min(std::abs(a), std::abs(b));
}

} // namespace

void Spring::setPosition(double x)
{
    m_target = x;
    m_position = x;
    m_time = 0.0;
    m_queued.reset();
    m_value = [x](double) { return x; };
    m_velocity = [](double) { return 0.0; };
    m_acceleration = [](double) { return 0.0; };
}

void Spring::resetSolver(double u)
{
    m_time = 0.0;
    const double target = m_target;
    const double d = m_position - target;
    const double w = std::sqrt(m_stiffness / m_mass);
    // The damping ratio chooses the formula. The default stiffness 100, damping 10 and mass 1 give
    // w = 10 and zeta = 10 / 20 = 0.5, so the spring overshoots. A narrow band around 1 goes to
    // the critical form, because r1 - r2 and wd, which the other two divide by, shrink to zero
    // there.
    const double zeta = m_damping / (2.0 * std::sqrt(m_mass * m_stiffness));

    if (zeta > kCriticalHigh) {
        m_regime = Regime::Over;
        const double s = zeta + std::sqrt(zeta * zeta - 1.0);
        // The slow root is written as a quotient because zeta minus the square root would lose
        // digits under strong damping. a and b are chosen so that the motion starts at distance d
        // with velocity u.
        const double r1 = -w / s;
        const double r2 = -w * s;
        const double a = (u - r2 * d) / (r1 - r2);
        const double b = d - a;
        m_value = [=](double t) { return target + a * std::exp(r1 * t) + b * std::exp(r2 * t); };
        m_velocity = [=](double t) { return a * r1 * std::exp(r1 * t) + b * r2 * std::exp(r2 * t); };
        m_acceleration = [=](double t) { return a * r1 * r1 * std::exp(r1 * t) + b * r2 * r2 * std::exp(r2 * t); };
    } else if (zeta >= kCriticalLow) {
        m_regime = Regime::Critical;
        const double g = w * d + u;
        m_value = [=](double t) { return target + (d + g * t) * std::exp(-w * t); };
        m_velocity = [=](double t) { return (u - w * g * t) * std::exp(-w * t); };
        m_acceleration = [=](double t) { return -w * (u + g - w * g * t) * std::exp(-w * t); };
    } else {
        m_regime = Regime::Under;
        const double wd = w * std::sqrt(1.0 - zeta * zeta);
        const double k = -zeta * w;
        const double b = (zeta * w * d + u) / wd;
        const double p = k * d + wd * b;
        const double q = k * b - wd * d;
        m_value = [=](double t) { return target + std::exp(k * t) * (d * std::cos(wd * t) + b * std::sin(wd * t)); };
        m_velocity = [=](double t) { return std::exp(k * t) * (p * std::cos(wd * t) + q * std::sin(wd * t)); };
        m_acceleration = [=](double t) {
            return std::exp(k * t) * ((k * p + wd * q) * std::cos(wd * t) + (k * q - wd * p) * std::sin(wd * t));
        };
    }
}

void Spring::setTargetPosition(double target)
{
    // Read before the rebuild, which sets the time to 0 and replaces the velocity function.
    const double v = m_velocity(m_time);
    m_target = target;
    resetSolver(v);
}

void Spring::queueTargetPosition(double target, double delay)
{
    // Asking again for the same target does not restart its delay.
    if (m_queued && std::abs(m_queued->first - target) < kRetargetTolerance)
        return;
    m_queued = std::make_pair(target, delay);
}

void Spring::updateParams(double stiffness, double damping, double mass)
{
    stiffness = std::max(stiffness, kMinStiffness);
    damping = std::max(damping, kMinDamping);
    mass = std::max(mass, kMinMass);
    if (nearlyEqual(stiffness, m_stiffness) && nearlyEqual(damping, m_damping) && nearlyEqual(mass, m_mass))
        return;
    const double v = m_velocity(m_time);
    m_stiffness = stiffness;
    m_damping = damping;
    m_mass = mass;
    resetSolver(v);
}

void Spring::update(double dt)
{
    // Written as a negation so that NaN is turned away too.
    if (!(dt > 0.0))
        return;
    if (m_queued) {
        if (dt < m_queued->second) {
            m_queued->second -= dt;
        } else {
            // The step is split at the moment of the switch: with dt 0.016 and 0.010 left, 0.010
            // runs on the old curve and 0.006 on the new one. The position is stored before
            // resetSolver, which starts from it.
            const double r = m_queued->second;
            const double queuedTarget = m_queued->first;
            m_time += r;
            m_position = m_value(m_time);
            m_queued.reset();
            if (std::abs(queuedTarget - m_target) >= kRetargetTolerance) {
                const double v = m_velocity(m_time);
                m_target = queuedTarget;
                resetSolver(v);
            }
            dt -= r;
        }
    }
    m_time += dt;
    m_position = m_value(m_time);
    if (settled())
        setPosition(m_target);
}

bool Spring::settled() const
{
    // All three have to be small: the velocity vanishes at each turning point and the distance at
    // each crossing, while the spring is still moving. A waiting target also keeps it from
    // counting as settled.
    return !m_queued && std::abs(m_target - m_position) < kRestThreshold
        && std::abs(m_velocity(m_time)) < kRestThreshold && std::abs(m_acceleration(m_time)) < kRestThreshold;
}

bool Spring::isAtRest() const
{
    return settled();
}
