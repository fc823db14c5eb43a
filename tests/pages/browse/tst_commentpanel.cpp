/*
 * Runs the comment drawer against a fake HTTP service and checks what it shows and what it sends.
 * A test registers answers on m_service, builds a Host with window, client and panel, opens a
 * track, and waits with QTRY macros, since replies arrive through the event loop. Host turns the
 * drawer's widgets into cards, texts and buttons the tests can compare. Handlers that keep an
 * exchange instead of answering it let a test act while a request is outstanding. Sign-in and
 * theme are shared by the process, so init() resets the first and the tests that change the theme
 * set it back.
 */
#include "app/ApiBase.h"
#include "app/ThemeManager.h"
#include "app/UserManager.h"
#include "pages/browse/CommentCardFrame.h"
#include "pages/browse/CommentPanel.h"
#include "service/ApiClient.h"
#include "support/ColourContrast.h"
#include "support/FakeComments.h"
#include "support/FakeMusicCatalogue.h"
#include "support/FakeMusicService.h"
#include "support/TestSession.h"

#include <QAccessible>
#include <QLabel>
#include <QLayout>
#include <QNetworkReply>
#include <QPointer>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScreen>
#include <QTextEdit>
#include <QtTest>

#include <cmath>

namespace {

// The service client, with its network manager in reach so that a test can
// wait until a reply has been handled.
struct ProbeClient : ApiClient
{
    // Returns a pointer, because QSignalSpy needs the object itself to watch its finished()
    // signal.
    QNetworkAccessManager* network() { return &manager(); }
};

// One comment as the list shows it: a top-level card (part 0) or one of the
// replies drawn inside it.
struct Card
{
    // Borrowed from the list. A reload deletes the old frames, so tests fetch their cards again
    // after one or hold a QPointer.
    CommentCardFrame* frame = nullptr;
    int part = 0;
    const CommentCardFrame::Content& content() const { return frame->content(part); }
};

// A shown host with the drawer on it, as the main window hosts it.
struct Host
{
    // Window and client stand before the panel because members are built in this order and the
    // panel takes both. The window owns the panel as its child.
    QWidget window;
    ProbeClient client;
    CommentPanel* panel;

    Host()
        : panel(new CommentPanel(&client, &window))
    {
        // The geometry checks rest on this size: with a drawer 400 wide, an open one stands at x =
        // 500.
        window.resize(900, 600);
        window.show();
    }

    // This and the accessors below find widgets by object name at each call, so renaming an object
    // in the panel makes them return null.
    QLabel* status() const { return panel->findChild<QLabel*>(QStringLiteral("cmtStatus")); }
    // An empty result means that no status is showing. Visibility is judged within the panel, so
    // the text can be read before the drawer is opened.
    QString statusText() const { return status()->isVisibleTo(panel) ? status()->text() : QString(); }
    QLabel* countLabel() const { return panel->findChild<QLabel*>(QStringLiteral("cmtCount")); }
    QTextEdit* edit() const { return panel->findChild<QTextEdit*>(QStringLiteral("cmtInput")); }
    QPushButton* submit() const { return panel->findChild<QPushButton*>(QStringLiteral("cmtSubmit")); }
    QPushButton* loadMore() const { return panel->findChild<QPushButton*>(QStringLiteral("cmtLoadMore")); }
    QLabel* counter() const { return panel->findChild<QLabel*>(QStringLiteral("cmtCounter")); }
    QLabel* loginHint() const { return panel->findChild<QLabel*>(QStringLiteral("cmtLoginHint")); }
    QWidget* inputBox() const { return panel->findChild<QWidget*>(QStringLiteral("cmtInputBox")); }
    QLabel* replyLabel() const { return panel->findChild<QLabel*>(QStringLiteral("cmtReplyLabel")); }

    // The rows the list holds now (rows being deleted are out of its layout).
    QList<QWidget*> rows() const
    {
        QList<QWidget*> out;
        QLayout* layout = panel->findChild<QWidget*>(QStringLiteral("cmtList"))->layout();
        for (int i = 0; i < layout->count(); ++i) {
            // Layout items without a widget, such as spacers, are skipped.
            if (QWidget* w = layout->itemAt(i)->widget())
                out << w;
        }
        return out;
    }
    // The comments of the current rows, each top-level comment before its
    // replies.
    QList<Card> cardList() const
    {
        QList<Card> out;
        for (QWidget* row : rows()) {
            // Rows that are not comment cards are passed over, so the index of a Card need not
            // match its row.
            if (auto* card = dynamic_cast<CommentCardFrame*>(row)) {
                for (int part = 0; part < card->partCount(); ++part)
                    out << Card{card, part};
            }
        }
        return out;
    }
    QStringList contents() const
    {
        QStringList texts;
        for (const Card& card : cardList())
            texts << card.content().text;
        return texts;
    }
    int cards() const
    {
        // Counted once shown, so that they take clicks.
        QWidget* list = panel->findChild<QWidget*>(QStringLiteral("cmtList"));
        int n = 0;
        // Replies count as well, each by the visibility of the card that draws it. A comment with
        // one reply gives 2.
        for (const Card& card : cardList())
            n += card.frame->isVisibleTo(list) ? 1 : 0;
        return n;
    }
    QList<Card> deletable() const
    {
        QList<Card> out;
        for (const Card& card : cardList()) {
            // A null rectangle says that this part has no delete button.
            if (!card.frame->deleteButtonRect(card.part).isNull())
                out << card;
        }
        return out;
    }
};

void clickReply(const Card& card)
{
    // Buttons are areas of the card, given in its own coordinates, so the click goes to the card
    // at the centre of that area.
    QTest::mouseClick(card.frame, Qt::LeftButton, {}, card.frame->replyButtonRect(card.part).center());
}

void clickDelete(const Card& card)
{
    QTest::mouseClick(card.frame, Qt::LeftButton, {}, card.frame->deleteButtonRect(card.part).center());
}

// The centre of a comment's avatar picture (opaque there), 0 without one.
QRgb centre(const Card& card)
{
    // Converted first, so that the colour can be compared bit by bit. An opaque pixel has a full
    // alpha and can't be mistaken for the 0 of a missing picture.
    const QImage image = card.frame->avatar(card.part).toImage().convertToFormat(QImage::Format_ARGB32);
    return image.isNull() ? 0 : image.pixel(image.width() / 2, image.height() / 2);
}

QRgb avatarOf(int userId)
{
    // The fake catalogue gives each user id a colour, so a pixel tells whose avatar a card shows.
    return FakeMusicCatalogue::avatarColour(userId).rgb();
}

// Types `text` into the edit key by key, as a user would.
void type(QWidget* edit, const QString& text)
{
    // The character travels as the event's text, which also covers Chinese. Each UTF-16 unit is
    // sent as its own event, so emoji are inserted as a whole elsewhere.
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

QJsonArray oneComment(const QString& content, int userId = 7, bool canDelete = false)
{
    // The id is always 1, which the delete test later expects in the request.
    return QJsonArray{FakeComments::comment(1, userId, QStringLiteral("甲"), content, FakeComments::timeAgo(10), canDelete)};
}

// Where the keyboard is: "row R action A: NAME", with the row of the list,
// the action of the card and the name its accessible button carries.
QString keyboardOn(const Host& host)
{
    auto* card = dynamic_cast<CommentCardFrame*>(QApplication::focusWidget());
    // Says where the focus went instead of returning a bare failure, so that QCOMPARE prints it.
    if (!card)
        return QStringLiteral("not on a card but on %1")
            .arg(QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QStringLiteral("nothing"));
    // The card holds the keyboard focus as one widget. Which of its buttons has it can be read
    // through the accessible child only.
    QAccessibleInterface* focused = QAccessible::queryAccessibleInterface(card)->focusChild();
    if (!focused || focused->role() != QAccessible::Button || !focused->state().focused)
        return QStringLiteral("on a card without a focused button");
    // The action number runs over the whole card, replies included: for a comment with one
    // deletable reply, 0 and 1 are the two reply buttons and 2 is the delete button.
    return QStringLiteral("row %1 action %2: %3")
        .arg(host.rows().indexOf(card))
        .arg(card->focusedAction())
        .arg(focused->text(QAccessible::Name));
}

// The names of a card's accessible buttons, in order.
QStringList buttonNames(CommentCardFrame* card)
{
    QStringList names;
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(card);
    for (int i = 0; i < iface->childCount(); ++i) {
        // Children with other roles are left out, so the list holds what Tab can press.
        if (iface->child(i)->role() == QAccessible::Button)
            names << iface->child(i)->text(QAccessible::Name);
    }
    return names;
}

} // namespace

class TestCommentPanel : public QObject
{
    Q_OBJECT

    FakeMusicService m_service;

    int commentGets() const
    {
        int n = 0;
        // Posts and deletes go to the same path, so the method has to be checked as well.
        for (const FakeRequest& r : m_service.requestsTo(QStringLiteral("/api/comments")))
            n += r.method == "GET" ? 1 : 0;
        return n;
    }
    int avatarGets(int userId) const
    {
        return int(m_service.requestsTo(QStringLiteral("/api/user/avatar/%1").arg(userId)).size());
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The server must be listening before its address is handed to the client side as the API
        // base.
        QVERIFY(m_service.listen());
        Theme::setApiBase(m_service.baseUrl().toString());
    }

    void init()
    {
        // Reset comes before install(), which puts the default answers in place. Routes that a
        // test registers afterwards take precedence over these.
        m_service.reset();
        FakeMusicCatalogue::install(m_service);
        // Every test begins signed out, and those that write or delete sign in themselves.
        TestSession::signIn(QString());
    }

    // Opening slides in once; an open drawer at its place runs no slide; a
    // hidden closed one emits nothing; a parentless one closes at once.
    void slides()
    {
        Host host;
        QSignalSpy closed(host.panel, &CommentPanel::drawerClosed);
        host.panel->closeDrawer();
        // Closing a drawer that was never opened is no change, so it must not be reported.
        QCOMPARE(closed.count(), 0);

        host.panel->openDrawer();
        QVERIFY(host.panel->isOpen());
        // The running slide is a child of the panel and is deleted at its end, so finding one or
        // not tells whether the drawer is moving.
        QVERIFY(host.panel->findChild<QPropertyAnimation*>());
        QTRY_COMPARE(host.panel->geometry(), QRect(500, 0, 400, 600));
        QTRY_VERIFY(!host.panel->findChild<QPropertyAnimation*>());
        host.panel->openDrawer();
        QVERIFY(!host.panel->findChild<QPropertyAnimation*>());

        host.window.resize(1000, 700);
        host.panel->syncToHost();
        // Compared without waiting: following a resized host is immediate, with the x taken from
        // 1000 − 400.
        QCOMPARE(host.panel->geometry(), QRect(600, 0, 400, 700));

        host.panel->closeDrawer();
        // The state flips at once, while the drawer stays visible until the slide ends.
        // drawerClosed comes after that.
        QVERIFY(!host.panel->isOpen());
        QVERIFY(host.panel->isVisible()); // sliding out
        QVERIFY(closed.wait());
        QVERIFY(!host.panel->isVisible());
        // A closed drawer is parked just beyond the right edge, so that the next opening slides in
        // from there.
        QCOMPARE(host.panel->geometry(), QRect(1000, 0, 400, 700));

        // An open interrupting a close slide keeps the drawer.
        host.panel->openDrawer();
        QTRY_COMPARE(host.panel->geometry(), QRect(600, 0, 400, 700));
        host.panel->closeDrawer();
        // Called while the close slide is still running. The old slide must not finish its work
        // later, which would hide the reopened drawer and raise the count to 2.
        host.panel->openDrawer();
        QTRY_COMPARE(host.panel->geometry(), QRect(600, 0, 400, 700));
        QVERIFY(host.panel->isVisible());
        QCOMPARE(closed.count(), 1);

        ApiClient client;
        CommentPanel lone(&client, nullptr);
        QSignalSpy loneClosed(&lone, &CommentPanel::drawerClosed);
        lone.openDrawer();
        // Without a parent there is nothing to slide over, so it doesn't open, and closing reports
        // at once without an animation.
        QVERIFY(!lone.isOpen());
        lone.closeDrawer();
        QCOMPARE(loneClosed.count(), 1);
        QVERIFY(lone.isHidden());
    }

    // Track 0 and local tracks show their texts and send nothing; the same id
    // neither clears nor reloads; the count follows first pages only.
    void tracksAndCount()
    {
        // Three pages of two comments with one reply each. The total counts the 6 top-level
        // comments, while every page adds 2 · 2 = 4 cards.
        FakeComments::serveGenerated(m_service, 3, 2, 1);
        Host host;
        QSignalSpy counts(host.panel, &CommentPanel::commentCountChanged);
        // No track has been set yet, so this takes the same path as track 0.
        host.panel->reload();
        QCOMPARE(host.statusText(), QStringLiteral("暂无歌曲信息"));
        host.panel->showMusicComments(-12);
        QCOMPARE(host.statusText(), QStringLiteral("本地歌曲暂不支持评论"));
        // Negative ids are local tracks. Neither they nor the missing track may reach the service.
        QCOMPARE(commentGets(), 0);

        host.panel->openFor(1);
        QVERIFY(counts.wait());
        QCOMPARE(counts.first().first().toInt(), 6);
        QCOMPARE(host.countLabel()->text(), QStringLiteral("共 6 条评论"));
        QTRY_COMPARE(host.cards(), 4);
        QCOMPARE(host.statusText(), QString());

        host.panel->showMusicComments(1);
        // Compared at once: asking for the track already shown must not send a second request.
        QCOMPARE(commentGets(), 1);
        QCOMPARE(host.cards(), 4);

        QVERIFY(host.loadMore()->isVisible());
        QTest::mouseClick(host.loadMore(), Qt::LeftButton);
        // The text changes within the click itself, before an answer can arrive.
        QCOMPARE(host.loadMore()->text(), QStringLiteral("加载中…"));
        QTRY_COMPARE(host.cards(), 8);
        QCOMPARE(m_service.requestsTo(QStringLiteral("/api/comments")).last().query.queryItemValue(QStringLiteral("page")),
                 QStringLiteral("2"));
        QTest::mouseClick(host.loadMore(), Qt::LeftButton);
        QTRY_COMPARE(host.cards(), 12);
        QVERIFY(!host.loadMore()->isVisible()); // the last page
        // Further pages bring the total along too, but it is announced for first pages only.
        QCOMPARE(counts.count(), 1);
        QCOMPARE(host.countLabel()->text(), QStringLiteral("共 6 条评论"));

        host.panel->showMusicComments(-3);
        QCOMPARE(host.countLabel()->text(), QString());
        QCOMPARE(host.cards(), 0);
        QCOMPARE(counts.count(), 1);
        // One request for each of the three pages. The local track added none.
        QCOMPARE(commentGets(), 3);
    }

    void pageFailures_data()
    {
        QTest::addColumn<bool>("further");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        // The service's message wins and is shown with its tags as text. Without one, the fallback
        // differs between a first and a further page.
        QTest::newRow("first page, service message") << false << QStringLiteral("<b>服务维护</b>") << QStringLiteral("<b>服务维护</b>");
        QTest::newRow("first page, no message") << false << QString() << QStringLiteral("评论加载失败");
        QTest::newRow("further page, service message") << true << QStringLiteral("太快了") << QStringLiteral("太快了");
        QTest::newRow("further page, no message") << true << QString() << QStringLiteral("加载失败");
    }

    // A failed first page leaves the list empty; a failed further page keeps
    // the loaded cards and the load-more button under its status.
    void pageFailures()
    {
        QFETCH(bool, further);
        QFETCH(QString, message);
        QFETCH(QString, shown);
        // Without a message the body still says that the request failed, next to the 500 status,
        // so the panel has to supply its own text.
        const FakeResponse failure = message.isEmpty() ? FakeResponse::json({{QStringLiteral("success"), false}}, 500)
                                                       : FakeResponse::fail(500, message);
        if (further)
            m_service.onSequence("GET", QStringLiteral("/api/comments"),
                                 {FakeComments::page(oneComment(QStringLiteral("第一页")), true, 30), failure});
        else
            m_service.on("GET", QStringLiteral("/api/comments"), failure);
        Host host;
        QSignalSpy counts(host.panel, &CommentPanel::commentCountChanged);
        host.panel->openFor(5);
        if (further) {
            QTRY_COMPARE(host.cards(), 1);
            QTest::mouseClick(host.loadMore(), Qt::LeftButton);
        }
        QTRY_COMPARE(host.statusText(), shown);
        QCOMPARE(host.status()->textFormat(), Qt::PlainText);
        QCOMPARE(host.cards(), further ? 1 : 0);
        QCOMPARE(host.loadMore()->isVisible(), further);
        // The button must not stay in its loading state after a failure, or the page could not be
        // asked for again.
        QVERIFY(host.loadMore()->isEnabled());
        // A count is announced only when a first page arrived, which in the first two rows never
        // happens.
        QCOMPARE(counts.count(), further ? 1 : 0);
    }

    // A further page's cards join the list below the first page's, and the
    // whole list stands as a layout of all of them would: full width, each
    // card at its height, one gap apart, all inside the scrolled content.
    void furtherPageLaidOut()
    {
        // Full pages of 20 comments with 3 replies each: 20 · 4 = 80 cards on a page, drawn in 20
        // rows.
        FakeComments::serveGenerated(m_service, 2, CommentPanel::kPageSize, 3);
        Host host;
        host.panel->openFor(1);
        QTRY_COMPARE(host.cards(), 20 * 4);
        QTest::mouseClick(host.loadMore(), Qt::LeftButton);
        QTRY_COMPARE(host.cards(), 40 * 4);
        // Returns the first deviation as text, or nothing when all is in place. The retry below
        // waits for the layout with it, and a failure prints the row at fault.
        const auto problem = [&host]() -> QString {
            const QList<QWidget*> rows = host.rows();
            const QWidget* list = host.panel->findChild<QWidget*>(QStringLiteral("cmtList"));
            const QWidget* content = host.panel->findChild<QWidget*>(QStringLiteral("cmtScrollContent"));
            int y = 0;
            for (int i = 0; i < rows.size(); ++i) {
                const QWidget* row = rows.at(i);
                if (row->width() != list->width() || row->x() != 0)
                    return QStringLiteral("row %1 at x %2, %3 px wide").arg(i).arg(row->x()).arg(row->width());
                // A wrapped text needs a height that depends on the width, so the row must match
                // its height for the width it really has.
                if (row->height() != row->heightForWidth(row->width()))
                    return QStringLiteral("row %1 is %2 px high").arg(i).arg(row->height());
                if (row->y() != y)
                    return QStringLiteral("row %1 at y %2, not %3").arg(i).arg(row->y()).arg(y);
                // Each row starts 10 px below the one before: after a first row of 100 px the
                // second stands at 110.
                y += row->height() + 10;
            }
            // The last gap is taken off again, since no row follows it.
            if (list->y() + y - 10 > content->height())
                return QStringLiteral("the list runs out of the scrolled content");
            return QString();
        };
        QTRY_COMPARE(problem(), QString());
        // The cards 0 to 79 belong to the first page, so index 80 is the first comment of the
        // second.
        QCOMPARE(host.contents().value(80), QStringLiteral("第 2 页第 1 条评论，写得稍微长一点，好让它折成两行显示在卡片里。"));
    }

    // A further page outstanding while the user refreshes is dropped.
    void staleFurtherPageDropped()
    {
        // Weak pointers, since the exchanges belong to the service and may go while a test still
        // lists them.
        QList<QPointer<FakeExchange>> held;
        int calls = 0;
        m_service.on("GET", QStringLiteral("/api/comments"), [&](FakeExchange* ex) {
            ++calls;
            // The first request is answered at once. The further page and the refresh are both
            // kept waiting, so the test decides which answer comes first.
            if (calls == 1)
                ex->respond(FakeComments::page(oneComment(QStringLiteral("旧的第一页")), true, 40));
            else
                held << QPointer<FakeExchange>(ex);
        });
        Host host;
        host.panel->openFor(2);
        QTRY_COMPARE(host.contents(), QStringList{QStringLiteral("旧的第一页")});
        QTest::mouseClick(host.loadMore(), Qt::LeftButton);
        QTRY_COMPARE(held.size(), 1);
        QTest::mouseClick(host.panel->findChild<QPushButton*>(QStringLiteral("cmtRefresh")), Qt::LeftButton);
        // The refresh must be under way before the older request is answered, which puts
        // held.at(0) at the further page and held.at(1) at the new first page.
        QTRY_COMPARE(held.size(), 2);
        QSignalSpy handled(host.client.network(), &QNetworkAccessManager::finished);
        held.at(0)->respond(FakeComments::page(oneComment(QStringLiteral("过期的第二页")), false, 40));
        QVERIFY(handled.wait()); // the drawer had the reply when this returns
        // Proves that the late answer really came through, so the empty list below means the
        // drawer ignored it and not that it never arrived.
        QCOMPARE(handled.first().first().value<QNetworkReply*>()->url().query(), QStringLiteral("musicId=2&page=2&pageSize=20"));
        // Lets work that the answer may have queued run before the list is checked.
        QCoreApplication::processEvents();
        QCOMPARE(host.contents(), QStringList());
        QCOMPARE(host.statusText(), QStringLiteral("评论加载中…"));
        held.at(1)->respond(FakeComments::page(oneComment(QStringLiteral("新的第一页")), true, 41));
        QTRY_COMPARE(host.contents(), QStringList{QStringLiteral("新的第一页")});
        // The total comes from the refresh: 41, not the 40 of both older answers.
        QCOMPARE(host.countLabel()->text(), QStringLiteral("共 41 条评论"));
        QVERIFY(host.loadMore()->isEnabled());
    }

    void composerCut_data()
    {
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<QString>("kept");
        const QString emoji = QStringLiteral("😀");
        // The limit counts UTF-16 units, of which an emoji takes two.
        QTest::newRow("600 letters") << QString(600, QLatin1Char('a')) << QString(500, QLatin1Char('a'));
        QTest::newRow("blanks around 600 letters")
            << QStringLiteral("  ") + QString(600, QLatin1Char('b')) << QString(500, QLatin1Char('b'));
        // The emoji fills units 500 and 501. Cutting at 500 would leave half of it, so the text
        // ends at 499.
        QTest::newRow("emoji across the cut") << QString(499, QLatin1Char('c')) + emoji + QString(100, QLatin1Char('c'))
                                              << QString(499, QLatin1Char('c'));
        // Here the emoji fills units 499 and 500 and fits exactly, so it stays.
        QTest::newRow("emoji ending at the cut") << QString(498, QLatin1Char('d')) + emoji + QString(100, QLatin1Char('d'))
                                                 << QString(498, QLatin1Char('d')) + emoji;
    }

    // Long pastes are cut to 500 characters of the trimmed text, never
    // inside a surrogate pair.
    void composerCut()
    {
        QFETCH(QString, pasted);
        QFETCH(QString, kept);
        // Signed in first, because the box is hidden otherwise.
        TestSession::signIn(QStringLiteral("tk-1"));
        Host host;
        host.edit()->setFocus();
        host.edit()->insertPlainText(pasted);
        QCOMPARE(host.edit()->toPlainText(), kept);
        // The counter uses the same unit as the cut, so the row with the dropped emoji reads
        // 499/500.
        QCOMPARE(host.counter()->text(), QStringLiteral("%1/500").arg(kept.size()));
        QVERIFY(host.submit()->isEnabled());
    }

    // Signed out: the hint alone. Signed in: blanks keep submit disabled,
    // trailing blanks count but are not sent, and a second submit while
    // posting does nothing.
    void composerStates()
    {
        m_service.on("GET", QStringLiteral("/api/comments"), FakeComments::page(oneComment(QStringLiteral("x")), false, 1));
        QPointer<FakeExchange> post;
        // The post is kept unanswered, which holds the drawer in its submitting state for as long
        // as the test needs.
        m_service.on("POST", QStringLiteral("/api/comments"), [&post](FakeExchange* ex) { post = ex; });
        Host host;
        host.panel->openFor(3);
        QTRY_COMPARE(host.cards(), 1);
        QVERIFY(host.loginHint()->isVisible());
        QCOMPARE(host.loginHint()->text(), QStringLiteral("登录后即可发表评论与回复"));
        QVERIFY(!host.inputBox()->isVisible());
        // Signed out, a click on a card's reply button must not choose a reply target.
        clickReply(host.cardList().first());
        QVERIFY(!host.replyLabel()->isVisible());

        TestSession::signIn(QStringLiteral("tk-1"));
        QTRY_COMPARE(host.cards(), 1); // reloaded for the new sign-in
        QVERIFY(!host.loginHint()->isVisible());
        QVERIFY(host.inputBox()->isVisible());
        QCOMPARE(host.edit()->placeholderText(), QStringLiteral("说点什么吧…"));
        QCOMPARE(host.submit()->text(), QStringLiteral("发表"));
        // Blanks alone trim to nothing, so there would be nothing to post.
        type(host.edit(), QStringLiteral("   "));
        QVERIFY(!host.submit()->isEnabled());
        host.edit()->clear();
        type(host.edit(), QStringLiteral("好听  "));
        // The counter shows what is typed, 2 characters and 2 blanks. The body further down holds
        // the trimmed text.
        QCOMPARE(host.counter()->text(), QStringLiteral("4/500"));
        QVERIFY(host.submit()->isEnabled());

        QTest::mouseClick(host.submit(), Qt::LeftButton);
        QTRY_VERIFY(post);
        QCOMPARE(host.submit()->text(), QStringLiteral("提交中…"));
        QVERIFY(!host.submit()->isEnabled());
        QTest::mouseClick(host.submit(), Qt::LeftButton);
        // The loads before and after the sign-in make two, the first click one more. A second post
        // would give four.
        QCOMPARE(m_service.requestsTo(QStringLiteral("/api/comments")).size(), 3); // two gets, one post
        const QJsonObject body = post->request().json();
        QCOMPARE(body.value(QStringLiteral("content")).toString(), QStringLiteral("好听"));
        QCOMPARE(body.value(QStringLiteral("musicId")).toInt(), 3);
        // A comment of its own carries no parent at all, not a zero.
        QVERIFY(!body.contains(QStringLiteral("parentId")));
        QCOMPARE(post->request().header("Authorization"), QByteArrayLiteral("Bearer tk-1"));

        // Taken before the answer is released, so that the reload can be told from the earlier
        // loads.
        const int gets = commentGets();
        post->respond(FakeResponse::ok(QJsonObject{{QStringLiteral("id"), 9}}));
        QTRY_COMPARE(commentGets(), gets + 1); // the new comment comes with a reload
        QCOMPARE(host.edit()->toPlainText(), QString());
        QTRY_COMPARE(host.cards(), 1);
        QCOMPARE(host.submit()->text(), QStringLiteral("发表"));
    }

    // A failed post keeps the text and the reply target; replying to a reply
    // posts that reply's id as the parent.
    void replyToReply()
    {
        TestSession::signIn(QStringLiteral("tk-1"));
        const QJsonArray replies{FakeComments::comment(20, 8, QStringLiteral("<u>乙</u>"), QStringLiteral("回复内容"),
                                                       FakeComments::timeAgo(5)),
                                 FakeComments::comment(21, 9, QStringLiteral("丙"), QStringLiteral("深层"), QString(), false,
                                                       QJsonArray{FakeComments::comment(22, 10, QStringLiteral("丁"),
                                                                                        QStringLiteral("不显示"))})};
        m_service.on("GET", QStringLiteral("/api/comments"),
                     FakeComments::page(QJsonArray{FakeComments::comment(1, 7, QStringLiteral("甲"), QStringLiteral("顶层"),
                                                                         FakeComments::timeAgo(100), false, replies)},
                                        false, 3));
        // The first attempt is refused and the second accepted, with the same text and target, so
        // the test shows that a failure loses neither.
        m_service.onSequence("POST", QStringLiteral("/api/comments"),
                             {FakeResponse::fail(400, QStringLiteral("内容违规")), FakeResponse::ok()});
        Host host;
        host.panel->openFor(4);
        QTRY_COMPARE(host.cards(), 3);
        QCOMPARE(host.contents(), (QStringList{QStringLiteral("顶层"), QStringLiteral("回复内容"), QStringLiteral("深层")}));

        const QList<Card> cards = host.cardList();
        QCOMPARE(cards.size(), 3);
        QVERIFY(!cards.at(1).frame->replyButtonRect(cards.at(1).part).isNull());
        // The card at index 1 is the first reply, id 20, and not the top-level comment.
        clickReply(cards.at(1));
        QVERIFY(host.replyLabel()->isVisible());
        // The name keeps its tags visible. The label and the placeholder name the same person.
        QCOMPARE(host.replyLabel()->text(), QStringLiteral("回复 @<u>乙</u>"));
        QCOMPARE(host.replyLabel()->textFormat(), Qt::PlainText);
        QCOMPARE(host.edit()->placeholderText(), QStringLiteral("回复 @<u>乙</u>"));
        QCOMPARE(host.submit()->text(), QStringLiteral("回复"));
        type(host.edit(), QStringLiteral("同意"));
        QTest::mouseClick(host.submit(), Qt::LeftButton);
        QTRY_COMPARE(host.statusText(), QStringLiteral("内容违规"));
        QCOMPARE(host.edit()->toPlainText(), QStringLiteral("同意"));
        QVERIFY(host.replyLabel()->isVisible());

        // Nothing is typed or chosen again between the two attempts.
        QTest::mouseClick(host.submit(), Qt::LeftButton);
        // One load, two posts and the reload after the accepted one.
        QTRY_COMPARE(m_service.requestsTo(QStringLiteral("/api/comments")).size(), 4);
        const QList<FakeRequest> posts = m_service.requestsTo(QStringLiteral("/api/comments"));
        QJsonObject body;
        for (const FakeRequest& r : posts) {
            // Each post overwrites the one before, so the accepted one remains.
            if (r.method == "POST")
                body = r.json();
        }
        QCOMPARE(body.value(QStringLiteral("parentId")).toInt(), 20);
        // Accepted posts clear the reply target, and the box invites a new comment again.
        QTRY_VERIFY(!host.replyLabel()->isVisible());
        QCOMPARE(host.edit()->placeholderText(), QStringLiteral("说点什么吧…"));
    }

    // Replies are drawn inside their top-level card, below its content, and
    // each answers the pointer on its own: the one under the pointer is
    // outlined, its time shows its own tooltip, its text turns selectable in
    // place, and its delete button deletes that reply.
    void repliesInsideCard()
    {
        TestSession::signIn(QStringLiteral("tk-1"));
        const QJsonArray replies{FakeComments::comment(30, 8, QStringLiteral("乙"), QStringLiteral("第一条回复"),
                                                       QStringLiteral("2020-05-06 07:08:09")),
                                 FakeComments::comment(31, 9, QStringLiteral("丙"), QStringLiteral("我自己的回复"),
                                                       QStringLiteral("2021-02-03 04:05:06"), true)};
        m_service.on("GET", QStringLiteral("/api/comments"),
                     FakeComments::page(QJsonArray{FakeComments::comment(1, 7, QStringLiteral("甲"), QStringLiteral("顶层"),
                                                                         FakeComments::timeAgo(100), false, replies)},
                                        false, 3));
        m_service.on("DELETE", QStringLiteral("/api/comments"), FakeResponse::ok());
        Host host;
        host.panel->openFor(4);
        QTRY_COMPARE(host.cards(), 3);
        // The drawer must have stopped, or the cards would slide away beneath the simulated
        // pointer.
        QTRY_COMPARE(host.panel->geometry(), QRect(500, 0, 400, 600));
        CommentCardFrame* frame = host.cardList().first().frame;
        // One top-level comment makes one row. Its replies are parts 1 and 2 of the same card.
        QCOMPARE(host.rows().size(), 1);
        QVERIFY(frame->partRect(1).top() > frame->replyButtonRect(0).bottom());
        QVERIFY(frame->partRect(2).top() > frame->partRect(1).bottom());
        QVERIFY(frame->rect().contains(frame->partRect(2)));
        // The indent is measured from the top-level avatar, since that is where the card's content
        // begins.
        QCOMPARE(frame->partRect(1).left() - frame->avatarRect(0).left(), CommentPanel::kReplyIndent);
        QCOMPARE(frame->avatarRect(2).width(), CommentPanel::kReplyAvatarSide);
        QCOMPARE(frame->fillAlpha(0), CommentCardFrame::kTopLevelAlpha);
        QCOMPARE(frame->fillAlpha(2), CommentCardFrame::kReplyAlpha);

        QTest::mouseMove(frame, frame->textRect(2).center());
        // The selectable label exists only while the pointer is over its part. Otherwise the text
        // is just painted.
        QTRY_VERIFY(frame->textLabel(2));
        // The reply lies within the top-level card, so the card counts as hovered together with
        // the reply, but the sibling does not.
        QVERIFY(frame->isHovered(0));
        QVERIFY(frame->isHovered(2));
        QVERIFY(!frame->isHovered(1));
        QVERIFY(!frame->textLabel(1));
        QCOMPARE(frame->textLabel(2)->text(), QStringLiteral("我自己的回复"));
        // The label must cover the painted text exactly, or the text would jump when the pointer
        // arrives.
        QCOMPARE(frame->textLabel(2)->geometry(), frame->textRect(2));
        QCOMPARE(frame->textLabel(2)->textInteractionFlags(), Qt::TextSelectableByMouse);
        QVERIFY(frame->toolTipAt(frame->timeRect(1).center()).contains(QStringLiteral("2020-05-06 07:08:09")));
        QVERIFY(frame->toolTipAt(frame->timeRect(2).center()).contains(QStringLiteral("2021-02-03 04:05:06")));

        // Just inside the corner of the first reply, so the hover has to go by the whole area and
        // not by the text.
        QTest::mouseMove(frame, frame->partRect(1).topLeft() + QPoint(3, 3));
        QTRY_VERIFY(frame->isHovered(1));
        QVERIFY(!frame->isHovered(2));

        // Only reply 31 was sent with permission to delete.
        QCOMPARE(host.deletable().size(), 1);
        clickDelete(host.deletable().first());
        QTRY_COMPARE(m_service.requestsTo(QStringLiteral("/api/comments")).size(), 3); // get, delete, reload
        // Index 1 is the delete, between the load and the reload, and it must name the reply's id
        // and not that of the card's top-level comment.
        QCOMPARE(m_service.requestsTo(QStringLiteral("/api/comments")).at(1).query.queryItemValue(QStringLiteral("id")),
                 QStringLiteral("31"));
    }

    // Delete goes out at once and reloads; a failure shows its status. A
    // sign-out reloads without delete buttons; a post from before a sign-in
    // change is dropped.
    void deleteAndSignInChanges()
    {
        TestSession::signIn(QStringLiteral("tk-1"));
        m_service.on("GET", QStringLiteral("/api/comments"), [](FakeExchange* ex) {
            // The answer depends on the token sent, so delete buttons vanish when the list is
            // loaded again under another sign-in.
            const bool mine = ex->request().header("Authorization") == "Bearer tk-1";
            ex->respond(FakeComments::page(oneComment(QStringLiteral("我的评论"), 7, mine), false, 1));
        });
        // The first delete succeeds. The second is refused without a message, which calls for the
        // panel's own text.
        m_service.onSequence("DELETE", QStringLiteral("/api/comments"),
                             {FakeResponse::ok(), FakeResponse::fail(403, QString())});
        QPointer<FakeExchange> post;
        m_service.on("POST", QStringLiteral("/api/comments"), [&post](FakeExchange* ex) { post = ex; });
        Host host;
        host.panel->openFor(6);
        QTRY_COMPARE(host.deletable().size(), 1);

        clickDelete(host.deletable().first());
        // The card is served again by the fake, so the list looks the same and the second request
        // is what shows the reload.
        QTRY_COMPARE(commentGets(), 2); // reloaded after the delete
        QCOMPARE(m_service.requestsTo(QStringLiteral("/api/comments")).at(1).query.queryItemValue(QStringLiteral("id")),
                 QStringLiteral("1"));
        QTRY_COMPARE(host.deletable().size(), 1);
        clickDelete(host.deletable().first());
        QTRY_COMPARE(host.statusText(), QStringLiteral("删除失败"));
        // A refused delete leaves the comment in the list.
        QCOMPARE(host.cards(), 1);

        type(host.edit(), QStringLiteral("换号前写的"));
        QTest::mouseClick(host.submit(), Qt::LeftButton);
        QTRY_VERIFY(post);
        // Signing out while the post is outstanding makes its answer belong to nobody.
        TestSession::signIn(QString());
        QTRY_COMPARE(host.cards(), 1);
        QCOMPARE(host.deletable().size(), 0);
        QVERIFY(host.loginHint()->isVisible());
        TestSession::signIn(QStringLiteral("tk-2"));
        QTRY_COMPARE(host.cards(), 1);
        QVERIFY(host.inputBox()->isVisible());
        QCOMPARE(host.submit()->text(), QStringLiteral("发表"));
        // The text is still there and the submitting state is gone, so the new user can post it.
        QVERIFY(host.submit()->isEnabled());
        // Read just before the old answer is released, so a reload caused by it would show.
        const int gets = commentGets();
        QSignalSpy postDone(post.data(), &FakeExchange::done);
        post->respond(FakeResponse::ok());
        // done may fire within respond() already, in which case waiting for another would time
        // out.
        QVERIFY(postDone.count() || postDone.wait());
        QTRY_COMPARE(host.cards(), 1);
        // A successful post normally empties the box and reloads. This one came too late and may
        // do neither.
        QCOMPARE(host.edit()->toPlainText(), QStringLiteral("换号前写的"));
        QCOMPARE(commentGets(), gets);
    }

    // Service texts stay plain text, and the content is selectable without links.
    void plainTexts()
    {
        // User id 0 and no name: the card falls back to the anonymous name and asks for no avatar.
        QJsonObject c = FakeComments::comment(1, 0, QString(), QStringLiteral("<a href=\"https://x.invalid\">点我</a>"),
                                              QStringLiteral("2020-01-02 03:04:05"));
        c.insert(QStringLiteral("ipRegion"), QStringLiteral("<i>火星</i>"));
        c = FakeComments::withReplyTo(c, QStringLiteral("<b>某人</b>"));
        QJsonObject emptyReplyTo = FakeComments::comment(2, 5, QStringLiteral("<b>粗</b>"), QStringLiteral("b"));
        // An addressee object without any fields must count as no addressee.
        emptyReplyTo.insert(QStringLiteral("replyToUser"), QJsonObject());
        m_service.on("GET", QStringLiteral("/api/comments"), FakeComments::page(QJsonArray{c, emptyReplyTo}, false, 2));
        Host host;
        host.panel->openFor(1);
        QTRY_COMPARE(host.cards(), 2);
        const QList<Card> cards = host.cardList();
        // The text becomes a selectable label of plain text once the pointer
        // is over it.
        CommentCardFrame* first = cards.first().frame;
        QVERIFY(!first->textLabel());
        const QPoint over = first->textRect().center();
        // Sent straight to the card, so the result doesn't depend on where the real pointer is,
        // and the label exists when sendEvent() returns.
        QMouseEvent move(QEvent::MouseMove, over, first->mapToGlobal(over), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(first, &move);
        QVERIFY(first->textLabel());
        QLabel* content = first->textLabel();
        QVERIFY(content->isVisible());
        QCOMPARE(content->text(), QStringLiteral("<a href=\"https://x.invalid\">点我</a>"));
        QCOMPARE(content->textFormat(), Qt::PlainText);
        QCOMPARE(content->textInteractionFlags(), Qt::TextSelectableByMouse);
        QCOMPARE(first->content().replyTo, QStringLiteral("@<b>某人</b>"));
        QCOMPARE(cards.at(1).content().replyTo, QString());
        QCOMPARE(first->content().region, QStringLiteral("<i>火星</i>"));
        // Older than a week, so the date is shown to the minute. The tooltip keeps the seconds.
        QCOMPARE(first->content().time, QStringLiteral("2020-01-02 03:04"));
        QVERIFY(first->toolTipAt(first->timeRect().center()).contains(QStringLiteral("2020-01-02 03:04:05")));
        QVERIFY(!first->toolTipAt(first->timeRect().center()).contains(QStringLiteral("<b>")));
        // The comment's text has no tooltip. Only the time does here.
        QCOMPARE(first->toolTipAt(first->textRect().center()), QString());
        QCOMPARE(first->content().nickname, QStringLiteral("匿名用户")); // no "user" at all
        QCOMPARE(cards.at(1).content().nickname, QStringLiteral("<b>粗</b>"));
        QCOMPARE(avatarGets(0), 0);
    }

    // A reply whose author has no name reads as the lookup's anonymous user,
    // one to an addressee without a name shows no "@": never a lone "@",
    // never "回复 @" without a name.
    void namelessUsers()
    {
        TestSession::signIn(QStringLiteral("tk-1"));
        const QJsonArray replies{
            FakeComments::withReplyTo(FakeComments::comment(2, 0, QString(), QStringLiteral("没有署名的回复"), QString()),
                                      QString()),
            FakeComments::withReplyTo(FakeComments::comment(3, 8, QStringLiteral("  "), QStringLiteral("空白名字"), QString()),
                                      QStringLiteral("乙"))};
        m_service.on("GET", QStringLiteral("/api/comments"),
                     FakeComments::page(QJsonArray{FakeComments::comment(1, 7, QStringLiteral("甲"), QStringLiteral("顶层"),
                                                                         QString(), false, replies)},
                                        false, 1));
        Host host;
        host.panel->openFor(5);
        QTRY_COMPARE(host.cardList().size(), 3);
        const QList<Card> cards = host.cardList();
        QCOMPARE(cards.at(1).content().nickname, QStringLiteral("匿名用户"));
        QCOMPARE(cards.at(1).content().replyTo, QString()); // no "@" without a name after it
        QCOMPARE(cards.at(2).content().nickname, QStringLiteral("匿名用户"));
        QCOMPARE(cards.at(2).content().replyTo, QStringLiteral("@乙"));
        clickReply(cards.at(1));
        QVERIFY(host.replyLabel()->isVisible());
        // The fallback name is used for the reply line as well, so the card and the box agree.
        QCOMPARE(host.replyLabel()->text(), QStringLiteral("回复 @匿名用户"));
        QCOMPARE(host.edit()->placeholderText(), QStringLiteral("回复 @匿名用户"));
    }

    // Tab and Shift+Tab leave the comment box and type nothing into it.
    void tabLeavesTheCommentBox()
    {
        TestSession::signIn(QStringLiteral("tk-1"));
        m_service.on("GET", QStringLiteral("/api/comments"), FakeComments::page(oneComment(QStringLiteral("x")), false, 1));
        Host host;
        // Qt reports a focus widget only while a window is active.
        QVERIFY(QTest::qWaitForWindowActive(&host.window));
        host.panel->openFor(3);
        QTRY_COMPARE(host.cards(), 1);
        host.edit()->setFocus(Qt::OtherFocusReason);
        type(host.edit(), QStringLiteral("好听"));
        QTest::keyClick(host.edit(), Qt::Key_Tab);
        QCOMPARE(host.edit()->toPlainText(), QStringLiteral("好听"));
        // After the box comes the submit button, which can take the focus because text has been
        // typed.
        QCOMPARE(QApplication::focusWidget(), host.submit());
        QTest::keyClick(host.submit(), Qt::Key_Tab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), host.edit());
        QTest::keyClick(host.edit(), Qt::Key_Tab, Qt::ShiftModifier);
        QCOMPARE(host.edit()->toPlainText(), QStringLiteral("好听"));
        // Going back from the box leads to whatever comes before it. What matters is that the key
        // moves on and inserts no tab.
        QVERIFY(QApplication::focusWidget() != host.edit());
    }

    void disabledSubmitReads_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }

    // The disabled "发表" still reads on the drawer in either look: its text
    // stands out from its own surface.
    void disabledSubmitReads()
    {
        QFETCH(bool, dark);
        Theme::ThemeManager* theme = Theme::ThemeManager::instance();
        theme->setMode(dark ? Theme::ThemeMode::Dark : Theme::ThemeMode::Light);
        // A failing check returns from the test at once. The guard restores the mode on that path
        // too.
        auto restore = qScopeGuard([theme] { theme->setMode(Theme::ThemeMode::System); });
        TestSession::signIn(QStringLiteral("tk-1"));
        m_service.on("GET", QStringLiteral("/api/comments"), FakeComments::page(oneComment(QStringLiteral("x")), false, 1));
        Host host;
        host.panel->openFor(3);
        QTRY_COMPARE(host.cards(), 1);
        // The picture is taken by window position, so the slide must be over.
        QTRY_VERIFY(!host.panel->findChild<QPropertyAnimation*>());
        QPushButton* submit = host.submit();
        QVERIFY(submit->isVisible());
        // Nothing has been typed, so the button is in the state under test.
        QVERIFY(!submit->isEnabled());
        QCOMPARE(submit->text(), QStringLiteral("发表"));

        // Taken from the screen. Widget positions are used as pixel positions, which holds at a
        // device pixel ratio of 1.
        const QImage shot = host.window.screen()->grabWindow(host.window.winId()).toImage();
        const QRect button(submit->mapTo(&host.window, QPoint(0, 0)), submit->size());
        // Font metrics give a rectangle around the baseline's origin, so it is moved until its
        // centre meets the button's.
        const QRect textArea = QFontMetrics(submit->font())
                                   .boundingRect(submit->text())
                                   .translated(button.center() - QFontMetrics(submit->font()).boundingRect(submit->text()).center());
        // The surface beside the text, and the text's strongest pixel.
        const QColor surface = shot.pixelColor(button.left() + 4, button.center().y());
        // Relative luminance as WCAG defines it: each channel is made linear first, then weighted
        // by how bright the eye sees it.
        const auto luminance = [](const QColor& c) {
            const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
            return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
        };
        const auto contrast = [&](const QColor& a, const QColor& b) {
            const double la = luminance(a), lb = luminance(b);
            // The lighter colour always goes on top, so the ratio starts at 1 for equal colours
            // and reaches 1.05 / 0.05 = 21 for black on white.
            return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
        };
        // Smoothed edges of the letters mix with the surface, so the strongest pixel is the one
        // that tells the text's own colour.
        double strongest = 1.0;
        for (int y = textArea.top(); y <= textArea.bottom(); ++y) {
            for (int x = textArea.left(); x <= textArea.right(); ++x) {
                // The text's rectangle may reach past the button, where other colours would be
                // mistaken for text.
                if (button.contains(x, y))
                    strongest = std::max(strongest, contrast(shot.pixelColor(x, y), surface));
            }
        }
        // Less than the 4.5 asked of active texts, because a disabled button is meant to look
        // fainter.
        QVERIFY2(strongest >= 2.5, qPrintable(QStringLiteral("text contrast %1 on %2").arg(strongest).arg(surface.name())));
    }

    void replyTextsRead_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }

    // Whom a reply answers ("@听众"), its time, the reply line over the comment box
    // and the box's counter read on what lies behind them (4.5:1) in either look.
    void replyTextsRead()
    {
        QFETCH(bool, dark);
        Theme::ThemeManager* theme = Theme::ThemeManager::instance();
        theme->setMode(dark ? Theme::ThemeMode::Dark : Theme::ThemeMode::Light);
        // Puts the mode back even when one of the many checks below ends the test early.
        auto restore = qScopeGuard([theme] { theme->setMode(Theme::ThemeMode::System); });
        TestSession::signIn(QStringLiteral("tk-1"));
        // The reply needs an addressee, or there would be no "@" text to measure.
        const QJsonArray replies{FakeComments::withReplyTo(
            FakeComments::comment(2, 8, QStringLiteral("乙"), QStringLiteral("回复内容"), FakeComments::timeAgo(5)),
            QStringLiteral("听众"))};
        m_service.on("GET", QStringLiteral("/api/comments"),
                     FakeComments::page(QJsonArray{FakeComments::comment(1, 7, QStringLiteral("听众"), QStringLiteral("顶层"),
                                                                         FakeComments::timeAgo(10), false, replies)},
                                        false, 1));
        Host host;
        host.panel->openFor(5);
        QTRY_COMPARE(host.cardList().size(), 2);
        QTRY_VERIFY(!host.panel->findChild<QPropertyAnimation*>());
        const Card reply = host.cardList().at(1);
        QCOMPARE(reply.content().replyTo, QStringLiteral("@听众"));
        // Brings up the reply line over the box, which is measured further down.
        clickReply(reply);
        QTRY_VERIFY(host.replyLabel()->isVisible());

        // Drawn once for all four texts, after the reply line is showing.
        const QImage shot = host.window.grab().toImage();
        // The card gives its areas in its own coordinates, so they are moved into the window's to
        // match the picture.
        const QRect replyTo(reply.frame->mapTo(&host.window, reply.frame->replyToRect(reply.part).topLeft()),
                            reply.frame->replyToRect(reply.part).size());
        // An empty area would hold no pixels to measure.
        QVERIFY(!replyTo.isEmpty());
        // The card just left of the name, in the gap after the nickname.
        const QColor card = shot.pixelColor(replyTo.left() - 3, replyTo.center().y());
        const double onCard = ColourContrast::strongestIn(shot, replyTo, card);
        QVERIFY2(onCard >= 4.5, qPrintable(QStringLiteral("%1 on %2").arg(onCard).arg(card.name())));
        // The reply's time, on the same card.
        const QRect time(reply.frame->mapTo(&host.window, reply.frame->timeRect(reply.part).topLeft()),
                         reply.frame->timeRect(reply.part).size());
        QVERIFY(!time.isEmpty());
        const double timeRatio = ColourContrast::strongestIn(shot, time, card);
        QVERIFY2(timeRatio >= 4.5, qPrintable(QStringLiteral("time %1 on %2").arg(timeRatio).arg(card.name())));
        QLabel* line = host.replyLabel();
        const QRect lineArea(line->mapTo(&host.window, QPoint(0, 0)), line->size());
        // The label's corner is free of letters and so gives the colour behind them.
        const QColor box = shot.pixelColor(lineArea.topLeft());
        const double onBox = ColourContrast::strongestIn(shot, lineArea, box);
        QVERIFY2(onBox >= 4.5, qPrintable(QStringLiteral("%1 on %2").arg(onBox).arg(box.name())));
        // The "0/500" counter in the same box.
        QLabel* counter = host.counter();
        QVERIFY(counter->isVisible() && !counter->text().isEmpty());
        const QRect counterArea(counter->mapTo(&host.window, QPoint(0, 0)), counter->size());
        // Measured separately from the reply line, so the check holds even if the two stand on
        // different colours.
        const QColor counterBox = shot.pixelColor(counterArea.topLeft());
        const double counterRatio = ColourContrast::strongestIn(shot, counterArea, counterBox);
        QVERIFY2(counterRatio >= 4.5,
                 qPrintable(QStringLiteral("counter %1 on %2").arg(counterRatio).arg(counterBox.name())));
    }

    void textLines_data()
    {
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("shown");
        QTest::newRow("line feeds") << QStringLiteral("one\ntwo\nthree\nfour") << QStringLiteral("one\ntwo\nthree\nfour");
        // CR LF and a lone CR both become one line feed, and blanks around the whole text go, so
        // four lines remain.
        QTest::newRow("CR LF, blanks around") << QStringLiteral("\r\n one\r\ntwo\r\nthree\rfour \n")
                                              << QStringLiteral("one\ntwo\nthree\nfour");
        // An empty line within the text is kept. Only those at the ends are trimmed.
        QTest::newRow("a blank line") << QStringLiteral("one\n\nthree\nfour") << QStringLiteral("one\n\nthree\nfour");
        QStringList many;
        // Ten lines too many: the first kMaxContentLines stay, and the ellipsis is added to the
        // last of them instead of taking a line of its own.
        for (int i = 1; i <= CommentPanel::kMaxContentLines + 10; ++i)
            many << QStringLiteral("line %1").arg(i);
        QTest::newRow("more lines than shown")
            << many.join(QLatin1Char('\n'))
            << many.mid(0, CommentPanel::kMaxContentLines).join(QLatin1Char('\n')) + QChar(0x2026);
    }

    // A card lays its text out line by line as its line feeds say, at the
    // height those lines need, and so does the selectable text.
    void textLines()
    {
        QFETCH(QString, content);
        QFETCH(QString, shown);
        m_service.on("GET", QStringLiteral("/api/comments"), FakeComments::page(oneComment(content), false, 1));
        Host host;
        host.panel->openFor(1);
        QTRY_COMPARE(host.cards(), 1);
        CommentCardFrame* card = host.cardList().first().frame;
        // The height follows from the width, so it settles only after the layout has run.
        QTRY_COMPARE(card->height(), card->heightForWidth(card->width()));
        QCOMPARE(card->content().text, shown);

        const QStringList lines = shown.split(QLatin1Char('\n'));
        QFont font = card->font();
        // Must match the size in which the card draws its text, since all the bands below are
        // computed from it.
        font.setPixelSize(13);
        const int lineHeight = qCeil(QFontMetricsF(font).height()); // lines stand on whole pixels
        const QRect text = card->textRect();
        // One pixel of play for rounding. A missing or an extra line would be off by a whole line
        // height.
        QVERIFY2(qAbs(text.height() - lines.size() * lineHeight) <= 1,
                 qPrintable(QStringLiteral("%1 px for %2 lines of %3 px").arg(text.height()).arg(lines.size()).arg(lineHeight)));
        QVERIFY(card->rect().contains(text));
        QVERIFY(text.bottom() < card->replyButtonRect().top());
        // Each line is drawn in its own band; a blank line stays blank.
        const QImage image = card->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        for (int i = 0; i < lines.size(); ++i) {
            const int top = text.top() + i * lineHeight;
            const int bottom = top + lineHeight - 1;
            bool ink = false;
            // The outermost pixel rows of the band are left out, so that strokes touching a
            // neighbouring line don't count.
            for (int y = top + 1; y < bottom && !ink; ++y) {
                for (int x = text.left(); x <= text.right() && !ink; ++x)
                    ink = qAlpha(image.pixel(x, y)) > 120;
            }
            // Ink is expected exactly where the line has text, which catches lines drawn in the
            // wrong band as well as missing ones.
            QVERIFY2(ink == !lines.at(i).isEmpty(), qPrintable(QStringLiteral("line %1").arg(i)));
        }

        // The selectable text shows the same lines, unclipped.
        const QPoint over = text.center();
        QMouseEvent move(QEvent::MouseMove, over, card->mapToGlobal(over), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(card, &move);
        QLabel* label = card->textLabel();
        QVERIFY(label);
        QCOMPARE(label->text(), shown);
        // Label and painted text share one rectangle, so the lines stay where they were.
        QCOMPARE(label->geometry(), text);
        QVERIFY2(label->heightForWidth(label->width()) <= label->height(),
                 qPrintable(QStringLiteral("needs %1 px, has %2").arg(label->heightForWidth(label->width())).arg(label->height())));
    }

    void keyboardActions_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("Return") << int(Qt::Key_Return);
        QTest::newRow("Enter") << int(Qt::Key_Enter);
        QTest::newRow("Space") << int(Qt::Key_Space);
    }

    // Tab goes from the header through every card's "回复" and "删除" in
    // reading order, Shift+Tab back; each is an accessible button named by
    // its text, and the key presses it.
    void keyboardActions()
    {
        QFETCH(int, key);
        TestSession::signIn(QStringLiteral("tk-1"));
        // The reply can be deleted but its top-level comment can't, so the first card has three
        // actions: two replies and one delete.
        const QJsonArray replies{FakeComments::comment(2, 8, QStringLiteral("乙"), QStringLiteral("回复内容"), QString(), true)};
        m_service.on("GET", QStringLiteral("/api/comments"),
                     FakeComments::page(QJsonArray{FakeComments::comment(1, 7, QStringLiteral("甲"), QStringLiteral("顶层"),
                                                                         QString(), false, replies),
                                                   FakeComments::comment(3, 9, QStringLiteral("丙"), QStringLiteral("我的"),
                                                                         QString(), true)},
                                        false, 3));
        // The delete is refused, so its message proves that the key sent it, and no reload
        // replaces the cards that have the focus.
        m_service.on("DELETE", QStringLiteral("/api/comments"), FakeResponse::fail(500, QStringLiteral("不行")));
        Host host;
        QVERIFY(QTest::qWaitForWindowActive(&host.window));
        host.panel->openFor(4);
        QTRY_COMPARE(host.cards(), 3);
        // Starts from the close button in the header, so that the next Tab enters the list at its
        // first action.
        const auto first = [&host] {
            auto* close = host.panel->findChild<QPushButton*>(QStringLiteral("cmtClose"));
            close->setFocus(Qt::OtherFocusReason);
            QTest::keyClick(close, Qt::Key_Tab);
        };
        const auto tab = [](Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
            // The receiver is looked up at every press, since the focus may have moved to another
            // card.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, modifiers);
        };

        first();
        QCOMPARE(keyboardOn(host), QStringLiteral("row 0 action 0: 回复"));
        tab();
        QCOMPARE(keyboardOn(host), QStringLiteral("row 0 action 1: 回复"));
        tab();
        QCOMPARE(keyboardOn(host), QStringLiteral("row 0 action 2: 删除"));
        tab();
        QCOMPARE(keyboardOn(host), QStringLiteral("row 1 action 0: 回复"));
        tab();
        QCOMPARE(keyboardOn(host), QStringLiteral("row 1 action 1: 删除"));
        // Two steps back from the last action: first to action 0 of row 1, then across the border
        // to the last action of row 0.
        tab(Qt::ShiftModifier);
        tab(Qt::ShiftModifier);
        QCOMPARE(keyboardOn(host), QStringLiteral("row 0 action 2: 删除"));
        QCOMPARE(buttonNames(host.cardList().first().frame), (QStringList{QStringLiteral("回复"), QStringLiteral("回复"),
                                                                          QStringLiteral("删除")}));
        QCOMPARE(buttonNames(host.cardList().last().frame), (QStringList{QStringLiteral("回复"), QStringLiteral("删除")}));

        // The key on the reply's "回复" replies to that reply.
        tab(Qt::ShiftModifier);
        QCOMPARE(keyboardOn(host), QStringLiteral("row 0 action 1: 回复"));
        // Sent to the card, which has to pass it to the action that is focused, here the one of
        // the reply.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
        QVERIFY(host.replyLabel()->isVisible());
        QCOMPARE(host.replyLabel()->text(), QStringLiteral("回复 @乙"));

        // On "删除" it deletes that comment.
        first();
        // Four steps on from the first action pass the other two of row 0 and end on the second of
        // row 1.
        for (int i = 0; i < 4; ++i)
            tab();
        QCOMPARE(keyboardOn(host), QStringLiteral("row 1 action 1: 删除"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
        QTRY_COMPARE(host.statusText(), QStringLiteral("不行"));
        const QList<FakeRequest> sent = m_service.requestsTo(QStringLiteral("/api/comments"));
        // A refused delete causes no reload, so it is still the last request.
        QCOMPARE(sent.last().method, QByteArray("DELETE"));
        QCOMPARE(sent.last().query.queryItemValue(QStringLiteral("id")), QStringLiteral("3"));
    }

    void formatTime_data()
    {
        QTest::addColumn<qint64>("secondsAgo");
        QTest::addColumn<QString>("shown");
        // A time in the future, as clocks that differ can produce, reads as just now and not as a
        // negative number.
        QTest::newRow("future") << qint64(-30) << QStringLiteral("刚刚");
        QTest::newRow("59 s") << qint64(59) << QStringLiteral("刚刚");
        QTest::newRow("60 s") << qint64(60) << QStringLiteral("1 分钟前");
        // The units are cut, not rounded: 3599 / 60 gives 59, 86399 / 3600 gives 23 and 604799 /
        // 86400 gives 6.
        QTest::newRow("3599 s") << qint64(3599) << QStringLiteral("59 分钟前");
        QTest::newRow("3600 s") << qint64(3600) << QStringLiteral("1 小时前");
        QTest::newRow("86399 s") << qint64(86399) << QStringLiteral("23 小时前");
        QTest::newRow("86400 s") << qint64(86400) << QStringLiteral("1 天前");
        QTest::newRow("604799 s") << qint64(604799) << QStringLiteral("6 天前");
        // From seven full days on, the date itself is shown, without the seconds of 12:30:15.
        QTest::newRow("604800 s") << qint64(604800) << QStringLiteral("2026-03-07 12:30");
    }

    void formatTime()
    {
        QFETCH(qint64, secondsAgo);
        QFETCH(QString, shown);
        const QDateTime created(QDate(2026, 3, 7), QTime(12, 30, 15));
        const QString text = created.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        // The present is passed in, so the result doesn't depend on when the test runs.
        QCOMPARE(CommentPanel::formatTime(text, created.addSecs(secondsAgo)), shown);
    }

    void formatTimeOddTexts()
    {
        const QDateTime now = QDateTime::currentDateTime();
        QCOMPARE(CommentPanel::formatTime(QString(), now), QString());
        // Only the service's own format is understood. Other texts, this ISO form included, come
        // back unchanged and not as an empty or wrong time.
        QCOMPARE(CommentPanel::formatTime(QStringLiteral("2026-01-01T00:00:00Z"), now), QStringLiteral("2026-01-01T00:00:00Z"));
        QCOMPARE(CommentPanel::formatTime(QStringLiteral("昨天"), now), QStringLiteral("昨天"));
    }

    void avatarFailures_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("not found") << 0;
        QTest::newRow("not an image") << 1;
        QTest::newRow("over 1 MiB") << 2;
    }

    // A failed, undecodable or oversized avatar keeps the placeholder.
    void avatarFailures()
    {
        QFETCH(int, kind);
        m_service.on("GET", QStringLiteral("/api/comments"),
                     FakeComments::page(QJsonArray{FakeComments::comment(1, 70, QStringLiteral("甲"), QStringLiteral("a")),
                                                   FakeComments::comment(2, 71, QStringLiteral("乙"), QStringLiteral("b"))},
                                        false, 2));
        // Serves the "not found" row as it is. The other two kinds replace it.
        FakeResponse bad(404);
        // The type claims a picture, so the data itself has to be refused.
        if (kind == 1)
            bad = FakeResponse::bytes(QByteArray("<html>not a picture</html>"), "image/png");
        if (kind == 2) {
            // Begins with a complete picture, and the added bytes push it over the limit by that
            // picture's length. The size must be what rules it out.
            QByteArray big = FakeMusicCatalogue::avatarPng(70);
            big.append(QByteArray(CommentPanel::kMaxAvatarBytes, '\0'));
            bad = FakeResponse::bytes(big, "image/png");
        }
        m_service.on("GET", QStringLiteral("/api/user/avatar/70"), bad);
        Host host;
        host.panel->openFor(1);
        QTRY_COMPARE(host.cards(), 2);
        const QList<Card> avatars = host.cardList();
        const QRgb placeholder = centre(avatars.at(0));
        // The placeholder is a real picture too, so a card without an avatar never looks empty.
        QVERIFY(placeholder != 0);
        // The other user's avatar arrives normally, which shows that loading works and the failure
        // stays with one user.
        QTRY_COMPARE(centre(avatars.at(1)), avatarOf(71));
        QTRY_COMPARE(avatarGets(70), 1);
        QCOMPARE(centre(avatars.at(0)), placeholder);
    }

    // Avatars come once per user: a refresh, a theme change and a further page ask only
    // for new users; a card deleted while its avatar is on the way is left
    // alone and the new card gets it.
    void avatarCache()
    {
        // Each page holds two comments with one reply each, by users 1 to 4 on the first page and
        // 5 to 8 on the second.
        FakeComments::serveGenerated(m_service, 2, 2, 1);
        QList<QPointer<FakeExchange>> held;
        // User 1's avatar is kept waiting, so that the card asking for it can be replaced before
        // the answer comes.
        m_service.on("GET", QStringLiteral("/api/user/avatar/1"), [&held](FakeExchange* ex) { held << ex; });
        Host host;
        host.panel->openFor(1);
        QTRY_COMPARE(host.cards(), 4);
        for (int user : {2, 3, 4})
            QTRY_COMPARE(centre(host.cardList().at(user - 1)), avatarOf(user));
        QTRY_COMPARE(held.size(), 1);

        // A refresh builds new cards while the first avatar is on the way.
        QPointer<CommentCardFrame> oldFirst = host.cardList().first().frame;
        QTest::mouseClick(host.panel->findChild<QPushButton*>(QStringLiteral("cmtRefresh")), Qt::LeftButton);
        // The weak pointer turns null once the old card is gone, so the answer below arrives after
        // its deletion.
        QTRY_VERIFY(!oldFirst);
        QTRY_COMPARE(host.cards(), 4);
        // Checked without waiting for a reply: avatars loaded before must be on the new cards from
        // the start.
        QCOMPARE(centre(host.cardList().at(2)), avatarOf(3));
        // Answers the request made for the deleted card. The picture has to find the card that
        // took its place.
        held.first()->respond(FakeResponse::bytes(FakeMusicCatalogue::avatarPng(1), "image/png"));
        QTRY_COMPARE(centre(host.cardList().first()), avatarOf(1));
        for (int user : {1, 2, 3, 4})
            QCOMPARE(avatarGets(user), 1);
        // Index 1 is a reply, so its picture is made at the smaller side.
        QCOMPARE(host.cardList().at(1).frame->avatar(1).width(), CommentPanel::kReplyAvatarSide);

        // A theme change restyles the cards as they stand: they show the new
        // colours and ask for no avatar.
        QPointer<CommentCardFrame> first = host.cardList().first().frame;
        const QImage before = first->grab().toImage();
        Theme::ThemeManager* theme = Theme::ThemeManager::instance();
        // Takes whichever look isn't active, so the mode really changes on a light and on a dark
        // system.
        theme->setMode(theme->isDarkMode() ? Theme::ThemeMode::Light : Theme::ThemeMode::Dark);
        QCoreApplication::processEvents();
        // The same card object must live on, since rebuilding the list would lose scroll position
        // and focus.
        QVERIFY(first);
        QCOMPARE(host.cards(), 4);
        QVERIFY(first->grab().toImage() != before);
        QCOMPARE(centre({first, 0}), avatarOf(1));
        for (int user : {1, 2, 3, 4})
            QCOMPARE(avatarGets(user), 1);

        QTest::mouseClick(host.loadMore(), Qt::LeftButton);
        QTRY_COMPARE(host.cards(), 8);
        for (int user : {5, 6, 7, 8})
            QTRY_COMPARE(avatarGets(user), 1);
        // The further page may ask for its own four users only.
        for (int user : {1, 2, 3, 4})
            QCOMPARE(avatarGets(user), 1);
        theme->setMode(Theme::ThemeMode::System);
    }

    // Over a dark page the drawer's body is its own colour everywhere, in the
    // list too: the page behind never shows through, in either look.
    void bodyCoversThePageBehind_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }

    void bodyCoversThePageBehind()
    {
        QFETCH(bool, dark);
        Theme::ThemeManager* theme = Theme::ThemeManager::instance();
        theme->setMode(dark ? Theme::ThemeMode::Dark : Theme::ThemeMode::Light);
        // Restores the mode however the test ends.
        auto restore = qScopeGuard([theme] { theme->setMode(Theme::ThemeMode::System); });
        FakeComments::serveGenerated(m_service, 1, 1, 1);
        Host host;
        auto* page = new QWidget(&host.window);
        page->setGeometry(QRect(QPoint(0, 0), host.window.size()));
        page->setAutoFillBackground(true);
        QPalette palette = page->palette();
        // A colour found in neither look, so even a slight show-through would change the pixels
        // compared below.
        palette.setColor(QPalette::Window, QColor(255, 0, 255));
        page->setPalette(palette);
        page->show();
        // Created after the panel, the page would otherwise lie on top of it.
        page->lower();
        host.panel->openFor(1);
        QTRY_COMPARE(host.cards(), 2);
        QTRY_COMPARE(host.panel->geometry(), QRect(500, 0, 400, 600));
        // Sampling starts once the drawer stands still at its place.
        QTRY_VERIFY(!host.panel->findChild<QPropertyAnimation*>());

        const QImage shot = host.window.screen()->grabWindow(host.window.winId()).toImage();
        // The expected body colours are written out here and must follow a change of the theme's
        // palette.
        const QColor body = dark ? QColor(0x19, 0x24, 0x3A) : QColor(Qt::white);
        const QWidget* scroll = host.panel->findChild<QWidget*>(QStringLiteral("cmtScroll"));
        // The area is moved into window coordinates to match the picture. A single row of cards
        // leaves its lower part empty.
        const QRect list(scroll->mapTo(&host.window, QPoint(0, 0)), scroll->size());
        // Below the cards the list is bare: the drawer's body shows there.
        for (const QPoint& at : {QPoint(list.center().x(), list.bottom() - 20), QPoint(list.left() + 4, list.center().y())})
            QCOMPARE(shot.pixelColor(at), body);
    }

    void roundedAvatar()
    {
        // Twice as wide as high, so it shows how the picture is fitted into the square.
        QImage image(100, 50, QImage::Format_RGB32);
        image.fill(Qt::red);
        const QImage round = CommentPanel::roundedAvatar(image, 34).toImage();
        QCOMPARE(round.size(), QSize(34, 34));
        // The corner lies outside the circle and must be transparent, so whatever is behind the
        // avatar shows there.
        QCOMPARE(round.pixelColor(0, 0).alpha(), 0);
        QCOMPARE(round.pixelColor(17, 17), QColor(Qt::red));
        // Fitted with its proportions kept, the picture would be 17 px high in the middle of the
        // square and leave this row empty.
        QCOMPARE(round.pixelColor(17, 1).red(), 255); // stretched, not cropped
    }
};

// Creates the QApplication that the widgets, the clipboard of focus and the screen pictures depend
// on.
QTEST_MAIN(TestCommentPanel)
#include "tst_commentpanel.moc"
