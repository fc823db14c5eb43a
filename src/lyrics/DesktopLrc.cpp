/*
 * Shows the current lyric line and its translation in a small frameless window above other
 * programs. Lyric text becomes a list sorted by start time; the playback position picks an entry,
 * at each position update and on a timer, setDisplayedLyric decides whether the change fades, and
 * paintEvent draws the result from cached pictures. The pointer handlers share the dragging,
 * resizing and seeking flags: a press sets one and the release acts on it. m_panelTopLeft and
 * m_panelSize hold the wanted geometry, which is what gets saved. Playback requests leave as
 * signals.
 */
#include "lyrics/DesktopLrc.h"

#include "app/AppSettings.h"
#include "app/DisplayFormat.h"
#include "i18n/I18n.h"
#include "lyrics/DesktopLrcGeometry.h"
#include "lyrics/LyricsParser.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDialog>
#include <QCursor>
#include <QEasingCurve>
#include <QEnterEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHash>
#include <QLinearGradient>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QSettings>
#include <QTextLayout>
#include <QTimer>
#include <QToolTip>
#include <QVarLengthArray>
#include <QVariantAnimation>
#include <QWheelEvent>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <limits>

namespace Geo = DesktopLrcGeometry;

namespace {

// Keys of stored settings: a renamed key loses the value that users already have under the old
// one.
const QString kKeyLocked = QStringLiteral("desktopLyricsLocked");
const QString kKeyFontSize = QStringLiteral("desktopLyricsFontSize");
const QString kKeyX = QStringLiteral("desktopLyricsX");
const QString kKeyY = QStringLiteral("desktopLyricsY");
const QString kKeyW = QStringLiteral("desktopLyricsW");
const QString kKeyH = QStringLiteral("desktopLyricsH");
const QString kKeyVersion = QStringLiteral("desktopLyricsGeomVersion");

// Font sizes are in points. Both the stored size and each later change are held to this range.
constexpr int kMinFontSize = 9;
constexpr int kMaxFontSize = 30;
// The times here are in milliseconds. The refresh timer looks for a new line at this pace even
// when no position update arrives.
constexpr int kRefreshMs = 100;
constexpr int kKeepOnTopMs = 350;
constexpr int kHoverFadeMs = 180;
constexpr int kLineChangeMs = 260;
// The part of a line change in which the pair that leaves fades out; the pair
// that comes shows only after it, so two pairs never stand on top of each other.
constexpr double kLineHandOver = 0.5;
constexpr int kToolTipMs = 2500;
// Touchpad pixels that make one font size step; what is left over is carried in m_wheelResidual.
constexpr int kWheelPixelsPerStep = 28;

// Buttons: five 24 px squares 4 px apart, the last ending 5 px from the right.
constexpr int kButtonCount = 5;
// From the right edge to the left side of the first button: 4 * 28 + 24 + 5 = 141.
constexpr int kButtonsFromRight = 141;
constexpr int kButtonPitch = 28;
constexpr int kButtonSize = 24;
constexpr int kButtonTop = 6;

// A minutes group larger than this would not fit a 64-bit millisecond time
// together with the seconds and the fraction; such a group counts as 0.
constexpr qint64 kMaxTagMinutes = (std::numeric_limits<qint64>::max() - 200000) / 60000;

const QColor kGold(255, 198, 92);

// In a window 400 px wide, button 0 starts at x = 259 and button 4 at 371, so the last one ends at
// 395. The index is the distance of the button's action from HoverPrevious.
QRect buttonRect(int width, int index)
{
    return {width - kButtonsFromRight + kButtonPitch * index, kButtonTop, kButtonSize, kButtonSize};
}

// A square in the bottom right corner. It shares four columns with the progress band; a press
// there resizes, because mousePressEvent tests the grip first, unless the position is locked.
QRect resizeGrip(int w, int h)
{
    return {w - 18, h - 18, 17, 17};
}

// The area that takes a seek, much taller than the 3 px bar painted inside it, so that it is easy
// to hit. The max keeps the width at 1 or more in a very narrow window.
QRect progressBand(int w, int h)
{
    return {14, h - 14, std::max(w, 29) - 28, 13};
}

// A run of digits too long for 64 bits counts as 0 instead of making the tag fail.
qint64 digitsValue(QStringView digits)
{
    bool ok = false;
    const qint64 v = digits.toLongLong(&ok);
    return ok ? v : 0;
}

// One time tag "[m:ss]" or "[m:ss.f]" found in a line: minutes one or more
// digits, seconds one or two, an optional fraction of one to five.
struct TimeTag
{
    qsizetype start = 0;
    qsizetype end = 0; // one past the closing bracket
    qint64 timeMs = 0;
};

// Returns p itself when no digit stands there; the callers see that as a run of length 0.
qsizetype digitRunEnd(QStringView s, qsizetype p)
{
    while (p < s.size() && s[p].isDigit())
        ++p;
    return p;
}

// The tag that begins at s[i] (an opening bracket), the same text the pattern
// \[(\d+):(\d{1,2})(?:\.(\d{1,5}))?\] matches there. A scanner instead of the
// regular expression: it reads a long lyric text several times faster.
bool tagAt(QStringView s, qsizetype i, TimeTag* tag)
{
    // The caller must pass the index of an opening bracket, which is not checked here. The tag is
    // written only once the whole text has matched, so after false it still holds what it held
    // before.
    const qsizetype minutesStart = i + 1;
    qsizetype p = digitRunEnd(s, minutesStart);
    // Header tags such as [ar:Name] end here, since no digit follows their bracket.
    if (p == minutesStart || p >= s.size() || s[p] != u':')
        return false;
    const QStringView minutesDigits = s.sliced(minutesStart, p - minutesStart);
    const qsizetype secondsStart = p + 1;
    p = digitRunEnd(s, secondsStart);
    const qsizetype secondsLength = p - secondsStart;
    // The run is read whole and measured afterwards, so [1:234] is refused rather than taken for
    // 1:23. The size test guards the read of s[p] below.
    if (secondsLength < 1 || secondsLength > 2 || p >= s.size())
        return false;
    const QStringView secondsDigits = s.sliced(secondsStart, secondsLength);
    QStringView fractionDigits;
    if (s[p] == u'.') {
        const qsizetype fractionStart = p + 1;
        p = digitRunEnd(s, fractionStart);
        const qsizetype fractionLength = p - fractionStart;
        // A point needs digits after it: [1:02.] is no tag, and neither is one with six digits of
        // fraction.
        if (fractionLength < 1 || fractionLength > 5 || p >= s.size())
            return false;
        fractionDigits = s.sliced(fractionStart, fractionLength);
    }
    if (s[p] != u']')
        return false;

    // Times in 64 bits: a tag of many minutes never wraps.
    qint64 minutes = digitsValue(minutesDigits);
    if (minutes > kMaxTagMinutes)
        minutes = 0;
    qint64 fraction = 0;
    if (!fractionDigits.isEmpty()) {
        qint64 scale = 1;
        for (qsizetype k = 0; k < fractionDigits.size(); ++k)
            scale *= 10;
        // Rounds to the nearest millisecond. A fraction of 5 gives (5000 + 5) / 10 = 500, and
        // 99999 gives 100049000 / 100000 = 1000, a whole second that is simply added to the time.
        fraction = (digitsValue(fractionDigits) * 1000 + scale / 2) / scale;
    }
    tag->start = i;
    tag->end = p + 1;
    // [01:23.45] becomes 60000 + 23000 + 450 = 83450. Seconds above 59 are accepted and carried
    // over, so [1:75] is 135000.
    tag->timeMs = minutes * 60000 + digitsValue(secondsDigits) * 1000 + fraction;
    return true;
}

int clampFontSize(int size)
{
    return std::clamp(size, kMinFontSize, kMaxFontSize);
}

} // namespace

// Setting window flags hides a window that is already on screen, so this belongs before the first
// show. With layerShell the flags are left alone.
void desktopLrcConfigureWindow(QWidget* window, bool layerShell)
{
    if (!window || layerShell)
        return;
    window->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
}

// Does nothing for a hidden window or one without a native window yet, so timers and event
// handlers may call it at any moment.
void desktopLrcKeepOnTop(QWidget* window)
{
    if (!window || !window->isVisible())
        return;
    if (QWindow* native = window->windowHandle())
        native->raise();
}

// One of the two variables is enough. The drag code uses the answer to choose between moving the
// window itself and leaving the move to the system.
bool desktopLrcIsWaylandSession()
{
    return qEnvironmentVariable("QT_QPA_PLATFORM").contains(QLatin1String("wayland"))
        || !qEnvironmentVariable("WAYLAND_DISPLAY").isEmpty();
}

// Builds the window hidden, with both timers stopped; showWindow starts them. The two animations
// do no drawing of their own: they write a progress number and ask for a repaint, and paintEvent
// turns the number into colours, offsets and opacity.
DesktopLrc::DesktopLrc(QWidget* parent)
    : QWidget(parent, Qt::Tool)
{
    // Without it the rounded corners and the half transparent body would stand on an opaque
    // background.
    setAttribute(Qt::WA_TranslucentBackground);
    // Showing the lyrics must not take the keyboard focus from the program in use.
    setAttribute(Qt::WA_ShowWithoutActivating);
    desktopLrcConfigureWindow(this, false);
    retranslate();
    // Moves without a pressed button must arrive too, because the hovered button and the cursor
    // shape are worked out in mouseMoveEvent.
    setMouseTracking(true);
    resize(Geo::kDefaultSize);

    QSettings settings;
    m_positionLocked = settings.value(kKeyLocked, false).toBool();
    // The stored number may be anything, so it passes through the same limits as a change by
    // wheel.
    const int size = clampFontSize(settings.value(kKeyFontSize, 12).toInt());
    // "Microsoft YaHei" is rarely installed here; the font system substitutes.
    m_font = QFont(QStringLiteral("Microsoft YaHei"), size, 700, false);

    m_refreshTimer = new QTimer(this);
    connect(m_refreshTimer, &QTimer::timeout, this, &DesktopLrc::updateLyricDisplay);
    m_keepOnTopTimer = new QTimer(this);
    m_keepOnTopTimer->setInterval(kKeepOnTopMs);
    connect(m_keepOnTopTimer, &QTimer::timeout, this, &DesktopLrc::refreshStayOnTop);

    m_hoverAnimation = new QVariantAnimation(this);
    m_hoverAnimation->setDuration(kHoverFadeMs);
    m_hoverAnimation->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_hoverAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_hoverProgress = v.toDouble();
        update();
    });
    m_lineAnimation = new QVariantAnimation(this);
    m_lineAnimation->setObjectName(QStringLiteral("desktopLrcLineChange"));
    m_lineAnimation->setDuration(kLineChangeMs);
    m_lineAnimation->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_lineAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_lineTransition = v.toDouble();
        update();
    });

    connect(qGuiApp, &QGuiApplication::screenRemoved, this, &DesktopLrc::onScreenRemoved);
    // A dialog of the program coming or going moves the focus.
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, &DesktopLrc::refreshStayOnTop);

    restoreGeometry();
    // The window is not visible yet, so the text is set at once in spite of the true.
    applyFallbackText(true);
}

DesktopLrc::~DesktopLrc() = default;

// ---- window and geometry ----------------------------------------------------

void DesktopLrc::showWindow()
{
    // Set before anything else: refreshStayOnTop, called below, returns at once while this is
    // false.
    m_shown = true;
    // The place is worked out again at every show, since the screens may have changed while the
    // window was hidden.
    restoreGeometry();
    show();
    if (isMinimized() || isMaximized())
        showNormal();
    refreshStayOnTop();
    m_refreshTimer->start(kRefreshMs);
    m_keepOnTopTimer->start();
    refreshCurrentLyric(true);
}

// Drops any drag, resize, seek or hover under way without saving the geometry or sending a seek,
// so that the next show starts at rest. A release that arrives afterwards finds no flag set and
// does nothing.
void DesktopLrc::hideWindow()
{
    m_shown = false;
    m_dragging = false;
    m_resizing = false;
    m_seeking = false;
    m_hovered = false;
    m_dragScreen = nullptr;
    m_seekTargetMs = -1;
    m_hoverProgress = 0.0;
    m_hoveredAction = HoverNone;
    m_pressedAction = HoverNone;
    m_hoverAnimation->stop();
    QToolTip::hideText();
    m_refreshTimer->stop();
    m_keepOnTopTimer->stop();
    setCursor(Qt::ArrowCursor);
    hide();
}

QRect DesktopLrc::lyricsPanelLocalRect() const
{
    return {0, 0, width(), height()};
}

// Asks in this order: the screen a drag is bound to, the native window's screen, the screen under
// the panel's centre, the primary one. The result is null when there is no screen at all, so
// callers must test it.
QScreen* DesktopLrc::screenForWidget() const
{
    if (m_dragScreen)
        return m_dragScreen;
    // Called for its side effect: it creates the native window, which the next step asks for its
    // screen.
    if (!windowHandle())
        const_cast<DesktopLrc*>(this)->winId();
    if (QWindow* native = windowHandle()) {
        if (QScreen* s = native->screen())
            return s;
    }
    const QPoint centre = m_panelTopLeft + QPoint(m_panelSize.width() / 2, m_panelSize.height() / 2);
    if (QScreen* s = QGuiApplication::screenAt(centre))
        return s;
    return QGuiApplication::primaryScreen();
}

// Reads the stored place and size, replaces them where storedStands refuses them, and applies the
// outcome to the window. It writes to the settings only in the case of a replacement.
void DesktopLrc::restoreGeometry()
{
    QScreen* primary = QGuiApplication::primaryScreen();
    const Geo::Area primaryArea = primary ? Geo::Area(primary->availableGeometry()) : std::nullopt;

    AppSettings settings;
    Geo::Stored stored;
    // A missing coordinate stays empty instead of becoming 0, because 0 is a real position while
    // an empty one leads to the default place.
    if (settings.contains(kKeyX))
        stored.x = settings.value(kKeyX).toInt();
    if (settings.contains(kKeyY))
        stored.y = settings.value(kKeyY).toInt();
    stored.width = settings.value(kKeyW, Geo::kDefaultSize.width()).toInt();
    stored.height = settings.value(kKeyH, Geo::kDefaultSize.height()).toInt();
    stored.version = settings.value(kKeyVersion, 0).toInt();

    if (!Geo::storedStands(stored, primaryArea)) {
        const Geo::Stored next = Geo::upgraded(stored, primaryArea);
        // A place needs both coordinates. If one is gone, both keys are removed, since placeClear
        // tests the keys themselves to tell whether a place is stored.
        if (!next.x || !next.y) {
            settings.remove(kKeyX);
            settings.remove(kKeyY);
            stored.x.reset();
            stored.y.reset();
        }
        if (next.width != stored.width || next.height != stored.height) {
            settings.setValue(kKeyW, next.width);
            settings.setValue(kKeyH, next.height);
        }
        settings.setValue(kKeyVersion, next.version);
        stored = next;
    }

    // The size comes before the place, because the top left corner is worked out for a panel of
    // this size.
    const QSize size = Geo::restoredSize(stored, primaryArea);
    m_panelSize = size;
    resize(size);

    Geo::Area fallback;
    // Only a stored place without a primary screen needs another area to be judged by. Without
    // that place, or without any screen, fallback stays empty.
    if (!primary && stored.x && stored.y) {
        if (QScreen* s = screenForWidget())
            fallback = s->availableGeometry();
    }
    // When no place can be worked out, the window and m_panelTopLeft stay as they are.
    if (std::optional<QPoint> topLeft = Geo::restoredTopLeft(stored, size, primaryArea, fallback)) {
        // Always on top, the default place must not cover the main window's
        // transport buttons.
        if (!(stored.x && stored.y) && primaryArea && m_keepClearOf)
            topLeft = Geo::clearOf(*topLeft, size, m_keepClearOf(), *primaryArea);
        m_panelTopLeft = *topLeft;
        move(*topLeft);
    }
}

// Places the window again when what it must keep clear of may have changed. A window with a stored
// place is left alone, and a hidden one gets its turn in showWindow.
void DesktopLrc::placeClear()
{
    QSettings settings;
    if (isVisible() && !(settings.contains(kKeyX) && settings.contains(kKeyY)))
        restoreGeometry();
}

// Saves the wanted geometry from the members, not what the widget reports. Without a screen, or
// with a size that savable refuses, nothing is written and the older values stay.
void DesktopLrc::saveGeometry()
{
    QScreen* screen = m_dragScreen ? m_dragScreen.data() : screenForWidget();
    if (!screen || !Geo::savable(m_panelSize, screen->availableGeometry()))
        return;
    AppSettings settings;
    settings.setValue(kKeyX, m_panelTopLeft.x());
    settings.setValue(kKeyY, m_panelTopLeft.y());
    settings.setValue(kKeyW, m_panelSize.width());
    settings.setValue(kKeyH, m_panelSize.height());
    settings.setValue(kKeyVersion, Geo::kVersion);
}

// The size is set first, because the default position depends on it. Once saved, the default place
// counts as a stored one, so placeClear no longer moves the window.
void DesktopLrc::resetLayout()
{
    setPanelSize(Geo::kDefaultSize);
    if (QScreen* primary = QGuiApplication::primaryScreen()) {
        m_panelTopLeft = Geo::defaultPosition(m_panelSize, primary->availableGeometry());
        move(m_panelTopLeft);
    }
    saveGeometry();
}

// Every change of size goes through the screen's limits here, so m_panelSize may end up smaller or
// larger than what was asked for. If the limited size equals the present one, nothing happens.
void DesktopLrc::setPanelSize(const QSize& size)
{
    QScreen* screen = screenForWidget();
    const Geo::Area area = screen ? Geo::Area(screen->availableGeometry()) : std::nullopt;
    const QSize limited = Geo::limitPanelSize(size, area);
    if (limited == m_panelSize)
        return;
    m_panelSize = limited;
    if (area)
        m_panelTopLeft = Geo::clampToArea(m_panelTopLeft, m_panelSize, area);
    resize(m_panelSize);
    update();
}

// A null screen stands for the window's own. The clamped point is kept in m_panelTopLeft, so the
// next step of a drag is added to a place where the panel really fits.
void DesktopLrc::setWindowScreenTopLeft(const QPoint& point, QScreen* screen)
{
    if (!screen)
        screen = screenForWidget();
    if (!screen)
        return;
    m_panelTopLeft = Geo::clampToArea(point, m_panelSize, screen->availableGeometry());
    move(m_panelTopLeft);
}

// Works out a point and moves nothing; setWindowScreenTopLeft clamps the result afterwards.
QPoint DesktopLrc::snapToScreenEdges(const QPoint& point, QScreen* screen, bool altHeld) const
{
    const Geo::Area area = screen ? Geo::Area(screen->availableGeometry()) : std::nullopt;
    return Geo::snapToEdges(point, m_panelSize, area, altHeld);
}

void DesktopLrc::retranslate()
{
    setWindowTitle(QStringLiteral("VezoRivev — %1").arg(I18n::text("desktopLyrics")));
}

// The slot of the refresh timer. A drag or resize stops that timer, and then this does nothing,
// whoever calls it.
void DesktopLrc::updateLyricDisplay()
{
    if (m_shown && m_refreshTimer->isActive())
        refreshCurrentLyric(true);
}

void DesktopLrc::refreshStayOnTop()
{
    if (!m_shown)
        return;
    // Above other programs, never above this program's own dialogs: while
    // one shows, the window gives up its place on top and goes under it.
    QWindow* native = windowHandle();
    const bool yield = programDialogShown();
    // True when the flag is the opposite of what is wanted: set while a dialog shows, or clear
    // while none does. The flag is therefore changed only at such a turn, not at every run of the
    // timer.
    if (native && native->flags().testFlag(Qt::WindowStaysOnTopHint) == yield) {
        native->setFlag(Qt::WindowStaysOnTopHint, !yield);
        if (yield)
            native->lower();
    }
    // While its own menu is open the window stays where it is: raised, it
    // would cover the menu's lower entries.
    if (!yield && !m_dragging && !(m_openMenu && m_openMenu->isVisible()))
        desktopLrcKeepOnTop(this);
}

// Counts visible dialogs that are not minimized. Menus and plain windows are no QDialog, so the
// lyrics stay above them.
bool DesktopLrc::programDialogShown() const
{
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top != this && top->isVisible() && !top->isMinimized() && qobject_cast<QDialog*>(top))
            return true;
    }
    return false;
}

// Asks the native window, because refreshStayOnTop changes the flag there and not on the widget.
bool DesktopLrc::staysOnTop() const
{
    const QWindow* native = windowHandle();
    return native && native->flags().testFlag(Qt::WindowStaysOnTopHint);
}

void DesktopLrc::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    desktopLrcKeepOnTop(this);
}

// Undoes a minimize or maximize that came from outside, for example from the window manager; the
// panel has just its normal state.
void DesktopLrc::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::WindowStateChange
        && (windowState() & (Qt::WindowMinimized | Qt::WindowMaximized))) {
        event->accept();
        // Put off until this event is done, so that the state is not changed again inside its own
        // notification. With this object as context, the call is dropped if the window is
        // destroyed first.
        QTimer::singleShot(0, this, [this] {
            if (!isVisible()) {
                // Hidden: only the state is put back; the window is not shown by it.
                setWindowState(windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized));
                return;
            }
            showNormal();
            desktopLrcKeepOnTop(this);
        });
        return;
    }
    QWidget::changeEvent(event);
}

// The drag ends unsaved, because its position belongs to a screen that no longer exists. If
// m_dragScreen is already null by now, the next mouse move ends the drag instead.
void DesktopLrc::onScreenRemoved(QScreen* screen)
{
    if (m_dragging && screen == m_dragScreen.data())
        endDrag(false);
}

// Ends a drag that gets no ordinary release.
void DesktopLrc::endDrag(bool save)
{
    m_dragging = false;
    // Saved while m_dragScreen is still set, because saveGeometry measures the panel against that
    // screen.
    if (save)
        saveGeometry();
    m_dragScreen = nullptr;
    setCursor(m_positionLocked ? Qt::ArrowCursor : Qt::OpenHandCursor);
    // The press stopped this timer, so it has to be started again for a window that is still
    // shown.
    if (m_shown)
        m_refreshTimer->start(kRefreshMs);
}

// ---- lyric list and line choice --------------------------------------------

QList<DesktopLrc::LyricEntry> DesktopLrc::parseLyricText(const QString& text)
{
    QList<LyricEntry> entries;
    // From a start time to the index of its entry. The indexes hold because entries are only
    // appended until the sort at the end.
    QHash<qint64, qsizetype> indexByTime;
    QVarLengthArray<qint64, 4> times;
    const QList<QStringView> pieces = QStringView(text).split(u'\n');
    for (const QStringView piece : pieces) {
        // Trimming also takes away the carriage return of a Windows line ending.
        const QStringView line = piece.trimmed();
        if (line.isEmpty())
            continue;
        times.clear();
        QString content;
        qsizetype last = 0;
        // Tags may stand anywhere in a line, and the text between them is joined. "[0:01]a[0:05]b"
        // gives the times 1000 and 5000 and the text "ab".
        for (qsizetype i = line.indexOf(u'['); i >= 0; i = line.indexOf(u'[', i + 1)) {
            TimeTag tag;
            // A bracket that opens no time tag stays in the text, and the search goes on behind
            // it.
            if (!tagAt(line, i, &tag))
                continue;
            times.append(tag.timeMs);
            content += line.sliced(last, tag.start - last);
            last = tag.end;
            // The loop adds one, so the search continues right after the closing bracket.
            i = tag.end - 1;
        }
        // Lines without a time, such as headers with title or artist, leave no entry.
        if (times.isEmpty())
            continue;
        content += line.mid(last);
        content = content.trimmed();
        // A tag with no text leaves no entry either, so the line before it stays on display past
        // that time.
        if (content.isEmpty())
            continue;
        // A leading "=" marks a translation: "[0:10]=Hello" sets the translation of the entry that
        // starts at 10000 and adds no entry of its own.
        const bool translation = content.startsWith(QLatin1Char('='));
        if (translation) {
            content = content.mid(1).trimmed();
            if (content.isEmpty())
                continue;
        }
        content = LyricsParser::capText(content);
        // A line with several tags, such as a refrain, gives one entry for each time, all with the
        // same text.
        for (const qint64 t : std::as_const(times)) {
            const auto found = indexByTime.constFind(t);
            if (translation) {
                // Attached to the line of the same start read earlier; dropped otherwise.
                if (found != indexByTime.constEnd())
                    entries[*found].translation = content;
            } else if (found != indexByTime.constEnd()) {
                entries[*found].text = content; // the last text of a start wins
            } else if (entries.size() < kMaxEntries) {
                // The size before the append is the index of the new entry. Once the limit is
                // reached new starts are dropped, while entries already in the list can still get
                // a text or translation.
                indexByTime.insert(t, entries.size());
                entries.append({t, content, QString()});
            }
        }
    }
    // Sorted last, because sorting makes the indexes in indexByTime useless. Each start occurs
    // once by now, so no two entries compare as equal.
    std::sort(entries.begin(), entries.end(),
              [](const LyricEntry& a, const LyricEntry& b) { return a.timeMs < b.timeMs; });
    return entries;
}

// The list must be sorted by time. With starts at 1000 and 5000, a time of 4999 gives the first
// entry and 5000 the second. A time of 999 gives an empty entry, which callers recognise by its
// empty text, since parsed entries always have one.
DesktopLrc::LyricEntry DesktopLrc::entryAtTime(const QList<LyricEntry>& entries, qint64 timeMs)
{
    const auto after = std::upper_bound(entries.cbegin(), entries.cend(), timeMs,
                                        [](qint64 t, const LyricEntry& e) { return t < e.timeMs; });
    if (after == entries.cbegin())
        return {};
    return *(after - 1);
}

void DesktopLrc::parseLyrics(const QString& text)
{
    m_entries = parseLyricText(text);
}

DesktopLrc::LyricEntry DesktopLrc::getLyricEntryAtTime(qint64 timeMs) const
{
    return entryAtTime(m_entries, timeMs);
}

void DesktopLrc::loadLrcText(const QString& lrcText)
{
    // This is true for an empty string as well, so no text and mere white space take the same way.
    const bool blank = std::all_of(lrcText.cbegin(), lrcText.cend(), [](QChar c) { return c.isSpace(); });
    if (blank) {
        m_entries.clear();
        applyFallbackText(isVisible());
        return;
    }
    parseLyrics(lrcText);
    if (m_entries.isEmpty())
        applyFallbackText(isVisible());
    else
        refreshCurrentLyric(isVisible());
}

// Clears the lyrics, position and duration of the track before. Call it ahead of loadLrcText and
// setDuration for a new track; the other way round, their values would be lost.
void DesktopLrc::setCurrentSong(const QString& title, const QString& artist)
{
    m_title = title;
    m_artist = artist;
    m_positionMs = 0;
    m_durationMs = 0;
    m_entries.clear();
    applyFallbackText(isVisible());
}

void DesktopLrc::updatePosition(qint64 positionMs)
{
    m_positionMs = positionMs;
    refreshCurrentLyric(true);
    // Asked for even when the line stays the same, because the progress bar moves.
    update();
}

// A duration of 0 stands for unknown: no progress bar is drawn and a press on its band starts no
// seek. Negative values are brought to 0.
void DesktopLrc::setDuration(qint64 durationMs)
{
    m_durationMs = durationMs < 1 ? 0 : durationMs;
    update();
}

void DesktopLrc::setPlaybackState(bool playing)
{
    if (playing == m_playing)
        return;
    m_playing = playing;
    update();
}

void DesktopLrc::setPlaybackAvailable(bool available)
{
    if (available == m_playbackAvailable)
        return;
    m_playbackAvailable = available;
    update();
}

// Turns m_positionMs into the pair on display. It can be repeated at will, since setDisplayedLyric
// returns at once when nothing has changed.
void DesktopLrc::refreshCurrentLyric(bool animate)
{
    if (m_entries.isEmpty()) {
        applyFallbackText(animate);
        return;
    }
    const LyricEntry e = getLyricEntryAtTime(m_positionMs);
    if (e.text.isEmpty()) {
        // Before the first timed line the track is named; it has lyrics, so
        // the notice does not say otherwise.
        applyFallbackText(animate, false);
        return;
    }
    setDisplayedLyric(e.text, e.translation.trimmed(), animate);
}

// Names the track in place of a lyric line, with the word for unknown where title or artist is
// missing. With neither, the notice itself moves up to the main line, and that line is empty if
// sayNoLyrics is false.
void DesktopLrc::applyFallbackText(bool animate, bool sayNoLyrics)
{
    I18n* i18n = I18n::instance();
    const QString noLyrics = sayNoLyrics ? i18n->tr(QStringLiteral("noLyrics")) : QString();
    const QString unknown = i18n->tr(QStringLiteral("unknown"));
    const QString pattern = QStringLiteral("%1 — %2");
    // Both values go into a single arg() call. In two chained calls, a title that contains "%2"
    // would be filled in with the artist.
    if (!m_title.isEmpty())
        setDisplayedLyric(pattern.arg(m_title, m_artist.isEmpty() ? unknown : m_artist), noLyrics, animate);
    else if (!m_artist.isEmpty())
        setDisplayedLyric(pattern.arg(unknown, m_artist), noLyrics, animate);
    else
        setDisplayedLyric(noLyrics, QString(), animate);
}

// Chooses between a new fade, a swap inside the running fade and a direct change, and then stores
// the pair. A hidden window is changed directly, whatever animate says.
void DesktopLrc::setDisplayedLyric(const QString& fullLine, const QString& fullSubLine, bool animate)
{
    // A title or a line longer than the panel could ever show is cut first.
    const QString line = LyricsParser::capText(fullLine);
    const QString subLine = LyricsParser::capText(fullSubLine);
    // Compared after the cut, because the stored pair is cut too. Otherwise a very long line would
    // look new at each refresh and start its fade again and again.
    if (line == m_currentLine && subLine == m_currentSubLine)
        return;
    // While the pair that leaves still fades out, the pair that was to come
    // has not been seen: a newer one takes its place and the change runs on
    // (a new track's notice followed at once by its first line shows only that
    // line). Coming back to the pair that leaves ends the change.
    const bool comingUnseen = !m_previousLine.isEmpty() && m_lineTransition < kLineHandOver;
    // Say A is changing to B and C arrives. At a transition of 0.3 B has not been seen, so A goes
    // on fading out and C follows it. At 0.7 B is already showing, so the next branch lets B leave
    // and starts from 0.
    if (animate && comingUnseen && isVisible()) {
        if (line == m_previousLine && subLine == m_previousSubLine) {
            m_previousLine.clear();
            m_previousSubLine.clear();
            m_lineTransition = 1.0;
            m_lineAnimation->stop();
        }
    } else if (animate && !m_currentLine.isEmpty() && isVisible()) {
        m_previousLine = m_currentLine;
        m_previousSubLine = m_currentSubLine;
        m_lineTransition = 0.0;
        // start() has no effect on an animation that is running, so it is stopped first to begin
        // again at 0.
        m_lineAnimation->stop();
        m_lineAnimation->setStartValue(0.0);
        m_lineAnimation->setEndValue(1.0);
        m_lineAnimation->start();
    } else {
        m_previousLine.clear();
        m_previousSubLine.clear();
        m_lineTransition = 1.0;
        m_lineAnimation->stop();
    }
    m_currentLine = line;
    m_currentSubLine = subLine;
    update();
}

// Follows the same choice as paintEvent: while seeking, the line at the seek target. Before the
// first timed line there is no such text, and the current line stays.
QString DesktopLrc::paintedLine() const
{
    if (m_seeking && m_durationMs > 0) {
        const LyricEntry e = getLyricEntryAtTime(m_seekTargetMs);
        if (!e.text.isEmpty())
            return e.text;
    }
    return m_currentLine;
}

// Tests the line's text, not the translation, so that a previewed line without a translation does
// not borrow that of the current line.
QString DesktopLrc::paintedSubLine() const
{
    if (m_seeking && m_durationMs > 0) {
        const LyricEntry e = getLyricEntryAtTime(m_seekTargetMs);
        if (!e.text.isEmpty())
            return e.translation.trimmed();
    }
    return m_currentSubLine;
}

// An empty result tells paintEvent to draw no label.
QString DesktopLrc::seekLabelText() const
{
    if (!m_seeking || m_durationMs <= 0 || m_seekTargetMs < 0)
        return {};
    return QStringLiteral("%1 / %2").arg(formatPlaybackTime(m_seekTargetMs), formatPlaybackTime(m_durationMs));
}

// ---- painting ---------------------------------------------------------------

QPixmap DesktopLrc::pairPicture(const QString& line, const QString& subLine, const QSize& size)
{
    // Wrapping and fitting text is slow compared with drawing a picture, so each pair is painted
    // once and a fade only changes its offset and opacity. Texts, size, font and pixel ratio all
    // belong to the key; a change in one of them leads to a new picture.
    const qreal dpr = devicePixelRatioF();
    for (const PairPicture& kept : std::as_const(m_pairPictures)) {
        if (kept.line == line && kept.subLine == subLine && kept.size == size && kept.font == m_font
            && kept.pixmap.devicePixelRatio() == dpr)
            return kept.pixmap;
    }
    // The picture added first goes first, however recently it was drawn.
    if (m_pairPictures.size() >= kPairPictures)
        m_pairPictures.removeFirst();
    // The pixmap is measured in device pixels while the drawing below uses logical ones. An area
    // of 400 x 60 at a ratio of 2 needs 800 x 120 pixels.
    PairPicture picture{line, subLine, size, m_font, QPixmap(size * dpr)};
    picture.pixmap.setDevicePixelRatio(dpr);
    picture.pixmap.fill(Qt::transparent);
    {
        // The painter has to end before the picture is copied into the list, which is why it lives
        // in a block of its own.
        QPainter p(&picture.pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.setPen(kGold);
        if (!subLine.isEmpty()) {
            // The translation begins at 54 percent of the height. With a height of 60, m is 32:
            // the line gets 30 rows, 2 stay free and the translation gets 28.
            const int m = size.height() * 54 / 100;
            drawFitted(p, QRect(0, 0, size.width(), std::max(1, m - 2)), m_font, line);
            p.setPen(QColor(242, 244, 250, 178));
            // The translation is three points smaller than the line, but not below 8: 12 points
            // give 9, and 9 points give 8.
            drawFitted(p, QRect(0, m, size.width(), std::max(1, size.height() - m)),
                       QFont(m_font.family(), std::max(m_font.pointSize(), 11) - 3, 400), subLine);
        } else {
            drawFitted(p, QRect(QPoint(0, 0), size), m_font, line);
        }
    }
    m_pairPictures.append(picture);
    return m_pairPictures.constLast().pixmap;
}

void DesktopLrc::drawFitted(QPainter& p, const QRect& box, const QFont& font, const QString& text)
{
    // Wrapped and centred; a text that would not fit its box (a long title
    // over two lines, an accent above a capital) gets a smaller font, and at
    // the smallest one the lines that fit, the last ending in "…". Nothing
    // is cut at the box's edge.
    constexpr int kSmallestPoints = 8;
    constexpr int kSpare = 2; // above the first line's accents, below the last's descenders
    const int flags = Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextWordWrap;
    const QRect inner = box.adjusted(0, 0, 0, -kSpare);
    // Shrinks by one point at a time. boundingRect wraps at the width of inner but may return more
    // than its height, and that is how a text too tall for the box shows.
    QFont fitted = font;
    while (QFontMetrics(fitted).boundingRect(inner, flags, text).height() + kSpare > box.height()
           && fitted.pointSize() > kSmallestPoints)
        fitted.setPointSize(fitted.pointSize() - 1);
    p.setFont(fitted);
    const QFontMetrics metrics(fitted);
    // The loop ends either because the text fits or because the font is at its smallest, so the
    // fit is tested once more.
    if (metrics.boundingRect(inner, flags, text).height() + kSpare <= box.height()) {
        p.drawText(box, flags, text);
        return;
    }
    // A box 60 px high with a line spacing of 14 holds (60 - 2) / 14 = 4 lines. A box lower than
    // one line still gets one.
    const int lines = std::max(1, (box.height() - kSpare) / std::max(1, metrics.lineSpacing()));
    QTextLayout layout(text, fitted);
    layout.beginLayout();
    QStringList shown;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(box.width());
        // The last line that fits takes all the text that remains, so the ellipsis shows whenever
        // something is left out.
        if (shown.size() + 1 == lines) {
            shown << metrics.elidedText(text.mid(line.textStart()).simplified(), Qt::ElideRight, box.width());
            break;
        }
        shown << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    // The line breaks are already chosen, so word wrap is off here; wrapped again, the text could
    // grow beyond the counted lines.
    p.drawText(box, Qt::AlignHCenter | Qt::AlignVCenter, shown.join(QLatin1Char('\n')));
}

void DesktopLrc::drawPair(QPainter& p, const QRect& area, const QString& line, const QString& subLine, int dy,
                          double opacity)
{
    // An empty area is refused as well, since no picture can be made for it.
    if (line.isEmpty() || area.isEmpty())
        return;
    p.save();
    p.setOpacity(opacity);
    p.drawPixmap(area.topLeft() + QPoint(0, dy), pairPicture(line, subLine, area.size()));
    p.restore();
}

// Paints from back to front: panel, progress bar, lyric pair, seek label, buttons. Apart from the
// two picture caches it changes no state, so whoever changes a value used here must call update().
void DesktopLrc::paintEvent(QPaintEvent*)
{
    const int w = width();
    const int h = height();
    const double hv = m_hoverProgress;
    // The share of an amount that belongs to the present hover: at a progress of 0.5, fade(12)
    // adds 6 to an alpha value.
    const auto fade = [hv](double amount) { return int(std::lround(amount * hv)); };

    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    // Shadow, body and border: the same picture on every repaint until the size
    // or the hover fade changes, so it is painted once into a cached pixmap.
    const qreal dpr = devicePixelRatioF();
    // The hover progress in whole thousandths, so that it can be compared exactly with the one the
    // cached picture was made for.
    const int chromeKey = int(std::lround(hv * 1000));
    // A pixmap reports its size in device pixels, so the window's size is multiplied by the ratio
    // before the two are compared.
    if (m_chromeCache.isNull() || m_chromeCache.size() != QSize(w, h) * dpr || m_chromeHoverKey != chromeKey
        || m_chromeCache.devicePixelRatio() != dpr) {
        m_chromeCache = QPixmap(QSize(w, h) * dpr);
        m_chromeCache.setDevicePixelRatio(dpr);
        m_chromeCache.fill(Qt::transparent);
        m_chromeHoverKey = chromeKey;
        // This painter ends with the block, before the pixmap is drawn below.
        QPainter c(&m_chromeCache);
        c.setRenderHint(QPainter::Antialiasing);
        c.setPen(Qt::NoPen);
        c.setBrush(QColor(8, 10, 18, 34 + fade(12)));
        c.drawRoundedRect(QRectF(0, 2, w, h), 18, 18);

        QLinearGradient body(0, 0, w - 1, h - 1);
        body.setColorAt(0.0, QColor(37, 31, 55, 202 + fade(16)));
        body.setColorAt(0.55, QColor(24, 24, 38, 195 + fade(14)));
        body.setColorAt(1.0, QColor(14, 17, 27, 190 + fade(12)));
        c.setBrush(body);
        c.drawRoundedRect(QRectF(1, 1, w - 2, h - 2), 17, 17);

        QLinearGradient border(0, 0, w - 1, h - 1);
        border.setColorAt(0.0, QColor(255, 255, 255, 28 + fade(30)));
        border.setColorAt(0.48, QColor(255, 255, 255, 15 + fade(16)));
        border.setColorAt(1.0, QColor(255, 206, 112, 20 + fade(42)));
        c.setBrush(Qt::NoBrush);
        c.setPen(QPen(QBrush(border), 1.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        // At a pixel ratio of 1, the inset of 1.5 lets the 1 px pen cover whole pixels instead of
        // blurring over two.
        c.drawRoundedRect(QRectF(1.5, 1.5, w - 3, h - 3), 16.5, 16.5);
    }
    p.drawPixmap(0, 0, m_chromeCache);

    // Progress bar.
    const bool showProgress = m_durationMs > 0;
    if (showProgress) {
        p.setPen(Qt::NoPen);
        // The bar keeps 16 px free on both sides: a window 400 px wide gives 368. A window below
        // 34 px still gets a bar of 1 px.
        const int length = (w >= 34 ? w : 33) - 32;
        p.setBrush(QColor(255, 255, 255, 28 + fade(22)));
        p.drawRoundedRect(QRectF(16, h - 9, length, 3), 1.5, 1.5);
        // While seeking, the bar follows the pointer, and position updates from playback do not
        // pull it back.
        const qint64 at = m_seeking ? m_seekTargetMs : m_positionMs;
        // A position past the end or below zero must not draw the bar outside its track.
        const double fraction = std::clamp(double(at) / double(m_durationMs), 0.0, 1.0);
        const int filled = int(length * fraction + 0.5);
        if (filled > 0) {
            p.setBrush(QColor(255, 198, 92, 178 + fade(60)));
            p.drawRoundedRect(QRectF(16, h - 9, filled, 3), 1.5, 1.5);
        }
    }

    // The lines.
    const QRect area(QPoint(20, 6 + fade(3)), QPoint(w - 21, showProgress ? h - 12 : h - 7));
    bool previewed = false;
    // The preview of a seek comes before any running line change and is drawn without a fade.
    if (m_seeking && m_durationMs > 0) {
        const LyricEntry e = getLyricEntryAtTime(m_seekTargetMs);
        if (!e.text.isEmpty()) {
            drawPair(p, area, e.text, e.translation.trimmed(), 0, 1.0);
            previewed = true;
        }
    }
    if (!previewed) {
        // One pair at a time: the pair that leaves rises by up to 8 px while it
        // fades out, then the pair that comes rises into place from 7 px
        // below while it fades in.
        const double t = m_lineTransition;
        // Close to its end the change counts as finished, so that the pair stands at full opacity
        // and in its place.
        const bool leaving = t < 0.999 && !m_previousLine.isEmpty();
        if (leaving && t < kLineHandOver) {
            // At t = 0.25 the old pair has risen 4 px and is half faded. At t = 0.75 the new one
            // is half faded in and stands 4 px too low.
            const double out = t / kLineHandOver;
            drawPair(p, area, m_previousLine, m_previousSubLine, -int(std::lround(8 * out)), 1.0 - out);
        } else if (t < 0.999) {
            const double in = leaving ? (t - kLineHandOver) / (1.0 - kLineHandOver) : t;
            drawPair(p, area, m_currentLine, m_currentSubLine, int(std::lround(7 * (1.0 - in))),
                     std::clamp(in, 0.0, 1.0));
        } else {
            drawPair(p, area, m_currentLine, m_currentSubLine, 0, 1.0);
        }
    }

    // Seek label.
    const QString label = seekLabelText();
    if (!label.isEmpty()) {
        // Keeps the label between 8 and 10 points, whatever the size of the lyrics.
        const QFont labelFont(m_font.family(), std::clamp(m_font.pointSize(), 11, 13) - 3, 600);
        const int tw = QFontMetrics(labelFont).horizontalAdvance(label);
        // The box leaves 10 px on each side of the text.
        const QRect box((w - 1) / 2 - (tw + 20) / 2, 7, tw + 20, 22);
        p.setPen(QPen(QColor(255, 255, 255, 34), 1.0));
        p.setBrush(QColor(10, 12, 20, 226));
        p.drawRoundedRect(QRectF(box), 11, 11);
        p.setFont(labelFont);
        p.setPen(QColor(255, 226, 166));
        p.drawText(box, Qt::AlignCenter, label);
    }

    // Hover buttons.
    if (hv <= 0.001)
        return;
    p.save();
    p.setOpacity(hv);
    p.setPen(QPen(QColor(255, 255, 255, 30), 1.0));
    p.setBrush(QColor(9, 11, 19, 210));
    p.drawRoundedRect(QRectF(w - 146, 2, 146, 32), 15, 15);

    for (int i = 0; i < kButtonCount; ++i) {
        // Relies on the order of the enum: the five actions follow HoverPrevious in the order of
        // the buttons. buttonAt and updateHoveredAction count in the same way, so reorder them
        // together.
        const auto action = HoverAction(HoverPrevious + i);
        const int bx = w - kButtonsFromRight + kButtonPitch * i;
        // Locking and closing concern the window alone and work without playback; the other
        // buttons are dimmed and refuse a press.
        const bool enabled = action == HoverLock || action == HoverClose || m_playbackAvailable;
        p.setPen(Qt::NoPen);
        if (action == m_pressedAction) {
            p.setBrush(QColor(255, 255, 255, 54));
            p.drawEllipse(QRect(bx + 1, 7, 22, 22));
        } else if (action == m_hoveredAction && enabled) {
            p.setBrush(QColor(255, 255, 255, 24));
            p.drawEllipse(QRect(bx + 1, 7, 22, 22));
        }

        QColor colour = enabled ? QColor(242, 244, 250, 225) : QColor(242, 244, 250, 70);
        if (action == HoverPlayPause && enabled)
            colour = kGold;
        if (action == HoverLock && m_positionLocked)
            colour = kGold;
        if (action == HoverClose && action == m_hoveredAction)
            colour = QColor(255, 132, 142);

        const QPen stroke(colour, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        // The points that the icons are drawn around: cx and cy are the centre of the 24 px
        // square, whose top is at 6, so cy is 6 + 12 = 18.
        const double ix = bx + 7;
        const double cx = bx + 12;
        const double cy = 18;
        const auto fill = [&](const QPolygonF& shape) {
            p.setPen(Qt::NoPen);
            p.setBrush(colour);
            p.drawPolygon(shape);
        };
        const auto line = [&](QPointF a, QPointF b) {
            p.setPen(stroke);
            p.setBrush(Qt::NoBrush);
            p.drawLine(a, b);
        };
        switch (action) {
        case HoverPrevious:
            fill(QPolygonF({QPointF(ix + 10, 13), QPointF(ix + 10, 23), QPointF(ix + 3, 18)}));
            line(QPointF(ix + 1, 13), QPointF(ix + 1, 23));
            break;
        case HoverNext:
            fill(QPolygonF({QPointF(ix, 13), QPointF(ix, 23), QPointF(ix + 7, 18)}));
            line(QPointF(ix + 9, 13), QPointF(ix + 9, 23));
            break;
        case HoverPlayPause:
            if (m_playing) {
                p.setPen(Qt::NoPen);
                p.setBrush(colour);
                p.drawRoundedRect(QRectF(cx - 3.5, cy - 5, 2.7, 10), 1.2, 1.2);
                p.drawRoundedRect(QRectF(cx + 0.8, cy - 5, 2.7, 10), 1.2, 1.2);
            } else {
                fill(QPolygonF({QPointF(cx - 3.2, cy - 5.2), QPointF(cx - 3.2, cy + 5.2), QPointF(cx + 5.1, cy)}));
            }
            break;
        // The lock is drawn closed in both states; its gold colour alone says that the position is
        // locked.
        case HoverLock: {
            p.setPen(stroke);
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(QRectF(cx - 5, cy - 1, 10, 8), 2, 2);
            QPainterPath shackle;
            shackle.moveTo(cx - 3.6, cy - 1);
            shackle.lineTo(cx - 3.6, cy - 4.2);
            shackle.cubicTo(cx - 3.6, cy - 8.2, cx + 3.6, cy - 8.2, cx + 3.6, cy - 4.2);
            shackle.lineTo(cx + 3.6, cy - 1);
            p.drawPath(shackle);
            p.setPen(Qt::NoPen);
            p.setBrush(colour);
            p.drawEllipse(QRectF(cx - 1.2, cy + 1.5, 2.4, 2.4));
            break;
        }
        case HoverClose:
            line(QPointF(cx - 4, cy - 4), QPointF(cx + 4, cy + 4));
            line(QPointF(cx + 4, cy - 4), QPointF(cx - 4, cy + 4));
            break;
        case HoverNone:
            break;
        }
    }
    p.restore();
}

// ---- pointer, wheel and menu ------------------------------------------------

DesktopLrc::HoverAction DesktopLrc::buttonAt(const QPoint& pos, const QRect& panel) const
{
    // Tests the same squares whether the buttons are faded in or not. The 4 px gaps between them
    // belong to no button.
    for (int i = 0; i < kButtonCount; ++i) {
        if (buttonRect(panel.width(), i).translated(panel.topLeft()).contains(pos))
            return HoverAction(HoverPrevious + i);
    }
    return HoverNone;
}

// The toggling buttons are named for what a click would do, so their text depends on the present
// state.
QString DesktopLrc::hoverActionToolTip(HoverAction action) const
{
    I18n* i18n = I18n::instance();
    switch (action) {
    case HoverPrevious:
        return i18n->tr(QStringLiteral("previous"));
    case HoverPlayPause:
        return i18n->tr(m_playing ? QStringLiteral("pause") : QStringLiteral("play"));
    case HoverNext:
        return i18n->tr(QStringLiteral("next"));
    case HoverLock:
        return i18n->tr(m_positionLocked ? QStringLiteral("desktopLyricsUnlockPosition")
                                         : QStringLiteral("desktopLyricsLockPosition"));
    case HoverClose:
        return i18n->tr(QStringLiteral("close"));
    case HoverNone:
        break;
    }
    return {};
}

// Asks for the cursor's present position rather than that of an event, since the window may have
// moved or changed its size meanwhile.
bool DesktopLrc::cursorInsidePanel() const
{
    return lyricsPanelLocalRect().contains(mapFromGlobal(QCursor::pos()));
}

// Tool tip and repaint follow only when the pointer reaches another button, not on each move.
// Before the window is shown, no button can be hovered.
void DesktopLrc::updateHoveredAction(const QPoint& pos)
{
    if (!m_shown) {
        m_hoveredAction = HoverNone;
        return;
    }
    const HoverAction a = buttonAt(pos, lyricsPanelLocalRect());
    if (a == m_hoveredAction)
        return;
    m_hoveredAction = a;
    if (a != HoverNone) {
        const QRect square = buttonRect(width(), a - HoverPrevious);
        // The square is given to the tool tip in widget coordinates, so that Qt hides the tip once
        // the pointer leaves the button.
        QToolTip::showText(mapToGlobal(square.topLeft() + QPoint(11, 11)), hoverActionToolTip(a), this, square,
                           kToolTipMs);
    } else {
        QToolTip::hideText();
    }
    update();
}

void DesktopLrc::startHoverAnimation(bool in)
{
    m_hoverAnimation->stop();
    if (!m_shown) {
        m_hoverProgress = 0.0;
        update();
        return;
    }
    // Starts from the present progress, so a pointer that leaves halfway through the fade turns it
    // round without a jump.
    m_hoverAnimation->setStartValue(m_hoverProgress);
    m_hoverAnimation->setEndValue(in ? 1.0 : 0.0);
    m_hoverAnimation->start();
}

void DesktopLrc::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    m_hovered = true;
    startHoverAnimation(true);
}

void DesktopLrc::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    m_hovered = false;
    m_hoveredAction = HoverNone;
    m_pressedAction = HoverNone;
    // During a drag, resize or seek the pointer may run outside the panel. The fade is then left
    // as it is, and the release decides it.
    if (!m_dragging && !m_resizing && !m_seeking)
        startHoverAnimation(false);
    QToolTip::hideText();
    update();
}

// The order of the tests decides what a press means: button, resize grip, progress band, and drag
// for the rest. At most one of the gesture flags is set by a press. A locked position rules out
// resizing and dragging but leaves buttons and seeking at work.
void DesktopLrc::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    event->accept();
    const QPoint pos = Geo::pointerPoint(event->position());
    const QPoint global = Geo::pointerPoint(event->globalPosition());
    const QRect panel = lyricsPanelLocalRect();
    const HoverAction a = buttonAt(pos, panel);
    if (a != HoverNone) {
        // A press on a disabled button is still used up here, so it cannot start a drag.
        if (a == HoverLock || a == HoverClose || m_playbackAvailable) {
            m_pressedAction = a;
            update();
        }
        return;
    }
    if (!m_positionLocked && resizeGrip(width(), height()).contains(pos)) {
        m_resizing = true;
        // Each move works out the size from this point and the starting size, not from the step
        // before. A pointer that goes past the size limits and comes back therefore meets the
        // corner again where it left it.
        m_resizePressGlobalPos = global;
        m_resizeStartSize = m_panelSize;
        setCursor(Qt::SizeFDiagCursor);
        m_refreshTimer->stop();
        return;
    }
    if (m_durationMs > 0 && progressBand(width(), height()).contains(pos)) {
        m_seeking = true;
        // Up to the release only the preview moves; the player hears of the target once, from
        // mouseReleaseEvent.
        m_seekTargetMs = Geo::seekPositionAt(pos.x(), width(), m_durationMs);
        setCursor(Qt::PointingHandCursor);
        update();
        return;
    }
    if (m_positionLocked)
        return;
    m_dragging = true;
    m_lastDragGlobalPos = global;
    // The screen under the pointer binds the drag, as the panel itself may reach over two screens.
    QScreen* screen = QGuiApplication::screenAt(global);
    m_dragScreen = screen ? screen : screenForWidget();
    setCursor(Qt::ClosedHandCursor);
    m_refreshTimer->stop();
    // A Wayland client cannot place its own window, so the compositor is asked to carry out the
    // move.
    if (desktopLrcIsWaylandSession()) {
        if (QWindow* native = windowHandle())
            native->startSystemMove();
    }
}

// Continues the gesture that the press began. Without one, it looks after the hovered button and
// the cursor shape.
void DesktopLrc::mouseMoveEvent(QMouseEvent* event)
{
    event->accept();
    const QPoint pos = Geo::pointerPoint(event->position());
    const QPoint global = Geo::pointerPoint(event->globalPosition());
    if (m_seeking) {
        m_seekTargetMs = Geo::seekPositionAt(pos.x(), width(), m_durationMs);
        update();
        return;
    }
    if (m_resizing) {
        setPanelSize(m_resizeStartSize + QSize(global.x() - m_resizePressGlobalPos.x(),
                                               global.y() - m_resizePressGlobalPos.y()));
        update();
        return;
    }
    // The button is tested as well, so a drag whose release never arrived does not go on following
    // the pointer.
    if (m_dragging && (event->buttons() & Qt::LeftButton)) {
        if (!m_dragScreen) {
            // The screen the drag was bound to went away: the drag ends here.
            endDrag(false);
            return;
        }
        if (global == m_lastDragGlobalPos)
            return;
        const QPoint delta = global - m_lastDragGlobalPos;
        m_lastDragGlobalPos = global;
        // On Wayland the system is already moving the window, and only the last point is noted.
        if (!desktopLrcIsWaylandSession()) {
            const bool alt = event->modifiers().testFlag(Qt::AltModifier);
            setWindowScreenTopLeft(snapToScreenEdges(m_panelTopLeft + delta, m_dragScreen, alt), m_dragScreen);
        }
        return;
    }
    // Makes up for an enter event that did not come, so that the buttons still fade in.
    if (!m_hovered) {
        m_hovered = true;
        startHoverAnimation(true);
    }
    updateHoveredAction(pos);
    // Tests in the same order as mousePressEvent, so that the cursor shows what a press would do
    // there. Change both together.
    if (buttonAt(pos, lyricsPanelLocalRect()) != HoverNone)
        setCursor(Qt::PointingHandCursor);
    else if (!m_positionLocked && resizeGrip(width(), height()).contains(pos))
        setCursor(Qt::SizeFDiagCursor);
    else if (m_durationMs > 0 && progressBand(width(), height()).contains(pos))
        setCursor(Qt::PointingHandCursor);
    else
        setCursor(m_positionLocked ? Qt::ArrowCursor : Qt::OpenHandCursor);
}

// Settles a button click first, then a seek, then a resize or drag, and last the timer and the
// hover state that the gesture had held back.
void DesktopLrc::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    event->accept();
    const QPoint pos = Geo::pointerPoint(event->position());
    const bool buttonPressed = m_pressedAction != HoverNone;
    if (buttonPressed) {
        const HoverAction pressed = m_pressedAction;
        m_pressedAction = HoverNone;
        // A click counts only when it ends on the button where it began; sliding off cancels it.
        if (buttonAt(pos, lyricsPanelLocalRect()) == pressed) {
            // A slot of these signals may destroy the window, and then no member may be touched
            // any more.
            const QPointer<DesktopLrc> self(this);
            switch (pressed) {
            case HoverPrevious:
                emit previousRequested();
                break;
            case HoverPlayPause:
                emit playPauseRequested();
                break;
            case HoverNext:
                emit nextRequested();
                break;
            case HoverLock:
                togglePositionLocked();
                break;
            case HoverClose:
                emit closeRequested();
                break;
            case HoverNone:
                break;
            }
            if (!self)
                return;
        }
    }
    // This release ends nothing that began here, for instance after a press on a disabled button
    // or when the window was hidden in between.
    if (!buttonPressed && !m_dragging && !m_resizing && !m_seeking)
        return;

    if (m_seeking) {
        const qint64 target = m_seekTargetMs;
        // The flag is cleared and the position set before the signal goes out. Line and bar thus
        // stand at the target at once and do not jump back while the player is still seeking.
        m_seeking = false;
        m_seekTargetMs = -1;
        if (target >= 0) {
            m_positionMs = target;
            refreshCurrentLyric(true);
            const QPointer<DesktopLrc> self(this);
            emit seekRequested(target);
            if (!self)
                return;
        }
    }
    if (m_resizing) {
        m_resizing = false;
        saveGeometry();
    } else if (m_dragging) {
        m_dragging = false;
        if (desktopLrcIsWaylandSession()) {
            // The system moved the window: read back where it went.
            m_panelTopLeft = QWidget::pos();
            // saveGeometry measures the panel against this screen, which may be another one than
            // where the drag began.
            m_dragScreen = QGuiApplication::screenAt(frameGeometry().center());
        }
        saveGeometry();
        m_dragScreen = nullptr;
    }
    // A slot may have hidden the window in the meantime; its timer then stays stopped.
    if (m_shown)
        m_refreshTimer->start(kRefreshMs);
    updateHoveredAction(pos);
    // The fade was held during the gesture, so the cursor's present place now decides which way it
    // goes.
    startHoverAnimation(m_shown && cursorInsidePanel());
    update();
}

// Qt delivers the second press of a double click here and not to mousePressEvent, so it starts no
// drag or seek. On a button it does nothing, since the first click has already been handled there.
void DesktopLrc::mouseDoubleClickEvent(QMouseEvent* event)
{
    event->accept();
    if (event->button() != Qt::LeftButton)
        return;
    if (buttonAt(Geo::pointerPoint(event->position()), lyricsPanelLocalRect()) == HoverNone && m_playbackAvailable)
        emit playPauseRequested();
}

void DesktopLrc::wheelEvent(QWheelEvent* event)
{
    event->accept();
    const int angle = event->angleDelta().y();
    int steps = 0;
    // A notch of an ordinary wheel is 120 units, so an angle of 240 gives two steps. Smaller
    // angles come from touchpads and fine wheels and are counted in pixels below.
    if (std::abs(angle) >= 120) {
        steps = angle / 120;
    } else {
        if (event->pixelDelta().isNull())
            return;
        // Small moves add up. Two moves of 20 px give no step at first, then 40 px give one step
        // and leave 12 for the next move. Dividing towards zero makes this work in both
        // directions.
        m_wheelResidual += event->pixelDelta().y();
        steps = int(m_wheelResidual / kWheelPixelsPerStep);
        m_wheelResidual -= steps * kWheelPixelsPerStep;
    }
    if (steps != 0)
        adjustFontSize(steps, Geo::pointerPoint(event->globalPosition()));
}

void DesktopLrc::adjustFontSize(int delta, const QPoint& globalPos)
{
    if (delta == 0)
        return;
    const int current = m_font.pointSize();
    // Added in 64 bits, so that a very large delta cannot overflow before it is clamped.
    const int next = int(std::clamp<qint64>(qint64(current) + delta, kMinFontSize, kMaxFontSize));
    if (next == current)
        return;
    m_font.setPointSize(next);
    AppSettings().setValue(kKeyFontSize, next);
    // The least height that goes with a font: 64 below 14 points, then 66 at 14 and 114 at 30. A
    // lower panel grows to it, but a smaller font does not shrink the panel again.
    const int leastHeight = next < 14 ? 64 : 3 * next + 24;
    if (m_panelSize.height() < leastHeight)
        setPanelSize(QSize(std::max(m_panelSize.width(), 300), leastHeight));
    saveGeometry();
    update();
    QToolTip::showText(globalPos, I18n::text("desktopLyricsSizeFmt").arg(next), this);
}

void DesktopLrc::togglePositionLocked()
{
    m_positionLocked = !m_positionLocked;
    AppSettings().setValue(kKeyLocked, m_positionLocked);
    // The state has already changed, so the tip names the opposite action, the one a further click
    // would do.
    QToolTip::showText(QCursor::pos(), hoverActionToolTip(HoverLock), this);
    update();
}

void DesktopLrc::contextMenuEvent(QContextMenuEvent* event)
{
    if (!lyricsPanelLocalRect().contains(event->pos())) {
        event->ignore();
        return;
    }
    event->accept();
    showContextMenu(event->globalPos());
}

// Built afresh for each opening, so that labels, enabled entries and the check mark fit the
// present state. The window is the menu's parent, but the caller should delete the menu after use,
// or each opening would leave one behind.
QMenu* DesktopLrc::buildContextMenu()
{
    I18n* i18n = I18n::instance();
    auto* menu = new QMenu(this);
    // The window is the receiver of each connection, so no entry can call into it once it is
    // destroyed.
    const auto add = [&](const char* key, bool enabled, auto slot) {
        QAction* action = menu->addAction(i18n->tr(QLatin1String(key)));
        action->setEnabled(enabled);
        connect(action, &QAction::triggered, this, slot);
        return action;
    };
    add(m_playing ? "pause" : "play", m_playbackAvailable, [this] { emit playPauseRequested(); });
    add("previous", m_playbackAvailable, [this] { emit previousRequested(); });
    add("next", m_playbackAvailable, [this] { emit nextRequested(); });
    menu->addSeparator();
    add("desktopLyricsFontLarger", true, [this] { adjustFontSize(+1, QCursor::pos()); });
    add("desktopLyricsFontSmaller", true, [this] { adjustFontSize(-1, QCursor::pos()); });
    QAction* lock = add(m_positionLocked ? "desktopLyricsUnlockPosition" : "desktopLyricsLockPosition", true,
                        [this] { togglePositionLocked(); });
    lock->setCheckable(true);
    lock->setChecked(m_positionLocked);
    add("desktopLyricsResetLayout", true, [this] { resetLayout(); });
    menu->addSeparator();
    add("close", true, [this] { emit closeRequested(); });
    return menu;
}

void DesktopLrc::showContextMenu(const QPoint& globalPos)
{
    // exec() runs an event loop of its own, in which an entry may lead to the window being
    // destroyed, and the menu with it as its child. The guarded pointer is null in that case, and
    // no member is used after the call.
    QPointer<QMenu> menu = buildContextMenu();
    // Lets refreshStayOnTop, whose timer goes on during exec(), see that the menu is open.
    m_openMenu = menu;
    menu->exec(globalPos);
    if (menu)
        menu->deleteLater();
}
