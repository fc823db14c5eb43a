// The player bar's own widgets, driven through the bar: the ink buttons'
// glyphs and colours, the spinner and the heart's count, the title marquee
// and the artist/lyric line.
#include "app/Icons.h"
#include "app/ThemeManager.h"
#include "player/PbMarqueeLabel.h"
#include "player/PlayerBar.h"
#include "player/PlayerBarInkButton.h"
#include "support/ColourContrast.h"
#include "support/WidgetImage.h"

#include <QAbstractAnimation>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSet>
#include <QTimer>
#include <QVariantAnimation>
#include <QtTest>

namespace {

// Ink of an idle, enabled glyph in the dark look. The alpha of 210 counts as well: the pixel
// comparisons only match when the button paints with the same translucency.
const QColor kDarkInk(255, 255, 255, 210);
const QColor kLightInk(33, 37, 41, 210);
// Expected in two places: a hovered glyph in the dark look, and the heart's count, which boxOf()
// picks out by this colour.
const QColor kActive(138, 223, 245);

// What a button of `size` shows with glyph `name` in `colour` at `side`,
// centred, over nothing.
QImage glyphImage(QSize size, const char* name, int side, const QColor& colour)
{
    // QImage equality compares size and format as well as pixels, so this format has to match that
    // of the rendered widget it is compared with.
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // A null name stands for a button that paints no glyph, and the expected picture stays fully
    // transparent.
    if (!name)
        return image;
    const QPixmap glyph = Icons::renderNamed(name, side, colour);
    // Pixmap sizes are in device pixels. Dividing by the ratio gives the logical size, so a 40 px
    // pixmap at ratio 2 is laid out as 20.
    const int gw = qRound(glyph.width() / glyph.devicePixelRatio());
    const int gh = qRound(glyph.height() / glyph.devicePixelRatio());
    QPainter painter(&image);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    // Half of the spare room goes on each side: a 26 px glyph on a 44 px button starts at (44 -
    // 26) / 2 = 9. An odd remainder is cut by the integer division, which puts the glyph half a
    // pixel to the left and up.
    painter.drawPixmap(QRect((size.width() - gw) / 2, (size.height() - gh) / 2, gw, gh), glyph);
    return image;
}

// Bounding box of the pixels close to `colour`.
QRect boxOf(const QImage& image, const QColor& colour)
{
    // Starts as a null rectangle, which uniting ignores, so the first match becomes the box. With
    // no match it stays empty, and callers have to check for that.
    QRect box;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // pixel() gives the colour with the alpha multiplied back out, so blended edges
            // compare by their true hue. Against kActive, red may lie from 99 to 177; white ink at
            // 255 is far outside, which keeps the heart's own outline out of the count's box. The
            // alpha limit drops faint edge pixels.
            const QColor c = QColor::fromRgba(image.pixel(x, y));
            if (c.alpha() > 120 && qAbs(c.red() - colour.red()) < 40 && qAbs(c.green() - colour.green()) < 40
                && qAbs(c.blue() - colour.blue()) < 40)
                box |= QRect(x, y, 1, 1);
        }
    }
    return box;
}

// Box of what is painted in any colour. Pixels of alpha 40 or less are ignored, so a faint
// antialiased fringe does not widen it. Nothing painted gives an empty box.
QRect paintedBox(const QImage& image)
{
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 40)
                box |= QRect(x, y, 1, 1);
    return box;
}

// Finds the title label by its object name; the result is null if the bar has no label of that
// name.
QLabel* songOf(PlayerBar& bar)
{
    return bar.findChild<QLabel*>(QStringLiteral("pbSong"));
}

// Looks a line up by its "fullText" property, whether or not the label is visible, since during a
// change the old and the new text sit in two labels at once. The first match wins; null means no
// label holds the text.
QLabel* labelWithText(QWidget* slot, const QString& text)
{
    const auto labels = slot->findChildren<QLabel*>(QStringLiteral("pbLyric"));
    for (QLabel* label : labels)
        if (label->property("fullText").toString() == text)
            return label;
    return nullptr;
}

// The text the line under the title shows: that of its visible label.
QString shownLine(QWidget* slot)
{
    // isVisibleTo() asks whether the label would show if the slot did, so the answer also holds
    // while the window is hidden or minimised, when isVisible() is false for both. No such label
    // gives an empty string.
    const auto labels = slot->findChildren<QLabel*>(QStringLiteral("pbLyric"));
    for (QLabel* label : labels)
        if (label->isVisibleTo(slot))
            return label->property("fullText").toString();
    return {};
}

// The painted pixels of an image, as y * 65536 + x.
QSet<int> inkOf(const QImage& image)
{
    // Any alpha above 0 counts, so even the faintest edge pixel belongs to the set. The pixel at x
    // 3, y 2 becomes 2 * 65536 + 3 = 131075; the numbers stay unique as long as the image is
    // narrower than 65536.
    QSet<int> ink;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 0)
                ink.insert(y * 65536 + x);
    return ink;
}

// A bar 1000 px wide in a shown window, the way the main window holds it.
struct ShownBar
{
    // The bar exists and has its geometry before the window is shown, so it appears together with
    // the window. Being shown is not yet being exposed: tests that depend on that wait for it
    // themselves.
    ShownBar()
    {
        window.resize(1000, 200);
        // The window is the parent and deletes the bar, so the raw pointers in this struct are
        // valid only as long as the struct lives.
        bar = new PlayerBar(nullptr, &window);
        bar->setGeometry(0, 100, 1000, 92);
        window.show();
        // Both are looked up by object name and are null if the name is not found; nothing is
        // checked here.
        slot = bar->findChild<QWidget*>(QStringLiteral("pbLyricSlot"));
        swap = bar->findChild<QVariantAnimation*>(QStringLiteral("pbLyricSwap"));
    }

    // Calls the slot widget's method by name, since only a plain QWidget pointer is at hand. In
    // the same thread the call is direct, so the text has been handed over on return. False means
    // that no invokable method matches the name and the QString argument.
    bool showLine(const QString& text)
    {
        return QMetaObject::invokeMethod(slot, "setDisplayText", Q_ARG(QString, text));
    }

    QWidget window;
    PlayerBar* bar = nullptr;
    QWidget* slot = nullptr;
    QVariantAnimation* swap = nullptr;
};

} // namespace

// Qt Test runs each private slot as a test and feeds it the rows of the slot with the same name
// plus "_data". The tests build their own bars or labels; what they share is the theme singleton,
// which init() puts back.
class TestPlayerBarWidgets : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs before each test and each data row. A row may leave the light look set, and tests such
    // as heartBadge() expect the dark inks without choosing a look.
    void init()
    {
        Theme::ThemeManager::instance()->setMode(Theme::ThemeMode::Dark);
    }

    void inkGlyphAndColour_data()
    {
        // The rows below stream their values in the order of these columns, and the types have to
        // match, so a new column needs a value at the same place in each row.
        QTest::addColumn<int>("ink");
        QTest::addColumn<QVariantMap>("properties");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("hovered");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("checked");
        QTest::addColumn<QString>("glyph");
        QTest::addColumn<QColor>("colour");
        const QVariantMap none;
        // The same glyph in both looks: only the ink changes, from white to dark grey, with the
        // same alpha.
        QTest::newRow("previous, dark") << 1 << none << true << false << true << false << "SkipPrev" << kDarkInk;
        QTest::newRow("previous, light") << 1 << none << false << false << true << false << "SkipPrev" << kLightInk;
        QTest::newRow("next under the mouse") << 2 << none << true << true << true << false << "SkipNext" << kActive;
        // Hovered and disabled at once: the disabled ink has to win over the hover colour. The
        // colour comes from the button class itself, so the row checks which ink is chosen, not
        // its value.
        QTest::newRow("disabled download under the mouse")
            << 9 << none << false << true << false << false << "Download" << PlayerBarInkButton::disabledInk(false);
        // Play and pause keep one fixed dark ink. This row is dark and hovered, the next light and
        // not hovered, so neither the look nor the mouse may change it.
        QTest::newRow("play") << 3 << QVariantMap{{"pbPlaying", false}} << true << true << true << false << "Play"
                              << QColor(18, 10, 14);
        QTest::newRow("pause") << 3 << QVariantMap{{"pbPlaying", true}} << false << false << true << false
                               << "Pause" << QColor(18, 10, 14);
        QTest::newRow("heart on") << 4 << QVariantMap{{"pbHeartOn", true}} << true << false << true << false
                                  << "Favorite" << QColor(255, 69, 69);
        // Off, the heart follows the hover colour like the plain glyphs and uses the outlined
        // shape; the row above has the filled one in red.
        QTest::newRow("heart off, hovered") << 4 << QVariantMap{{"pbHeartOn", false}} << true << true << true
                                            << false << "FavoriteBorder" << kActive;
        QTest::newRow("add to playlist") << 5 << none << true << false << true << false << "AddList" << kDarkInk;
        QTest::newRow("share") << 6 << none << true << false << true << false << "Share" << kDarkInk;
        QTest::newRow("together in a room") << 7 << QVariantMap{{"pbTogetherActive", true}} << false << false
                                            << true << false << "Group" << PlayerBarInkButton::activeInk(false);
        QTest::newRow("video") << 8 << none << true << false << true << false << "Video" << kDarkInk;
        // The checked state alone switches this glyph to the active ink; the next row is the same
        // button unchecked, in the ordinary light ink.
        QTest::newRow("desktop lyrics checked") << 10 << none << false << false << true << true << "DesktopLyric2"
                                                << PlayerBarInkButton::activeInk(false);
        QTest::newRow("desktop lyrics off") << 10 << none << false << false << true << false << "DesktopLyric2"
                                            << kLightInk;
        QTest::newRow("queue") << 11 << none << true << false << true << false << "PlayList" << kDarkInk;
        // The four volume rows pin how "pbVol" maps to glyphs: 0 gives VolumeOff, 1 and 2 both
        // give VolumeDown, and -1 gives VolumeUp.
        QTest::newRow("volume 0") << 12 << QVariantMap{{"pbVol", 0}} << true << false << true << false
                                  << "VolumeOff" << kDarkInk;
        QTest::newRow("volume 1") << 12 << QVariantMap{{"pbVol", 1}} << true << false << true << false
                                  << "VolumeDown" << kDarkInk;
        QTest::newRow("volume 2") << 12 << QVariantMap{{"pbVol", 2}} << true << false << true << false
                                  << "VolumeDown" << kDarkInk;
        QTest::newRow("volume -1") << 12 << QVariantMap{{"pbVol", -1}} << true << false << true << false
                                   << "VolumeUp" << kDarkInk;
        QTest::newRow("single mode") << 13 << QVariantMap{{"pbPlayMode", 1}} << true << false << true << false
                                     << "RepeatSong" << kDarkInk;
        QTest::newRow("random mode") << 13 << QVariantMap{{"pbPlayMode", 2}} << true << false << true << false
                                     << "Shuffle" << kDarkInk;
        // A mode other than the 1 and 2 above, tried here with 5, falls back to the Repeat glyph.
        QTest::newRow("mode 5") << 13 << QVariantMap{{"pbPlayMode", 5}} << true << false << true << false
                                << "Repeat" << kDarkInk;
        // Numbers on either side of the used range, 14 and 0, paint nothing, even under the mouse.
        // The empty name becomes a null glyph in the test, so the colour given here plays no part.
        QTest::newRow("unknown ink") << 14 << none << true << true << true << false << QString() << kDarkInk;
        QTest::newRow("no ink") << 0 << none << true << false << true << false << QString() << kDarkInk;
    }

    void inkGlyphAndColour()
    {
        QFETCH(int, ink);
        QFETCH(QVariantMap, properties);
        QFETCH(bool, dark);
        QFETCH(bool, hovered);
        QFETCH(bool, enabled);
        QFETCH(bool, checked);
        QFETCH(QString, glyph);
        QFETCH(QColor, colour);
        Theme::ThemeManager::instance()->setMode(dark ? Theme::ThemeMode::Dark : Theme::ThemeMode::Light);
        PlayerBar bar(nullptr);
        // One button serves all rows: the "pbInk" property decides what it paints, so the share
        // button can stand for the others.
        auto* button = bar.findChild<QPushButton*>(QStringLiteral("pbShareBtn"));
        QVERIFY(button);
        // The panel behind the glyph is the style's; keep it out of the picture.
        button->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; }"));
        button->setProperty("pbInk", ink);
        // setProperty() wants a C string; the temporary from toLatin1() lives until the call has
        // returned.
        for (auto it = properties.cbegin(); it != properties.cend(); ++it)
            button->setProperty(it.key().toLatin1(), it.value());
        button->setEnabled(enabled);
        // Sets the flag that underMouse() reads, so the row does not depend on where the real
        // cursor is.
        button->setAttribute(Qt::WA_UnderMouse, hovered);
        // This order matters: setChecked() is ignored on a button that is not checkable yet.
        button->setCheckable(checked);
        button->setChecked(checked);
        // Kept in a variable because constData() points into it and has to stay valid through the
        // comparison.
        const QByteArray name = glyph.toLatin1();
        // The side is 20 for all rows, play and pause included, because the glyph is drawn on the
        // share button; the play button itself shows its glyph at 26, as spinner() checks. The
        // match is exact, pixel by pixel.
        QCOMPARE(WidgetImage::render(button),
                 glyphImage(button->size(), glyph.isEmpty() ? nullptr : name.constData(), 20, colour));
    }

    // A glyph switched on (in a room, desktop lyrics shown) reads on the bar
    // (4.5:1, from the pixels) in either look.
    void activeGlyphReads_data()
    {
        QTest::addColumn<int>("ink");
        QTest::addColumn<QVariantMap>("properties");
        QTest::addColumn<bool>("checked");
        QTest::addColumn<bool>("dark");
        // There are two ways to be switched on: this property for ink 7, and the checked state for
        // ink 10. Each is tried in both looks.
        const QVariantMap inRoom{{"pbTogetherActive", true}};
        QTest::newRow("together in a room, light") << 7 << inRoom << false << false;
        QTest::newRow("together in a room, dark") << 7 << inRoom << false << true;
        QTest::newRow("desktop lyrics checked, light") << 10 << QVariantMap() << true << false;
        QTest::newRow("desktop lyrics checked, dark") << 10 << QVariantMap() << true << true;
    }
    void activeGlyphReads()
    {
        QFETCH(int, ink);
        QFETCH(QVariantMap, properties);
        QFETCH(bool, checked);
        QFETCH(bool, dark);
        Theme::ThemeManager::instance()->setMode(dark ? Theme::ThemeMode::Dark : Theme::ThemeMode::Light);
        PlayerBar bar(nullptr);
        auto* button = bar.findChild<QPushButton*>(QStringLiteral("pbShareBtn"));
        // With a panel of its own, the button would cover the bar colour filled in below, and the
        // contrast would be measured against the wrong background.
        button->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; }"));
        button->setProperty("pbInk", ink);
        for (auto it = properties.cbegin(); it != properties.cend(); ++it)
            button->setProperty(it.key().toLatin1(), it.value());
        button->setCheckable(checked);
        button->setChecked(checked);
        const QColor barFill = dark ? QColor(24, 28, 36) : QColor(Qt::white);
        // Starts opaque in the bar's colour, and the button is drawn over it, so a translucent ink
        // is judged by the blended colour that reaches the eye.
        QImage shot(button->size(), QImage::Format_ARGB32_Premultiplied);
        shot.fill(barFill);
        QPainter painter(&shot);
        painter.drawImage(0, 0, WidgetImage::render(button));
        // The painter has to be finished before the image it paints on is read.
        painter.end();
        const double ratio = ColourContrast::strongestIn(shot, shot.rect(), barFill);
        QVERIFY2(ratio >= 4.5, qPrintable(QString::number(ratio)));
    }

    // The heart's count at the top right: "99+" above 99, nothing below 1.
    void heartBadge()
    {
        PlayerBar bar(nullptr);
        auto* heart = bar.findChild<QPushButton*>(QStringLiteral("pbHeartBtn"));
        // What a count of 0 must look like: the outlined heart in its idle ink and not one pixel
        // more.
        const QImage plain = glyphImage(heart->size(), "FavoriteBorder", 20, kDarkInk);

        bar.setFavoriteCount(0);
        QCOMPARE(WidgetImage::render(heart), plain);

        bar.setFavoriteCount(7);
        // Only the count is measured here, as the heart's white ink lies outside the tolerance of
        // boxOf().
        const QRect seven = boxOf(WidgetImage::render(heart), kActive);
        bar.setFavoriteCount(150);
        const QRect many = boxOf(WidgetImage::render(heart), kActive);
        // Has to come before the position checks: an empty box has its bottom at -1 and would pass
        // the first of them.
        QVERIFY(!seven.isEmpty() && !many.isEmpty());
        // The count has to stay within the top 12 rows and reach into the last 5 columns, whether
        // it is short or long.
        for (const QRect& box : {seven, many}) {
            QVERIFY2(box.bottom() < 12, qPrintable(QStringLiteral("bottom %1").arg(box.bottom())));
            QVERIFY(box.right() >= heart->width() - 5);
        }
        QVERIFY(many.width() > 2 * seven.width()); // three characters against one
        // The upper edge of the plain numbers: 99 still shows as two characters and so is narrower
        // than "99+".
        bar.setFavoriteCount(99);
        QVERIFY(boxOf(WidgetImage::render(heart), kActive).width() < many.width());
    }

    // Loading: the play button shows a 36 px circle centred at (21, 21), is
    // disabled, and the spinner turns 6 degrees a tick.
    void spinner()
    {
        ShownBar shown;
        QVERIFY(QTest::qWaitForWindowExposed(&shown.window));
        PlayerBar& bar = *shown.bar;
        auto* play = bar.findChild<QPushButton*>(QStringLiteral("pbPlayBtn"));
        // The positions below, such as the centre at (21, 21), hold only for this size.
        QCOMPARE(play->size(), QSize(44, 44));
        bar.setLoading(true);
        QVERIFY(!play->isEnabled());
        const QImage image = WidgetImage::render(play);
        const QRect box = paintedBox(image);
        // One pixel of play each way allows for antialiasing and for center() rounding to whole
        // pixels.
        QVERIFY2(qAbs(box.center().x() - 21) <= 1 && qAbs(box.center().y() - 21) <= 1,
                 qPrintable(QStringLiteral("centre %1,%2").arg(box.center().x()).arg(box.center().y())));
        // The circle's 36 px may grow by up to 4 in all, which leaves room for the stroke and its
        // soft edge.
        QVERIFY2(box.width() >= 36 && box.width() <= 40, qPrintable(QString::number(box.width())));
        QVERIFY2(box.height() >= 36 && box.height() <= 40, qPrintable(QString::number(box.height())));
        // A transparent centre shows that this is a ring, not a disc, and that the play glyph is
        // gone while loading.
        QCOMPARE(qAlpha(image.pixel(21, 21)), 0);

        auto* timer = bar.findChild<QTimer*>(QStringLiteral("pbSpinTimer"));
        QVERIFY(timer && timer->isActive());
        QCOMPARE(timer->interval(), PlayerBar::kSpinTickMs);
        // Waits for at least two ticks, 2 * 6 = 12, so that a restart at 0 would show in the check
        // below.
        QTRY_VERIFY(play->property("pbSpinAngle").toInt() >= 12);
        // Whatever tick the wait ended on, 12 or 18 or later, the angle is a whole number of
        // steps.
        QCOMPARE(play->property("pbSpinAngle").toInt() % 6, 0);
        bar.setLoading(true); // no restart
        QVERIFY(play->property("pbSpinAngle").toInt() >= 12);

        bar.setLoading(false);
        QVERIFY(play->isEnabled());
        QVERIFY(!timer->isActive());
        // The glyph has to be back exactly, with no trace of the ring.
        QCOMPARE(WidgetImage::render(play), glyphImage(play->size(), "Play", 26, QColor(18, 10, 14)));
    }

    // 80 px more text than room: the label keeps the limit, waits 1440 ms,
    // scrolls to the end at 31.25 px/s and stays there.
    void marqueeScrollsOnceAfterAPause()
    {
        ShownBar shown;
        QVERIFY(QTest::qWaitForWindowExposed(&shown.window));
        QCoreApplication::processEvents(); // the bar's own deferred width update
        QLabel* song = songOf(*shown.bar);
        const QString text = QStringLiteral("A rather long title that needs to scroll");
        const int width = QFontMetrics(song->font()).horizontalAdvance(text);
        // Measured with the label's own font, since text widths differ between machines; the
        // overflow is then exactly 80 px. It is set after the deferred update above, which could
        // otherwise replace the limit.
        song->setProperty("maxTextWidth", width - 80);
        auto* pause = song->findChild<QTimer*>(QStringLiteral("pbMarqueePause"));
        auto* tick = song->findChild<QTimer*>(QStringLiteral("pbMarqueeTick"));

        // Started before the text is set, so the measured time covers the whole wait.
        QElapsedTimer clock;
        clock.start();
        QVERIFY(QMetaObject::invokeMethod(song, "setMarqueeText", Q_ARG(QString, text)));
        QCOMPARE(song->width(), width - 80);
        QVERIFY(song->toolTip().contains(text));
        QVERIFY(pause->isActive());
        QCOMPARE(pause->interval(), 1440);
        QVERIFY(!tick->isActive());

        QTRY_VERIFY_WITH_TIMEOUT(tick->isActive(), 5000);
        // A little less than 1440, because a coarse timer may fire up to 5 % early, here at 1368
        // ms.
        QVERIFY(clock.elapsed() >= 1300);
        // The scroll has only just begun: 5 px take 160 ms at this speed.
        QCOMPARE(song->property("scrollOffset").toDouble() < 5.0, true);
        QTRY_COMPARE_WITH_TIMEOUT(song->property("scrollOffset").toDouble(), 80.0, 10000);
        // The 80 px take 80 / 31.25 = 2.56 s. With the wait that makes about 4000 ms, and the
        // limit of 3600 leaves room for timer tolerance.
        QVERIFY2(clock.elapsed() >= 1300 + 2300, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(!tick->isActive());
        QVERIFY(!pause->isActive());
    }

    // Minimised, the bar's timers rest: the spinner, a title waiting to scroll
    // or scrolling; a new line swaps in place. Restored, each goes on, the
    // title from where it stopped.
    void offScreenTheTimersRest()
    {
        ShownBar shown;
        QVERIFY(QTest::qWaitForWindowExposed(&shown.window));
        QCoreApplication::processEvents();
        QLabel* song = songOf(*shown.bar);
        const QString text = QStringLiteral("A rather long title that needs to scroll");
        // Makes the title 80 px too wide, so it first waits and then scrolls, and both phases can
        // be interrupted below.
        song->setProperty("maxTextWidth", QFontMetrics(song->font()).horizontalAdvance(text) - 80);
        auto* pause = song->findChild<QTimer*>(QStringLiteral("pbMarqueePause"));
        auto* tick = song->findChild<QTimer*>(QStringLiteral("pbMarqueeTick"));
        QVERIFY(QMetaObject::invokeMethod(song, "setMarqueeText", Q_ARG(QString, text)));
        shown.bar->setLoading(true);
        auto* spin = shown.bar->findChild<QTimer*>(QStringLiteral("pbSpinTimer"));
        QVERIFY(pause->isActive() && spin->isActive());

        // First interruption, while the title is still waiting: the pause timer and the spinner
        // stop, and the scroll must not have begun.
        shown.window.showMinimized();
        QVERIFY(!pause->isActive());
        QVERIFY(!tick->isActive());
        QVERIFY(!spin->isActive());
        // No change may run off screen, so the new text stands there at once. shownLine() can
        // still read it, as it does not need the window to be visible.
        QVERIFY(shown.showLine(QStringLiteral("while minimised")));
        QCOMPARE(shown.swap->state(), QAbstractAnimation::Stopped);
        QCOMPARE(shownLine(shown.slot), QStringLiteral("while minimised"));

        shown.window.showNormal();
        QVERIFY(QTest::qWaitForWindowExposed(&shown.window));
        QVERIFY(pause->isActive());
        QVERIFY(spin->isActive());
        // Past 10 px the title is clearly in the middle of its scroll, so going on from the
        // stopped place differs from starting again at 0.
        QTRY_VERIFY_WITH_TIMEOUT(song->property("scrollOffset").toDouble() > 10.0, 5000);

        // Second interruption, while scrolling. The offset is read after minimising and compared
        // right after restoring, before the test waits again, so it has to be the kept one. Here
        // the tick timer resumes directly, with no new wait.
        shown.window.showMinimized();
        const double stopped = song->property("scrollOffset").toDouble();
        QVERIFY(!tick->isActive());
        shown.window.showNormal();
        QVERIFY(tick->isActive());
        QCOMPARE(song->property("scrollOffset").toDouble(), stopped);
        QTRY_VERIFY_WITH_TIMEOUT(!tick->isActive(), 10000);
        // The end of the scroll is the text's width less the room for it, the 80 px set above.
        QCOMPARE(song->property("scrollOffset").toInt(),
                 song->property("textWidth").toInt() - song->property("maxTextWidth").toInt());
    }

    // The bar's width changes under a title: one that has scrolled to its
    // end keeps its place, scrolling on from there to an end further out or
    // resting at an end that came closer; one that fits again shows whole;
    // one that fitted and no longer does waits first, as a new title does.
    void marqueeKeepsItsPlaceWhenTheBarResizes()
    {
        ShownBar shown;
        QVERIFY(QTest::qWaitForWindowExposed(&shown.window));
        QCoreApplication::processEvents();
        QLabel* song = songOf(*shown.bar);
        auto* pause = song->findChild<QTimer*>(QStringLiteral("pbMarqueePause"));
        auto* tick = song->findChild<QTimer*>(QStringLiteral("pbMarqueeTick"));
        // Both lambdas read the property anew on each call, which the polling checks below depend
        // on.
        const auto room = [song] { return song->property("maxTextWidth").toInt(); };
        const auto offset = [song] { return song->property("scrollOffset").toDouble(); };
        // The bar passes its new width on to the title later, so this waits until the room has
        // changed. It therefore needs a width that does change it; otherwise the wait times out. A
        // failure in here leaves only the lambda, though the test is already marked as failed.
        const auto resizeBar = [&](int width) {
            const int before = room();
            shown.bar->setGeometry(0, 100, width, 92);
            QTRY_VERIFY(room() != before);
        };

        // A title a little wider than its room, scrolled to its end.
        const int wide = room();
        // Words are added until the text is at least 12 px too wide, whatever the font. The
        // overshoot is less than one more " on", which keeps the scroll short.
        const QFontMetrics metrics(song->font());
        QString text = QStringLiteral("A title that runs");
        while (metrics.horizontalAdvance(text) < wide + 12)
            text += QStringLiteral(" on");
        QVERIFY(QMetaObject::invokeMethod(song, "setMarqueeText", Q_ARG(QString, text)));
        const int textWidth = song->property("textWidth").toInt();
        QTRY_COMPARE_WITH_TIMEOUT(offset(), double(textWidth - wide), 10000);
        QTRY_VERIFY(!tick->isActive());

        // Narrower: on from where it was, never back to the start.
        resizeBar(940);
        const int narrow = room();
        QVERIFY(narrow < wide);
        QVERIFY(!pause->isActive());
        double lowest = offset();
        // The comma expression notes the smallest offset on each poll and then tests for the end.
        // If the title had jumped back to the start, a poll would have caught a value below the
        // old resting place.
        QTRY_VERIFY_WITH_TIMEOUT((lowest = std::min(lowest, offset()), offset() == double(textWidth - narrow)), 10000);
        QCOMPARE(lowest, double(textWidth - wide));
        QTRY_VERIFY(!tick->isActive());

        // Wider again: at once at the end that came closer, at rest.
        resizeBar(1000);
        QCOMPARE(room(), wide);
        QCOMPARE(offset(), double(textWidth - wide));
        QVERIFY(!tick->isActive() && !pause->isActive());

        // Wide enough for the whole title, then narrow again: it waits first.
        resizeBar(1600);
        QVERIFY(room() >= textWidth);
        QCOMPARE(offset(), 0.0);
        QVERIFY(!tick->isActive() && !pause->isActive());
        // The same width as before, yet the title does not return to its old end: having fitted in
        // between, it starts over with the wait.
        resizeBar(1000);
        QVERIFY(pause->isActive());
        QVERIFY(!tick->isActive());
        QCOMPARE(offset(), 0.0);
    }

    // With 30 px to spare the label shrinks to the text instead of taking its limit, and there is
    // neither a tool tip nor a running timer. The bar is never shown here.
    void marqueeThatFitsNeverStarts()
    {
        PlayerBar bar(nullptr);
        QCoreApplication::processEvents();
        QLabel* song = songOf(bar);
        const QString text = QStringLiteral("Short");
        const int width = QFontMetrics(song->font()).horizontalAdvance(text);
        song->setProperty("maxTextWidth", width + 30);
        QVERIFY(QMetaObject::invokeMethod(song, "setMarqueeText", Q_ARG(QString, text)));
        QCOMPARE(song->width(), width);
        QVERIFY(song->toolTip().isEmpty());
        QVERIFY(!song->findChild<QTimer*>(QStringLiteral("pbMarqueePause"))->isActive());
        QVERIFY(!song->findChild<QTimer*>(QStringLiteral("pbMarqueeTick"))->isActive());
    }

    // A title that does not fit never rests cut without a sign: before it
    // scrolls it ends with an ellipsis, and once it has scrolled to its end
    // it starts with one; what it shows then reads as that elided text would.
    void marqueeRestsWithAnEllipsisWhereItIsCut()
    {
        QWidget window;
        window.resize(700, 120);
        auto* label = new PbMarqueeLabel(&window);
        label->setMaxTextWidth(220);
        // A second label with the same limit draws the expected picture, so both go through the
        // same painting. It sits 60 px lower to keep clear of the first.
        auto* reference = new PbMarqueeLabel(&window);
        reference->setMaxTextWidth(220);
        reference->move(0, 60);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QString title = QStringLiteral("远方的海边有一座整夜亮着灯的小城（慢板演示版）");
        // Lets Qt elide the title to the label's width and gives the result to the reference
        // label, which has room for it and draws it at rest.
        const auto showsAs = [&](Qt::TextElideMode mode) {
            const QString elided = QFontMetrics(label->font()).elidedText(title, mode, label->width());
            reference->setMarqueeText(elided);
            const QImage shown = WidgetImage::render(label);
            const QImage expected = WidgetImage::render(reference);
            int differing = 0;
            // Only the area common to both pictures is compared, since the reference may be
            // narrower: it takes the width of its shorter text. Alpha differences up to 64 are
            // ignored, and 4 pixels may differ by more, which allows for small shifts in
            // antialiasing.
            for (int y = 0; y < std::min(shown.height(), expected.height()); ++y) {
                for (int x = 0; x < std::min(shown.width(), expected.width()); ++x)
                    differing += qAbs(qAlpha(shown.pixel(x, y)) - qAlpha(expected.pixel(x, y))) > 64;
            }
            return differing <= 4;
        };

        label->setMarqueeText(title);
        // Already true during the wait before the first movement, so this frame still shows the
        // beginning of the title.
        QVERIFY(label->isScrolling());
        QVERIFY(showsAs(Qt::ElideRight));

        label->setSpeedFactor(40.0);
        label->setMarqueeText(title); // a short wait and a quick scroll
        auto* tick = label->findChild<QTimer*>(QStringLiteral("pbMarqueeTick"));
        QTRY_VERIFY_WITH_TIMEOUT(label->scrollOffset() >= label->textWidth() - label->maxTextWidth(), 10000);
        // Reaching the end is not enough: the leading ellipsis belongs to the title at rest, so
        // the picture is taken only after the ticks have stopped.
        QTRY_VERIFY(!tick->isActive());
        QVERIFY(showsAs(Qt::ElideLeft));
    }

    // A text far longer than any line keeps only its beginning: the label
    // measures, draws and shows as a tool tip no more than that.
    void marqueeKeepsTheBeginningOfALongText()
    {
        PlayerBar bar(nullptr);
        QCoreApplication::processEvents();
        QLabel* song = songOf(bar);
        const QString start = QStringLiteral("The beginning of a long text ");
        // 29 characters of known beginning followed by 300000 more, so that a cut at either end
        // can be told from the text that is left.
        const QString text = start + QString(300000, u'x');
        QVERIFY(QMetaObject::invokeMethod(song, "setMarqueeText", Q_ARG(QString, text)));
        const QString kept = song->property("fullText").toString();
        QVERIFY2(kept.size() <= 256, qPrintable(QString::number(kept.size())));
        QVERIFY(kept.startsWith(start));
        // The width has to come from the shortened text, not from the one that was passed in.
        QCOMPARE(song->property("textWidth").toInt(), QFontMetrics(song->font()).horizontalAdvance(kept));
        QVERIFY(song->property("scrolling").toBool());
        // Far below the length passed in, yet with room for anything wrapped around the kept text.
        QVERIFY(song->toolTip().size() < 1000);
    }

    // The line under the title changes once per new text; a text arriving in
    // the middle of a change completes the running change at once; while
    // hidden it swaps in place, also in the middle of a change.
    void lyricSlotChangesOncePerText()
    {
        ShownBar shown;
        QVERIFY(QTest::qWaitForWindowExposed(&shown.window));
        QVERIFY(shown.slot && shown.swap);
        QWidget* slot = shown.slot;
        QVariantAnimation* swap = shown.swap;
        // Counts how often the animation enters the running state. The signal arrives directly, so
        // the count is right as soon as showLine() returns.
        int changes = 0;
        connect(swap, &QAbstractAnimation::stateChanged, swap, [&](QAbstractAnimation::State state) {
            changes += state == QAbstractAnimation::Running ? 1 : 0;
        });

        QVERIFY(shown.showLine(QStringLiteral("first")));
        // The same text again must not start a second change, so the count stays at 1.
        QVERIFY(shown.showLine(QStringLiteral("first")));
        QCOMPARE(changes, 1);
        QTRY_COMPARE(swap->state(), QAbstractAnimation::Stopped);
        QCOMPARE(shownLine(slot), QStringLiteral("first"));

        QVERIFY(shown.showLine(QStringLiteral("second")));
        // Gets well into the change, so that the third text really arrives in the middle of it.
        QTRY_VERIFY(swap->currentTime() >= 100);
        QVERIFY(swap->state() == QAbstractAnimation::Running);
        QVERIFY(shown.showLine(QStringLiteral("third")));
        // One each for the first, second and third text: the running change was ended and a new
        // one started, not redirected.
        QCOMPARE(changes, 3);
        QLabel* second = labelWithText(slot, QStringLiteral("second"));
        QLabel* third = labelWithText(slot, QStringLiteral("third"));
        QVERIFY(second && third);
        // The second text has become the line that leaves and the third the one that comes in, so
        // both labels are visible right after the call.
        QVERIFY(second->isVisible());
        QVERIFY(third->isVisible());
        QTRY_COMPARE(swap->state(), QAbstractAnimation::Stopped);
        QCOMPARE(third->pos(), QPoint(0, 0));
        QVERIFY(!second->isVisible());

        shown.window.hide();
        QVERIFY(shown.showLine(QStringLiteral("hidden")));
        // Still 3: with the window hidden no animation starts, and the text takes its resting
        // place at (0, 0) directly.
        QCOMPARE(changes, 3);
        QCOMPARE(slot->property("shownText").toString(), QStringLiteral("hidden"));
        QCOMPARE(shownLine(slot), QStringLiteral("hidden"));
        QCOMPARE(labelWithText(slot, QStringLiteral("hidden"))->pos(), QPoint(0, 0));

        shown.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&shown.window));
        QVERIFY(shown.showLine(QStringLiteral("fourth")));
        QCOMPARE(changes, 4);
        // Hides the window in the middle of the change to "fourth". The next text must end that
        // change and still be the line seen when the window returns.
        shown.window.hide();
        QVERIFY(shown.showLine(QStringLiteral("hidden again")));
        QTRY_COMPARE(swap->state(), QAbstractAnimation::Stopped);
        shown.window.show();
        QCOMPARE(shownLine(slot), QStringLiteral("hidden again"));
    }

    // At every step of a change the line shows part of the old text or of the
    // new one where each stands at rest: never a line cut by the strip's
    // edges, never two lines at once.
    void aLyricChangeShowsWholeLinesOneAtATime()
    {
        ShownBar shown;
        QVERIFY(QTest::qWaitForWindowExposed(&shown.window));
        // Letters with descenders and tall characters fill the line's height, so a shifted or cut
        // line leaves pixels that differ from those at rest.
        QVERIFY(shown.showLine(QStringLiteral("gjpqy 晨光照进窗台")));
        QTRY_COMPARE(shown.swap->state(), QAbstractAnimation::Stopped);
        const QSet<int> leaving = inkOf(WidgetImage::render(shown.slot));

        QVERIFY(shown.showLine(QStringLiteral("Tidy 第二行歌词")));
        QCOMPARE(shown.swap->state(), QAbstractAnimation::Running);
        // Stops the clock, so that the loop alone decides the time and the frames do not depend on
        // the machine's speed.
        shown.swap->pause();
        QList<QSet<int>> frames;
        // The last step has to hit the duration exactly, because setCurrentTime() stops the
        // animation at its end; the check after the loop confirms that it did.
        for (int ms = 0; ms <= shown.swap->duration(); ms += 10) {
            shown.swap->setCurrentTime(ms);
            frames << inkOf(WidgetImage::render(shown.slot));
        }
        QCOMPARE(shown.swap->state(), QAbstractAnimation::Stopped);
        // Taken after the change, when the new line stands at rest.
        const QSet<int> coming = inkOf(WidgetImage::render(shown.slot));
        QVERIFY(!leaving.isEmpty() && !coming.isEmpty());
        // A frame passes if all its pixels belong to one of the two resting lines. A moved line
        // has pixels outside both, and two lines at once fit in neither. An empty frame passes
        // too, so a moment with no text is allowed.
        for (qsizetype i = 0; i < frames.size(); ++i)
            QVERIFY2(leaving.contains(frames[i]) || coming.contains(frames[i]),
                     qPrintable(QStringLiteral("frame %1 of %2").arg(i).arg(frames.size())));
    }

    // Line breaks and tabs in a line (an untimed lyric file is one line with
    // all of them) show as spaces: the label is as wide as what it draws, and
    // draws one line.
    void aLineWithBreaksShowsAsOneLine_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("asShown");
        QTest::newRow("line feeds") << QStringLiteral("one\ntwo\nthree\nfour\nend")
                                    << QStringLiteral("one two three four end");
        // The pair counts as one break: it becomes a single space, not two.
        QTest::newRow("CR LF") << QStringLiteral("one\r\ntwo\r\nend") << QStringLiteral("one two end");
        QTest::newRow("tabs") << QStringLiteral("one\ttwo\tend") << QStringLiteral("one two end");
        QTest::newRow("line and paragraph separators")
            << QStringLiteral("one\u2028two\u2029end") << QStringLiteral("one two end");
    }

    void aLineWithBreaksShowsAsOneLine()
    {
        QFETCH(QString, text);
        QFETCH(QString, asShown);
        // The second bar gets the text already written with spaces and serves as the expected
        // picture, so no font measurements are needed.
        ShownBar withBreaks;
        ShownBar withSpaces;
        QVERIFY(QTest::qWaitForWindowExposed(&withSpaces.window));
        QVERIFY(withBreaks.showLine(text));
        QVERIFY(withSpaces.showLine(asShown));
        QTRY_COMPARE(withBreaks.swap->state(), QAbstractAnimation::Stopped);
        QTRY_COMPARE(withSpaces.swap->state(), QAbstractAnimation::Stopped);
        QCOMPARE(WidgetImage::render(withBreaks.slot), WidgetImage::render(withSpaces.slot));
        // The stored text has the spaces too, so the breaks are replaced in the line itself and
        // not just while painting.
        QCOMPARE(shownLine(withBreaks.slot), asShown);
    }
};

// Provides main() with the application object that widgets need. The moc file is included below
// because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestPlayerBarWidgets)
#include "tst_playerbarwidgets.moc"
