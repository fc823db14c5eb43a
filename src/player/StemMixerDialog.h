#pragma once

#include "service/MusicInfo.h"

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>

class ApiClient;
class PlayerEngine;
class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QSlider;
class QTimer;
class StemAudioMixer;
class StemPreparation;
class VeskNetworkAccessManager;

// The volume and stems panel: the player's master volume and, for signed-in
// members playing an online track, the switch that replaces the track's sound
// by a live mix of its separated vocals and accompaniment, with one gain
// slider each. The mixing is StemAudioMixer's, fed from the engine's decoded
// buffers; fetching and caching the stems is StemPreparation's, which the
// panel owns and drives. Closing the panel only hides it: separation keeps
// running. The gains and the switch are remembered across restarts. Titles
// and service messages are shown as plain text. GUI thread only.
class StemMixerDialog : public QDialog
{
    Q_OBJECT
public:
    static constexpr int kGainPersistMs = 250;

    StemMixerDialog(ApiClient* apiClient, PlayerEngine* engine, QWidget* parent);
    ~StemMixerDialog() override;

    // The setting "stem/enabled", default false.
    static bool enabledPreference();

    void setTrack(const MusicInfo& info);
    void refreshStemAccess();
    // Every text in the interface's language of the moment.
    void retranslate();
    void syncStemState();

    // The preparation side, forwarded to the collaborator.
    void startStemStream();
    void cancelStemRequests();
    void onMixerOutputUnavailable(const QString& message);
    void onMixerChunkFailure(int index, const QString& message);

    // Read access for the window and tests.
    bool isStemActive() const { return m_stemActive; }
    bool trackSupportsStems() const;
    MusicInfo track() const { return m_track; }
    StemAudioMixer* mixer() const { return m_mixer; }
    StemPreparation* preparation() const { return m_preparation; }
    int accessDeniedStatus() const { return m_accessDeniedStatus; }

private:
    void setupUi();
    void fillTexts();
    void showTrackTitle();
    void applyStyle();
    void setStemActive(bool on);
    // `inactiveReason`: why the mix is not running (empty while it runs).
    void updateStemControls(const QString& inactiveReason);
    void updateProgress();
    void applyStemVolumes();
    void persistGains();
    void setStatus(const QString& text);
    void stopPlayback();
    // Turns the mixer's own output on or off; the engine decodes while it is on.
    void setMixerPlaying(bool on);
    void ensureMixer();
    void onStemGainChanged(QLabel* label, QSlider* slider, int value);
    // Gives the labels one width: the widest of their own texts and of `widest`.
    static void alignColumn(const QList<QLabel*>& labels, const QStringList& widest);

    ApiClient* m_apiClient = nullptr;
    QPointer<PlayerEngine> m_engine;
    MusicInfo m_track;

    QLabel* m_titleLabel = nullptr;
    QLabel* m_hintLabel = nullptr;
    QLabel* m_sectionLabel = nullptr;
    QList<QLabel*> m_captions; // volume, vocals, accompaniment
    QLabel* m_statusLabel = nullptr;
    QProgressBar* m_progressBar = nullptr;
    QSlider* m_masterSlider = nullptr;
    QLabel* m_masterValueLabel = nullptr;
    QSlider* m_vocalsSlider = nullptr;
    QLabel* m_vocalsValueLabel = nullptr;
    QSlider* m_accompanimentSlider = nullptr;
    QLabel* m_accompanimentValueLabel = nullptr;
    QCheckBox* m_stemToggle = nullptr;
    QPushButton* m_resetButton = nullptr;
    QPushButton* m_closeButton = nullptr;
    QTimer* m_gainPersistTimer = nullptr;
    bool m_gainsDirty = false;

    StemAudioMixer* m_mixer = nullptr;
    VeskNetworkAccessManager* m_networkManager = nullptr;
    StemPreparation* m_preparation = nullptr;
    bool m_stemEnabled = false;
    bool m_stemActive = false;
    bool m_mixFallback = false;
    int m_accessDeniedStatus = 0;
};
