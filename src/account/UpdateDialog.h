#pragma once

#include "account/UpdateInstallKind.h"

#include <QDialog>

#include <functional>

class ChangelogView;
class QLabel;
class QProgressBar;
class QPushButton;

// Offers a newer version: the running and the new version, the changelog,
// and by install kind a download with progress that ends by showing the
// package in its folder (never running it), the web page, or the AUR helper.
// It does no network work itself; the update checker does.
class UpdateDialog : public QDialog
{
    Q_OBJECT
public:
    // The changelog is never squeezed below this, whatever the state shows
    // under it.
    static constexpr int kChangelogMinHeight = 180;

    UpdateDialog(const QString& currentVersion, const QString& newVersion, const QString& downloadUrl,
                 UpdateInstallKind kind, QWidget* parent = nullptr);

    // Seams for what leaves the program: showing a file in its folder and
    // opening a web address. Both return whether it worked.
    void setFileRevealer(std::function<bool(const QString&)> revealer) { m_revealer = std::move(revealer); }
    void setUrlOpener(std::function<bool(const QUrl&)> opener);

    // "%1% - %2 / %3" for a progress report, or empty when `total` is below 1.
    static QString progressText(qint64 received, qint64 total);
    static QString sizeText(qint64 bytes);

    // Shows `path` in the system's file manager (its folder opened, the file
    // selected where the file manager can do that).
    static bool revealInFolder(const QString& path);

Q_SIGNALS:
    void downloadRequested(QString url);
    void remindLater();

public Q_SLOTS:
    void showDownloadProgress(qint64 received, qint64 total);
    void showDownloadFinished(const QString& filePath);
    void showDownloadFailed(const QString& error);
    void setChangelog(const QString& version, const QString& markdown);
    void setChangelogFailed(const QString& version);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void setupUi();
    void setupDownloadingUi();
    void setupFinishedUi(const QString& filePath);
    void setupFailedUi(const QString& error);
    void showActionFailed();
    // Colours every part for the look of the moment; runs again when the
    // look changes while the dialog is open.
    void applyLook();
    // The status line in its quiet or its error colour.
    void setStatusError(bool error);

    QString m_currentVersion;
    QString m_newVersion;
    QString m_downloadUrl;
    UpdateInstallKind m_kind;
    std::function<bool(const QString&)> m_revealer;
    std::function<bool(const QUrl&)> m_opener;

    QWidget* m_background = nullptr;
    QLabel* m_titleLabel = nullptr;
    QLabel* m_currentLabel = nullptr;
    QLabel* m_newLabel = nullptr;
    QLabel* m_changelogTitle = nullptr;
    ChangelogView* m_changelog = nullptr;
    QPushButton* m_laterButton = nullptr;
    QPushButton* m_updateButton = nullptr;
    QProgressBar* m_progress = nullptr;
    QLabel* m_status = nullptr;
    bool m_statusIsError = false;
};
