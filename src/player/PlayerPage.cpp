/*
 * Assembles the large player page: a top bar, a left column with cover, texts, quality badge and
 * video rendering, the lyrics on the right and a control bar at the foot. Helper objects run these
 * parts; the page hands them track, state and size changes and passes their signals on as its own.
 * Sizes on the left go round in a circle: the cover's side sets the width of the texts, and the
 * height of the texts limits the cover. Code that changes one of them therefore ends in
 * relayoutLeftInfoColumn(). Colours start from the cover's tint and spread through
 * onTintChanged().
 */
#include "player/PlayerPage.h"

#include "app/Icons.h"
#include "app/PlainText.h"
#include "app/ThemeManager.h"
#include "app/ThemePalette.h"
#include "i18n/I18n.h"
#include "lyrics/AmllBackgroundWidget.h"
#include "lyrics/AmllLyricsView.h"
#include "playback/PlayerEngine.h"
#include "playback/PlaylistManager.h"
#include "player/PlayerPageBlurredBackdrop.h"
#include "player/PlayerPageControlBar.h"
#include "player/PlayerPageCover.h"
#include "player/PlayerPageLyrics.h"
#include "player/PlayerPageQuality.h"
#include "player/PlayerPageTogether.h"
#include "player/PlayerPageVideoRender.h"

#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QWindow>

#include <algorithm>
#include <climits>

namespace {

// A one-line label of outside text, shown literally.
QLabel* metaLabel(const QString& name, const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    // A title holding something like "<b>" would otherwise be taken for markup and lose those
    // characters.
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setWordWrap(false);
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    return label;
}

// The height of one line of text, at least the font's own, so that an empty text still keeps a
// line. The huge height of the rectangle leaves the result open, and a quarter of INT_MAX keeps
// its sums from overflowing.
int lineHeight(const QLabel* label, const QString& text, int width)
{
    const QFontMetrics fm(label->font());
    const QRect r = fm.boundingRect(QRect(0, 0, std::max(1, width), INT_MAX / 4),
                                    Qt::AlignLeft | Qt::TextSingleLine, text);
    return std::max(r.height(), fm.height());
}

// %1 to %4 are text colours, %5 to %8 the opacities of the blue fills and borders, and %9 a hover
// colour. applyPlayerPageStyle() fills them in number order, so a new placeholder needs its value
// at the matching place there. The font sizes of title, artist and album are repeated in
// applyMetaLabelFonts().
const char* kPageStyle = R"(
#playerPage { background: transparent; }
#playerBackBtn { background: rgba(22, 119, 184,%5); color: %1; font-size: 20px; border: 1px solid rgba(22, 119, 184,%6); border-radius: 22px; }
#playerBackBtn:hover { background: rgba(22, 119, 184,%7); color: %1; border-color: rgba(22, 119, 184,%8); }
#playerLeftPanel, #playerRightPanel { background: transparent; }
#playerCoverFrame { background: transparent; border: none; }
#playerCoverImage { background: transparent; border: none; }
#playerSongTitleLabel { color: %2; font-size: 26px; font-weight: 700; background: transparent; }
#playerMetaIcon { background: transparent; }
#playerArtistLabel { color: %3; font-size: 16px; font-weight: 400; background: transparent; }
#playerAlbumLabel { color: %4; font-size: 16px; font-weight: 400; background: transparent; }
#playerVideoRenderBtn, #playerVideoDownloadBtn { background: rgba(22, 119, 184,%5); color: %1; font-size: 13px; font-weight: 600; border: 1px solid rgba(22, 119, 184,%6); border-radius: 18px; padding: 8px 18px; }
#playerVideoRenderBtn:hover, #playerVideoDownloadBtn:hover { background: rgba(22, 119, 184,%7); border-color: rgba(22, 119, 184,%8); }
#playerVideoRenderBtn:disabled { color: rgba(255,255,255,0.35); background: rgba(120,120,120,0.25); border-color: rgba(255,255,255,0.08); }
#playerVideoStatusLbl { color: %3; font-size: 12px; background: transparent; qproperty-alignment: 'AlignCenter'; }
#lyricsScroll { background: transparent; border: none; }
#lyricsScroll > QWidget { background: transparent; }
#lyricsScroll QScrollBar:vertical { width: 0px; max-width: 0px; background: transparent; }
#lyricsScroll QScrollBar::handle:vertical { width: 0px; min-height: 0; background: transparent; }
#lyricsScroll QScrollBar::add-line:vertical, #lyricsScroll QScrollBar::sub-line:vertical { height: 0; width: 0; }
#lyricsScroll QScrollBar::add-page:vertical, #lyricsScroll QScrollBar::sub-page:vertical { background: transparent; }
#playerContentHost, #playerLeftPanel, #playerRightPanel { background: transparent; }
#playerControlBar { background: transparent; }
#ppCurTime, #ppDurTime { color: %3; font-size: 12px; background: transparent; }
#ppDesktopLrcBtn { background: transparent; border: none; border-radius: 12px; color: rgba(255,255,255,215); padding: 0; }
#ppDesktopLrcBtn:hover { background: rgba(255,255,255,26); color: %9; }
#ppDesktopLrcBtn:pressed { background: rgba(255,255,255,14); }
#ppDesktopLrcBtn:checked { background: rgba(22, 119, 184,48); color: #FFF5F7; }
#ppLeaveTogetherBtn { background: rgba(22, 119, 184,42); color: rgba(255,255,255,225); border: 1px solid rgba(138,223,245,62); border-radius: 17px; padding: 0 15px; font-size: 12px; font-weight: 600; }
#ppLeaveTogetherBtn:hover { background: rgba(22, 119, 184,78); border-color: rgba(138,223,245,105); }
#togetherMemberStrip { background: rgba(12, 18, 30, 105); border: 1px solid rgba(255,255,255,32); border-radius: 21px; }
#togetherMemberTitle { color: rgba(255,255,255,205); font-size: 12px; font-weight: 600; background: transparent; }
#togetherMemberCount { color: rgba(255,255,255,145); font-size: 11px; background: transparent; }
)";

} // namespace

PlayerPage::PlayerPage(PlayerEngine* engine, ApiClient* apiClient, QWidget* parent)
    : QWidget(parent)
    , m_engine(engine)
    , m_apiClient(apiClient)
    , m_windowMover([](QWindow* window) {
        // A window without a native handle yet gives null here, and then nothing moves.
        if (window)
            window->startSystemMove();
    })
{
    setAttribute(Qt::WA_StyledBackground, true);
    setAttribute(Qt::WA_OpaquePaintEvent, true);
    setAutoFillBackground(true);
    setAttribute(Qt::WA_MouseTracking, true);

    // Made before setupUi(), which hands it to the cover.
    auto* backdrop = new PlayerPageBlurredBackdrop(this);
    m_backdrop.reset(backdrop);
    setupUi();

    // The page watches itself and every widget built so far, so that presses on a plain label in
    // the top strip still drag the window. The left panel's resizing and the wheel over the lyrics
    // come through the same filter. A widget added to the page later is not watched unless it gets
    // the filter too.
    installEventFilter(this);
    for (QWidget* child : findChildren<QWidget*>())
        child->installEventFilter(this);

    connect(Theme::ThemeManager::instance(), &Theme::ThemeManager::themeChanged, this, &PlayerPage::onThemeChanged);

    if (m_engine) {
        connect(m_engine, &PlayerEngine::stateChanged, this, [this](PlayerEngine::PlaybackState state) {
            const bool playing = state == PlayerEngine::Playing;
            if (playing) {
                // On resuming, the view gets the engine's position straight after it starts, so
                // that the lines go on from where the sound is.
                m_lyricsView->setPlaying(true);
                m_lyricsView->setPosition(m_engine->position(), false);
            } else {
                m_lyricsView->setPlaying(false);
            }
            m_backdrop->setPlaying(playing);
        });
        connect(m_engine, &PlayerEngine::lowFrequencyLevelChanged, this,
                [this](double level) { m_backdrop->setLowFreqVolume(level); });
        // The bass level is decoded only while an animated background is on
        // screen: not while the window is minimised with the page open.
        connect(backdrop, &PlayerPageBlurredBackdrop::backgroundMade, this, [this](AmllBackgroundWidget* background) {
            PlayerEngine* engine = m_engine;
            // The present state is sent once by hand, because the signal connected below reports
            // only later changes. That connection has the engine as its context and does not touch
            // the page, so it ends with the engine or with the background, whichever goes first.
            engine->wantDecodedAudio(background, background->isOnScreen());
            connect(background, &AmllBackgroundWidget::onScreenChanged, engine,
                    [engine, background](bool onScreen) { engine->wantDecodedAudio(background, onScreen); });
        });
    }

    // The animated background coming or going changes what the quality
    // badge sits on.
    connect(backdrop, &PlayerPageBlurredBackdrop::backgroundMade, this, [this](AmllBackgroundWidget* background) {
        connect(background, &AmllBackgroundWidget::onScreenChanged, m_quality, &PlayerPageQuality::restyleBadge);
    });

    // The placeholder stands until setMusicInfo() brings the first track.
    m_cover->applyCoverUnknownLarge();
}

PlayerPage::~PlayerPage()
{
    // The cover talks to the backdrop; it goes first.
    delete m_cover;
    // Members are destroyed before QWidget deletes the page's children, so a cover left to that
    // clean-up would outlive the backdrop. The null keeps the tests of m_cover elsewhere truthful
    // for the rest of the teardown.
    m_cover = nullptr;
}

// Builds the parts from top to bottom and ends with the first layout. The order matters: the style
// asks the cover for its colours and the layout needs the control bar. Callbacks given to helpers
// on the way can run before all is built, which is why coverHeightRoom() and
// relayoutLeftInfoColumn() test their widgets first.
void PlayerPage::setupUi()
{
    setObjectName(QStringLiteral("playerPage"));

    m_topBar = new QWidget(this);
    m_topBar->setObjectName(QStringLiteral("playerMenuBar"));
    m_topBar->setFixedHeight(kTopBarHeight);
    m_topBar->setAttribute(Qt::WA_MouseTracking, true);
    auto* topRow = new QHBoxLayout(m_topBar);
    topRow->setContentsMargins(20, 0, 20, 0);
    // The stretch pushes the member strip and the leave button to the right end.
    topRow->addStretch(1);

    m_memberStrip = new QWidget(m_topBar);
    m_memberStrip->setObjectName(QStringLiteral("togetherMemberStrip"));
    m_memberStrip->setAttribute(Qt::WA_StyledBackground, true);
    m_memberStrip->setFixedHeight(42);
    m_memberStrip->setMaximumWidth(560);
    m_memberStrip->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    auto* stripRow = new QHBoxLayout(m_memberStrip);
    stripRow->setContentsMargins(12, 5, 12, 5);
    stripRow->setSpacing(7);
    auto* stripTitle = new QLabel(I18n::text("togetherListen"), m_memberStrip);
    stripTitle->setObjectName(QStringLiteral("togetherMemberTitle"));
    stripTitle->setAlignment(Qt::AlignVCenter);
    auto* avatarRow = new QHBoxLayout;
    avatarRow->setContentsMargins(0, 0, 0, 0);
    avatarRow->setSpacing(4);
    auto* stripCount = new QLabel(m_memberStrip);
    stripCount->setObjectName(QStringLiteral("togetherMemberCount"));
    stripCount->setAlignment(Qt::AlignVCenter);
    stripRow->addWidget(stripTitle);
    stripRow->addLayout(avatarRow);
    stripRow->addWidget(stripCount);
    m_memberStrip->hide();

    m_leaveTogetherBtn = new QPushButton(I18n::text("togetherLeave"), m_topBar);
    m_leaveTogetherBtn->setObjectName(QStringLiteral("ppLeaveTogetherBtn"));
    m_leaveTogetherBtn->setCursor(Qt::PointingHandCursor);
    m_leaveTogetherBtn->setFixedHeight(34);
    m_leaveTogetherBtn->setToolTip(I18n::text("togetherLeaveTip"));
    m_leaveTogetherBtn->hide();
    connect(m_leaveTogetherBtn, &QPushButton::clicked, this, &PlayerPage::leaveTogetherRequested);
    m_together = new PlayerPageTogether(m_memberStrip, avatarRow, stripCount, m_leaveTogetherBtn, this);
    topRow->addWidget(m_memberStrip, 0, Qt::AlignVCenter);
    topRow->addWidget(m_leaveTogetherBtn, 0, Qt::AlignVCenter);

    // Placed by hand between the bars (layoutPlayerPageChrome), never by a
    // layout of the page, so it cannot slide over the bars between passes.
    m_contentHost = new QWidget(this);
    m_contentHost->setObjectName(QStringLiteral("playerContentHost"));
    auto* hostColumn = new QVBoxLayout(m_contentHost);
    hostColumn->setContentsMargins(0, 0, 0, 0);
    hostColumn->setSpacing(0);
    auto* panels = new QHBoxLayout;
    panels->setContentsMargins(0, 0, 0, 0);
    panels->setSpacing(0);
    hostColumn->addLayout(panels, 1);

    m_leftPanel = new QWidget(m_contentHost);
    m_leftPanel->setObjectName(QStringLiteral("playerLeftPanel"));
    m_leftPanel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_leftPanel->setMinimumWidth(280);
    auto* leftColumn = new QVBoxLayout(m_leftPanel);
    leftColumn->setContentsMargins(0, 0, 24, 0);
    leftColumn->setSpacing(0);
    leftColumn->setAlignment(Qt::AlignCenter);
    // This stretch and the equal one after the column keep the column in the middle of the panel's
    // height.
    leftColumn->addStretch(1);

    m_infoColumn = new QWidget(m_leftPanel);
    m_infoColumn->setObjectName(QStringLiteral("playerLeftInfoColumn"));
    m_infoColumn->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    auto* infoLayout = new QVBoxLayout(m_infoColumn);
    infoLayout->setContentsMargins(0, 0, 0, 0);
    infoLayout->setSpacing(24);
    infoLayout->setAlignment(Qt::AlignTop | Qt::AlignHCenter);

    m_cover = new PlayerPageCover(this, m_leftPanel, m_infoColumn, m_backdrop.get());
    connect(m_cover, &PlayerPageCover::tintChanged, this, &PlayerPage::onTintChanged);
    infoLayout->addWidget(m_cover->frame(), 0, Qt::AlignHCenter);

    m_metaPanel = new QWidget(m_infoColumn);
    m_metaPanel->setObjectName(QStringLiteral("playerMetaPanel"));
    m_metaPanel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* metaLayout = new QVBoxLayout(m_metaPanel);
    metaLayout->setContentsMargins(0, 0, 0, 0);
    metaLayout->setSpacing(12);
    metaLayout->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    m_titleLabel = metaLabel(QStringLiteral("playerSongTitleLabel"), I18n::text("unknown"), m_metaPanel);
    m_qualityRow = new QWidget(m_metaPanel);
    m_qualityRow->setObjectName(QStringLiteral("playerQualityRow"));
    auto* qualityLayout = new QHBoxLayout(m_qualityRow);
    qualityLayout->setContentsMargins(4, 0, 0, 0);
    qualityLayout->setSpacing(0);
    auto* badge = new QLabel(m_qualityRow);
    badge->setObjectName(QStringLiteral("playerQualityBadge"));
    badge->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    badge->hide();
    qualityLayout->addWidget(badge, 0, Qt::AlignLeft);
    qualityLayout->addStretch(0);
    m_qualityRow->hide();
    m_quality = new PlayerPageQuality(m_engine, badge, m_qualityRow, this);
    // The badge's row counts in metaPanelHeight() only while it is shown, so the column has to be
    // measured again when the row comes or goes.
    m_quality->setRelayout([this] { relayoutLeftInfoColumn(); });
    // Asked for on each use, not stored, so the badge follows a tint that changes later.
    m_quality->setFallbackColor([this] { return QColor(m_cover->primaryTextColor()); });
    // The badge sits on the backdrop as drawn, darker than the cover's tint.
    m_quality->setBackgroundColor([this] {
        const QColor surface = m_backdrop->surfaceColour();
        // Without a valid surface colour from the backdrop, the cover's tint stands in.
        return surface.isValid() ? surface : m_cover->tint();
    });

    // Builds one row of icon and text. Both labels are stored through the references into the
    // page's members, where later texts and newly coloured icons find them.
    auto metaRow = [this](QLabel*& icon, QLabel*& label, const QString& name, const QString& text) {
        auto* row = new QWidget(m_metaPanel);
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(6);
        icon = new QLabel(row);
        icon->setObjectName(QStringLiteral("playerMetaIcon"));
        label = metaLabel(name, text, row);
        layout->addWidget(icon, 0, Qt::AlignVCenter);
        layout->addWidget(label, 1);
        return row;
    };
    m_artistRow = metaRow(m_artistIcon, m_artistLabel, QStringLiteral("playerArtistLabel"), I18n::text("unknownArtist"));
    m_albumRow = metaRow(m_albumIcon, m_albumLabel, QStringLiteral("playerAlbumLabel"), QString());
    metaLayout->addWidget(m_titleLabel);
    metaLayout->addWidget(m_qualityRow);
    metaLayout->addWidget(m_artistRow);
    metaLayout->addWidget(m_albumRow);
    infoLayout->addWidget(m_metaPanel, 0, Qt::AlignLeft);
    m_videoRender = new PlayerPageVideoRender(m_engine, m_apiClient, this, m_infoColumn);
    infoLayout->addWidget(m_videoRender->widget(), 0, Qt::AlignLeft);
    m_videoRender->setRelayout([this] { relayoutLeftInfoColumn(); });
    // The cover gives way to what the column holds under it, so that the
    // render button stays on a low page.
    m_cover->setHeightRoom([this] { return coverHeightRoom(); });
    leftColumn->addWidget(m_infoColumn, 0, Qt::AlignCenter);
    leftColumn->addStretch(1);

    // applyMetaTextElide() writes the labels from these full texts, so the placeholders have to be
    // in them before the first pass. The album's text stays empty, which hides its row.
    m_fullTitle = m_titleLabel->text();
    m_fullArtist = m_artistLabel->text();

    m_rightPanel = new QWidget(m_contentHost);
    m_rightPanel->setObjectName(QStringLiteral("playerRightPanel"));
    m_rightPanel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_rightPanel->setMinimumWidth(320);
    auto* rightColumn = new QVBoxLayout(m_rightPanel);
    rightColumn->setContentsMargins(10, 0, 80, 26);
    rightColumn->setSpacing(0);
    m_lyricsScroll = new QScrollArea(m_rightPanel);
    m_lyricsScroll->setObjectName(QStringLiteral("lyricsScroll"));
    m_lyricsScroll->setProperty("veskDisableSmoothScroll", true);
    m_lyricsScroll->setWidgetResizable(true);
    m_lyricsScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_lyricsScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_lyricsScroll->setFrameShape(QFrame::NoFrame);
    // Neither the scroll area nor its viewport fills its background; a filled one would hide the
    // page's backdrop behind the lyrics.
    m_lyricsScroll->setAutoFillBackground(false);
    m_lyricsScroll->viewport()->setAutoFillBackground(false);
    m_lyricsScroll->viewport()->setAttribute(Qt::WA_NoSystemBackground, true);
    // Made without a parent: setWidget() below gives it to the scroll area, which then owns it.
    m_lyricsView = new AmllLyricsView;
    m_lyricsView->setObjectName(QStringLiteral("lyricsContainer"));
    m_lyricsView->setEmptyText(I18n::text("noLyrics"));
    m_lyricsScroll->setWidget(m_lyricsView);
    connect(m_lyricsView, &AmllLyricsView::seekRequested, this, &PlayerPage::seekRequested);
    m_lyrics = new PlayerPageLyrics(m_engine, m_apiClient, m_lyricsView, this, m_lyricsScroll);
    connect(m_lyrics, &PlayerPageLyrics::lyricsPayloadReady, this, &PlayerPage::lyricsPayloadReady);
    connect(m_lyrics, &PlayerPageLyrics::barLyricLineChanged, this, &PlayerPage::barLyricLineChanged);
    // Connected after onTintChanged(), so the lyrics take their new palette once the page has been
    // restyled.
    connect(m_cover, &PlayerPageCover::tintChanged, m_lyrics, &PlayerPageLyrics::refreshPalette);
    rightColumn->addWidget(m_lyricsScroll, 1);

    // Equal shares halve the page as long as the minimum widths, 280 on the left and 320 on the
    // right, leave room for it.
    panels->addWidget(m_leftPanel, 50);
    panels->addWidget(m_rightPanel, 50);

    m_controls = new PlayerPageControlBar(m_engine, this);
    forwardControlBar();
    // Sets the cover's size for the state found at start, full while playing and 0.9 otherwise.
    // Later changes arrive through playingShownChanged.
    if (m_engine)
        m_cover->applyCoverVisualScale(m_engine->isActuallyPlaying() ? 1.0 : 0.9);

    // Geometry comes first, since the width of the texts depends on the left panel. The style
    // follows and sets the fonts before the texts are measured, and the last call fits the column
    // to the result.
    layoutPlayerPageChrome();
    applyPlayerPageStyle();
    updateMetaIcons();
    relayoutLeftInfoColumn();
}

void PlayerPage::forwardControlBar()
{
    PlayerPageControlBar* c = m_controls;
    connect(c, &PlayerPageControlBar::backRequested, this, &PlayerPage::backRequested);
    connect(c, &PlayerPageControlBar::previousClicked, this, &PlayerPage::previousClicked);
    connect(c, &PlayerPageControlBar::nextClicked, this, &PlayerPage::nextClicked);
    connect(c, &PlayerPageControlBar::playPauseRequested, this, &PlayerPage::playPauseRequested);
    connect(c, &PlayerPageControlBar::seekRequested, this, &PlayerPage::seekRequested);
    connect(c, &PlayerPageControlBar::playModeClicked, this, &PlayerPage::playModeClicked);
    connect(c, &PlayerPageControlBar::favoriteClicked, this, &PlayerPage::favoriteClicked);
    connect(c, &PlayerPageControlBar::addToPlaylistClicked, this, &PlayerPage::addToPlaylistClicked);
    connect(c, &PlayerPageControlBar::downloadClicked, this, &PlayerPage::downloadClicked);
    connect(c, &PlayerPageControlBar::playlistClicked, this, &PlayerPage::playlistClicked);
    connect(c, &PlayerPageControlBar::commentsClicked, this, &PlayerPage::commentsClicked);
    connect(c, &PlayerPageControlBar::volumeSettingsClicked, this, &PlayerPage::volumeSettingsClicked);
    connect(c, &PlayerPageControlBar::desktopLyricsToggled, this, &PlayerPage::desktopLyricsToggled);
    // The cover's scale follows the play state as the bar shows it. The backdrop hears of it here
    // as well as from the engine's stateChanged in the constructor.
    connect(c, &PlayerPageControlBar::playingShownChanged, this, [this](bool playing) {
        m_backdrop->setPlaying(playing);
        m_cover->updateCoverPlayScale(playing);
    });
}

// ---- Layout -----------------------------------------------------------------

void PlayerPage::layoutPlayerPageChrome()
{
    const int w = width();
    const int h = height();
    QWidget* bar = m_controls->widget();
    // Whatever was placed above the page's parts since they were last raised
    // (the window's drawers and scrim) stays above them, in its order; what
    // lies below (the animated background) stays below.
    QList<QWidget*> placedAbove;
    // children() is in stacking order, because raise() moves a widget to the end of the list. The
    // top bar is raised last of the page's own parts, so what follows it was put on top
    // afterwards.
    const QObjectList kids = children();
    // With the order host, control bar, top bar, drawer, scrim, the loop collects drawer and
    // scrim. On the first pass the top bar is still the oldest, with the host and the control bar
    // after it, so these two are passed over by name. A top bar that is not found gives -1 + 1 =
    // 0, and the loop does not start.
    for (qsizetype i = kids.indexOf(m_topBar) + 1; i > 0 && i < kids.size(); ++i) {
        auto* widget = qobject_cast<QWidget*>(kids.at(i));
        if (widget && widget != m_contentHost && widget != bar)
            placedAbove.append(widget);
    }
    m_backdrop->layoutBackground();
    m_topBar->setGeometry(0, 0, w, kTopBarHeight);
    m_topBar->raise();
    m_topBar->show();
    // Keeps the top bar's height free above and the same amount below. A page lower than both gets
    // a host of height 0, not a negative one.
    m_contentHost->setGeometry(0, kTopBarHeight, w, std::max(h - 2 * kTopBarHeight, 0));
    m_contentHost->show();
    m_contentHost->raise();
    // On a page lower than the bar itself the bar starts at 0, so that its upper edge is not
    // pushed out of view.
    bar->setGeometry(0, h <= PlayerPageControlBar::kBarHeight ? 0 : h - PlayerPageControlBar::kBarHeight, w,
                     PlayerPageControlBar::kBarHeight);
    bar->raise();
    bar->show();
    // The host and the control bar have just been raised over it. Being last of the three is also
    // what the next pass relies on to find the widgets placed above.
    m_topBar->raise();
    // Raised one after another in the order found, they keep their order among themselves.
    for (QWidget* widget : std::as_const(placedAbove))
        widget->raise();
}

// The width for title, artist and album, at least the cover's side. With a side of 300, a panel of
// 1000 and a page height of 800, the limits are 992, 700 and 440, so the result is 440. A panel of
// 330 is not more than 40 wider than the cover, and the result stays 300. A page lower than 480
// counts as 480.
int PlayerPage::metaTextWidth(int coverSide, int leftPanelWidth, int pageHeight)
{
    int t = coverSide;
    if (leftPanelWidth > coverSide + 40) {
        const int w = leftPanelWidth;
        t = std::max(coverSide, std::min({w - 8, int(w * 0.7), int(std::max(pageHeight, 480) * 0.55)}));
    }
    return t;
}

// Sets the same sizes and weights as the style sheet, so that measuring agrees with what is drawn.
// A size changed here has to change in kPageStyle too.
void PlayerPage::applyMetaLabelFonts()
{
    QFont title = m_titleLabel->font();
    title.setPixelSize(26);
    title.setWeight(QFont::Bold);
    m_titleLabel->setFont(title);
    QFont meta = m_artistLabel->font();
    meta.setPixelSize(16);
    meta.setWeight(QFont::Normal);
    m_artistLabel->setFont(meta);
    m_albumLabel->setFont(meta);
}

// Writes the three texts anew from their full versions, fixes the sizes of labels and rows, and
// hands over to relayoutLeftInfoColumn(), which builds on those sizes. It has to run after any
// change of text, font, cover side or panel width.
void PlayerPage::applyMetaTextElide()
{
    if (!m_titleLabel || !m_artistLabel || !m_albumLabel)
        return;
    if (!m_cover)
        return;
    const int side = m_cover->sideLength();
    const int t = metaTextWidth(side, m_leftPanel ? m_leftPanel->width() : 0, height());

    struct Item
    {
        QLabel* label;
        const QString& full;
    };
    for (const Item& item : {Item{m_titleLabel, m_fullTitle}, Item{m_artistLabel, m_fullArtist},
                             Item{m_albumLabel, m_fullAlbum}}) {
        // The font of a style sheet reaches the label when it is polished; measured earlier, the
        // text would be cut for the wrong font.
        item.label->ensurePolished();
        // Cut from the full text each time, not from the label's last text, so that words lost on
        // a narrow page come back on a wider one.
        const QString elided = QFontMetrics(item.label->font()).elidedText(item.full, Qt::ElideRight, t);
        item.label->setText(elided);
        // A text that fits gets an empty tooltip, which also clears the one left by a longer text
        // before it.
        item.label->setToolTip(elided != item.full ? PlainText::toolTipNoWrap(item.full) : QString());
    }

    m_titleLabel->setFixedSize(t, lineHeight(m_titleLabel, m_titleLabel->text(), t));
    const int artistHeight = lineHeight(m_artistLabel, m_artistLabel->text(), t);
    m_artistLabel->setFixedSize(std::max(1, t - 26), artistHeight);
    m_artistRow->setFixedHeight(artistHeight);
    // A track without an album gives 0, and its row is hidden, so metaPanelHeight() leaves it out.
    const int albumHeight = m_fullAlbum.isEmpty() ? 0 : lineHeight(m_albumLabel, m_albumLabel->text(), t);
    if (albumHeight < 1) {
        m_albumRow->hide();
    } else {
        m_albumLabel->setFixedSize(std::max(1, t - 26), albumHeight);
        m_albumRow->setFixedHeight(albumHeight);
        m_albumRow->show();
    }
    relayoutLeftInfoColumn();
}

// Adds up the heights as fixed by applyMetaTextElide(). A title of 32, an artist of 20 and an
// album of 20 without the badge's row make 32 + 24 + 20 + 20 = 96.
int PlayerPage::metaPanelHeight() const
{
    int h = m_titleLabel ? m_titleLabel->height() + 24 : 24;
    // isVisibleTo() tells whether the row would show if the panel did. Plain isVisible() is false
    // for everything on a hidden page, and the height would come out too small.
    if (m_qualityRow && m_qualityRow->isVisibleTo(m_metaPanel))
        h += m_qualityRow->sizeHint().height();
    if (m_artistRow)
        h += m_artistRow->height();
    if (m_albumRow && m_albumRow->isVisibleTo(m_metaPanel))
        h += m_albumRow->height();
    return h;
}

// The height left for the cover once the texts and the render controls have theirs. With 600 px
// between the bars, texts of 96, controls of 60 and two gaps of 24, it is 600 - 156 - 48 = 396.
// Until the column is built there is no limit. On a very low page the result can be negative, as
// it is not clamped here.
int PlayerPage::coverHeightRoom() const
{
    if (!m_metaPanel || !m_videoRender)
        return INT_MAX;
    const int content = std::max(height() - 2 * kTopBarHeight, 0);
    int below = metaPanelHeight() + m_videoRender->reservedHeight();
    // The gaps under the cover and under the texts, read from the layout so that they follow its
    // spacing.
    if (const QLayout* column = m_infoColumn ? m_infoColumn->layout() : nullptr)
        below += 2 * column->spacing();
    return content - below;
}

// Fits the column to the cover's present side and to the label sizes already fixed. It does not
// measure text, so a caller that changed a text goes through applyMetaTextElide() instead.
void PlayerPage::relayoutLeftInfoColumn()
{
    if (!m_metaPanel || !m_infoColumn || !m_cover)
        return;
    const int side = m_cover->sideLength();
    const int h = metaPanelHeight();
    // applyMetaTextElide() fixed the title label at the full text width, so it stands for the
    // width of the whole block.
    const int m = m_titleLabel ? m_titleLabel->width() : side;
    m_metaPanel->setFixedSize(m, h);
    m_infoColumn->setFixedWidth(std::max(m, side));
    // Compared before the next line makes both sizes equal.
    const bool resized = m_cover->frame()->size() != QSize(side, side);
    m_cover->frame()->setFixedSize(side, side);
    m_infoColumn->adjustSize();
    // A side that changed with the column's contents (not with the page's
    // size, which refreshes the cover itself) redraws the cover to fit.
    if (resized)
        m_cover->refreshCoverLayout();
}

// The order follows the dependencies: the bars and the host get their places first, then the texts
// take their widths and heights, and the cover comes last, as its room depends on both.
void PlayerPage::refreshCoverLayout()
{
    layoutPlayerPageChrome();
    applyMetaTextElide();
    m_cover->refreshCoverLayout();
}

// ---- Style ------------------------------------------------------------------

void PlayerPage::applyPlayerPageStyle()
{
    m_lookStale = false;
    const bool dark = Theme::ThemeManager::instance()->isDarkMode();
    const QString primary = m_cover->primaryTextColor();
    // The first arg() fills %1 to %4 in one go, and each later one takes the lowest number left.
    // In the dark look %5 becomes 18, %6 32, %7 42 and %8 62, and the last colour lands on %9.
    setStyleSheet(QString::fromUtf8(kPageStyle)
                      .arg(primary, primary, m_cover->secondaryTextColor(), m_cover->tertiaryTextColor())
                      .arg(dark ? 18 : 22)
                      .arg(dark ? 32 : 40)
                      .arg(dark ? 42 : 55)
                      .arg(dark ? 62 : 75)
                      .arg(ThemePalette::kOnCover));
    // The fonts go on after the sheet and before the texts are measured with them.
    applyMetaLabelFonts();
    applyMetaTextElide();
}

void PlayerPage::updateMetaIcons()
{
    // The colour is drawn into the pixmaps, so a new one means rendering them again.
    const QColor c(m_cover->secondaryTextColor());
    for (auto [icon, name] : {std::pair{m_artistIcon, "Artist"}, std::pair{m_albumIcon, "Album"}}) {
        icon->setPixmap(Icons::renderNamed(name, 16, c));
        icon->setFixedSize(16, 16);
    }
}

QColor PlayerPage::idleIconColor() const
{
    return PlayerPageCover::mix(m_cover ? m_cover->tint() : QColor(), 12, QColor(255, 255, 255, 210));
}

QColor PlayerPage::accentIconColor() const
{
    return PlayerPageCover::mix(m_cover ? m_cover->tint() : QColor(), 20, QColor(138, 223, 245));
}

// A new tint can change the text colours the cover gives out, so everything that holds a copy is
// redone: the icons, the badge, the sheet and the buttons. The last update() repaints the page
// itself, which fills with the tint when the backdrop paints nothing.
void PlayerPage::onTintChanged()
{
    updateMetaIcons();
    m_quality->restyleBadge();
    applyPlayerPageStyle();
    m_controls->updatePlayModeBtn(PlaylistManager::instance()->playMode());
    m_controls->repaintButtons();
    update();
}

void PlayerPage::onThemeChanged()
{
    // The page's sheet restyles every widget on it: hidden, it waits until
    // the page is shown.
    if (!isVisible()) {
        // showEvent() finds the flag and restyles, and applyPlayerPageStyle() clears it. Several
        // switches while hidden thus cost one restyle.
        m_lookStale = true;
        return;
    }
    applyPlayerPageStyle();
    m_controls->repaintButtons();
    update();
}

// ---- Track ------------------------------------------------------------------

void PlayerPage::setMusicInfo(int id, const QString& title, const QString& artist, const QString& album,
                              const QString& coverUrl)
{
    const QString shownTitle = title.isEmpty() ? I18n::text("unknown") : title;
    const QString shownArtist = artist.isEmpty() ? I18n::text("unknownArtist") : artist;
    // The old id and address are kept before they are overwritten, for the comparison that decides
    // whether the cover is loaded again.
    const int previousId = m_currentMusicId;
    const QString previousCoverUrl = m_coverUrl;
    m_currentMusicId = id;
    m_controls->setCurrentMusicId(id);

    if (m_engine && m_engine->duration() >= 1)
        m_durationSec = int(m_engine->duration() / 1000);
    // Whole seconds, at least 1: 215400 ms give 215, while 600 ms give 0 and are lifted to 1.
    m_durationSec = std::max(1, m_durationSec);
    m_quality->setCurrentMusicId(id);
    m_quality->setDurationSec(m_durationSec);

    m_fullTitle = shownTitle;
    m_fullArtist = shownArtist;
    m_fullAlbum = album;
    // Taken from the raw arguments, not from the shown text, so that retranslate() replaces the
    // placeholders and leaves a real title alone, even one that reads the same.
    m_titleIsFallback = title.isEmpty();
    m_artistIsFallback = artist.isEmpty();
    applyMetaTextElide();
    // Comes after the id and the duration have been passed to m_quality.
    m_quality->scheduleAudioQualityProbe();
    m_videoRender->setTrack(id, m_fullTitle, m_fullArtist, m_durationSec);

    // The sign of the id picks the source of the cover: below 0 a local one, above 0 one from the
    // service, and 0 the placeholder.
    if (id < 0) {
        m_coverUrl = coverUrl;
        m_cover->showLocalCover(coverUrl);
    } else if (id > 0) {
        // The same track with the same cover address keeps its picture, so a call that corrects
        // only the texts loads nothing.
        if (id == previousId && coverUrl == previousCoverUrl)
            return;
        m_coverUrl = coverUrl;
        m_cover->showServiceCover(id, coverUrl);
    } else {
        // A cover still under way for the last track must not arrive later and replace the
        // placeholder. Since 0 is now the current id, that track loads its cover again when it
        // returns.
        m_cover->cancelPending();
        m_cover->applyCoverUnknownLarge();
    }
}

void PlayerPage::retranslate()
{
    if (m_titleIsFallback)
        m_fullTitle = I18n::text("unknown");
    if (m_artistIsFallback)
        m_fullArtist = I18n::text("unknownArtist");
    applyMetaTextElide();
    m_lyricsView->setEmptyText(I18n::text("noLyrics"));
    m_controls->retranslate();
    m_videoRender->updateVideoRenderUi();
    // The strip's title has no member of its own and is found by its object name, which has to
    // match the one given in setupUi().
    if (auto* stripTitle = findChild<QLabel*>(QStringLiteral("togetherMemberTitle")))
        stripTitle->setText(I18n::text("togetherListen"));
    m_leaveTogetherBtn->setText(I18n::text("togetherLeave"));
    m_leaveTogetherBtn->setToolTip(I18n::text("togetherLeaveTip"));
    m_together->retranslate();
}

void PlayerPage::setFavoriteStatus(bool favorited)
{
    m_controls->setFavoriteStatus(favorited);
}

void PlayerPage::setFavoriteCount(int count)
{
    m_controls->setFavoriteCount(count);
}

void PlayerPage::setCommentCount(int count)
{
    m_controls->setCommentCount(count);
}

void PlayerPage::updatePlayModeBtn(const QString& mode)
{
    m_controls->updatePlayModeBtn(mode);
}

void PlayerPage::setDesktopLyricsChecked(bool checked)
{
    m_controls->setDesktopLyricsChecked(checked);
}

void PlayerPage::setTogetherState(bool active, const QVariantList& members, bool connected, int maxMembers)
{
    m_togetherActive = active;
    // When the helper answers false, the cover and the layout stay as they are.
    if (!m_together->setTogetherState(active, members, connected, maxMembers))
        return;
    m_cover->setTogetherActive(active);
    refreshCoverLayout();
}

void PlayerPage::setOpenTransitionActive(bool active)
{
    // Has to be set before the page is shown, because showEvent() reads it to leave out its own
    // fade.
    m_openTransitionActive = active;
    m_backdrop->setOpenTransitionActive(active);
}

void PlayerPage::loadLyricsForTrack(const MusicInfo& track)
{
    m_lyrics->loadLyricsForTrack(track);
}

void PlayerPage::updateLyricHighlight(qint64 positionMs)
{
    m_lyrics->updateLyricHighlight(positionMs);
}

void PlayerPage::emitDesktopLyricsPayload()
{
    m_lyrics->emitDesktopLyricsPayload();
}

QString PlayerPage::serializeLyricsForDesktop() const
{
    return m_lyrics->serializeLyricsForDesktop();
}

void PlayerPage::refreshAudioQuality(const QString& quality)
{
    m_quality->refreshAudioQuality(quality);
}

void PlayerPage::setUnderlaySnapshot(const QPixmap& s, const QSize& z) { m_backdrop->setUnderlaySnapshot(s, z); }
void PlayerPage::refreshUnderlayBackdrop(QWidget* w, const QSize& z) { m_backdrop->refreshUnderlayBackdrop(w, z); }

void PlayerPage::setWindowMover(WindowMover mover)
{
    // An empty mover is accepted: a press on the top strip is then still taken, but moves nothing.
    m_windowMover = std::move(mover);
}

// ---- Events -----------------------------------------------------------------

bool PlayerPage::isInteractiveTarget(QObject* target) const
{
    if (qobject_cast<QLineEdit*>(target))
        return true;
    // Walks up the parents, so that a label inside a button counts as the button. The walk ends at
    // the page, and a scroll area around the page makes no difference.
    for (QObject* o = target; o; o = o->parent()) {
        if (qobject_cast<QPushButton*>(o) || qobject_cast<QAbstractSlider*>(o) || qobject_cast<QAbstractScrollArea*>(o))
            return true;
        if (o == this)
            break;
    }
    return false;
}

bool PlayerPage::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if ((type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) && isVisible()) {
        auto* widget = qobject_cast<QWidget*>(watched);
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (widget && (widget == this || isAncestorOf(widget)) && mouse->button() == Qt::LeftButton) {
            // The event's position is relative to the watched widget; in page coordinates one test
            // against the top strip's height serves a child at any depth.
            const QPoint inPage = widget->mapTo(this, mouse->position().toPoint());
            if (inPage.y() >= 0 && inPage.y() < kTopBarHeight && !isInteractiveTarget(widget)) {
                QWidget* top = window();
                if (type == QEvent::MouseButtonPress) {
                    if (m_windowMover)
                        m_windowMover(top->windowHandle());
                } else {
                    // Flips the maximized bit and leaves the other window states as they are.
                    top->setWindowState(top->windowState() ^ Qt::WindowMaximized);
                }
                // The press ends here and does not reach the widget under the pointer.
                return true;
            }
        }
    }
    if (type == QEvent::Resize && watched == m_leftPanel && m_cover) {
        // The texts and the cover follow the panel's share of the page.
        applyMetaTextElide();
        m_cover->refreshCoverLayout();
    }
    // The wheel goes to the lyrics view itself. Returning true keeps the scroll area from also
    // moving the view inside its viewport.
    if (type == QEvent::Wheel && m_lyricsScroll && watched == m_lyricsScroll->viewport()) {
        QCoreApplication::sendEvent(m_lyricsView, event);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

bool PlayerPage::event(QEvent* event)
{
    // The base class has to go first: the attribute is lost while it handles these events, so
    // setting it beforehand would be undone.
    const bool handled = QWidget::event(event);
    // The page paints every pixel of itself. Polishing it with a style sheet
    // rule makes the style take that back, and then every repaint inside the
    // page (the lyrics, many times a second) would paint the pages under it.
    if (event->type() == QEvent::Polish || event->type() == QEvent::StyleChange)
        setAttribute(Qt::WA_OpaquePaintEvent, true);
    return handled;
}

void PlayerPage::wheelEvent(QWheelEvent* event)
{
    const QPoint pos = event->position().toPoint();
    const int delta = event->angleDelta().y();
    // The bar is a direct child of the page, so its geometry and the position share the same
    // coordinates. A purely sideways wheel has a delta of 0 and goes on to the base class. The
    // volume moves one step per event, whatever the size of the delta.
    if (m_engine && delta != 0 && m_controls->widget()->geometry().contains(pos)) {
        m_controls->stepVolume(delta > 0);
        event->accept();
        return;
    }
    QWidget::wheelEvent(event);
}

void PlayerPage::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The page is marked as painting all of itself, so when the backdrop paints nothing the whole
    // area still has to be filled; otherwise old pixels would remain. The default tint serves
    // while there is no cover.
    if (!m_backdrop->paint(painter, rect()))
        painter.fillRect(rect(), m_cover ? m_cover->tint() : PlayerPageCover::kDefaultTint);
}

void PlayerPage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutPlayerPageChrome();
    m_backdrop->pageResized();
    // A hidden page puts off the texts and the cover; showEvent() catches up on them.
    if (isVisible())
        refreshCoverLayout();
}

void PlayerPage::showEvent(QShowEvent* event)
{
    // Before the base class and the first paint, so that the old look does not flash up.
    if (m_lookStale) {
        applyPlayerPageStyle();
        m_controls->repaintButtons();
    }
    QWidget::showEvent(event);
    m_backdrop->pageShown();
    layoutPlayerPageChrome();
    // Runs once the event loop is back, when the layouts have given the panels their real sizes.
    // With the page as context, the call is dropped if the page is gone by then.
    QTimer::singleShot(0, this, [this] { refreshCoverLayout(); });
    if (m_openTransitionActive)
        return;
    auto* effect = new QGraphicsOpacityEffect(m_contentHost);
    // Transparent from the start, so the content is not seen at full strength before the first
    // step of the fade.
    effect->setOpacity(0.0);
    m_contentHost->setGraphicsEffect(effect);
    // The effect owns the fade, so both go together when a second show within the 350 ms puts a
    // new effect in place.
    auto* fade = new QPropertyAnimation(effect, "opacity", effect);
    fade->setDuration(350);
    fade->setEasingCurve(QEasingCurve::OutCubic);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    connect(fade, &QPropertyAnimation::finished, this, [this, effect] {
        // Removes the effect if it is still the current one. Left in place, it would send every
        // later repaint of the content, lyrics included, through an off-screen picture.
        if (m_contentHost->graphicsEffect() == effect)
            m_contentHost->setGraphicsEffect(nullptr);
    });
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void PlayerPage::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // A minimised window only stops what moves; a page put away lets go of
    // what lies behind it.
    if (!event->spontaneous())
        m_backdrop->pageHidden();
}
