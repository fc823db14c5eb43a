#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

class FakeMusicService;

// Demo routes of the update check: the version feed "/version", and for an
// offered version its package and the program's changelog on the outside
// hosts' stand-in.
class FakeUpdateRoutes
{
public:
    FakeUpdateRoutes() = delete;

    // The feed names the running version: no update.
    static void install(FakeMusicService& service);
    // The feed names `version`, whose package "/releases/VezoRivev-<version>.AppImage"
    // and changelog (GitHub's contents of "CHANGELOG.md" in the program's
    // repository) `service` answers too, for `outsideOrigin`, an address in
    // front of it, to serve as GitHub's and its download host. The package
    // trickles out at kPackageBytesPerSecond so the progress can be watched.
    static void offer(FakeMusicService& service, const QUrl& outsideOrigin, const QString& version);

    static constexpr int kPackageBytes = 2 * 1024 * 1024;
    static constexpr int kPackageBytesPerSecond = 1024 * 1024;
    static QByteArray package(const QString& version);
    // A changelog with a section for `version` above one for the running version.
    static QString changelog(const QString& version);
};
