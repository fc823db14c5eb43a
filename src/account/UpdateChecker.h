#pragma once

#include "account/OutsideHosts.h"
#include "account/UpdateInfo.h"
#include "account/UpdateInstallKind.h"

#include <QList>
#include <QObject>
#include <QString>

class QNetworkReply;
class VeskNetworkAccessManager;

// Asks the service's version feed for the newest desktop version, fetches that
// version's section of the changelog from three sources in turn, and downloads
// the update package. It owns no user interface; it keeps no state besides the
// running version, its settings and its network access manager.
class UpdateChecker : public QObject
{
    Q_OBJECT
public:
    // Time-outs in milliseconds; 0 or less switches one off.
    struct Timing
    {
        int versionMs = 15000;
        int changelogMs = 10000;
    };

    // Bounds on bodies; a larger body is a failure.
    static constexpr qint64 kMaxVersionFeedBytes = 1024 * 1024;
    static constexpr qint64 kMaxChangelogBytes = 4 * 1024 * 1024;
    static constexpr int kMaxChangelogChars = 16000;

    static constexpr const char* kRepositoryOwner = "vesk-music";
    static constexpr const char* kRepositoryName = "VezoRivev";
    static constexpr const char* kChangelogBranch = "qt6";

    explicit UpdateChecker(const QString& currentVersion, QObject* parent = nullptr);
    ~UpdateChecker() override;

    void setHosts(const OutsideHosts& hosts) { m_hosts = hosts; }
    void setTiming(const Timing& timing) { m_timing = timing; }
    // Where packages are saved; the user's download folder when empty.
    void setDownloadFolder(const QString& folder) { m_downloadFolder = folder; }
    QString downloadFolder() const;

    QString currentVersion() const { return m_currentVersion; }

    void checkForUpdates();
    void fetchChangelog(const QString& version);
    void fetchChangelogSource(const QString& version, const QList<QString>& sources, int index,
                              const QList<QString>& errors);
    void downloadUpdate(const QString& url);

    static QString extractChangelogSection(const QString& markdown, const QString& version);
    // Whether `offered` is a later version than `running`: their dot-separated
    // numbers compared one by one, a missing number counting as 0. False when
    // either is not such a list of numbers.
    static bool isNewerVersion(const QString& offered, const QString& running);
    // The file name a package address is saved under: its last path segment
    // without any leading dots, or "VezoRivev_update".
    static QString packageFileName(const QUrl& url);

    QString getOSType() const;
    QString getPlatformKey() const;
    UpdateInstallKind resolveInstallKind(const QString& osType, const QString& downloadUrl) const;

    // The three changelog addresses for `version`, in the order they are tried.
    QList<QString> changelogSources(const QString& version) const;

Q_SIGNALS:
    void updateAvailable(const UpdateInfo& info);
    void changelogReady(const QString& version, const QString& markdown);
    void changelogFailed(const QString& version, const QString& error);
    void noUpdate();
    void checkFailed(const QString& error);
    void downloadProgress(qint64 bytesReceived, qint64 bytesTotal);
    void downloadFinished(const QString& filePath);
    void downloadFailed(const QString& error);

private:
    void handleVersionReply(QNetworkReply* reply);

    QString m_currentVersion;
    VeskNetworkAccessManager* m_network;
    OutsideHosts m_hosts = OutsideHosts::defaults();
    Timing m_timing;
    QString m_downloadFolder;
};
