// Membership and video-render endpoints of ApiClient.
#include "service/ApiClient.h"

#include "i18n/I18n.h"
#include "service/ReplyWatch.h"

#include <QNetworkReply>
#include <QSaveFile>

#include <memory>

namespace {

// Fetches membership prices, creates payment orders and render jobs, asks for a job's state and
// saves the finished video. The JSON calls follow one path: where a token is needed its absence is
// answered at once, otherwise the reply's outcome and its "data" go to the callback.
// downloadVideoRenderFile works differently: its readyRead handler streams the body into a
// QSaveFile, and its finished handler writes the rest, commits and answers. Callbacks may be empty
// and are tested before they are called.
QVariantMap dataMap(const QJsonObject& root)
{
    return ApiReply::toMap(root.value(QLatin1String("data")));
}

} // namespace

void ApiClient::fetchVipPricing(std::function<void(bool, const QString&, const QList<QVariantMap>&)> callback)
{
    QNetworkReply* reply = sendGet(makeRequest(serviceUrl(QStringLiteral("/api/vip/pricing"))));
    onFinished(reply, [callback = std::move(callback)](ApiReply& r) {
        const ApiReply::Outcome o = r.transportTextOutcome();
        if (callback)
            callback(o.ok, o.message,
                     o.ok ? ApiReply::toMapList(o.root.value(QLatin1String("data"))) : QList<QVariantMap>());
    });
}

void ApiClient::createVipPayOrder(int pricingId, const QString& payType,
                                  std::function<void(bool, const QString&, const QVariantMap&)> callback)
{
    // A signed-out user gets false with an empty message before this method returns, so the caller
    // has to supply its own text.
    if (sessionToken().isEmpty()) {
        if (callback)
            callback(false, QString(), QVariantMap());
        return;
    }
    const QJsonObject body{{QStringLiteral("pricingId"), pricingId}, {QStringLiteral("payType"), payType}};
    QNetworkReply* reply = sendJson(makeRequest(serviceUrl(QStringLiteral("/api/vip/pay/create")), Auth::BareToken),
                                    body, JsonForm::Compact);
    onFinished(reply, [callback = std::move(callback)](ApiReply& r) {
        const ApiReply::Outcome o = r.transportTextOutcome();
        // The map is built from the root for failures too, so the flag decides whether it may be
        // used.
        if (callback)
            callback(o.ok, o.message, dataMap(o.root));
    });
}

void ApiClient::createVideoRenderJob(int musicId, double startSec, bool watermarked,
                                     std::function<void(bool, const QString&, const QVariantMap&)> callback)
{
    if (sessionToken().isEmpty()) {
        if (callback)
            callback(false, QString(), QVariantMap());
        return;
    }
    // The start is sent in seconds as a fractional number, with no range check here.
    const QJsonObject body{{QStringLiteral("musicId"), musicId},
                           {QStringLiteral("startSec"), startSec},
                           {QStringLiteral("watermarked"), watermarked}};
    QNetworkReply* reply =
        sendJson(makeRequest(serviceUrl(QStringLiteral("/api/video/render/create")), Auth::BareToken), body);
    onFinished(reply, [callback = std::move(callback)](ApiReply& r) {
        const ApiReply::Outcome o = r.transportTextOutcome();
        if (callback)
            callback(o.ok, o.message, dataMap(o.root));
    });
}

void ApiClient::fetchVideoRenderStatus(const QString& jobId, std::function<void(bool, const QVariantMap&)> callback)
{
    // An empty job id is refused as well, since the path would then end after "render/" and name
    // no job.
    if (sessionToken().isEmpty() || jobId.isEmpty()) {
        if (callback)
            callback(false, QVariantMap());
        return;
    }
    // Encoding keeps the id within one path segment: "a/b" becomes "a%2Fb".
    const QString path = QStringLiteral("/api/video/render/") + QString::fromLatin1(QUrl::toPercentEncoding(jobId));
    QNetworkReply* reply = sendGet(makeRequest(serviceUrl(path), Auth::BareToken));
    onFinished(reply, [callback = std::move(callback)](ApiReply& r) {
        const ApiReply::Outcome o = r.plainOutcome();
        if (callback)
            callback(o.ok, dataMap(o.root));
    });
}

// Answers once: immediately for an empty id or path, otherwise from the finished handler. Errors
// while writing do not answer by themselves; they stop the watch, and the finished handler passes
// on the reason.
void ApiClient::downloadVideoRenderFile(const QString& jobId, const QString& savePath,
                                        std::function<void(bool, const QString&)> callback)
{
    if (jobId.isEmpty() || savePath.isEmpty()) {
        if (callback)
            callback(false, QStringLiteral("invalid path"));
        return;
    }
    const QString path = QStringLiteral("/api/video/render/")
        + QString::fromLatin1(QUrl::toPercentEncoding(jobId)) + QStringLiteral("/download");
    QNetworkReply* reply = sendGet(makeRequest(serviceUrl(path)));
    ReplyWatch* watch = ReplyWatch::attach(reply);
    watch->setIdleTimeout(m_transferTimeoutMs);

    // The body goes into the save file as it arrives; the target is replaced
    // only on commit, after a complete, non-empty transfer.
    struct Download
    {
        // QSaveFile writes to a temporary file beside the target, so an earlier file at savePath
        // survives a failed download.
        QSaveFile file;
        qint64 written = 0;
        QString failure; // the save file's error, once a write went wrong
    };
    // Both handlers need the same file and counters after this method has returned; their copies
    // of the pointer keep the object alive until the connections are gone.
    auto download = std::make_shared<Download>();
    download->file.setFileName(savePath);

    connect(reply, &QNetworkReply::readyRead, this, [reply, watch, download] {
        // After a failed write the rest of the body must not be added, or the file would have a
        // gap.
        if (watch->stopped() || !download->failure.isEmpty())
            return;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status >= 400)
            return; // an error body: the end handling reports the transport failure
        const QByteArray bytes = reply->readAll();
        if (bytes.isEmpty())
            return;
        // Opened with the first bytes, not before the request, so a transfer that brings no body
        // creates no temporary file.
        if (!download->file.isOpen() && !download->file.open(QIODevice::WriteOnly)) {
            download->failure = download->file.errorString();
            watch->stop(download->failure);
            return;
        }
        if (download->file.write(bytes) != bytes.size()) {
            // The text is taken before cancelWriting, which sets an error of its own.
            download->failure = download->file.errorString();
            download->file.cancelWriting();
            watch->stop(download->failure);
            return;
        }
        download->written += bytes.size();
    });
    connect(reply, &QNetworkReply::finished, this, [reply, watch, download, callback = std::move(callback)] {
        reply->deleteLater();
        // Captures callback by reference, which holds only because it is called within this
        // handler and never stored.
        const auto answer = [&callback](bool ok, const QString& message) {
            if (callback)
                callback(ok, message);
        };
        // Covers failed writes too, because the readyRead handler handed their text to
        // watch->stop. It comes before the reply's own error so that the real cause is reported.
        if (watch->stopped()) {
            download->file.cancelWriting();
            answer(false, watch->reason());
            return;
        }
        if (reply->error() != QNetworkReply::NoError) {
            download->file.cancelWriting();
            answer(false, reply->errorString());
            return;
        }
        // Bytes that came with the end of the transfer.
        const QByteArray rest = reply->readAll();
        if (!rest.isEmpty()) {
            // The file can still be closed here, when the whole body came with the end of the
            // transfer.
            if (!download->file.isOpen() && !download->file.open(QIODevice::WriteOnly)) {
                answer(false, download->file.errorString());
                return;
            }
            if (download->file.write(rest) != rest.size()) {
                const QString why = download->file.errorString();
                download->file.cancelWriting();
                answer(false, why);
                return;
            }
            download->written += rest.size();
        }
        // A transfer without any bytes counts as a failure, even if the server reported success,
        // and whatever is at savePath stays untouched.
        if (download->written == 0) {
            download->file.cancelWriting();
            answer(false, I18n::text("downloadedFileEmpty"));
            return;
        }
        // Only this step puts the new file in place of the target, and it can still fail, for
        // example on a full disk, so success is reported after it.
        if (!download->file.commit()) {
            answer(false, download->file.errorString());
            return;
        }
        answer(true, QString());
    });
}
