/*
 * Works out the audio quality of the current track in steps and paints it as a badge. A probe
 * starts with the file's own bytes on a reader thread; if they do not settle it and the track is
 * not local, a HEAD request and, where needed, a ranged GET follow. The steps carry the generation
 * from m_probes, and admit() drops answers of a probe that has been replaced. The engine's bit
 * rate may refine the badge once m_probeInFlight and m_definitive are both false. Results end in
 * applyAudioQualityBadge() or hideAudioQualityBadge(), which keep m_shown for later restyling.
 */
#include "player/PlayerPageQuality.h"

#include "app/ApiBase.h"
#include "app/Icons.h"
#include "app/ReadableColour.h"
#include "app/ThemeManager.h"
#include "library/LocalFileReads.h"
#include "library/MusicDownloader.h"
#include "playback/PlayerEngine.h"
#include "service/MusicUrlResolver.h"
#include "service/VeskNetworkAccessManager.h"

#include <QFileInfo>
#include <QLabel>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QTimer>
#include <QUrlQuery>
#include <QWidget>

#include <algorithm>
#include <memory>

using AudioQuality::ProbeResult;

namespace {

// What the badge's box lies on over the now-playing page's backdrop.
const QColor kBadgePlate(0, 0, 0, 140);
// The label is about 9 px of bold text scaled down from twice its size: its
// strokes are drawn lighter than its colour, so the colour aims higher.
constexpr double kBadgeFloor = ReadableColour::kText * 1.3;

} // namespace

PlayerPageQuality::PlayerPageQuality(PlayerEngine* engine, QLabel* badge, QWidget* row, QWidget* page)
    : QObject(page)
    , m_engine(engine)
    , m_badge(badge)
    , m_row(row)
    , m_network(new VeskNetworkAccessManager(this))
{
    // The signal's argument is not compared with the track; the probe simply runs again and looks
    // for a cached copy itself.
    connect(MusicDownloader::instance(), &MusicDownloader::downloadFinished, this, [this](const QString&) {
        // Any completed cache file may be this track's.
        if (m_currentMusicId > 0)
            scheduleAudioQualityProbe();
    });
    connect(Theme::ThemeManager::instance(), &Theme::ThemeManager::themeChanged, this, &PlayerPageQuality::restyleBadge);
    if (m_engine) {
        // Both signals may repeat; refineAudioQualityFromEngine() skips a bit rate that is already
        // shown.
        connect(m_engine, &PlayerEngine::audioMetaReady, this, &PlayerPageQuality::refineAudioQualityFromEngine);
        connect(m_engine, &PlayerEngine::durationChanged, this, [this](qint64 ms) {
            if (ms > 0)
                refineAudioQualityFromEngine();
        });
        connect(m_engine, &PlayerEngine::stateChanged, this, [this](PlayerEngine::PlaybackState state) {
            // The empty quality keeps the one requested before. The timer does not look at the
            // state again, so the probe is for whichever track is current when it fires.
            if (state == PlayerEngine::Playing && m_currentMusicId > 0)
                QTimer::singleShot(kPlayingRefreshDelayMs, this, [this] { refreshAudioQuality(QString()); });
        });
    }
}

PlayerPageQuality::~PlayerPageQuality()
{
    // Cut off before the abort, because abort() emits finished() at once and onHeadFinished() must
    // not run during destruction.
    if (QNetworkReply* reply = m_probeReply.data()) {
        disconnect(reply, nullptr, this, nullptr);
        reply->abort();
    }
}

// An empty or blank quality keeps the former one, anything else is trimmed and lowered (" FLAC "
// becomes "flac"). A new probe is started in either case.
void PlayerPageQuality::refreshAudioQuality(const QString& quality)
{
    const QString key = quality.trimmed();
    if (!key.isEmpty())
        m_requestedQuality = key.toLower();
    scheduleAudioQualityProbe();
}

// The id is compared as well, so an answer is refused once m_currentMusicId has changed, even if
// no new probe has raised the generation yet.
bool PlayerPageQuality::admit(Ticket generation, int id)
{
    return m_probes.admit(generation) && id == m_currentMusicId;
}

// Whole seconds, cut off: 215900 ms gives 215. Without a duration from the engine the stored one
// is used, raised to at least 1.
int PlayerPageQuality::probeDurationSec() const
{
    if (m_engine && m_engine->duration() > 0)
        return int(m_engine->duration() / 1000);
    return std::max(1, m_durationSec);
}

void PlayerPageQuality::scheduleAudioQualityProbe()
{
    if (!m_badge)
        return;
    if (QNetworkReply* reply = m_probeReply.data()) {
        // Forgotten before it ends, so its end handler never runs.
        m_probeReply = nullptr;
        disconnect(reply, nullptr, this, nullptr);
        reply->abort();
        // The end handler that would have released the reply is disconnected, so it is done here.
        reply->deleteLater();
    }
    // Reaches what m_probeReply does not hold: file reads, address resolutions and ranged replies
    // still under way become stale through the new generation.
    m_probes.next();
    // m_definitive in particular must go, or the last track's result would keep the engine's bit
    // rate from refining this one.
    m_fromEngine = false;
    m_probeInFlight = false;
    m_definitive = false;

    const MusicInfo track = m_engine ? m_engine->currentMusic() : MusicInfo();
    // The page's own id goes first, the engine's track fills in when there is none. A local file
    // may be probed without an id.
    const int id = m_currentMusicId != 0 ? m_currentMusicId : track.id;
    const bool local = !track.localPath.isEmpty();
    if (id == 0 && !local) {
        hideAudioQualityBadge();
        return;
    }

    // The file's own first bytes (a local track's, or a complete cache
    // copy's) are read on a reader thread: the file may sit on a share that
    // sleeps. Until they answer, another track's badge is hidden (the same
    // track's stays), and an answer that finds the probe moved on is dropped.
    if (id != m_probedId || track.localPath != m_probedPath)
        hideAudioQualityBadge();
    m_probedId = id;
    m_probedPath = track.localPath;
    // Holds back refineAudioQualityFromEngine() until the file has answered.
    m_probeInFlight = true;
    const Ticket generation = m_probes.current();
    const QString localPath = track.localPath;
    // Depends on the requested quality, so a copy cached at another quality is not asked for here.
    const QString cachePath = id > 0 ? MusicDownloader::cachedAudioFilePath(id, m_requestedQuality) : QString();
    LocalFileReads::run(
        this, local ? localPath : cachePath,
        [local, localPath, cachePath] {
            // Starts from a guess; an existing cached copy replaces it with what its bytes say,
            // for a local track with a positive id too.
            ProbeResult read = AudioQuality::guessInitialTier(local, localPath);
            if (!cachePath.isEmpty() && QFileInfo::exists(cachePath))
                read = AudioQuality::probeFile(cachePath);
            return read;
        },
        [this, generation, id, local](const ProbeResult& read) {
            if (admit(generation, id))
                continueProbe(read, generation, id, local);
        });
}

// Decides whether the file's answer is enough. A definitive one ends the probe, and a local track
// ends here in either case, though the engine may still refine a result that is not definitive.
// The rest shows what is known so far and goes on to the network.
void PlayerPageQuality::continueProbe(const ProbeResult& fileResult, Ticket generation, int id, bool local)
{
    m_probeInFlight = false;
    ProbeResult result = fileResult;
    if (AudioQuality::isDefinitiveProbe(result)) {
        m_definitive = true;
        applyAudioQualityBadge(result);
        return;
    }
    if (local) {
        applyAudioQualityBadge(result);
        return;
    }
    if (result.tier != AudioQuality::Undetermined)
        applyAudioQualityBadge(result);
    else
        hideAudioQualityBadge();
    // The address below is built from the id and needs a positive one.
    if (id <= 0)
        return;

    QUrl url(QStringLiteral("%1/api/music/file/%2").arg(Theme::apiBase()).arg(id));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("quality"), m_requestedQuality);
    url.setQuery(query);

    if (!m_network)
        return;
    // Set again, because the file step has just cleared it and the engine should not overwrite the
    // badge between the two network steps.
    m_probeInFlight = true;
    if (MusicUrlResolver::isMusicFileApiUrl(url)) {
        // The shared resolver serves unless another one was set in m_resolver.
        MusicUrlResolver* resolver = m_resolver ? m_resolver.data() : MusicUrlResolver::instance();
        resolver->resolve(url, this, [this, generation, id](bool ok, const QUrl& playable, int, const QString&) {
            // A failed resolution leaves the probe in flight until the next start.
            if (ok && admit(generation, id))
                sendHeadProbe(playable, generation, id);
        });
    } else {
        sendHeadProbe(url, generation, id);
    }
}

// Asks for the headers alone. Redirects are followed except from https to http, and a timeout of 0
// or less sets none on the request.
void PlayerPageQuality::sendHeadProbe(const QUrl& url, Ticket generation, int id)
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    if (m_probeTimeoutMs > 0)
        request.setTransferTimeout(m_probeTimeoutMs);
    QNetworkReply* reply = m_network->head(request);
    // Remembered so that a new probe or the destructor can abort it.
    m_probeReply = reply;
    QPointer<QNetworkReply> guard(reply);
    connect(reply, &QNetworkReply::finished, this, [this, guard, url, generation, id] {
        if (guard)
            onHeadFinished(guard.data(), url, generation, id);
    });
}

void PlayerPageQuality::onHeadFinished(QNetworkReply* reply, const QUrl& url, Ticket generation, int id)
{
    // Compared first, since the member may already belong to a later request.
    if (m_probeReply == reply)
        m_probeReply = nullptr;
    reply->deleteLater();
    if (!admit(generation, id))
        return;

    QString contentType;
    ProbeResult hint;
    // An error leaves the hint undetermined and the type empty, which leads on to the ranged GET;
    // a server that refuses HEAD still gets probed that way.
    if (reply->error() == QNetworkReply::NoError) {
        contentType = reply->header(QNetworkRequest::ContentTypeHeader).toString().toLower();
        const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
        hint = AudioQuality::probeHttpHint(contentType, std::max<qint64>(0, length), probeDurationSec());
    }
    // Only a lossless file's header tells its sample rate and bit depth.
    if (hint.tier != AudioQuality::Undetermined && !contentType.contains(QLatin1String("flac"))
        && !contentType.contains(QLatin1String("wav"))) {
        // The hint settles it for types other than flac and wav. m_definitive stays false, so the
        // engine's bit rate may still refine the badge.
        m_probeInFlight = false;
        applyAudioQualityBadge(hint);
        return;
    }
    // The hint goes along as the fallback, and is weighed against what the bytes say.
    sendRangedProbe(url, hint, generation, id);
}

// This reply is not stored in m_probeReply, so a new probe does not abort it; it runs to its end
// and is then dropped by admit().
void PlayerPageQuality::sendRangedProbe(const QUrl& url, const ProbeResult& hint, Ticket generation, int id)
{
    QNetworkRequest request(url);
    // Both ends of a range are inclusive, hence the -1: 100 bytes are asked for as "bytes=0-99".
    request.setRawHeader("Range", "bytes=0-" + QByteArray::number(kRangeBytes - 1));
    if (m_probeTimeoutMs > 0)
        request.setTransferTimeout(m_probeTimeoutMs);
    QNetworkReply* reply = m_network->get(request);
    QPointer<QNetworkReply> guard(reply);

    // A server that ignores the range sends the whole file: only the first
    // bytes are kept, and the transfer ends once they are in.
    struct Body
    {
        QByteArray bytes;
        bool enough = false;
        bool failed = false;
    };
    // Shared by both handlers below, and freed once their connections have gone.
    auto body = std::make_shared<Body>();
    const auto take = [guard, body] {
        // The flags make further calls do nothing, among them signals that arrive while abort() is
        // running.
        if (!guard || body->enough || body->failed)
            return;
        if (guard->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() > 299) {
            body->failed = true; // an error page is no audio
            guard->abort();
            return;
        }
        // Reads no more than is still missing, so the buffer cannot grow past kRangeBytes.
        body->bytes.append(guard->read(kRangeBytes - body->bytes.size()));
        if (body->bytes.size() >= kRangeBytes) {
            // Set before abort(), which runs the finished handler at once; the handler needs the
            // flag to tell a full buffer from a failure.
            body->enough = true;
            guard->abort();
        }
    };
    connect(reply, &QNetworkReply::readyRead, this, take);
    connect(reply, &QNetworkReply::finished, this, [this, guard, body, take, hint, generation, id] {
        if (!guard)
            return;
        guard->deleteLater();
        if (!admit(generation, id))
            return;
        // An abort of our own after enough bytes leaves an error on the reply but counts as
        // success.
        const bool ok = !body->failed && (body->enough || guard->error() == QNetworkReply::NoError);
        // Collects what arrived with the end of a reply shorter than the range.
        if (ok && !body->enough)
            take();
        m_rangedBytesKept = int(body->bytes.size());
        const ProbeResult probe = ok ? AudioQuality::probeBuffer(body->bytes, QString()) : hint;

        // With both known, the greater tier value wins while rate and depth stay those read from
        // the bytes. With just the hint known, it is taken whole.
        ProbeResult result = probe;
        if (probe.tier == AudioQuality::Undetermined && hint.tier != AudioQuality::Undetermined)
            result = hint;
        else if (probe.tier != AudioQuality::Undetermined && hint.tier != AudioQuality::Undetermined)
            result.tier = std::max(probe.tier, hint.tier);
        // A sample rate or bit depth says more than a bit rate, so the engine is kept from
        // replacing this result.
        if (result.sampleRate > 0 || result.bitDepth > 0)
            m_definitive = true;
        m_probeInFlight = false;
        // An undetermined result leaves the badge the way continueProbe() set it.
        if (result.tier != AudioQuality::Undetermined)
            applyAudioQualityBadge(result);
    });
}

void PlayerPageQuality::refineAudioQualityFromEngine()
{
    // Waits for a running probe and gives way to a definitive one, so a bit rate does not replace
    // sample rate and bit depth.
    if (!m_engine || m_probeInFlight || m_definitive)
        return;
    const int bps = AudioQuality::normalizeBitrateBps(m_engine->audioBitRateBps());
    if (bps <= 0)
        return;
    ProbeResult result;
    result.tier = AudioQuality::tierFromBitrateBps(bps);
    result.bitrateBps = bps;
    // Spares the repaint and relayout when the engine reports the same value again. A badge that
    // came from a probe is still replaced once, as m_fromEngine is false then.
    if (m_fromEngine && m_shown.tier == result.tier && m_shown.bitrateBps == result.bitrateBps)
        return;
    m_fromEngine = true;
    applyAudioQualityBadge(result);
}

void PlayerPageQuality::applyAudioQualityBadge(const ProbeResult& result)
{
    if (!m_badge || !m_row)
        return;
    if (result.tier == AudioQuality::Undetermined) {
        hideAudioQualityBadge();
        return;
    }
    // Kept for restyleBadge(), which passes m_shown itself, so `result` can be this very object.
    m_shown = result;
    // Depends on dark mode, which is why a theme change has to paint the badge again.
    QColor colour = AudioQuality::tierColor(result.tier, Theme::ThemeManager::instance()->isDarkMode());
    if (!colour.isValid())
        colour = m_fallbackColor ? m_fallbackColor() : QColor(Qt::white);
    // The badge's label sits on its own box, filled with the colour at 0.15.
    // On a mid-tone cover neither a light nor a dark label reaches 4.5:1 on
    // a box tinted with itself, so the box lies on a dark plate of its own
    // shape, and the label is made to read on the plate over the page.
    if (m_backgroundColor)
        colour = ReadableColour::on(colour, ReadableColour::over(kBadgePlate, m_backgroundColor()),
                                    kBadgeFloor, 0.15);
    // Captures the colour by reference, so it has to be called after the colour has been adjusted
    // for contrast.
    const auto icon = [&colour](const QString& name) {
        return Icons::renderResourceHeight(QStringLiteral(":/icons/%1.svg").arg(name), 20, colour);
    };
    QPixmap pixmap = icon(AudioQuality::tierIconName(result.tier));
    // The "HQ" icon stands in when the tier's own cannot be rendered.
    if (pixmap.isNull())
        pixmap = icon(QStringLiteral("HQ"));
    // The plate is drawn under the same condition as the contrast adjustment above, which reckons
    // with it; the two belong together.
    if (m_backgroundColor && !pixmap.isNull()) {
        QPixmap plated(pixmap.size());
        // Set before painting, so the painter works in device-independent units, the ones `size`
        // is given in.
        plated.setDevicePixelRatio(pixmap.devicePixelRatio());
        // A new pixmap's content is undefined, and the corners outside the rounded box must stay
        // clear.
        plated.fill(Qt::transparent);
        QPainter painter(&plated);
        painter.setRenderHint(QPainter::Antialiasing, true);
        // The badges' box: (1, 1) to (71, 27) of 72 by 28 units, corners of 8.
        const QSizeF size = pixmap.deviceIndependentSize();
        // At a height of 20 one unit is about 0.71, which makes the corners about 5.7.
        const double unit = size.height() / 28.0;
        painter.setPen(Qt::NoPen);
        painter.setBrush(kBadgePlate);
        painter.drawRoundedRect(QRectF(unit, unit, size.width() - 2 * unit, size.height() - 2 * unit), 8 * unit,
                                8 * unit);
        painter.drawPixmap(QPointF(0, 0), pixmap);
        // The painter has to let go of the pixmap before it is handed on.
        painter.end();
        pixmap = plated;
    }

    m_badge->setText(QString());
    m_badge->setPixmap(pixmap);
    m_badge->setToolTip(AudioQuality::tierTooltip(result.tier, m_shown));
    m_badge->setFixedSize(std::max(pixmap.width(), 28), std::max(pixmap.height(), 18));
    m_badge->setStyleSheet(
        QStringLiteral("QLabel#playerQualityBadge { background: transparent; border: none; padding: 0; margin: 0; }"));
    m_badge->show();
    m_row->show();
    // Leaves 2 px of room and does not go below 22: a badge 18 high gives 22, one 26 high gives
    // 28.
    m_row->setFixedHeight(std::max(m_badge->height(), 20) + 2);
    // Called last, when badge and row have their final sizes.
    if (m_relayout)
        m_relayout();
}

void PlayerPageQuality::restyleBadge()
{
    // A hidden badge has an undetermined m_shown, so a theme change does not bring it back.
    if (m_shown.tier != AudioQuality::Undetermined)
        applyAudioQualityBadge(m_shown);
}

void PlayerPageQuality::hideAudioQualityBadge()
{
    if (!m_badge || !m_row)
        return;
    // Forgets the result together with the picture, so that restyleBadge() finds nothing to paint.
    m_shown = ProbeResult();
    m_badge->clear();
    m_badge->hide();
    m_row->hide();
    if (m_relayout)
        m_relayout();
}
