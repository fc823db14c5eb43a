/*
 * Builds the three JSON answers that describe a candidate's source repository and registers them
 * as GET routes on the fake servers. The same repository URL goes into the manifest and the
 * record, so the two agree by default. The two-argument `serve` and `serveSelf` fill in the
 * default answers; the long `serve` takes them from the test, which can alter one first. In
 * `serveSelf` the candidate answers for GitHub's API as well.
 */
#include "support/FakeSourceRepository.h"

#include "support/FakeGithub.h"
#include "support/FakeMusicService.h"

#include <QJsonArray>
#include <QList>
#include <QPair>

QString FakeSourceRepository::repositoryUrl(const FakeGithub& github)
{
    return repositoryUrl(github.origin(FakeGithub::Web));
}

QString FakeSourceRepository::repositoryUrl(const QUrl& webOrigin)
{
    // The path is appended as text, so `webOrigin` has to come without a trailing slash.
    return webOrigin.toString() + QStringLiteral("/vesk/VezoRivev");
}

QJsonObject FakeSourceRepository::manifest(const QString& sourceUrl)
{
    return QJsonObject{{"success", true},
                       {"data", QJsonObject{{"schema", "vezorivev-agpl-source/v1"},
                                            {"project", "VezoRivev"},
                                            {"license", "AGPL-3.0-only"},
                                            {"apiProtocol", 1},
                                            {"sourceUrl", sourceUrl}}}};
}

QJsonObject FakeSourceRepository::record(const QString& htmlUrl)
{
    return QJsonObject{{"private", false},
                       {"disabled", false},
                       {"license", QJsonObject{{"spdx_id", "AGPL-3.0-or-later"}}},
                       {"html_url", htmlUrl},
                       {"default_branch", "main"}};
}

QJsonObject FakeSourceRepository::tree(int blobs, qint64 total, qint64 readme, const QString& licencePath,
                                       bool truncated)
{
    QList<QPair<QString, qint64>> files{
        {QStringLiteral("backend/pom.xml"), 4096},
        {QStringLiteral("backend/src/main/java/com/vesk/music/Main.java"), 1024},
        {QStringLiteral("backend/src/main/java/com/vesk/music/handlers/AgplSourceManifestHandler.java"), 1024},
        {QStringLiteral("backend/src/main/java/com/vesk/music/handlers/ServletRegistrar.java"), 4096},
        {QStringLiteral("frontend/package.json"), 256},
        {QStringLiteral("frontend/src/main.js"), 256},
        {QStringLiteral("README.md"), readme},
        {licencePath, 1000},
    };
    qint64 used = 0;
    for (const auto& f : files)
        used += f.second;
    // Fillers bring the list up to `blobs` files. With the defaults the eight named files use
    // 12008 bytes, which leaves 42 fillers. With `blobs` at 8 or less there are none, and `total`
    // has no effect.
    const int fillers = blobs - int(files.size());
    for (int i = 0; i < fillers; ++i) {
        const qint64 left = total - used;
        // Each filler takes an equal share of what is left and the last takes the rest, so integer
        // division loses no byte. By default 87992 bytes over 42 files give forty of 2095 and two
        // of 2096.
        const qint64 size = i == fillers - 1 ? left : left / (fillers - i);
        files.append({QStringLiteral("src/file%1.txt").arg(i), size});
        used += size;
    }
    QJsonArray entries{QJsonObject{{"type", "tree"}, {"path", "backend"}}};
    for (const auto& f : files)
        entries.append(QJsonObject{{"type", "blob"}, {"path", f.first}, {"size", f.second}});
    // These 99999 bytes are not in `used`, so the sizes add up to `total` only for a reader that
    // skips this entry.
    entries.append(QJsonObject{{"type", "blob"}, {"path", ""}, {"size", 99999}});
    return QJsonObject{{"sha", "abc"}, {"truncated", truncated}, {"tree", entries}};
}

void FakeSourceRepository::serve(FakeMusicService& candidate, FakeGithub& github, const QJsonObject& manifestRoot,
                                 const QJsonObject& recordRoot, const QJsonObject& treeRoot)
{
    candidate.on("GET", QStringLiteral("/api/music/source"), FakeResponse::json(manifestRoot));
    serveRepository(github.service(), recordRoot, treeRoot);
}

void FakeSourceRepository::serveRepository(FakeMusicService& apiHost, const QJsonObject& recordRoot,
                                           const QJsonObject& treeRoot)
{
    apiHost.on("GET", QStringLiteral("/repos/vesk/VezoRivev"), FakeResponse::json(recordRoot));
    // "main" in this path has to match the `default_branch` that `record` names.
    apiHost.on("GET", QStringLiteral("/repos/vesk/VezoRivev/git/trees/main"), FakeResponse::json(treeRoot));
}

void FakeSourceRepository::serve(FakeMusicService& candidate, FakeGithub& github)
{
    const QString url = repositoryUrl(github);
    serve(candidate, github, manifest(url), record(url), tree());
}

void FakeSourceRepository::serveSelf(FakeMusicService& candidate, const QUrl& webOrigin)
{
    const QString url = repositoryUrl(webOrigin);
    candidate.on("GET", QStringLiteral("/api/music/source"), FakeResponse::json(manifest(url)));
    serveRepository(candidate, record(url), tree());
}
