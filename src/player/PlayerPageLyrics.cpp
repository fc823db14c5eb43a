/*
 * Looks for a track's lyrics in a cache, beside the file, at the service and in the file's tags,
 * then feeds the result to the view, the bar and the desktop text. A load raises the generation in
 * m_loads first, and answers that arrive later pass m_loads.admit() before they touch m_lines.
 * Whichever source fills m_lines, rebuildLyricLabels() publishes the lines and cacheLyricsForKey()
 * keeps them. Playback then drives updateLyricHighlight(), which compares with m_lastActiveLine
 * and m_lastActiveWord and announces changes; code that has just blanked the bar resets
 * m_lastActiveLine to -1 to have the current line announced again.
 */
#include "player/PlayerPageLyrics.h"

#include "app/ApiBase.h"
#include "app/IdleHeapTrim.h"
#include "app/ThemeManager.h"
#include "i18n/I18n.h"
#include "library/LocalFileReads.h"
#include "lyrics/AmllLyricsView.h"
#include "lyrics/EmbeddedLyrics.h"
#include "lyrics/LyricsParser.h"
#include "playback/PlayerEngine.h"
#include "service/ApiClient.h"
#include "service/VeskNetworkAccessManager.h"
#include "shell/HttpProtocolLabel.h"

#include <QColor>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTimer>
#include <QWidget>

#include <algorithm>

namespace {

// Marks a reply that was aborted for its size, so that onServiceReply() can log that reason in
// place of the plain cancellation error.
const char* const kOversizedProperty = "vzLyricsOversized";

} // namespace

// The page is the parent and deletes this object. The engine is held as a raw pointer, unlike the
// other collaborators, so it has to outlive the slots and timers here.
PlayerPageLyrics::PlayerPageLyrics(PlayerEngine* engine, ApiClient* api, AmllLyricsView* view, QWidget* page,
                                   QScrollArea* scroll)
    : QObject(page)
    , m_engine(engine)
    , m_api(api)
    , m_view(view)
    , m_page(page)
    , m_scroll(scroll)
{
    connect(Theme::ThemeManager::instance(), &Theme::ThemeManager::themeChanged, this,
            &PlayerPageLyrics::refreshAfterThemeChange);
}

PlayerPageLyrics::~PlayerPageLyrics()
{
    // abort() emits finished() before it returns, so the connection is cut first; otherwise
    // onServiceReply() would run in the middle of destruction. The reply's manager is a child of
    // this object and goes with it.
    if (QNetworkReply* reply = m_serviceReply.data()) {
        disconnect(reply, nullptr, this, nullptr);
        reply->abort();
    }
}

// ---- Loading ----------------------------------------------------------------

QString PlayerPageLyrics::readSidecar(const QString& localPath)
{
    // Just the last suffix is replaced: "a.b.flac" looks for "a.b.lrc" in the same directory.
    const QFileInfo audio(localPath);
    const QString path = audio.absolutePath() + QLatin1Char('/') + audio.completeBaseName() + QStringLiteral(".lrc");
    // Only a regular file: a FIFO or a device would hold its reader for good.
    if (!QFileInfo(path).isFile())
        return QString();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    // A file past the bound is not read at all.
    if (file.size() > kMaxSidecarBytes)
        return QString();
    // One byte more than the bound is asked for, because the file can grow after size() was
    // checked: 2097152 bytes pass, 2097153 count as absent.
    const QByteArray bytes = file.read(kMaxSidecarBytes + 1);
    if (bytes.size() > kMaxSidecarBytes)
        return QString();
    return QString::fromUtf8(bytes);
}

// A local file is tried in the order cache, sidecar, service (for an id above 0 with an
// ApiClient), own tags. A track without a path has the cache and the information request alone.
void PlayerPageLyrics::loadLyricsForTrack(const MusicInfo& track)
{
    // Has to come before abortServiceRequest(): the abort runs onServiceReply() at once, and with
    // the old generation still current the cancellation would be logged as a failed request.
    m_loads.next();
    m_lastActiveLine = -1;
    m_lastActiveWord = -1;
    // A request for the previous track has nothing more to say.
    abortServiceRequest();
    // What the last track's lyrics built goes now: the heap gives it back
    // once the change has settled.
    IdleHeapTrim::instance()->request();

    const int id = track.id;
    if (!track.localPath.isEmpty()) {
        const auto hit = m_cache.constFind(id);
        // A cached entry is not empty, since cacheLyricsForKey() refuses empty lists. A track
        // without lyrics is therefore looked up afresh at each load.
        if (hit != m_cache.constEnd()) {
            m_lines = *hit;
            rebuildLyricLabels();
            return;
        }
        // Published empty right away, so the previous track's lines do not stay on show while the
        // answers are pending.
        m_lines.clear();
        rebuildLyricLabels();

        // The sidecar, and the file's own tags when the service is not asked
        // first, are read on a reader thread; the page shows no lyrics until
        // they answer, and an answer for an earlier load is dropped.
        const bool askService = id > 0 && m_api;
        // The reader thread's function gets copies of the path and the flag and does not capture
        // `this`, whose members belong to the GUI thread.
        const QString path = track.localPath;
        const ReplyGeneration::Ticket generation = m_loads.current();
        LocalFileReads::run(
            this, path,
            [path, askService] {
                // Tags are read in the same pass just when neither a sidecar nor the service can
                // supply lyrics. If the service is asked and has none,
                // loadEmbeddedLyricsForTrack() reads them later.
                LocalLyricTexts read;
                read.sidecar = readSidecar(path);
                if (read.sidecar.trimmed().isEmpty() && !askService)
                    read.embedded = EmbeddedLyrics::readEmbeddedLyricsText(path);
                return read;
            },
            [this, track, id, askService, generation](const LocalLyricTexts& read) {
                if (!m_loads.admit(generation))
                    return;
                // A sidecar of nothing but white space counts as none. One with text ends the
                // search, even if no line comes out of it.
                if (!read.sidecar.trimmed().isEmpty()) {
                    applyLyricsRawText(read.sidecar);
                    rebuildLyricLabels();
                    cacheLyricsForKey(id);
                    return;
                }
                if (askService) {
                    requestServiceLyricsPayload(track, generation);
                    return;
                }
                applyEmbeddedLyricsText(read.embedded);
                cacheLyricsForKey(id);
            });
        return;
    }

    // Without a file and without a positive id there is no source to ask.
    if (id < 1) {
        m_lines.clear();
        rebuildLyricLabels();
        return;
    }
    const auto hit = m_cache.constFind(id);
    if (hit != m_cache.constEnd()) {
        m_lines = *hit;
        rebuildLyricLabels();
        return;
    }
    m_lines.clear();
    rebuildLyricLabels();
    requestServiceLyrics(id);
}

// For tracks without a local file. The reply is not read before its end, so bytesAvailable() grows
// with the whole body and can be measured against the bound. A timeout of 0 or less sets none on
// the request.
void PlayerPageLyrics::requestServiceLyrics(int musicId)
{
    // A manager per request, released with its reply.
    auto* manager = new VeskNetworkAccessManager(this);
    QNetworkRequest request(QUrl(QStringLiteral("%1/api/music/info/%2").arg(Theme::apiBase()).arg(musicId)));
    if (m_requestTimeoutMs > 0)
        request.setTransferTimeout(m_requestTimeoutMs);
    QNetworkReply* reply = manager->get(request);
    m_serviceReply = reply;
    // Too large fails: announced by its length or found while it arrives.
    const auto bound = [reply] {
        // A missing length header reads as 0 and passes the first test; such a reply is caught by
        // the second as its bytes pile up.
        if (reply->header(QNetworkRequest::ContentLengthHeader).toLongLong() > kMaxInfoReplyBytes
            || reply->bytesAvailable() > kMaxInfoReplyBytes) {
            // Set before abort(), which runs onServiceReply() at once, where the property is read.
            reply->setProperty(kOversizedProperty, true);
            reply->abort();
        }
    };
    connect(reply, &QNetworkReply::metaDataChanged, reply, bound);
    connect(reply, &QNetworkReply::readyRead, reply, bound);
    // Taken at sending time, so that a later load makes this reply stale.
    const ReplyGeneration::Ticket generation = m_loads.current();
    connect(reply, &QNetworkReply::finished, this, [this, reply, manager, musicId, generation] {
        onServiceReply(reply, manager, musicId, generation);
    });
}

// Expects m_loads.next() to have been called already. The member is cleared first because abort()
// re-enters onServiceReply().
void PlayerPageLyrics::abortServiceRequest()
{
    if (QNetworkReply* reply = m_serviceReply.data()) {
        m_serviceReply = nullptr;
        if (!reply->isFinished())
            reply->abort(); // its end handler sees a stale generation and releases it
    }
}

void PlayerPageLyrics::onServiceReply(QNetworkReply* reply, QObject* manager, int musicId,
                                      ReplyGeneration::Ticket generation)
{
    // Released ahead of the generation check, so stale replies are freed too; deleteLater()
    // because the reply is still emitting its signal.
    reply->deleteLater();
    manager->deleteLater();
    // A newer request may already be stored here and must stay abortable.
    if (m_serviceReply == reply)
        m_serviceReply = nullptr;
    if (!m_loads.admit(generation))
        return;

    const QString protocol = httpProtocolLabel(reply);
    // Measured once more before readAll(), for bytes that came in with the end of the transfer.
    if (reply->bytesAvailable() > kMaxInfoReplyBytes)
        reply->setProperty(kOversizedProperty, true);
    // A failure leaves m_lines as the load left them, empty, so there is nothing to publish again.
    if (reply->error() != QNetworkReply::NoError || reply->property(kOversizedProperty).toBool()) {
        const QString error = reply->property(kOversizedProperty).toBool()
                                  ? QStringLiteral("reply larger than %1 bytes").arg(kMaxInfoReplyBytes)
                                  : reply->errorString();
        qDebug() << "音乐详情API请求失败，musicId:" << musicId << "，协议:" << protocol << "，error:" << error;
        return;
    }
    // A body that is not a JSON object gives an empty one here, in which "success" reads as false,
    // so it ends in the failure branch.
    const QJsonObject root = QJsonDocument::fromJson(reply->readAll()).object();
    if (root.value(QLatin1String("success")).toBool()) {
        if (applyLyricsPayload(root.value(QLatin1String("data")).toObject().toVariantMap())) {
            rebuildLyricLabels();
            cacheLyricsForKey(musicId);
        } else {
            qDebug() << "音乐详情API返回空歌词内容，musicId:" << musicId << "，协议:" << protocol;
        }
    } else {
        qDebug() << "音乐详情API返回失败，musicId:" << musicId << "，协议:" << protocol
                 << "，message:" << root.value(QLatin1String("message")).toVariant().toString();
    }
}

// The callback is not tied to a receiver here, so it checks through `self` that the object still
// exists before it looks at the generation.
void PlayerPageLyrics::requestServiceLyricsPayload(const MusicInfo& track, ReplyGeneration::Ticket generation)
{
    const int id = track.id;
    QPointer<PlayerPageLyrics> self(this);
    m_api->fetchLyricsPayload(id, [self, track, id, generation](bool ok, const QVariantMap& data) {
        if (!self || !self->m_loads.admit(generation))
            return;
        // A failed call and a payload without lines are treated alike: both fall back to the
        // file's tags.
        if (!(ok && self->applyLyricsPayload(data))) {
            self->loadEmbeddedLyricsForTrack(track, generation);
            return;
        }
        self->rebuildLyricLabels();
        self->cacheLyricsForKey(id);
    });
}

void PlayerPageLyrics::loadEmbeddedLyricsForTrack(const MusicInfo& track, ReplyGeneration::Ticket generation)
{
    const QString path = track.localPath;
    const int id = track.id;
    LocalFileReads::run(
        this, path, [path] { return EmbeddedLyrics::readEmbeddedLyricsText(path); },
        [this, id, generation](const QString& text) {
            if (!m_loads.admit(generation))
                return;
            applyEmbeddedLyricsText(text);
            cacheLyricsForKey(id);
        });
}

// Publishes even when the text is blank: m_lines is empty then, and the listeners learn that the
// track has no lyrics.
void PlayerPageLyrics::applyEmbeddedLyricsText(const QString& text)
{
    if (!text.trimmed().isEmpty())
        applyLyricsRawText(text);
    rebuildLyricLabels();
}

// Timed lines win. Text without a single time tag becomes one line holding all of it, while text
// that has tags but yields no lines leaves m_lines empty.
void PlayerPageLyrics::applyLyricsRawText(const QString& text)
{
    QString copy = text;
    if (copy.startsWith(QChar(0xFEFF)))
        copy.remove(0, 1);
    parseLrc(copy);
    if (!m_lines.isEmpty())
        return;
    const QString trimmed = copy.trimmed();
    // Digits, a colon and a digit after a bracket: "[01:2" matches, "[ti:Song]" does not.
    static const QRegularExpression timeTag(QStringLiteral("\\[\\d+:\\d"));
    if (!trimmed.isEmpty() && !copy.contains(timeTag)) {
        LyricLine line;
        line.text = LyricsParser::capText(trimmed);
        m_lines = {line};
    }
}

void PlayerPageLyrics::parseLrc(const QString& text)
{
    m_lines = LyricsParser::parseLrc(text);
}

// Replaces m_lines even when it returns false; the list is then empty.
bool PlayerPageLyrics::applyLyricsPayload(const QVariantMap& payload)
{
    m_lines = LyricsParser::parsePayload(payload);
    return !m_lines.isEmpty();
}

void PlayerPageLyrics::cacheLyricsForKey(int musicId)
{
    if (m_lines.isEmpty())
        return;
    // A new id at 64 entries evicts one first, so the size stays at 64. QHash has no order, so the
    // victim is an arbitrary entry, not the oldest; replacing an id already present evicts
    // nothing.
    if (m_cache.size() >= kCacheLimit && !m_cache.contains(musicId))
        m_cache.erase(m_cache.begin());
    m_cache.insert(musicId, m_lines);
}

// ---- Feeding ----------------------------------------------------------------

void PlayerPageLyrics::rebuildLyricLabels()
{
    m_lastActiveWord = -1;
    syncAmllLyricsStyle();
    if (m_view) {
        m_view->setLyrics(m_lines);
        m_view->setPlaying(m_engine && m_engine->playbackState() == PlayerEngine::Playing);
    }
    emit lyricsPayloadReady(serializeLyricsForDesktop());
    emit barLyricLineChanged(QString(), -1, !m_lines.isEmpty());
    // The current line once control is back in the event loop, also while paused.
    QTimer::singleShot(0, this, [this] {
        // A position update may have slipped in since the bar was blanked. The reset makes the
        // current line count as changed, so the bar gets its text back.
        m_lastActiveLine = -1;
        if (m_engine && !m_lines.isEmpty())
            updateLyricHighlight(m_engine->position());
    });
}

// 46 px at a height of 1080, scaled linearly, rounded and held within 28 to 52: 720 gives 31, 600
// gives 26 and so 28, 1440 gives 61 and so 52. A height below 1 counts as 720.
int PlayerPageLyrics::fontPixelSizeFor(int height)
{
    const int h = height < 1 ? 720 : height;
    return std::clamp(int(h * 46.0 / 1080.0 + 0.5), 28, 52);
}

void PlayerPageLyrics::syncAmllLyricsStyle()
{
    if (!m_view)
        return;
    // A page not laid out yet can report 0; with a viewport 900 high the font then follows 900 and
    // becomes 38 px.
    int h = m_page ? m_page->height() : 0;
    if (h <= 479 && m_scroll && m_scroll->viewport())
        h = std::max(h, m_scroll->viewport()->height());

    // Resolved first, because the two other colours fall back to it.
    QColor active = QColor::fromString(m_activeColorText);
    if (!active.isValid())
        active = QColor(Qt::white);
    QColor inactive = QColor::fromString(m_inactiveColorText);
    // QColor reads #hex forms and colour names, not "rgba(255,255,255,77)". Such a text ends here,
    // as the active colour at alpha 77 of 255, about 30 %; the accent below gets 153, which is 60
    // %.
    if (!inactive.isValid()) {
        inactive = active;
        inactive.setAlpha(77);
    }
    QColor accent = QColor::fromString(m_accentColorText);
    if (!accent.isValid()) {
        accent = active;
        accent.setAlpha(153);
    }
    m_view->setTextStyle(active, inactive, accent, fontPixelSizeFor(h));
    m_view->setEmptyText(I18n::text("noLyrics"));
}

// Stores the texts without applying them; they show after the next syncAmllLyricsStyle(), for
// instance through refreshPalette().
void PlayerPageLyrics::setLyricColorTexts(const QString& active, const QString& inactive, const QString& accent)
{
    m_activeColorText = active;
    m_inactiveColorText = inactive;
    m_accentColorText = accent;
}

void PlayerPageLyrics::refreshHighlightAtEngine()
{
    if (!m_engine || m_lines.isEmpty())
        return;
    m_lastActiveLine = -1;
    updateLyricHighlight(m_engine->position());
}

void PlayerPageLyrics::refreshPalette()
{
    syncAmllLyricsStyle();
    refreshHighlightAtEngine();
}

void PlayerPageLyrics::refreshAfterThemeChange()
{
    // The rebuild blanks the bar and queues its own update; the direct call below fills the bar
    // again without waiting for the event loop.
    rebuildLyricLabels();
    m_lastActiveLine = -1;
    if (m_engine)
        updateLyricHighlight(m_engine->position());
}

QString PlayerPageLyrics::serializeLyricsForDesktop() const
{
    return LyricsParser::toDesktopLyricText(m_lines);
}

void PlayerPageLyrics::emitDesktopLyricsPayload()
{
    emit lyricsPayloadReady(serializeLyricsForDesktop());
}

// ---- Position ---------------------------------------------------------------

void PlayerPageLyrics::updateLyricHighlight(qint64 positionMs)
{
    // The end of the lyrics is announced once; further positions find -1 and stay silent.
    if (m_lines.isEmpty()) {
        if (m_lastActiveLine == -1)
            return;
        m_lastActiveLine = -1;
        m_lastActiveWord = -1;
        emit barLyricLineChanged(QString(), -1, false);
        return;
    }
    int line = -1;
    for (qsizetype i = m_lines.size() - 1; i >= 0; --i) {
        if (m_lines.at(i).startMs <= positionMs) {
            line = int(i);
            break;
        }
    }
    const int word = line >= 0 ? LyricsParser::wordIndexAt(m_lines.at(line), positionMs) : -1;
    // Ahead of the early return, so the view follows each position even while line and word stay
    // the same.
    if (m_view)
        m_view->setPosition(positionMs, false);
    // A new word within the same line passes too, and the bar then gets the same text again.
    if (line == m_lastActiveLine && word == m_lastActiveWord)
        return;
    m_lastActiveLine = line;
    m_lastActiveWord = word;
    emitBarLyricUpdate(line);
}

void PlayerPageLyrics::emitBarLyricUpdate(int lineIndex)
{
    // An index outside the list, such as -1 before the first line, gives an empty text. "Hello"
    // with the translation "Salut" becomes "Hello（ Salut ）".
    QString text;
    if (lineIndex >= 0 && lineIndex < m_lines.size()) {
        const LyricLine& line = m_lines.at(lineIndex);
        text = line.text;
        const QString translation = line.translation.trimmed();
        if (!translation.isEmpty())
            text += QStringLiteral("（ %1 ）").arg(translation);
    }
    emit barLyricLineChanged(text, lineIndex, !m_lines.isEmpty());
}
