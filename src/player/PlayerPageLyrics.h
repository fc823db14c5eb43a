#pragma once

#include "app/ReplyGeneration.h"
#include "app/ThemePalette.h"
#include "lyrics/LyricLine.h"
#include "service/MusicInfo.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

class AmllLyricsView;
class ApiClient;
class PlayerEngine;
class QNetworkReply;
class QScrollArea;
class QWidget;

// The now-playing page's lyric lines: finds a track's lyrics (a sidecar
// ".lrc" beside a local file, the service, the file's own tags; files are
// read on a reader thread, never on the GUI thread), keeps them
// per track, hands them to the lyrics view in the page's text style, turns the
// playback position into the current line and word, and passes the lyrics on:
// one display line at a time for the player bar and the whole text for the
// desktop lyrics window. Every load starts a new generation; a reply of an
// older one changes nothing. The page forwards its lyric operations here.
// GUI thread only.
class PlayerPageLyrics : public QObject
{
    Q_OBJECT
public:
    static constexpr int kCacheLimit = 64;
    // The page's own track-information request: no byte for this long fails it.
    static constexpr int kDefaultRequestTimeoutMs = 15000;
    // A larger sidecar counts as absent; a larger information reply fails.
    static constexpr qint64 kMaxSidecarBytes = 2 * 1024 * 1024;
    static constexpr qint64 kMaxInfoReplyBytes = 8 * 1024 * 1024;

    // `page` gives the height the font follows (with `scroll`'s viewport on a
    // short page); `view`, `api` and `engine` may be null.
    PlayerPageLyrics(PlayerEngine* engine, ApiClient* api, AmllLyricsView* view, QWidget* page,
                     QScrollArea* scroll);
    ~PlayerPageLyrics() override;

    void loadLyricsForTrack(const MusicInfo& track);
    void updateLyricHighlight(qint64 positionMs);
    void emitDesktopLyricsPayload();
    void rebuildLyricLabels();
    void syncAmllLyricsStyle();
    QString serializeLyricsForDesktop() const;

    // The page's palette changed: new text style, current line found again.
    void refreshPalette();
    // The look changed: the view's content rebuilt, current line found again.
    void refreshAfterThemeChange();
    // The page's three lyric colour texts (parsed as colour names).
    void setLyricColorTexts(const QString& active, const QString& inactive, const QString& accent);

    // Font pixel size of the lyrics for a page (or viewport) height.
    static int fontPixelSizeFor(int height);

    const QList<LyricLine>& lines() const { return m_lines; }
    bool isCached(int musicId) const { return m_cache.contains(musicId); }
    int cachedTrackCount() const { return int(m_cache.size()); }
    int generation() const { return int(m_loads.current()); }
    void setRequestTimeoutMs(int ms) { m_requestTimeoutMs = ms; }

Q_SIGNALS:
    void lyricsPayloadReady(const QString& lrcText);
    void barLyricLineChanged(const QString& displayText, int lineIndex, bool trackHasLyrics);

private:
    void cacheLyricsForKey(int musicId);
    // What a reader thread found beside and inside a local file.
    struct LocalLyricTexts
    {
        QString sidecar;
        QString embedded;
    };
    void requestServiceLyricsPayload(const MusicInfo& track, ReplyGeneration::Ticket generation);
    void loadEmbeddedLyricsForTrack(const MusicInfo& track, ReplyGeneration::Ticket generation);
    void applyEmbeddedLyricsText(const QString& text);
    void applyLyricsRawText(const QString& text);
    void parseLrc(const QString& text);
    bool applyLyricsPayload(const QVariantMap& payload);
    void emitBarLyricUpdate(int lineIndex);
    void requestServiceLyrics(int musicId);
    void onServiceReply(QNetworkReply* reply, QObject* manager, int musicId, ReplyGeneration::Ticket generation);
    void abortServiceRequest();
    void refreshHighlightAtEngine();
    // Reader threads only: reads the user's file.
    static QString readSidecar(const QString& localPath);

    PlayerEngine* m_engine = nullptr;
    QPointer<ApiClient> m_api;
    QPointer<AmllLyricsView> m_view;
    QPointer<QWidget> m_page;
    QPointer<QScrollArea> m_scroll;

    QList<LyricLine> m_lines;
    QHash<int, QList<LyricLine>> m_cache;
    ReplyGeneration m_loads;
    int m_lastActiveLine = -1;
    int m_lastActiveWord = -1;
    QString m_activeColorText = ThemePalette::kOnCover;
    QString m_inactiveColorText = QStringLiteral("rgba(255,255,255,77)");
    QString m_accentColorText = QStringLiteral("rgba(255,255,255,153)");
    QPointer<QNetworkReply> m_serviceReply;
    int m_requestTimeoutMs = kDefaultRequestTimeoutMs;
};
