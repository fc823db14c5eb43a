// Stem separation stream of ApiClient.
#include "service/ApiClient.h"

#include "i18n/I18n.h"
#include "service/ReplyWatch.h"
#include "service/SseReader.h"

#include <QJsonDocument>
#include <QNetworkReply>

#include <memory>

// A musicId below 1 is answered inside this call: onError gets status 0 and the return is null, so
// callers must test the pointer. Otherwise the reply deletes itself after finishing and must not
// be kept past that. onError runs at most once, and not at all after a terminal event or the
// caller's own abort.
QNetworkReply* ApiClient::streamStemSeparation(int musicId,
                                               std::function<void(const QString&, const QVariantMap&)> onEvent,
                                               std::function<void(int, const QString&)> onError)
{
    if (musicId < 1) {
        if (onError)
            onError(0, I18n::text("stemFailed"));
        return nullptr;
    }
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("separate"), QStringLiteral("1"));
    QNetworkRequest request =
        makeRequest(serviceUrl(QStringLiteral("/api/music/file/%1/stream").arg(musicId), query));
    request.setRawHeader(QByteArrayLiteral("Accept"), QByteArrayLiteral("text/event-stream"));
    request.setTransferTimeout(0); // the watch below keeps the idle limit
    QNetworkReply* reply = sendGet(request);
    ReplyWatch* watch = ReplyWatch::attach(reply);
    watch->setIdleTimeout(m_transferTimeoutMs);

    // Both handlers hold this one state, so the final drain carries on from the last readyRead and
    // the end handler sees the terminal and overflowed flags.
    auto state = std::make_shared<SseStreamState>();
    const SseJsonCallback deliver = [onEvent = std::move(onEvent)](const QString& name, const QVariantMap& data) {
        if (onEvent)
            onEvent(name, data);
    };
    connect(reply, &QNetworkReply::readyRead, this, [reply, watch, state, deliver] {
        if (watch->stopped())
            return;
        if (!drainSseReply(reply, *state, deliver, false))
            watch->stop(ReplyWatch::oversizedStreamText());
    });
    connect(reply, &QNetworkReply::finished, this, [reply, watch, state, deliver, onError = std::move(onError)] {
        const bool stoppedHere = watch->stopped();
        // A cancel error alone does not tell who ended the reply. With the watch not stopped it
        // counts as the caller's abort and stays silent; a stop by the watch is reported.
        const bool cancelled = reply->error() == QNetworkReply::OperationCanceledError && !stoppedHere;
        if (!cancelled && !stoppedHere)
            drainSseReply(reply, *state, deliver, true);
        reply->deleteLater();
        // An overflow found by the final read counts as ending the stream early.
        if (cancelled || (state->terminal && !state->overflowed))
            return;

        // Stays 0 when no HTTP answer arrived, since a missing attribute converts to 0.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        QString message;
        if (stoppedHere)
            message = watch->reason();
        else if (state->overflowed)
            message = ReplyWatch::oversizedStreamText();
        else if (reply->error() != QNetworkReply::NoError)
            message = reply->errorString();
        else
            message = I18n::text("stemServerConnectionEnded");
        // An aborted reply may already be closed, and reading it would only warn. A JSON message
        // still unread replaces the text chosen above.
        if (reply->isOpen()) {
            const QString bodyMessage =
                QJsonDocument::fromJson(reply->readAll()).object().value(QLatin1String("message")).toString();
            if (!bodyMessage.isEmpty())
                message = bodyMessage;
        }
        if (onError)
            onError(status, message);
    });
    return reply;
}
