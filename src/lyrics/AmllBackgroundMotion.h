#pragma once

#include <QList>
#include <QtGlobal>

#include <vector>

// What moves in the animated cover background, without any OpenGL: the
// settings it is fed, the eased flow and bass, the integrated phase that turns
// the texture, and the stack of cover layers with their crossfade weights.
// The widget owns one, keys its textures by the layer keys used here and asks
// it every frame what to draw. GUI thread only.
class AmllBackgroundMotion
{
public:
    struct Layer
    {
        int key = 0;
        double alpha = 0.0;    // current weight
        double fadeFrom = 1.0; // weight when the newest crossfade began
    };

    static constexpr int kMaxLayers = 4;
    static constexpr double kFadeSeconds = 0.65;
    static constexpr double kMinWeight = 0.001;

    // False when unchanged.
    bool setPlaying(bool playing);
    void setFlowSpeed(double speed);     // stored as 0 unless above 0
    void setLowFreqVolume(double level); // clamped to 0..1
    void setBassGain(double gain);       // clamped to 0..2.5
    void setScrimStrength(double s);     // clamped to 0.2..0.95

    bool playing() const { return m_playing; }
    double flowSpeed() const { return m_flowSpeed; }
    double lowFreqVolume() const { return m_lowFreqVolume; }
    double bassGain() const { return m_bassGain; }
    double scrimStrength() const { return m_scrimStrength; }

    // The bass level the zoom eases towards: at most 0.25, 0 when paused.
    double bassTarget() const;
    // Whether another frame is needed (the frame tick's test, without the
    // visibility check).
    bool keepsRunning(bool texturePending) const;

    // A new cover becomes the newest layer: the first one at full weight at
    // once, a later one crossfading in from 0. With kMaxLayers layers already
    // there the weakest goes first; its key is returned, else -1.
    int addLayer(int key);
    // Forgets every layer (their textures are gone); the next one shows at once.
    void clearLayers();

    // One animation step after `elapsedMs` (clamped to 1..100 ms). Returns
    // the keys of the layers that a finished crossfade dropped.
    QList<int> step(qint64 elapsedMs);

    const std::vector<Layer>& layers() const { return m_layers; }
    double fadeProgress() const { return m_fadeProgress; }
    double flowLevel() const { return m_flowLevel; }
    double bassLevel() const { return m_bassLevel; }
    double phase() const { return m_phase; }
    // Rotation of the texture in radians.
    double angle() const;

private:
    bool m_playing = false;
    double m_flowSpeed = 1.0;
    double m_lowFreqVolume = 0.0;
    double m_bassGain = 1.0;
    double m_scrimStrength = 0.68;

    double m_bassLevel = 0.0;
    double m_flowLevel = 0.0;
    double m_phase = 0.0;
    double m_fadeProgress = 1.0;
    std::vector<Layer> m_layers;
};
