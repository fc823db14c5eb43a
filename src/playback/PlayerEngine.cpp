#include "playback/PlayerEngine.h"

#include "app/AppLog.h"
#include "app/AppSettings.h"
#include "playback/DecodedBufferTap.h"
#include "playback/HttpMediaDevice.h"

#include <QAudioOutput>
#include <QDebug>
#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QLibrary>
#include <QLibraryInfo>
#include <QtConcurrent/QtConcurrentRun>
#include <QMediaMetaData>
#include <QSettings>
#include <QTimer>

#include <cmath>
#include <numbers>

namespace {

const char* const kVolumeKey = "player/volume";

bool isResumeReadyStatus(QMediaPlayer::MediaStatus status)
{
    return status == QMediaPlayer::LoadedMedia || status == QMediaPlayer::StalledMedia
        || status == QMediaPlayer::BufferingMedia || status == QMediaPlayer::BufferedMedia;
}

// GStreamer's own start, which Qt's backend runs on the thread that makes the
// first player: loading the plugin registry (scanning every plugin when it is
// not cached yet, a second or more).
bool gstreamerStarted()
{
    using IsInitialized = int (*)();
    static const auto isInitialized = reinterpret_cast<IsInitialized>(
        QLibrary(QStringLiteral("gstreamer-1.0"), 0).resolve("gst_is_initialized"));
    return !isInitialized || isInitialized();
}

// Loads, on the calling thread, the libraries the first player and its
// output load on theirs: the toolkit's GStreamer media plugin and the
// GStreamer plugins of the elements a player builds. Each is loaded once per
// process; making the player later finds them loaded. One that is missing is
// left to the player, which says so itself. Then it makes and drops one of
// each element a player, its output and its first media build: the first of
// a kind sets its class up (properties, pads, caps), which costs the first
// start tens of milliseconds more than a later one on the thread that makes it.
void loadPlayerLibraries()
{
    QLibrary plugin(QLibraryInfo::path(QLibraryInfo::PluginsPath)
                    + QStringLiteral("/multimedia/libgstreamermediaplugin.so"));
    plugin.load();
    using LoadByName = void* (*)(const char*);
    using Unref = void (*)(void*);
    QLibrary gstreamer(QStringLiteral("gstreamer-1.0"), 0);
    const auto loadByName = reinterpret_cast<LoadByName>(gstreamer.resolve("gst_plugin_load_by_name"));
    const auto unref = reinterpret_cast<Unref>(gstreamer.resolve("gst_object_unref"));
    if (!loadByName || !unref)
        return;
    for (const char* name : {"coreelements", "playback", "typefindfunctions", "app", "audioconvert", "audioresample",
                             "volume", "autodetect", "pulseaudio", "videoconvertscale", "wavparse", "audioparsers",
                             "soup", "flac"}) {
        if (void* loaded = loadByName(name))
            unref(loaded);
    }
    using Make = void* (*)(const char*, const char*);
    using Sink = void* (*)(void*);
    const auto make = reinterpret_cast<Make>(gstreamer.resolve("gst_element_factory_make"));
    const auto sink = reinterpret_cast<Sink>(gstreamer.resolve("gst_object_ref_sink"));
    if (!make || !sink)
        return;
    for (const char* factory : {"pipeline", "bin", "input-selector", "queue", "queue2", "videoconvert", "fakesink",
                                "audioconvert", "audioresample", "volume", "autoaudiosink", "pulsesink",
                                "uridecodebin", "decodebin", "typefind", "filesrc", "souphttpsrc", "wavparse",
                                "flacparse", "flacdec", "mpegaudioparse"}) {
        if (void* element = make(factory, nullptr)) {
            sink(element);
            unref(element);
        }
    }
}

// Runs GStreamer's start once per process on a pool thread, then loads what
// the first player needs there too.
QFuture<void> startGstreamerAside()
{
    static const QFuture<void> started = QtConcurrent::run([] {
        using InitCheck = int (*)(int*, char***, void**);
        const auto initCheck = reinterpret_cast<InitCheck>(
            QLibrary(QStringLiteral("gstreamer-1.0"), 0).resolve("gst_init_check"));
        if (initCheck && initCheck(nullptr, nullptr, nullptr))
            loadPlayerLibraries();
    });
    return started;
}

} // namespace

bool PlayerEngine::isHttpStreamUrl(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

PlayerEngine::PlayerEngine(QObject* parent)
    : QObject(parent)
{
    const int stored = QSettings().value(kVolumeKey, kDefaultVolumePercent).toInt();
    m_volume = float(qBound(0, stored, 100)) / 100.0f;

    m_volumePersistTimer = new QTimer(this);
    m_volumePersistTimer->setSingleShot(true);
    m_volumePersistTimer->setInterval(kVolumePersistDelayMs);
    connect(m_volumePersistTimer, &QTimer::timeout, this, &PlayerEngine::persistVolume);

    m_bufferTap = new DecodedBufferTap(this);
    connect(m_bufferTap, &DecodedBufferTap::audioBufferReceived, this, &PlayerEngine::analyzeAudioBuffer);

    m_openWatch = new QTimer(this);
    m_openWatch->setSingleShot(true);
    connect(m_openWatch, &QTimer::timeout, this, &PlayerEngine::onLocalOpenSilent);

    m_spareTimer = new QTimer(this);
    m_spareTimer->setSingleShot(true);
    m_spareTimer->setInterval(kSparePlayerDelayMs);
    connect(m_spareTimer, &QTimer::timeout, this, [this] {
        if (m_player)
            makeSparePlayer();
    });
}

PlayerEngine::~PlayerEngine()
{
    if (m_volumePersistTimer->isActive())
        persistVolume();
    m_waitingCommands.clear();
    if (!m_player)
        return;
    qInfo() << "[Player] 引擎析构，开始停止播放器";
    // Destroyed with the engine, each without waiting on its pipeline.
    letPlayerGo(m_player, nullptr);
    if (m_candidatePlayer)
        letPlayerGo(m_candidatePlayer, nullptr);
    if (m_streamDevice)
        m_streamDevice->abort();
    if (m_candidateStreamDevice)
        m_candidateStreamDevice->abort();
}

// ---- the media backend --------------------------------------------------

void PlayerEngine::createBackend()
{
    if (m_player)
        return;
    QElapsedTimer timer;
    timer.start();
    makePlayer(QAudioDevice());
    qInfo().noquote() << QStringLiteral("[Player] 媒体后端就绪 用时 %1").arg(AppLog::msText(timer.elapsed()));
}

void PlayerEngine::makePlayer(const QAudioDevice& device)
{
    // A spare still being made is finished now: its player is made already.
    if (m_nextPlayer)
        makeSparePlayerStep(m_spareSteps.current(), true);
    if (m_sparePlayer && !device.isNull() && m_spareOutput->device() != device)
        dropSparePlayer();
    if (m_sparePlayer) {
        m_player = std::exchange(m_sparePlayer, nullptr);
        m_audioOutput = std::exchange(m_spareOutput, nullptr);
    } else {
        m_player = new QMediaPlayer(this);
        m_audioOutput = new QAudioOutput(this);
        if (!device.isNull() && device != m_audioOutput->device())
            m_audioOutput->setDevice(device);
        m_player->setAudioOutput(m_audioOutput);
    }
    m_audioOutput->setVolume(m_volume);
    m_audioOutput->setMuted(m_originalAudioMuted);
    m_stopWatchConnection = QMetaObject::Connection();
    connectPlayerSignals(m_player);
    scheduleSparePlayer();
}

void PlayerEngine::scheduleSparePlayer()
{
    if (!m_sparePlayer)
        m_spareTimer->start();
}

void PlayerEngine::makeSparePlayer()
{
    if (m_sparePlayer) {
        if (m_releaseWaitsForSpare)
            finishRelease();
        return;
    }
    if (m_nextPlayer)
        return; // its steps are under way
    m_spareTimer->stop();
    m_spareBuildTimer.start();
    m_spareBuildMs = 0;
    makeSparePlayerStep(m_spareSteps.next(), false);
}

void PlayerEngine::makeSparePlayerStep(ReplyGeneration::Ticket steps, bool allNow)
{
    if (!m_spareSteps.isCurrent(steps))
        return;
    // One step per turn of the event loop: the player (the first of the
    // process also sets the media framework up), its output, then the two
    // joined (the output's sink is chosen and opened).
    do {
        const qint64 before = m_spareBuildTimer.elapsed();
        if (!m_nextPlayer) {
            m_nextPlayer = new QMediaPlayer(this);
        } else if (!m_nextOutput) {
            m_nextOutput = new QAudioOutput(this);
            const QAudioDevice device = m_audioOutput ? m_audioOutput->device() : QAudioDevice();
            if (!device.isNull() && device != m_nextOutput->device())
                m_nextOutput->setDevice(device);
            m_nextOutput->setMuted(true);
        } else {
            m_nextPlayer->setAudioOutput(m_nextOutput);
            m_sparePlayer = std::exchange(m_nextPlayer, nullptr);
            m_spareOutput = std::exchange(m_nextOutput, nullptr);
        }
        m_spareBuildMs += m_spareBuildTimer.elapsed() - before;
    } while (allNow && !m_sparePlayer);
    if (!m_sparePlayer) {
        QTimer::singleShot(0, this, [this, steps] { makeSparePlayerStep(steps, false); });
        return;
    }
    qInfo().noquote() << QStringLiteral("[Player] 备用播放器就绪 用时 %1").arg(AppLog::msText(m_spareBuildMs));
    if (m_releaseWaitsForSpare) {
        if (allNow)
            QTimer::singleShot(0, this, [this] { finishRelease(); }); // not from inside the caller's step
        else
            finishRelease();
    }
}

void PlayerEngine::dropSparePlayer()
{
    m_spareTimer->stop();
    m_spareSteps.next();
    // None of them played: nothing of them waits on a pipeline.
    if (m_nextPlayer)
        std::exchange(m_nextPlayer, nullptr)->deleteLater();
    if (m_nextOutput)
        std::exchange(m_nextOutput, nullptr)->deleteLater();
    if (m_sparePlayer)
        std::exchange(m_sparePlayer, nullptr)->deleteLater();
    if (m_spareOutput)
        std::exchange(m_spareOutput, nullptr)->deleteLater();
    // A release waiting for a spare is answered by the next one.
    if (m_releaseWaitsForSpare)
        makeSparePlayer();
}

void PlayerEngine::letPlayerGo(QMediaPlayer* player, QAudioOutput* output)
{
    // Its signals no longer reach the engine, and it is silent from here on.
    player->disconnect(this);
    if (QAudioOutput* out = player->audioOutput())
        out->setMuted(true);
    // The backend tears a playing pipeline down by pausing it first and
    // waiting until it has prerolled, up to a second when the data stopped.
    // A seek drops a playing pipeline out of the playing state at once, so
    // nothing is left to wait for. One that never played has nothing to wait
    // for either.
    if (player->playbackState() == QMediaPlayer::PlayingState && player->position() > 0)
        player->setPosition(0);
    player->deleteLater();
    if (output)
        output->deleteLater();
}

void PlayerEngine::replacePlayer()
{
    QElapsedTimer timer;
    timer.start();
    QMediaPlayer* old = m_player;
    QAudioOutput* oldOutput = m_audioOutput;
    const bool wasStopped = old->playbackState() == QMediaPlayer::StoppedState;
    const bool atStart = old->position() == 0 || m_readsAtStart;
    const QAudioDevice device = oldOutput->device();
    letPlayerGo(old, oldOutput);
    makePlayer(device);
    m_readsAtStart = false;
    // What the old player would have said on its way to the stopped state.
    if (!atStart)
        emit positionChanged(0);
    if (!wasStopped)
        onMediaStateChanged(QMediaPlayer::StoppedState);
    if (timer.elapsed() >= 100)
        qWarning().noquote() << QStringLiteral("[Player] 更换播放器耗时 %1").arg(AppLog::msText(timer.elapsed()));
}

bool PlayerEngine::mediaMayWaitOnTheNetwork() const
{
    // A stream's pipeline waits for data that may never come; a local file's
    // never does.
    return m_player && !m_player->source().isEmpty() && isHttpStreamUrl(m_mediaUrl);
}

bool PlayerEngine::reloadStoppedMedia()
{
    if (!m_player || m_stoppedSource.isEmpty())
        return false;
    const QUrl source = std::exchange(m_stoppedSource, QUrl());
    const qint64 seekMs = std::exchange(m_stoppedSeekMs, qint64(-1));
    m_mediaErrorReported = false;
    m_mediaLoads.next();
    m_player->setSource(source);
    if (seekMs > 0)
        scheduleResumeAfterOpen(seekMs);
    return true;
}

bool PlayerEngine::backendFor(std::function<void()> command)
{
    if (m_player)
        return true;
    if (m_backendHeld) {
        m_waitingCommands.append(std::move(command));
        return false;
    }
    createBackend();
    return true;
}

bool PlayerEngine::playerFor(std::function<void()> command)
{
    if (m_player)
        return true;
    // Without a player nothing is loaded, so the command has nothing to act
    // on, unless it follows commands that wait for the backend.
    if (!m_waitingCommands.isEmpty())
        m_waitingCommands.append(std::move(command));
    return false;
}

void PlayerEngine::prepareBackend()
{
    releaseBackend(true);
}

void PlayerEngine::holdBackend()
{
    if (m_player)
        return;
    m_backendHeld = true;
    if (m_gstreamerStarting || gstreamerStarted())
        return;
    // GStreamer starts meanwhile on another thread; the backend is made once
    // it has, so that making it costs the GUI thread little.
    const QFuture<void> started = startGstreamerAside();
    if (started.isFinished())
        return;
    m_gstreamerStarting = true;
    auto* watcher = new QFutureWatcher<void>(this);
    connect(watcher, &QFutureWatcher<void>::finished, this, [this, watcher] {
        watcher->deleteLater();
        m_gstreamerStarting = false;
        if (std::exchange(m_releaseAsked, false))
            releaseBackend(std::exchange(m_releaseCreates, false));
    });
    watcher->setFuture(started);
}

void PlayerEngine::releaseBackend(bool create)
{
    if (m_backendHeld && m_gstreamerStarting) {
        // Released once GStreamer has started; commands wait until then.
        m_releaseAsked = true;
        m_releaseCreates = m_releaseCreates || create;
        return;
    }
    if (!create && m_waitingCommands.isEmpty()) {
        m_backendHeld = false;
        return;
    }
    if (m_player) {
        m_backendHeld = false;
        runWaitingCommands();
        return;
    }
    // The first player is made in steps, each its own turn of the event
    // loop, while the commands keep waiting in order; then they run.
    m_releaseWaitsForSpare = true;
    makeSparePlayer();
}

void PlayerEngine::finishRelease()
{
    if (!std::exchange(m_releaseWaitsForSpare, false))
        return;
    m_backendHeld = false;
    createBackend();
    runWaitingCommands();
}

void PlayerEngine::runWaitingCommands()
{
    const QList<std::function<void()>> commands = std::exchange(m_waitingCommands, {});
    for (const std::function<void()>& command : commands)
        command();
}

QMediaPlayer* PlayerEngine::mediaPlayer() const
{
    if (!m_player && !m_backendHeld)
        const_cast<PlayerEngine*>(this)->createBackend();
    return m_player;
}

QAudioOutput* PlayerEngine::mediaOutput() const
{
    if (!m_audioOutput && !m_backendHeld)
        const_cast<PlayerEngine*>(this)->createBackend();
    return m_audioOutput;
}

// ---- opening ------------------------------------------------------------

void PlayerEngine::play(const QUrl& url)
{
    if (backendFor([this, url] { play(url); }))
        openMedia(url, -1);
}

void PlayerEngine::playResuming(const QUrl& url, qint64 resumeMs)
{
    if (backendFor([this, url, resumeMs] { playResuming(url, resumeMs); }))
        openMedia(url, resumeMs);
}

void PlayerEngine::playLocalResuming(const QString& path, qint64 resumeMs)
{
    if (backendFor([this, path, resumeMs] { playLocalResuming(path, resumeMs); }))
        openMedia(QUrl::fromLocalFile(path), resumeMs);
}

void PlayerEngine::openMedia(const QUrl& url, qint64 resumeMs)
{
    cancelFade();
    cancelQualitySwitch();
    m_qualitySwitches.next();
    m_audioOutput->setVolume(m_volume);
    clearPendingResume();
    const ReplyGeneration::Ticket token = m_opens.next();
    m_silentOpens = 0;
    m_pendingUrl = url;
    m_pendingResumeMs = resumeMs;
    if (url != m_trackDurationMedia) {
        m_trackDurationMedia.clear();
        m_trackDurationMs = 0;
    }
    setDuration(0);
    qInfo().noquote() << QStringLiteral("[Player] openMedia state=%1 resume=%2 %3")
                             .arg(int(m_player->playbackState()))
                             .arg(resumeMs)
                             .arg(AppLog::safeUrl(url));

    if (m_player->playbackState() != QMediaPlayer::StoppedState && mediaMayWaitOnTheNetwork())
        replacePlayer(); // stopping a stream's pipeline may wait on the network
    if (m_player->playbackState() == QMediaPlayer::StoppedState) {
        applyPendingOpen(token);
        return;
    }
    if (!m_stopWatchConnection) {
        // Queued: the new media is never loaded from inside the player's own
        // stop(), and every open made before this runs is folded into the latest.
        QMediaPlayer* watched = m_player;
        m_stopWatchConnection = connect(
            watched, &QMediaPlayer::playbackStateChanged, this,
            [this, watched](QMediaPlayer::PlaybackState s) {
                if (s == QMediaPlayer::StoppedState && watched == m_player)
                    applyPendingOpen(m_opens.current());
            },
            Qt::QueuedConnection);
    }
    QElapsedTimer timer;
    timer.start();
    m_player->stop();
    if (timer.elapsed() >= 200)
        qWarning().noquote() << "[Player] QMediaPlayer::stop() 阻塞 GUI 线程" << AppLog::msText(timer.elapsed());
}

void PlayerEngine::applyPendingOpen(ReplyGeneration::Ticket token)
{
    if (!m_opens.isCurrent(token) || m_pendingUrl.isEmpty())
        return;
    const QUrl url = m_pendingUrl;
    const qint64 resumeMs = m_pendingResumeMs;
    m_pendingUrl.clear();
    m_pendingResumeMs = -1;
    m_stoppedSource.clear();
    m_stoppedSeekMs = -1;

    QElapsedTimer timer;
    timer.start();
    m_player->setSource(QUrl());
    const qint64 clearMs = timer.elapsed();

    m_mediaErrorReported = false;
    m_mediaLoads.next();
    m_mediaUrl = url;
    if (isHttpStreamUrl(url)) {
        attachHttpDevice(m_player, url, m_streamDevice);
        pointTapAt(m_streamDevice ? m_streamDevice->relayUrl() : QUrl(), 0);
    } else {
        // The player no longer reads the old stream: let its device go.
        if (m_streamDevice) {
            HttpMediaDevice* old = m_streamDevice;
            m_streamDevice = nullptr;
            retireStreamDevice(old);
        }
        m_player->setSource(url);
        pointTapAt(url, 0);
    }
    const qint64 loadMs = timer.elapsed() - clearMs;
    m_player->play();
    const qint64 totalMs = timer.elapsed();
    const qint64 startMs = totalMs - clearMs - loadMs;
    qInfo().noquote() << QStringLiteral("[Player] 打开完成 清空%1 加载%2 起播%3（合计%4）")
                             .arg(AppLog::msText(clearMs), AppLog::msText(loadMs), AppLog::msText(startMs),
                                  AppLog::msText(totalMs));
    if (clearMs >= 300 || loadMs >= 300)
        qWarning().noquote() << QStringLiteral("[Player] 切源在 GUI 线程耗时偏高（%1），界面可能卡顿")
                                    .arg(AppLog::msText(totalMs));
    if (resumeMs > 0)
        scheduleResumeAfterOpen(resumeMs);
    watchLocalOpen(url, resumeMs);
}

void PlayerEngine::watchLocalOpen(const QUrl& url, qint64 resumeMs)
{
    if (!url.isLocalFile()) {
        m_openWatch->stop();
        return;
    }
    m_watchedUrl = url;
    m_watchedResumeMs = resumeMs;
    m_watchedLoad = m_mediaLoads.current();
    m_openWatch->start(m_localOpenGiveUpMs);
}

void PlayerEngine::onLocalOpenSilent()
{
    if (!m_player || !m_mediaLoads.isCurrent(m_watchedLoad) || m_player->source() != m_watchedUrl
        || m_mediaErrorReported)
        return;
    // Loaded (or further) is no stuck open; an invalid media whose error
    // never came is one.
    const QMediaPlayer::MediaStatus status = m_player->mediaStatus();
    if (status != QMediaPlayer::NoMedia && status != QMediaPlayer::LoadingMedia
        && status != QMediaPlayer::InvalidMedia)
        return;
    const bool paused = m_state == Paused;
    qWarning().noquote() << QStringLiteral("[Player] 本地音频 %1 内既未加载也未报错（%2），换播放器%3")
                                .arg(AppLog::msText(m_localOpenGiveUpMs))
                                .arg(int(status))
                                .arg(m_silentOpens == 0 ? QStringLiteral("重开") : QStringLiteral("并报告失败"));
    // Set aside as it is: no call reaches its pipeline again.
    QMediaPlayer* stuck = std::exchange(m_player, nullptr);
    QAudioOutput* stuckOutput = std::exchange(m_audioOutput, nullptr);
    const QAudioDevice device = stuckOutput->device();
    stuck->disconnect(this);
    stuck->setParent(nullptr);
    stuckOutput->setParent(stuck);
    makePlayer(device);
    if (++m_silentOpens >= 2) {
        onMediaStateChanged(QMediaPlayer::StoppedState);
        reportMediaError(QStringLiteral("本地音频未能加载"), CurrentPlayerFailure, QMediaPlayer::ResourceError);
        return;
    }
    m_pendingUrl = m_watchedUrl;
    m_pendingResumeMs = m_watchedResumeMs;
    applyPendingOpen(m_opens.current());
    if (paused)
        m_player->pause();
}

void PlayerEngine::attachHttpDevice(QMediaPlayer* target, const QUrl& url, QPointer<HttpMediaDevice>& deviceSlot)
{
    if (!target)
        return;
    QElapsedTimer timer;
    timer.start();
    auto* device = new HttpMediaDevice(url, this);
    connect(device, &HttpMediaDevice::fetchError, this, [this, device](const QString& message) {
        if (device == m_streamDevice) {
            qWarning() << "[PlayerEngine] 音频流错误:" << message;
            reportMediaError(message, CurrentStreamFailure);
        } else if (device == m_candidateStreamDevice) {
            qWarning() << "[PlayerEngine] 音频流错误:" << message;
            emit mediaError(message);
            emit mediaFailure(CandidateStreamFailure, QMediaPlayer::NoError, message);
        }
    });
    device->open(QIODevice::ReadOnly);
    device->start();
    const qint64 prepareMs = timer.elapsed();
    target->setSource(device->relayUrl());
    const qint64 openMs = timer.elapsed() - prepareMs;

    HttpMediaDevice* previous = deviceSlot;
    deviceSlot = device;
    retireStreamDevice(previous);
    qInfo().noquote() << QStringLiteral("[Player] 挂载音频流 准备%1 + 打开%2 = %3（%4）")
                             .arg(AppLog::msText(prepareMs), AppLog::msText(openMs),
                                  AppLog::msText(prepareMs + openMs), AppLog::safeUrl(url));
    if (openMs >= 200)
        qWarning().noquote() << QStringLiteral("[Player] setSourceDevice 同步阻塞 GUI 线程 %1，界面会在此期间无响应")
                                    .arg(AppLog::msText(openMs));
}

void PlayerEngine::retireStreamDevice(HttpMediaDevice* device)
{
    if (!device)
        return;
    QElapsedTimer timer;
    timer.start();
    // No player reads it any more (players read the relay, never the device),
    // so it is deleted as soon as its network thread has ended.
    connect(device, &HttpMediaDevice::retired, device, &QObject::deleteLater);
    device->shutdown();
    qInfo().noquote() << QStringLiteral("[Player] 退役音频流设备 耗时%1").arg(AppLog::msText(timer.elapsed()));
}

void PlayerEngine::pointTapAt(const QUrl& source, qint64 positionMs)
{
    m_tapSource = source;
    if (!decodedAudioWanted()) {
        m_bufferTap->setSource(QUrl());
        return;
    }
    m_bufferTap->setSource(source, positionMs);
}

void PlayerEngine::wantDecodedAudio(QObject* client, bool want)
{
    if (!client || want == m_decodedAudioClients.contains(client))
        return;
    if (want) {
        m_decodedAudioClients.append(client);
        connect(client, &QObject::destroyed, this, &PlayerEngine::dropDecodedAudioClient);
    } else {
        disconnect(client, &QObject::destroyed, this, &PlayerEngine::dropDecodedAudioClient);
        m_decodedAudioClients.removeOne(client);
    }
    followDemandWithTap();
}

void PlayerEngine::dropDecodedAudioClient(QObject* client)
{
    if (m_decodedAudioClients.removeOne(client))
        followDemandWithTap();
}

void PlayerEngine::followDemandWithTap()
{
    if (!decodedAudioWanted()) {
        m_bufferTap->setSource(QUrl());
        return;
    }
    if (!m_bufferTap->source().isEmpty() || m_tapSource.isEmpty() || !m_player
        || m_player->playbackState() == QMediaPlayer::StoppedState)
        return;
    m_bufferTap->setSource(m_tapSource, m_player->position());
    m_bufferTap->setPlaying(m_player->playbackState() == QMediaPlayer::PlayingState);
}

// ---- resume -------------------------------------------------------------

void PlayerEngine::scheduleResumeAfterOpen(qint64 targetMs)
{
    clearPendingResume();
    if (targetMs < 1)
        return;
    m_resumeTargetMs = targetMs;
    qDebug() << "[PlayerEngine] 断点续传等待就绪 target=" << targetMs;
    m_resumeConnections[0] = connect(m_player, &QMediaPlayer::mediaStatusChanged, this,
                                     [this] { applyPendingResume(); });
    m_resumeConnections[1] = connect(m_player, &QMediaPlayer::durationChanged, this, [this](qint64 d) {
        if (d > 0)
            applyPendingResume();
    });
    m_resumeConnections[2] = connect(m_player, &QMediaPlayer::seekableChanged, this, [this](bool seekable) {
        if (seekable)
            applyPendingResume();
    });
    m_resumeConnections[3] = connect(m_player, &QMediaPlayer::positionChanged, this, [this](qint64 pos) {
        if (m_resumeTargetMs >= 1 && std::llabs(pos - m_resumeTargetMs) <= kResumeHitWindowMs) {
            qDebug() << "[PlayerEngine] 断点续传命中 pos=" << pos << "target=" << m_resumeTargetMs;
            clearPendingResume();
        }
    });
    if (!m_resumeTimer) {
        m_resumeTimer = new QTimer(this);
        m_resumeTimer->setSingleShot(true);
        connect(m_resumeTimer, &QTimer::timeout, this, [this] {
            qDebug() << "[PlayerEngine] 断点续传超时 target=" << m_resumeTargetMs << "pos=" << m_player->position()
                     << "seekable=" << (m_player->isSeekable() ? "true" : "false");
            clearPendingResume();
        });
    }
    m_resumeTimer->setInterval(m_resumeGiveUpMs);
    m_resumeTimer->start();
    // The media may be ready already (a fast local file).
    applyPendingResume();
}

void PlayerEngine::applyPendingResume()
{
    if (m_resumeTargetMs < 1 || !resumeMediaReady())
        return;
    const qint64 dur = m_player->duration();
    const qint64 seekMs = dur < 2 ? 0 : qMin(m_resumeTargetMs, dur - 1);
    qDebug() << "[PlayerEngine] 断点续传 seek ->" << seekMs << "dur=" << dur
             << "seekable=" << (m_player->isSeekable() ? "true" : "false");
    m_player->setPosition(seekMs);
}

void PlayerEngine::clearPendingResume()
{
    m_resumeTargetMs = -1;
    if (m_resumeTimer)
        m_resumeTimer->stop();
    for (QMetaObject::Connection& c : m_resumeConnections) {
        if (c)
            disconnect(c);
        c = QMetaObject::Connection();
    }
}

bool PlayerEngine::resumeMediaReady() const
{
    return m_player && m_player->duration() >= 1 && isResumeReadyStatus(m_player->mediaStatus());
}

// ---- transport ----------------------------------------------------------

void PlayerEngine::play()
{
    if (!playerFor([this] { play(); })) {
        cancelFade();
        return;
    }
    cancelFade();
    m_audioOutput->setVolume(m_volume);
    reloadStoppedMedia();
    m_player->play();
}

void PlayerEngine::pause()
{
    if (!playerFor([this] { pause(); })) {
        cancelFade();
        return;
    }
    cancelFade();
    reloadStoppedMedia();
    m_player->pause();
}

void PlayerEngine::stop()
{
    if (!m_player && !m_waitingCommands.isEmpty()) {
        m_waitingCommands.append([this] { stop(); });
        return;
    }
    cancelFade();
    cancelQualitySwitch();
    m_qualitySwitches.next();
    m_opens.next();
    m_pendingUrl.clear();
    m_pendingResumeMs = -1;
    clearPendingResume();
    m_openWatch->stop();
    if (m_player && mediaMayWaitOnTheNetwork()) {
        // QMediaPlayer::stop() pauses the pipeline and waits until it has
        // prerolled: up to a second on the GUI thread for a stream whose data
        // stopped, failed or never came. The stream's player goes instead;
        // play() loads the same media into the next one from its start (a
        // stream from its device, which keeps what it fetched).
        const QUrl source = m_player->source();
        replacePlayer();
        m_stoppedSource = source;
        m_stoppedSeekMs = -1;
    } else if (m_player) {
        m_player->stop();
        // A player already stopped at the end of its media keeps that end as
        // its position; stopped means from the start. A stream that cannot
        // seek keeps it anyway: it reads as at its start until it plays.
        if (m_player->position() != 0)
            m_player->setPosition(0);
        m_readsAtStart = m_player->position() != 0;
        if (m_readsAtStart)
            emit positionChanged(0);
    }
    m_bufferTap->setSource(QUrl());
    // The stream's device stays and its transfer runs on: a play() after
    // this stop plays the same stream again, to its end.
}

void PlayerEngine::setPosition(qint64 ms)
{
    if (!playerFor([this, ms] { setPosition(ms); })) {
        m_bufferTap->setPosition(ms);
        return;
    }
    if (!m_stoppedSource.isEmpty()) {
        // Stopped, the media is loaded again by the next play or pause: it starts there.
        m_stoppedSeekMs = ms;
        m_bufferTap->setPosition(ms);
        return;
    }
    if (ms != m_player->position() && m_player->isSeekable())
        emit seekStarted();
    m_player->setPosition(ms);
    m_bufferTap->setPosition(ms);
}

bool PlayerEngine::isActuallyPlaying() const
{
    return m_player && m_player->playbackState() == QMediaPlayer::PlayingState;
}

int PlayerEngine::transportStateForOs() const
{
    if (!m_player)
        return 0;
    switch (m_player->playbackState()) {
    case QMediaPlayer::PlayingState:
        return m_fadingOut ? 2 : 1;
    case QMediaPlayer::PausedState:
        return 2;
    default:
        return 0;
    }
}

qint64 PlayerEngine::duration() const
{
    return m_duration;
}

void PlayerEngine::setTrackDurationFor(const QUrl& media, qint64 trackMs)
{
    m_trackDurationMedia = trackMs > 0 ? media : QUrl();
    m_trackDurationMs = qMax<qint64>(0, trackMs);
    const QUrl current = m_pendingUrl.isEmpty() ? m_mediaUrl : m_pendingUrl;
    if (m_duration > 0 && current == media)
        setDuration(m_duration);
}

void PlayerEngine::setDuration(qint64 ms)
{
    ms = qMax<qint64>(0, ms);
    // A media known as the first part of a longer track reports the track's length.
    if (ms > 0 && !m_trackDurationMedia.isEmpty()
        && m_trackDurationMedia == (m_pendingUrl.isEmpty() ? m_mediaUrl : m_pendingUrl))
        ms = qMax(ms, m_trackDurationMs);
    if (ms == m_duration)
        return;
    m_duration = ms;
    emit durationChanged(ms);
}

qint64 PlayerEngine::position() const
{
    return m_player && !m_readsAtStart ? m_player->position() : 0;
}

QUrl PlayerEngine::currentMediaUrl() const
{
    if (!m_player || (m_player->source().isEmpty() && m_stoppedSource.isEmpty()))
        return QUrl();
    return m_mediaUrl;
}

int PlayerEngine::audioBitRateBps() const
{
    if (!m_player)
        return 0;
    bool ok = false;
    const int rate = m_player->metaData().value(QMediaMetaData::AudioBitRate).toInt(&ok);
    return ok && rate > 0 ? rate : 0;
}

// ---- quality switch -----------------------------------------------------

void PlayerEngine::switchSourceWithoutRestart(const QUrl& url)
{
    if (url.isEmpty() || !playerFor([this, url] { switchSourceWithoutRestart(url); }))
        return;
    cancelFade();
    cancelQualitySwitch();
    const ReplyGeneration::Ticket generation = m_qualitySwitches.next();

    QMediaPlayer* oldPlayer = m_player;
    QAudioOutput* oldOutput = m_audioOutput;
    const bool wasPlaying = oldPlayer->playbackState() == QMediaPlayer::PlayingState;
    const PlaybackState capturedState = m_state;

    auto* candidate = new QMediaPlayer(this);
    auto* candidateOut = new QAudioOutput(this);
    candidateOut->setDevice(oldOutput->device());
    candidateOut->setVolume(0.0f);
    candidate->setAudioOutput(candidateOut);
    m_candidatePlayer = candidate;
    m_candidateOutput = candidateOut;
    auto takenOver = std::make_shared<bool>(false);

    connect(candidate, &QMediaPlayer::mediaStatusChanged, this,
            [=, this](QMediaPlayer::MediaStatus status) {
                if (*takenOver || !m_qualitySwitches.isCurrent(generation))
                    return;
                if (status != QMediaPlayer::LoadedMedia && status != QMediaPlayer::BufferedMedia)
                    return;
                *takenOver = true;
                const qint64 position = qMax<qint64>(0, oldPlayer->position());
                emit seekStarted();
                candidate->setPosition(position);
                if (wasPlaying)
                    candidate->play();
                else
                    candidate->pause();

                const bool oldBlocked = oldPlayer->blockSignals(true);
                letPlayerGo(oldPlayer, oldOutput);

                m_player = candidate;
                m_readsAtStart = false;
                m_stoppedSource.clear();
                m_stoppedSeekMs = -1;
                m_audioOutput = candidateOut;
                m_candidatePlayer = nullptr;
                m_candidateOutput = nullptr;
                HttpMediaDevice* oldDevice = m_streamDevice;
                m_streamDevice = m_candidateStreamDevice;
                m_candidateStreamDevice = nullptr;
                retireStreamDevice(oldDevice);
                m_stopWatchConnection = QMetaObject::Connection();

                candidate->disconnect(this);
                connectPlayerSignals(candidate);
                candidateOut->setVolume(m_volume);
                candidateOut->setMuted(m_originalAudioMuted);

                m_mediaUrl = url;
                m_mediaErrorReported = false;
                m_mediaLoads.next();
                pointTapAt(m_streamDevice ? m_streamDevice->relayUrl() : url, position);
                m_bufferTap->setPlaying(wasPlaying);

                // GStreamer may drop a seek made this early; the resume logic
                // repeats it on the next readiness signal until it holds.
                if (position > 0)
                    scheduleResumeAfterOpen(position);

                m_state = capturedState;
                m_duration = qMax<qint64>(0, candidate->duration());
                emit durationChanged(m_duration);
                emit positionChanged(position);
                emit stateChanged(m_state);
                qDebug() << "[音质切换] 无感接管 position=" << position;
                oldPlayer->blockSignals(oldBlocked);
            });
    connect(candidate, &QMediaPlayer::errorOccurred, this,
            [=, this](QMediaPlayer::Error, const QString& errorString) {
                if (!m_qualitySwitches.isCurrent(generation))
                    return;
                qWarning() << "[音质切换] 新音质加载失败:" << errorString;
                if (candidate != m_candidatePlayer)
                    return;
                m_candidatePlayer = nullptr;
                m_candidateOutput = nullptr;
                HttpMediaDevice* device = m_candidateStreamDevice;
                m_candidateStreamDevice = nullptr;
                retireStreamDevice(device);
                letPlayerGo(candidate, candidateOut);
            });

    if (isHttpStreamUrl(url))
        attachHttpDevice(candidate, url, m_candidateStreamDevice);
    else
        candidate->setSource(url);
    candidate->play();
}

void PlayerEngine::cancelQualitySwitch()
{
    if (m_candidatePlayer) {
        letPlayerGo(m_candidatePlayer, nullptr);
        m_candidatePlayer = nullptr;
    }
    if (m_candidateOutput) {
        m_candidateOutput->deleteLater();
        m_candidateOutput = nullptr;
    }
    if (m_candidateStreamDevice) {
        HttpMediaDevice* device = m_candidateStreamDevice;
        m_candidateStreamDevice = nullptr;
        retireStreamDevice(device);
    }
}

// ---- fades and volume ---------------------------------------------------

void PlayerEngine::cancelFade()
{
    if (m_fadeTimer) {
        m_fadeTimer->stop();
        m_fadeTimer->deleteLater();
        m_fadeTimer = nullptr;
    }
    m_fadingIn = false;
    m_fadingOut = false;
}

void PlayerEngine::fadeIn()
{
    if (!backendFor([this] { fadeIn(); }))
        return;
    cancelFade();
    m_fadingIn = true;
    m_fadingOut = false;
    m_audioOutput->setVolume(0.0f);
    reloadStoppedMedia();
    m_player->play();
    auto markPlaying = [this] {
        if (isActuallyPlaying() && m_state != Playing) {
            m_state = Playing;
            emit stateChanged(m_state);
        }
    };
    markPlaying();
    QTimer::singleShot(0, this, markPlaying);
    m_fadeTimer = new QTimer(this);
    connect(m_fadeTimer, &QTimer::timeout, this, &PlayerEngine::onFadeTick);
    m_fadeTimer->start(kFadeTickMs);
}

void PlayerEngine::fadeOut()
{
    if (!backendFor([this] { fadeOut(); }))
        return;
    cancelFade();
    m_fadingOut = true;
    m_fadingIn = false;
    m_state = Paused;
    emit stateChanged(m_state);
    m_fadeTimer = new QTimer(this);
    connect(m_fadeTimer, &QTimer::timeout, this, &PlayerEngine::onFadeTick);
    m_fadeTimer->start(kFadeTickMs);
}

void PlayerEngine::onFadeTick()
{
    if (!m_audioOutput)
        return;
    auto finish = [this] {
        if (m_fadeTimer) {
            m_fadeTimer->stop();
            m_fadeTimer->deleteLater();
            m_fadeTimer = nullptr;
        }
    };
    if (m_fadingIn) {
        const float next = m_audioOutput->volume() + kFadeStep;
        if (next >= m_volume) {
            m_fadingIn = false;
            finish();
            emit fadeComplete();
            m_audioOutput->setVolume(m_volume);
        } else {
            m_audioOutput->setVolume(next);
        }
    } else if (m_fadingOut) {
        const float next = m_audioOutput->volume() - kFadeStep;
        if (next > 0.0f) {
            m_audioOutput->setVolume(next);
        } else {
            m_audioOutput->setVolume(0.0f);
            m_player->pause();
            m_fadingOut = false;
            finish();
            emit fadeComplete();
        }
    }
}

void PlayerEngine::setVolume(float v)
{
    v = qBound(0.0f, v, 1.0f);
    if (v == m_volume)
        return;
    m_volume = v;
    if (m_audioOutput && !m_fadingIn && !m_fadingOut)
        m_audioOutput->setVolume(v);
    m_volumePersistTimer->start();
    emit volumeChanged(v);
}

void PlayerEngine::persistVolume()
{
    m_volumePersistTimer->stop();
    AppSettings().setValue(kVolumeKey, int(std::lround(double(m_volume) * 100.0)));
}

void PlayerEngine::setOutputDevice(const QAudioDevice& device)
{
    if (!device.isNull() && !backendFor([this, device] { setOutputDevice(device); }))
        return;
    if (!m_audioOutput || device.isNull() || device == m_audioOutput->device())
        return;
    QElapsedTimer timer;
    timer.start();
    m_audioOutput->setDevice(device);
    const qint64 ms = timer.elapsed();
    // The spare is made again for the new device.
    dropSparePlayer();
    scheduleSparePlayer();
    emit outputDeviceChanged(device);
    if (ms < 200)
        qInfo().noquote() << QStringLiteral("[Player] 切换音频输出设备 耗时%1（%2）")
                                 .arg(AppLog::msText(ms), device.description());
    else
        qWarning().noquote() << QStringLiteral("[Player] 切换音频输出设备阻塞 GUI %1（%2）")
                                    .arg(AppLog::msText(ms), device.description());
}

QAudioDevice PlayerEngine::outputDevice() const
{
    // The default device is known only to the backend.
    mediaOutput();
    return m_audioOutput ? m_audioOutput->device() : QAudioDevice();
}

void PlayerEngine::setOriginalAudioMuted(bool muted)
{
    m_originalAudioMuted = muted;
    if (m_audioOutput)
        m_audioOutput->setMuted(muted);
}

void PlayerEngine::setCurrentMusic(const MusicInfo& music)
{
    m_currentMusic = music;
    emit currentMusicChanged(music);
}

// ---- player signals -----------------------------------------------------

void PlayerEngine::connectPlayerSignals(QMediaPlayer* target)
{
    connect(target, &QMediaPlayer::playbackStateChanged, this, &PlayerEngine::onMediaStateChanged);
    connect(target, &QMediaPlayer::positionChanged, this, [this, target](qint64 pos) {
        if (m_readsAtStart && target == m_player && target->playbackState() == QMediaPlayer::StoppedState
            && pos != 0)
            return;
        m_readsAtStart = false;
        m_bufferTap->setPosition(pos);
        emit positionChanged(pos);
    });
    connect(target, &QMediaPlayer::durationChanged, this, [this, target](qint64 ms) {
        // While a new source waits for the old media to stop, the old media's
        // length is no longer the current one.
        if (target == m_player && m_pendingUrl.isEmpty())
            setDuration(ms);
    });
    connect(target, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error error, const QString& errorString) {
        // When the stream itself failed, its message is the one worth
        // reporting. The player may notice a broken stream a moment before the
        // stream's own failure arrives, so give that a short head start.
        if (!m_streamDevice) {
            reportMediaError(errorString, CurrentPlayerFailure, error);
            return;
        }
        const ReplyGeneration::Ticket media = m_mediaLoads.current();
        QTimer::singleShot(kStreamErrorGraceMs, this, [this, media, error, errorString] {
            if (!m_mediaLoads.isCurrent(media))
                return;
            if (m_streamDevice && m_streamDevice->hasFailed())
                reportMediaError(m_streamDevice->errorString(), CurrentStreamFailure);
            else
                reportMediaError(errorString, CurrentPlayerFailure, error);
        });
    });
    connect(target, &QMediaPlayer::mediaStatusChanged, this, [this, target](QMediaPlayer::MediaStatus status) {
        // The media kept when a stop gave up a new source does not report its
        // length again when it plays on: read it once that media is ready.
        if (target == m_player && m_pendingUrl.isEmpty() && m_duration == 0 && isResumeReadyStatus(status))
            setDuration(target->duration());
        switch (status) {
        case QMediaPlayer::BufferingMedia:
            qInfo() << "[Player] 缓冲中(BufferingMedia)";
            break;
        case QMediaPlayer::StalledMedia:
            qWarning() << "[Player] 媒体停滞(StalledMedia)：音频数据供给中断";
            break;
        case QMediaPlayer::EndOfMedia:
            emit playbackFinished();
            break;
        default:
            break;
        }
    });
    connect(target, &QMediaPlayer::metaDataChanged, this, &PlayerEngine::onPlayerMetaDataChanged);
}

void PlayerEngine::reportMediaError(const QString& message, MediaFailureSource source,
                                    QMediaPlayer::Error playerError)
{
    // The stream's own failure and the player's failure that follows from it
    // are one failure for the listener.
    if (m_mediaErrorReported)
        return;
    m_mediaErrorReported = true;
    emit mediaError(message);
    emit mediaFailure(source, source == CurrentPlayerFailure ? playerError : QMediaPlayer::NoError, message);
}

void PlayerEngine::onMediaStateChanged(QMediaPlayer::PlaybackState s)
{
    if (s != QMediaPlayer::StoppedState)
        m_readsAtStart = false;
    if (s == QMediaPlayer::PlayingState && m_bufferTap->source().isEmpty() && !m_tapSource.isEmpty()
        && decodedAudioWanted()) {
        // Played again after a stop: the tap follows from the player's position.
        m_bufferTap->setSource(m_tapSource, m_player->position());
    }
    m_bufferTap->setPlaying(s == QMediaPlayer::PlayingState);
    if (s == QMediaPlayer::PlayingState && m_fadingOut) {
        emit mediaPlaybackStateChanged();
        return;
    }
    switch (s) {
    case QMediaPlayer::StoppedState:
        m_state = Stopped;
        break;
    case QMediaPlayer::PausedState:
        m_state = Paused;
        break;
    case QMediaPlayer::PlayingState:
        m_state = Playing;
        if (m_currentMusic.id > 0 || !m_currentMusic.localPath.isEmpty())
            emit musicStarted(m_currentMusic);
        break;
    }
    emit stateChanged(m_state);
    emit mediaPlaybackStateChanged();
}

void PlayerEngine::onPlayerMetaDataChanged()
{
    if (audioBitRateBps() > 0)
        emit audioMetaReady();
}

// ---- decoded audio ------------------------------------------------------

void PlayerEngine::analyzeAudioBuffer(const QAudioBuffer& buffer)
{
    if (!buffer.isValid())
        return;
    emit decodedAudioBuffer(buffer);

    const QAudioFormat format = buffer.format();
    const int rate = format.sampleRate();
    const int channels = format.channelCount();
    const qsizetype frames = buffer.frameCount();
    if (rate < 1 || channels < 1 || frames < 1 || buffer.byteCount() <= 0)
        return;

    const uchar* raw = buffer.constData<uchar>();
    auto sampleAt = [&](qsizetype i) -> double {
        switch (format.sampleFormat()) {
        case QAudioFormat::UInt8:
            return (double(raw[i]) - 128.0) / 128.0;
        case QAudioFormat::Int16:
            return double(reinterpret_cast<const qint16*>(raw)[i]) / 32768.0;
        case QAudioFormat::Int32:
            return double(reinterpret_cast<const qint32*>(raw)[i]) / 2147483648.0;
        case QAudioFormat::Float:
            return double(reinterpret_cast<const float*>(raw)[i]);
        default:
            return 0.0;
        }
    };
    switch (format.sampleFormat()) {
    case QAudioFormat::UInt8:
    case QAudioFormat::Int16:
    case QAudioFormat::Int32:
    case QAudioFormat::Float:
        break;
    default:
        return;
    }
    // Never read past the bytes the buffer really holds.
    const qsizetype usableFrames = qMin<qsizetype>(frames, buffer.byteCount() / format.bytesPerFrame());
    if (usableFrames < 1)
        return;

    const double a = 1.0 - std::exp(-2.0 * std::numbers::pi * 120.0 / double(rate));
    double sum = 0.0;
    for (qsizetype f = 0; f < usableFrames; ++f) {
        double m = 0.0;
        for (int c = 0; c < channels; ++c)
            m += sampleAt(f * channels + c);
        m /= channels;
        m_bassFilterState += (m - m_bassFilterState) * a;
        sum += m_bassFilterState * m_bassFilterState;
    }
    const double x = qBound(0.0, std::sqrt(sum / double(usableFrames)) * 4.0, 1.0);
    m_bassLevel += (x - m_bassLevel) * 0.42;
    emit lowFrequencyLevelChanged(m_bassLevel);
}
