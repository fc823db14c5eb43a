#include "support/FakeUpdateRoutes.h"

#include "account/OutsideHosts.h"
#include "support/FakeMusicService.h"

#include <QJsonObject>

void FakeUpdateRoutes::install(FakeMusicService& service)
{
    const QString version = QStringLiteral(VZ_APP_VERSION);
    service.on("GET", QStringLiteral("/version"),
               FakeResponse::json(QJsonObject{
                   {"pc", QJsonObject{{"pc_ver", version},
                                      {"mac", QString()},
                                      {"linux", QStringLiteral("https://127.0.0.1/releases/VezoRivev-{pc_ver}.AppImage")},
                                      {"windows", QString()}}}}));
    service.on("GET", QStringLiteral("/api/music/source"),
               FakeResponse::json(QJsonObject{
                   {"success", true},
                   {"data", QJsonObject{{"schema", "vezorivev-agpl-source/v1"},
                                        {"project", "VezoRivev"},
                                        {"license", "AGPL-3.0-only"},
                                        {"apiProtocol", 1},
                                        // On GitHub's web host, or on the stand-in the
                                        // environment names for the outside hosts.
                                        {"sourceUrl", OutsideHosts::at(OutsideHosts::defaults().githubWeb,
                                                                       QStringLiteral("/vesk-music/VezoRivev"))
                                                          .toString()}}}}));
}
