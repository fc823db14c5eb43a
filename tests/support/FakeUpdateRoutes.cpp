/*
 * Registers canned answers for the update check on the fake service. install() serves a version
 * feed naming the running version, while offer() serves one naming another version, plus the
 * package and changelog an updater would then fetch. All the bodies are made up here from the
 * version string, so the same version gives the same bytes.
 */
#include "support/FakeUpdateRoutes.h"

#include "account/UpdateChecker.h"
#include "support/FakeMusicService.h"

#include <QJsonObject>

namespace {

// The mac and windows links stay empty; only the linux link is filled in.
FakeResponse versionFeed(const QString& version, const QString& linuxPackage)
{
    return FakeResponse::json(QJsonObject{{"pc", QJsonObject{{"pc_ver", version},
                                                             {"mac", QString()},
                                                             {"linux", linuxPackage},
                                                             {"windows", QString()}}}});
}

} // namespace

void FakeUpdateRoutes::install(FakeMusicService& service)
{
    service.on("GET", QStringLiteral("/version"),
               versionFeed(QStringLiteral(VZ_APP_VERSION),
                           QStringLiteral("https://127.0.0.1/releases/VezoRivev-{pc_ver}.AppImage")));
}

void FakeUpdateRoutes::offer(FakeMusicService& service, const QUrl& outsideOrigin, const QString& version)
{
    // This route has the version already in its path, while the feed's link keeps the literal
    // {pc_ver}. The two meet only once the reader of the feed puts the version in its place.
    const QString packagePath = QStringLiteral("/releases/VezoRivev-%1.AppImage").arg(version);
    service.on("GET", QStringLiteral("/version"),
               versionFeed(version, outsideOrigin.toString() + QStringLiteral("/releases/VezoRivev-{pc_ver}.AppImage")));
    service.on("GET", packagePath,
               FakeResponse::bytes(package(version), "application/octet-stream").throttle(kPackageBytesPerSecond));
    service.on("GET",
               QStringLiteral("/repos/%1/%2/contents/CHANGELOG.md")
                   .arg(QLatin1String(UpdateChecker::kRepositoryOwner), QLatin1String(UpdateChecker::kRepositoryName)),
               FakeResponse::text(changelog(version).toUtf8(), 200, "text/markdown; charset=utf-8"));
}

QByteArray FakeUpdateRoutes::package(const QString& version)
{
    QByteArray bytes = QStringLiteral("VezoRivev %1, a demo package: nothing to install.\n").arg(version).toUtf8();
    bytes.reserve(kPackageBytes);
    // The filler is a fixed pattern of byte values 0 to 250, for instance 28 for i = 9, where 279
    // % 251 wraps round.
    for (int i = 0; bytes.size() < kPackageBytes; ++i)
        bytes.append(char(i * 31 % 251));
    // Changes something only if the opening text alone were longer than kPackageBytes.
    bytes.truncate(kPackageBytes);
    return bytes;
}

QString FakeUpdateRoutes::changelog(const QString& version)
{
    return QStringLiteral("# 更新日志\n\n"
                          "## [%1] - 演示\n\n"
                          "### 新增\n\n"
                          "- 演示服务提供的新版本，用来试一试更新对话框：下载进度、安装与稍后提醒。\n"
                          "- **更长的演示曲目**，带逐字歌词。\n\n"
                          "### 修复\n\n"
                          "- 这里的内容只是演示，不会安装任何东西。\n\n"
                          "## [%2]\n\n"
                          "- 正在运行的版本。\n")
        .arg(version, QStringLiteral(VZ_APP_VERSION));
}
