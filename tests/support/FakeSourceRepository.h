#pragma once

#include <QJsonObject>
#include <QString>
#include <QUrl>

class FakeGithub;
class FakeMusicService;

// A candidate music source and its repository "vesk/VezoRivev" on the fake
// GitHub: the source manifest, the repository record and the file tree, each
// meeting every requirement of the verification unless a test changes it.
class FakeSourceRepository
{
public:
    FakeSourceRepository() = delete;

    // "https://<fake GitHub web>/vesk/VezoRivev".
    static QString repositoryUrl(const FakeGithub& github);
    // The same on whatever origin stands in for GitHub's web host.
    static QString repositoryUrl(const QUrl& webOrigin);
    static QJsonObject manifest(const QString& sourceUrl);
    static QJsonObject record(const QString& htmlUrl);
    // `blobs` files totalling `total` bytes with every required file at its
    // minimum size; `readme` and `licencePath` vary the two files tests probe.
    // A folder entry and a blob without a path are added, and count for
    // nothing.
    static QJsonObject tree(int blobs = 50, qint64 total = 100000, qint64 readme = 256,
                            const QString& licencePath = QStringLiteral("LICENSE"), bool truncated = false);

    // Serves the three answers: the manifest on `candidate`, the record and
    // the tree of the branch "main" on `github`.
    static void serve(FakeMusicService& candidate, FakeGithub& github, const QJsonObject& manifest,
                      const QJsonObject& record, const QJsonObject& tree);
    // The same, each answer meeting every requirement.
    static void serve(FakeMusicService& candidate, FakeGithub& github);
    // The record and the tree alone, on the server behind GitHub's API host.
    static void serveRepository(FakeMusicService& apiHost, const QJsonObject& record, const QJsonObject& tree);
    // A candidate that plays GitHub itself: its manifest names the repository
    // on `webOrigin`, an address in front of `candidate`, which answers the
    // record and the tree too; each answer meets every requirement.
    static void serveSelf(FakeMusicService& candidate, const QUrl& webOrigin);
};
