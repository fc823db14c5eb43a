/*
 * Qt tests that drive the player page from the outside and judge it by what a user or a caller
 * would notice. Host puts a page in a bare window; a test then hands it track data, engine signals
 * or input events and reads back widgets found by object name, grabbed pixels, spied signals or
 * the fake service's request log. Settings, language, look and API address belong to the whole
 * process: initTestCase() sets up the names, the service and a sound file once, and init() brings
 * the shared state back to a known start. Where a test passes a null engine, the page has to work
 * without one.
 */
#include "app/ApiBase.h"
#include "app/ThemeManager.h"
#include "i18n/I18n.h"
#include "library/CoverCache.h"
#include "library/MusicDownloader.h"
#include "playback/PlayerEngine.h"
#include "player/PlayerPage.h"
#include "player/PlayerPageControlBar.h"
#include "player/PlayerPageCover.h"
#include "player/PlayerProgressSlider.h"
#include "player/VolumePopup.h"
#include "support/AudioFixtures.h"
#include "support/ColourContrast.h"
#include "support/FakeMusicCatalogue.h"
#include "support/FakeMusicService.h"
#include "support/PaintRecorder.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QVariantAnimation>
#include <QWheelEvent>
#include <QtTest>

namespace {

// A window holding only the page, at a given size.
struct Host
{
    // Owns the page through Qt's parent link, so the page goes when this member does. Tests that
    // use an engine declare it before the Host, which makes it outlive the page that points to it.
    QWidget window;
    PlayerPage* page;

    // With `show` false the caller gets a finished but unshown page, for tests that must change
    // something before the first show or that need no visible window.
    explicit Host(PlayerEngine* engine, QSize size = QSize(1280, 800), bool show = true)
    {
        window.resize(size);
        page = new PlayerPage(engine, nullptr, &window);
        // Placed by hand, with no layout, so the page has exactly the size asked for even before
        // the window is shown.
        page->setGeometry(QRect(QPoint(0, 0), size));
        if (show) {
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
        }
    }
    // Gives null when no child has both this name and this type. Callers use the result unchecked,
    // so renaming a widget on the page breaks the tests here.
    template <typename T> T* child(const QString& name) const { return page->findChild<T*>(name); }
    QLabel* title() const { return child<QLabel>(QStringLiteral("playerSongTitleLabel")); }
    QWidget* coverFrame() const { return child<QWidget>(QStringLiteral("playerCoverFrame")); }
    QPushButton* button(const char* name) const { return child<QPushButton>(QString::fromLatin1(name)); }
};

// A local track's saved cover, where the program keeps them.
QString writeImage(const QString& name, const QColor& colour)
{
    const QString folder = MusicDownloader::cacheDirectory() + QStringLiteral("/embedded-covers");
    QDir().mkpath(folder);
    // One flat colour, so the average taken for the tint is that very colour and tests can compare
    // it exactly.
    QImage image(32, 32, QImage::Format_RGB32);
    image.fill(colour);
    const QString path = folder + QLatin1Char('/') + name;
    // The file format follows from the suffix in `name`. An empty result means the image could not
    // be written.
    return image.save(path) ? path : QString();
}

// Strongest green over the 3 pixels around x on row y: a faint circle's pen.
int greenAround(const QImage& image, int x, int y)
{
    // Looking one pixel to either side allows for a pen that lands beside the computed column. The
    // caller must keep x - 1 and x + 1 inside the image.
    int best = 0;
    for (int dx = -1; dx <= 1; ++dx)
        best = std::max(best, image.pixelColor(x + dx, y).green());
    return best;
}

// A wheel notch over the middle of `over`, as the page receives it from the
// bar's children that leave it unhandled.
void sendWheel(QWidget* page, QWidget* over, int delta)
{
    // The event goes straight to the page, so the position has to be in page coordinates; that
    // position is what tells the page the pointer is over `over`.
    const QPointF local = QPointF(over->mapTo(page, over->rect().center()));
    QWidget* target = page;
    QWheelEvent wheel(local, target->mapToGlobal(local), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    // Delivery is synchronous: the page has handled the notch when this returns, and the caller
    // can check the result at once.
    QApplication::sendEvent(target, &wheel);
}

} // namespace

// Qt Test runs the private slots as tests. A slot named like a test plus `_data` supplies its
// rows, and the test then runs once per row, fetching the columns by name.
class TestPlayerPage : public QObject
{
    Q_OBJECT

    FakeMusicService m_service;
    // Holds the generated sound file and deletes it with the test object.
    QTemporaryDir m_dir;
    QString m_tone;

private Q_SLOTS:
    // Runs once, before the tests; if a check here fails, Qt Test runs none of them. The
    // organisation and application names come first because a default QSettings picks its storage
    // by them.
    void initTestCase()
    {
        QCoreApplication::setOrganizationName(QStringLiteral("VezoRivev"));
        QCoreApplication::setApplicationName(QStringLiteral("VezoRivev"));
        QVERIFY(m_dir.isValid());
        QVERIFY(m_service.listen());
        Theme::setApiBase(m_service.baseUrl().toString());
        m_tone = AudioFixtures::tone(m_dir.path(), QStringLiteral("tone"), 4, 440, QStringLiteral("wav"));
        QVERIFY(!m_tone.isEmpty());
    }

    // Runs before every test and again before every data row. Without it a row would leave its
    // state to the next: the "light" row of volumePanelReads(), for one, ends with the Light look
    // still set.
    void init()
    {
        QSettings().clear();
        // Writes the emptied store out now. desktopLyricsButton() depends on its key being absent
        // at the start.
        QSettings().sync();
        m_service.reset();
        I18n::instance()->setLanguage(I18n::EnUS);
        Theme::ThemeManager::instance()->setMode(Theme::ThemeMode::Dark);
    }

    // The page's volume panel floats over whatever the cover made of the
    // backdrop: it brings its own face, on which "80%" reads (4.5:1, from the
    // pixels) in either look.
    void volumePanelReads_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    // Opens the panel by hovering, waits until it is opaque, then measures contrast on a grab of
    // the whole window, so what lies behind the panel counts too.
    void volumePanelReads()
    {
        QFETCH(bool, dark);
        Theme::ThemeManager::instance()->setMode(dark ? Theme::ThemeMode::Dark : Theme::ThemeMode::Light);
        PlayerEngine engine;
        // Kept hidden until the application sheet is set, so the first show already has the look
        // under test.
        Host host(&engine, QSize(1200, 800), false);
        host.window.setStyleSheet(Theme::ThemeManager::instance()->currentStyleSheet());
        host.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host.window));
        VolumePopup* popup = host.page->controlBar()->volumePopup();
        auto* wrapper = host.child<QWidget>(QStringLiteral("ppVolumeWrapper"));
        const QPointF local(2, 2);
        // A made-up enter event stands for the hover; the real pointer stays where it is, so the
        // test does not depend on its place.
        QEnterEvent enter(local, wrapper->mapTo(&host.window, local), wrapper->mapToGlobal(local));
        QCoreApplication::sendEvent(wrapper, &enter);
        QTRY_VERIFY(popup->isShown());
        QWidget* panel = popup->panel();
        // While the panel fades in, the backdrop mixes into its pixels and would falsify the
        // ratio. A panel without an opacity effect needs no wait.
        if (auto* fade = qobject_cast<QGraphicsOpacityEffect*>(panel->graphicsEffect()))
            QTRY_VERIFY(fade->opacity() > 0.99);
        QLabel* label = popup->label();
        // Nothing here sets a volume: 80 is what a new engine gives after init() has cleared the
        // settings.
        QCOMPARE(label->text(), QStringLiteral("80%"));

        const QImage shot = host.window.grab().toImage();
        const QRect area(label->mapTo(&host.window, QPoint(0, 0)), label->size());
        // The background colour is sampled in the middle of the panel, 6 px below its top edge,
        // away from the digits.
        const QColor face = shot.pixelColor(panel->mapTo(&host.window, QPoint(panel->width() / 2, 6)));
        // The strongest contrast in the label's area is used because the soft edges of the glyphs
        // are blends of text and face and would read as too weak.
        const double ratio = ColourContrast::strongestIn(shot, area, face);
        QVERIFY2(ratio >= 4.5, qPrintable(QStringLiteral("%1 on %2").arg(ratio).arg(face.name())));
    }

    // ---- Geometry -----------------------------------------------------------

    void sideAndTextWidth_data()
    {
        // The rows fix the limits as well as the middle: a page only 100 px high still gets 200,
        // and a huge one stops at 480. In a room the side is 0.8 of the usual one, 400 becoming
        // 320, and this may go below 200: 200 becomes 160.
        QTest::addColumn<int>("leftPanel");
        QTest::addColumn<QSize>("page");
        QTest::addColumn<bool>("together");
        QTest::addColumn<int>("side");
        QTest::newRow("500x700") << 0 << QSize(500, 700) << false << 200;
        QTest::newRow("500x700 in a room") << 0 << QSize(500, 700) << true << 160;
        QTest::newRow("1280x800") << 600 << QSize(1280, 800) << false << 400;
        QTest::newRow("1280x800 in a room") << 600 << QSize(1280, 800) << true << 320;
        QTest::newRow("500x100") << 0 << QSize(500, 100) << false << 200;
        QTest::newRow("3000x2000") << 0 << QSize(3000, 2000) << false << 480;
    }

    void sideAndTextWidth()
    {
        QFETCH(int, leftPanel);
        QFETCH(QSize, page);
        QFETCH(bool, together);
        QFETCH(int, side);
        // These are static calculations, so limits can be checked without building a page.
        QCOMPARE(PlayerPageCover::sideLength(leftPanel, page, together), side);
        // Text widths: a wide left panel, and one at its minimum.
        QCOMPARE(PlayerPage::metaTextWidth(480, 900, 1000), 550);
        QCOMPARE(PlayerPage::metaTextWidth(200, 280, 1000), 200);
    }

    // The laid-out page: cover square and title width follow its size.
    void laidOutPage_data()
    {
        // Cover and text do not scale together. In a room the cover shrinks from 400 to 320 while
        // the text stays at 440; on the largest page the cover stops at 480 while the text grows
        // to 1050.
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("together");
        QTest::addColumn<int>("side");
        QTest::addColumn<int>("textWidth");
        QTest::newRow("1280x800") << QSize(1280, 800) << false << 400 << 440;
        QTest::newRow("1280x800 in a room") << QSize(1280, 800) << true << 320 << 440;
        QTest::newRow("wide left panel") << QSize(1800, 1000) << false << 480 << 550;
        QTest::newRow("narrow left panel") << QSize(600, 1000) << false << 200 << 200;
        QTest::newRow("3000x2000") << QSize(3000, 2000) << false << 480 << 1050;
    }

    void laidOutPage()
    {
        QFETCH(QSize, size);
        QFETCH(bool, together);
        QFETCH(int, side);
        QFETCH(int, textWidth);
        Host host(nullptr, size);
        if (together)
            host.page->setTogetherState(true, {}, true);
        // Retried, because layout may need a few turns of the event loop to settle after the show
        // and the change of room state.
        QTRY_COMPARE(host.coverFrame()->size(), QSize(side, side));
        QTRY_COMPARE(host.title()->width(), textWidth);
        // The placeholder at rest fills 90 % of the square.
        const int g = int(side * 0.9 + 0.5);
        // Adding 0.5 before the cut to int rounds to the nearest pixel: 400 gives 360, 320 gives
        // 288. The same 0.9 is the resting scale that followsARealEngine() expects.
        QCOMPARE(host.child<QLabel>(QStringLiteral("playerCoverImage"))->size(), QSize(g, g));
    }

    // At 120 px high the two 80 px bars cannot both fit. The control bar keeps to the bottom, 120
    // - 80 = 40, and so overlaps the menu bar from y 40 to 80; the content between them gets
    // height 0, not a negative one.
    void lowPagePutsTheBarOverTheContent()
    {
        Host host(nullptr, QSize(800, 120));
        QCOMPARE(host.child<QWidget>(QStringLiteral("playerControlBar"))->geometry(), QRect(0, 40, 800, 80));
        QCOMPARE(host.child<QWidget>(QStringLiteral("playerContentHost"))->height(), 0);
        QCOMPARE(host.child<QWidget>(QStringLiteral("playerMenuBar"))->geometry(), QRect(0, 0, 800, 80));
    }

    // Concentric circles from a fifth of the side, 16 px apart, inside half.
    void placeholderCircles_data()
    {
        QTest::addColumn<int>("side");
        QTest::addColumn<QList<int>>("radii");
        // For 400 the first radius is 400 / 5 = 80 and the last 192, since 208 would pass the half
        // side of 200. For 200 they run from 40 to 88, as 104 would pass 100.
        QTest::newRow("400") << 400 << QList<int>{80, 96, 112, 128, 144, 160, 176, 192};
        QTest::newRow("200") << 200 << QList<int>{40, 56, 72, 88};
    }

    void placeholderCircles()
    {
        QFETCH(int, side);
        QFETCH(QList<int>, radii);
        const QImage image = PlayerPageCover::placeholderPixmap(side).toImage().convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(image.size(), QSize(side, side));
        const int c = side / 2;
        // Steps of 8 from just inside the first circle land in turn on a gap and on a circle: 72
        // no, 80 yes, 88 no. So a missing circle and an extra one halfway between two both fail.
        for (int r = side / 5 - 8; r < side / 2; r += 8) {
            const bool circle = radii.contains(r);
            // Left of the centre, compared with the plain gradient 4 px further out.
            const int onRing = greenAround(image, c - r, c);
            // Four pixels out is clear of the pen and still short of the next circle. It also
            // stays in the image: for side 200 the last radius is 96, which reads x = 100 - 96 - 4
            // = 0.
            const int plain = image.pixelColor(c - r - 4, c).green();
            QVERIFY2((onRing - plain > 4) == circle, qPrintable(QStringLiteral("radius %1").arg(r)));
        }
    }

    // ---- Track texts and cover ----------------------------------------------

    void fallbackTextsFollowTheLanguage()
    {
        Host host(nullptr);
        // A positive id is a service track, and its file address is not read, as
        // serviceTrackNeverReadsAFileCover() checks, so no cover plays a part here.
        host.page->setMusicInfo(3, QString(), QString(), QString(), QStringLiteral("file:///none.png"));
        auto* artist = host.child<QLabel>(QStringLiteral("playerArtistLabel"));
        QCOMPARE(host.title()->text(), I18n::instance()->tr(QStringLiteral("unknown")));
        QCOMPARE(artist->text(), I18n::instance()->tr(QStringLiteral("unknownArtist")));
        I18n::instance()->setLanguage(I18n::ZhCN);
        host.page->retranslate();
        QCOMPARE(host.title()->text(), I18n::instance()->tr(QStringLiteral("unknown")));
        QCOMPARE(artist->text(), I18n::instance()->tr(QStringLiteral("unknownArtist")));
        // The comparisons above would also pass if the language had not changed at all; this shows
        // that the text really left English.
        QVERIFY(host.title()->text() != QStringLiteral("Unknown"));

        // Real texts must survive retranslate(): the fallbacks stand in for empty fields and must
        // not overwrite given ones.
        host.page->setMusicInfo(3, QStringLiteral("Real"), QStringLiteral("Someone"), QString(),
                                QStringLiteral("file:///none.png"));
        I18n::instance()->setLanguage(I18n::EnUS);
        host.page->retranslate();
        QCOMPARE(host.title()->text(), QStringLiteral("Real"));
        QCOMPARE(artist->text(), QStringLiteral("Someone"));
    }

    void emptyAlbumHidesItsRow()
    {
        Host host(nullptr);
        auto* panel = host.child<QWidget>(QStringLiteral("playerMetaPanel"));
        auto* album = host.child<QLabel>(QStringLiteral("playerAlbumLabel"));
        host.page->setMusicInfo(-1, QStringLiteral("T"), QStringLiteral("A"), QString(), QString());
        // isVisibleTo() asks whether the label itself is hidden, relative to the page, whatever
        // the state of the window.
        QVERIFY(!album->isVisibleTo(host.page));
        const int without = panel->height();
        host.page->setMusicInfo(-2, QStringLiteral("T"), QStringLiteral("A"), QStringLiteral("Album"), QString());
        QVERIFY(album->isVisibleTo(host.page));
        QCOMPARE(album->text(), QStringLiteral("Album"));
        // The panel grows by exactly the label's height, so a hidden row leaves no gap behind. No
        // events run in between: setMusicInfo() must have resized the panel before it returns.
        QCOMPARE(panel->height(), without + album->height());
    }

    void buttonsNeedAServiceTrack_data()
    {
        QTest::addColumn<int>("id");
        QTest::newRow("local") << -4;
        QTest::newRow("none") << 0;
        QTest::newRow("service") << 7;
    }

    // The sign of the id decides: above zero a service track, below zero a local one, zero none.
    // Playlist, download and favourite need a service track; the comments button reports its id in
    // all three cases.
    void buttonsNeedAServiceTrack()
    {
        QFETCH(int, id);
        Host host(nullptr);
        host.page->setMusicInfo(id, QStringLiteral("T"), QString(), QString(), QStringLiteral("file:///none.png"));
        QCOMPARE(host.button("ppAddToPlaylistBtn")->isEnabled(), id > 0);
        QCOMPARE(host.button("ppDownloadBtn")->isEnabled(), id > 0);
        QSignalSpy favourite(host.page, &PlayerPage::favoriteClicked);
        QSignalSpy comments(host.page, &PlayerPage::commentsClicked);
        QTest::mouseClick(host.button("ppFavoriteBtn"), Qt::LeftButton);
        QTest::mouseClick(host.button("ppCommentsBtn"), Qt::LeftButton);
        QCOMPARE(favourite.size(), id > 0 ? 1 : 0);
        QCOMPARE(comments.size(), 1);
        QCOMPARE(comments.first().at(0).toInt(), id);
    }

    // The same id and address fetch the cover once; its average becomes the tint.
    void serviceCoverIsFetchedOnce()
    {
        FakeMusicCatalogue::install(m_service);
        Host host(nullptr);
        host.page->setMusicInfo(2, QStringLiteral("Two"), QString(), QString(), QString());
        // With an empty address the cover is asked for by id. A tint other than the default shows
        // that the answer has arrived and been applied.
        QTRY_VERIFY(host.page->cover()->tint() != PlayerPageCover::kDefaultTint);
        host.page->setMusicInfo(2, QStringLiteral("Two"), QString(), QString(), QString());
        // Lets whatever the second call may have queued run before the requests are counted.
        QCoreApplication::processEvents();
        QCOMPARE(m_service.requestsTo(QStringLiteral("/api/music/cover/2")).size(), 1);
    }

    // Track 142 answers late and 143 not at all, so the one cover that arrives belongs to a track
    // that is no longer current. The page must compare the id it gets with the one it shows.
    void coverOfAnEarlierTrackIsIgnored()
    {
        m_service.on("GET", QStringLiteral("/api/music/cover/142"),
                     FakeResponse::bytes(FakeMusicCatalogue::coverPng(142), "image/png").delay(200));
        m_service.on("GET", QStringLiteral("/api/music/cover/143"), FakeResponse::never());
        Host host(nullptr);
        host.page->setMusicInfo(142, QStringLiteral("Early"), QString(), QString(), QString());
        host.page->setMusicInfo(143, QStringLiteral("Later"), QString(), QString(), QString());
        // Spying after the requests were started loses nothing: the answer can be delivered only
        // once wait() runs the event loop.
        QSignalSpy loaded(CoverCache::instance(), &CoverCache::coverLoaded);
        QVERIFY(loaded.wait(5000));
        QCOMPARE(loaded.first().at(0).toString(), QStringLiteral("142"));
        QCoreApplication::processEvents();
        QCOMPARE(host.page->cover()->tint(), PlayerPageCover::kDefaultTint);
        // Still empty, without even a placeholder: the late cover of 142 must not end the wait for
        // 143.
        QVERIFY(host.child<QLabel>(QStringLiteral("playerCoverImage"))->pixmap().isNull());
    }

    // A cover that never comes gives the placeholder and the default tint
    // after the wait, not the previous track's colours.
    void missingCoverFallsBackToThePlaceholder()
    {
        m_service.on("GET", QStringLiteral("/api/music/cover/404"), FakeResponse::fail(404, QStringLiteral("none")));
        const QString black = writeImage(QStringLiteral("black.png"), Qt::black);
        Host host(nullptr);
        // A short wait, so that the fallback comes well within the time QTRY_VERIFY keeps trying.
        host.page->cover()->setCoverTimeoutMs(300);
        host.page->setMusicInfo(-5, QStringLiteral("Local"), QString(), QString(),
                                QUrl::fromLocalFile(black).toString());
        // A local cover is read and averaged inside setMusicInfo(), so its tint is there without
        // running events.
        QCOMPARE(host.page->cover()->tint(), QColor(0, 0, 0));
        auto* image = host.child<QLabel>(QStringLiteral("playerCoverImage"));
        host.page->setMusicInfo(404, QStringLiteral("Gone"), QString(), QString(), QString());
        QVERIFY(image->pixmap().isNull()); // waiting
        QTRY_VERIFY(!image->pixmap().isNull());
        QCOMPARE(host.page->cover()->tint(), PlayerPageCover::kDefaultTint);
        // One request in all: the failed cover is not asked for again during the wait.
        QCOMPARE(m_service.requestsTo(QStringLiteral("/api/music/cover/404")).size(), 1);
    }

    // A service track's cover never comes from a local file.
    void serviceTrackNeverReadsAFileCover()
    {
        const QString red = writeImage(QStringLiteral("red.png"), Qt::red);
        Host host(nullptr);
        host.page->setMusicInfo(77, QStringLiteral("Svc"), QString(), QString(), QUrl::fromLocalFile(red).toString());
        QCoreApplication::processEvents();
        QCOMPARE(host.page->cover()->tint(), PlayerPageCover::kDefaultTint);
        // The quality badge may probe the stream; nothing asks for a cover.
        for (const FakeRequest& request : m_service.requests())
            QVERIFY2(!request.path.contains(QStringLiteral("cover")), qPrintable(request.path));
        // The same file is a local track's own cover.
        host.page->setMusicInfo(-77, QStringLiteral("Local"), QString(), QString(),
                                QUrl::fromLocalFile(red).toString());
        QCOMPARE(host.page->cover()->tint(), QColor(255, 0, 0));
    }

    void markupIsShownAsText()
    {
        // At this size the text column is 200 px wide, as in the "narrow left panel" row of
        // laidOutPage(), so 80 letters have to be elided.
        Host host(nullptr, QSize(600, 1000));
        const QString markup = QStringLiteral("<b>x</b>");
        const QString longMarkup = QStringLiteral("<i>%1</i>").arg(QString(80, QLatin1Char('w')));
        host.page->setMusicInfo(-1, markup, longMarkup, QString(), QString());
        QCOMPARE(host.title()->textFormat(), Qt::PlainText);
        QCOMPARE(host.title()->text(), markup);
        auto* artist = host.child<QLabel>(QStringLiteral("playerArtistLabel"));
        QVERIFY(artist->text() != longMarkup); // elided
        // Unlike the label, a tooltip interprets text that looks like rich text, so the full name
        // must reach it with its angle brackets escaped.
        QVERIFY(artist->toolTip().contains(QStringLiteral("&lt;i&gt;")));
    }

    // ---- Tint ---------------------------------------------------------------

    void blackCoverTintsTheTexts()
    {
        const QString black = writeImage(QStringLiteral("black2.png"), Qt::black);
        Host host(nullptr);
        host.page->setMusicInfo(-9, QStringLiteral("Dark"), QString(), QString(), QUrl::fromLocalFile(black).toString());
        // On a black backdrop the text colour turns near white. The sheet takes it as a hex name,
        // hence name() here and in the next check.
        QCOMPARE(host.page->cover()->primaryTextColor(), QColor(231, 228, 234).name());
        QVERIFY(host.page->styleSheet().contains(QColor(231, 228, 234).name()));
        // A style sheet reaches a widget's palette when the widget is polished; forcing that here
        // makes the colour below current.
        host.title()->ensurePolished();
        QCOMPARE(host.title()->palette().color(QPalette::WindowText), QColor(231, 228, 234));
    }

    void styleSheetIsFilledInBothLooks()
    {
        Host host(nullptr);
        // A percent sign followed by a digit is a QString::arg() place left unfilled. An ordinary
        // percentage, with its digits in front, does not match.
        const QRegularExpression unfilled(QStringLiteral("%\\d"));
        // Light must stay last: the checks after the loop read the sheet of the look it ends in.
        for (auto mode : {Theme::ThemeMode::Dark, Theme::ThemeMode::Light}) {
            Theme::ThemeManager::instance()->setMode(mode);
            const QString sheet = host.page->styleSheet();
            QVERIFY(!sheet.isEmpty());
            QVERIFY2(!sheet.contains(unfilled), qPrintable(sheet));
        }
        QVERIFY(host.page->styleSheet().contains(QStringLiteral("rgba(22, 119, 184,22)")));

        // Hidden, the page keeps its sheet (setting it restyles every widget
        // on the page) and takes the new look when it is shown again.
        host.page->hide();
        // Taken while hidden and still in Light, to compare with the sheet after the look changes
        // and again after the page is shown.
        const QString light = host.page->styleSheet();
        Theme::ThemeManager::instance()->setMode(Theme::ThemeMode::Dark);
        QCOMPARE(host.page->styleSheet(), light);
        host.page->show();
        QVERIFY(host.page->styleSheet() != light);
        QVERIFY(host.page->styleSheet().contains(QStringLiteral("rgba(22, 119, 184,18)")));
    }

    // ---- Controls -----------------------------------------------------------

    // The page covers what is under it with its own backdrop: what moves on
    // it, many times a second, never makes the window paint the pages under it.
    void repaintsStayOnThePage()
    {
        Host host(nullptr);
        auto* under = new QWidget(&host.window);
        under->setGeometry(host.page->geometry());
        // Created after the page, this sibling would lie on top of it; lowering puts it
        // underneath, where a repaint of the window would reach it.
        under->lower();
        under->show();
        PaintRecorder paints(&host.window);
        QVERIFY(paints.flush());
        // Drops the paints of the first show, so that what is recorded from here on comes from the
        // slider's move.
        paints.clear();

        auto* progress = host.child<PlayerProgressSlider>(QStringLiteral("ppProgress"));
        progress->setValue(progress->value() + 100);
        QVERIFY(paints.flush());
        // Checked first, because the two empty lists below would prove nothing if no paint had
        // taken place.
        QVERIFY(!paints.paintedBy(progress).isEmpty());
        QVERIFY(paints.paintedBy(under).isEmpty());
        QVERIFY(paints.paintedBy(&host.window).isEmpty());
    }

    void volumeLevels_data()
    {
        QTest::addColumn<float>("volume");
        QTest::addColumn<int>("level");
        // Levels are silent, below 40, 40 to 69, and 70 up. The float 0.70f is slightly less than
        // 0.7, so comparing it directly with a double 0.7 would give level 2 and fail the last
        // row.
        QTest::newRow("0") << 0.0f << 0;
        QTest::newRow("39") << 0.39f << 1;
        QTest::newRow("40") << 0.40f << 2;
        QTest::newRow("69") << 0.69f << 2;
        QTest::newRow("70") << 0.70f << 3;
    }

    void volumeLevels()
    {
        QFETCH(float, volume);
        QFETCH(int, level);
        PlayerEngine engine;
        Host host(&engine, QSize(1280, 800), false);
        // Set after the page is built, so the button and label have to follow the engine's change,
        // not just read its volume at the start.
        engine.setVolume(volume);
        QCOMPARE(host.button("ppVolumeBtn")->property("ppVol").toInt(), level);
        // Rounded, since a float such as 0.39f times 100 may fall just short of 39 and would be
        // cut to 38. Only the %1 is replaced; the second percent sign stays as text.
        QCOMPARE(host.page->controlBar()->volumePopup()->label()->text(),
                 QStringLiteral("%1%").arg(qRound(volume * 100)));
    }

    void wheelOverTheBarSteps_data()
    {
        QTest::addColumn<float>("start");
        QTest::addColumn<int>("delta");
        QTest::addColumn<float>("end");
        // One notch is 5 points. From 98 it would reach 103 and stops at 1.0, from 3 it would
        // reach -2 and stops at 0.0, and from 40 it gives 45.
        QTest::newRow("up from 98") << 0.98f << 120 << 1.0f;
        QTest::newRow("down from 3") << 0.03f << -120 << 0.0f;
        QTest::newRow("up from 40") << 0.40f << 120 << 0.45f;
    }

    void wheelOverTheBarSteps()
    {
        QFETCH(float, start);
        QFETCH(int, delta);
        QFETCH(float, end);
        PlayerEngine engine;
        engine.setVolume(start);
        Host host(&engine);
        sendWheel(host.page, host.child<QWidget>(QStringLiteral("ppRightTools")), delta);
        // QCOMPARE allows floats a small relative error, which takes up the rounding of 0.40f plus
        // a step. Around zero that margin vanishes, so the lower stop has to be exactly 0.
        QCOMPARE(engine.volume(), end);
    }

    void times_data()
    {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("text");
        QTest::newRow("1:05") << qint64(65000) << "1:05";
        QTest::newRow("10:00") << qint64(600000) << "10:00";
        // Minutes run on past the hour: 3725000 ms is 3725 s, which is 62 minutes and 5 seconds.
        // Seconds keep two digits.
        QTest::newRow("62:05") << qint64(3725000) << "62:05";
    }

    void times()
    {
        QFETCH(qint64, ms);
        QFETCH(QString, text);
        PlayerEngine engine;
        Host host(&engine, QSize(1280, 800), false);
        // The test emits the engine's signals itself, so the labels can be checked at chosen times
        // without loading a sound.
        emit engine.positionChanged(ms);
        emit engine.durationChanged(ms);
        QCOMPARE(host.child<QLabel>(QStringLiteral("ppCurTime"))->text(), text);
        QCOMPARE(host.child<QLabel>(QStringLiteral("ppDurTime"))->text(), text);
    }

    void desktopLyricsButton()
    {
        Host host(nullptr);
        QSignalSpy toggled(host.page, &PlayerPage::desktopLyricsToggled);
        // Setting the state from code must neither emit the signal nor save a setting; that is
        // left to the user's click below.
        host.page->setDesktopLyricsChecked(true);
        QVERIFY(host.button("ppDesktopLrcBtn")->isChecked());
        QCOMPARE(toggled.size(), 0);
        QVERIFY(!QSettings().contains(QStringLiteral("desktopLyrics")));
        QTest::mouseClick(host.button("ppDesktopLrcBtn"), Qt::LeftButton);
        QCOMPARE(toggled.size(), 1);
        QCOMPARE(toggled.first().at(0).toBool(), false);
        QCOMPARE(QSettings().value(QStringLiteral("desktopLyrics")).toBool(), false);
        // A missing key also reads as false, so this check is what shows that the click really
        // saved the value.
        QVERIFY(QSettings().contains(QStringLiteral("desktopLyrics")));
    }

    void roomStripMovesTheWindow()
    {
        Host host(nullptr);
        int moves = 0;
        // Replaces the system's window move with a counter, so a press can be checked without a
        // real drag starting.
        host.page->setWindowMover([&moves](QWindow*) { ++moves; });
        host.page->setTogetherState(true, {}, true);
        auto* strip = host.child<QWidget>(QStringLiteral("togetherMemberStrip"));
        auto* leave = host.button("ppLeaveTogetherBtn");
        QTRY_VERIFY(strip->isVisible() && leave->isVisible());
        QSignalSpy left(host.page, &PlayerPage::leaveTogetherRequested);
        QTest::mousePress(strip, Qt::LeftButton, {}, QPoint(5, strip->height() / 2));
        QCOMPARE(moves, 1);
        // The button keeps its own click: it asks to leave the room, and the count shows that the
        // window does not move as well.
        QTest::mouseClick(leave, Qt::LeftButton);
        QCOMPARE(moves, 1);
        QCOMPARE(left.size(), 1);
        // Below the top band nothing moves.
        QTest::mousePress(host.child<QWidget>(QStringLiteral("playerLeftPanel")), Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(moves, 1);
    }

    // A real engine: the play glyph and the cover scale follow play and pause,
    // the overshoot never shows; a release at 500 seeks to half the duration.
    void followsARealEngine()
    {
        PlayerEngine engine;
        Host host(&engine);
        PlayerPageCover* cover = host.page->cover();
        QPushButton* play = host.button("ppPlayBtn");
        QCOMPARE(cover->visualScale(), 0.9);
        QSignalSpy seeks(host.page, &PlayerPage::seekRequested);

        // Starting at 0 and 2, beyond the scales expected, lets the first sample replace both.
        double highest = 0.0;
        double lowest = 2.0;
        auto watch = [&] {
            highest = std::max(highest, cover->visualScale());
            lowest = std::min(lowest, cover->visualScale());
        };
        engine.play(QUrl::fromLocalFile(m_tone));
        // The duration is waited for as well, as the seek sums further down depend on it.
        QTRY_VERIFY(engine.isActuallyPlaying() && engine.duration() > 0);
        QTRY_VERIFY(play->property("ppPlaying").toBool());
        // QTRY_VERIFY evaluates its expression again on each try, so the comma runs watch() every
        // time and samples the scale during the animation. Waiting for the play glyph first
        // matters: before the animation starts its pointer may be null too, and the wait would end
        // at once.
        QTRY_VERIFY((watch(), cover->scaleAnimation() == nullptr));
        QCOMPARE(cover->visualScale(), 1.0);
        QVERIFY(highest <= 1.0);

        engine.pause();
        QTRY_VERIFY(!play->property("ppPlaying").toBool());
        QTRY_VERIFY((watch(), cover->scaleAnimation() == nullptr));
        QCOMPARE(cover->visualScale(), 0.9);
        QVERIFY(lowest >= 0.9);

        // A drag released in the middle asks for the place the slider shows.
        PlayerProgressSlider* slider = host.page->controlBar()->progressSlider();
        const qint64 d = engine.duration();
        // The slider runs from 0 to 1000, so its middle is about 500. The 5 allowed below cover
        // the handle and the rounding to whole pixels.
        const int x = slider->width() / 2;
        QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(x, slider->height() / 2));
        QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(x, slider->height() / 2));
        QCOMPARE(seeks.size(), 1);
        QVERIFY(qAbs(slider->value() - 500) <= 5);
        // Compared with the value the slider shows, not with an ideal half. Multiplying before
        // dividing keeps the precision: value 498 of 4000 ms gives 1992.
        QCOMPARE(seeks.first().at(0).toLongLong(), qint64(slider->value()) * d / 1000);
        // Released at exactly 500: half the duration.
        slider->setValue(500);
        // Emitted by hand, so the handler takes the value just set, free of any mouse position.
        emit slider->sliderReleased();
        QCOMPARE(seeks.last().at(0).toLongLong(), d * 500 / 1000);
        engine.stop();
    }
};

// Supplies main() with an application object. The moc include after it is needed because the
// Q_OBJECT class is declared in a .cpp; without it the meta-object code would be missing at link
// time.
QTEST_MAIN(TestPlayerPage)
#include "tst_playerpage.moc"
