/*
 * Checks the player bar widget from outside, by driving it through its public calls, its signals
 * and simulated mouse input, then reading back its child widgets, found by object name. Playback
 * tests pair the bar with a real engine and a generated tone file, while cover tests talk to a
 * fake music service started once for the whole run. Settings, the service and the look are put
 * back before each test and data row, but the interface language and the cover cache are not, so
 * tests that switch the language restore it themselves. Waiting checks are used where the event
 * loop must run first; a plain check right after a call demands that the effect is immediate.
 */
#include "app/ApiBase.h"
#include "app/DisplayFormat.h"
#include "app/ThemeManager.h"
#include "i18n/I18n.h"
#include "library/CoverCache.h"
#include "library/MusicDownloader.h"
#include "playback/PlayerEngine.h"
#include "player/PlayerBar.h"
#include "player/PlayerProgressSlider.h"
#include "player/ServiceCoverRequest.h"
#include "player/VolumePopup.h"
#include "support/AudioFixtures.h"
#include "support/FakeMusicCatalogue.h"
#include "support/FakeMusicService.h"
#include "support/PaintRecorder.h"
#include "support/TestFiles.h"

#include <QComboBox>
#include <QDir>
#include <QEnterEvent>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QScopeGuard>
#include <QSettings>
#include <QSlider>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QVariantAnimation>
#include <QTextDocument>
#include <QtTest>

namespace {

// Must match the key the bar itself reads and writes, since the tests store a preference under it
// before building a bar and look there afterwards.
const QString kQualityKey = QStringLiteral("player/audioQuality");

// A window with the bar at its foot, built with its final parent.
struct Host
{
    // Held by value and the parent of the bar, so destroying the Host also deletes the bar and
    // whatever floats in the window.
    QWidget window;
    // Owned by the window through Qt's parent link; do not delete it here.
    PlayerBar* bar;

    // The engine may be null for tests of layout and clicks alone. It is not owned, so a test
    // declares it before the Host and it outlives the bar. The bar sits at y 300 in a window 400
    // high, which leaves room above it for the slider and the volume panel.
    explicit Host(PlayerEngine* engine, int width = 1000)
    {
        window.resize(width, 400);
        window.move(30, 30);
        bar = new PlayerBar(engine, &window);
        bar->setGeometry(0, 300, width, PlayerBar::kBarHeight);
        window.show();
    }
    template <typename T> T* child(const QString& name) const { return bar->findChild<T*>(name); }
    // Both time labels share one object name, so they are told apart by the order findChildren
    // returns them: the elapsed time first, the total second. A missing label gives null.
    QLabel* elapsed() const { return bar->findChildren<QLabel*>(QStringLiteral("pbTime")).value(0); }
    QLabel* total() const { return bar->findChildren<QLabel*>(QStringLiteral("pbTime")).value(1); }
    // The pointer enters the volume button's area, as on its way to the button.
    VolumePopup* enterVolume()
    {
        // The enter event goes straight to the wrapper, so the result does not depend on where the
        // real pointer is. It carries the same point in widget, window and screen coordinates.
        auto* wrapper = child<QWidget>(QStringLiteral("pbVolumeWrapper"));
        const QPointF local(3, 3);
        QEnterEvent enter(local, wrapper->mapTo(&window, local), wrapper->mapToGlobal(local));
        QCoreApplication::sendEvent(wrapper, &enter);
        return bar->volumePopup();
    }
};

// One pixel in the middle is enough to recognise a cover of a single colour.
QColor coverCentre(PlayerBar* bar)
{
    auto* cover = bar->findChild<QPushButton*>(QStringLiteral("pbCover"));
    return cover->icon().pixmap(64, 64).toImage().pixelColor(32, 32);
}

// The conversion to one fixed format matters because comparing two QImages also compares their
// formats; without it, equal pictures could count as different.
QImage coverImage(PlayerBar* bar)
{
    auto* cover = bar->findChild<QPushButton*>(QStringLiteral("pbCover"));
    return cover->icon().pixmap(64, 64).toImage().convertToFormat(QImage::Format_ARGB32);
}

// Has to give the colour the fake catalogue paints into the cover of the same id. Id 2 gives hue
// 134 and id 3 gives hue 201, far enough apart to tell the two covers from each other. The id must
// not be negative, or the hue leaves the range fromHsv accepts.
QColor catalogueColour(int id)
{
    return QColor::fromHsv((id * 67) % 360, 160, 200);
}

// Compares channel by channel with a small tolerance: a difference of 5 passes, a difference of 6
// does not. Alpha is ignored.
bool near(const QColor& a, const QColor& b)
{
    return qAbs(a.red() - b.red()) < 6 && qAbs(a.green() - b.green()) < 6 && qAbs(a.blue() - b.blue()) < 6;
}

// Reads the enabled flag from the model's items, because QComboBox has no call of its own for it.
// This relies on the box using a QStandardItemModel, which is its default. The keys come back in
// the order of the box.
QStringList enabledItems(QComboBox* box)
{
    QStringList keys;
    auto* model = qobject_cast<QStandardItemModel*>(box->model());
    for (int i = 0; i < box->count(); ++i)
        if (model->item(i)->isEnabled())
            keys << box->itemData(i).toString();
    return keys;
}

// Returns the raw bytes, so that two calls show whether anything at all was written in between,
// not just whether one key changed. The sync comes first so that pending values are in the file.
QByteArray settingsFile()
{
    QSettings settings;
    settings.sync();
    return TestFiles::read(settings.fileName());
}

// The played part's width on a slider of `width` px at `value` of 0..1000.
int playedPixels(int width, int value)
{
    // On 952 px, value 104 gives 99.008 and value 105 gives 99.96, both cut to pixel 99: a step
    // that changes nothing on screen. A value above 0 whose part is under 4 px counts as 3 px, so
    // a start just after 0 already has a visible width.
    const int played = int(width * (value / 1000.0));
    return value <= 0 ? 0 : (played < 4 ? 3 : played);
}

// Presses without releasing, so a test can look at the slider while it is held. Pair it with
// releaseAt to end the drag.
void pressAt(QWidget* widget, int x)
{
    QTest::mousePress(widget, Qt::LeftButton, {}, QPoint(x, widget->height() / 2));
}

void releaseAt(QWidget* widget, int x)
{
    QTest::mouseRelease(widget, Qt::LeftButton, {}, QPoint(x, widget->height() / 2));
}

} // namespace

// Qt Test runs the private slots in the order they are declared. A slot whose name ends in _data
// fills the table for the slot it is named after, which then runs once for each row.
class TestPlayerBar : public QObject
{
    Q_OBJECT

    FakeMusicService m_service;
    // Holds the generated tone and is removed together with the test object.
    QTemporaryDir m_dir;
    // Path of the tone file, set once in initTestCase and only read after that.
    QString m_tone;

private Q_SLOTS:
    // Runs once before the tests. If a check in here fails, Qt Test runs none of the test
    // functions, so they can rely on the service and the tone being there.
    void initTestCase()
    {
        // The names have to be set before the first default-built QSettings, which derives its
        // storage place from them.
        QCoreApplication::setOrganizationName(QStringLiteral("VezoRivev"));
        QCoreApplication::setApplicationName(QStringLiteral("VezoRivev"));
        QVERIFY(m_dir.isValid());
        QVERIFY(m_service.listen());
        // Sends the program's service addresses to the fake service. It comes after listen()
        // because the address is taken from the running service.
        Theme::setApiBase(m_service.baseUrl().toString());
        m_tone = AudioFixtures::tone(m_dir.path(), QStringLiteral("tone"), 4, 440, QStringLiteral("wav"));
        QVERIFY(!m_tone.isEmpty());
    }

    // Runs before each test and each data row. Clearing the settings matters most for the quality
    // tests, as a bar reads the stored preference while it is being built. Setting the look here
    // lets a test end in the light look without disturbing the next one.
    void init()
    {
        QSettings().clear();
        QSettings().sync();
        m_service.reset();
        Theme::ThemeManager::instance()->setMode(Theme::ThemeMode::Dark);
    }

    // The bar on a playing engine: times and slider follow; half the duration
    // reads 500; a release at 500 asks for half the duration; the play button
    // and the lyric line follow the state.
    void followsAPlayingEngine()
    {
        // Declared before the host, so that the bar, which uses the engine, is destroyed first.
        PlayerEngine engine;
        Host host(&engine, 849); // a slider of 801 px: x 400 is value 500
        QVERIFY(QTest::qWaitForWindowExposed(&host.window));
        PlayerProgressSlider* slider = host.bar->progressSlider();
        // The slider is a child of the window and not of the bar, so a search by name through the
        // bar would miss it; the tests use the accessor.
        QCOMPARE(slider->parentWidget(), &host.window);
        QCOMPARE(slider->width(), 801);
        auto* play = host.child<QPushButton>(QStringLiteral("pbPlayBtn"));
        QSignalSpy seeks(host.bar, &PlayerBar::seekRequested);
        // The bar only asks for a seek. This connection carries it out, so the last check can
        // follow the whole way from the mouse to the engine.
        connect(host.bar, &PlayerBar::seekRequested, &engine, &PlayerEngine::setPosition);

        // A negative id stands for a local track, so playing it asks the service for nothing.
        host.bar->setCurrentMusicId(-1);
        host.bar->setSongInfo(QStringLiteral("Tone"), QStringLiteral("Sine"), QString());
        engine.play(QUrl::fromLocalFile(m_tone));
        // Playback starts and the duration arrives through the event loop, so both are waited for
        // before the duration is used.
        QTRY_VERIFY(engine.isActuallyPlaying());
        QTRY_VERIFY(engine.duration() > 0);
        const qint64 d = engine.duration();
        QTRY_COMPARE(host.total()->text(), formatPlaybackTime(d));
        QTRY_VERIFY(slider->value() > 0);
        QVERIFY(play->property("pbPlaying").toBool());
        QCOMPARE(play->toolTip(), I18n::instance()->tr(QStringLiteral("pause")));

        auto* slot = host.child<QWidget>(QStringLiteral("pbLyricSlot"));
        host.bar->setBarLyricLine(QStringLiteral("la la"), 2, true);
        QCOMPARE(slot->property("shownText").toString(), QStringLiteral("la la"));

        engine.pause();
        QTRY_VERIFY(!play->property("pbPlaying").toBool());
        // With the music paused the slot goes back from the lyric line to the artist.
        QCOMPARE(slot->property("shownText").toString(), QStringLiteral("Sine"));
        // Sent by hand for an exact position. The engine is paused by now, so no position of its
        // own moves the slider away before the checks.
        emit engine.positionChanged(d / 2);
        QCOMPARE(slider->value(), 500);
        QCOMPARE(host.elapsed()->text(), formatPlaybackTime(d / 2));

        // The pixels run from 0 to 800, so x 400 is the exact middle: value 500, and a request for
        // 500 thousandths of the duration.
        pressAt(slider, 400);
        releaseAt(slider, 400);
        QCOMPARE(seeks.count(), 1);
        QCOMPARE(seeks.last().at(0).toLongLong(), d / 2);
        // The engine carries out the seek in its own time and may land a little beside the target,
        // hence the wait and the margin of 250 ms.
        QTRY_VERIFY(qAbs(engine.position() - d / 2) < 250);
    }

    // While the slider is held, positions leave it alone; the seek happens
    // once, on release, at the pointer's value.
    void dragIgnoresPositions()
    {
        PlayerEngine engine;
        Host host(&engine, 849);
        QVERIFY(QTest::qWaitForWindowExposed(&host.window));
        PlayerProgressSlider* slider = host.bar->progressSlider();
        QSignalSpy seeks(host.bar, &PlayerBar::seekRequested);
        engine.play(QUrl::fromLocalFile(m_tone));
        QTRY_VERIFY(engine.isActuallyPlaying() && engine.duration() > 0);
        const qint64 d = engine.duration();

        // On the 801 px slider x 200 is a quarter of the way, so the value jumps to 250 on the
        // press itself, before any movement.
        pressAt(slider, 200);
        QCOMPARE(slider->value(), 250);
        // Created after the press, so it counts just the positions that arrive while the slider is
        // held. Waiting for three of them proves that there was something to ignore.
        QSignalSpy positions(&engine, &PlayerEngine::positionChanged);
        QTRY_VERIFY(positions.count() >= 3);
        QCOMPARE(slider->value(), 250);
        QTest::mouseMove(slider, QPoint(600, slider->height() / 2));
        QCOMPARE(slider->value(), 750);
        // Starts the count again, so that the dragged value has to withstand new positions too.
        positions.clear();
        QTRY_VERIFY(positions.count() >= 3);
        QCOMPARE(slider->value(), 750);
        QCOMPARE(seeks.count(), 0);
        releaseAt(slider, 600);
        QCOMPARE(seeks.count(), 1);
        // The request is worked out from the value at release: 750 of 1000, which is 3000 ms for a
        // duration of 4000 ms.
        QCOMPARE(seeks.last().at(0).toLongLong(), 750 * d / 1000);
    }

    // Positions arrive many times a second. One that changes nothing shown (the
    // same second, the same pixel of the slider) repaints nothing; the next
    // second repaints the elapsed time and the slider's new pixel, nothing more.
    void positionsRepaintOnlyWhatTheyChange()
    {
        PlayerEngine engine;
        Host host(&engine);
        QVERIFY(QTest::qWaitForWindowExposed(&host.window));
        // Texts that fit: nothing scrolls.
        host.bar->setSongInfo(QStringLiteral("Tone"), QStringLiteral("Sine"), QString());
        auto* play = host.child<QPushButton>(QStringLiteral("pbPlayBtn"));
        engine.play(QUrl::fromLocalFile(m_tone));
        QTRY_VERIFY(engine.isActuallyPlaying() && engine.duration() > 0);
        // Wait until the bar shows playing before pausing. Otherwise the later wait for "not
        // playing" could succeed at once, on the state from before playback, and late positions
        // would still repaint the bar.
        QTRY_VERIFY(play->property("pbPlaying").toBool());
        engine.pause();
        // The bar has taken the pause in (no more positions) and the artist's
        // line has faded in.
        QTRY_VERIFY(!play->property("pbPlaying").toBool());
        // The fade between lyric and artist paints on every frame, so it must have stopped before
        // paints are counted.
        auto* swap = host.child<QVariantAnimation>(QStringLiteral("pbLyricSwap"));
        QTRY_COMPARE(swap->state(), QAbstractAnimation::Stopped);
        const qint64 d = engine.duration();
        PlayerProgressSlider* slider = host.bar->progressSlider();
        const int w = slider->width();
        // Rounds up to the first millisecond that reaches the slider value, so that turning it
        // back into a value gives the same number. With d at 4000, value 101 gives 404 ms, and 404
        // * 1000 / 4000 is 101 again.
        auto msOf = [d](int value) { return (qint64(value) * d + 999) / 1000; };

        // Two slider values on one pixel within one second.
        int v = 100;
        // Looks for a v whose neighbour v + 1 falls on the same pixel and in the same second. With
        // 952 px and a duration of 4000 ms it stops at 104: pixels 99 and 99, times 416 ms and 420
        // ms. Stopping at 700 leaves room for the next full second before the tone ends.
        while (v < 700
               && (playedPixels(w, v) != playedPixels(w, v + 1) || msOf(v) / 1000 != msOf(v + 1) / 1000))
            ++v;
        QVERIFY(v < 700);
        // Puts the bar at the starting position before recording begins, so the jump to it is not
        // counted.
        emit engine.positionChanged(msOf(v));
        PaintRecorder paints(&host.window);
        // Lets outstanding paints happen, and the clear that follows throws them away; what is
        // recorded later comes from the next position alone.
        QVERIFY(paints.flush());
        paints.clear();
        emit engine.positionChanged(msOf(v + 1));
        // The value must really have moved. Without this check a bar that ignored the position
        // would pass the test for no repaint.
        QCOMPARE(slider->value(), v + 1);
        QVERIFY(paints.flush());
        QVERIFY2(paints.painted().isEmpty(), qPrintable(QStringLiteral("%1 paint events").arg(paints.paintEvents())));

        // The last millisecond of a second, then the next second.
        const qint64 second = (msOf(v) / 1000 + 1) * 1000;
        // Moves to the edge of the second first, so that the recorded step is one millisecond long
        // and yet changes the shown time.
        emit engine.positionChanged(second - 1);
        QVERIFY(paints.flush());
        paints.clear();
        emit engine.positionChanged(second);
        QCOMPARE(host.elapsed()->text(), formatPlaybackTime(second));
        QVERIFY(paints.flush());
        const QRect elapsed(host.elapsed()->mapTo(&host.window, QPoint(0, 0)), host.elapsed()->size());
        // The same whole-number steps a position goes through: with d at 4000, 999 ms is value 249
        // and pixel 237, and 1000 ms is value 250 and pixel 238.
        const int from = playedPixels(w, int((second - 1) * 1000 / d));
        const int to = playedPixels(w, int(second * 1000 / d));
        // The strip between the old and the new end of the played part, with 4 px to spare on
        // either side. For a step from 237 to 238 it is 9 px wide.
        const QRect sliderEnd(slider->x() + from - 4, slider->y(), to - from + 8, slider->height());
        QVERIFY(paints.painted().intersects(elapsed));
        // Takes the two permitted areas away from what was painted. Anything left over is a
        // repaint that the new second did not call for, and the failure message says where it was.
        const QRect outside = (paints.painted() - elapsed - sliderEnd).boundingRect();
        QVERIFY2(outside.isEmpty(), qPrintable(QStringLiteral("painted at %1,%2 %3x%4")
                                                   .arg(outside.x())
                                                   .arg(outside.y())
                                                   .arg(outside.width())
                                                   .arg(outside.height())));
    }

    // While loading, the play button is off and a click on it asks for nothing. Once loading ends,
    // the tool tip returns to "play", because this engine was never started.
    void spinnerDisablesPlay()
    {
        PlayerEngine engine;
        Host host(&engine);
        QVERIFY(QTest::qWaitForWindowExposed(&host.window));
        auto* play = host.child<QPushButton>(QStringLiteral("pbPlayBtn"));
        QSignalSpy requests(host.bar, &PlayerBar::playPauseRequested);

        host.bar->setLoading(true);
        QVERIFY(!play->isEnabled());
        QCOMPARE(play->toolTip(), I18n::instance()->tr(QStringLiteral("loading")));
        QTest::mouseClick(play, Qt::LeftButton);
        QCOMPARE(requests.count(), 0);

        host.bar->setLoading(false);
        QVERIFY(play->isEnabled());
        QCOMPARE(play->toolTip(), I18n::instance()->tr(QStringLiteral("play")));
        QTest::mouseClick(play, Qt::LeftButton);
        QCOMPARE(requests.count(), 1);
    }

    // The floating slider straddles the bar's top edge in the window; a width
    // of 0 changes nothing; 40 px gives a 1 px slider; without room for 145 px
    // on the left the left block still gets 144 and the right the rest.
    void chromeLayout()
    {
        // No engine is needed here: the layout depends on the sizes alone.
        Host host(nullptr);
        QVERIFY(QTest::qWaitForWindowExposed(&host.window));
        PlayerProgressSlider* slider = host.bar->progressSlider();
        // The bar is 1000 px wide and leaves 24 px on either side, which gives 952. Its top edge
        // is at y 300 and the slider starts 2 px above it.
        QCOMPARE(slider->geometry(), QRect(24, 298, 952, 16));
        QVERIFY(slider->isVisible());

        // 40 px less the two margins would be -8, so the width is held at 1.
        host.bar->resize(40, PlayerBar::kBarHeight);
        QCOMPARE(slider->geometry(), QRect(24, 298, 1, 16));
        // At width 0 the slider keeps its last geometry, even when the layout is asked for
        // directly.
        host.bar->resize(0, PlayerBar::kBarHeight);
        host.bar->relayoutChrome();
        QCOMPARE(slider->geometry(), QRect(24, 298, 1, 16));

        host.bar->resize(520, PlayerBar::kBarHeight);
        auto* row = host.child<QWidget>(QStringLiteral("pbMainRow"));
        auto* left = host.child<QWidget>(QStringLiteral("pbLeft"));
        auto* right = host.child<QWidget>(QStringLiteral("pbRight"));
        auto* centre = host.child<QWidget>(QStringLiteral("pbCenter"));
        // The row gets its new width through the event loop, so this waits for it: 520 px less 40
        // px of margins.
        QTRY_COMPARE(row->width(), 480);
        host.bar->relayoutChrome();
        // What the centre block leaves over for the two sides together.
        const int free = row->width() - centre->sizeHint().width();
        // Makes sure that the narrow case is the one being tested. If half of the free width
        // reached 145, the checks below would be about a different layout.
        QVERIFY(free / 2 < 145);
        QCOMPARE(left->minimumWidth(), 144);
        QCOMPARE(left->maximumWidth(), 144);
        // With 200 px free the right block gets 56. With less than 144 px free it gets 0 and not a
        // negative width.
        QCOMPARE(right->maximumWidth(), std::max(0, free - 144));
        QCOMPARE(centre->x(), 144);

        // Two separate switches hide the slider, and each is tried while the other allows it to
        // show.
        host.bar->setFloatingProgressSuppressed(true);
        QVERIFY(!slider->isVisible());
        host.bar->setFloatingProgressSuppressed(false);
        QVERIFY(slider->isVisible());
        host.bar->setChromeVisible(false);
        QVERIFY(!slider->isVisible());
        host.bar->setChromeVisible(true);
        QVERIFY(slider->isVisible());
    }

    // Built without a parent and put into a window later: the slider and the
    // volume panel still float in that window, and go with the bar.
    void rehostedBarFloatsInItsWindow()
    {
        QWidget window;
        window.resize(900, 400);
        auto* bar = new PlayerBar(nullptr);
        bar->setParent(&window);
        bar->setGeometry(0, 300, 900, PlayerBar::kBarHeight);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The guarded pointers turn null when their widgets are deleted, which is what the end of
        // this test looks at.
        QPointer<PlayerProgressSlider> slider = bar->progressSlider();
        QCOMPARE(slider->parentWidget(), &window);
        QCOMPARE(slider->geometry(), QRect(24, 298, 852, 16));
        // Opened so that the bar is deleted in its most awkward state, with the panel showing and
        // the application filter installed.
        bar->volumePopup()->showAnimated();
        QPointer<QWidget> panel = bar->volumePopup()->panel();
        QCOMPARE(panel->parentWidget(), &window);
        QVERIFY(panel->isVisible());
        QVERIFY(bar->volumePopup()->applicationFilterInstalled());
        // The slider and the panel are children of the window, so deleting the bar does not remove
        // them through Qt's parent link. The bar has to see to it itself, or they would stay
        // behind in the window.
        delete bar;
        QVERIFY(slider.isNull());
        QVERIFY(panel.isNull());
    }

    // The ceiling disables what lies above it and, applied, lowers what the
    // selector shows; the preference, the setting and the requested key stay.
    void qualityCeiling_data()
    {
        QTest::addColumn<QString>("stored"); // empty: nothing stored
        QTest::addColumn<QString>("ceiling");
        QTest::addColumn<int>("shown");
        QTest::addColumn<QString>("requested");
        QTest::addColumn<QStringList>("enabled");
        // The order is that of the selector, so a key's place in this list is also its index in
        // the box.
        const QStringList all{"standard", "hq", "sq", "hires", "dolby"};
        // The wanted "sq" has index 2 and the ceiling "hq" has index 1, so the box shows 1 while
        // the requested key remains "sq".
        QTest::newRow("sq wanted, hq allowed") << "sq" << "hq" << 1 << "sq" << QStringList{"standard", "hq"};
        QTest::newRow("standard wanted, dolby allowed") << "standard" << "dolby" << 0 << "standard" << all;
        QTest::newRow("hires wanted, sq allowed")
            << "hires" << "sq" << 2 << "hires" << QStringList{"standard", "hq", "sq"};
        // The ceiling is read without regard to capitals and outer blanks, and with nothing stored
        // the preference is "hq".
        QTest::newRow("nothing stored, dolby allowed") << QString() << "DOLBY " << 1 << "hq" << all;
        QTest::newRow("unknown ceiling counts as hq") << "dolby" << "lossless" << 1 << "dolby"
                                                      << QStringList{"standard", "hq"};
        // A stored key that fits no item counts as "hq" when read, but the test also expects the
        // settings file to keep it untouched.
        QTest::newRow("stored key names no item") << "bogus" << "sq" << 1 << "hq"
                                                  << QStringList{"standard", "hq", "sq"};
    }

    void qualityCeiling()
    {
        QFETCH(QString, stored);
        QFETCH(QString, ceiling);
        QFETCH(int, shown);
        QFETCH(QString, requested);
        QFETCH(QStringList, enabled);
        if (!stored.isEmpty()) {
            // Written before the bar is built, because the preference is read in its constructor.
            QSettings().setValue(kQualityKey, stored);
            QSettings().sync();
        }
        const QByteArray before = settingsFile();
        PlayerBar bar(nullptr);
        auto* selector = bar.findChild<QComboBox*>(QStringLiteral("pbQualitySelector"));
        QSignalSpy changes(&bar, &PlayerBar::audioQualityChanged);

        bar.setCurrentMusicId(42);
        // A service track starts with the ceiling "hq" until setMaxQuality says otherwise.
        QCOMPARE(enabledItems(selector), (QStringList{"standard", "hq"}));
        QVERIFY(selector->isEnabled());
        bar.setMaxQuality(ceiling, true);
        QCOMPARE(enabledItems(selector), enabled);
        QCOMPARE(selector->currentIndex(), shown);
        QCOMPARE(bar.selectedAudioQuality(), requested);
        // A lowered display is not a choice by the user, so it must be neither announced nor
        // written.
        QCOMPARE(changes.count(), 0);
        QCOMPARE(settingsFile(), before);
        // When nothing was stored the key must still be absent; the default "hq" is not saved as a
        // side effect.
        QCOMPARE(QSettings().contains(kQualityKey), !stored.isEmpty());

        // The same track again keeps its ceiling; a local track gets "standard"
        // and a disabled selector.
        bar.setCurrentMusicId(42);
        QCOMPARE(enabledItems(selector), enabled);
        // The negative id makes this a local track.
        bar.setCurrentMusicId(-7);
        QCOMPARE(enabledItems(selector), QStringList{"standard"});
        QVERIFY(!selector->isEnabled());
        QCOMPARE(changes.count(), 0);
        QCOMPARE(settingsFile(), before);
    }

    void setAudioQuality_data()
    {
        QTest::addColumn<QString>("given");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("stored"); // empty: not written
        QTest::newRow("blanks and capitals") << " SQ " << true << 2 << "sq";
        // Index 4 lies above the ceiling "hq" and is accepted all the same: this call records a
        // wish and does not check it against the ceiling.
        QTest::newRow("above the ceiling") << "dolby" << true << 4 << "dolby";
        // The index does not change here, yet the key is still written and announced once. The bar
        // cannot leave that to the box's change signal.
        QTest::newRow("already selected") << "hq" << true << 1 << "hq";
        // A refused key leaves the default at index 1, with nothing written and no signal.
        QTest::newRow("no such key") << "lossless" << false << 1 << QString();
        QTest::newRow("empty") << "" << false << 1 << QString();
    }

    void setAudioQuality()
    {
        QFETCH(QString, given);
        QFETCH(bool, accepted);
        QFETCH(int, index);
        QFETCH(QString, stored);
        PlayerBar bar(nullptr);
        bar.setCurrentMusicId(42); // ceiling "hq"
        auto* selector = bar.findChild<QComboBox*>(QStringLiteral("pbQualitySelector"));
        QSignalSpy changes(&bar, &PlayerBar::audioQualityChanged);
        QCOMPARE(bar.setAudioQuality(given), accepted);
        QCOMPARE(selector->currentIndex(), index);
        // A key that is not there reads as an empty string, which equals the empty expected value
        // of the refused rows.
        QCOMPARE(QSettings().value(kQualityKey).toString(), stored);
        QCOMPARE(changes.count(), stored.isEmpty() ? 0 : 1);
        if (!stored.isEmpty()) {
            QCOMPARE(changes.last().at(0).toString(), stored);
            QCOMPARE(bar.selectedAudioQuality(), stored);
        }
    }

    // Picking an item is the user's choice: stored, written and announced.
    void userPicksAQuality()
    {
        PlayerBar bar(nullptr);
        auto* selector = bar.findChild<QComboBox*>(QStringLiteral("pbQualitySelector"));
        QSignalSpy changes(&bar, &PlayerBar::audioQualityChanged);
        // Changing the index from code counts as the user's pick. The bar therefore has to keep
        // its own index changes quiet, as the ceiling test requires.
        selector->setCurrentIndex(3);
        QCOMPARE(changes.count(), 1);
        QCOMPARE(changes.last().at(0).toString(), QStringLiteral("hires"));
        QSettings().sync();
        // In the INI form the part before the slash becomes the group, so the line in the file
        // holds only the last part of the key.
        QVERIFY(settingsFile().contains("audioQuality=hires"));
        PlayerBar next(nullptr); // read back at construction
        QCOMPARE(next.selectedAudioQuality(), QStringLiteral("hires"));
        QCOMPARE(next.findChild<QComboBox*>(QStringLiteral("pbQualitySelector"))->currentIndex(), 3);
    }

    void volumeFromTheEngine_data()
    {
        QTest::addColumn<float>("volume");
        QTest::addColumn<QString>("label");
        QTest::addColumn<int>("level");
        // The rows sit on both sides of the limits: level 0 is silence, 1 goes up to 39%, 2 runs
        // from 40% to 69%, and 3 starts at 70%. The label shows whole percents, so 0.254 reads
        // 25%.
        QTest::newRow("0.254") << 0.254f << "25%" << 1;
        QTest::newRow("silent") << 0.0f << "0%" << 0;
        QTest::newRow("0.39") << 0.39f << "39%" << 1;
        QTest::newRow("0.40") << 0.40f << "40%" << 2;
        QTest::newRow("0.69") << 0.69f << "69%" << 2;
        QTest::newRow("0.70") << 0.70f << "70%" << 3;
    }

    void volumeFromTheEngine()
    {
        QFETCH(float, volume);
        QFETCH(QString, label);
        QFETCH(int, level);
        PlayerEngine engine;
        // None of the rows uses 0.5, so the call after the bar is built is a real change that the
        // bar has to pick up from the engine.
        engine.setVolume(0.5f);
        PlayerBar bar(&engine);
        engine.setVolume(volume);
        QCOMPARE(bar.findChild<QLabel*>(QStringLiteral("pbVolumeLabel"))->text(), label);
        QCOMPARE(bar.findChild<QPushButton*>(QStringLiteral("pbVolumeBtn"))->property("pbVol").toInt(), level);
        // The slider works in whole percents. If showing the volume moved the slider and that
        // wrote back, 0.254 would return as 0.25.
        QCOMPARE(engine.volume(), volume); // showing it set nothing back
    }

    void volumeSliderSetsTheEngine()
    {
        PlayerEngine engine;
        PlayerBar bar(&engine);
        auto* slider = bar.findChild<QSlider*>(QStringLiteral("pbVolumeSlider"));
        // The slider starts from the engine's volume; building a bar must not change how loud the
        // engine plays.
        QCOMPARE(slider->value(), qRound(engine.volume() * 100));
        slider->setValue(37);
        QCOMPARE(engine.volume(), 0.37f);
        QCOMPARE(bar.findChild<QLabel*>(QStringLiteral("pbVolumeLabel"))->text(), QStringLiteral("37%"));
    }

    // Hovering the volume button opens the panel above it in the window; a
    // press elsewhere closes it and takes the application filter away.
    void volumePanelOpensAndCloses()
    {
        Host host(nullptr);
        QVERIFY(QTest::qWaitForWindowExposed(&host.window));
        VolumePopup* popup = host.enterVolume();
        auto* button = host.child<QPushButton>(QStringLiteral("pbVolumeBtn"));
        QVERIFY(popup->isShown());
        QCOMPARE(popup->panel()->objectName(), QStringLiteral("pbVolumePanel"));
        QCOMPARE(popup->panel()->size(), QSize(40, 160));
        const QPoint buttonTop = button->mapTo(&host.window, QPoint(0, 0));
        // The panel is 160 px high and ends 8 px above the button, which makes 168. It is waited
        // for because the panel may still be moving into place.
        QTRY_COMPARE(popup->panel()->y(), buttonTop.y() - 168);

        // The share button merely serves as a place outside the panel.
        QTest::mouseClick(host.child<QPushButton>(QStringLiteral("pbShareBtn")), Qt::LeftButton);
        QTRY_VERIFY(!popup->isShown());
        // A filter on the application sees every event in the program, so it must not stay
        // installed once the panel has closed.
        QVERIFY(!popup->applicationFilterInstalled());
    }

    // The pointer on its way to the volume button opens the pop-up; a click
    // on the button opens the volume and stem panel alone: the pop-up goes.
    void volumeClickOpensOneThing()
    {
        Host host(nullptr);
        QVERIFY(QTest::qWaitForWindowExposed(&host.window));
        // The button reports a click only for a service track; with a local one no signal would
        // come.
        host.bar->setCurrentMusicId(9);
        QSignalSpy panels(host.bar, &PlayerBar::volumeSettingsClicked);
        VolumePopup* popup = host.enterVolume();
        auto* button = host.child<QPushButton>(QStringLiteral("pbVolumeBtn"));
        QVERIFY(popup->isShown());
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(panels.count(), 1);
        QTRY_VERIFY(!popup->isShown());
    }

    // A service track without a cover address asks the service for its cover
    // once; the bar shows the music glyph meanwhile.
    void serviceCoverIsFetchedOnce()
    {
        // Provides the covers whose colours catalogueColour predicts. The count of one request
        // also needs id 2 not to be in the shared cover cache yet, so a test placed before this
        // one must not load that cover.
        FakeMusicCatalogue::install(m_service);
        PlayerBar bar(nullptr);
        bar.setCurrentMusicId(2);
        bar.setSongInfo(QStringLiteral("Two"), QStringLiteral("Artist"), QString());
        QTRY_VERIFY(near(coverCentre(&bar), catalogueColour(2)));
        QCOMPARE(m_service.requestsTo(QStringLiteral("/api/music/cover/2")).size(), 1);
        // Shown again from the cache, without a request.
        bar.setCurrentMusicId(3);
        bar.setSongInfo(QStringLiteral("Three"), QString(), QString());
        QTRY_VERIFY(near(coverCentre(&bar), catalogueColour(3)));
        bar.setCurrentMusicId(2);
        // The address is now given in full but names the same cover as the default one, so both
        // have to lead to the same cache entry. The plain check that follows demands the cover at
        // once, without running the event loop.
        bar.setSongInfo(QStringLiteral("Two"), QString(), QStringLiteral("/api/music/cover/2"));
        QVERIFY(near(coverCentre(&bar), catalogueColour(2)));
        QCOMPARE(m_service.requestsTo(QStringLiteral("/api/music/cover/2")).size(), 1);
    }

    void coverOfAnEarlierTrackIsIgnored()
    {
        // The delay keeps the answer back until the bar has moved on to track 43.
        m_service.on("GET", QStringLiteral("/api/music/cover/42"),
                     FakeResponse::bytes(FakeMusicCatalogue::coverPng(42), "image/png").delay(200));
        PlayerBar bar(nullptr);
        bar.setCurrentMusicId(42);
        bar.setSongInfo(QStringLiteral("Forty-two"), QString(), QString());
        // The picture shown while the cover is on its way, kept for comparison.
        const QImage glyph = coverImage(&bar);
        // No song information is given for 43, so no cover of its own can change the picture and
        // hide a mistake.
        bar.setCurrentMusicId(43); // the next track, before its own cover request
        QSignalSpy loaded(CoverCache::instance(), &CoverCache::coverLoaded);
        // Waits until the late cover is in the cache; before that an unchanged picture would prove
        // nothing.
        QVERIFY(loaded.wait(5000));
        QCOMPARE(loaded.first().at(0).toString(), QStringLiteral("42"));
        QCOMPARE(coverImage(&bar), glyph);
    }

    // A service track's cover never comes from a local file, not even one in
    // the program's own cache; a local track loads its own saved cover.
    void localCoverAddresses_data()
    {
        QTest::addColumn<int>("musicId");
        QTest::addColumn<QString>("form"); // "file" or "path"
        QTest::addColumn<bool>("loads");
        QTest::newRow("service track, file: address") << 45 << "file" << false;
        QTest::newRow("service track, absolute path") << 46 << "path" << false;
        // The same kind of address as in the first row, so the sign of the id alone decides.
        QTest::newRow("local track, file: address") << -3 << "file" << true;
    }

    void localCoverAddresses()
    {
        QFETCH(int, musicId);
        QFETCH(QString, form);
        QFETCH(bool, loads);
        // Lies inside the program's cache folder, a place from which the cover cache accepts
        // files.
        const QString folder = MusicDownloader::cacheDirectory() + QStringLiteral("/embedded-covers");
        QVERIFY(QDir().mkpath(folder));
        // The id in the name gives each row its own file, such as red-45.png, so no row can be
        // answered with another's cached picture.
        const QString path = folder + QStringLiteral("/red-%1.png").arg(qAbs(musicId));
        QImage red(32, 32, QImage::Format_RGB32);
        red.fill(Qt::red);
        QVERIFY(red.save(path));
        const QString address = form == u"file" ? QUrl::fromLocalFile(path).toString() : path;
        // Without this check a service track could pass merely because the cache refused the file,
        // and not because the bar did.
        QVERIFY(!CoverCache::resolveCoverUrl(address).isEmpty()); // the cache itself would take it

        PlayerBar bar(nullptr);
        bar.setCurrentMusicId(musicId);
        bar.setSongInfo(QStringLiteral("Cover"), QString(), address);
        QCoreApplication::processEvents();
        QCOMPARE(near(coverCentre(&bar), Qt::red), loads);
        // A refused address is not replaced by a request to the service either.
        QCOMPARE(m_service.requestCount(), 0);
        if (!loads) {
            // A second bar for the same id, with a file address that cannot load, supplies the
            // picture to expect.
            PlayerBar plain(nullptr);
            plain.setCurrentMusicId(musicId);
            plain.setSongInfo(QStringLiteral("Cover"), QString(), QStringLiteral("file:///nowhere.png"));
            QCOMPARE(coverImage(&bar), coverImage(&plain)); // the music glyph
        }
    }

    // The bar's own cover drawings (a local track's tile, a service track's
    // music glyph) follow a look switch at once, not from the next track on;
    // they hold no words, so a language switch leaves them as they are.
    void ownCoverDrawingFollowsLanguageAndLook_data()
    {
        QTest::addColumn<int>("musicId");
        QTest::addColumn<bool>("language"); // else the look
        QTest::addColumn<bool>("changes");
        QTest::newRow("local tile, language") << -5 << true << false;
        QTest::newRow("local tile, look") << -5 << false << true;
        // Id 0 is neither a local track nor one with a cover on the service, so the glyph stays
        // without any request.
        QTest::newRow("glyph, look") << 0 << false << true;
    }

    void ownCoverDrawingFollowsLanguageAndLook()
    {
        QFETCH(int, musicId);
        QFETCH(bool, language);
        QFETCH(bool, changes);
        const I18n::Language lang = I18n::instance()->language();
        const Theme::ThemeMode look = Theme::ThemeManager::instance()->currentMode();
        // A failed QCOMPARE leaves the function at once, so the restoring has to happen in a guard
        // and not in lines at the end.
        const auto restore = qScopeGuard([lang, look] {
            I18n::instance()->setLanguage(lang);
            Theme::ThemeManager::instance()->setMode(look);
        });
        I18n::instance()->setLanguage(I18n::ZhCN);
        Theme::ThemeManager::instance()->setMode(Theme::ThemeMode::Dark);
        // Draws the same track in a new bar under the present language and look. That is the
        // picture the older bar should show as well.
        const auto drawn = [musicId] {
            PlayerBar reference(nullptr);
            reference.setCurrentMusicId(musicId);
            reference.setSongInfo(QStringLiteral("Cover"), QString(), QString());
            return coverImage(&reference);
        };
        PlayerBar bar(nullptr);
        bar.setCurrentMusicId(musicId);
        bar.setSongInfo(QStringLiteral("Cover"), QString(), QString());
        const QImage before = coverImage(&bar);
        // Two bars must draw the same picture to begin with, or the later comparisons would say
        // nothing.
        QCOMPARE(before, drawn());

        if (language) {
            // The language reaches the bar through retranslate(), which is called here by hand.
            // The look has no such call: the bar must follow the theme manager on its own.
            I18n::instance()->setLanguage(I18n::EnUS);
            bar.retranslate();
        } else {
            Theme::ThemeManager::instance()->setMode(Theme::ThemeMode::Light);
        }
        const QImage after = drawn();
        // Compares two reference drawings and so checks the table: the look must make a visible
        // difference and the language none.
        QCOMPARE(after != before, changes);
        QCOMPARE(coverImage(&bar), after);
        QCOMPARE(m_service.requestCount(), 0);
    }

    void serviceCoverAddress_data()
    {
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("address"); // "%base" stands for the service base address
        // The track id goes into the address only when no address was given.
        QTest::newRow("none") << "" << "%base/api/music/cover/42";
        QTest::newRow("service path") << "/covers/a.jpg" << "%base/covers/a.jpg";
        QTest::newRow("web address") << "https://cdn.example/a.jpg" << "https://cdn.example/a.jpg";
        QTest::newRow("file address") << "file:///etc/passwd" << "";
        // The scheme of an address counts regardless of capitals, so this one is refused just like
        // the row before it.
        QTest::newRow("file address, capitals") << "FILE:///tmp/x.png" << "";
    }

    void serviceCoverAddress()
    {
        QFETCH(QString, given);
        QFETCH(QString, address);
        // Rows without the placeholder pass through unchanged. The real base address belongs to
        // the running fake service.
        address.replace(QStringLiteral("%base"), m_service.baseUrl().toString());
        QCOMPARE(ServiceCoverRequest::addressFor(42, given), address);
    }

    // Markup from the service is text: the title shows its tags, measured as
    // text, and its tool tip shows them too.
    void markupIsShownAsText()
    {
        PlayerBar bar(nullptr);
        // Lets work queued while the bar was being built run before the width below is forced.
        QCoreApplication::processEvents();
        auto* song = bar.findChild<QLabel*>(QStringLiteral("pbSong"));
        song->setProperty("maxTextWidth", 10); // too narrow: it scrolls and has a tool tip
        const QString markup = QStringLiteral("<b>x</b>");
        bar.setCurrentMusicId(5);
        bar.setSongInfo(markup, QStringLiteral("<i>artist</i>"), QString());
        QCOMPARE(song->property("fullText").toString(), markup);
        // The width covers all eight characters, tags included. Read as markup, it would be the
        // width of the single x.
        QCOMPARE(song->property("textWidth").toInt(), QFontMetrics(song->font()).horizontalAdvance(markup));
        // Qt decides by itself whether a tool tip is rich text. The escaped title needs that
        // reading, or the user would see the escape codes instead of the brackets.
        QVERIFY(Qt::mightBeRichText(song->toolTip()));
        QVERIFY(song->toolTip().contains(markup.toHtmlEscaped()));
        // Renders the tool tip as Qt would and reads back the plain text, which must be the title
        // with its tags.
        QTextDocument tip;
        tip.setHtml(song->toolTip());
        QCOMPARE(tip.toPlainText().trimmed(), markup);
        auto* slot = bar.findChild<QWidget*>(QStringLiteral("pbLyricSlot"));
        QCOMPARE(slot->property("shownText").toString(), QStringLiteral("<i>artist</i>"));
        // A QLabel guesses the format of its text by default and would interpret tags from the
        // service, so the plain format has to be set on each of the others.
        for (QLabel* label : bar.findChildren<QLabel*>()) {
            if (label->objectName() == u"pbSong" || label->objectName() == u"pbLyric")
                continue; // they paint their text themselves, as text
            QCOMPARE(label->textFormat(), Qt::PlainText);
        }
    }

    // A new track's title and the heart beside it are laid out before the
    // bar can paint again: a paint in between (and a track start keeps the
    // event loop busy for a while) would show the heart over a title that
    // grew, or a title adrift in the row of a longer one.
    void heartStaysBesideANewTitle_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::newRow("longer") << "晨光" << "Night Drive Harbour";
        QTest::newRow("shorter") << "Night Drive Harbour" << "晨光";
    }

    void heartStaysBesideANewTitle()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        Host host(nullptr);
        QVERIFY(QTest::qWaitForWindowExposed(&host.window));
        auto* row = host.child<QWidget>(QStringLiteral("pbTitleRow"));
        auto* song = host.child<QLabel>(QStringLiteral("pbSong"));
        auto* heart = host.child<QPushButton>(QStringLiteral("pbHeartBtn"));
        const int spacing = row->layout()->spacing();
        // The right edge of a QRect is its last pixel, hence the + 1. A title 40 px wide at x 0
        // ends at 39; with a spacing of 6 the heart belongs at 46. The heart must also end inside
        // the row.
        const auto besideEachOther = [&] {
            return song->x() == 0 && heart->x() == song->geometry().right() + 1 + spacing
                && heart->geometry().right() < row->width();
        };
        host.bar->setCurrentMusicId(1);
        host.bar->setSongInfo(first, QStringLiteral("artist"), QString());
        // The first title may settle through the event loop; it is only the starting point.
        QTRY_VERIFY(besideEachOther());

        host.bar->setCurrentMusicId(2);
        host.bar->setSongInfo(second, QStringLiteral("artist"), QString());
        // No events run between setSongInfo and these checks, so the new width and the heart's
        // place must be final when the call returns.
        QCOMPARE(song->width(), QFontMetrics(song->font()).horizontalAdvance(second));
        QVERIFY(besideEachOther());
        QCoreApplication::processEvents(); // the deferred width pass
        QVERIFY(besideEachOther());
    }

    // Local tracks carry the badge, styled for the look; a language change
    // re-reads the bar's own texts but leaves a track's title alone.
    void localBadgeAndLanguage()
    {
        PlayerBar bar(nullptr);
        auto* badge = bar.findChild<QLabel*>(QStringLiteral("pbLocalBadge"));
        auto* song = bar.findChild<QLabel*>(QStringLiteral("pbSong"));
        QWidget window;
        // Visibility depends on the whole chain of parents, so the badge can only report itself
        // visible inside a window that is shown.
        bar.setParent(&window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(!badge->isVisible());
        bar.setCurrentMusicId(-4);
        QVERIFY(badge->isVisible());
        QCOMPARE(badge->text(), I18n::instance()->tr(QStringLiteral("localMusicBadge")));
        QVERIFY(badge->styleSheet().contains(QStringLiteral("#100818")));
        // The badge takes its new style from the look change itself, with no further call to the
        // bar.
        Theme::ThemeManager::instance()->setMode(Theme::ThemeMode::Light);
        QVERIFY(badge->styleSheet().contains(QStringLiteral("#160f22")));
        bar.setCurrentMusicId(4);
        QVERIFY(!badge->isVisible());

        const I18n::Language before = I18n::instance()->language();
        // Setting a track id does not touch the title: without song information it still shows the
        // placeholder.
        QCOMPARE(song->property("fullText").toString(), I18n::instance()->tr(QStringLiteral("notPlaying")));
        I18n::instance()->setLanguage(before == I18n::EnUS ? I18n::ZhCN : I18n::EnUS);
        bar.retranslate();
        QCOMPARE(song->property("fullText").toString(), I18n::instance()->tr(QStringLiteral("notPlaying")));
        const QString oldUnknown = I18n::instance()->tr(QStringLiteral("unknown"));
        // The title is now a given text that equals the placeholder word, while the empty artist
        // really is one. The bar must remember which of the two it filled in, since comparing the
        // words cannot tell them apart.
        bar.setSongInfo(oldUnknown, QString(), QString()); // a title that reads like a placeholder
        auto* slot = bar.findChild<QWidget*>(QStringLiteral("pbLyricSlot"));
        QCOMPARE(slot->property("shownText").toString(), oldUnknown);
        I18n::instance()->setLanguage(before);
        bar.retranslate();
        QCOMPARE(song->property("fullText").toString(), oldUnknown);
        QCOMPARE(slot->property("shownText").toString(), I18n::instance()->tr(QStringLiteral("unknown")));
        // The window was declared after the bar and is destroyed first. It would delete a bar that
        // is still its child, although that bar lives on the stack.
        bar.setParent(nullptr);
    }

    // The video share button keeps what it shows through a language switch:
    // a render under way stays disabled with its busy tool tip, in the new
    // language's words.
    void videoShareStateSurvivesALanguageSwitch_data()
    {
        QTest::addColumn<bool>("busy");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("tipKey");
        QTest::newRow("idle") << false << QString() << true << "videoRenderButton";
        QTest::newRow("submitting") << true << QString() << false << "videoRenderButtonBusy";
        // A status of pending or processing disables the button by itself, even though the busy
        // flag is off.
        QTest::newRow("pending") << false << "pending" << false << "videoRenderStatusProcessing";
        QTest::newRow("processing") << false << "processing" << false << "videoRenderStatusProcessing";
        QTest::newRow("done") << false << "done" << true << "videoRenderDownload";
    }

    void videoShareStateSurvivesALanguageSwitch()
    {
        QFETCH(bool, busy);
        QFETCH(QString, status);
        QFETCH(bool, enabled);
        QFETCH(QString, tipKey);
        Host host(nullptr);
        auto* button = host.child<QPushButton>(QStringLiteral("pbVideoShareBtn"));
        host.bar->updateVideoShareUi(true, busy, status);
        QCOMPARE(button->isEnabled(), enabled);
        QCOMPARE(button->toolTip(), I18n::instance()->tr(tipKey));

        const I18n::Language before = I18n::instance()->language();
        const auto restore = qScopeGuard([before] { I18n::instance()->setLanguage(before); });
        // Switches to the other language and back again, so the state has to survive two
        // retranslations and the words have to return to the first language.
        for (I18n::Language language : {before == I18n::EnUS ? I18n::ZhCN : I18n::EnUS, before}) {
            I18n::instance()->setLanguage(language);
            host.bar->retranslate();
            QVERIFY(button->isVisible());
            QCOMPARE(button->isEnabled(), enabled);
            QCOMPARE(button->toolTip(), I18n::instance()->tr(tipKey));
        }
    }

    void clicksBecomeSignals()
    {
        PlayerBar bar(nullptr);
        QSignalSpy favourites(&bar, &PlayerBar::favoriteClicked);
        QSignalSpy adds(&bar, &PlayerBar::addToPlaylistClicked);
        QSignalSpy downloads(&bar, &PlayerBar::downloadClicked);
        QSignalSpy volumes(&bar, &PlayerBar::volumeSettingsClicked);
        QSignalSpy lyrics(&bar, &PlayerBar::desktopLyricsToggled);
        // Several buttons can share an object name, so the index picks one; number 2 of pbCtrlBtn
        // is the download button. QPushButton::click() does nothing on a disabled button, as a
        // real click would.
        auto click = [&](const QString& name, int index = 0) {
            bar.findChildren<QPushButton*>(name).value(index)->click();
        };

        // A local track: heart and add-to-playlist are off and say why.
        bar.setCurrentMusicId(-2);
        click(QStringLiteral("pbHeartBtn"));
        click(QStringLiteral("pbAddToPlaylistBtn"));
        click(QStringLiteral("pbCtrlBtn"), 2);
        click(QStringLiteral("pbVolumeBtn"));
        // Counts cannot be negative, so a sum of 0 means that none of the four signals was sent.
        QCOMPARE(favourites.count() + adds.count() + downloads.count() + volumes.count(), 0);
        auto* heart = bar.findChild<QPushButton*>(QStringLiteral("pbHeartBtn"));
        auto* add = bar.findChild<QPushButton*>(QStringLiteral("pbAddToPlaylistBtn"));
        QVERIFY(!heart->isEnabled() && !add->isEnabled());
        QCOMPARE(heart->toolTip(), I18n::text("favoriteLocalUnsupported"));
        QCOMPARE(add->toolTip(), I18n::text("addToPlaylistLocalUnsupported"));

        bar.setCurrentMusicId(9);
        QVERIFY(heart->isEnabled() && add->isEnabled());
        QCOMPARE(heart->toolTip(), I18n::text("addToFavorites"));
        QCOMPARE(add->toolTip(), I18n::text("addToPlaylist"));
        click(QStringLiteral("pbHeartBtn"));
        QCOMPARE(favourites.last().at(0).toInt(), 9);
        click(QStringLiteral("pbAddToPlaylistBtn"));
        click(QStringLiteral("pbCtrlBtn"), 2);
        click(QStringLiteral("pbVolumeBtn"));
        QCOMPARE(adds.last().at(0).toInt(), 9);
        QCOMPARE(downloads.last().at(0).toInt(), 9);
        QCOMPARE(volumes.last().at(0).toInt(), 9);

        // Setting the state from code is neither announced nor stored. It also leaves the button
        // checked, so the click below turns it off and reports false.
        bar.setDesktopLyricsChecked(true);
        QCOMPARE(lyrics.count(), 0);
        QVERIFY(!QSettings().contains(QStringLiteral("desktopLyrics")));
        click(QStringLiteral("pbDesktopLrcBtn"));
        QCOMPARE(lyrics.count(), 1);
        QCOMPARE(lyrics.last().at(0).toBool(), false);
        QCOMPARE(QSettings().value(QStringLiteral("desktopLyrics")).toBool(), false);
        // A missing key also reads as false, so this check is what proves that the click was
        // written.
        QVERIFY(QSettings().contains(QStringLiteral("desktopLyrics")));

        // The mode is recognised with a capital letter as well.
        bar.updatePlayModeBtn(QStringLiteral("Single"));
        QCOMPARE(bar.findChild<QPushButton*>(QStringLiteral("pbPlayModeBtn"))->property("pbPlayMode").toInt(), 0);
        bar.updatePlayModeBtn(QStringLiteral("random"));
        QCOMPARE(bar.findChild<QPushButton*>(QStringLiteral("pbPlayModeBtn"))->property("pbPlayMode").toInt(), 2);
    }
};

// Supplies a main() that creates the application object and runs the class. The .moc file is
// included below it because a Q_OBJECT class declared in a .cpp file needs its generated code in
// the same file.
QTEST_MAIN(TestPlayerBar)
#include "tst_playerbar.moc"
