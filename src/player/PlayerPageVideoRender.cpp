/*
 * Lets the user order a video clip of the current track, follows the job and saves the result. The
 * dialog's choices go to the service, whose answer supplies a job id; a timer then polls that job
 * until it is done or failed, and a done job reveals the download button. The controls are derived
 * from the job fields in updateVideoRenderUi, so code that changes those fields calls it
 * afterwards. A change of track or login state resets the job and moves the m_jobs generation on,
 * which makes create and poll answers still under way count as stale. Dialogs run nested event
 * loops, so members may change, or the object may go, before they return.
 */
#include "player/PlayerPageVideoRender.h"

#include "app/SafeFile.h"
#include "app/UserManager.h"
#include "i18n/I18n.h"
#include "playback/PlayerEngine.h"
#include "player/VideoRenderDialog.h"
#include "service/ApiClient.h"
#include "shell/Toast.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// An empty status, "done" and "failed" are not running, so the render button is enabled again for
// them.
bool isRunning(const QString& status)
{
    return status == QLatin1String("pending") || status == QLatin1String("processing");
}

} // namespace

// Builds the row with its controls hidden; setTrack makes them appear. The poll timer gets its
// interval here but starts only once a job has an id. The default picker is the system's save
// dialog and can be replaced through setSavePathPicker.
PlayerPageVideoRender::PlayerPageVideoRender(PlayerEngine* engine, ApiClient* apiClient, QWidget* page, QWidget* host)
    : QObject(page)
    , m_engine(engine)
    , m_apiClient(apiClient)
    , m_page(page)
    , m_savePathPicker([](QWidget* parent, const QString& caption, const QString& defaultPath) {
        return QFileDialog::getSaveFileName(parent, caption, defaultPath, QStringLiteral("MP4 (*.mp4)"));
    })
{
    m_widget = new QWidget(host);
    m_widget->setObjectName(QStringLiteral("playerVideoRenderRow"));
    auto* column = new QVBoxLayout(m_widget);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(10);
    m_renderButton = new QPushButton(I18n::text("videoRenderButton"), m_widget);
    m_renderButton->setObjectName(QStringLiteral("playerVideoRenderBtn"));
    m_renderButton->setCursor(Qt::PointingHandCursor);
    m_renderButton->hide();
    m_downloadButton = new QPushButton(I18n::text("videoRenderDownload"), m_widget);
    m_downloadButton->setObjectName(QStringLiteral("playerVideoDownloadBtn"));
    m_downloadButton->setCursor(Qt::PointingHandCursor);
    m_downloadButton->hide();
    buttons->addWidget(m_renderButton);
    buttons->addWidget(m_downloadButton);
    buttons->addStretch(1);
    column->addLayout(buttons);
    m_statusLabel = new QLabel(m_widget);
    m_statusLabel->setObjectName(QStringLiteral("playerVideoStatusLbl"));
    // The label also shows the job's error text as the service sent it; plain text keeps markup in
    // it from being interpreted.
    m_statusLabel->setTextFormat(Qt::PlainText);
    m_statusLabel->setWordWrap(true);
    m_statusLabel->hide();
    column->addWidget(m_statusLabel);

    m_pollTimer = new QTimer(this);
    m_pollTimer->setInterval(kPollIntervalMs);
    connect(m_pollTimer, &QTimer::timeout, this, &PlayerPageVideoRender::pollVideoRenderStatus);
    connect(m_renderButton, &QPushButton::clicked, this, &PlayerPageVideoRender::openVideoRenderDialog);
    connect(m_downloadButton, &QPushButton::clicked, this, &PlayerPageVideoRender::downloadRenderedVideo);
    // Another account, or none: the job was the previous session's.
    connect(UserManager::instance(), &UserManager::loginStateChanged, this,
            &PlayerPageVideoRender::resetVideoRenderState);
}

void PlayerPageVideoRender::setPollIntervalMs(int ms)
{
    m_pollTimer->setInterval(ms);
}

void PlayerPageVideoRender::setSavePathPicker(SavePathPicker picker)
{
    m_savePathPicker = std::move(picker);
}

bool PlayerPageVideoRender::isPolling() const
{
    return m_pollTimer->isActive();
}

// The same id again, for example with a corrected title, keeps the running job and only refreshes
// the controls. Another id drops the job.
void PlayerPageVideoRender::setTrack(int musicId, const QString& fullTitle, const QString& fullArtist, int durationSec)
{
    const bool changed = musicId != m_musicId;
    m_musicId = musicId;
    m_fullTitle = fullTitle;
    m_fullArtist = fullArtist;
    m_durationSec = std::max(1, durationSec);
    if (changed)
        resetVideoRenderState();
    else
        updateVideoRenderUi();
}

// The engine's length wins once it is known, converted from milliseconds: 215400 gives 215. Until
// then the length from setTrack is used, at least 1.
int PlayerPageVideoRender::trackDurationSec() const
{
    if (m_engine && m_engine->duration() > 0)
        return int(m_engine->duration() / 1000);
    return std::max(1, m_durationSec);
}

void PlayerPageVideoRender::showToast(const QString& text, int type, int durationMs)
{
    Toast::show(m_page ? m_page->window() : nullptr, text, Toast::Type(type), durationMs);
}

// ---- State ------------------------------------------------------------------

void PlayerPageVideoRender::resetVideoRenderState()
{
    // Done by taking a new generation: callbacks that hold an older ticket are refused by admit()
    // and cannot fill the cleared fields again.
    m_jobs.next();
    m_jobId.clear();
    m_jobStatus.clear();
    m_jobError.clear();
    // -1 stands for not known and hides the line about remaining renders; 0 is a real value and is
    // shown.
    m_remainingToday = -1;
    m_submitting = false;
    m_pollTimer->stop();
    updateVideoRenderUi();
}

void PlayerPageVideoRender::updateVideoRenderUi()
{
    const bool hasTrack = m_musicId > 0;
    m_renderButton->setVisible(hasTrack);
    // Locked while the create request is out and while a job runs, so a second job cannot be
    // started from the button in between.
    m_renderButton->setEnabled(hasTrack && !m_submitting && !isRunning(m_jobStatus));
    m_renderButton->setText(m_submitting ? I18n::text("videoRenderButtonBusy") : I18n::text("videoRenderButton"));
    m_downloadButton->setText(I18n::text("videoRenderDownload"));
    m_downloadButton->setVisible(hasTrack && m_jobStatus == QLatin1String("done"));

    QString text;
    if (hasTrack && !m_jobStatus.isEmpty()) {
        if (m_jobStatus == QLatin1String("done")) {
            text = I18n::text("videoRenderStatusDone");
        } else if (m_jobStatus == QLatin1String("failed")) {
            // The dash keeps the sentence complete when the service gave no reason.
            text = I18n::text("videoRenderFailed").arg(m_jobError.isEmpty() ? QStringLiteral("—") : m_jobError);
        } else if (isRunning(m_jobStatus)) {
            text = I18n::text("videoRenderStatusProcessing");
            if (m_remainingToday >= 0)
                text += QLatin1Char('\n') + I18n::text("videoRenderRemainingToday").arg(m_remainingToday);
        }
    }
    // Read before the label is changed. isVisibleTo() tells whether the label itself is shown,
    // even while the page around it is hidden, where isVisible() would be false.
    const bool hadStatus = m_statusLabel->isVisibleTo(m_widget);
    const QString oldText = m_statusLabel->text();
    m_statusLabel->setText(text);
    m_statusLabel->setVisible(!text.isEmpty());
    // The page lays out again only if the status appeared, vanished or changed its text; a poll
    // that repeats "processing" with the same text causes no layout.
    if (m_relayout && (hadStatus != !text.isEmpty() || (!text.isEmpty() && oldText != text)))
        m_relayout();
}

// The height the page has to keep free. With a button of 32, the spacing of 8 and a status text of
// 40 it is 80; without a status it is 32.
int PlayerPageVideoRender::reservedHeight() const
{
    int height = m_renderButton->sizeHint().height();
    if (m_statusLabel->isVisibleTo(m_widget)) {
        // Before the first layout the row may be narrower than its button; the larger width keeps
        // the wrapped text from being measured as far too tall.
        const int width = std::max(m_widget->width(), m_renderButton->sizeHint().width());
        height += m_widget->layout()->spacing() + m_statusLabel->heightForWidth(width);
    }
    return height;
}

// ---- Render -----------------------------------------------------------------

void PlayerPageVideoRender::openVideoRenderDialog()
{
    // Ids below 1 have nothing the service could render, so the user is told and no dialog opens.
    if (m_musicId < 1) {
        showToast(I18n::text("videoRenderLocalUnsupported"), Toast::Info, 3000);
        return;
    }
    if (UserManager::instance()->token().isEmpty()) {
        showToast(I18n::text("pleaseLoginFirst"), Toast::Error, 3000);
        return;
    }
    if (!m_apiClient)
        return;
    // Clears the old error, and with it the status line, before a new attempt.
    if (m_jobStatus == QLatin1String("failed"))
        resetVideoRenderState();

    // The window may close while the dialog runs: both ends are guarded.
    const QPointer<PlayerPageVideoRender> self(this);
    // Copied because exec() runs an event loop in which setTrack may change m_musicId; the
    // comparison after the dialog depends on the old value.
    const int musicId = m_musicId;
    const QPointer<VideoRenderDialog> dialog =
        new VideoRenderDialog(m_apiClient, musicId, m_fullTitle, m_fullArtist, trackDurationSec(), m_page);
    const int result = dialog->exec();
    // The page is the dialog's parent and may delete it during exec(). The guarded pointer is null
    // then, so the fallbacks are used and the delete below does nothing.
    const double startSec = dialog ? dialog->startSec() : 0.0;
    const bool watermarked = dialog ? dialog->watermarked() : true;
    delete dialog.data();
    if (!self || result != QDialog::Accepted)
        return;

    // The job is for the track the dialog was opened for; its answer counts
    // only while the page still shows that track.
    const bool current = musicId == m_musicId;
    // If the track changed meanwhile, the job is still ordered for the old one, but the new
    // track's controls are left alone.
    if (current) {
        m_submitting = true;
        updateVideoRenderUi();
    }
    // The id alone is not enough: if the track goes from 5 to 6 and back to 5 before the answer,
    // the id matches again, but two resets have made this ticket stale.
    const ReplyGeneration::Ticket generation = m_jobs.current();
    m_apiClient->createVideoRenderJob(
        musicId, startSec, watermarked, [self, generation, musicId](bool ok, const QString& message, const QVariantMap& data) {
            // self comes first, as the other checks read through it. A stale answer need not clear
            // m_submitting, because the reset that made it stale already did.
            if (!self || !self->m_jobs.admit(generation) || self->m_musicId != musicId)
                return;
            PlayerPageVideoRender* page = self.data();
            page->m_submitting = false;
            if (!ok) {
                page->showToast(message.isEmpty() ? I18n::text("videoRenderCreateFailed") : message, Toast::Error, 3000);
                page->updateVideoRenderUi();
                return;
            }
            // A new job replaces the old one; late answers about the old one are dropped.
            page->m_jobs.next();
            page->m_jobId = data.value(QStringLiteral("jobId")).toString();
            const QString status = data.value(QStringLiteral("status")).toString();
            // An answer without a status counts as pending, which keeps the render button locked
            // until a poll says more.
            page->m_jobStatus = status.isEmpty() ? QStringLiteral("pending") : status;
            page->m_jobError.clear();
            if (data.contains(QStringLiteral("remainingToday")))
                page->m_remainingToday = data.value(QStringLiteral("remainingToday")).toInt();
            page->showToast(I18n::text("videoRenderSubmitted"), Toast::Success, 4500);
            page->updateVideoRenderUi();
            if (!page->m_jobId.isEmpty()) {
                page->m_pollTimer->start();
                // Asks at once, so the first status does not wait for a full interval.
                page->pollVideoRenderStatus();
            }
        });
}

// Runs on each timer tick and once right after a job was created. Without a job id or a login it
// sends nothing.
void PlayerPageVideoRender::pollVideoRenderStatus()
{
    if (!m_apiClient || m_jobId.isEmpty() || UserManager::instance()->token().isEmpty())
        return;
    const QPointer<PlayerPageVideoRender> self(this);
    const ReplyGeneration::Ticket generation = m_jobs.current();
    const QString jobId = m_jobId;
    const int musicId = m_musicId;
    m_apiClient->fetchVideoRenderStatus(jobId, [self, generation, jobId, musicId](bool ok, const QVariantMap& data) {
        // A failed request leaves the status as it is and the timer running, so the next tick asks
        // again.
        if (!ok || !self || !self->m_jobs.admit(generation) || self->m_jobId != jobId || self->m_musicId != musicId)
            return;
        self->m_jobStatus = data.value(QStringLiteral("status")).toString();
        self->m_jobError = data.value(QStringLiteral("error")).toString();
        // Only these two end the polling; with any other status the timer goes on.
        if (self->m_jobStatus == QLatin1String("done") || self->m_jobStatus == QLatin1String("failed"))
            self->m_pollTimer->stop();
        self->updateVideoRenderUi();
    });
}

// ---- Download ---------------------------------------------------------------

QString PlayerPageVideoRender::defaultFileName(const QString& title)
{
    // Controls are removed before the empty check, so a title made of nothing else also becomes
    // "clip.mp4". "AC/DC: Live?" becomes "AC_DC_ Live_.mp4".
    QString name = SafeFile::withoutBidiControls(title);
    for (QChar& c : name) {
        if (QStringView(u"/\\?%*:|\"<>").contains(c))
            c = QLatin1Char('_');
    }
    if (name.isEmpty())
        name = QStringLiteral("clip");
    return name + QStringLiteral(".mp4");
}

void PlayerPageVideoRender::downloadRenderedVideo()
{
    if (m_jobId.isEmpty() || !m_apiClient)
        return;
    const QString defaultPath = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation) + QLatin1Char('/')
                                + defaultFileName(m_fullTitle);
    const QPointer<PlayerPageVideoRender> self(this);
    // Copied before the picker opens, since a reset while it is open clears m_jobId; the download
    // then still fetches the video the user asked for.
    const QString jobId = m_jobId;
    const QString path = m_savePathPicker(m_page, I18n::text("videoRenderDownload"), defaultPath);
    // An empty path means the user cancelled.
    if (!self || path.isEmpty())
        return;
    // No ticket is checked here: the file was chosen by the user, so its outcome is reported even
    // if another track is shown by then.
    m_apiClient->downloadVideoRenderFile(jobId, path, [self, path](bool ok, const QString& message) {
        if (!self)
            return;
        if (ok)
            self->showToast(I18n::text("videoRenderDownloadDone").arg(path), Toast::Success, 5000);
        else
            self->showToast(I18n::text("videoRenderFailed").arg(message.isEmpty() ? I18n::text("downloadFailed") : message),
                            Toast::Error, 3000);
    });
}
