// Batch endpoints of ApiClient: many tracks added to a playlist or to the
// favourites in one request, and many tracks looked up by title and artist in
// a series of small search requests.
#include "service/ApiClient.h"

#include "service/CallbackOrNoOp.h"

#include "app/AppLog.h"
#include "i18n/I18n.h"
#include "shell/HttpProtocolLabel.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QPointer>
#include <QSet>

#include <memory>

namespace {

// Keeps the first occurrence of each id and the order of the list: 5, 3, 5 becomes 5, 3. The set
// is there only for fast lookup, as it has no order of its own.
QList<int> withoutRepeats(const QList<int>& ids)
{
    QList<int> kept;
    QSet<int> seen;
    for (int id : ids) {
        if (!seen.contains(id)) {
            seen.insert(id);
            kept.append(id);
        }
    }
    return kept;
}

QJsonArray idArray(const QList<int>& ids)
{
    QJsonArray array;
    for (int id : ids)
        array.append(id);
    return array;
}

// The reply of a batch addition. `tag` heads the trace lines.
ApiClient::BatchAddResult readBatchAdd(ApiReply& r, int requestedCount, const char* tag)
{
    // Starts as a failure with nothing added, which is what a transport failure returns apart from
    // its message.
    ApiClient::BatchAddResult result;
    if (r.transportFailed()) {
        qDebug() << tag << "请求失败:" << r.transportText();
        result.message = r.transportText();
        return result;
    }
    result.success = r.success();
    result.message = r.message();
    // A missing or non-numeric count reads as 0 and takes the same path as a reported 0. With 5
    // ids requested, a confirmation reporting 3 gives 3, a confirmation without a count gives 5,
    // and a refusal without a count gives 0.
    const int reported = r.root().value(QLatin1String("addedCount")).toInt();
    // A confirmation without a count means every distinct id went in; a
    // refusal only reports what the service itself counted.
    result.addedCount = reported > 0 ? reported : (result.success ? requestedCount : 0);
    qDebug() << tag << "完成, success:" << result.success << ", addedCount:" << result.addedCount
             << ", message:" << result.message;
    return result;
}

// The state of one batch-search run, shared by its step function and the
// handler of the batch in flight.
struct BatchSearchContext
{
    // Filled before the first step and not changed afterwards; `nextBatch` is the index into it of
    // the batch to send next, and equals its size once all have been sent.
    QList<QList<ApiClient::BatchSearchItem>> batches;
    int nextBatch = 0;
    QList<int> matchedIds;
    int matchedCount = 0;
    int failedCount = 0;
    QString message;
    bool anySuccess = false;
};

} // namespace

// Sends the distinct ids in one request and announces the playlist as changed when the service
// confirms. An empty list is answered as done before the session is looked at, so it succeeds even
// when signed out.
void ApiClient::batchAddMusicToPlaylist(int playlistId, const QList<int>& musicIds,
                                       std::function<void(bool, const BatchAddResult&)> callback)
{
    callback = callbackOrNoOp(std::move(callback));
    if (const auto refusal = precheck({Check::TracksToAdd, Check::SignedIn}, musicIds.size())) {
        callback(refusal->ok, BatchAddResult{refusal->ok, refusal->message, 0});
        return;
    }
    const QList<int> ids = withoutRepeats(musicIds);
    // Counted after the repeats are gone, because readBatchAdd falls back on this figure: adding
    // 7, 7, 9 must report 2 tracks, not 3.
    const int requested = int(ids.size());
    qDebug() << "[批量添加] 歌单ID:" << playlistId << ", 共" << requested << "首歌曲";
    QNetworkReply* reply = sendJson(
        makeRequest(serviceUrl(QStringLiteral("/api/user/playlist/music/add")), Auth::BareToken),
        QJsonObject{{QStringLiteral("playlistId"), playlistId}, {QStringLiteral("musicIds"), idArray(ids)}});
    onFinished(reply, [self = QPointer<ApiClient>(this), playlistId, requested,
                       callback = std::move(callback)](ApiReply& r) {
        const BatchAddResult result = readBatchAdd(r, requested, "[批量添加]");
        callback(result.success, result);
        // `self` is tested after the callback has run, since the callback may destroy the client;
        // emitting through a plain `this` would then touch a dead object.
        if (result.success && self)
            Q_EMIT self->playlistChanged(playlistId);
    });
}

// Follows the same course as batchAddMusicToPlaylist, but no playlist is involved, so no signal
// follows the callback and the handler needs no pointer to the client.
void ApiClient::batchAddFavorites(const QList<int>& musicIds, std::function<void(bool, const BatchAddResult&)> callback)
{
    callback = callbackOrNoOp(std::move(callback));
    if (const auto refusal = precheck({Check::TracksToAdd, Check::SignedIn}, musicIds.size())) {
        callback(refusal->ok, BatchAddResult{refusal->ok, refusal->message, 0});
        return;
    }
    const QList<int> ids = withoutRepeats(musicIds);
    const int requested = int(ids.size());
    qDebug() << "[批量收藏] 共" << requested << "首歌曲";
    QNetworkReply* reply = sendJson(makeRequest(serviceUrl(QStringLiteral("/api/user/favorites")), Auth::BareToken),
                                    QJsonObject{{QStringLiteral("musicIds"), idArray(ids)}});
    onFinished(reply, [requested, callback = std::move(callback)](ApiReply& r) {
        const BatchAddResult result = readBatchAdd(r, requested, "[批量收藏]");
        callback(result.success, result);
    });
}

// Runs the batches as a chain: the step sends one batch, and that batch's handler adds up the
// results and calls the step again. The totals live in the shared context between the two. No
// session is required here, and an empty list answers as done inside the call.
void ApiClient::batchSearchMusic(const QList<BatchSearchItem>& items,
                                 std::function<void(bool, const BatchSearchResult&)> callback)
{
    callback = callbackOrNoOp(std::move(callback));
    if (const auto refusal = precheck({Check::ItemsToSearch}, items.size())) {
        BatchSearchResult done;
        done.success = true;
        done.message = refusal->message;
        callback(true, done);
        return;
    }

    auto context = std::make_shared<BatchSearchContext>();
    // mid() stops at the end of the list, so the last batch may be shorter: 45 items give batches
    // of 20, 20 and 5.
    for (qsizetype from = 0; from < items.size(); from += kBatchSearchBatchSize)
        context->batches.append(items.mid(from, kBatchSearchBatchSize));
    const int batchCount = int(context->batches.size());
    qDebug() << "[批量搜索] 共" << items.size() << "首，分" << batchCount << "批请求（串行）";

    // The step sends the next batch, or answers the run after the last one.
    // Only the handler of the batch in flight owns it, so a stopped run (or a
    // destroyed client) releases everything.
    auto step = std::make_shared<std::function<void()>>();
    // The step refers to itself through a weak pointer. A shared one stored inside its own
    // function would form a cycle, and neither the step nor the context would ever be freed.
    std::weak_ptr<std::function<void()>> weakStep = step;
    *step = [this, context, batchCount, weakStep, callback = std::move(callback)]() {
        // Reached only when no batch stopped the run. The callback's first argument is then true,
        // even if no item was matched; the counts tell how the items fared.
        if (context->nextBatch >= batchCount) {
            BatchSearchResult result;
            result.matchedMusicIds = context->matchedIds;
            result.matchedCount = context->matchedCount;
            result.failedCount = context->failedCount;
            result.message = context->message;
            result.success = context->anySuccess || context->matchedCount > 0 || context->failedCount > 0;
            qDebug() << "[批量搜索] 全部完成，成功" << result.matchedCount << "，失败" << result.failedCount;
            callback(true, result);
            return;
        }
        // Moves on before sending, so the handler's next call to the step takes the following
        // batch.
        const int index = context->nextBatch++;
        const QList<BatchSearchItem> batch = context->batches.at(index);
        const int batchNo = index + 1;
        const int size = int(batch.size());

        QJsonArray array;
        for (const BatchSearchItem& item : batch)
            array.append(QJsonObject{{QStringLiteral("title"), item.title}, {QStringLiteral("artist"), item.artist}});
        QNetworkRequest request = makeRequest(serviceUrl(QStringLiteral("/api/music/search")));
        // Ten minutes without a byte moving end the batch as a transport failure, which stops the
        // run. The limit applies to each batch separately, not to the whole run.
        request.setTransferTimeout(kBatchSearchTimeoutMs);

        qDebug() << "[批量搜索] 发起第" << batchNo << "/" << batchCount << "批" << "，本批" << size << "首，url ="
                 << AppLog::safeUrl(request.url());
        for (int i = 0; i < size; ++i) {
            const BatchSearchItem& item = batch.at(i);
            const QString artistPart = item.artist.isEmpty() ? QString() : QStringLiteral(" — %1").arg(item.artist);
            qDebug() << "[批量搜索]   [" << batchNo << "/" << batchCount << "]" << i + 1 << "/" << size << item.title
                     << artistPart;
        }

        QNetworkReply* reply = sendJson(request, QJsonObject{{QStringLiteral("items"), array}});
        // The lock succeeds because whoever is running the step holds a shared pointer to it:
        // batchSearchMusic for the first batch, the previous handler for later ones. From here on
        // this handler's copy keeps the run alive while the reply is awaited.
        onFinished(reply, [reply, context, step = weakStep.lock(), batchNo, batchCount, size,
                           callback](ApiReply& r) {
            const int status = r.httpStatus();
            const QString protocol = httpProtocolLabel(reply);
            // Answers the run as failed with only a message: ids matched by earlier batches are
            // not passed on. Each use must be followed by a return, so that the step is not called
            // and the callback is not run a second time.
            const auto stop = [&callback](const QString& message) {
                BatchSearchResult failed;
                failed.message = message;
                callback(false, failed);
            };
            if (r.transportFailed()) {
                qDebug() << "[批量搜索] 第" << batchNo << "/" << batchCount << "批失败" << "，协议:" << protocol
                         << "，HTTP:" << status << "，错误:" << r.transportText();
                stop(r.transportText());
                return;
            }
            // readAll() takes the body out of the reply, so it can be read only once; later code
            // has to work from `doc`.
            const QJsonDocument doc = QJsonDocument::fromJson(reply->readAll());
            if (!doc.isObject()) {
                qDebug() << "[批量搜索] 第" << batchNo << "/" << batchCount << "批响应无效" << "，协议:" << protocol
                         << "，HTTP:" << status;
                stop(I18n::text("searchServiceBadResponse"));
                return;
            }
            const QJsonObject root = doc.object();
            const QJsonValue successValue = root.value(QLatin1String("success"));
            // Only a JSON true counts; a missing field, a number or the text "true" reads as a
            // refusal.
            const bool success = successValue.isBool() && successValue.toBool();
            const QJsonValue messageValue = root.value(QLatin1String("message"));
            const QString message = messageValue.isString() ? messageValue.toString() : QString();
            const QJsonArray results = root.value(QLatin1String("results")).toArray();
            // The run reports the latest non-empty message; a batch without one leaves the earlier
            // message in place.
            if (!message.isEmpty())
                context->message = message;
            if (success)
                context->anySuccess = true;

            // A refusal without results counts its whole batch as failed, but the run goes on with
            // the next batch. A refusal that still carries results is counted from them below.
            if (!success && results.isEmpty()) {
                context->failedCount += size;
                qDebug() << "[批量搜索] 第" << batchNo << "/" << batchCount << "批API返回失败" << "，协议:"
                         << protocol << "，HTTP:" << status << "，消息:" << message;
            } else {
                int matched = 0;
                int unmatched = 0;
                for (const QJsonValue& element : results) {
                    // A null element, one that is not an object and one without a numeric id all
                    // come out as 0, which counts as unmatched.
                    const int id = element.isNull() ? 0 : element.toObject().value(QLatin1String("id")).toInt();
                    if (id < 1) {
                        ++unmatched;
                    } else {
                        context->matchedIds.append(id);
                        ++matched;
                    }
                }
                // Items the reply left out are unmatched too. For a batch of 20 answered by 17
                // results, 2 of them null, 15 are matched and 2 + 3 = 5 unmatched.
                if (results.size() < size)
                    unmatched += size - int(results.size());
                context->matchedCount += matched;
                context->failedCount += unmatched;
                qDebug() << "[批量搜索] 第" << batchNo << "/" << batchCount << "批完成" << "，协议:" << protocol
                         << "，HTTP:" << status << "，本批匹配" << matched << "首，未匹配" << unmatched << "首"
                         << "，累计匹配" << context->matchedCount << "首";
            }
            // The totals must be complete before this call, since after the last batch it answers
            // the caller straight away. Otherwise it only sends the next request and returns; that
            // reply finishes from the event loop, so a long run does not deepen the stack.
            if (step)
                (*step)();
        });
    };
    (*step)();
}
