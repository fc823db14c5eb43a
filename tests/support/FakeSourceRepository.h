#pragma once

#include <QJsonObject>
#include <QString>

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
};
