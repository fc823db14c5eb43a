#pragma once

#include "app/ReplyGeneration.h"
#include "playback/AudioQuality.h"
#include "service/MusicUrlResolver.h"

#include <QByteArray>
#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>

class PlayerEngine;
class QLabel;
class QNetworkReply;
class QWidget;
class VeskNetworkAccessManager;

// The audio-quality badge under the now-playing page's title and the probes
// behind it, cheapest first: a local file's own first bytes, the complete
// audio-cache file (both read on a reader thread, never here), the engine's bit rate, a HEAD request to the track's file
// address (type and length against the duration) and a ranged GET of its
// first 16 KiB. A definitive answer ends the chain; every asynchronous answer
// carries the probe generation and the track id of its start and is dropped
// when either moved on. Local files never cause a request. The page forwards
// its quality operations here. GUI thread only.
class PlayerPageQuality : public QObject
{
    Q_OBJECT
public:
    // Each probe request fails when no byte moves for this long.
    static constexpr int kDefaultProbeTimeoutMs = 10000;
    // What the ranged GET asks for, and all it ever keeps.
    static constexpr int kRangeBytes = 16384;
    static constexpr int kPlayingRefreshDelayMs = 300;

    // `badge` and `row` are the page's; `page` owns this object.
    PlayerPageQuality(PlayerEngine* engine, QLabel* badge, QWidget* row, QWidget* page);
    ~PlayerPageQuality() override;

    // The page's track id and duration in whole seconds (at least 1).
    void setCurrentMusicId(int id) { m_currentMusicId = id; }
    void setDurationSec(int seconds) { m_durationSec = seconds; }
    // The page lays its meta panel out again after the badge changed.
    void setRelayout(std::function<void()> relayout) { m_relayout = std::move(relayout); }
    // The colour of a tier without one (the page's primary text colour).
    void setFallbackColor(std::function<QColor()> colour) { m_fallbackColor = std::move(colour); }
    // The colour behind the badge: the tier's colour is made to read on it.
    void setBackgroundColor(std::function<QColor()> colour) { m_backgroundColor = std::move(colour); }
    // The process's resolver unless set (tests bring their own).
    void setUrlResolver(MusicUrlResolver* resolver) { m_resolver = resolver; }
    void setProbeTimeoutMs(int ms) { m_probeTimeoutMs = ms; }

    void refreshAudioQuality(const QString& quality);
    void scheduleAudioQualityProbe();
    void refineAudioQualityFromEngine();
    void applyAudioQualityBadge(const AudioQuality::ProbeResult& result);
    void hideAudioQualityBadge();
    // Draws the shown badge again in the colours of the moment (look, tint).
    void restyleBadge();

    AudioQuality::ProbeResult shownQuality() const { return m_shown; }
    QString requestedQuality() const { return m_requestedQuality; }
    bool probeInFlight() const { return m_probeInFlight; }
    bool qualityDefinitive() const { return m_definitive; }
    int probeGeneration() const { return int(m_probes.current()); }
    // Body bytes the last answered ranged GET kept.
    int rangedBytesKept() const { return m_rangedBytesKept; }

private:
    using Ticket = ReplyGeneration::Ticket;
    // The first bytes of the track's file have been read: decides or asks on.
    void continueProbe(const AudioQuality::ProbeResult& fileResult, Ticket generation, int id, bool local);
    void sendHeadProbe(const QUrl& url, Ticket generation, int id);
    void onHeadFinished(QNetworkReply* reply, const QUrl& url, Ticket generation, int id);
    void sendRangedProbe(const QUrl& url, const AudioQuality::ProbeResult& hint, Ticket generation, int id);
    // An answer of probe round `generation` for track `id` arrived: false
    // when either moved on.
    bool admit(Ticket generation, int id);
    int probeDurationSec() const;

    PlayerEngine* m_engine = nullptr;
    QPointer<QLabel> m_badge;
    QPointer<QWidget> m_row;
    VeskNetworkAccessManager* m_network = nullptr;
    QPointer<MusicUrlResolver> m_resolver;
    QPointer<QNetworkReply> m_probeReply;
    std::function<void()> m_relayout;
    std::function<QColor()> m_fallbackColor;
    std::function<QColor()> m_backgroundColor;

    QString m_requestedQuality = QStringLiteral("hq");
    ReplyGeneration m_probes;
    AudioQuality::ProbeResult m_shown;
    bool m_fromEngine = false;
    bool m_probeInFlight = false;
    bool m_definitive = false;
    int m_currentMusicId = 0;
    // The track the last probe was for.
    int m_probedId = 0;
    QString m_probedPath;
    int m_durationSec = 1;
    int m_probeTimeoutMs = kDefaultProbeTimeoutMs;
    int m_rangedBytesKept = 0;
};
