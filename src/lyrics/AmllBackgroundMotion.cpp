/*
 * Turns the fed settings and the elapsed time into the numbers one background frame is drawn from.
 * The setters store bounded values; step() eases flow and bass towards the targets these give,
 * adds the flow to the phase and moves the crossfade on, and angle() derives the rotation from
 * phase and bass. addLayer() starts a crossfade that later steps finish; both can return keys
 * whose textures the caller has to drop.
 */
#include "lyrics/AmllBackgroundMotion.h"

#include <algorithm>
#include <cmath>

bool AmllBackgroundMotion::setPlaying(bool playing)
{
    if (m_playing == playing)
        return false;
    m_playing = playing;
    return true;
}

void AmllBackgroundMotion::setFlowSpeed(double speed)
{
    m_flowSpeed = speed > 0.0 ? speed : 0.0;
}

void AmllBackgroundMotion::setLowFreqVolume(double level)
{
    m_lowFreqVolume = std::clamp(level, 0.0, 1.0);
}

void AmllBackgroundMotion::setBassGain(double gain)
{
    m_bassGain = std::clamp(gain, 0.0, 2.5);
}

void AmllBackgroundMotion::setScrimStrength(double s)
{
    m_scrimStrength = std::clamp(s, 0.2, 0.95);
}

double AmllBackgroundMotion::bassTarget() const
{
    return m_playing ? m_lowFreqVolume * m_bassGain / 10.0 : 0.0;
}

bool AmllBackgroundMotion::keepsRunning(bool texturePending) const
{
    return texturePending || m_fadeProgress < 1.0 || m_flowLevel > 0.001 || (m_playing && m_flowSpeed > 0.001)
        || std::abs(bassTarget() - m_bassLevel) > 0.0001;
}

int AmllBackgroundMotion::addLayer(int key)
{
    int dropped = -1;
    if (int(m_layers.size()) >= kMaxLayers) {
        auto weakest = m_layers.begin();
        for (auto it = m_layers.begin(); it != m_layers.end(); ++it) {
            if (it->alpha < weakest->alpha)
                weakest = it;
        }
        dropped = weakest->key;
        m_layers.erase(weakest);
    }
    // The next cover may interrupt a fade: starting from the present weights keeps the older
    // layers from jumping.
    for (Layer& layer : m_layers)
        layer.fadeFrom = layer.alpha;
    const bool first = m_layers.empty();
    m_layers.push_back(Layer{key, first ? 1.0 : 0.0, 1.0});
    m_fadeProgress = first ? 1.0 : 0.0;
    return dropped;
}

void AmllBackgroundMotion::clearLayers()
{
    m_layers.clear();
    m_fadeProgress = 1.0;
}

QList<int> AmllBackgroundMotion::step(qint64 elapsedMs)
{
    const double dt = std::clamp(double(elapsedMs) / 1000.0, 0.001, 0.1);

    const double flowTarget = m_playing ? m_flowSpeed : 0.0;
    const double oldFlow = m_flowLevel;
    double flow = oldFlow + (flowTarget - oldFlow) * (1.0 - std::exp(-8.0 * dt));
    // Exponential easing never quite arrives; the snap makes the level exact, so keepsRunning()
    // can turn false.
    if (std::abs(flow - flowTarget) <= 0.001)
        flow = flowTarget;
    m_flowLevel = flow;
    // Mean of old and new flow times 1000 per second: a steady flow of 1 adds 1000 a second, which
    // angle() turns into 0.2 radians.
    m_phase += (flow + oldFlow) * 500.0 * dt;

    const double bassTo = bassTarget();
    // Bass rises faster than it falls: a 16 ms step covers about 20% of the way up, but 8% of the
    // way down.
    const double tau = bassTo > m_bassLevel ? 0.07 : 0.19;
    double bass = m_bassLevel + (bassTo - m_bassLevel) * (1.0 - std::exp(-dt / tau));
    if (std::abs(bass - bassTo) <= 0.0001)
        bass = bassTo;
    m_bassLevel = bass;

    QList<int> dropped;
    if (m_fadeProgress < 1.0 && m_layers.size() >= 2) {
        m_fadeProgress = std::min(1.0, m_fadeProgress + dt / kFadeSeconds);
        const double p = m_fadeProgress;
        const double s = p * p * (3.0 - 2.0 * p);
        m_layers.back().alpha = s;
        for (size_t i = 0; i + 1 < m_layers.size(); ++i)
            m_layers[i].alpha = m_layers[i].fadeFrom * (1.0 - s);
        if (m_fadeProgress >= 1.0) {
            // A copy, since assign() overwrites the element a reference would point to.
            const Layer newest = m_layers.back();
            for (size_t i = 0; i + 1 < m_layers.size(); ++i)
                dropped << m_layers[i].key;
            m_layers.assign(1, newest);
        }
    }
    return dropped;
}

double AmllBackgroundMotion::angle() const
{
    return 2.0 * (m_phase / 10000.0 + m_bassLevel);
}
