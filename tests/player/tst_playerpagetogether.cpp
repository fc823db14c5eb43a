/*
 * Checks how a player page shows the members of a shared listening room, feeding it member lists
 * and a fake local service that serves avatars. Each case builds a page in a window that stays
 * unshown, pushes room states through setTogetherState, and then reads labels, a rebuild counter
 * and the requests the service recorded. The service object is shared by the cases and returned to
 * the same routes before each one, so request counts start from zero. Avatar answers are delayed,
 * withheld or broken to test what happens between a request and its picture.
 */
#include "app/ApiBase.h"
#include "player/PlayerPage.h"
#include "player/PlayerPageTogether.h"
#include "support/FakeMusicCatalogue.h"
#include "support/FakeMusicService.h"
#include "support/TestPictures.h"

#include <QLabel>
#include <QNetworkReply>
#include <QPushButton>
#include <QTextDocument>
#include <QtTest>

namespace {

// The keys have to match the ones the page reads, since a misspelt key in a QVariantMap would give
// a default value and no error.
QVariantMap member(int userId, bool online, bool owner, const QString& nickname)
{
    return QVariantMap{{QStringLiteral("userId"), userId},
                       {QStringLiteral("online"), online},
                       {QStringLiteral("owner"), owner},
                       {QStringLiteral("nickname"), nickname}};
}

// The window is not shown, so the cases ask isVisibleTo(page), which looks at the hide flags up to
// the page, instead of isVisible(), which would be false throughout.
struct Host
{
    QWidget window;
    PlayerPage* page;

    Host()
    {
        window.resize(1280, 800);
        // The window is the page's parent and deletes it, so the raw pointer is valid exactly as
        // long as the Host.
        page = new PlayerPage(nullptr, nullptr, &window);
        page->setGeometry(0, 0, 1280, 800);
    }
    PlayerPageTogether* together() const { return page->together(); }
    QWidget* strip() const { return page->findChild<QWidget*>(QStringLiteral("togetherMemberStrip")); }
    QWidget* leave() const { return page->findChild<QPushButton*>(QStringLiteral("ppLeaveTogetherBtn")); }
    QString count() const { return page->findChild<QLabel*>(QStringLiteral("togetherMemberCount"))->text(); }
    // The avatars in the row (the hidden ones of a previous build wait for
    // their deletion).
    QList<QLabel*> avatars() const
    {
        QList<QLabel*> out;
        // A child of an unshown window can count as hidden without anyone hiding it, so isHidden()
        // alone could drop live labels. Together with the explicit show/hide flag it means that
        // hide() was called on the label itself.
        for (QLabel* label : strip()->findChildren<QLabel*>(QStringLiteral("togetherMemberAvatar")))
            if (!(label->isHidden() && label->testAttribute(Qt::WA_WState_ExplicitShowHide)))
                out << label;
        return out;
    }
    QLabel* avatarOf(int userId) const
    {
        // Gives the first match or null. A label without the property reads as 0, so this is meant
        // for ids above 0.
        for (QLabel* label : avatars())
            if (label->property("togetherUserId").toInt() == userId)
                return label;
        return nullptr;
    }
};

// The colour in the middle of a label's picture.
QColor centre(const QLabel* label)
{
    // Pixel 16,16 is the middle of a 32 by 32 picture, the label size that ownerRingAndTooltips
    // checks.
    return label->pixmap().toImage().pixelColor(16, 16);
}

bool near(const QColor& a, const QColor& b)
{
    // Three steps per channel leave room for rounding when a picture is scaled or masked. Alpha is
    // compared too, so a dimmed avatar is not near the full one.
    return std::abs(a.red() - b.red()) <= 3 && std::abs(a.green() - b.green()) <= 3
        && std::abs(a.blue() - b.blue()) <= 3 && std::abs(a.alpha() - b.alpha()) <= 3;
}

QString plainTip(const QLabel* label)
{
    // Reads the tip as HTML, as a tool tip would be shown. A nickname that was not escaped would
    // lose its tags here, and the comparison with the literal text would fail.
    QTextDocument doc;
    doc.setHtml(label->toolTip());
    return doc.toPlainText();
}

} // namespace

class TestPlayerPageTogether : public QObject
{
    Q_OBJECT

    FakeMusicService m_service;

    int avatarRequests(int userId) const
    {
        // Counts what reached the service, so a request just started by the page may not be in it
        // yet.
        return int(m_service.requestsTo(QStringLiteral("/api/user/avatar/%1").arg(userId)).size());
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The address is read after listening has succeeded, so the page is pointed at a server
        // that is up.
        QVERIFY(m_service.listen());
        Theme::setApiBase(m_service.baseUrl().toString());
    }

    void init()
    {
        m_service.reset();
        // Cases that need other avatar answers register their own route after this and before they
        // push a list.
        FakeMusicCatalogue::install(m_service);
    }

    // The count follows the connection without a rebuild; the leave button
    // and the strip follow the room.
    void countAndConnection()
    {
        Host host;
        // Two of the three are online, hence 2/10: the count leaves out offline members while the
        // strip still shows three avatars.
        const QVariantList members{member(1, true, true, QStringLiteral("Ann")),
                                   member(2, true, false, QStringLiteral("Bob")),
                                   member(3, false, false, QStringLiteral("Cy"))};
        host.page->setTogetherState(true, members, true);
        QCOMPARE(host.count(), QStringLiteral("2/10"));
        QCOMPARE(host.together()->rebuildCount(), 1);
        QVERIFY(host.strip()->isVisibleTo(host.page));
        QVERIFY(host.leave()->isVisibleTo(host.page));
        QCOMPARE(host.avatars().size(), 3);

        // Only the last argument differs from the call above, so the text gains its suffix without
        // a second build.
        host.page->setTogetherState(true, members, false);
        QCOMPARE(host.count(), QStringLiteral("2/10 · 重连中"));
        QCOMPARE(host.together()->rebuildCount(), 1);

        // Leaving hides the strip but keeps its avatars; the same room again
        // rebuilds nothing.
        host.page->setTogetherState(false, {}, false);
        QVERIFY(!host.strip()->isVisibleTo(host.page));
        QVERIFY(!host.leave()->isVisibleTo(host.page));
        // The empty list given on leaving must not replace the list the strip was built from, or
        // this call would count a second rebuild.
        host.page->setTogetherState(true, members, true);
        QCOMPARE(host.together()->rebuildCount(), 1);
        QCOMPARE(host.avatars().size(), 3);
    }

    // The owner's red ring and tool tip; nicknames with markup show literally.
    void ownerRingAndTooltips()
    {
        Host host;
        host.page->setTogetherState(true,
                                    {member(1, true, true, QStringLiteral("<b>Ann</b>")),
                                     member(2, true, false, QStringLiteral("Bob & <i>co</i>"))},
                                    true);
        QLabel* owner = host.avatarOf(1);
        QLabel* other = host.avatarOf(2);
        QVERIFY(owner && other);
        QVERIFY(owner->styleSheet().contains(QLatin1String("border: 2px solid rgba(255, 88, 112, 235)")));
        QVERIFY(other->styleSheet().contains(QLatin1String("border: 1px solid rgba(255,255,255,55)")));
        QCOMPARE(plainTip(owner), QStringLiteral("<b>Ann</b> · 房主"));
        QCOMPARE(plainTip(other), QStringLiteral("Bob & <i>co</i>"));
        QCOMPARE(owner->size(), QSize(32, 32));
        // The signature holds the id, two flags and the raw nickname. Both flags are 1 here, so
        // the order of online and owner does not show in this value.
        QCOMPARE(owner->property("togetherSignature").toString(), QStringLiteral("1:1:1:<b>Ann</b>"));
    }

    // An identical list pushed twice builds once and asks once per avatar,
    // also with a member without an id; a change while avatars load asks no
    // second time, and the answers reach the new labels.
    void identicalListBuildsOnce()
    {
        m_service.on("GET", QStringLiteral("/api/user/avatar/:id"), [](FakeExchange* ex) {
            const int id = ex->request().params.value(QStringLiteral("id")).toInt();
            // The 300 ms keep both avatar requests open while the lists below are pushed.
            ex->respond(FakeResponse::bytes(FakeMusicCatalogue::avatarPng(id), "image/png").delay(300));
        });
        Host host;
        const QVariantList members{member(4, true, true, QStringLiteral("Ann")),
                                   member(0, true, false, QStringLiteral("ghost")),
                                   member(5, true, false, QStringLiteral("Bob"))};
        host.page->setTogetherState(true, members, true);
        host.page->setTogetherState(true, members, true);
        QCOMPARE(host.together()->rebuildCount(), 1);
        // The member with id 0 is online and counts, giving 3, but gets no avatar, giving 2
        // labels.
        QCOMPARE(host.count(), QStringLiteral("3/10"));
        QCOMPARE(host.avatars().size(), 2); // no avatar without an id

        QVariantList changed = members;
        // Taking user 5 offline changes the list, so the labels are replaced while both requests
        // are still open.
        changed[2] = member(5, false, false, QStringLiteral("Bob"));
        host.page->setTogetherState(true, changed, true);
        QCOMPARE(host.together()->rebuildCount(), 2);
        // Once both avatars are cached, the answers have been handled and the request counts below
        // are meaningful.
        QTRY_VERIFY(host.together()->hasCachedAvatar(4) && host.together()->hasCachedAvatar(5));
        QCOMPARE(avatarRequests(4), 1);
        QCOMPARE(avatarRequests(5), 1);
        QTRY_VERIFY(near(centre(host.avatarOf(4)), FakeMusicCatalogue::avatarColour(4)));
        // Offline: the cached avatar dimmed.
        const QColor dimmed = centre(host.avatarOf(5));
        // Alpha has to lie from 81 to 139 of 255; an opacity of 0.4, for example, gives 102.
        QVERIFY2(dimmed.alpha() < 140 && dimmed.alpha() > 80, qPrintable(QString::number(dimmed.alpha())));

        // From the cache from now on.
        changed[2] = member(5, true, false, QStringLiteral("Bob"));
        host.page->setTogetherState(true, changed, true);
        // Checked without waiting: a cached avatar has to be on the new label as soon as the call
        // returns.
        QVERIFY(near(centre(host.avatarOf(5)), FakeMusicCatalogue::avatarColour(5)));
        QCOMPARE(avatarRequests(5), 1);
    }

    // An avatar that arrives after its label was replaced reaches only a
    // label of the same user; it still fills the cache.
    void lateAvatarReachesSameUserOnly()
    {
        QPointer<FakeExchange> held;
        m_service.on("GET", QStringLiteral("/api/user/avatar/:id"), [&held](FakeExchange* ex) {
            // User 7's answer is held back until the case releases it. Other users get no answer,
            // so any change in user 8's picture could only come from user 7's avatar.
            if (ex->request().params.value(QStringLiteral("id")) == QLatin1String("7"))
                held = ex;
            else
                ex->respond(FakeResponse::never());
        });
        Host host;
        host.page->setTogetherState(true, {member(7, true, false, QStringLiteral("Sev"))}, true);
        QTRY_VERIFY(held);
        const QColor placeholder = centre(host.avatarOf(7));
        // Removes user 7's label while its request is still open.
        host.page->setTogetherState(true, {member(8, true, false, QStringLiteral("Ate"))}, true);
        QVERIFY(host.avatarOf(8));
        const QColor eight = centre(host.avatarOf(8));

        held->respond(FakeResponse::bytes(FakeMusicCatalogue::avatarPng(7), "image/png"));
        // Waiting for the cache first ensures that the late answer has been handled before user
        // 8's picture is compared.
        QTRY_VERIFY(host.together()->hasCachedAvatar(7));
        QCOMPARE(centre(host.avatarOf(8)), eight);

        host.page->setTogetherState(true, {member(7, true, false, QStringLiteral("Sev"))}, true);
        QVERIFY(near(centre(host.avatarOf(7)), FakeMusicCatalogue::avatarColour(7)));
        // Shows that the match above is not simply the placeholder having the avatar's colour.
        QVERIFY(!near(placeholder, FakeMusicCatalogue::avatarColour(7)));
        QCOMPARE(avatarRequests(7), 1);
    }

    // Answers that give no avatar leave the placeholder; the next rebuild
    // asks again.
    void failedAvatars_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("404") << "404";
        QTest::newRow("not an image") << "junk";
        QTest::newRow("over 1 MiB") << "oversized";
        QTest::newRow("too many pixels") << "huge";
        QTest::newRow("too slow") << "slow";
    }

    void failedAvatars()
    {
        QFETCH(QString, kind);
        QByteArray big = FakeMusicCatalogue::avatarPng(9);
        // The PNG in front stays valid, because decoders stop at its end chunk, so the size of the
        // body is what has to get it refused: 1,048,576 bytes plus the picture.
        big += QByteArray(1024 * 1024, '\0');
        // The "huge" picture has 4200 x 4200 = 17,640,000 pixels. The "slow" row falls to the last
        // branch, which sends no answer, so its request ends through the timeout set below.
        if (kind == QLatin1String("404"))
            m_service.on("GET", QStringLiteral("/api/user/avatar/:id"), FakeResponse::fail(404, QStringLiteral("no")));
        else if (kind == QLatin1String("junk"))
            m_service.on("GET", QStringLiteral("/api/user/avatar/:id"), FakeResponse::bytes("not a png", "image/png"));
        else if (kind == QLatin1String("huge"))
            m_service.on("GET", QStringLiteral("/api/user/avatar/:id"),
                         FakeResponse::bytes(TestPictures::png(4200, 4200, Qt::red), "image/png"));
        else if (kind == QLatin1String("oversized"))
            m_service.on("GET", QStringLiteral("/api/user/avatar/:id"), FakeResponse::bytes(big, "image/png"));
        else
            m_service.on("GET", QStringLiteral("/api/user/avatar/:id"), FakeResponse::never());

        Host host;
        // Has to be set before the list is pushed, since pushing it starts the request.
        host.together()->setAvatarTimeoutMs(300);
        host.page->setTogetherState(true, {member(9, true, false, QStringLiteral("Nine"))}, true);
        const QColor placeholder = centre(host.avatarOf(9));
        // The replies are children of this object. Waiting until none is left keeps the checks
        // below from passing just because the answer is still on its way.
        QTRY_VERIFY(host.together()->findChildren<QNetworkReply*>().isEmpty());
        QVERIFY(!host.together()->hasCachedAvatar(9));
        QCOMPARE(centre(host.avatarOf(9)), placeholder);

        // Only the online flag differs, which is enough for a rebuild and so for a new request.
        host.page->setTogetherState(true, {member(9, false, false, QStringLiteral("Nine"))}, true);
        QTRY_COMPARE(avatarRequests(9), 2);
    }
};

QTEST_MAIN(TestPlayerPageTogether)
#include "tst_playerpagetogether.moc"
