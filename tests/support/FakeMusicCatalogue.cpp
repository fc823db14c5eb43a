#include "support/FakeMusicCatalogue.h"

#include "support/FakeMusicService.h"

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QJsonArray>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <numbers>

QList<FakeMusicCatalogue::Track> FakeMusicCatalogue::tracks()
{
    return {
        {1, QStringLiteral("晨光"), QStringLiteral("演示乐队"), QStringLiteral("演示专辑"), 440.0, 4},
        {2, QStringLiteral("Night Drive"), QStringLiteral("Demo Band"), QStringLiteral("Demo Album"), 523.25, 5},
        {3, QStringLiteral("Low Tide"), QStringLiteral("Demo Band"), QStringLiteral("Demo Album"), 329.63, 6},
    };
}

QJsonObject FakeMusicCatalogue::record(const Track& t)
{
    return QJsonObject{
        {QStringLiteral("id"), t.id},
        {QStringLiteral("title"), t.title},
        {QStringLiteral("artist"), t.artist},
        {QStringLiteral("album"), t.album},
        {QStringLiteral("duration"), t.durationSec},
        {QStringLiteral("coverUrl"), QStringLiteral("/api/music/cover/%1").arg(t.id)},
        {QStringLiteral("playCount"), 100 * t.id},
        {QStringLiteral("hasLyrics"), true},
        {QStringLiteral("maxQuality"), QStringLiteral("sq")},
    };
}

QByteArray FakeMusicCatalogue::sineWav(double frequencyHz, int durationMs, int sampleRate)
{
    const qint64 samples = qint64(sampleRate) * durationMs / 1000;
    const quint32 dataBytes = quint32(samples * 2);
    QByteArray wav;
    wav.reserve(44 + dataBytes);
    const auto u32 = [&wav](quint32 v) {
        char b[4];
        qToLittleEndian(v, b);
        wav.append(b, 4);
    };
    const auto u16 = [&wav](quint16 v) {
        char b[2];
        qToLittleEndian(v, b);
        wav.append(b, 2);
    };
    wav.append("RIFF");
    u32(36 + dataBytes);
    wav.append("WAVEfmt ");
    u32(16);
    u16(1); // PCM
    u16(1); // mono
    u32(quint32(sampleRate));
    u32(quint32(sampleRate * 2));
    u16(2);
    u16(16);
    wav.append("data");
    u32(dataBytes);
    for (qint64 i = 0; i < samples; ++i) {
        const double v = 0.3 * std::sin(2.0 * std::numbers::pi * frequencyHz * double(i) / sampleRate);
        u16(quint16(qint16(v * 32767.0)));
    }
    return wav;
}

QByteArray FakeMusicCatalogue::coverPng(int id)
{
    QImage image(64, 64, QImage::Format_RGB32);
    image.fill(QColor::fromHsv((id * 67) % 360, 160, 200));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

QColor FakeMusicCatalogue::avatarColour(int userId)
{
    return QColor::fromHsv((userId * 47) % 360, 200, 220);
}

QByteArray FakeMusicCatalogue::avatarPng(int userId)
{
    QImage image(48, 48, QImage::Format_RGB32);
    image.fill(avatarColour(userId));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

QString FakeMusicCatalogue::lyrics(const Track& t)
{
    QString lrc = QStringLiteral("[ti:%1]\n[ar:%2]\n").arg(t.title, t.artist);
    for (int s = 0; s < t.durationSec; ++s)
        lrc += QStringLiteral("[00:%1.00]%2 · %3\n").arg(s, 2, 10, QLatin1Char('0')).arg(t.title).arg(s + 1);
    return lrc;
}

void FakeMusicCatalogue::install(FakeMusicService& service)
{
    const QList<Track> all = tracks();
    QJsonArray list;
    for (const Track& t : all)
        list.append(record(t));

    const auto findTrack = [all](const QString& idText, Track* out) {
        bool ok = false;
        const int id = idText.toInt(&ok);
        for (const Track& t : all) {
            if (ok && t.id == id) {
                *out = t;
                return true;
            }
        }
        return false;
    };

    service.on("GET", QStringLiteral("/api/music/ranking"), FakeResponse::ok(list));
    service.on("GET", QStringLiteral("/api/music/latest"), FakeResponse::ok(list));
    service.on("GET", QStringLiteral("/api/music/info/:id"), [findTrack](FakeExchange* ex) {
        Track t;
        if (!findTrack(ex->request().params.value(QStringLiteral("id")), &t)) {
            ex->respond(FakeResponse::fail(404, QStringLiteral("歌曲不存在")));
            return;
        }
        QJsonObject r = record(t);
        r.insert(QStringLiteral("lyrics"), lyrics(t));
        ex->respond(FakeResponse::ok(r));
    });
    service.on("POST", QStringLiteral("/api/music/search"), [all](FakeExchange* ex) {
        const QString query = ex->request().json().value(QStringLiteral("query")).toString();
        QJsonArray results;
        for (const Track& t : all) {
            if (query.isEmpty() || t.title.contains(query, Qt::CaseInsensitive)
                || t.artist.contains(query, Qt::CaseInsensitive))
                results.append(record(t));
        }
        ex->respond(FakeResponse::ok(QJsonObject{{QStringLiteral("total"), results.size()},
                                                 {QStringLiteral("page"), 1},
                                                 {QStringLiteral("pageSize"), results.size()},
                                                 {QStringLiteral("results"), results}}));
    });
    service.on("GET", QStringLiteral("/api/music/file/:id"), [findTrack](FakeExchange* ex) {
        Track t;
        if (!findTrack(ex->request().params.value(QStringLiteral("id")), &t)) {
            ex->respond(FakeResponse::fail(404, QStringLiteral("歌曲不存在")));
            return;
        }
        QString quality = ex->request().query.queryItemValue(QStringLiteral("quality"));
        if (quality.isEmpty())
            quality = QStringLiteral("hq");
        ex->respond(FakeResponse::ok(QJsonObject{
            {QStringLiteral("url"), QStringLiteral("/api/demo/audio/%1.wav?quality=%2").arg(t.id).arg(quality)},
            {QStringLiteral("quality"), quality}}));
    });

    // Audio and covers are generated once, on first request.
    installAudio(service);
    auto covers = std::make_shared<QHash<int, QByteArray>>();
    service.on("GET", QStringLiteral("/api/music/cover/:id"), [findTrack, covers](FakeExchange* ex) {
        Track t;
        if (!findTrack(ex->request().params.value(QStringLiteral("id")), &t)) {
            ex->respond(FakeResponse::fail(404, QStringLiteral("not found")));
            return;
        }
        if (!covers->contains(t.id))
            covers->insert(t.id, coverPng(t.id));
        ex->respond(FakeResponse::bytes(covers->value(t.id), "image/png"));
    });
    service.on("GET", QStringLiteral("/api/user/avatar/:id"), [](FakeExchange* ex) {
        bool ok = false;
        const int id = ex->request().params.value(QStringLiteral("id")).toInt(&ok);
        if (!ok || id <= 0) {
            ex->respond(FakeResponse::fail(404, QStringLiteral("not found")));
            return;
        }
        ex->respond(FakeResponse::bytes(avatarPng(id), "image/png"));
    });
}

void FakeMusicCatalogue::installAudio(FakeMusicService& service, int spreadMs)
{
    const QList<Track> all = tracks();
    auto audio = std::make_shared<QHash<int, QByteArray>>();
    service.on("GET", QStringLiteral("/api/demo/audio/:file"), [all, audio, spreadMs](FakeExchange* ex) {
        QString file = ex->request().params.value(QStringLiteral("file"));
        file.chop(file.endsWith(QLatin1String(".wav")) ? 4 : 0);
        bool ok = false;
        const int id = file.toInt(&ok);
        const auto t = std::find_if(all.cbegin(), all.cend(), [ok, id](const Track& track) { return ok && track.id == id; });
        if (t == all.cend()) {
            ex->respond(FakeResponse::fail(404, QStringLiteral("not found")));
            return;
        }
        if (!audio->contains(t->id))
            audio->insert(t->id, sineWav(t->frequencyHz, t->durationSec * 1000));
        const QByteArray& body = audio->value(t->id);
        FakeResponse answer = FakeResponse::bytes(body, "audio/wav");
        if (spreadMs > 0)
            answer.throttle(int(qMax<qint64>(1, qint64(body.size()) * 1000 / spreadMs)));
        ex->respond(answer);
    });
}
