/*
 * Answers the account side of a fake music server by registering, in install(), a fixed response
 * or a handler for each method and path. Fixed responses are built once, when install() runs,
 * while handlers build theirs per request, as they need the request's headers, path parameters or
 * body. No session is stored: a handler that needs a signed-in user checks the Authorization
 * header it was sent, against the same token the claim routes hand out. The functions after
 * install() build single replies, which install() partly uses itself and which callers can script
 * with their own values.
 */
#include "support/FakeAccountRoutes.h"

#include "support/FakeComments.h"
#include "support/FakeMusicCatalogue.h"
#include "support/FakeMusicService.h"

#include <QBuffer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPainter>

namespace {

// The compact form has no line breaks, so the JSON fits on the single data line of a server-sent
// event.
QByteArray compact(const QJsonObject& o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// Both claim routes, the user information route and demoUserRecord() take the user from here, so
// the answers agree with each other.
QJsonObject demoUser()
{
    return {{QStringLiteral("id"), 1}, {QStringLiteral("nickname"), QStringLiteral("演示用户")},
            {QStringLiteral("isVip"), true}};
}

// The keys are parameters because the outside services name the same fields differently: the
// artists are under "ar" for netease and under "singer" for the others. The artists are an array
// of objects even though each track has one artist.
QJsonArray demoSongs(const QString& titleKey, const QString& artistsKey)
{
    QJsonArray songs;
    for (const FakeMusicCatalogue::Track& t : FakeMusicCatalogue::tracks())
        songs.append(QJsonObject{{titleKey, t.title},
                                 {artistsKey, QJsonArray{QJsonObject{{QStringLiteral("name"), t.artist}}}}});
    return songs;
}

bool signedIn(const FakeRequest& r)
{
    return FakeAccountRoutes::isSignedIn(r);
}

} // namespace

void FakeAccountRoutes::install(FakeMusicService& service)
{
    // The claim routes send the same constant that isSignedIn() compares with, so a client that
    // signs in here passes the later checks.
    const QString token = QString::fromLatin1(kToken);

    // Session and sign-on.
    service.on("POST", QStringLiteral("/api/user/sso/start"),
               FakeResponse::ok(QJsonObject{{QStringLiteral("url"), QStringLiteral("https://example.invalid/sso")}}));
    service.on("POST", QStringLiteral("/api/user/sso/claim"),
               FakeResponse::ok(QJsonObject{{QStringLiteral("token"), token}, {QStringLiteral("user"), demoUser()},
                                            {QStringLiteral("idToken"), QStringLiteral("demo-id-token")}}));
    // Nothing is kept about who is signed in, so a request that still carries the token after this
    // is still accepted.
    service.on("POST", QStringLiteral("/api/user/logout"), FakeResponse::ok());
    service.on("GET", QStringLiteral("/api/user/info"), [](FakeExchange* ex) {
        if (!signedIn(ex->request()))
            ex->respond(FakeResponse::fail(401, QStringLiteral("未登录")));
        else
            ex->respond(FakeResponse::ok(QJsonObject{{QStringLiteral("user"), demoUser()}}));
    });
    service.on("GET", QStringLiteral("/api/user/sso/portal-url"),
               FakeResponse::ok(QJsonObject{{QStringLiteral("url"), QStringLiteral("https://example.invalid/portal")}}));
    service.on("POST", QStringLiteral("/api/user/sso/password-reset-url"),
               FakeResponse::ok(QJsonObject{{QStringLiteral("url"), QStringLiteral("https://example.invalid/reset")}}));

    // QR sign-in: scanned after a second, confirmed two seconds later.
    service.on("POST", QStringLiteral("/api/user/qrlogin/create"),
               FakeResponse::ok(QJsonObject{{QStringLiteral("sessionId"), QStringLiteral("qr-1")},
                                            {QStringLiteral("qrImage"), qrDataUrl()},
                                            {QStringLiteral("deliveryKey"), QStringLiteral("key-1")},
                                            {QStringLiteral("expiresIn"), 120}}));
    // The first chunk is a server-sent events comment (a line starting with a colon), which a
    // client must skip without taking it for a status. "confirmed" comes last and is what tells
    // the client to go on to the claim route.
    service.on("GET", QStringLiteral("/api/user/qrlogin/status"),
               FakeResponse::events({QByteArray(": connected\n\n"),
                                     fakeSseEvent("status", R"({"status":"scanned"})"),
                                     fakeSseEvent("status", R"({"status":"confirmed"})")},
                                    1500));
    // Does not look at the session or at how far the status stream got, so a claim is confirmed
    // even without a stream before it.
    service.on("POST", QStringLiteral("/api/user/qrlogin/claim"),
               FakeResponse::ok(QJsonObject{{QStringLiteral("status"), QStringLiteral("confirmed")},
                                            {QStringLiteral("token"), token},
                                            {QStringLiteral("user"), demoUser()}}));

    // Slider captcha: a new challenge per request; an answer near the gap passes.
    service.on("GET", QStringLiteral("/api/captcha/slider"), [](FakeExchange* ex) {
        // Static, so the count runs on across requests and across all services in the process:
        // "captcha-1", "captcha-2" and so on. A test should not expect a given number.
        static int serial = 0;
        ex->respond(FakeResponse::ok(captchaChallenge(QStringLiteral("captcha-%1").arg(++serial))));
    });
    // The token only has to be non-empty, as issued challenges are not remembered. With the gap at
    // 180 and a tolerance of 4, offsets from 176 to 184 pass and 175 or 185 fail.
    service.on("POST", QStringLiteral("/api/captcha/slider/verify"), [](FakeExchange* ex) {
        const QJsonObject body = ex->request().json();
        // A missing or non-integer offset becomes -1000, which is 1180 away from the gap and so
        // always fails. A default of 0 would look like a real slider position.
        const int offset = body.value(QStringLiteral("captchaOffsetX")).toInt(-1000);
        if (body.value(QStringLiteral("captchaToken")).toString().isEmpty()
            || qAbs(offset - kCaptchaGapX) > kCaptchaTolerance) {
            // A wrong answer is refused with 200, unlike the 401 for a missing sign-in, so the
            // client has to find the failure in the body.
            ex->respond(FakeResponse::fail(200, QStringLiteral("验证失败，请重试")));
            return;
        }
        ex->respond(FakeResponse::ok(QJsonObject{{QStringLiteral("captchaPassToken"), QStringLiteral("pass-demo")}}));
    });

    // Outside playlist previews and the import stream.
    service.on("GET", QStringLiteral("/loser/netease/playlist/track/all"), [](FakeExchange* ex) {
        // Uses json() and not ok(), because this imitates an outside service: "code" and "songs"
        // stand at the top level, without the "success" and "data" wrapper of the service's own
        // routes.
        ex->respond(FakeResponse::json(QJsonObject{{QStringLiteral("code"), 200},
                                                   {QStringLiteral("songs"), demoSongs(QStringLiteral("name"), QStringLiteral("ar"))}}));
    });
    // The three sources get one route each, but their replies nest the same songs differently. The
    // handler captures the source by value, since it runs long after the loop variable is gone.
    for (const QString& source : {QStringLiteral("qq"), QStringLiteral("kugou"), QStringLiteral("qishui")}) {
        service.on("GET", QStringLiteral("/loser/%1/getSongListDetail").arg(source), [source](FakeExchange* ex) {
            const QJsonArray songs = demoSongs(QStringLiteral("name"), QStringLiteral("singer"));
            // Here the playlist is the first entry of "cdlist" inside "response", with its name
            // under "dissname" and its own song count.
            if (source == QLatin1String("qq")) {
                ex->respond(FakeResponse::json(QJsonObject{
                    {QStringLiteral("response"),
                     QJsonObject{{QStringLiteral("code"), 0},
                                 {QStringLiteral("cdlist"),
                                  QJsonArray{QJsonObject{{QStringLiteral("dissname"), QStringLiteral("演示歌单")},
                                                         {QStringLiteral("songnum"), songs.size()},
                                                         {QStringLiteral("songlist"), songs}}}}}}}));
            } else if (source == QLatin1String("kugou")) {
                // Also inside "response", but the name and songs sit directly in it, with no list
                // of playlists and no count.
                ex->respond(FakeResponse::json(QJsonObject{
                    {QStringLiteral("response"), QJsonObject{{QStringLiteral("code"), 0},
                                                             {QStringLiteral("name"), QStringLiteral("演示歌单")},
                                                             {QStringLiteral("songlist"), songs}}}}));
            } else {
                // The remaining source, "qishui", uses "data" as its outer key and sends no
                // "code".
                ex->respond(FakeResponse::json(QJsonObject{
                    {QStringLiteral("data"), QJsonObject{{QStringLiteral("name"), QStringLiteral("演示歌单")},
                                                         {QStringLiteral("songlist"), songs}}}}));
            }
        });
    }
    // One pattern serves every source, and the name from the path is echoed in the "start" event.
    // The whole event list is built first and then sent at intervals, so the totals are known from
    // the start.
    service.on("GET", QStringLiteral("/loser/:source/pull"), [](FakeExchange* ex) {
        const QList<FakeMusicCatalogue::Track> tracks = FakeMusicCatalogue::tracks();
        const int total = int(tracks.size());
        QList<QByteArray> events{fakeSseEvent("start", compact({{QStringLiteral("source"), ex->request().params.value(QStringLiteral("source"))},
                                                                {QStringLiteral("total"), total},
                                                                {QStringLiteral("targetPlaylistId"), 1},
                                                                {QStringLiteral("targetPlaylistCreated"), false}}))};
        // Each track gives a "progress" event followed by its "track" event, both with the same
        // index counted from 1.
        for (int i = 0; i < total; ++i) {
            // Multiplying before dividing keeps the integer percentage useful: three tracks give
            // 33, 66 and 100. The last one is always exactly 100, and an empty catalogue never
            // reaches the division.
            events << fakeSseEvent("progress", compact({{QStringLiteral("index"), i + 1}, {QStringLiteral("total"), total},
                                                        {QStringLiteral("percent"), (i + 1) * 100 / total}}));
            events << fakeSseEvent("track", compact({{QStringLiteral("index"), i + 1}, {QStringLiteral("total"), total},
                                                     {QStringLiteral("title"), tracks.at(i).title},
                                                     {QStringLiteral("artist"), tracks.at(i).artist},
                                                     {QStringLiteral("status"), QStringLiteral("added")},
                                                     {QStringLiteral("musicId"), tracks.at(i).id},
                                                     {QStringLiteral("playlistAdded"), true}}));
        }
        // The sums must match the events above: every track was reported as "added", so all count
        // as imported and none as existing or failed.
        events << fakeSseEvent("done", compact({{QStringLiteral("total"), total}, {QStringLiteral("imported"), total},
                                                {QStringLiteral("existed"), 0}, {QStringLiteral("failed"), 0}}));
        ex->respond(FakeResponse::events(events, 300));
    });

    // Stem separation: the "separated" pieces point at the track's own audio.
    service.on("GET", QStringLiteral("/api/music/file/:id/stream"), [](FakeExchange* ex) {
        // The id from the path goes into both the job name and the audio address, so id 7 gives
        // "stem-7" and "/api/demo/audio/7.wav".
        const QString id = ex->request().params.value(QStringLiteral("id"));
        const QString audio = QStringLiteral("/api/demo/audio/%1.wav").arg(id);
        // Plays a whole job in the order a client has to handle: queued, started, chunk count,
        // chunk, done. There is a single chunk covering seconds 0 to 4, and "done" repeats the
        // addresses for the complete result. Vocals and accompaniment share one address, so a
        // player gets the same sound for both.
        ex->respond(FakeResponse::events(
            {fakeSseEvent("queued", compact({{QStringLiteral("jobId"), QStringLiteral("stem-") + id},
                                             {QStringLiteral("queuePosition"), 0}})),
             fakeSseEvent("start", "{}"), fakeSseEvent("meta", R"({"totalChunks":1})"),
             fakeSseEvent("chunk", compact({{QStringLiteral("index"), 0}, {QStringLiteral("startSec"), 0},
                                            {QStringLiteral("endSec"), 4}, {QStringLiteral("totalChunks"), 1},
                                            {QStringLiteral("cached"), false},
                                            {QStringLiteral("vocalsUrl"), audio},
                                            {QStringLiteral("accompanimentUrl"), audio}})),
             fakeSseEvent("done", compact({{QStringLiteral("vocalsUrl"), audio},
                                           {QStringLiteral("accompanimentUrl"), audio}}))},
            400));
    });

    // Membership and video render.
    service.on("GET", QStringLiteral("/api/vip/pricing"),
               FakeResponse::ok(QJsonArray{
                   QJsonObject{{QStringLiteral("id"), 1}, {QStringLiteral("priceYuan"), 15}, {QStringLiteral("months"), 1},
                               {QStringLiteral("days"), 0}, {QStringLiteral("sortOrder"), 1}},
                   QJsonObject{{QStringLiteral("id"), 2}, {QStringLiteral("priceYuan"), 158}, {QStringLiteral("months"), 12},
                               {QStringLiteral("days"), 0}, {QStringLiteral("sortOrder"), 2}}}));
    // "qrcode" is the text to encode, so the client draws the code itself, unlike "qrImage" of the
    // QR sign-in, which is a finished picture.
    service.on("POST", QStringLiteral("/api/vip/pay/create"),
               FakeResponse::ok(QJsonObject{{QStringLiteral("qrcode"), QStringLiteral("https://example.invalid/pay/demo")}}));
    service.on("POST", QStringLiteral("/api/video/render/create"),
               FakeResponse::ok(QJsonObject{{QStringLiteral("jobId"), QStringLiteral("render-1")},
                                            {QStringLiteral("status"), QStringLiteral("pending")},
                                            {QStringLiteral("remainingToday"), 4}}));
    // Any id is reported as done, so a job that was "pending" when created is finished at the
    // first status request.
    service.on("GET", QStringLiteral("/api/video/render/:id"),
               FakeResponse::ok(QJsonObject{{QStringLiteral("status"), QStringLiteral("done")}}));
    // The body is 65536 zero bytes labelled as video: enough to check a download and its size, but
    // nothing that can be played.
    service.on("GET", QStringLiteral("/api/video/render/:id/download"),
               FakeResponse::bytes(QByteArray(64 * 1024, '\0'), "video/mp4"));

    // Comments and notifications.
    service.on("GET", QStringLiteral("/api/comments"), FakeComments::demoPage());
    // The posted text is not stored. The reply only gives an id, and a later GET returns the same
    // page as before.
    service.on("POST", QStringLiteral("/api/comments"), [](FakeExchange* ex) {
        if (!signedIn(ex->request()))
            ex->respond(FakeResponse::fail(401, QStringLiteral("请先登录")));
        else
            ex->respond(FakeResponse::ok(QJsonObject{{QStringLiteral("id"), 2}}));
    });
    service.on("DELETE", QStringLiteral("/api/comments"), FakeResponse::ok());
    // This one unread item has to agree with the "unread" count of 1 in the list and with "unread"
    // and "latestId" in the stream's "ready" event.
    const QJsonObject welcome{{QStringLiteral("id"), 1}, {QStringLiteral("read"), false},
                              {QStringLiteral("title"), QStringLiteral("欢迎")},
                              {QStringLiteral("body"), QStringLiteral("这是一条演示通知")},
                              {QStringLiteral("createdAt"), QStringLiteral("2026-01-01T00:00:00Z")}};
    service.on("GET", QStringLiteral("/api/user/notifications"),
               FakeResponse::ok(QJsonObject{{QStringLiteral("items"), QJsonArray{welcome}},
                                            {QStringLiteral("hasMore"), false}, {QStringLiteral("unread"), 1}}));
    service.on("POST", QStringLiteral("/api/user/notifications/read"),
               FakeResponse::ok(QJsonObject{{QStringLiteral("unread"), 0}}));
    // The sign-in check comes before beginStream(), because a refusal has to be an ordinary
    // response and cannot follow once streaming has begun. After "ready" the handler neither sends
    // more nor ends the stream.
    service.on("GET", QStringLiteral("/api/user/notifications/stream"), [](FakeExchange* ex) {
        if (!signedIn(ex->request())) {
            ex->respond(FakeResponse::fail(401, QStringLiteral("未登录")));
            return;
        }
        ex->beginStream();
        ex->writeEvent("ready", R"({"unread":1,"latestId":1})");
    });
}

// The comparison is exact and case-sensitive: "demo-token" and "Bearer demo-token" pass, while
// "bearer demo-token", extra spaces or a missing header do not.
bool FakeAccountRoutes::isSignedIn(const FakeRequest& request)
{
    const QByteArray auth = request.header("Authorization");
    return auth == kToken || auth == QByteArray("Bearer ") + kToken;
}

// Encodes in memory through a buffer that writes into the byte array. A null image cannot be
// saved, so the result is then the bare prefix with no data after it.
QString FakeAccountRoutes::pngDataUrl(const QImage& image)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
}

// The picture only looks like a QR code and holds no content to scan. The side of 84 pixels is 21
// modules of 4 pixels, so these numbers have to change together.
QString FakeAccountRoutes::qrDataUrl()
{
    // A 21 × 21 pattern of modules, 4 px each, on white.
    QImage image(84, 84, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    for (int y = 0; y < 21; ++y) {
        for (int x = 0; x < 21; ++x) {
            // A fixed formula makes the picture identical on every call. In the top row, x = 0
            // gives 0 and x = 3 gives 21 % 5 = 1, both black, while x = 1 gives 7 % 5 = 2 and
            // stays white.
            if ((x * 7 + y * 3 + x * y) % 5 < 2)
                painter.fillRect(x * 4, y * 4, 4, 4, Qt::black);
        }
    }
    return pngDataUrl(image);
}

FakeResponse FakeAccountRoutes::qrSession(const QString& sessionId, const QString& qrImage, const QString& deliveryKey)
{
    return FakeResponse::ok(QJsonObject{{QStringLiteral("sessionId"), sessionId},
                                        {QStringLiteral("qrImage"), qrImage},
                                        {QStringLiteral("deliveryKey"), deliveryKey},
                                        {QStringLiteral("expiresIn"), 120}});
}

// An empty list yields only the opening comment line and no status at all. Each status goes
// through compact(), so quotes in it are escaped and the event stays valid JSON.
FakeResponse FakeAccountRoutes::qrStatusStream(const QStringList& statuses, int intervalMs)
{
    QList<QByteArray> events{QByteArray(": connected\n\n")};
    for (const QString& status : statuses)
        events << fakeSseEvent("status", compact({{QStringLiteral("status"), status}}));
    return FakeResponse::events(events, intervalMs);
}

// Token and user are sent whatever the status is, so for an unconfirmed claim the caller decides
// what they hold.
FakeResponse FakeAccountRoutes::qrClaim(const QString& status, const QString& token, const QJsonObject& user)
{
    return FakeResponse::ok(QJsonObject{{QStringLiteral("status"), status}, {QStringLiteral("token"), token},
                                        {QStringLiteral("user"), user}});
}

QJsonObject FakeAccountRoutes::demoUserRecord()
{
    return demoUser();
}

QJsonObject FakeAccountRoutes::captchaChallenge(const QString& captchaToken, int bgWidth, int bgHeight, int pieceWidth,
                                                int pieceHeight, int puzzleY)
{
    // Only the drawn pictures are limited to 1 to 1000 pixels a side, so that odd sizes still give
    // a valid image of bounded memory. The reply below repeats the caller's numbers: a bgWidth of
    // 0 is sent as 0 with a picture 1 pixel wide, and 5000 as 5000 with one of 1000.
    const QSize background(qBound(1, bgWidth, 1000), qBound(1, bgHeight, 1000));
    const QSize piece(qBound(1, pieceWidth, 1000), qBound(1, pieceHeight, 1000));
    QImage bg(background, QImage::Format_ARGB32);
    bg.fill(QColor(70, 110, 160));
    {
        // The inner scope ends the painter before the picture is encoded below.
        QPainter painter(&bg);
        // With the default sizes the gap covers x from 180 to 231 and y from 64 to 115. Its left
        // edge is the offset the verify route expects. A gap reaching past the background is
        // simply clipped.
        painter.fillRect(QRect(QPoint(kCaptchaGapX, puzzleY), piece), QColor(20, 30, 45, 200));
    }
    QImage pieceImage(piece, QImage::Format_ARGB32);
    pieceImage.fill(QColor(230, 200, 90));
    return {{QStringLiteral("captchaToken"), captchaToken},
            {QStringLiteral("bgWidth"), bgWidth},
            {QStringLiteral("bgHeight"), bgHeight},
            {QStringLiteral("puzzleY"), puzzleY},
            {QStringLiteral("sliderWidth"), pieceWidth},
            {QStringLiteral("sliderHeight"), pieceHeight},
            {QStringLiteral("bgImage"), pngDataUrl(bg)},
            {QStringLiteral("sliderImage"), pngDataUrl(pieceImage)}};
}
