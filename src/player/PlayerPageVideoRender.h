#pragma once

#include "app/ReplyGeneration.h"

#include <QObject>
#include <QString>

#include <functional>

class ApiClient;
class PlayerEngine;
class QLabel;
class QPushButton;
class QTimer;
class QWidget;

// The now-playing page's share-video flow, under the track's texts: a render
// button that opens VideoRenderDialog and creates a job on the service for
// the track the dialog was opened for, a status line fed by polling the job,
// and a download button that saves the finished MP4 where the user chooses.
// Answers carry the track, the job id and a generation taken at request time
// and are dropped once the page shows another track or job; a track change,
// a sign-out or an account change forgets the job and stops polling. Service
// texts are shown as plain text. GUI thread only.
class PlayerPageVideoRender : public QObject
{
    Q_OBJECT
public:
    static constexpr int kPollIntervalMs = 8000;

    // Asks where to save: (parent, caption, default path) -> chosen path, empty when cancelled.
    using SavePathPicker = std::function<QString(QWidget* parent, const QString& caption, const QString& defaultPath)>;

    // `page` is where toasts and dialogs go; the widgets are built in `host`.
    PlayerPageVideoRender(PlayerEngine* engine, ApiClient* apiClient, QWidget* page, QWidget* host);

    // The row holding the two buttons and the status line.
    QWidget* widget() const { return m_widget; }
    // The height the row takes with its render button, whether or not a
    // track shows it now, and its status line while that shows.
    int reservedHeight() const;
    // Called when the row's height may have changed (the status line came
    // or went).
    void setRelayout(std::function<void()> relayout) { m_relayout = std::move(relayout); }

    // The page's current track (id <= 0: a local file or none).
    void setTrack(int musicId, const QString& fullTitle, const QString& fullArtist, int durationSec);

    void openVideoRenderDialog();
    void downloadRenderedVideo();
    void pollVideoRenderStatus();
    void resetVideoRenderState();
    void updateVideoRenderUi();
    int trackDurationSec() const;

    // "a/b:c" -> "a_b_c.mp4"; "clip.mp4" for an empty title.
    static QString defaultFileName(const QString& title);

    // Seams for tests.
    void setPollIntervalMs(int ms);
    void setSavePathPicker(SavePathPicker picker);

    QString jobId() const { return m_jobId; }
    QString jobStatus() const { return m_jobStatus; }
    bool isPolling() const;
    bool isSubmitting() const { return m_submitting; }

private:
    void showToast(const QString& text, int type, int durationMs);

    PlayerEngine* m_engine = nullptr;
    ApiClient* m_apiClient = nullptr;
    QWidget* m_page = nullptr;
    QWidget* m_widget = nullptr;
    QPushButton* m_renderButton = nullptr;
    QPushButton* m_downloadButton = nullptr;
    QLabel* m_statusLabel = nullptr;
    QTimer* m_pollTimer = nullptr;
    SavePathPicker m_savePathPicker;
    std::function<void()> m_relayout;

    int m_musicId = 0;
    QString m_fullTitle;
    QString m_fullArtist;
    int m_durationSec = 1;

    QString m_jobId;
    QString m_jobStatus;
    QString m_jobError;
    int m_remainingToday = -1;
    bool m_submitting = false;
    ReplyGeneration m_jobs; // a new round whenever the job is forgotten or replaced
};
