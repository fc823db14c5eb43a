#pragma once

#include "account/OutsideHosts.h"
#include "app/ReplyGeneration.h"

#include <QObject>
#include <QPointer>
#include <QString>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

// Switches the music source (the service base address) to another server that
// runs the same service, after verifying it in three network steps: the
// server's source manifest, its repository record on GitHub, and that
// repository's file tree. While a source other than the default one is in
// use it re-checks it in the background (soon after start, then every period);
// a definite failure of a re-check switches back to the default source and
// signs the user out.
//
// It owns no widget: the settings page drives it with the address field's
// text and shows what its signals report (status line, busy state, toasts).
class MusicSourceVerifier : public QObject
{
    Q_OBJECT
public:
    // What the status line shows; statusKey() gives its text key. Default:
    // the default source is in use; Current and CompliancePassed carry the
    // address for "%1".
    enum class Status { Default, Current, Verifying, Invalid, Failed, CompliancePassed };
    Q_ENUM(Status)

    // Milliseconds; tests shorten them.
    struct Timing
    {
        int manifestMs = 10000;
        int repositoryMs = 10000;
        int treeMs = 15000;
        int firstCheckMs = 30000;
        int periodMs = 6 * 60 * 60 * 1000;
    };

    static constexpr qint64 kMaxManifestBytes = 64 * 1024;
    static constexpr qint64 kMaxRepositoryBytes = 1024 * 1024;
    static constexpr qint64 kMaxTreeBytes = 32 * 1024 * 1024;
    static constexpr const char* kSettingsKey = "network/apiBase";

    // `network` sends every request (the page's own manager); not owned.
    explicit MusicSourceVerifier(QNetworkAccessManager* network, QObject* parent = nullptr);

    void setHosts(const OutsideHosts& hosts) { m_hosts = hosts; }
    void setTiming(const Timing& timing);

    // The normalised address, or an empty text when it is rejected.
    static QString normalizeMusicSourceUrl(const QString& text);
    static const char* statusKey(Status status);

    bool isBusy() const { return m_busy; }
    Status status() const { return m_status; }
    QString statusAddress() const { return m_statusAddress; }
    // The status of the source in use (Default or Current), for a page that
    // re-texts itself while idle.
    Status idleStatus() const;

    // Verifies `text` (the address field) and switches to it when it passes.
    void verifyMusicSource(const QString& text);
    // The background re-check of the source in use: does nothing while busy
    // or when the default source is in use.
    void backgroundStep();
    // Makes `address` the music source at once (the reset button passes the
    // default address with `announce` true).
    void applyMusicSource(const QString& address, bool announce);
    // Arms the re-checks: the period from now and, when `soon`, one check
    // after the first-check delay. Stops them for the default source.
    void scheduleComplianceCheck(bool soon);

    // The file-tree requirements against a tree reply body; `reason` says
    // which failed.
    static bool treeMeetsRequirements(const QByteArray& body, QString* reason = nullptr);
    // Owner and repository of a manifest's "sourceUrl" on the GitHub web host
    // `web`; false when it is no repository address.
    static bool parseRepositoryUrl(const QString& sourceUrl, const QUrl& web, QString* owner, QString* repository);

Q_SIGNALS:
    void busyChanged(bool busy);
    void statusChanged(MusicSourceVerifier::Status status, const QString& address);
    // A source was applied: the page puts `address` into its field (after a
    // background check only when the field has no keyboard focus).
    void addressApplied(const QString& address, bool backgroundCheck);
    // The "switched" toast.
    void switched();
    // A background re-check failed for good and the default source is back.
    void complianceFailed();
    // A background re-check could not get an answer; the source stays.
    void complianceDeferred(const QString& reason);
    // Any failed verification, with its reason (for the log; not shown).
    void verificationFailed(const QString& reason);

private:
    enum class Step { Manifest, Repository, Tree };
    void start(const QString& text, bool backgroundCheck);
    QNetworkReply* send(const QUrl& url, bool github, int timeoutMs, qint64 maxBytes, Step step);
    // The body of a finished reply of the running verification, or false
    // after failing it (a stale reply also gives false, without failing).
    bool take(QNetworkReply* reply, ReplyGeneration::Ticket generation, bool github, qint64 maxBytes,
              QByteArray* body);
    void onManifest(const QByteArray& body);
    void verifyRepository(const QString& repositoryUrl);
    void onRepository(const QByteArray& body);
    void verifyTree(const QString& branch);
    void onTree(const QByteArray& body);
    void fail(const QString& reason, bool definite);
    void setBusy(bool busy);
    void setStatus(Status status, const QString& address = QString());

    QNetworkAccessManager* m_network;
    OutsideHosts m_hosts = OutsideHosts::defaults();
    Timing m_timing;
    bool m_busy = false;
    bool m_background = false;
    // One round per verification; its end (success or failure) starts the
    // next, so a reply of a finished or earlier one is dropped.
    ReplyGeneration m_verifications;
    QString m_candidate;
    QString m_owner;
    QString m_repository;
    QString m_canonical;
    QPointer<QNetworkReply> m_manifestReply;
    QPointer<QNetworkReply> m_repositoryReply;
    QTimer* m_complianceTimer = nullptr;
    QTimer* m_soonTimer = nullptr;
    Status m_status = Status::Default;
    QString m_statusAddress;
};
