#pragma once

#include <functional>
#include <optional>
#include <utility>

// A one-dimensional damped mass-spring that the lyrics view moves its lines
// with. It is not integrated step by step: every change of target, parameters
// or state solves the motion in closed form from the current position and
// velocity, and a step only advances the elapsed time, so the motion does not
// depend on the frame rate. Owners call setPosition() once after construction.
class Spring
{
public:
    // Which closed form the current solution uses, by damping ratio.
    enum class Regime { Under, Critical, Over };

    // Snaps to rest at x; drops a queued target.
    void setPosition(double x);
    // Rebuilds the solution from the current position with the given initial
    // velocity towards the current target.
    void resetSolver(double velocity);
    // Re-targets without a jump in position or velocity. Callers skip targets
    // within kRetargetTolerance of the current one.
    void setTargetPosition(double target);
    // A target that takes over once `delay` seconds of update() have passed.
    // A target within kRetargetTolerance of the queued one keeps the queue as is.
    void queueTargetPosition(double target, double delay);
    // Forgets a queued target; the current motion goes on.
    void dropQueuedTarget() { m_queued.reset(); }
    // Stiffness at least 1, damping at least 0, mass at least 0.01. Unchanged
    // values leave the motion alone; otherwise it goes on from its current
    // position and velocity.
    void updateParams(double stiffness, double damping, double mass);
    // Advances by dt seconds; dt <= 0 does nothing. Lands exactly on the target
    // once distance, velocity and acceleration all fall below kRestThreshold.
    void update(double dt);
    bool isAtRest() const;

    double position() const { return m_position; }
    double target() const { return m_target; }
    double velocity() const { return m_velocity(m_time); }
    double acceleration() const { return m_acceleration(m_time); }
    double elapsed() const { return m_time; }
    double mass() const { return m_mass; }
    double stiffness() const { return m_stiffness; }
    double damping() const { return m_damping; }
    bool hasQueuedTarget() const { return m_queued.has_value(); }
    double queuedTarget() const { return m_queued ? m_queued->first : 0.0; }
    double queuedDelay() const { return m_queued ? m_queued->second : 0.0; }
    Regime regime() const { return m_regime; }

    static constexpr double kRetargetTolerance = 0.001;
    static constexpr double kRestThreshold = 0.01;
    static constexpr double kCriticalLow = 0.9999;
    static constexpr double kCriticalHigh = 1.0001;
    static constexpr double kMinStiffness = 1.0;
    static constexpr double kMinDamping = 0.0;
    static constexpr double kMinMass = 0.01;

private:
    bool settled() const;

    double m_position = 0.0;
    double m_target = 0.0;
    double m_time = 0.0;
    double m_mass = 1.0;
    double m_stiffness = 100.0;
    double m_damping = 10.0;
    std::function<double(double)> m_value = [](double) { return 0.0; };
    std::function<double(double)> m_velocity = [](double) { return 0.0; };
    std::function<double(double)> m_acceleration = [](double) { return 0.0; };
    std::optional<std::pair<double, double>> m_queued;
    Regime m_regime = Regime::Critical;
};
