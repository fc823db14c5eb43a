/*
 * Drives one song row widget through its public setters and through simulated mouse input, then
 * checks what a user would see: the texts, visibility and pixels of child widgets found by object
 * name, and the callbacks that fire. A fresh window and card are made before a test function or
 * data row runs and deleted after it, so widget state does not carry over. The theme manager and
 * the cover cache are shared instances that outlive a single test; the theme is put back to dark
 * in the setup, while cached covers are left as they are. Colour checks paint the card onto a
 * known opaque colour and compare with the blend worked out by hand.
 */
#include "app/AppearanceSettings.h"
#include "app/DisplayFormat.h"
#include "app/ThemeManager.h"
#include "i18n/I18n.h"
#include "library/CoverCache.h"
#include "pages/browse/SongCardWidget.h"
#include "shell/RoundCoverLabel.h"
#include "shell/Toast.h"
#include "shell/glass/LiquidGlass.h"
#include "support/ColourContrast.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>

#include <memory>

namespace {

// The lookup runs when called, so an expected string follows the language in force at that moment,
// as long as it does not change between the card's own lookup and this one.
QString text(const char* key)
{
    return I18n::instance()->tr(QLatin1String(key));
}

// The duration of 200 s is what the tests expect as "03:20" (3 × 60 + 20). The cover address is
// built from the id, so two calls with the same id describe the same song with the same cover.
MusicInfo song(int id, const QString& title = QStringLiteral("Song"))
{
    MusicInfo m;
    m.id = id;
    m.title = title;
    m.artist = QStringLiteral("Artist");
    m.album = QStringLiteral("Album");
    m.duration = 200;
    // An address of this machine that no cover test serves: covers come from
    // the cache or from coverLoaded.
    m.coverUrl = QStringLiteral("http://127.0.0.1:9/covers/%1.jpg").arg(id);
    return m;
}

// One flat colour, so a sampled pixel gives the same answer however the cover was scaled or
// cropped.
QPixmap solid(const QColor& color, int side = 200)
{
    QPixmap p(side, side);
    p.fill(color);
    return p;
}

// Goes from address to key in two steps, resolving first. Tests put covers into the cache and
// announce them under this key, and compare it with the key the card says it awaits.
QString keyOf(const MusicInfo& m)
{
    return CoverCache::musicIdFromCoverUrl(CoverCache::resolveCoverUrl(m.coverUrl));
}

// `over` with alpha `a` (times `coverage`) laid on `under`.
QColor over(const QColor& under, const QColor& top, double coverage = 1.0)
{
    // Worked example: the fill (25, 38, 58) with alpha 70 over (50, 60, 70) has a = 70 / 255 ≈
    // 0.275, which gives about (43, 54, 67). The alpha of the lower colour is ignored and the
    // result is opaque, so the lower colour has to be opaque as well.
    const double a = top.alphaF() * coverage;
    return QColor::fromRgbF(under.redF() * (1 - a) + top.redF() * a, under.greenF() * (1 - a) + top.greenF() * a,
                            under.blueF() * (1 - a) + top.blueF() * a);
}

// The tolerance applies to each channel by itself and absorbs rounding in the painter. Alpha is
// not compared; a test that cares about it has to check it separately.
bool near(const QColor& a, const QColor& b, int tolerance = 3)
{
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance
        && qAbs(a.blue() - b.blue()) <= tolerance;
}

QColor withAlpha(const QColor& c, int alpha)
{
    QColor out = c;
    out.setAlpha(alpha);
    return out;
}

// Written out here, not read from the theme, so a change of the accent colour has to be repeated
// here for the background expectations to hold.
const QColor kAccent(0x40, 0xC5, 0xF1);
// Both the fill under the card in shot() and the lowest layer in the expected blends; the two uses
// have to stay the same colour.
const QColor kBackground(50, 60, 70);

} // namespace

// Qt Test calls the private slots by name: a slot ending in _data fills the table for the slot of
// the same name, and init and cleanup run around every single row of that table.
class TestSongCardWidget : public QObject
{
    Q_OBJECT

private:
    // Owns the card and the other widgets the tests create with it as parent; deleting the window
    // deletes them too.
    std::unique_ptr<QWidget> m_window;
    // Not an owner: valid from init until the window is reset in cleanup.
    SongCardWidget* m_card = nullptr;

    // Looks through all descendants of the card for both name and type. A miss ends the whole test
    // program, because QVERIFY returns without a value and cannot be used in a function that
    // returns a pointer; callers may therefore use the result unchecked.
    template<class T>
    T* part(const char* name) const
    {
        T* found = m_card->findChild<T*>(QLatin1String(name));
        if (!found)
            qFatal("no part %s", name);
        return found;
    }

    QLabel* label(const char* name) const { return part<QLabel>(name); }
    QPushButton* button(const char* name) const { return part<QPushButton>(name); }

    // The card painted over an opaque background, without the window's.
    QImage shot() const
    {
        // The image keeps a pixel ratio of 1, so card coordinates can be used directly as pixel
        // positions, whatever the ratio of the screen.
        QImage image(m_card->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(kBackground);
        m_card->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    }

    // The default point (-1, -1) stands for the centre of the widget, so that exact position
    // cannot be asked for.
    QPoint inWindow(QWidget* w, QPoint at = QPoint(-1, -1)) const
    {
        if (at == QPoint(-1, -1))
            at = w->rect().center();
        return w->mapTo(m_window.get(), at);
    }

    // Clicks as a user does: the pointer is where the click is.
    void click(QWidget* w, Qt::MouseButton b = Qt::LeftButton, QPoint at = QPoint(-1, -1))
    {
        const QPoint p = inWindow(w, at);
        // Hover state follows the pointer, not the synthetic click, so the pointer is moved first.
        // batchMode() relies on it when it expects the card to be hovered after the last click.
        QCursor::setPos(m_window->mapToGlobal(p));
        // The event goes to the window, not to the widget, so Qt chooses the receiver from the
        // position. A disabled or covered button is thus treated as it would be under a real
        // click.
        QTest::mouseClick(m_window->windowHandle(), b, {}, p);
    }

    void dclick(QWidget* w)
    {
        const QPoint p = inWindow(w);
        QCursor::setPos(m_window->mapToGlobal(p));
        // A double click includes an ordinary first click, so handlers for single clicks can run
        // as well.
        QTest::mouseDClick(m_window->windowHandle(), Qt::LeftButton, {}, p);
    }

private Q_SLOTS:
    void initTestCase()
    {
        Theme::ThemeManager::instance()->setMode(Theme::ThemeMode::Dark);
        // The colours expected later belong to a glass progress of 0. If this check fails, Qt Test
        // runs none of the test functions.
        QCOMPARE(AppearanceSettings::instance()->liquidGlassProgress(), 0.0);
    }

    void init()
    {
        // Some tests switch to the light theme and do not switch back, so the start state is set
        // again here, before the card is built.
        Theme::ThemeManager::instance()->setMode(Theme::ThemeMode::Dark);
        m_window = std::make_unique<QWidget>();
        m_window->resize(900, 120);
        // Created before the window is shown, so it becomes visible together with it. A card added
        // later, as in hoverOverlays(), needs its own show().
        m_card = new SongCardWidget(m_window.get());
        m_card->setGeometry(0, 20, 900, SongCardWidget::kHeight);
        m_window->show();
        // isVisible() is true only once the ancestors are shown too, and clicks are sent to the
        // native window, so the tests must not start before it is exposed.
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    void cleanup()
    {
        // Deletes the card as a child of the window; the plain pointer is cleared afterwards so
        // that it does not dangle.
        m_window.reset();
        m_card = nullptr;
    }

    void durationText_data()
    {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<QString>("expected");
        QTest::newRow("none") << 0 << "--:--";
        QTest::newRow("negative") << -7 << "--:--";
        QTest::newRow("one second") << 1 << "00:01";
        QTest::newRow("59 s") << 59 << "00:59";
        QTest::newRow("a minute") << 60 << "01:00";
        // 3725 = 62 × 60 + 5. Minutes are not carried over into hours, so they run past 59 and, in
        // the next row, to three digits.
        QTest::newRow("62 minutes") << 3725 << "62:05";
        QTest::newRow("100 minutes") << 6000 << "100:00";
    }

    void durationText()
    {
        QFETCH(int, seconds);
        QFETCH(QString, expected);
        MusicInfo m = song(1);
        m.duration = seconds;
        m_card->bind(m, 0);
        QCOMPARE(label("songCardDuration")->text(), expected);
    }

    // The received size of an active download without a total, with the
    // byte counts at the unit boundaries.
    void bytesText_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("expected");
        QTest::newRow("nothing") << qint64(0) << "0 B";
        QTest::newRow("largest bytes") << qint64(1023) << "1023 B";
        QTest::newRow("one KiB") << qint64(1024) << "1.0 KiB";
        // 1048575 / 1024 is 1023.999, which rounds to 1024.0 with one decimal. The unit is chosen
        // from the byte count before rounding, so this stays in KiB and one byte more gives 1.0
        // MiB.
        QTest::newRow("largest KiB") << qint64(1048575) << "1024.0 KiB";
        QTest::newRow("one MiB") << qint64(1048576) << "1.0 MiB";
        // MiB is the largest unit expected, so 5 GiB reads as 5 × 1024 = 5120 MiB. The leading
        // qint64 makes the whole product 64-bit; 5368709120 does not fit in 32 bits.
        QTest::newRow("large") << qint64(5) * 1024 * 1024 * 1024 << "5120.0 MiB";
    }

    void bytesText()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, expected);
        m_card->bind(song(1), 0);
        m_card->setDownloadTaskMode(true);
        // A total of 0 means that the size is not known: the label then has no total and no
        // percentage, and the bar gets the range 0 to 0, which QProgressBar shows as a busy
        // indicator.
        m_card->setDownloadTaskState(true, bytes, 0);
        QCOMPARE(label("songCardTaskLabel")->text(), expected + QStringLiteral(" · ") + text("downloadingStatus"));
        auto* bar = part<QProgressBar>("songCardProgress");
        QCOMPARE(bar->minimum(), 0);
        QCOMPARE(bar->maximum(), 0); // busy
        QCOMPARE(label("songCardDuration")->text(), text("downloadingStatus"));
    }

    void downloadTaskDisplay_data()
    {
        QTest::addColumn<bool>("active");
        QTest::addColumn<qint64>("received");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<int>("barValue");
        QTest::addColumn<QString>("taskText");
        QTest::addColumn<QString>("durationText");
        // Values streamed into a row must have exactly the type of their column, so this constant
        // is a qint64 and its multiples stay one.
        const qint64 mib = 1048576;
        QTest::newRow("half") << true << mib << 2 * mib << 50 << "1.0 MiB / 2.0 MiB (50%)" << text("downloadingStatus");
        // 3 of 2 MiB is 150 %. The text shows the true figure, while the bar stops at its maximum
        // of 100.
        QTest::newRow("more than the total")
            << true << 3 * mib << 2 * mib << 100 << "3.0 MiB / 2.0 MiB (150%)" << text("downloadingStatus");
        // An inactive task ignores its counts: 500 of 1000 would be 50 %, but the bar stays at 0
        // and both texts speak of waiting.
        QTest::newRow("waiting") << false << qint64(500) << qint64(1000) << 0 << text("downloadWaiting")
                                 << text("downloadQueued");
    }

    void downloadTaskDisplay()
    {
        QFETCH(bool, active);
        QFETCH(qint64, received);
        QFETCH(qint64, total);
        QFETCH(int, barValue);
        QFETCH(QString, taskText);
        QFETCH(QString, durationText);

        m_card->bind(song(1), 0);
        // Stored outside task mode, shown when it starts.
        m_card->setDownloadTaskState(active, received, total);
        // Outside task mode the stored state must not reach the row, so the song's own 200 s are
        // still shown.
        QCOMPARE(label("songCardDuration")->text(), QStringLiteral("03:20"));
        m_card->setDownloadTaskMode(true);

        auto* bar = part<QProgressBar>("songCardProgress");
        QCOMPARE(bar->maximum(), 100);
        QCOMPARE(bar->value(), barValue);
        QCOMPARE(label("songCardTaskLabel")->text(), taskText);
        QCOMPARE(label("songCardDuration")->text(), durationText);
        // The task panel takes the place of the secondary column, the download button goes away
        // and the heart button becomes the cancel button. The checks after the mode ends confirm
        // that all of this is undone.
        QVERIFY(part<QWidget>("songCardTaskPanel")->isVisible());
        QVERIFY(!label("songCardSecondary")->isVisible());
        QVERIFY(!button("songCardDownload")->isVisible());
        QCOMPARE(button("songCardHeart")->toolTip(), text("cancelDownload"));

        m_card->setDownloadTaskMode(false);
        QVERIFY(!part<QWidget>("songCardTaskPanel")->isVisible());
        QVERIFY(label("songCardSecondary")->isVisible());
        QVERIFY(button("songCardDownload")->isVisible());
        QCOMPARE(label("songCardDuration")->text(), QStringLiteral("03:20"));
    }

    // Both a theme change and a new favourite state touch the heart button, which serves as the
    // cancel button in task mode. Neither may turn it back early, so the click at the end has to
    // reach the cancel callback and leave the heart callback alone.
    void themeSwitchKeepsTheCancelButton()
    {
        int cancelled = 0;
        int hearts = 0;
        m_card->onCancelDownload = [&](int) { ++cancelled; };
        m_card->onHeartClicked = [&](int) { ++hearts; };
        m_card->bind(song(4), 0);
        m_card->setDownloadTaskMode(true);
        // As the list does on a theme change.
        Theme::ThemeManager::instance()->setMode(Theme::ThemeMode::Light);
        m_card->applyTheme();
        QVERIFY(button("songCardHeart")->isVisible());
        QCOMPARE(button("songCardHeart")->toolTip(), text("cancelDownload"));
        QVERIFY(!button("songCardDownload")->isVisible());
        m_card->setFavorited(true); // the heart state waits for the end of task mode
        click(button("songCardHeart"));
        QCOMPARE(cancelled, 1);
        QCOMPARE(hearts, 0);
    }

    // The mode column is cast to DisplayMode, so the numbers depend on the order of the
    // enumerators: 0 shows the album, 1 the play count and 2 the upload time.
    void secondaryColumn_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("album");
        QTest::addColumn<int>("playCount");
        QTest::addColumn<qint64>("uploadTime");
        QTest::addColumn<QString>("expected");
        QTest::newRow("album") << 0 << "Blue <b>Album</b>" << 5 << qint64(0) << "Blue <b>Album</b>";
        QTest::newRow("empty album") << 0 << "" << 5 << qint64(0) << "—";
        // The expected text comes from the shared formatter, so this row checks which value the
        // column shows and not how it is formatted.
        QTest::newRow("play count") << 1 << "A" << 15000 << qint64(0) << formatPlayCountText(15000);
        QTest::newRow("no play count") << 1 << "A" << -1 << qint64(0) << "—";
        QTest::newRow("no upload time") << 2 << "A" << 5 << qint64(0) << "—";
        // The extra 30 s make the time 3630 s old, half a minute past the full hour. The short
        // delay between formatting it here and in the card then crosses neither an hour nor a
        // minute boundary.
        const qint64 hourAgo = QDateTime::currentMSecsSinceEpoch() - 3600 * 1000 - 30000;
        QTest::newRow("upload time") << 2 << "A" << 5 << hourAgo << formatRelativeUploadTime(hourAgo);
    }

    void secondaryColumn()
    {
        QFETCH(int, mode);
        QFETCH(QString, album);
        QFETCH(int, playCount);
        QFETCH(qint64, uploadTime);
        QFETCH(QString, expected);
        MusicInfo m = song(3);
        m.album = album;
        m.playCount = playCount;
        m.uploadTime = uploadTime;
        m_card->bind(m, 0);
        // A new card starts in album mode, so the album, or a dash for an empty one, is expected
        // first in every row, including those that test another mode.
        QCOMPARE(label("songCardSecondary")->text(), album.isEmpty() ? QStringLiteral("—") : album);
        // A mode change shows at once.
        m_card->setDisplayMode(SongCardWidget::DisplayMode(mode));
        QCOMPARE(m_card->secondaryColumnText(), expected);
        QCOMPARE(label("songCardSecondary")->text(), expected);
    }

    // Names from outside are text, in the size hint as in painting: markup
    // takes the width of its characters, not of the rendered markup.
    void namesArePlainText()
    {
        MusicInfo m = song(2, QStringLiteral("<b>Bold</b> &amp; <i>x</i>"));
        m.artist = QStringLiteral("<font color=red>Red</font>");
        m_card->bind(m, 0);
        QLabel* title = label("songCardTitle");
        QLabel* artist = label("songCardArtist");
        QCOMPARE(title->text(), m.title);
        QCOMPARE(artist->text(), m.artist);
        // If the label took the name as rich text, the tags would be left out of its width and the
        // hint would be narrower than the raw string.
        QVERIFY(title->sizeHint().width() >= title->fontMetrics().horizontalAdvance(m.title));
        QVERIFY(artist->sizeHint().width() >= artist->fontMetrics().horizontalAdvance(m.artist));
        // A minimum width of 0 lets the layout squeeze a long title; otherwise the title would
        // force the row to be wider.
        QCOMPARE(title->minimumSizeHint().width(), 0);
    }

    // The short cut: the same song at another row changes only the number,
    // even when the caller's copy carries other texts.
    void rebindSameSongChangesOnlyTheNumber()
    {
        // The cover is cached before binding, so the card has a real picture at once and the later
        // comparison is not between two placeholders.
        CoverCache::instance()->set(keyOf(song(7)), solid(Qt::red));
        m_card->bind(song(7, QStringLiteral("First")), 2);
        QCOMPARE(label("songCardIndex")->text(), QStringLiteral("3"));
        const QPixmap cover = part<RoundCoverLabel>("songCardCover")->pixmap();

        MusicInfo renamed = song(7, QStringLiteral("Renamed"));
        renamed.duration = 5;
        // Id and cover address are those of the first bind; only the title and the duration
        // differ. That is what makes the card take the short cut, and why the new texts are not
        // shown.
        m_card->bind(renamed, 5);
        QCOMPARE(label("songCardIndex")->text(), QStringLiteral("6"));
        QCOMPARE(label("songCardTitle")->text(), QStringLiteral("First"));
        QCOMPARE(label("songCardDuration")->text(), QStringLiteral("03:20"));
        // cacheKey identifies the pixmap data, so equal keys show that the cover was left alone
        // and not replaced by a new copy that looks the same.
        QCOMPARE(part<RoundCoverLabel>("songCardCover")->pixmap().cacheKey(), cover.cacheKey());

        // Back from the pool, the same song is bound in full.
        m_card->prepareForPool();
        // Going to the pool ends the short cut. Without that, a reused card would keep the old
        // title and duration for a song with the same id.
        m_card->bind(renamed, 5);
        QCOMPARE(label("songCardTitle")->text(), QStringLiteral("Renamed"));
        QCOMPARE(label("songCardDuration")->text(), QStringLiteral("00:05"));
    }

    // The pictures the window takes of itself (the queue drawer's frosted
    // scrim, the glass backdrops) show a row's cover where the row is, not a
    // stray copy of it further in and further down.
    void pictureOfTheWindowShowsTheCoverInPlace_data()
    {
        QTest::addColumn<bool>("upToAWidget");
        QTest::newRow("whole window") << false;
        QTest::newRow("up to a widget above the row") << true;
    }

    void pictureOfTheWindowShowsTheCoverInPlace()
    {
        QFETCH(bool, upToAWidget);
        m_window->resize(900, 300);
        // The card has to be well away from the window's origin, because the stray copy is looked
        // for at an offset equal to the card's position. With a small offset it would overlap the
        // real cover and could not be told apart.
        m_card->move(120, 100);
        QWidget above(m_window.get());
        // Created after the card, it lies above it in the stacking order, and its small corner
        // does not touch the cover.
        above.setGeometry(0, 0, 10, 10);
        above.show();
        CoverCache::instance()->set(keyOf(song(7)), solid(Qt::red));
        m_card->bind(song(7), 0);
        QApplication::processEvents();

        const QImage picture =
            LiquidGlass::capture(m_window.get(), m_window->rect(), upToAWidget ? &above : nullptr);
        // With equal sizes, one picture pixel is one window coordinate, which the samples below
        // rely on.
        QCOMPARE(picture.size(), m_window->size());
        auto* cover = part<RoundCoverLabel>("songCardCover");
        const QRect shown(cover->mapTo(m_window.get(), QPoint(0, 0)), cover->size());
        QCOMPARE(picture.pixelColor(shown.center()), QColor(Qt::red));
        // A cover at (x, y) inside the card is shown at (120 + x, 100 + y); adding the card's
        // position once more puts the stray copy at (240 + x, 200 + y).
        const QRect stray = shown.translated(m_card->pos());
        QVERIFY(picture.pixelColor(stray.center()) != QColor(Qt::red));
    }

    // Covers arrive scaled once to the cover size at the pixel ratio; the
    // same id with a new address loads the new cover.
    void rebindNewCoverAddressReloads()
    {
        MusicInfo first = song(8);
        MusicInfo second = song(8);
        second.coverUrl = QStringLiteral("http://127.0.0.1:9/covers/other-8.jpg");
        // The 960 px source is much larger than the 50 px cover, so the size check below proves
        // that the card scaled it.
        CoverCache::instance()->set(keyOf(first), solid(Qt::red, 960));
        CoverCache::instance()->set(keyOf(second), solid(Qt::blue, 960));

        m_card->bind(first, 0);
        QPixmap shown = part<RoundCoverLabel>("songCardCover")->pixmap();
        QCOMPARE(shown.deviceIndependentSize().toSize(), QSize(50, 50));
        QCOMPARE(shown.devicePixelRatio(), m_card->devicePixelRatioF());
        QCOMPARE(shown.toImage().pixelColor(25, 25), QColor(Qt::red));

        m_card->bind(second, 0);
        shown = part<RoundCoverLabel>("songCardCover")->pixmap();
        QCOMPARE(shown.toImage().pixelColor(25, 25), QColor(Qt::blue));
        // The key stays set after the cover was found in the cache; it names the cover the card
        // belongs to now, not just one that is outstanding.
        QCOMPARE(m_card->pendingCoverKey(), keyOf(second));
    }

    // A cover not yet cached: the placeholder, then the announced cover of
    // the awaited key only; a rebind ends the wait for the old key.
    void coverArrivesLater()
    {
        MusicInfo m = song(11);
        m.coverUrl = QStringLiteral("http://127.0.0.1:9/covers/late-11.jpg");
        m_card->bind(m, 0);
        auto* cover = part<RoundCoverLabel>("songCardCover");
        const QColor placeholder = cover->pixmap().toImage().pixelColor(25, 25);
        // The placeholder has an alpha of 40. In premultiplied storage one step of a channel is
        // then worth 255 / 40 ≈ 6.4, so rounding can shift a colour by about 3, hence the wider
        // tolerance.
        QVERIFY(near(placeholder, QColor(22, 119, 184), 4));
        QCOMPARE(placeholder.alpha(), 40);

        CoverCache* cache = CoverCache::instance();
        // The test plays the part of the cache and emits its signal directly. The result is
        // compared right after the emit, so the card has to handle the signal within the call.
        Q_EMIT cache->coverLoaded(QStringLiteral("other"), solid(Qt::green));
        QCOMPARE(cover->pixmap().toImage().pixelColor(25, 25), placeholder);
        Q_EMIT cache->coverLoaded(keyOf(m), solid(Qt::yellow, 640));
        QCOMPARE(cover->pixmap().toImage().pixelColor(25, 25), QColor(Qt::yellow));
        QCOMPARE(cover->pixmap().deviceIndependentSize().toSize(), QSize(50, 50));

        MusicInfo next = song(12);
        next.coverUrl = QStringLiteral("http://127.0.0.1:9/covers/late-12.jpg");
        m_card->bind(next, 1);
        // The card now awaits the key of the next song, so the late cover of the previous one must
        // be dropped. Otherwise a row reused while scrolling would show another song's cover.
        Q_EMIT cache->coverLoaded(keyOf(m), solid(Qt::magenta));
        QCOMPARE(cover->pixmap().toImage().pixelColor(25, 25), placeholder);

        // Neither a cover address nor an id: placeholder, no wait.
        MusicInfo none;
        none.title = QStringLiteral("Nothing");
        m_card->bind(none, 2);
        // An empty key means that no announced cover is awaited, so a song without a cover keeps
        // its placeholder.
        QVERIFY(m_card->pendingCoverKey().isEmpty());
    }

    void background_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QColor>("fill");
        QTest::addColumn<QColor>("border");
        const QColor darkBorder(128, 166, 205, 14);
        QTest::newRow("dark normal") << true << "normal" << QColor(25, 38, 58, 70) << darkBorder;
        QTest::newRow("dark hovered") << true << "hovered" << QColor(166, 209, 244, 18) << withAlpha(kAccent, 120);
        QTest::newRow("dark playing") << true << "playing" << withAlpha(kAccent, 56) << withAlpha(kAccent, 120);
        QTest::newRow("dark checked") << true << "checked" << withAlpha(kAccent, 40) << withAlpha(kAccent, 150);
        // The expected colours equal those of the normal row: in batch mode an unchecked row does
        // not react to hover.
        QTest::newRow("dark batch unchecked, hovered")
            << true << "batch hovered" << QColor(25, 38, 58, 70) << darkBorder;
        QTest::newRow("light normal") << false << "normal" << QColor(255, 255, 255, 85) << darkBorder;
        QTest::newRow("light hovered") << false << "hovered" << QColor(255, 255, 255, 190) << withAlpha(kAccent, 120);
        QTest::newRow("light checked") << false << "checked" << withAlpha(kAccent, 40) << withAlpha(kAccent, 150);
    }

    void background()
    {
        QFETCH(bool, dark);
        QFETCH(QString, state);
        QFETCH(QColor, fill);
        QFETCH(QColor, border);
        Theme::ThemeManager::instance()->setMode(dark ? Theme::ThemeMode::Dark : Theme::ThemeMode::Light);
        // The states are set after binding, because binding a new song clears the hover.
        m_card->bind(song(1), 0);
        if (state == QLatin1String("hovered"))
            m_card->setHover(true);
        if (state == QLatin1String("playing"))
            m_card->setPlaying(true);
        if (state == QLatin1String("checked")) {
            // The checked look belongs to batch mode, so the mode is switched on before the check
            // mark is set.
            m_card->setBatchMode(true);
            m_card->setBatchChecked(true);
        }
        if (state == QLatin1String("batch hovered")) {
            m_card->setBatchMode(true);
            m_card->setHover(true);
        }
        const QImage image = shot();
        // Half the height keeps both samples away from the corners of the card.
        const int mid = SongCardWidget::kHeight / 2;
        // Inside, left of the number column; and the left edge under the border.
        const QColor inside = image.pixelColor(6, mid);
        const QColor edge = image.pixelColor(0, mid);
        const QColor expectedInside = over(kBackground, fill);
        // In the outermost column the fill covers half a pixel, and the border lies over it. For a
        // checked row in the dark theme, (50, 60, 70) becomes about (51, 71, 83) under the
        // half-covered fill and about (59, 145, 176) under the border.
        const QColor expectedEdge = over(over(kBackground, fill, 0.5), border);
        QVERIFY2(near(inside, expectedInside),
                 qPrintable(QStringLiteral("inside %1, expected %2").arg(inside.name(), expectedInside.name())));
        QVERIFY2(near(edge, expectedEdge),
                 qPrintable(QStringLiteral("edge %1, expected %2").arg(edge.name(), expectedEdge.name())));
    }

    // An unplayable song is drawn at 45 % over the card's own background.
    void unplayableOpacity()
    {
        MusicInfo playable = song(21);
        MusicInfo unplayable = song(22);
        // The second song has its own id, so binding it is a full bind and not the short cut for
        // an unchanged song.
        unplayable.playable = false;
        CoverCache::instance()->set(keyOf(playable), solid(Qt::red));
        CoverCache::instance()->set(keyOf(unplayable), solid(Qt::red));
        auto* cover = part<RoundCoverLabel>("songCardCover");
        const QPoint centre = cover->mapTo(m_card, cover->rect().center());

        m_card->bind(playable, 0);
        QCOMPARE(shot().pixelColor(centre), QColor(Qt::red));
        QVERIFY(m_card->toolTip().isEmpty());

        m_card->bind(unplayable, 0);
        const QColor base = over(kBackground, QColor(25, 38, 58, 70));
        // The cover is blended with the card's background, not with the window's. With an opacity
        // of 0.45, red over about (43, 54, 67) comes to roughly (138, 30, 37).
        const QColor expected = over(base, QColor(255, 0, 0, 255), SongCardWidget::kUnplayableOpacity);
        const QColor seen = shot().pixelColor(centre);
        QVERIFY2(near(seen, expected), qPrintable(seen.name() + QLatin1String(" vs ") + expected.name()));
        QCOMPARE(m_card->toolTip(), text("musicNotPlayable"));
    }

    void doubleClick_data()
    {
        QTest::addColumn<bool>("playable");
        QTest::newRow("playable") << true;
        QTest::newRow("unplayable") << false;
    }

    void doubleClick()
    {
        QFETCH(bool, playable);
        QList<int> played;
        m_card->onPlay = [&](const MusicInfo& m) { played << m.id; };
        MusicInfo m = song(31);
        m.playable = playable;
        m_card->bind(m, 0);
        // The double click lands on a child label, so this also checks that the labels let it
        // through to the card.
        dclick(label("songCardTitle"));
        if (playable) {
            QCOMPARE(played, QList<int>{31});
            QVERIFY(!m_window->findChild<Toast*>());
        } else {
            QVERIFY(played.isEmpty());
            // Retries for a while, so the toast does not have to exist at the moment the double
            // click returns.
            QTRY_VERIFY(m_window->findChild<Toast*>());
        }
    }

    void buttonsOutsideBatchMode()
    {
        QList<int> hearts;
        QList<int> downloads;
        QList<QPoint> menus;
        m_card->onHeartClicked = [&](int id) { hearts << id; };
        m_card->onDownload = [&](const MusicInfo& m) { downloads << m.id; };
        m_card->onContextMenu = [&](const MusicInfo&, const QPoint& at) { menus << at; };
        m_card->bind(song(41), 0);

        click(button("songCardHeart"));
        click(button("songCardDownload"));
        QPushButton* more = button("songCardMore");
        click(more);
        QCOMPARE(hearts, QList<int>{41});
        QCOMPARE(downloads, QList<int>{41});
        // A menu from this button opens at its bottom left corner, in global coordinates. value(0)
        // gives a default point if the callback did not run, so the comparison fails cleanly where
        // an index would assert.
        QCOMPARE(menus.value(0), more->mapToGlobal(QPoint(0, more->height())));

        // A right click on the row opens the menu at the click.
        const QPoint at(300, 30);
        click(m_card, Qt::RightButton, at);
        // The menu request may arrive after the click has returned, so the count is polled before
        // the second entry is read.
        QTRY_COMPARE(menus.size(), 2);
        QCOMPARE(menus.at(1), m_card->mapToGlobal(at));

        // A downloaded song's button does nothing.
        m_card->setDownloaded(true);
        click(button("songCardDownload"));
        // The count is still 1 from the click made before the song was marked as downloaded.
        QCOMPARE(downloads.size(), 1);
    }

    // A downloaded song's done mark reads on its row over the page (4.5:1,
    // from the pixels) in either look, playing or not; the button being off
    // does not grey it.
    void doneMarkReads_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("playing");
        QTest::newRow("light") << false << false;
        QTest::newRow("light, playing") << false << true;
        QTest::newRow("dark") << true << false;
        QTest::newRow("dark, playing") << true << true;
    }
    void doneMarkReads()
    {
        QFETCH(bool, dark);
        QFETCH(bool, playing);
        Theme::ThemeManager::instance()->setMode(dark ? Theme::ThemeMode::Dark : Theme::ThemeMode::Light);
        m_card->bind(song(43), 0);
        m_card->setPlaying(playing);
        m_card->setDownloaded(true);
        QPushButton* done = button("songCardDownload");
        QVERIFY(done->isVisible() && !done->isEnabled());
        // Drawn here and not with shot(), because the page colour under the row has to match the
        // look being tested.
        QImage image(m_card->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(dark ? QColor(16, 20, 24) : QColor(238, 243, 248));
        m_card->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        const QRect area(done->mapTo(m_card, QPoint(0, 0)), done->size());
        // The corner of the button serves as the row colour, so the mark must not reach that
        // pixel. It already includes the row's own fill, which differs when the song is playing.
        const QColor row = image.pixelColor(area.topLeft());
        const double ratio = ColourContrast::strongestIn(image, area, row);
        QVERIFY2(ratio >= 4.5, qPrintable(QStringLiteral("%1 on %2").arg(ratio).arg(row.name())));
    }

    // In batch mode heart, download, more and right click do nothing, and a
    // click anywhere on the row toggles it exactly once.
    void batchMode()
    {
        int hearts = 0;
        int downloads = 0;
        int menus = 0;
        int plays = 0;
        QList<int> toggles;
        m_card->onHeartClicked = [&](int) { ++hearts; };
        m_card->onDownload = [&](const MusicInfo&) { ++downloads; };
        m_card->onContextMenu = [&](const MusicInfo&, const QPoint&) { ++menus; };
        m_card->onPlay = [&](const MusicInfo&) { ++plays; };
        m_card->onBatchToggle = [&](const MusicInfo& m) { toggles << m.id; };
        m_card->bind(song(51), 0);
        m_card->setBatchMode(true);
        QVERIFY(button("songCardBatchBox")->isVisible());
        QVERIFY(!label("songCardIndex")->isVisible());

        click(button("songCardHeart"));
        click(button("songCardDownload"));
        click(m_card, Qt::RightButton, QPoint(300, 30));
        dclick(label("songCardArtist"));
        // The clicks on the buttons above may have toggled the row too. Starting from an empty
        // list lets the checks below count one toggle per click.
        toggles.clear(); // the double click's own clicks
        QCOMPARE(hearts, 0);
        QCOMPARE(downloads, 0);
        QCOMPARE(menus, 0);
        QCOMPARE(plays, 0);
        QVERIFY(!button("songCardMore")->isEnabled());

        click(label("songCardTitle"));
        QCOMPARE(toggles, QList<int>{51});
        click(m_card, Qt::LeftButton, QPoint(6, 38)); // the card's own margin
        QCOMPARE(toggles.size(), 2);
        // The box is a button inside the row. One click on it must be reported once, not once by
        // the box and again by the row.
        click(button("songCardBatchBox"));
        QCOMPARE(toggles.size(), 3);

        m_card->setBatchMode(false);
        QVERIFY(m_card->isHovered()); // the pointer is still over the number
        // The last click left the pointer over the batch box, so when the mode ends the play
        // button appears where the number would be. The number comes back only after the hover is
        // taken away.
        QVERIFY(button("songCardHoverPlay")->isVisible());
        m_card->setHover(false);
        QVERIFY(label("songCardIndex")->isVisible());
        QCOMPARE(label("songCardIndex")->text(), QStringLiteral("1"));
        QVERIFY(button("songCardMore")->isEnabled());
    }

    void hoverOverlays()
    {
        int playButtons = 0;
        int playPauses = 0;
        m_card->onPlayButton = [&](const MusicInfo&) { ++playButtons; };
        m_card->onPlayPause = [&] { ++playPauses; };
        m_card->bind(song(61), 0);
        QPushButton* play = button("songCardHoverPlay");
        QPushButton* playPause = button("songCardHoverPlayPause");

        // The hover is set directly here and does not depend on the real pointer.
        m_card->setHover(true);
        QVERIFY(play->isVisible());
        QVERIFY(!label("songCardIndex")->isVisible());
        click(play);
        QCOMPARE(playButtons, 1);

        // A playing song swaps the play button for the play and pause button while hovered; the
        // two have separate callbacks.
        m_card->setPlaying(true);
        QVERIFY(!play->isVisible());
        QVERIFY(playPause->isVisible());
        // The key of the rendered icon is kept to show that pausing exchanges the icon, without
        // depending on how either icon looks.
        const qint64 pauseIcon = playPause->icon().pixmap(28).cacheKey();
        m_card->setPaused(true);
        QVERIFY(playPause->icon().pixmap(28).cacheKey() != pauseIcon);
        click(playPause);
        QCOMPARE(playPauses, 1);

        m_card->setHover(false);
        QVERIFY(!playPause->isVisible());
        QVERIFY(label("songCardIndex")->isVisible());
        QVERIFY(label("songCardIndex")->text().isEmpty()); // the playing marker
        QVERIFY(!label("songCardIndex")->pixmap().isNull());

        // A new song clears the hover.
        m_card->setHover(true);
        m_card->bind(song(62), 1);
        QVERIFY(!m_card->isHovered());

        // Hovered before its first layout: the button is centred once the
        // number column has its height.
        auto* late = new SongCardWidget(m_window.get());
        // At this point the card has no geometry yet, so a button placed once at hover time would
        // stay in the wrong place. It has to be placed again when the column is resized.
        late->setHover(true);
        late->setGeometry(0, 0, 600, SongCardWidget::kHeight);
        late->show();
        QPushButton* latePlay = late->findChild<QPushButton*>(QStringLiteral("songCardHoverPlay"));
        QTRY_COMPARE(latePlay->parentWidget()->height(), 60);
        // In a column 60 high, a button 28 high is centred at y = (60 - 28) / 2 = 16.
        QCOMPARE(latePlay->geometry(), QRect(6, 16, 28, 28));
    }

    void localSongBadges()
    {
        MusicInfo local = song(-5);
        local.localPath = QStringLiteral("/music/a.flac");
        local.coverUrl.clear();
        local.hasLyrics = true;
        local.maxQuality = QStringLiteral("sq");
        m_card->bind(local, 0);
        // Looked up after the bind and without part(), so a missing badge fails this test and does
        // not end the whole program.
        QLabel* badge = m_card->findChild<QLabel*>(QStringLiteral("localMusicBadge"));
        QVERIFY(badge);
        QVERIFY(badge->isVisible());
        QCOMPARE(badge->text(), text("localMusicBadge"));
        QVERIFY(!button("songCardDownload")->isVisible());
        QVERIFY(label("songCardLyricsBadge")->isVisible());
        QVERIFY(label("songCardQualityBadge")->isVisible());
        // With no cover address and a negative id there is nothing to fetch, so the card waits for
        // nothing.
        QVERIFY(m_card->pendingCoverKey().isEmpty());

        MusicInfo online = song(6);
        // An unknown quality name hides the badge; it does not show the raw text.
        online.maxQuality = QStringLiteral("no such quality");
        m_card->bind(online, 0);
        // Uses the pointer from the first bind, so the card has to hide the badge and keep it, not
        // delete it.
        QVERIFY(!badge->isVisible());
        QVERIFY(button("songCardDownload")->isVisible());
        QVERIFY(!label("songCardLyricsBadge")->isVisible());
        QVERIFY(!label("songCardQualityBadge")->isVisible());
        // The setting hides the button even for an online song that would otherwise offer it.
        m_card->setShowDownloadButton(false);
        QVERIFY(!button("songCardDownload")->isVisible());
    }

    // The album column starts at one x on every row: a local row's badge
    // and its missing download button move nothing.
    void albumColumnStartsAtOneX()
    {
        MusicInfo online = song(6);
        MusicInfo local = song(-5);
        local.localPath = QStringLiteral("/music/a.flac");
        local.coverUrl.clear();
        auto* other = new SongCardWidget(m_window.get());
        // The second row lies directly below the first with the same width, so any difference in
        // the columns comes from the contents and not from the geometry.
        other->setGeometry(0, 20 + SongCardWidget::kHeight, 900, SongCardWidget::kHeight);
        other->show();
        m_card->bind(online, 0);
        other->bind(local, 1);
        QVERIFY(other->findChild<QLabel*>(QStringLiteral("localMusicBadge"))->isVisible());
        auto* onlineAlbum = m_card->findChild<QWidget*>(QStringLiteral("songCardSecondary"));
        auto* localAlbum = other->findChild<QWidget*>(QStringLiteral("songCardSecondary"));
        // The layouts settle in the event loop, so the positions are polled. Both are mapped to
        // the window, because positions inside two different parents could not be compared.
        QTRY_COMPARE(localAlbum->mapTo(m_window.get(), QPoint(0, 0)).x(),
                     onlineAlbum->mapTo(m_window.get(), QPoint(0, 0)).x());
        QCOMPARE(localAlbum->width(), onlineAlbum->width());
    }

    void localBadgeHelpers()
    {
        // Neither call is followed by a check: the test passes if both return normally when given
        // no label.
        updateLocalMusicBadge(nullptr, true, true);
        styleLocalMusicBadge(nullptr, false);
        QLabel badge;
        updateLocalMusicBadge(&badge, true, false);
        // The helper itself names the label, and the other tests find the badge by that name.
        QCOMPARE(badge.objectName(), QStringLiteral("localMusicBadge"));
        QVERIFY(badge.styleSheet().contains(QLatin1String("#42C4C4")));
        updateLocalMusicBadge(&badge, true, true);
        // The last argument selects the text colour on an existing label, so a second call has to
        // replace the earlier style.
        QVERIFY(badge.styleSheet().contains(QLatin1String("#7EE8C8")));
        updateLocalMusicBadge(&badge, false, true);
        // isHidden() looks at the label's own state and needs no shown window, which this label
        // without a parent does not have.
        QVERIFY(badge.isHidden());
    }
};

// Creates the QApplication that widgets need and runs the slots. The generated include that
// follows is required because a class with Q_OBJECT is defined in a source file and not in a
// header.
QTEST_MAIN(TestSongCardWidget)
#include "tst_songcardwidget.moc"
