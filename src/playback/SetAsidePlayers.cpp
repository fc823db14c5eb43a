#include "playback/SetAsidePlayers.h"

#include <QAudioOutput>
#include <QDebug>
#include <QMediaPlayer>

SetAsidePlayers::SetAsidePlayers(QObject* parent)
    : QObject(parent)
{
}

SetAsidePlayers::~SetAsidePlayers()
{
    for (const QPointer<QMediaPlayer>& player : std::as_const(m_waiting)) {
        if (player)
            player->disconnect(this);
    }
    if (waiting() > 0)
        qWarning().noquote() << QStringLiteral("[Player] %1 个未应答的播放器留待进程结束").arg(waiting());
}

bool SetAsidePlayers::waitsOnItsMedia(const QMediaPlayer* player)
{
    if (!player || player->source().isEmpty() || !player->source().isLocalFile())
        return false;
    if (player->error() != QMediaPlayer::NoError)
        return false;
    const QMediaPlayer::MediaStatus status = player->mediaStatus();
    return status == QMediaPlayer::NoMedia || status == QMediaPlayer::LoadingMedia;
}

int SetAsidePlayers::waiting() const
{
    int count = 0;
    for (const QPointer<QMediaPlayer>& player : m_waiting)
        count += player ? 1 : 0;
    return count;
}

void SetAsidePlayers::take(QMediaPlayer* player, QAudioOutput* output)
{
    if (!player)
        return;
    QAudioOutput* own = player->audioOutput();
    for (QAudioOutput* out : {own, output}) {
        if (out) {
            out->setMuted(true);
            out->setVolume(0.0f);
        }
    }
    if (!waitsOnItsMedia(player)) {
        free(player, output);
        return;
    }
    // Kept whole until its media answers: its output with it, and neither
    // goes with a parent that is destroyed meanwhile.
    player->setParent(nullptr);
    if (own)
        own->setParent(player);
    if (output && output != own)
        output->setParent(player);
    m_waiting.removeAll(nullptr);
    m_waiting.append(player);
    ++m_waitedTotal;
    qWarning().noquote() << QStringLiteral("[Player] 播放器的本地媒体未应答，静音待其应答后释放（等待中 %1）").arg(waiting());
    connect(player, &QMediaPlayer::mediaStatusChanged, this, [this, player] { onAnswered(player); });
    connect(player, &QMediaPlayer::errorOccurred, this, [this, player] { onAnswered(player); });
}

void SetAsidePlayers::onAnswered(QMediaPlayer* player)
{
    if (waitsOnItsMedia(player))
        return;
    player->disconnect(this);
    m_waiting.removeAll(player);
    // Not from inside the player's own signal.
    QMetaObject::invokeMethod(this, [player] { free(player, nullptr); }, Qt::QueuedConnection);
    qInfo().noquote() << QStringLiteral("[Player] 未应答的播放器已应答，释放（等待中 %1）").arg(waiting());
}

void SetAsidePlayers::free(QMediaPlayer* player, QAudioOutput* output)
{
    // The backend tears a playing pipeline down by pausing it first and
    // waiting until it has prerolled, up to a second when the data stopped.
    // A seek drops a playing pipeline out of the playing state at once, so
    // nothing is left to wait for. One that never played has nothing to wait
    // for either.
    if (player->playbackState() == QMediaPlayer::PlayingState && player->position() > 0)
        player->setPosition(0);
    player->deleteLater();
    if (output && output->parent() != player)
        output->deleteLater();
}
