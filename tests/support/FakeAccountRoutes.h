#pragma once

#include "support/FakeMusicService.h"

#include <QImage>
#include <QJsonObject>
#include <QString>
#include <QStringList>

class FakeMusicService;

// Demo routes of the account side of the fake service: single sign-on and
// user information, QR sign-in with its status stream, previews and the import
// stream of outside playlists, the stem separation stream, membership plans
// and orders, video render jobs, comments and notifications with their stream.
// Tests script their own answers with FakeMusicService::on(); these serve the
// standalone server.
class FakeAccountRoutes
{
public:
    FakeAccountRoutes() = delete;

    static constexpr const char* kToken = "demo-token";

    static void install(FakeMusicService& service);
    // The request carries the demo token (bare or as a bearer token).
    static bool isSignedIn(const FakeRequest& request);

    // ---- Scripted answers of the sign-in dialogs.

    // A picture as "data:image/png;base64,...".
    static QString pngDataUrl(const QImage& image);
    // A small black-on-white code picture as a PNG data URL.
    static QString qrDataUrl();
    // The reply of "/api/user/qrlogin/create".
    static FakeResponse qrSession(const QString& sessionId, const QString& qrImage = qrDataUrl(),
                                  const QString& deliveryKey = QStringLiteral("key-1"));
    // A status stream sending one "status" event per entry, then ending. A
    // stream without "confirmed", "expired" or "canceled" is a dropped one.
    static FakeResponse qrStatusStream(const QStringList& statuses, int intervalMs = 0);
    // The reply of "/api/user/qrlogin/claim".
    static FakeResponse qrClaim(const QString& status, const QString& token, const QJsonObject& user);
    static QJsonObject demoUserRecord();

    // A slider challenge: a background with a gap at kCaptchaGapX and the
    // piece that fills it. Sizes are sent as given.
    static constexpr int kCaptchaGapX = 180;
    static QJsonObject captchaChallenge(const QString& captchaToken, int bgWidth = 300, int bgHeight = 180,
                                        int pieceWidth = 52, int pieceHeight = 52, int puzzleY = 64);
    // Accepts an answer within this many pixels of the gap.
    static constexpr int kCaptchaTolerance = 4;
};
