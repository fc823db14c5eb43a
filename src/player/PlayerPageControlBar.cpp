/*
 * Builds the bottom control bar of the playing page and keeps it in step with the engine in both
 * directions. Engine signals come in through connectEngine(), are turned into dynamic properties,
 * label texts and slider values, and the buttons read those properties when they paint. Clicks go
 * out as signals carrying the current music id where one is needed; volume is the exception and is
 * set on the engine directly. setupUi() has to run first, because connectEngine() and the play
 * mode update use the widgets and the volume pop-up it creates. Setting a dynamic property does
 * not repaint a widget, so state changes are followed by update().
 */
#include "player/PlayerPageControlBar.h"

#include "app/AppSettings.h"
#include "app/DisplayFormat.h"
#include "app/Icons.h"
#include "i18n/I18n.h"
#include "playback/PlayerEngine.h"
#include "playback/PlaylistManager.h"
#include "player/PlayerPage.h"
#include "player/PlayerProgressSlider.h"
#include "player/VolumePopup.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSettings>
#include <QSlider>
#include <QStyleOptionButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// One settings key for both the stored start state of the desktop lyrics button and the value
// written when it is toggled.
const QString kDesktopLyricsKey = QStringLiteral("desktopLyrics");

// A flat icon button of the bar that paints a named glyph chosen by the
// dynamic properties the bar writes ("ppInk", "ppPlaying", "ppHeartOn",
// "ppPlayMode", "ppVol", "ppBadge"), tinted by the page it sits on.
class PlayerPageInkButton : public QPushButton
{
public:
    explicit PlayerPageInkButton(QWidget* parent)
        : QPushButton(parent)
    {
        setFlat(true);
        setAutoDefault(false);
        setDefault(false);
        // Reached by Tab as the player bar's buttons are, not by a click.
        setFocusPolicy(Qt::TabFocus);
        // Hover makes Qt repaint the button when the pointer enters or leaves. paintEvent() picks
        // its colour from underMouse(), so without this the accent could lag behind the pointer.
        setAttribute(Qt::WA_Hover, true);
        setStyleSheet(QStringLiteral("background: transparent; border: none;"));
        setCursor(Qt::PointingHandCursor);
    }

protected:
    // Lets the style draw the plain button first, then layers the optional disc, the glyph and the
    // badge over it. Everything is read from properties at paint time, so a new state or page tint
    // needs only a repaint, not a new icon.
    void paintEvent(QPaintEvent*) override
    {
        QStyleOptionButton option;
        initStyleOption(&option);
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter.setRenderHint(QPainter::Antialiasing, true);
        style()->drawControl(QStyle::CE_PushButton, &option, &painter, this);

        const int ink = property("ppInk").toInt();
        const QSize iconSz = iconSize();
        // The glyph is rendered as a square, so the longer side of the icon size counts; 24 stands
        // in when no valid size is set.
        const int side = iconSz.isValid() ? std::max(iconSz.width(), iconSz.height()) : 24;
        const bool active = isEnabled() && (underMouse() || isDown());
        // These two colours apply only when no PlayerPage is found among the ancestors. The walk
        // stops at the nearest one and takes its tinted colours instead.
        QColor idle(255, 255, 255, 210);
        QColor accent(138, 223, 245);
        for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
            if (auto* page = qobject_cast<PlayerPage*>(w)) {
                idle = page->idleIconColor();
                accent = page->accentIconColor();
                break;
            }
        }
        const QColor state = active ? accent : idle;

        // Only the play/pause button has a disc behind its glyph. It must be painted before the
        // glyph, and it grows more opaque (alpha 36 to 51) while hovered or pressed.
        if (ink == 3) {
            QColor disc = accent;
            disc.setAlpha(active ? 51 : 36);
            painter.setPen(Qt::NoPen);
            painter.setBrush(disc);
            painter.drawEllipse(QRectF(rect().adjusted(1, 1, -1, -1)));
        }

        const char* name = nullptr;
        QColor colour = state;
        // The numbers are the ink values handed to inkButton() in setupUi(), so both places must
        // change together. An unknown value leaves the name null and no glyph is drawn.
        switch (ink) {
        case 0: name = "Down"; break;
        case 1: name = "SkipPrev"; break;
        case 2: name = "SkipNext"; break;
        case 3: name = property("ppPlaying").toBool() ? "Pause" : "Play"; break;
        case 4:
            name = property("ppHeartOn").toBool() ? "Favorite" : "FavoriteBorder";
            // A set heart keeps the accent colour even when the pointer is elsewhere, so the state
            // can be read without hovering.
            if (property("ppHeartOn").toBool())
                colour = accent;
            break;
        case 5: name = "AddList"; break;
        case 6: name = "Download"; break;
        case 7: {
            const int mode = property("ppPlayMode").toInt();
            // Mode 1 repeats one song and 2 shuffles; any other value falls back to the list
            // glyph. updatePlayModeBtn() writes these numbers.
            name = mode == 1 ? "RepeatSong" : mode == 2 ? "Shuffle" : "Repeat";
            break;
        }
        case 8: name = "PlayList"; break;
        case 9: name = "Chat"; break;
        case 10: {
            const int level = property("ppVol").toInt();
            // Levels 1 and 2 share one glyph, so the picture changes only at silence and at level
            // 3. setVolumePercentSynced() computes the level.
            name = level == 0 ? "VolumeOff" : level <= 2 ? "VolumeDown" : "VolumeUp";
            break;
        }
        case 11:
            name = "DesktopLyric2";
            if (isChecked())
                colour = accent;
            break;
        default: break;
        }
        if (name) {
            const QPixmap icon = Icons::renderNamed(name, side, colour);
            if (!icon.isNull()) {
                // A pixmap's width counts device pixels while the painter works in logical ones. A
                // 48-pixel icon at ratio 2 is 24 wide here, so in a 40-pixel button it starts at
                // (40 - 24) / 2 = 8; without the division it would sit off centre.
                const qreal ratio = icon.devicePixelRatio() > 0 ? icon.devicePixelRatio() : 1.0;
                const int iw = int(std::lround(icon.width() / ratio));
                const int ih = int(std::lround(icon.height() / ratio));
                painter.drawPixmap((width() - iw) / 2, (height() - ih) / 2, icon);
            }
        }

        const int badge = property("ppBadge").toInt();
        // Counts appear only on the favourite and comments buttons, and only above zero, so
        // setting 0 removes the badge. 99 is written in full and 100 becomes "99+".
        if ((ink == 4 || ink == 9) && badge > 0) {
            const QString text = badge < 100 ? QString::number(badge) : QStringLiteral("99+");
            QFont font = painter.font();
            font.setPixelSize(9);
            font.setWeight(QFont::Bold);
            painter.setFont(font);
            // The text box has a minimum width of 11 so that a single digit is not squeezed, and
            // it ends at the button's right edge. With m = 11 in a 40-pixel button it starts at 27
            // and is 13 wide; longer texts grow to the left.
            const int m = std::max(painter.fontMetrics().horizontalAdvance(text), 11);
            painter.setPen(accent);
            painter.drawText(QRect(width() - 2 - m, 1, m + 2, 13), Qt::AlignCenter, text);
        }
    }
};

// The ink number must be set as a property here: an unset property reads as 0, which paints the
// back glyph. The parent owns the button, and the fixed size keeps the layout from stretching it.
QPushButton* inkButton(QWidget* parent, int ink, int side, int iconSide, const QString& toolTip)
{
    auto* button = new PlayerPageInkButton(parent);
    button->setProperty("ppInk", ink);
    button->setFixedSize(side, side);
    button->setIconSize(QSize(iconSide, iconSide));
    button->setToolTip(toolTip);
    return button;
}

} // namespace

// The page becomes the parent of this object as well as of the bar widget, so both go with it. The
// engine may be null; the bar is then built but stays unconnected to playback.
PlayerPageControlBar::PlayerPageControlBar(PlayerEngine* engine, QWidget* page)
    : QObject(page)
    , m_engine(engine)
    , m_page(page)
{
    setObjectName(QStringLiteral("playerPageControlBar"));
    setupUi();
    connectEngine();
    // Needs the play mode button from setupUi(), and replaces the list mode that was set there as
    // a start value.
    updatePlayModeBtn(PlaylistManager::instance()->playMode());
}

PlayerPageControlBar::~PlayerPageControlBar() = default;

void PlayerPageControlBar::setupUi()
{
    m_bar = new QWidget(m_page);
    m_bar->setObjectName(QStringLiteral("playerControlBar"));
    m_bar->setAttribute(Qt::WA_MouseTracking, true);
    m_bar->setFixedHeight(kBarHeight);
    auto* row = new QHBoxLayout(m_bar);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    auto* left = new QWidget(m_bar);
    left->setObjectName(QStringLiteral("ppLeftTools"));
    auto* leftRow = new QHBoxLayout(left);
    leftRow->setContentsMargins(30, 0, 30, 0);
    leftRow->setSpacing(0);
    leftRow->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_backBtn = inkButton(left, 0, 40, 24, I18n::text("back"));
    m_backBtn->setObjectName(QStringLiteral("playerBackBtn"));
    m_favoriteBtn = inkButton(left, 4, 40, 24, I18n::text("addToFavorites"));
    m_favoriteBtn->setObjectName(QStringLiteral("ppFavoriteBtn"));
    m_favoriteBtn->setProperty("ppHeartOn", false);
    m_addToPlaylistBtn = inkButton(left, 5, 40, 24, I18n::text("addToPlaylist"));
    m_addToPlaylistBtn->setObjectName(QStringLiteral("ppAddToPlaylistBtn"));
    // Stays disabled until setCurrentMusicId() receives a positive id, as the download button
    // does.
    m_addToPlaylistBtn->setEnabled(false);
    leftRow->addWidget(m_backBtn);
    leftRow->addWidget(m_favoriteBtn);
    leftRow->addWidget(m_addToPlaylistBtn);

    auto* centre = new QWidget(m_bar);
    centre->setObjectName(QStringLiteral("playerControlCenter"));
    auto* centreColumn = new QVBoxLayout(centre);
    centreColumn->setContentsMargins(0, 0, 0, 0);
    centreColumn->setSpacing(4);
    centreColumn->setAlignment(Qt::AlignCenter);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    buttons->setAlignment(Qt::AlignCenter);
    m_playModeBtn = inkButton(centre, 7, 38, 20, I18n::text("playModeList"));
    m_playModeBtn->setObjectName(QStringLiteral("ppPlayModeBtn"));
    m_playModeBtn->setProperty("ppPlayMode", 0);
    m_prevBtn = inkButton(centre, 1, 38, 26, I18n::text("previous"));
    m_prevBtn->setObjectName(QStringLiteral("ppPrevBtn"));
    m_playBtn = inkButton(centre, 3, 44, 28, I18n::text("play"));
    m_playBtn->setObjectName(QStringLiteral("ppPlayBtn"));
    m_playBtn->setProperty("ppPlaying", false);
    m_nextBtn = inkButton(centre, 2, 38, 26, I18n::text("next"));
    m_nextBtn->setObjectName(QStringLiteral("ppNextBtn"));
    m_downloadBtn = inkButton(centre, 6, 38, 26, I18n::text("downloadMusic"));
    m_downloadBtn->setObjectName(QStringLiteral("ppDownloadBtn"));
    m_downloadBtn->setEnabled(false);
    for (QPushButton* b : {m_playModeBtn, m_prevBtn, m_playBtn, m_nextBtn, m_downloadBtn})
        buttons->addWidget(b);
    auto* progressRow = new QHBoxLayout;
    progressRow->setSpacing(8);
    progressRow->setAlignment(Qt::AlignVCenter);
    m_curTime = new QLabel(QStringLiteral("0:00"), centre);
    m_curTime->setObjectName(QStringLiteral("ppCurTime"));
    m_curTime->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Both time labels have a fixed width, so the slider between them does not shift as the digits
    // change.
    m_curTime->setFixedWidth(40);
    m_progress = new PlayerProgressSlider(centre);
    m_progress->setObjectName(QStringLiteral("ppProgress"));
    // The slider counts thousandths of the track, not milliseconds, so its range is the same for
    // every duration. In a four-minute track one step is 240 ms. showPosition() and
    // onSliderReleased() convert with the same 1000.
    m_progress->setRange(0, 1000);
    m_progress->setValue(0);
    m_progress->setFixedHeight(16);
    m_progress->setMaximumWidth(480);
    m_progress->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_durTime = new QLabel(QStringLiteral("0:00"), centre);
    m_durTime->setObjectName(QStringLiteral("ppDurTime"));
    m_durTime->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_durTime->setFixedWidth(40);
    progressRow->addWidget(m_curTime);
    progressRow->addWidget(m_progress, 1);
    progressRow->addWidget(m_durTime);
    centreColumn->addLayout(buttons);
    centreColumn->addLayout(progressRow);

    auto* right = new QWidget(m_bar);
    right->setObjectName(QStringLiteral("ppRightTools"));
    auto* rightRow = new QHBoxLayout(right);
    rightRow->setContentsMargins(30, 0, 30, 0);
    rightRow->setSpacing(12);
    rightRow->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_commentsBtn = inkButton(right, 9, 38, 24, I18n::text("comments"));
    m_commentsBtn->setObjectName(QStringLiteral("ppCommentsBtn"));
    m_desktopLrcBtn = inkButton(right, 11, 38, 24, I18n::text("desktopLyrics"));
    m_desktopLrcBtn->setObjectName(QStringLiteral("ppDesktopLrcBtn"));
    m_desktopLrcBtn->setCheckable(true);
    // Restored before the toggled handler is connected further down, so loading the stored state
    // neither writes it back nor announces a change.
    m_desktopLrcBtn->setChecked(QSettings().value(kDesktopLyricsKey, false).toBool());
    m_volumeWrapper = new QWidget(right);
    m_volumeWrapper->setObjectName(QStringLiteral("ppVolumeWrapper"));
    auto* wrapperRow = new QHBoxLayout(m_volumeWrapper);
    wrapperRow->setContentsMargins(0, 0, 0, 0);
    wrapperRow->setSpacing(0);
    m_volumeBtn = inkButton(m_volumeWrapper, 10, 38, 24, I18n::text("volume"));
    m_volumeBtn->setObjectName(QStringLiteral("ppVolumeBtn"));
    // Level 3 matches the 80 percent the pop-up starts with. Both are start values that
    // connectEngine() replaces with the engine's volume when there is an engine.
    m_volumeBtn->setProperty("ppVol", 3);
    wrapperRow->addWidget(m_volumeBtn);
    m_playlistBtn = inkButton(right, 8, 38, 24, I18n::text("playlist"));
    m_playlistBtn->setObjectName(QStringLiteral("ppPlaylistBtn"));
    rightRow->addWidget(m_commentsBtn);
    rightRow->addWidget(m_desktopLrcBtn);
    rightRow->addWidget(m_volumeWrapper);
    rightRow->addWidget(m_playlistBtn);

    // Equal stretch gives the three groups the same share of the width, which keeps the playback
    // controls in the middle of the bar although the sides hold different numbers of buttons.
    row->addWidget(left, 1);
    row->addWidget(centre, 1);
    row->addWidget(right, 1);

    connect(m_backBtn, &QPushButton::clicked, this, &PlayerPageControlBar::backRequested);
    // The favourite button stays enabled without a service track, so the id check here is what
    // drops such a click.
    connect(m_favoriteBtn, &QPushButton::clicked, this, [this] {
        if (m_currentMusicId > 0)
            emit favoriteClicked(m_currentMusicId);
    });
    connect(m_addToPlaylistBtn, &QPushButton::clicked, this, [this] {
        if (m_currentMusicId > 0)
            emit addToPlaylistClicked(m_currentMusicId);
    });
    connect(m_playModeBtn, &QPushButton::clicked, this, &PlayerPageControlBar::playModeClicked);
    connect(m_prevBtn, &QPushButton::clicked, this, &PlayerPageControlBar::previousClicked);
    connect(m_nextBtn, &QPushButton::clicked, this, &PlayerPageControlBar::nextClicked);
    connect(m_downloadBtn, &QPushButton::clicked, this, [this] {
        if (m_currentMusicId > 0)
            emit downloadClicked(m_currentMusicId);
    });
    // Passes the id on unchecked, unlike the favourite, add and download handlers: a receiver must
    // be ready for 0 or a negative id.
    connect(m_commentsBtn, &QPushButton::clicked, this, [this] { emit commentsClicked(m_currentMusicId); });
    // Runs for user clicks but not for setDesktopLyricsChecked(), which blocks the signal. The
    // choice is stored before the signal goes out, so a receiver that reads the setting finds the
    // new value.
    connect(m_desktopLrcBtn, &QPushButton::toggled, this, [this](bool checked) {
        AppSettings().setValue(kDesktopLyricsKey, checked);
        emit desktopLyricsToggled(checked);
        m_desktopLrcBtn->update();
    });
    connect(m_playlistBtn, &QPushButton::clicked, this, &PlayerPageControlBar::playlistClicked);

    VolumePopup::Params params;
    params.panelSize = QSize(44, 168);
    params.margins = QMargins(10, 12, 10, 12);
    params.spacing = 8;
    params.restGap = 4;
    params.slideDistance = 10;
    params.fadeInMs = 200;
    params.fadeOutMs = 160;
    params.hideDelayMs = 3000;
    params.panelName = QStringLiteral("ppVolumePanel");
    params.sliderName = QStringLiteral("ppVolumeSlider");
    params.labelName = QStringLiteral("ppVolumeLabel");
    // Made last because it is anchored to the volume button and its wrapper, which must exist by
    // then. connectEngine() relies on it without a null check when it first shows the volume.
    m_volumePopup = new VolumePopup(m_volumeBtn, m_volumeWrapper, params, this);
    m_volumePopup->showPercent(80);
}

// Shows the engine's present volume and playing state at once, then follows its signals, since
// signals report only later changes. Without an engine nothing here is connected: the play button,
// the progress slider and the volume controls then have no effect.
void PlayerPageControlBar::connectEngine()
{
    if (!m_engine)
        return;
    PlayerEngine* engine = m_engine.data();
    // Rounds instead of truncating because a float volume is inexact: 0.29f times 100 is slightly
    // below 29 and would be cut to 28.
    setVolumePercentSynced(int(std::lround(double(engine->volume()) * 100.0)));
    connect(engine, &PlayerEngine::volumeChanged, this,
            [this](float v) { setVolumePercentSynced(int(std::lround(double(v) * 100.0))); });
    // A click only asks for the change. The glyph flips later, when the engine's stateChanged
    // signal leads to updatePlayControlState(), so the button shows what playback really does.
    connect(m_playBtn, &QPushButton::clicked, this, &PlayerPageControlBar::playPauseRequested);
    connect(engine, &PlayerEngine::stateChanged, this, &PlayerPageControlBar::updatePlayControlState);
    updatePlayControlState();
    connect(engine, &PlayerEngine::positionChanged, this, &PlayerPageControlBar::onPositionChanged);
    // Redraws the last position as well, because it may have come in before the duration. A stored
    // position of 30000 ms is shown as "0:00" until a duration of 240000 arrives, then the slider
    // moves to 125.
    connect(engine, &PlayerEngine::durationChanged, this, [this](qint64 ms) {
        m_durTime->setText(formatPlaybackTime(ms));
        // A duration that becomes unknown belongs to a new track: its start.
        if (ms <= 0)
            m_lastPositionMs = 0;
        showPosition(m_lastPositionMs, ms);
    });
    // Seeking waits for the release, so dragging the handle does not send a stream of seek
    // requests.
    connect(m_progress, &QSlider::sliderReleased, this, &PlayerPageControlBar::onSliderReleased);
    // Without a service track the click does nothing, since the panel is requested for a
    // particular music id.
    connect(m_volumeBtn, &QPushButton::clicked, this, [this] {
        if (m_currentMusicId <= 0)
            return;
        // The click opens the volume and stem panel, which holds the volume
        // too: the pop-up that the pointer opened on its way goes.
        if (m_volumePopup && m_volumePopup->isShown())
            m_volumePopup->hideAnimated();
        emit volumeSettingsClicked(m_currentMusicId);
    });
    // The pop-up's slider works in percent and the engine in 0 to 1, so 80 becomes 0.8. The engine
    // is checked again on each change because it may be destroyed before the bar.
    connect(m_volumePopup->slider(), &QSlider::valueChanged, this, [this](int v) {
        if (m_engine)
            m_engine->setVolume(float(v) / 100.0f);
    });
}

// Asks the engine whether it is really playing instead of trusting the state it signalled.
// playingShownChanged goes out only when the shown state flips, so several engine states that all
// mean "not playing" cause one signal at most. The call made during construction precedes any
// receiver; use isPlayingShown() for the first value.
void PlayerPageControlBar::updatePlayControlState()
{
    if (!m_engine)
        return;
    const bool playing = m_engine->isActuallyPlaying();
    if (m_playBtn->property("ppPlaying").toBool() != playing) {
        m_playBtn->setProperty("ppPlaying", playing);
        m_playBtn->update();
        emit playingShownChanged(playing);
    }
    m_playBtn->setToolTip(I18n::text(playing ? "pause" : "play"));
}

// Reports what the button shows, not the engine's state at this moment, so it agrees with the last
// playingShownChanged.
bool PlayerPageControlBar::isPlayingShown() const
{
    return m_playBtn->property("ppPlaying").toBool();
}

// The position is remembered even while it cannot be shown, so the duration handler can draw it
// later.
void PlayerPageControlBar::onPositionChanged(qint64 ms)
{
    m_lastPositionMs = ms;
    showPosition(ms, m_engine ? m_engine->duration() : -1);
}

void PlayerPageControlBar::showPosition(qint64 ms, qint64 durationMs)
{
    // A new track may report its position before its duration: until the
    // duration is known the bar stays at the start, never past "0:00" nor full.
    const bool known = durationMs > 0;
    m_curTime->setText(formatPlaybackTime(known || !m_engine ? ms : 0));
    // While the user holds the handle the time label goes on following playback, but the slider is
    // left alone; otherwise each position report would pull the handle away.
    if (!m_engine || m_progress->isSliderDown())
        return;
    // Multiplies before dividing, as whole-number division first would give 0 for nearly the whole
    // track. 61500 of 246000 ms gives 250. The clamp covers a position slightly past the end:
    // 247000 would give 1004 and is held at 1000.
    m_progress->setValue(known ? int(std::clamp<qint64>(ms * 1000 / durationMs, 0, 1000)) : 0);
}

// The inverse of showPosition(): slider value 250 in a 240000 ms track requests 60000 ms. With an
// unknown duration there is nothing to scale by, so no seek is requested.
void PlayerPageControlBar::onSliderReleased()
{
    if (!m_engine)
        return;
    const qint64 d = m_engine->duration();
    if (d > 0)
        emit seekRequested(qint64(m_progress->value()) * d / 1000);
}

// Changes the id that later clicks report and the two buttons that depend on it. The heart and the
// badges keep their values until their own setters are called.
void PlayerPageControlBar::setCurrentMusicId(int id)
{
    m_currentMusicId = id;
    m_addToPlaylistBtn->setEnabled(id > 0);
    m_downloadBtn->setEnabled(id > 0);
}

// Sets the glyph state and the tooltip together, as the tooltip names what a click would do next.
// The click itself does not flip the heart; the owner calls this.
void PlayerPageControlBar::setFavoriteStatus(bool on)
{
    m_favoriteBtn->setProperty("ppHeartOn", on);
    m_favoriteBtn->setToolTip(I18n::text(on ? "removeFromFavorites" : "addToFavorites"));
    m_favoriteBtn->update();
}

void PlayerPageControlBar::setFavoriteCount(int count)
{
    m_favoriteBtn->setProperty("ppBadge", count);
    m_favoriteBtn->update();
}

void PlayerPageControlBar::setCommentCount(int count)
{
    m_commentsBtn->setProperty("ppBadge", count);
    m_commentsBtn->update();
}

// For changes that come from elsewhere. The blocker keeps the toggled handler from storing the
// value and emitting desktopLyricsToggled again, which could send the change back to its source.
void PlayerPageControlBar::setDesktopLyricsChecked(bool on)
{
    const QSignalBlocker block(m_desktopLrcBtn);
    m_desktopLrcBtn->setChecked(on);
    m_desktopLrcBtn->update();
}

// Any mode other than "single" or "random" is shown as list mode. The numbers written here choose
// the glyph in paintEvent() and index the tooltip table in retranslate(), so all three must agree.
void PlayerPageControlBar::updatePlayModeBtn(const QString& mode)
{
    int value = 0;
    const char* tip = "playModeList";
    if (mode == QLatin1String("single")) {
        value = 1;
        tip = "playModeSingle";
    } else if (mode == QLatin1String("random")) {
        value = 2;
        tip = "playModeRandom";
    }
    m_playModeBtn->setProperty("ppPlayMode", value);
    m_playModeBtn->setToolTip(I18n::text(tip));
    m_playModeBtn->update();
}

// Updates only the display, not the engine. Levels start at 1, 40 and 70 percent: 0 is level 0, 39
// is 1, 69 is 2 and 70 is 3.
void PlayerPageControlBar::setVolumePercentSynced(int percent)
{
    m_volumePopup->showPercent(percent);
    const int level = percent < 1 ? 0 : percent < 40 ? 1 : percent >= 70 ? 3 : 2;
    m_volumeBtn->setProperty("ppVol", level);
    m_volumeBtn->update();
}

// Clamps before rounding so that a step near an end stops there: 0.98 goes up to 1.0 and 0.03 goes
// down to 0. Rounding to whole percent keeps float errors from building up over many steps. The
// display follows through the engine's volumeChanged signal.
void PlayerPageControlBar::stepVolume(bool up)
{
    if (!m_engine)
        return;
    const double volume = std::clamp(double(m_engine->volume()) + (up ? 0.05 : -0.05), 0.0, 1.0);
    const int percent = std::clamp(int(volume * 100.0 + 0.5), 0, 100);
    m_engine->setVolume(float(percent) / 100.0f);
}

// Tooltips that depend on state are rebuilt from the button properties, so a language change keeps
// "pause" or "remove from favourites" correct. A new button needs a line here too.
void PlayerPageControlBar::retranslate()
{
    m_backBtn->setToolTip(I18n::text("back"));
    m_favoriteBtn->setToolTip(
        I18n::text(m_favoriteBtn->property("ppHeartOn").toBool() ? "removeFromFavorites" : "addToFavorites"));
    m_addToPlaylistBtn->setToolTip(I18n::text("addToPlaylist"));
    // Ordered by the play mode numbers 0, 1 and 2; the clamp below keeps the index inside the
    // table.
    static const char* const modeTips[] = {"playModeList", "playModeSingle", "playModeRandom"};
    m_playModeBtn->setToolTip(I18n::text(modeTips[std::clamp(m_playModeBtn->property("ppPlayMode").toInt(), 0, 2)]));
    m_prevBtn->setToolTip(I18n::text("previous"));
    m_playBtn->setToolTip(I18n::text(m_playBtn->property("ppPlaying").toBool() ? "pause" : "play"));
    m_nextBtn->setToolTip(I18n::text("next"));
    m_downloadBtn->setToolTip(I18n::text("downloadMusic"));
    m_commentsBtn->setToolTip(I18n::text("comments"));
    m_desktopLrcBtn->setToolTip(I18n::text("desktopLyrics"));
    m_volumeBtn->setToolTip(I18n::text("volume"));
    m_playlistBtn->setToolTip(I18n::text("playlist"));
}

void PlayerPageControlBar::repaintButtons()
{
    // The search is recursive, which is needed because the buttons sit inside the group widgets
    // and the volume wrapper, not directly in the bar.
    for (QPushButton* b : m_bar->findChildren<QPushButton*>())
        b->update();
}
