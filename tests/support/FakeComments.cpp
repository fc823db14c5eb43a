/*
 * Builds comment records as JSON and wraps them into page replies, either as one fixed demo page
 * or as a generated thread of any length. comment() makes a record and withReplyTo() adds the
 * addressee to it, so a reply is made by nesting the two and then handing the list to its parent.
 * page() puts the finished list into the reply. serveGenerated() connects this to a route and
 * generates the asked page anew for each request.
 */
#include "support/FakeComments.h"

QJsonObject FakeComments::comment(int id, int userId, const QString& nickname, const QString& content,
                                  const QString& createdAt, bool canDelete, const QJsonArray& replies)
{
    QJsonObject c{{QStringLiteral("id"), id},
                  {QStringLiteral("content"), content},
                  {QStringLiteral("createdAt"), createdAt},
                  {QStringLiteral("canDelete"), canDelete}};
    // Optional parts are left out and not sent empty, so clients meet records without "user" or
    // "replies". An empty createdAt, in contrast, is still sent.
    if (userId != 0)
        c.insert(QStringLiteral("user"), QJsonObject{{QStringLiteral("id"), userId}, {QStringLiteral("nickname"), nickname}});
    if (!replies.isEmpty())
        c.insert(QStringLiteral("replies"), replies);
    return c;
}

QJsonObject FakeComments::withReplyTo(QJsonObject comment, const QString& nickname)
{
    comment.insert(QStringLiteral("replyToUser"), QJsonObject{{QStringLiteral("nickname"), nickname}});
    return comment;
}

QString FakeComments::timeAgo(qint64 secondsAgo)
{
    return QDateTime::currentDateTime().addSecs(-secondsAgo).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// "total" counts just the top-level comments in this reply, while the caller gives "totalComments"
// for the whole thread.
FakeResponse FakeComments::page(const QJsonArray& comments, bool hasMore, int totalComments)
{
    return FakeResponse::ok(QJsonObject{{QStringLiteral("comments"), comments},
                                        {QStringLiteral("hasMore"), hasMore},
                                        {QStringLiteral("total"), comments.size()},
                                        {QStringLiteral("totalComments"), totalComments}});
}

QJsonArray FakeComments::generatedPage(int page, int perPage, int repliesEach)
{
    QJsonArray list;
    // Each comment reserves one id for itself and one for each reply, which keeps ids unique
    // across pages. With 10 per page and 2 replies each, the stride is 3: page 2 starts at 10 * 3
    // + 1 = 31, its replies are 32 and 33, and the next comment is 34.
    const int stride = repliesEach + 1;
    for (int i = 0; i < perPage; ++i) {
        const int base = ((page - 1) * perPage + i) * stride + 1;
        QJsonArray replies;
        for (int r = 1; r <= repliesEach; ++r) {
            replies.append(withReplyTo(comment(base + r, base + r, QStringLiteral("回复者 %1").arg(base + r),
                                               QStringLiteral("第 %1 条回复").arg(r), timeAgo(90 * r)),
                                       QStringLiteral("用户 %1").arg(base)));
        }
        // Every fifth comment, starting with the first on the page, can be deleted, so both kinds
        // appear. Comments age by an hour each down the page.
        list.append(comment(base, base, QStringLiteral("用户 %1").arg(base),
                            QStringLiteral("第 %1 页第 %2 条评论，写得稍微长一点，好让它折成两行显示在卡片里。")
                                .arg(page)
                                .arg(i + 1),
                            timeAgo(3600 * (i + 1)), i % 5 == 0, replies));
    }
    return list;
}

void FakeComments::serveGenerated(FakeMusicService& service, int pages, int perPage, int repliesEach)
{
    service.on("GET", QStringLiteral("/api/comments"), [pages, perPage, repliesEach](FakeExchange* ex) {
        // A missing or unreadable page number converts to 0 and is raised to 1, so it gets the
        // first page.
        const int page = qMax(1, ex->request().query.queryItemValue(QStringLiteral("page")).toInt());
        // With 3 pages, page 2 announces more, page 3 does not, and page 4 is an empty list.
        const QJsonArray list = page <= pages ? generatedPage(page, perPage, repliesEach) : QJsonArray();
        // The class name is needed because the local number `page` hides the method.
        ex->respond(FakeComments::page(list, page < pages, pages * perPage));
    });
}

FakeResponse FakeComments::demoPage()
{
    // The second reply covers the empty cases: user id 0 drops "user", the time is empty, and
    // "replyToUser" is present with an empty nickname. The total of 5 below is the three top-level
    // comments plus these two replies.
    const QJsonArray replies{
        withReplyTo(comment(3, 12, QStringLiteral("<i>斜体</i>昵称"), QStringLiteral("同感 <a href=\"https://example.invalid\">链接</a>"),
                            timeAgo(45)),
                    QStringLiteral("听众")),
        withReplyTo(comment(4, 0, QString(), QStringLiteral("没有署名的回复"), QString()), QString())};
    return page(QJsonArray{comment(1, 11, QStringLiteral("听众"), QStringLiteral("好听 <b>不是粗体</b>"), timeAgo(600), false,
                                   replies),
                           comment(2, 13,
                                   QStringLiteral("一个名字特别特别长的听众朋友来自很远很远的地方"),
                                   QStringLiteral("这是一段很长的中文评论，用来看看卡片怎样折行：晨光里的旋律像一条慢慢流淌的"
                                                  "小河，从窗外一直流到耳朵里，再流进心里，让人想起很多很多年前的那个夏天。"),
                                   timeAgo(3 * 86400), true),
                           comment(5, 14, QStringLiteral("老听众"), QStringLiteral("一年前的评论"),
                                   QStringLiteral("2025-01-01 08:30:00"))},
                false, 5);
}
