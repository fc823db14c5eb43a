/*
 * Builds the playback bar and keeps it in step with the engine, the current track, the theme and
 * the language. Clicks and seeks leave as signals for the owner to act on, while a volume change
 * goes straight to the engine; the engine's own signals bring state, position, duration and volume
 * back to the widgets. The sign of the current id steers much of the display: negative is a local
 * track, 1 or more an online one, so the id has to be set before the song info that picks its
 * cover by it. Widths of the title and lyric line depend on what the other parts need, so changes
 * post one deferred pass that measures them together. The progress slider is laid out by the bar
 * but parented to the window.
 */
#include "player/PlayerBar.h"

#include "app/ApiBase.h"
#include "app/AppSettings.h"
#include "app/DisplayFormat.h"
#include "app/Icons.h"
#include "app/ThemeManager.h"
#include "app/ThemePalette.h"
#include "app/WidgetOnScreen.h"
#include "i18n/I18n.h"
#include "library/CoverCache.h"
#include "playback/PlayerEngine.h"
#include "player/PbLyricArtistSlot.h"
#include "player/PbMarqueeLabel.h"
#include "player/PlayerBarInkButton.h"
#include "player/PlayerProgressSlider.h"
#include "player/VolumePopup.h"
#include "shell/glass/GlassPaint.h"
#include "shell/glass/GlassWidget.h"
#include "shell/glass/LiquidGlass.h"

#include <QComboBox>
#include <QDebug>
#include <QEvent>
#include <QKeyEvent>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>
#include <QSettings>
#include <QSlider>
#include <QStandardItemModel>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// Read in setupUi and written whenever the choice changes. Under another name a stored choice
// would not be found, and the bar would start at "hq" again.
const QString kQualityKey = QStringLiteral("player/audioQuality");
const QString kDesktopLyricsKey = QStringLiteral("desktopLyrics");

bool isDark()
{
    return Theme::ThemeManager::instance()->isDarkMode();
}

// The bar hands state to these buttons as dynamic properties such as pbPlaying or pbVol and then
// calls update(), because setting a dynamic property does not repaint a widget by itself. New
// state needs both steps.
PlayerBarInkButton* inkButton(QWidget* parent, const QString& name, int ink, const QString& toolTip = QString(),
                              int side = 38, int iconSide = 20)
{
    auto* button = new PlayerBarInkButton(parent);
    button->setObjectName(name);
    button->setFixedSize(side, side);
    button->setIconSize(QSize(iconSide, iconSide));
    button->setProperty("pbInk", ink);
    if (!toolTip.isEmpty())
        button->setToolTip(toolTip);
    return button;
}

// A 64 x 64 cover tile: a rounded square (radius 8) filled with `fill`.
QPixmap coverTile(const QBrush& fill)
{
    QPixmap canvas(64, 64);
    // A new pixmap has undefined contents; without the fill the four corners outside the rounded
    // square could show garbage.
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath path;
    path.addRoundedRect(QRectF(0, 0, 64, 64), 8, 8);
    painter.fillPath(path, fill);
    return canvas;
}

// The gradient runs from the top left to the bottom right corner of the tile, in the same colours
// for the dark and the light theme.
QPixmap initialCoverIcon()
{
    QLinearGradient gradient(0, 0, 64, 64);
    gradient.setColorAt(0.0, QColor(0x16, 0x77, 0xB8));
    gradient.setColorAt(1.0, QColor(0x40, 0xC5, 0xF1));
    return coverTile(gradient);
}

// One entry of the quality list: the key is what is stored and sent out in signals, the text is
// only what the user reads.
struct QualityItem
{
    const char* key;
    const char* text; // shown as is, or looked up when null
};

// The order is the ranking, lowest first. ceilingTier returns positions in this list,
// setMaxQuality enables the items up to such a position, and retranslate renames item 0, so a new
// or moved entry means changing those too. Keys are lower case because lookups lower the text they
// are given.
constexpr QualityItem kQualityItems[] = {
    {"standard", nullptr}, {"hq", "HQ"}, {"sq", "SQ"}, {"hires", "Hi-Res"}, {"dolby", "Dolby"},
};

// Turns a quality key into its position in kQualityItems, ignoring case and outer spaces: " HiRes
// " gives 3.
int ceilingTier(const QString& quality)
{
    const QString q = quality.trimmed().toLower();
    if (q == u"standard")
        return 0;
    if (q == u"sq")
        return 2;
    if (q == u"hires")
        return 3;
    if (q == u"dolby")
        return 4;
    // "hq" itself ends here, and so does an empty or unknown key.
    return 1;
}

// The selector names the badge's object name from setupUi; if one changes without the other, the
// style no longer applies. The three colours are filled in by one arg call, so a percent sign
// inside a colour is not taken for a placeholder.
QString localBadgeStyle(bool dark)
{
    return QStringLiteral("QLabel#pbLocalBadge {  font-size: 11px;  font-weight: 800;  color: %1;  padding: 2px 10px;  "
                          "border-radius: 8px;  background: %2;  border: 1px solid %3;}")
        .arg(ThemePalette::localBadgeText(dark), ThemePalette::localBadgeBackground(dark),
             ThemePalette::localBadgeBorder(dark));
}

} // namespace

// The cover request gets the current id through a callback rather than as a number, so it sees the
// id of the moment it asks, not the one at construction.
PlayerBar::PlayerBar(PlayerEngine* engine, QWidget* parent)
    : QWidget(parent)
    , m_engine(engine)
    , m_coverRequest(
          this, [this] { return m_currentMusicId; }, [this](const QPixmap& cover) { setCoverPixmap(cover); })
{
    setAttribute(Qt::WA_StyledBackground, false);
    setupUi();
    connect(Theme::ThemeManager::instance(), &Theme::ThemeManager::themeChanged, this, &PlayerBar::onThemeChanged);
}

PlayerBar::~PlayerBar()
{
    // The slider floats in the window, not under the bar: it goes with the bar.
    delete m_progress.data();
    // The volume panel goes with its pop-up, which also drops the
    // application-wide filter if it is still in.
    delete m_volumePopup;
    // setVolumePercentSynced and handleVolumeKey test this pointer, so it must not go on pointing
    // at the deleted pop-up.
    m_volumePopup = nullptr;
}

// Runs once, from the constructor. The order matters towards the end: the volume panel and the key
// filters need the buttons, and the engine connections need the slider inside the volume panel.
void PlayerBar::setupUi()
{
    setFixedHeight(kBarHeight);

    // Starts as a child of the bar; layoutPlayerBarChrome moves it into the window.
    m_progress = new PlayerProgressSlider(this);
    m_progress->setObjectName(QStringLiteral("pbProgress"));
    // The slider counts thousandths of the track, whatever its length. showPosition and
    // onSliderReleased convert with the same 1000; in a track of 240 s one step is 240 ms.
    m_progress->setRange(0, 1000);
    m_progress->setValue(0);
    m_progress->setCursor(Qt::PointingHandCursor);

    m_glassSurface = new GlassWidget(this);
    m_glassSurface->setBorderRadius(kGlassRadius);

    auto* outer = new QVBoxLayout(m_glassSurface->contentWidget());
    // playerBarSideBudget reads these margins back from the layout, so they can change here
    // without a second edit.
    outer->setContentsMargins(20, 8, 20, 0);
    outer->setSpacing(0);

    m_mainRow = new QWidget(m_glassSurface->contentWidget());
    m_mainRow->setObjectName(QStringLiteral("pbMainRow"));
    auto* mainLayout = new QHBoxLayout(m_mainRow);
    mainLayout->setContentsMargins(0, 0, 0, 0);
    mainLayout->setSpacing(0);
    outer->addWidget(m_mainRow, 1);

    // Left: cover, title row and the artist or lyric line.
    m_left = new QWidget(m_mainRow);
    m_left->setObjectName(QStringLiteral("pbLeft"));
    m_left->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* leftLayout = new QHBoxLayout(m_left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->setSpacing(12);
    leftLayout->setAlignment(Qt::AlignVCenter);

    m_cover = new QPushButton(m_left);
    m_cover->setObjectName(QStringLiteral("pbCover"));
    m_cover->setFixedSize(64, 64);
    m_cover->setFlat(true);
    // Tab can reach the cover, but a click does not take the keyboard focus away from where it
    // was.
    m_cover->setFocusPolicy(Qt::TabFocus);
    m_cover->setCursor(Qt::PointingHandCursor);
    m_cover->setIconSize(QSize(64, 64));
    m_cover->setIcon(QIcon(initialCoverIcon()));
    connect(m_cover, &QPushButton::clicked, this, &PlayerBar::coverClicked);
    leftLayout->addWidget(m_cover, 0, Qt::AlignVCenter);

    auto* info = new QWidget(m_left);
    info->setObjectName(QStringLiteral("pbInfoBlock"));
    info->setFixedHeight(64);
    info->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* infoLayout = new QVBoxLayout(info);
    infoLayout->setContentsMargins(0, 0, 0, 0);
    infoLayout->setSpacing(1);
    infoLayout->setAlignment(Qt::AlignVCenter);
    leftLayout->addWidget(info, 1, Qt::AlignVCenter);

    m_titleRow = new QWidget(info);
    m_titleRow->setObjectName(QStringLiteral("pbTitleRow"));
    m_titleRow->setAttribute(Qt::WA_TranslucentBackground, true);
    m_titleRow->setFixedHeight(22);
    // With this policy and the left alignment below, the row is no wider than its contents, so the
    // heart sits right behind a short title instead of at the far edge.
    m_titleRow->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    auto* titleLayout = new QHBoxLayout(m_titleRow);
    titleLayout->setContentsMargins(0, 0, 0, 0);
    titleLayout->setSpacing(8);
    infoLayout->addWidget(m_titleRow, 0, Qt::AlignLeft);

    m_localBadge = new QLabel(m_titleRow);
    m_localBadge->setObjectName(QStringLiteral("pbLocalBadge"));
    m_localBadge->setTextFormat(Qt::PlainText);
    // Stays hidden until refreshLocalBadge meets a negative id.
    m_localBadge->hide();
    titleLayout->addWidget(m_localBadge, 0, Qt::AlignVCenter);

    auto* song = new PbMarqueeLabel(m_titleRow);
    song->setObjectName(QStringLiteral("pbSong"));
    QFont titleFont = song->font();
    titleFont.setPixelSize(16);
    titleFont.setWeight(QFont::Bold);
    song->setFont(titleFont);
    // A placeholder until the first setSongInfo; retranslate replaces it in the new language while
    // m_titleIsPlaceholder holds.
    song->setMarqueeText(I18n::text("notPlaying"));
    m_song = song;
    titleLayout->addWidget(m_song, 0, Qt::AlignVCenter);

    m_heartBtn = inkButton(m_titleRow, QStringLiteral("pbHeartBtn"), 4, I18n::text("addToFavorites"), 24);
    m_heartBtn->setProperty("pbHeartOn", false);
    // The id is read at the click, so one connection serves every later track. The heart is also
    // on for id 0, so the signal can carry 0.
    connect(m_heartBtn, &QPushButton::clicked, this, [this] { emit favoriteClicked(m_currentMusicId); });
    titleLayout->addWidget(m_heartBtn, 0, Qt::AlignVCenter);

    m_addToPlaylistBtn = inkButton(m_titleRow, QStringLiteral("pbAddToPlaylistBtn"), 5, I18n::text("addToPlaylist"), 24);
    // Off until setCurrentMusicId brings an online track; the download button starts the same way.
    m_addToPlaylistBtn->setEnabled(false);
    connect(m_addToPlaylistBtn, &QPushButton::clicked, this, [this] {
        if (m_currentMusicId > 0)
            emit addToPlaylistClicked(m_currentMusicId);
    });
    titleLayout->addWidget(m_addToPlaylistBtn, 0, Qt::AlignVCenter);

    auto* lyricSlot = new PbLyricArtistSlot(info);
    // artistText is kept apart from the text on show: it is what the slot returns to whenever
    // there is no lyric line to display.
    lyricSlot->artistText = I18n::text("unknown");
    lyricSlot->setDisplayText(lyricSlot->artistText);
    m_lyricSlot = lyricSlot;
    infoLayout->addWidget(m_lyricSlot, 0, Qt::AlignLeft);

    // Centre: transport, placed by layoutCenterControls over the row.
    m_center = new QWidget(m_mainRow);
    m_center->setObjectName(QStringLiteral("pbCenter"));
    m_center->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    auto* centerLayout = new QHBoxLayout(m_center);
    centerLayout->setContentsMargins(16, 0, 16, 0);
    centerLayout->setSpacing(8);
    centerLayout->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);

    m_playModeBtn = inkButton(m_center, QStringLiteral("pbPlayModeBtn"), 13, I18n::text("playModeList"));
    m_playModeBtn->setProperty("pbPlayMode", 0);
    connect(m_playModeBtn, &QPushButton::clicked, this, &PlayerBar::playModeClicked);
    centerLayout->addWidget(m_playModeBtn);

    m_prevBtn = inkButton(m_center, QStringLiteral("pbCtrlBtn"), 1, I18n::text("previous"));
    connect(m_prevBtn, &QPushButton::clicked, this, &PlayerBar::previousClicked);
    centerLayout->addWidget(m_prevBtn);

    // Its click is connected at the end of setupUi, and only when there is an engine.
    m_playBtn = inkButton(m_center, QStringLiteral("pbPlayBtn"), 3, I18n::text("play"), 44, 26);
    m_playBtn->setProperty("pbPlaying", false);
    m_playBtn->setProperty("pbLoading", false);
    centerLayout->addWidget(m_playBtn);

    m_nextBtn = inkButton(m_center, QStringLiteral("pbCtrlBtn"), 2, I18n::text("next"));
    connect(m_nextBtn, &QPushButton::clicked, this, &PlayerBar::nextClicked);
    centerLayout->addWidget(m_nextBtn);

    m_downloadBtn = inkButton(m_center, QStringLiteral("pbCtrlBtn"), 9, I18n::text("downloadMusic"));
    m_downloadBtn->setEnabled(false);
    connect(m_downloadBtn, &QPushButton::clicked, this, [this] {
        if (m_currentMusicId > 0)
            emit downloadClicked(m_currentMusicId);
    });
    centerLayout->addWidget(m_downloadBtn);
    m_center->raise();

    // m_center is not in the row's layout. This empty widget holds its place there, as wide as the
    // transport, so the left and right parts leave a gap for it.
    m_centerSpacer = new QWidget(m_mainRow);
    m_centerSpacer->setObjectName(QStringLiteral("pbCenterSpacer"));
    m_centerSpacer->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    m_centerSpacer->setFixedWidth(m_center->sizeHint().width());

    // Right: times, quality and the remaining buttons.
    m_right = new QWidget(m_mainRow);
    m_right->setObjectName(QStringLiteral("pbRight"));
    m_right->setMaximumWidth(640);
    m_right->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* rightLayout = new QHBoxLayout(m_right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->setSpacing(4);
    rightLayout->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    rightLayout->addStretch(1);

    auto* timeBlock = new QWidget(m_right);
    timeBlock->setObjectName(QStringLiteral("pbTimeBlock"));
    auto* timeLayout = new QHBoxLayout(timeBlock);
    timeLayout->setContentsMargins(0, 0, 8, 0);
    timeLayout->setSpacing(4);
    m_elapsed = new QLabel(QStringLiteral("0:00"), timeBlock);
    m_elapsed->setObjectName(QStringLiteral("pbTime"));
    m_elapsed->setTextFormat(Qt::PlainText);
    m_elapsed->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto* separator = new QLabel(QStringLiteral("/"), timeBlock);
    separator->setObjectName(QStringLiteral("pbTimeSep"));
    separator->setTextFormat(Qt::PlainText);
    m_total = new QLabel(QStringLiteral("0:00"), timeBlock);
    m_total->setObjectName(QStringLiteral("pbTime"));
    m_total->setTextFormat(Qt::PlainText);
    m_total->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    timeLayout->addWidget(m_elapsed);
    timeLayout->addWidget(separator);
    timeLayout->addWidget(m_total);
    rightLayout->addWidget(timeBlock, 0, Qt::AlignVCenter);

    m_quality = new QComboBox(m_right);
    m_quality->setObjectName(QStringLiteral("pbQualitySelector"));
    m_quality->setMinimumWidth(78);
    m_quality->setFixedHeight(30);
    m_quality->setFocusPolicy(Qt::TabFocus);
    m_quality->setToolTip(I18n::text("qualitySelectTip"));
    // The key travels as item data, so lookups by findData do not depend on the translated text.
    for (const QualityItem& item : kQualityItems) {
        const QString text = item.text ? QString::fromLatin1(item.text) : I18n::text("standard");
        m_quality->addItem(text, QString::fromLatin1(item.key));
    }
    LiquidGlass::installComboBox(m_quality);
    {
        QString stored = QSettings().value(kQualityKey, QStringLiteral("hq")).toString().trimmed().toLower();
        if (stored.isEmpty())
            stored = QStringLiteral("hq");
        // A stored key that names no item would be sent to the service as is.
        int index = m_quality->findData(stored);
        if (index < 0) {
            stored = QStringLiteral("hq");
            index = m_quality->findData(stored);
        }
        m_preferredQuality = stored;
        m_quality->setCurrentIndex(index);
    }
    // Connected after the stored item is selected, so restoring the choice neither writes the
    // settings nor emits audioQualityChanged.
    connect(m_quality, &QComboBox::currentIndexChanged, this, &PlayerBar::onQualityIndexChanged);
    rightLayout->addWidget(m_quality, 0, Qt::AlignVCenter);

    m_togetherBtn = inkButton(m_right, QStringLiteral("pbTogetherBtn"), 7, I18n::text("togetherListen"));
    m_togetherBtn->setProperty("pbTogetherActive", false);
    connect(m_togetherBtn, &QPushButton::clicked, this, &PlayerBar::togetherClicked);
    rightLayout->addWidget(m_togetherBtn);

    m_shareBtn = inkButton(m_right, QStringLiteral("pbShareBtn"), 6, I18n::text("shareTrack"));
    connect(m_shareBtn, &QPushButton::clicked, this, &PlayerBar::shareClicked);
    rightLayout->addWidget(m_shareBtn);

    m_videoShareBtn = inkButton(m_right, QStringLiteral("pbVideoShareBtn"), 8);
    m_videoShareBtn->hide();
    connect(m_videoShareBtn, &QPushButton::clicked, this, &PlayerBar::videoShareClicked);
    rightLayout->addWidget(m_videoShareBtn);

    m_desktopLrcBtn = inkButton(m_right, QStringLiteral("pbDesktopLrcBtn"), 10, I18n::text("desktopLyrics"));
    m_desktopLrcBtn->setCheckable(true);
    m_desktopLrcBtn->setChecked(QSettings().value(kDesktopLyricsKey, false).toBool());
    // As with the quality list, the stored state is set before this connection, so start-up does
    // not emit desktopLyricsToggled. Code that sets the state later blocks the signal instead, see
    // setDesktopLyricsChecked.
    connect(m_desktopLrcBtn, &QPushButton::toggled, this, [this](bool checked) {
        AppSettings().setValue(kDesktopLyricsKey, checked);
        emit desktopLyricsToggled(checked);
        m_desktopLrcBtn->update();
    });
    rightLayout->addWidget(m_desktopLrcBtn);

    m_volumeWrapper = new QWidget(m_right);
    m_volumeWrapper->setObjectName(QStringLiteral("pbVolumeWrapper"));
    auto* volumeLayout = new QHBoxLayout(m_volumeWrapper);
    volumeLayout->setContentsMargins(0, 0, 0, 0);
    volumeLayout->setSpacing(0);
    m_volumeBtn = inkButton(m_volumeWrapper, QStringLiteral("pbVolumeBtn"), 12);
    m_volumeBtn->setProperty("pbVol", 3);
    connect(m_volumeBtn, &QPushButton::clicked, this, [this] {
        // The panel belongs to an online track: with a local one or none the click does nothing,
        // while the volume keys still work.
        if (m_currentMusicId <= 0)
            return;
        // The click opens the volume and stem panel, which holds the volume
        // too: the pop-up that the pointer opened on its way goes.
        if (m_volumePopup && m_volumePopup->isShown())
            m_volumePopup->hideAnimated();
        emit volumeSettingsClicked(m_currentMusicId);
    });
    volumeLayout->addWidget(m_volumeBtn);
    rightLayout->addWidget(m_volumeWrapper);

    m_playlistBtn = inkButton(m_right, QStringLiteral("pbPlaylistBtn"), 11, I18n::text("playlist"));
    connect(m_playlistBtn, &QPushButton::clicked, this, &PlayerBar::playlistClicked);
    rightLayout->addWidget(m_playlistBtn);

    mainLayout->addWidget(m_left, 1);
    mainLayout->addWidget(m_centerSpacer, 0, Qt::AlignVCenter);
    mainLayout->addWidget(m_right, 1);

    setupVolumePanel();
    setupKeyboard();

    layoutPlayerBarChrome();
    applyGlassPreset();
    postTitleUpdate();

    // Without an engine the bar still lays itself out, but the play button, the slider and the
    // volume have nothing to drive.
    if (m_engine) {
        connect(m_volumePopup->slider(), &QSlider::valueChanged, this, [this](int v) {
            if (m_engine)
                m_engine->setVolume(float(v) / 100.0f);
        });
        // Rounding is needed to get the same percent back: 57 goes out as 0.57f, which is slightly
        // less than 0.57, and cutting the product off would return 56.
        connect(m_engine.data(), &PlayerEngine::volumeChanged, this,
                [this](float f) { setVolumePercentSynced(int(std::lround(double(f) * 100.0))); });
        connect(m_playBtn, &QPushButton::clicked, this, [this] {
            // A click is dropped while a track loads, in addition to the button being disabled by
            // setLoading.
            if (!m_loading)
                emit playPauseRequested();
        });
        connect(m_engine.data(), &PlayerEngine::stateChanged, this, &PlayerBar::updateState);
        connect(m_engine.data(), &PlayerEngine::positionChanged, this, &PlayerBar::onPositionChanged);
        connect(m_engine.data(), &PlayerEngine::durationChanged, this, [this](qint64 ms) {
            m_total->setText(formatPlaybackTime(ms));
            // A duration that becomes unknown belongs to a new track: its start.
            if (ms <= 0)
                m_lastPositionMs = 0;
            // Redraws with the last known position, so the slider is right as soon as the duration
            // arrives and need not wait for the next position report.
            showPosition(m_lastPositionMs, ms);
        });
        connect(m_progress, &QSlider::sliderReleased, this, &PlayerBar::onSliderReleased);
    }
    // Gives the button icon and the panel their first value; 80 stands in when there is no engine
    // to ask.
    setVolumePercentSynced(m_engine ? int(std::lround(double(m_engine->volume()) * 100.0)) : 80);
}

// Needs m_volumeBtn and m_volumeWrapper to exist, and must come before setupUi connects the
// pop-up's slider to the engine.
void PlayerBar::setupVolumePanel()
{
    VolumePopup::Params params;
    params.panelSize = QSize(40, 160);
    params.margins = QMargins(8, 12, 8, 12);
    params.spacing = 8;
    params.restGap = 8; // starts overlapping the button's top by 2 px, then rises 10 px
    params.slideDistance = 10;
    params.edgeMargin = 8;
    params.fadeInMs = 200;
    params.fadeOutMs = 180;
    params.hideDelayMs = 3000;
    params.panelName = QStringLiteral("pbVolumePanel");
    params.sliderName = QStringLiteral("pbVolumeSlider");
    params.labelName = QStringLiteral("pbVolumeLabel");
    m_volumePopup = new VolumePopup(m_volumeBtn, m_volumeWrapper, params, this);
    m_volumePopup->setObjectName(QStringLiteral("pbVolumePopup"));
}

// ---- Chrome layout ----------------------------------------------------------

void PlayerBar::relayoutChrome()
{
    layoutPlayerBarChrome();
}

// Affects the floating slider alone; the bar's own contents stay as they are. When the bar is not
// visible, turning it on just records the wish, and showEvent does the layout later.
void PlayerBar::setChromeVisible(bool visible)
{
    if (visible == m_chromeVisible)
        return;
    m_chromeVisible = visible;
    if (!m_progress)
        return;
    if (!visible)
        m_progress->hide();
    else if (isVisible())
        layoutPlayerBarChrome();
}

// A second switch beside setChromeVisible. The slider appears only when the chrome is visible and
// this is off, so the two callers need not know of each other.
void PlayerBar::setFloatingProgressSuppressed(bool suppressed)
{
    if (suppressed == m_floatingProgressSuppressed)
        return;
    m_floatingProgressSuppressed = suppressed;
    layoutPlayerBarChrome();
}

void PlayerBar::setCoverVisible(bool visible)
{
    if (m_cover)
        m_cover->setVisible(visible);
}

void PlayerBar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The geometry follows the resize at once, while the title widths wait for the posted pass.
    layoutPlayerBarChrome();
    postTitleUpdate();
}

void PlayerBar::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_onScreen.shown(this, event);
    // The slider's place depends on the window and on the bar's position in it, so it is worked
    // out again on each show.
    layoutPlayerBarChrome();
    postTitleUpdate();
    // The spinner turns only while it can be seen.
    if (m_loading && m_spinTimer && !m_spinTimer->isActive() && m_onScreen.isOnScreen())
        m_spinTimer->start();
}

// Stops the spinner timer but leaves m_loading and the angle alone, so showEvent can let it go on
// from where it was.
void PlayerBar::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_onScreen.hidden();
    if (m_spinTimer)
        m_spinTimer->stop();
}

bool PlayerBar::event(QEvent* event)
{
    const bool result = QWidget::event(event);
    // Moved into another window: the floating slider follows at once (the
    // volume panel follows on its next show).
    if (event->type() == QEvent::ParentChange && m_progress && m_progress->parentWidget() != window()) {
        // A hidden bar leaves the slider hidden here; the next showEvent places it.
        m_progress->setParent(window());
        m_progress->hide();
        if (isVisible())
            layoutPlayerBarChrome();
    }
    return result;
}

// Places everything that is not left to Qt layouts: the glass, the transport over the row and the
// slider in the window. It can be called at any time and works from the current sizes, so callers
// simply repeat it after a change.
void PlayerBar::layoutPlayerBarChrome()
{
    const int w = width();
    if (w <= 0)
        return;
    if (m_glassSurface)
        m_glassSurface->setGeometry(0, 0, w, kBarHeight);
    layoutCenterControls();

    if (!m_progress)
        return;
    // Either switch is enough to keep the slider away. The check comes after the glass and the
    // transport are placed, as those are needed in both cases.
    if (!m_chromeVisible || m_floatingProgressSuppressed) {
        m_progress->hide();
        return;
    }
    // The slider straddles the bar's top edge, so it lives in the window: a
    // child of the bar would be clipped at the edge.
    QWidget* host = window();
    if (m_progress->parentWidget() != host)
        m_progress->setParent(host);
    // mapTo wants a parent of the bar, so the case where the bar is itself the window is handled
    // apart.
    const QPoint p = host == this ? QPoint(0, 0) : mapTo(host, QPoint(0, 0));
    // The slider is inset by 24 px on each side and starts 2 px above the bar. For a bar 1000 wide
    // at 0, 600 it gets x 24, y 598, width 952. The max keeps the width at 1 or more for a very
    // narrow bar.
    m_progress->setGeometry(p.x() + 24, p.y() - 2, std::max(w, 49) - 48, 16);
    m_progress->raise();
    // Changing the parent hides a widget, so the slider has to be shown again even if it was
    // visible before.
    m_progress->show();
}

// Divides the row between left, transport and right. Normally the transport sits in the middle;
// when the right part needs more than half of the free width, the left part gives way and the
// transport moves left.
void PlayerBar::layoutCenterControls()
{
    if (!m_center || !m_mainRow)
        return;
    const int rowWidth = m_mainRow->width();
    const int rowHeight = m_mainRow->height();
    if (rowWidth < 1 || rowHeight < 1)
        return;
    const QSize hint = m_center->sizeHint();
    const int h = std::max(m_center->height(), hint.height());
    if (m_centerSpacer)
        m_centerSpacer->setFixedWidth(hint.width());
    const int free = rowWidth - hint.width();
    // This is the need of the right part's contents, not its current width. The fixed width set
    // below would otherwise feed back into the next pass.
    const int r = m_right ? m_right->minimumSizeHint().width() : 0;
    // For a row of 1000 and a transport of 300, 700 is free. If the right part needs 320, the left
    // gets min(350, 380) = 350 and the transport is centred; if it needs 420, the left gets 280.
    int leftWidth = std::min(free / 2, free - r);
    // The left part does not go below 144, which leaves 68 px for text beside the 64 px cover and
    // its 12 px gap. The right part then takes what remains, even if that is less than it needs.
    if (leftWidth < 145)
        leftWidth = 144;
    if (m_left)
        m_left->setFixedWidth(leftWidth);
    if (m_right)
        m_right->setFixedWidth(std::max(0, free - leftWidth));
    m_center->setGeometry(leftWidth, (rowHeight - h) / 2, hint.width(), h);
    // The spacer and the right part were created after the transport and so stack above it;
    // raising it keeps its buttons on top.
    m_center->raise();
}

// ---- Transport --------------------------------------------------------------

void PlayerBar::onPositionChanged(qint64 ms)
{
    // Kept for the seek keys, which count from here, and for durationChanged, which redraws with
    // it.
    m_lastPositionMs = ms;
    showPosition(ms, m_engine ? m_engine->duration() : -1);
}

// The one place that writes the elapsed time and the slider, used for reports from the engine and
// for seek keys alike.
void PlayerBar::showPosition(qint64 ms, qint64 durationMs)
{
    // A new track may report its position before its duration: until the
    // duration is known the bar stays at the start, never past "0:00" nor full.
    const bool known = durationMs > 0;
    m_elapsed->setText(formatPlaybackTime(known || !m_engine ? ms : 0));
    // While the user drags, the handle is left to the pointer; the elapsed time above it keeps
    // following the playback.
    if (!m_progress || m_progress->isSliderDown() || !m_engine)
        return;
    // 61500 ms of 246000 ms gives 250. The product is taken first, since dividing first would give
    // 0 for every position before the end, and the clamp holds a position past the end at 1000.
    m_progress->setValue(known ? int(std::clamp<qint64>(ms * 1000 / durationMs, 0, 1000)) : 0);
}

// Turns the handle's thousandths back into time: 250 in a track of 246000 ms asks for 61500. With
// an unknown duration the release asks for nothing.
void PlayerBar::onSliderReleased()
{
    if (!m_engine || !m_progress)
        return;
    const qint64 d = m_engine->duration();
    if (d > 0)
        emit seekRequested(qint64(m_progress->value()) * d / 1000);
}

// Also called by setLoading when loading ends, so the button shows the state the engine reached
// meanwhile.
void PlayerBar::updateState()
{
    if (!m_engine)
        return;
    const bool playing = m_engine->isActuallyPlaying();
    // Lyrics show only during playback, so a pause or a start has to switch the slot as well.
    refreshBarLyricSlot();
    if (!m_loading)
        m_playBtn->setProperty("pbLoading", false);
    m_playBtn->setProperty("pbPlaying", playing);
    // During loading the tool tip set by setLoading stays; the playing flag is still kept up to
    // date above.
    if (!m_loading)
        m_playBtn->setToolTip(I18n::text(playing ? "pause" : "play"));
    m_playBtn->update();
}

void PlayerBar::setLoading(bool loading)
{
    if (loading == m_loading)
        return;
    // Has to change before updateState runs below, which leaves the tool tip alone for as long as
    // m_loading is true.
    m_loading = loading;
    m_spinAngle = 0;
    if (!loading) {
        if (m_spinTimer)
            m_spinTimer->stop();
        m_playBtn->setProperty("pbLoading", false);
        m_playBtn->setEnabled(true);
        updateState();
        return;
    }
    m_playBtn->setProperty("pbLoading", true);
    m_playBtn->setProperty("pbSpinAngle", 0);
    m_playBtn->setEnabled(false);
    m_playBtn->setToolTip(I18n::text("loading"));
    m_playBtn->update();
    // Made on the first load and reused afterwards, so the timeout is connected once.
    if (!m_spinTimer) {
        m_spinTimer = new QTimer(this);
        m_spinTimer->setObjectName(QStringLiteral("pbSpinTimer"));
        connect(m_spinTimer, &QTimer::timeout, this, &PlayerBar::onSpinTick);
    }
    m_spinTimer->setInterval(kSpinTickMs);
    // When the bar is off screen the timer waits; showEvent starts it if loading is still going
    // on.
    if (m_onScreen.isOnScreen())
        m_spinTimer->start();
}

void PlayerBar::onSpinTick()
{
    // A second stop besides hideEvent, so the timer ends itself as soon as the bar is off screen
    // or nothing loads.
    if (!m_loading || !m_onScreen.isOnScreen()) {
        m_spinTimer->stop();
        return;
    }
    // 6 degrees a tick makes a full turn in 60 ticks; after 354 comes 0.
    m_spinAngle = (m_spinAngle + 6) % 360;
    m_playBtn->setProperty("pbSpinAngle", m_spinAngle);
    m_playBtn->update();
}

void PlayerBar::setFavoriteStatus(bool favorite)
{
    qDebug().noquote() << "[播放栏] setFavoriteStatus:" << (favorite ? "true" : "false");
    // Set before the tips are refreshed, because refreshFavoriteTips reads the flag back from the
    // button.
    m_heartBtn->setProperty("pbHeartOn", favorite);
    refreshFavoriteTips();
    m_heartBtn->update();
}

void PlayerBar::setFavoriteCount(int count)
{
    m_heartBtn->setProperty("pbBadge", count);
    m_heartBtn->update();
}

void PlayerBar::setDesktopLyricsChecked(bool checked)
{
    // Without the blocker the toggled handler would write the setting and emit
    // desktopLyricsToggled for a change that came from outside. The repaint is asked for
    // explicitly.
    const QSignalBlocker blocker(m_desktopLrcBtn);
    m_desktopLrcBtn->setChecked(checked);
    m_desktopLrcBtn->update();
}

// An unknown mode falls back to the list mode. The values 0, 1 and 2 are also the positions in the
// tip table of retranslate, so both must keep the same order.
void PlayerBar::updatePlayModeBtn(const QString& mode)
{
    int value = 0;
    const char* key = "playModeList";
    if (mode == u"single") {
        value = 1;
        key = "playModeSingle";
    } else if (mode == u"random") {
        value = 2;
        key = "playModeRandom";
    }
    m_playModeBtn->setProperty("pbPlayMode", value);
    m_playModeBtn->setToolTip(I18n::text(key));
    m_playModeBtn->update();
}

void PlayerBar::setTogetherActive(bool active)
{
    // The flag on the button is the bar's record of the state; retranslate reads it to choose the
    // tip.
    m_togetherBtn->setProperty("pbTogetherActive", active);
    m_togetherBtn->setToolTip(I18n::text(active ? "togetherCopyLink" : "togetherListen"));
    m_togetherBtn->update();
}

void PlayerBar::updateVideoShareUi(bool visible, bool busy, const QString& status)
{
    if (!m_videoShareBtn)
        return;
    // Kept so that retranslate can run this method again with the same state.
    m_videoShareBusy = busy;
    m_videoShareStatus = status;
    m_videoShareBtn->setVisible(visible);
    // Showing or hiding the button changes what the right part needs, and with it the room for the
    // title.
    postTitleUpdate();
    const bool statusBusy = status == u"processing" || status == u"pending";
    m_videoShareBtn->setEnabled(visible && !busy && !statusBusy);
    // For the tip "done" outranks busy, yet busy still turns the button off. With status "pending"
    // and busy false the button is off and shows the processing tip.
    const char* key = "videoRenderButton";
    if (status == u"done")
        key = "videoRenderDownload";
    else if (busy)
        key = "videoRenderButtonBusy";
    else if (statusBusy)
        key = "videoRenderStatusProcessing";
    m_videoShareBtn->setToolTip(I18n::text(key));
}

// ---- Glass, theme and language ----------------------------------------------

void PlayerBar::applyGlassPreset()
{
    if (!m_glassSurface)
        return;
    const bool dark = isDark();
    GlassPaint::applyFrostedSurface(m_glassSurface, dark);
    // The bar's own base colour and radius come after the shared preset, so these values are the
    // ones that stand.
    m_glassSurface->setBaseColor(dark ? QColor(22, 34, 54, 210) : QColor(255, 255, 255, 210));
    m_glassSurface->setBorderRadius(kGlassRadius);
}

void PlayerBar::applyShellBackdropChrome()
{
    applyGlassPreset();
}

void PlayerBar::refreshGlassBackdrop()
{
    if (m_glassSurface)
        m_glassSurface->refreshBackdrop();
}

void PlayerBar::onThemeChanged()
{
    applyGlassPreset();
    const auto buttons = findChildren<QPushButton*>();
    for (QPushButton* button : buttons)
        button->update();
    // A hidden badge needs nothing now: refreshLocalBadge styles it afresh when it is shown.
    if (m_localBadge && m_localBadge->isVisible())
        applyLocalBadgeChrome();
    // The drawn covers take their colours from the theme, so they are drawn anew.
    redrawOwnCover();
    update();
}

// Sets every text again from the state kept in members and button properties; nothing about the
// track or playback changes.
void PlayerBar::retranslate()
{
    // The bar's own placeholders are known by flags: comparing with the new
    // language's words would never match the old language's.
    if (m_titleIsPlaceholder)
        m_song->setMarqueeText(I18n::text("notPlaying"));

    if (m_artistIsPlaceholder) {
        // The stored text changes even while a lyric line is on show, so the right word appears
        // when the line goes.
        m_lyricSlot->artistText = I18n::text("unknown");
        if (!m_lyricSlot->showingLyric)
            m_lyricSlot->setDisplayText(m_lyricSlot->artistText);
    }

    m_playBtn->setToolTip(I18n::text(m_playBtn->property("pbLoading").toBool()            ? "loading"
                                     : m_engine && m_engine->isActuallyPlaying() ? "pause"
                                                                                 : "play"));
    refreshFavoriteTips();
    // Indexed by the pbPlayMode value that updatePlayModeBtn sets; the clamp keeps the index
    // inside the table.
    static const char* const modeTips[] = {"playModeList", "playModeSingle", "playModeRandom"};
    m_playModeBtn->setToolTip(I18n::text(modeTips[std::clamp(m_playModeBtn->property("pbPlayMode").toInt(), 0, 2)]));
    m_playlistBtn->setToolTip(I18n::text("playlist"));
    m_prevBtn->setToolTip(I18n::text("previous"));
    m_nextBtn->setToolTip(I18n::text("next"));
    m_downloadBtn->setToolTip(I18n::text("downloadMusic"));
    m_desktopLrcBtn->setToolTip(I18n::text("desktopLyrics"));
    m_shareBtn->setToolTip(I18n::text("shareTrack"));
    // Asks whether the button would show if the bar did, so the tip is also translated while the
    // bar itself is hidden.
    if (m_videoShareBtn->isVisibleTo(this))
        updateVideoShareUi(true, m_videoShareBusy, m_videoShareStatus);
    // Item 0 is the one entry whose text is looked up; the others read the same in every language.
    if (m_quality->count() > 0)
        m_quality->setItemText(0, I18n::text("standard"));
    m_quality->setToolTip(I18n::text("qualitySelectTip"));
    const bool inRoom = m_togetherBtn->property("pbTogetherActive").toBool();
    m_togetherBtn->setToolTip(I18n::text(inRoom ? "togetherCopyLink" : "togetherListen"));
    refreshLocalBadge();
    redrawOwnCover();
}

// ---- Track display ----------------------------------------------------------

void PlayerBar::refreshFavoriteTips()
{
    const bool local = m_currentMusicId < 0;
    m_heartBtn->setToolTip(I18n::text(local                                      ? "favoriteLocalUnsupported"
                                      : m_heartBtn->property("pbHeartOn").toBool() ? "removeFromFavorites"
                                                                                   : "addToFavorites"));
    m_addToPlaylistBtn->setToolTip(I18n::text(local ? "addToPlaylistLocalUnsupported" : "addToPlaylist"));
}

// Call this before setSongInfo for a new track, since that method chooses the cover's source by
// the id. It sets which buttons are on and resets the quality ceiling, but does not touch title,
// artist or cover.
void PlayerBar::setCurrentMusicId(int id)
{
    qDebug().noquote() << "[播放栏] 设置当前音乐ID:" << id;
    const int old = m_currentMusicId;
    m_currentMusicId = id;
    m_addToPlaylistBtn->setEnabled(id >= 1);
    // A local track is neither kept in favourites nor in online playlists:
    // both buttons are off and say why.
    m_heartBtn->setEnabled(id >= 0);
    refreshFavoriteTips();
    m_downloadBtn->setEnabled(id >= 1);
    // A new track starts with a provisional ceiling, "hq" online and "standard" otherwise, until
    // setMaxQuality is called with its own. Passing false leaves the selected item alone, and
    // setting the same id again keeps a ceiling already received.
    if (id != old)
        setMaxQuality(id < 1 ? QStringLiteral("standard") : QStringLiteral("hq"), false);
    refreshLocalBadge();
}

// Shows a new track's texts and cover and drops the previous track's lyric line.
void PlayerBar::setSongInfo(const QString& title, const QString& artist, const QString& coverUrl)
{
    m_song->setMarqueeText(title.isEmpty() ? I18n::text("unknown") : title);
    m_titleIsPlaceholder = false;
    // Settles the row at once with the present width limit, so no paint shows the new title in the
    // old layout. The posted pass then works out the new limit.
    settleTitleRow();
    postTitleUpdate();

    m_lyricSlot->artistText = artist.isEmpty() ? I18n::text("unknown") : artist;
    m_artistIsPlaceholder = artist.isEmpty();
    if (!m_lyricSlot->showingLyric)
        m_lyricSlot->setDisplayText(m_lyricSlot->artistText);

    // Cleared before the refresh; otherwise the last line of the previous track could stay until
    // the next setBarLyricLine.
    m_barLyricText.clear();
    m_barLyricIndex = -1;
    m_barTrackHasLyrics = false;
    refreshBarLyricSlot();
    refreshLocalBadge();

    if (!m_cover)
        return;
    if (m_currentMusicId < 0) {
        // A local track: only its own saved cover, never anything else on disk.
        m_coverRequest.cancel();
        const QString url = CoverCache::resolveCoverUrl(coverUrl);
        if (url.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) {
            QFile file(QUrl(url).toLocalFile());
            // A file that cannot be opened or decoded gives a null picture, which leads to the
            // placeholder just as a missing address does.
            const QPixmap cover = file.open(QIODevice::ReadOnly) ? CoverCache::decodeImage(&file) : QPixmap();
            if (!cover.isNull())
                setCoverPixmap(cover);
            else
                setCoverUnknownPlaceholder();
        } else {
            setCoverUnknownPlaceholder();
        }
        return;
    }
    if (m_currentMusicId == 0 && coverUrl.trimmed().isEmpty()) {
        // Cancels a request still running for the previous track, so that its cover does not
        // replace the glyph.
        m_coverRequest.cancel();
        showMusicGlyph();
        return;
    }
    // The glyph is passed in as the fallback for the request and is also drawn here when the
    // request is refused outright.
    const auto outcome = m_coverRequest.start(m_currentMusicId, coverUrl, [this] { showMusicGlyph(); });
    if (outcome == ServiceCoverRequest::Outcome::Refused)
        showMusicGlyph();
}

// If the glyph cannot be rendered, the cover on show and its recorded kind both stay.
void PlayerBar::showMusicGlyph()
{
    const QPixmap glyph = Icons::renderNamed("Music", 28, PlayerBarInkButton::normalInk(isDark()));
    if (!glyph.isNull()) {
        setCoverPixmap(glyph);
        // Must follow setCoverPixmap, which records every picture as CoverDrawing::Picture. In the
        // other order redrawOwnCover would skip the glyph on a theme change.
        m_coverDrawing = CoverDrawing::MusicGlyph;
    }
}

void PlayerBar::setCoverPixmap(const QPixmap& cover)
{
    if (cover.isNull() || !m_cover)
        return;
    // Scales until both sides cover the tile, so no gap remains: 300 x 200 becomes 96 x 64. It is
    // drawn from the top left, so the 32 px on the right are cut off.
    QPixmap scaled = cover.scaled(64, 64, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    // A picture that carries a pixel ratio of 2 would be drawn at half size; with 1.0 its pixels
    // fill the canvas one to one.
    scaled.setDevicePixelRatio(1.0);
    QPixmap canvas(64, 64);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, 64, 64), 8, 8);
    painter.setClipPath(clip);
    painter.drawPixmap(0, 0, scaled);
    // Painting has to end before the canvas is copied into the icon.
    painter.end();
    m_cover->setIcon(QIcon(canvas));
    m_coverDrawing = CoverDrawing::Picture;
}

void PlayerBar::setCoverUnknownPlaceholder()
{
    // A local track without a picture of its own: the tile with the music
    // glyph. A word such as "Unknown" across the cover read as if the track
    // itself were unknown.
    const bool dark = isDark();
    QPixmap canvas = coverTile(dark ? QColor(26, 26, 46) : QColor(255, 240, 244));
    {
        // The inner block ends the painter before the canvas is passed on.
        QPainter painter(&canvas);
        const QPixmap glyph = Icons::renderNamed("Music", 28, PlayerBarInkButton::normalInk(dark));
        // The size in drawing units, not in pixels, is what centring needs on a high-density
        // glyph. A glyph 28 units wide starts at (64 - 28) / 2 = 18.
        const QSizeF side = glyph.deviceIndependentSize();
        painter.drawPixmap(QPointF((64 - side.width()) / 2, (64 - side.height()) / 2), glyph);
    }
    setCoverPixmap(canvas);
    m_coverDrawing = CoverDrawing::UnknownCaption;
}

// Redraws covers the bar drew itself. A real picture does not depend on the theme and stays.
void PlayerBar::redrawOwnCover()
{
    if (m_coverDrawing == CoverDrawing::UnknownCaption)
        setCoverUnknownPlaceholder();
    else if (m_coverDrawing == CoverDrawing::MusicGlyph)
        showMusicGlyph();
}

void PlayerBar::refreshLocalBadge()
{
    if (!m_localBadge)
        return;
    const bool local = m_currentMusicId < 0;
    m_localBadge->setVisible(local);
    if (local) {
        m_localBadge->setText(I18n::text("localMusicBadge"));
        applyLocalBadgeChrome();
    }
    // The badge shares the row with the title, so its coming or going changes the title's limit.
    postTitleUpdate();
}

void PlayerBar::applyLocalBadgeChrome()
{
    if (m_localBadge)
        m_localBadge->setStyleSheet(localBadgeStyle(isDark()));
}

// Stores the line even while playback is paused; updateState calls refreshBarLyricSlot, which
// shows it once the engine plays. A negative index means that no line is current.
void PlayerBar::setBarLyricLine(const QString& displayText, int lineIndex, bool trackHasLyrics)
{
    m_barLyricText = displayText;
    m_barLyricIndex = lineIndex;
    m_barTrackHasLyrics = trackHasLyrics;
    refreshBarLyricSlot();
}

// Decides between lyric and artist from the stored line and the engine's state. A lyric needs
// actual playback, a track with lyrics, a current index and a text that is not empty; in all other
// cases the artist is shown.
void PlayerBar::refreshBarLyricSlot()
{
    if (!m_lyricSlot)
        return;
    if (m_engine && m_engine->isActuallyPlaying() && m_barTrackHasLyrics && m_barLyricIndex >= 0) {
        m_lyricSlot->showingLyric = !m_barLyricText.isEmpty();
        if (m_barLyricText.isEmpty()) {
            m_lyricSlot->shownLyricIndex = -1;
            m_lyricSlot->setDisplayText(m_lyricSlot->artistText);
        } else if (m_barLyricIndex != m_lyricSlot->shownLyricIndex || m_barLyricText != m_lyricSlot->shownText()) {
            m_lyricSlot->shownLyricIndex = m_barLyricIndex;
            m_lyricSlot->setDisplayText(m_barLyricText);
        }
    } else {
        m_lyricSlot->showingLyric = false;
        m_lyricSlot->shownLyricIndex = -1;
        m_lyricSlot->setDisplayText(m_lyricSlot->artistText);
    }
    postTitleUpdate();
}

// Gathers requests: setSongInfo alone leads to three, and one pass answers them all. It runs once
// control is back in the event loop, after the caller has finished its changes. The timer is tied
// to the bar, so a pending pass is dropped if the bar is destroyed.
void PlayerBar::postTitleUpdate()
{
    if (m_marqueeUpdatePending)
        return;
    m_marqueeUpdatePending = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the work, so a request made during the pass is posted again and not lost.
        m_marqueeUpdatePending = false;
        updateTitleMarqueeWidth();
        settleTitleRow();
    });
}

// The title's new width reaches the row, and the row's the block holding it,
// each through a layout request of its own; a paint between the two (a track
// start keeps the event loop busy for a while after it) would show the heart
// over a title that grew, or a title adrift in the row of a longer one.
void PlayerBar::settleTitleRow()
{
    if (!m_titleRow)
        return;
    // The row goes first, because the block around it lays out by the row's new size.
    if (QLayout* row = m_titleRow->layout())
        row->activate();
    if (QWidget* block = m_titleRow->parentWidget(); block && block->layout())
        block->layout()->activate();
}

// Gives the title what is left of the side's budget after the cover and the other visible widgets
// of its row. With a budget of 350, 274 remain beside the cover; heart and add button take 24 each
// and two gaps 8 each, so the title gets 210.
void PlayerBar::updateTitleMarqueeWidth()
{
    if (!m_song)
        return;
    const int budget = playerBarSideBudget();
    layoutCenterControls();

    int others = 0;
    if (auto* row = qobject_cast<QHBoxLayout*>(m_titleRow ? m_titleRow->layout() : nullptr)) {
        const QMargins margins = row->contentsMargins();
        others = margins.left() + margins.right();
        bool first = true;
        for (int i = 0; i < row->count(); ++i) {
            QWidget* widget = row->itemAt(i)->widget();
            // Judged relative to the row, so the sum is also right while the whole bar is hidden.
            if (!widget || !widget->isVisibleTo(m_titleRow))
                continue;
            if (!first)
                others += row->spacing();
            first = false;
            if (widget != m_song)
                others += widget->width() > 0 ? widget->width() : widget->sizeHint().width();
        }
    }

    // 76 is the 64 px cover plus the 12 px spacing of the left layout in setupUi; a change to
    // either belongs here too.
    const int avail = budget - 76;
    int titleLimit = avail - others;
    // In a narrow bar the difference can be negative, such as 28 - 64 = -36; the title then keeps
    // 24 px.
    if (titleLimit < 25)
        titleLimit = 24;
    m_song->setMaxTextWidth(titleLimit);
    if (m_titleRow)
        m_titleRow->setMaximumWidth(avail);

    const int slotWidth = avail >= 25 ? avail : 24;
    // Skipped when nothing changed, so the many passes do not set the slot's widths again.
    if (slotWidth != m_lyricSlot->slotWidth) {
        m_lyricSlot->slotWidth = slotWidth;
        m_lyricSlot->setFixedWidth(slotWidth);
        m_lyricSlot->setLabelsMaxWidth(slotWidth);
    }
}

// Follows the same split as layoutCenterControls but starts from the bar's own width, so it does
// not depend on the row having been laid out. A bar 1040 wide has 1000 inside its margins; with
// 300 for the transport and 320 for the right part the budget is min(350, 380) = 350. The result
// lies between 104 and 640.
int PlayerBar::playerBarSideBudget() const
{
    int inner = width();
    if (m_glassSurface && m_glassSurface->contentWidget()->layout()) {
        const QMargins margins = m_glassSurface->contentWidget()->layout()->contentsMargins();
        inner -= margins.left() + margins.right();
    }
    const int centre = m_center ? std::max(m_center->minimumSizeHint().width(), m_center->sizeHint().width()) : 0;
    const int right = m_right ? m_right->minimumSizeHint().width() : 0;
    const int free = std::max(0, inner) - centre;
    int budget = std::min(free / 2, free - right);
    if (budget < 105)
        budget = 104;
    return std::min(budget, 640);
}

// ---- Audio quality ----------------------------------------------------------

void PlayerBar::setMaxQuality(const QString& quality, bool apply)
{
    if (!m_quality)
        return;
    const int n = ceilingTier(quality);
    if (auto* model = qobject_cast<QStandardItemModel*>(m_quality->model())) {
        for (int i = 0; i < model->rowCount(); ++i) {
            if (QStandardItem* item = model->item(i))
                item->setEnabled(i <= n);
        }
    }
    // Without an online track there is no quality to choose, so the whole list is off.
    m_quality->setEnabled(m_currentMusicId > 0);
    if (!apply)
        return;
    // A step down forced by the track is not the user's choice: with the signal blocked it is
    // neither saved nor announced.
    const QSignalBlocker blocker(m_quality);
    const int idx = m_quality->findData(m_preferredQuality);
    // The preference is used when it is below the ceiling, else the ceiling. Preferring "hires"
    // (3) under a ceiling of "sq" (2) selects 2; under "dolby" (4) it selects 3 again.
    int target = (idx >= 0 && idx < n) ? idx : n;
    target = std::clamp(target, 0, m_quality->count() - 1);
    if (target != m_quality->currentIndex())
        m_quality->setCurrentIndex(target);
}

// Reached by a pick in the list and by setAudioQuality. An index below 0 means that no item is
// selected, and the preference stays.
void PlayerBar::onQualityIndexChanged(int index)
{
    if (index < 0)
        return;
    m_preferredQuality = m_quality->itemData(index).toString();
    AppSettings().setValue(kQualityKey, m_preferredQuality);
    emit audioQualityChanged(m_preferredQuality);
}

// Returns the preference, which may be higher than the item on show: with "hires" preferred under
// a ceiling of "sq" it still returns "hires".
QString PlayerBar::selectedAudioQuality() const
{
    if (!m_preferredQuality.isEmpty())
        return m_preferredQuality;
    if (!m_quality)
        return QStringLiteral("hq");
    return m_quality->currentData().toString();
}

// Returns false for a key that is not in the list, and then changes nothing.
bool PlayerBar::setAudioQuality(const QString& quality)
{
    if (!m_quality)
        return false;
    const QString key = quality.trimmed().toLower();
    const int idx = m_quality->findData(key);
    if (idx < 0)
        return false;
    // Selecting the item already on show emits no change signal, so the saving and announcing are
    // done here. This matters when the ceiling has moved the list to a lower item than the
    // preference.
    if (idx == m_quality->currentIndex()) {
        m_preferredQuality = key;
        AppSettings().setValue(kQualityKey, key);
        emit audioQualityChanged(key);
    } else {
        // The change signal runs onQualityIndexChanged, which saves and announces the key.
        m_quality->setCurrentIndex(idx);
    }
    return true;
}

// ---- Volume -----------------------------------------------------------------

void PlayerBar::setVolumePercentSynced(int percent)
{
    if (!m_volumePopup)
        return;
    m_volumePopup->showPercent(percent);
    int level = 3;
    if (percent <= 0)
        level = 0;
    else if (percent < 40)
        level = 1;
    else if (percent < 70)
        level = 2;
    m_volumeBtn->setProperty("pbVol", level);
    m_volumeBtn->update();
}


// ---- Keyboard ---------------------------------------------------------------

void PlayerBar::setupKeyboard()
{
    // The filters see the keys before the widgets do. The one on the slider stays with it when it
    // moves to another window.
    m_volumeBtn->installEventFilter(this);
    if (m_progress)
        m_progress->installEventFilter(this);
}

// A handled key stops here, so the slider does not also move by its own step. Other keys, such as
// Tab, go on as usual.
bool PlayerBar::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (watched == m_volumeBtn && handleVolumeKey(key->key()))
            return true;
        if (watched == m_progress.data() && handleSeekKey(key->key()))
            return true;
    }
    return QWidget::eventFilter(watched, event);
}

// Up and Right raise the volume by 5 %, Down and Left lower it, Page Up and
// Page Down by 20 %; the panel shows the new value and closes a while after.
bool PlayerBar::handleVolumeKey(int key)
{
    int step = 0;
    switch (key) {
    case Qt::Key_Up:
    case Qt::Key_Right: step = 5; break;
    case Qt::Key_Down:
    case Qt::Key_Left: step = -5; break;
    case Qt::Key_PageUp: step = 20; break;
    case Qt::Key_PageDown: step = -20; break;
    default: return false;
    }
    QSlider* slider = m_volumePopup ? m_volumePopup->slider() : nullptr;
    if (!slider)
        return false;
    // A pop-up that is already fading out is brought back, so it does not vanish while keys are
    // still being pressed.
    if (!m_volumePopup->isShown() || m_volumePopup->isHiding())
        m_volumePopup->showAnimated();
    // The slider's change signal carries the new value to the engine; at either end the clamp
    // leaves the value as it is.
    slider->setValue(std::clamp(slider->value() + step, slider->minimum(), slider->maximum()));
    // Each key press starts the closing delay again.
    m_volumePopup->hideTimer()->start();
    return true;
}

// Left and Right seek 5 s back and forth, Home to the start.
bool PlayerBar::handleSeekKey(int key)
{
    if (!m_engine || !m_progress)
        return false;
    const qint64 d = m_engine->duration();
    qint64 target = m_lastPositionMs;
    switch (key) {
    case Qt::Key_Left: target -= 5000; break;
    case Qt::Key_Right: target += 5000; break;
    case Qt::Key_Home: target = 0; break;
    default: return false;
    }
    // The key still counts as handled; passed on, it would move the slider's handle although there
    // is nothing to seek in.
    if (d <= 0)
        return true;
    // Left at 3000 ms gives 0 rather than -2000, and Right near the end stops at the duration.
    target = std::clamp<qint64>(target, 0, d);
    // Shows the target at once instead of waiting for the engine to report the new position.
    showPosition(target, d);
    emit seekRequested(target);
    return true;
}
