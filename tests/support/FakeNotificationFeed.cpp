/*
 * Holds a list of notifications in memory and answers HTTP routes from it: paged reads, read
 * marks, a live event stream and a push. The routes call page(), markRead() and push() on one
 * shared list, whose ids ascend because items are only appended. A stream request leaves its
 * exchange open in m_streams, and a later push() writes to it. The route handlers capture the
 * feed, so it must outlive the service's use of them.
 */
#include "support/FakeNotificationFeed.h"

#include "support/FakeAccountRoutes.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

// Has no zone and no fraction, so two notes made within one second carry equal times; order them
// by id.
const QString kTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

QJsonObject note(int id, const QString& title, const QString& body, const QDateTime& at, bool read)
{
    return {{QStringLiteral("id"), id},
            {QStringLiteral("title"), title},
            {QStringLiteral("body"), body},
            {QStringLiteral("createdAt"), at.toString(kTimeFormat)},
            {QStringLiteral("read"), read}};
}

// A whole-number query item above 0, or 0.
int positive(const FakeRequest& request, const QString& name)
{
    // A missing item, text such as "abc", a negative number and a value too large for int all give
    // 0, which page() reads as "not given".
    bool ok = false;
    const int value = request.query.queryItemValue(name).toInt(&ok);
    return ok && value > 0 ? value : 0;
}

} // namespace

FakeNotificationFeed::FakeNotificationFeed(int count, int unread, const QDateTime& now, QObject* parent)
    : QObject(parent)
{
    static const QStringList titles{QStringLiteral("评论回复"), QStringLiteral("系统通知"), QStringLiteral("新歌上架"),
                                    QStringLiteral("会员提醒")};
    static const QStringList bodies{QStringLiteral("有人回复了你在《晨光》下的评论：好听！"),
                                    QStringLiteral("服务将于今晚 02:00 维护 30 分钟。"),
                                    QStringLiteral("演示乐队发布了新歌《Low Tide》。"), QString()};
    for (int id = 1; id <= count; ++id) {
        // Titles and bodies are picked by the same index, so both lists need the same length. Id 1
        // takes index 1, id 4 wraps to index 0.
        const int kind = id % int(titles.size());
        // With count 30 and unread 6, ids 1 to 24 are read and 25 to 30 unread; id 30 is stamped
        // now and id 29 37 minutes earlier.
        m_items.append(note(id, QStringLiteral("%1 #%2").arg(titles.at(kind)).arg(id), bodies.at(kind),
                            now.addSecs(-qint64(count - id) * 37 * 60), id <= count - unread));
    }
}

int FakeNotificationFeed::unread() const
{
    int n = 0;
    for (const QJsonObject& item : m_items)
        n += item.value(QStringLiteral("read")).toBool() ? 0 : 1;
    return n;
}

int FakeNotificationFeed::openStreams() const
{
    int n = 0;
    // The pointer is null once the exchange is deleted, and closed streams stay listed until the
    // next push(), so both are tested here.
    for (const QPointer<FakeExchange>& stream : m_streams)
        n += stream && stream->clientConnected() ? 1 : 0;
    return n;
}

QJsonObject FakeNotificationFeed::page(const FakeRequest& request) const
{
    const int since = positive(request, QStringLiteral("since"));
    const int before = positive(request, QStringLiteral("before"));
    const int asked = positive(request, QStringLiteral("limit"));
    // A limit of 0 or none gives 20, and 80 is cut to 50.
    const int limit = qMin(asked > 0 ? asked : kDefaultLimit, kMaxLimit);
    QJsonArray items;
    bool more = false;
    for (auto it = m_items.crbegin(); it != m_items.crend(); ++it) {
        const int id = it->value(QStringLiteral("id")).toInt();
        // Both bounds are exclusive: since=5 and before=9 leave ids 8, 7 and 6.
        if ((since > 0 && id <= since) || (before > 0 && id >= before))
            continue;
        // Tested after the filter, so hasMore is true only if a further matching item exists. With
        // ids 1 to 30 and limit 20, the page holds 30 to 11 and id 10 sets it; before=11 then
        // returns 10 to 1 with hasMore false.
        if (items.size() == limit) {
            more = true;
            break;
        }
        items.append(*it);
    }
    // The unread count covers the whole feed, not just this page.
    return {{QStringLiteral("items"), items}, {QStringLiteral("hasMore"), more}, {QStringLiteral("unread"), unread()}};
}

QJsonObject FakeNotificationFeed::markRead(const QJsonObject& body)
{
    // Anything but an array also turns into an empty list here and would mark everything read, so
    // the route checks the type first. Unknown ids are ignored.
    const QJsonArray ids = body.value(QStringLiteral("ids")).toArray();
    for (QJsonObject& item : m_items) {
        if (ids.isEmpty() || ids.contains(item.value(QStringLiteral("id"))))
            item.insert(QStringLiteral("read"), true);
    }
    return {{QStringLiteral("unread"), unread()}};
}

QJsonObject FakeNotificationFeed::push(const QString& title, const QString& body)
{
    const int id = m_items.isEmpty() ? 1 : m_items.last().value(QStringLiteral("id")).toInt() + 1;
    const QJsonObject item = note(id, title, body, QDateTime::currentDateTime(), false);
    m_items.append(item);
    const QByteArray data = QJsonDocument(item).toJson(QJsonDocument::Compact);
    // Must run before the loop below, which dereferences each pointer without a null test.
    m_streams.removeIf([](const QPointer<FakeExchange>& s) { return !s || !s->clientConnected(); });
    for (const QPointer<FakeExchange>& stream : std::as_const(m_streams))
        stream->writeEvent("message", data);
    Q_EMIT pushed(item);
    return item;
}

void FakeNotificationFeed::install(FakeMusicService& service)
{
    const auto guarded = [](std::function<void(FakeExchange*)> handler) {
        // The returned lambda keeps its own copy of the handler, as it runs long after guarded()
        // has returned.
        return [handler](FakeExchange* ex) {
            if (!FakeAccountRoutes::isSignedIn(ex->request()))
                ex->respond(FakeResponse::fail(401, QStringLiteral("未登录")));
            else
                handler(ex);
        };
    };
    service.on("GET", QStringLiteral("/api/user/notifications"),
               guarded([this](FakeExchange* ex) { ex->respond(FakeResponse::ok(page(ex->request()))); }));
    service.on("POST", QStringLiteral("/api/user/notifications/read"), guarded([this](FakeExchange* ex) {
                   const QJsonObject body = ex->request().json();
                   if (!body.value(QStringLiteral("ids")).isArray()) {
                       ex->respond(FakeResponse::fail(400, QStringLiteral("ids 必须是数组")));
                       return;
                   }
                   ex->respond(FakeResponse::ok(markRead(body)));
               }));
    service.on("GET", QStringLiteral("/api/user/notifications/stream"), guarded([this](FakeExchange* ex) {
                   ex->beginStream();
                   // latestId is 0 for an empty feed; otherwise a client can pass it as "since" to
                   // list what came later.
                   const int latest = m_items.isEmpty() ? 0 : m_items.last().value(QStringLiteral("id")).toInt();
                   ex->writeEvent("ready", QJsonDocument(QJsonObject{{QStringLiteral("unread"), unread()},
                                                                     {QStringLiteral("latestId"), latest}})
                                               .toJson(QJsonDocument::Compact));
                   // Added only after "ready" is written, so no "message" event can precede it.
                   // The exchange is not finished here, which keeps the stream open.
                   m_streams.append(ex);
               }));
    service.on("POST", QStringLiteral("/api/demo/notifications/push"), [this](FakeExchange* ex) {
        const QJsonObject body = ex->request().json();
        const QString title = body.value(QStringLiteral("title")).toString().trimmed();
        // The title is trimmed first, so one of spaces alone gets 400; a missing body is stored as
        // an empty string.
        if (title.isEmpty()) {
            ex->respond(FakeResponse::fail(400, QStringLiteral("title is required")));
            return;
        }
        ex->respond(FakeResponse::ok(push(title, body.value(QStringLiteral("body")).toString())));
    });
}
