#pragma once

#include "app/ReplyGeneration.h"
#include "service/ApiClient.h"

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QString>

#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QNetworkReply;
class QProgressBar;
class QPushButton;

// The modal dialog that copies a playlist of an outside music service into one
// of the user's online playlists: it previews the outside playlist, lets the
// user pick (or name) the target, starts the server-side import and follows
// its event stream. One subclass per outside service supplies the texts, the
// input rule and the preview request.
class ExternalImportDialog : public QDialog
{
    Q_OBJECT
public:
    // The outside service's key for the server, then six I18n keys.
    struct SourceConfig
    {
        QString sourceKey;
        QString titleKey;
        QString descriptionKey;
        QString placeholderKey;
        QString invalidInputKey;
        QString emptyPlaylistKey;
        QString previewKey; // %1 name, %2 number of tracks
    };

    // One previewed outside playlist.
    struct PlaylistData
    {
        QString id;
        QString name;
        int trackCount = 0; // as reported; 0 when the service gives none
        QList<ApiClient::ExternalTrack> tracks;
    };

    using FetchCallback = std::function<void(bool ok, const QString& error, const PlaylistData& data)>;

    ExternalImportDialog(ApiClient* api, const SourceConfig& config, QWidget* parent = nullptr);
    ~ExternalImportDialog() override;

    // The outside playlist id found in what the user typed; empty when the
    // input is not recognised. Implementations trim.
    virtual QString parseInput(const QString& input) const = 0;

    const SourceConfig& config() const { return m_config; }
    // True while an import stream runs.
    bool importRunning() const { return !m_pullReply.isNull(); }

public Q_SLOTS:
    void onFetchPlaylist();
    void onStartImport();
    // Aborts a running import at once, then closes.
    void reject() override;

Q_SIGNALS:
    void importCompleted(int addedCount, int totalCount, int failCount, bool importedToFavorites);

protected:
    // Fetches the preview; `callback` is invoked exactly once.
    virtual void fetchPlaylist(const QString& id, FetchCallback callback) = 0;

    ApiClient* api() const { return m_api; }

private:
    void setupUi();
    void updatePlaylistCombo();
    void onTargetChanged();
    void startPull(int targetPlaylistId, const QString& newPlaylistName);
    void onPullStart(const ApiClient::ExternalPullStart& start);
    void onPullTrack(const ApiClient::ExternalPullTrack& track);
    void onPullProgress(const ApiClient::ExternalPullProgress& progress);
    void finishImport(const ApiClient::ExternalPullSummary& summary);
    void onPullError(const QString& message);
    void setError(const QString& text);
    void setProgress(const QString& text);
    void restoreImportControls();
    void abortPull();

    QPointer<ApiClient> m_api;
    SourceConfig m_config;
    // Owned and deleted by the client; never aborted once it is gone.
    QPointer<QNetworkReply> m_pullReply;
    int m_pullTotal = 0;
    int m_processed = 0;
    // Replies of an earlier preview, target list or import are dropped.
    ReplyGeneration m_previews;
    ReplyGeneration m_listLoads;
    ReplyGeneration m_pulls;

    QLineEdit* m_input = nullptr;
    QPushButton* m_fetchButton = nullptr;
    QLabel* m_previewLabel = nullptr;
    QComboBox* m_targetCombo = nullptr;
    QLineEdit* m_newNameEdit = nullptr;
    QPushButton* m_startButton = nullptr;
    QProgressBar* m_progressBar = nullptr;
    QLabel* m_progressLabel = nullptr;
    QLabel* m_errorLabel = nullptr;
    QPushButton* m_closeButton = nullptr;

    PlaylistData m_preview;
    bool m_fetching = false;
};
