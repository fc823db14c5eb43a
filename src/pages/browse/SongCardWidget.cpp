/*
 * Shows one song as a row: number, cover, title and artist, a second text column, action buttons
 * and duration, on a background painted by hand. The widget tree is built once in the constructor,
 * and bind() then puts one song after another into it, so a card can be pooled and reused. State
 * setters return early when nothing changes, store the new value and refresh the parts that depend
 * on it. Covers come from the shared CoverCache, either at once or later through a signal
 * connection that has to be cut before the card takes another song. User actions leave through
 * callbacks that may be unset, and an event filter on the child widgets makes the row react as one
 * surface.
 */
#include "pages/browse/SongCardWidget.h"

#include "app/ApiBase.h"
#include "app/AppearanceSettings.h"
#include "app/DisplayFormat.h"
#include "app/Icons.h"
#include "app/ReadableColour.h"
#include "app/StyleSheetChange.h"
#include "app/ThemeManager.h"
#include "app/ThemePalette.h"
#include "i18n/I18n.h"
#include "library/CoverCache.h"
#include "playback/AudioQuality.h"
#include "shell/RoundCoverLabel.h"
#include "shell/FocusRing.h"
#include "shell/Toast.h"
#include "shell/glass/LiquidGlass.h"

#include <QApplication>
#include <QCache>
#include <QContextMenuEvent>
#include <QCursor>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <climits>
#include <cmath>
#include <cstring>

namespace {

const QColor kAccent(0x40, 0xC5, 0xF1);
constexpr int kIndexColumnWidth = 40;
constexpr int kIndexColumnHeight = 60;
constexpr int kHoverButtonSide = 28;
constexpr int kActionButtonSide = 40;
constexpr int kActionIconSide = 20;
constexpr int kBatchBoxSide = 22;
constexpr int kDefaultDurationWidth = 50;
constexpr int kMinDurationWidth = 24;
constexpr int kToastMs = 3000;
// Scaled covers kept for rebinding, in KiB of pixels.
constexpr int kScaledCoverBudgetKiB = 16 * 1024;

// A label that lets layouts shrink it to nothing and draws its text elided at
// the right end. The text is plain text, in the size hint as in painting.
class ElidedLabel : public QLabel
{
public:
    // Plain text keeps a title such as "<b>x</b>" from being read as markup.
    explicit ElidedLabel(QWidget* parent)
        : QLabel(parent)
    {
        setTextFormat(Qt::PlainText);
    }

    // A layout won't squeeze a widget below its minimum hint, so a long title would push the
    // badges and columns aside. A width of 0 lifts that limit, while the height still comes from
    // QLabel.
    QSize minimumSizeHint() const override
    {
        QSize hint = QLabel::minimumSizeHint();
        hint.setWidth(0);
        return hint;
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // QLabel reports an indent of -1 when none is set, which counts as no shift here.
        const int shift = qMax(0, indent());
        const QRect r = contentsRect().adjusted(shift, 0, 0, 0);
        const int width = qMax(0, r.width());
        // Rows repaint far more often than their texts, widths or fonts change.
        const QString full = text();
        // The stored width starts at -1 and the real one is at least 0, so the first paint is sure
        // to compute the text. After that the elided text is reused until the text, width or font
        // differs.
        if (full != m_elidedFrom || width != m_elidedWidth || font() != m_elidedFont) {
            m_elidedFrom = full;
            m_elidedWidth = width;
            m_elidedFont = font();
            m_elided = fontMetrics().elidedText(full, Qt::ElideRight, width);
        }
        // The flags carry the alignment alone, without a mnemonic flag, so an "&" in a song title
        // is drawn as it stands.
        style()->drawItemText(&painter, r, int(alignment()), palette(), isEnabled(), m_elided, foregroundRole());
    }

private:
    QString m_elidedFrom;
    QString m_elided;
    QFont m_elidedFont;
    int m_elidedWidth = -1;
};

// Steps are binary and the largest unit is MiB: 1023 gives "1023 B", 1536 gives "1.5 KiB", and 5
// GiB gives "5120.0 MiB".
QString formatBytesText(qint64 n)
{
    if (n <= 1023)
        return QString::number(n) + QStringLiteral(" B");
    if (n <= 1048575)
        return QString::number(double(n) / 1024.0, 'f', 1) + QStringLiteral(" KiB");
    return QString::number(double(n) / 1048576.0, 'f', 1) + QStringLiteral(" MiB");
}

// Minutes aren't split into hours and two digits are just the minimum: 65 gives "01:05", 3725
// gives "62:05" and 6000 gives "100:00". Zero or a negative length counts as unknown.
QString formatDuration(int seconds)
{
    if (seconds < 1)
        return QStringLiteral("--:--");
    return QStringLiteral("%1:%2")
        .arg(seconds / 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// received × 100 / total in integer division without overflow, as an int.
int downloadPercent(qint64 received, qint64 total)
{
    // The 128-bit product is what rules out overflow, since received × 100 can exceed 64 bits. The
    // caller must not pass a total of 0; updateDownloadTaskUi() gets here just for totals of 1 or
    // more. Division cuts the fraction off: 2 of 3 gives 66. More received than the total gives a
    // number above 100.
    const __int128 percent = static_cast<__int128>(received) * 100 / total;
    if (percent > INT_MAX)
        return INT_MAX;
    if (percent < INT_MIN)
        return INT_MIN;
    return int(percent);
}

bool isDark()
{
    return Theme::ThemeManager::instance()->isDarkMode();
}

// Near white for the dark look and near black for the light one; alpha runs from 0 to 255 and sets
// how strong the icon looks.
QColor ink(int alpha, bool dark)
{
    return dark ? QColor(244, 246, 255, alpha) : QColor(33, 37, 41, alpha);
}

QString textColor(bool dark)
{
    return ThemePalette::pageText(dark);
}

QString mutedColor(bool dark)
{
    return ThemePalette::rowDetail(dark);
}

// What a row lies on: its own fill over the page. The playing row's accent
// fill is the hardest to read on in either look.
QColor rowSurface(bool dark, bool playing)
{
    const QColor page(ThemePalette::pageSurface(dark));
    // These colours and alphas repeat the fills that paintEvent() uses for a playing and a resting
    // row. Change them together, or the contrast is worked out for a surface the row doesn't have.
    const QColor fill = playing ? QColor(kAccent.red(), kAccent.green(), kAccent.blue(), 56)
                                : (dark ? QColor(25, 38, 58, 70) : QColor(255, 255, 255, 85));
    return ReadableColour::over(fill, page);
}

// The index number: a faint ink, made to read on the row.
QString faintColor(bool dark)
{
    const QColor faint = dark ? QColor(244, 246, 255, 105) : QColor(33, 37, 41, 115);
    // Judged against the resting row, because a playing row shows a note in place of its number.
    return ReadableColour::sheetText(ReadableColour::on(faint, rowSurface(dark, false)));
}

// A mark in the accent (the playing note, the hover play button): made to
// read (3:1) on the row it marks.
QColor accentMark(bool dark, bool playing)
{
    return ReadableColour::on(kAccent, rowSurface(dark, playing), ReadableColour::kDisabledText);
}

QIcon iconOf(const char* name, int size, const QColor& color)
{
    return QIcon(Icons::renderNamed(name, size, color));
}

// Without a focus policy a click on the button leaves the keyboard focus where it was. The object
// name must be Latin-1, as it goes through QLatin1String.
QPushButton* flatButton(QWidget* parent, const char* objectName)
{
    auto* button = new QPushButton(parent);
    button->setObjectName(QLatin1String(objectName));
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

// The square cover at the card's size and pixel ratio, cut from the middle of
// `source`. Kept per source picture and ratio, so a cover is scaled once
// however many rows show it.
QPixmap scaledCover(const QPixmap& source, double dpr)
{
    // The budget counts KiB, not entries. A cover with a side of 100 pixels costs 100 × 100 × 4 /
    // 1024 = 39, so about 420 of that size fit before the least recently used are dropped.
    static QCache<QString, QPixmap> cache(kScaledCoverBudgetKiB);
    // The ratio goes into the key as a whole percentage, 1.25 as 125, so that tiny floating point
    // differences don't make new entries.
    const int dprPercent = qMax(1, int(std::lround(dpr * 100.0)));
    const QString key = QString::number(source.cacheKey()) + QLatin1Char('@') + QString::number(dprPercent);
    if (const QPixmap* hit = cache.object(key))
        return *hit;

    const int side = qMax(1, int(std::lround(SongCardWidget::kCoverSide * dpr)));
    // Expanding fills the square on the shorter side and lets the longer one stick out, which the
    // copy then trims evenly. For a side of 100, a 300 × 200 source becomes 150 × 100 and loses 25
    // pixels on the left and on the right.
    QPixmap scaled = source.scaled(side, side, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    if (scaled.width() != side || scaled.height() != side)
        scaled = scaled.copy((scaled.width() - side) / 2, (scaled.height() - side) / 2, side, side);
    scaled.setDevicePixelRatio(dpr);
    // The cache owns the pixmap it is given and may delete it on this or a later insert. That is
    // why the function returns its own copy, which shares the pixels, and not a pointer into the
    // cache.
    cache.insert(key, new QPixmap(scaled), qMax(1, side * side * 4 / 1024));
    return scaled;
}

// One placeholder is kept for all cards and made again when the pixel size or the ratio differs
// from the last request.
QPixmap coverPlaceholder(double dpr)
{
    static QPixmap kept;
    const int side = qMax(1, int(std::lround(SongCardWidget::kCoverSide * dpr)));
    if (kept.isNull() || kept.width() != side || !qFuzzyCompare(kept.devicePixelRatio(), dpr)) {
        kept = QPixmap(side, side);
        kept.fill(QColor(22, 119, 184, 40));
        kept.setDevicePixelRatio(dpr);
    }
    return kept;
}

} // namespace

// The sheet selects the label by its object name, so the name is set here too, replacing whatever
// name the caller gave it. A null label is ignored.
void styleLocalMusicBadge(QLabel* label, bool dark)
{
    if (!label)
        return;
    label->setObjectName(QStringLiteral("localMusicBadge"));
    const QString sheet = QStringLiteral("QLabel#localMusicBadge { color: %1; font-size: 11px; font-weight: 800;"
                                         " padding: 2px 8px; border-radius: 8px; background: %2;"
                                         " border: 1px solid %3; }")
                              .arg(ThemePalette::localBadgeText(dark), ThemePalette::localBadgeBackground(dark),
                                   ThemePalette::localBadgeBorder(dark));
    setStyleSheetIfChanged(label, sheet);
}

// A badge that is hidden isn't styled; it gets the current language and look the next time it is
// shown. So this has to run again after a change of either.
void updateLocalMusicBadge(QLabel* label, bool isLocal, bool dark)
{
    if (!label)
        return;
    label->setVisible(isLocal);
    if (!isLocal)
        return;
    label->setText(I18n::text("localMusicBadge"));
    styleLocalMusicBadge(label, dark);
}

// The order matters: applyTheme() and the calls for the empty song reach into child widgets that
// rebuildLayout() creates.
SongCardWidget::SongCardWidget(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("SongCardWidget"));
    setFixedHeight(kHeight);
    setCursor(Qt::PointingHandCursor);
    // The row's background is drawn by paintEvent(), so a style sheet must not paint one of its
    // own.
    setAttribute(Qt::WA_StyledBackground, false);
    setMouseTracking(true);

    rebuildLayout();
    applyTheme();
    // The signal reports later changes, so the value that holds now has to be read once by hand.
    m_glassProgress = AppearanceSettings::instance()->liquidGlassProgress();
    connect(AppearanceSettings::instance(), &AppearanceSettings::liquidGlassProgressChanged, this,
            &SongCardWidget::onLiquidGlassProgress);

    // The empty song: number 1, "--:--", "—" and the placeholder cover.
    m_title->clear();
    updateSecondaryColumn();
    m_duration->setText(formatDuration(0));
    showCoverPlaceholder();
    updateIndexColumn();
}

SongCardWidget::~SongCardWidget()
{
    // Qt would drop this connection as well, but not before the QObject base is destroyed, when
    // the card's own members are already gone. Cutting it here keeps a late cover from reaching a
    // half-destroyed card.
    disconnect(m_coverConnection);
}

// Builds the child widgets once; the flag turns a second call into nothing. Everything visible
// sits in m_content, so the opacity effect dims the song's parts while the background, painted on
// the card itself, keeps its strength.
void SongCardWidget::rebuildLayout()
{
    if (m_built)
        return;
    m_built = true;

    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    m_content = new QWidget(this);
    m_content->setObjectName(QStringLiteral("songCardContent"));
    m_opacity = new QGraphicsOpacityEffect(m_content);
    m_opacity->setOpacity(1.0);
    // Only on while it dims: an active effect puts the row's content out of
    // place in the pictures the window takes of itself (the frosted scrim
    // and the glass backdrops render the widgets with a painter).
    m_opacity->setEnabled(false);
    m_content->setGraphicsEffect(m_opacity);
    outer->addWidget(m_content, 1);

    auto* row = new QHBoxLayout(m_content);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(0);

    // The label, the batch box and the two hover buttons lie on top of each other in this column
    // without a layout. Which of them is seen is decided by visibility alone, in
    // updateIndexColumn() and updateHoverOverlays().
    m_indexColumn = new QWidget(m_content);
    m_indexColumn->setFixedWidth(kIndexColumnWidth);
    m_indexLabel = new QLabel(m_indexColumn);
    m_indexLabel->setObjectName(QStringLiteral("songCardIndex"));
    m_indexLabel->setGeometry(0, 0, kIndexColumnWidth, kIndexColumnHeight);
    m_indexLabel->setAlignment(Qt::AlignCenter);
    m_indexLabel->setTextFormat(Qt::PlainText);
    m_batchBox = flatButton(m_indexColumn, "songCardBatchBox");
    m_batchBox->setGeometry(0, 0, kIndexColumnWidth, kIndexColumnHeight);
    m_batchBox->hide();
    m_hoverPlay = flatButton(m_indexColumn, "songCardHoverPlay");
    m_hoverPlay->setFixedSize(kHoverButtonSide, kHoverButtonSide);
    m_hoverPlay->setIconSize(QSize(kHoverButtonSide, kHoverButtonSide));
    m_hoverPlay->hide();
    m_hoverPlayPause = flatButton(m_indexColumn, "songCardHoverPlayPause");
    m_hoverPlayPause->setFixedSize(kHoverButtonSide, kHoverButtonSide);
    m_hoverPlayPause->setIconSize(QSize(kHoverButtonSide, kHoverButtonSide));
    m_hoverPlayPause->hide();
    row->addWidget(m_indexColumn);
    row->addSpacing(12);

    auto* info = new QWidget(m_content);
    auto* infoLayout = new QHBoxLayout(info);
    infoLayout->setContentsMargins(0, 4, 20, 4);
    infoLayout->setSpacing(0);
    m_cover = new RoundCoverLabel(8, info);
    m_cover->setObjectName(QStringLiteral("songCardCover"));
    m_cover->setFixedSize(kCoverSide, kCoverSide);
    infoLayout->addWidget(m_cover);
    infoLayout->addSpacing(12);

    auto* textColumn = new QWidget(info);
    auto* textLayout = new QVBoxLayout(textColumn);
    textLayout->setContentsMargins(0, 0, 0, 0);
    textLayout->setSpacing(2);
    auto* titleRow = new QWidget(textColumn);
    auto* titleLayout = new QHBoxLayout(titleRow);
    titleLayout->setContentsMargins(0, 0, 0, 0);
    titleLayout->setSpacing(6);
    m_localBadge = new QLabel(titleRow);
    m_localBadge->setTextFormat(Qt::PlainText);
    m_localBadge->hide();
    // The title has no stretch of its own. The stretch at the end of the row takes the spare room,
    // so the badges follow right after a short title, and a long one is elided.
    m_title = new ElidedLabel(titleRow);
    m_title->setObjectName(QStringLiteral("songCardTitle"));
    m_qualityBadge = new QLabel(titleRow);
    m_qualityBadge->setObjectName(QStringLiteral("songCardQualityBadge"));
    m_qualityBadge->hide();
    m_lrcBadge = new QLabel(titleRow);
    m_lrcBadge->setObjectName(QStringLiteral("songCardLyricsBadge"));
    m_lrcBadge->setScaledContents(true);
    m_lrcBadge->setFixedSize(14, 14);
    m_lrcBadge->hide();
    titleLayout->addWidget(m_localBadge, 0, Qt::AlignVCenter);
    titleLayout->addWidget(m_title, 0, Qt::AlignVCenter);
    titleLayout->addWidget(m_qualityBadge, 0, Qt::AlignVCenter);
    titleLayout->addWidget(m_lrcBadge, 0, Qt::AlignVCenter);
    titleLayout->addStretch(1);
    m_artist = new ElidedLabel(textColumn);
    m_artist->setObjectName(QStringLiteral("songCardArtist"));
    textLayout->addWidget(titleRow);
    textLayout->addWidget(m_artist);
    infoLayout->addWidget(textColumn, 1);
    // The two text columns share the row by their stretch alone, whatever
    // their texts and badges ask for: every row's album column starts at one
    // x, under the list's header.
    info->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // An ignored width policy also drops the minimum that the size hint would give, so a floor is
    // set by hand: the cover, the gap of 12 and 60 for the text.
    info->setMinimumWidth(kCoverSide + 12 + 60);
    row->addWidget(info, 1);

    m_secondary = new ElidedLabel(m_content);
    m_secondary->setObjectName(QStringLiteral("songCardSecondary"));
    m_secondary->setMinimumWidth(80);
    m_secondary->setSizePolicy(QSizePolicy::Ignored, m_secondary->sizePolicy().verticalPolicy());
    row->addWidget(m_secondary, 1);

    // Stands in for m_secondary in task mode. It has the same stretch, so it takes over that
    // column's share of the row.
    m_taskPanel = new QWidget(m_content);
    m_taskPanel->setObjectName(QStringLiteral("songCardTaskPanel"));
    m_taskPanel->setMinimumWidth(120);
    auto* taskLayout = new QVBoxLayout(m_taskPanel);
    taskLayout->setContentsMargins(0, 18, 8, 18);
    taskLayout->setSpacing(6);
    m_taskLabel = new ElidedLabel(m_taskPanel); // a failure's reason may be long
    m_taskLabel->setObjectName(QStringLiteral("songCardTaskLabel"));
    m_progress = new QProgressBar(m_taskPanel);
    m_progress->setObjectName(QStringLiteral("songCardProgress"));
    m_progress->setFixedHeight(8);
    m_progress->setTextVisible(false);
    taskLayout->addWidget(m_taskLabel);
    taskLayout->addWidget(m_progress);
    m_taskPanel->hide();
    row->addWidget(m_taskPanel, 1);

    m_heart = flatButton(m_content, "songCardHeart");
    m_heart->setFixedSize(kActionButtonSide, kActionButtonSide);
    m_heart->setIconSize(QSize(kActionIconSide, kActionIconSide));
    m_download = flatButton(m_content, "songCardDownload");
    m_download->setFixedSize(kActionButtonSide, kActionButtonSide);
    m_download->setIconSize(QSize(kActionIconSide, kActionIconSide));
    m_duration = new QLabel(m_content);
    m_duration->setObjectName(QStringLiteral("songCardDuration"));
    m_duration->setAlignment(Qt::AlignCenter);
    m_duration->setTextFormat(Qt::PlainText);
    m_duration->setFixedWidth(kDefaultDurationWidth);
    m_more = flatButton(m_content, "songCardMore");
    m_more->setFixedSize(kActionButtonSide, kActionButtonSide);
    m_more->setIconSize(QSize(kActionIconSide, kActionIconSide));
    row->addWidget(m_heart);
    row->addWidget(m_download);
    row->addWidget(m_duration);
    row->addWidget(m_more);

    // Mouse events over these go to the widget beneath them, so a press or double click on a text
    // or the cover counts as one on the row.
    for (QWidget* w : {static_cast<QWidget*>(m_indexLabel), static_cast<QWidget*>(m_cover),
                       static_cast<QWidget*>(m_title), static_cast<QWidget*>(m_lrcBadge),
                       static_cast<QWidget*>(m_qualityBadge), static_cast<QWidget*>(m_artist),
                       static_cast<QWidget*>(m_secondary), static_cast<QWidget*>(m_taskLabel),
                       static_cast<QWidget*>(m_duration)})
        w->setAttribute(Qt::WA_TransparentForMouseEvents, true);

    // The heart has more than one role: it cancels the download in task mode and otherwise reports
    // the song's id, also when it shows the delete icon. Batch mode mutes it here, as the button
    // itself stays enabled.
    connect(m_heart, &QPushButton::clicked, this, [this] {
        if (m_batchMode)
            return;
        // The id and the callback are copied before the call, because the handler may bind this
        // card to another song or replace the callback while it runs.
        const int id = m_music.id;
        if (m_downloadTaskMode) {
            if (const auto callback = onCancelDownload)
                callback(id);
        } else if (const auto callback = onHeartClicked) {
            callback(id);
        }
    });
    connect(m_download, &QPushButton::clicked, this, [this] {
        if (m_batchMode || m_downloaded)
            return;
        // The handler gets its own copy of the song, which stays the same even if the card is
        // bound again during the call.
        if (const auto callback = onDownload)
            callback(MusicInfo(m_music));
    });
    connect(m_more, &QPushButton::clicked, this, [this] {
        if (m_batchMode || !onContextMenu)
            return;
        // The menu opens at the button's lower left corner, in screen coordinates.
        const QPoint at = m_more->mapToGlobal(QPoint(0, m_more->height()));
        const auto callback = onContextMenu;
        callback(MusicInfo(m_music), at);
    });
    connect(m_hoverPlay, &QPushButton::clicked, this, [this] {
        if (const auto callback = onPlayButton)
            callback(MusicInfo(m_music));
    });
    connect(m_hoverPlayPause, &QPushButton::clicked, this, [this] {
        if (const auto callback = onPlayPause)
            callback();
    });
    connect(m_batchBox, &QPushButton::clicked, this, [this] {
        if (const auto callback = onBatchToggle)
            callback(MusicInfo(m_music));
    });

    // This must come after the last child is created, since a widget added later would not be
    // watched.
    watchDescendants(m_content);
    // The card filters its own events too. The batch click relies on that: a press is accepted as
    // a click on the row when it arrives at the card itself.
    installEventFilter(this);
}

// Buttons handle their own clicks and are kept out of the row's event filter. A new button in the
// row has to be added to this list, or the row would treat it as part of its surface.
bool SongCardWidget::isButton(const QObject* object) const
{
    for (const QWidget* button : {static_cast<const QWidget*>(m_batchBox), static_cast<const QWidget*>(m_hoverPlay),
                                  static_cast<const QWidget*>(m_hoverPlayPause), static_cast<const QWidget*>(m_heart),
                                  static_cast<const QWidget*>(m_download), static_cast<const QWidget*>(m_more)}) {
        if (object == button)
            return true;
    }
    return false;
}

// Walks the tree depth first and stops at buttons, so nothing inside them is watched either.
// Layouts and the opacity effect are children as well, but not widgets, and the cast skips them.
void SongCardWidget::watchDescendants(QWidget* widget)
{
    if (!widget || isButton(widget))
        return;
    widget->installEventFilter(this);
    for (QObject* child : widget->children()) {
        if (auto* w = qobject_cast<QWidget*>(child))
            watchDescendants(w);
    }
}

// --- binding ---------------------------------------------------------------

QString SongCardWidget::coverKeyFor(const MusicInfo& music, QString* address)
{
    const char* base = Theme::kApiBase ? Theme::kApiBase : "";
    // The last answer is kept because bind() asks for the same song twice, once directly and once
    // through loadCover(). The API base is part of the comparison by content, so an address built
    // on an old base isn't used again.
    if (m_keyValid && music.id == m_keyId && music.coverUrl == m_keyCoverUrl
        && std::strcmp(base, m_keyApiBase.constData()) == 0) {
        if (address)
            *address = m_keyAddress;
        return m_key;
    }
    QString resolved;
    // The song's own cover address wins; without one, the address is built from the id, so id 7
    // gives the base followed by "/api/music/cover/7". With neither an address nor an id of 1 or
    // more, address and key stay empty and the placeholder is shown.
    if (!music.coverUrl.isEmpty())
        resolved = CoverCache::resolveCoverUrl(music.coverUrl);
    else if (music.id >= 1)
        resolved = QStringLiteral("%1/api/music/cover/%2").arg(QString::fromUtf8(base)).arg(music.id);
    QString key;
    if (!resolved.isEmpty())
        key = CoverCache::musicIdFromCoverUrl(resolved);
    // An address that yields no id of its own falls back to the song's id as the key.
    if (key.isEmpty() && music.id >= 1)
        key = QString::number(music.id);

    m_keyValid = true;
    m_keyId = music.id;
    m_keyCoverUrl = music.coverUrl;
    m_keyApiBase = QByteArray(base);
    m_keyAddress = resolved;
    m_key = key;
    if (address)
        *address = resolved;
    return key;
}

// Puts a song into the card, with `row` counted from 0. When the compared fields and the cover key
// match what is shown, just the number is brought up to date, which spares the icons and the cover
// on a repeated bind.
void SongCardWidget::bind(const MusicInfo& music, int row)
{
    const QString key = coverKeyFor(music, nullptr);
    // The key comparison also catches a card that comes back from the pool. prepareForPool()
    // empties the pending key, so even the same song, if it has a key, takes the full path and
    // gets its cover loaded again.
    if (m_music.id == music.id && m_music.coverUrl == music.coverUrl && m_music.localPath == music.localPath
        && m_music.maxQuality == music.maxQuality && m_music.playable == music.playable && m_pendingCoverKey == key) {
        if (row != m_row) {
            m_row = row;
            updateIndexColumn();
        }
        return;
    }

    m_row = row;
    // Cut before anything else changes, so that a cover still on its way for the previous song
    // can't land on this one.
    disconnect(m_coverConnection);
    m_coverConnection = {};
    m_pendingCoverKey.clear();
    // The hover belonged to the previous song. If the pointer is still over the card, the next
    // enter event sets it again.
    if (m_hovered) {
        m_hovered = false;
        updateHoverOverlays();
        update();
    }
    m_music = music;

    // Playable songs need no effect at all, so it is switched on just for the dimmed ones.
    m_opacity->setOpacity(m_music.playable ? 1.0 : kUnplayableOpacity);
    m_opacity->setEnabled(!m_music.playable);
    setToolTip(m_music.playable ? QString() : I18n::text("musicNotPlayable"));
    m_title->setText(m_music.title);
    m_artist->setText(m_music.artist);
    updateLocalMusicBadge(m_localBadge, !m_music.localPath.isEmpty(), isDark());
    updateLrcBadge();
    updateQualityBadge();
    updateDownloadIcon();
    updateSecondaryColumn();
    // In task mode the duration label carries the download status, so the song's length must not
    // be written over it.
    if (m_downloadTaskMode)
        updateDownloadTaskUi();
    else
        m_duration->setText(formatDuration(m_music.duration));
    loadCover();
    updateIndexColumn();
}

// Ends what still ties the card to its song: a cover on its way, a held fetch, a half-finished
// batch click and the hover. The song's data and texts stay until the next bind().
void SongCardWidget::prepareForPool()
{
    disconnect(m_coverConnection);
    m_coverConnection = {};
    m_pendingCoverKey.clear();
    m_coverFetchWaiting = false;
    m_heldCoverAddress.clear();
    m_batchClickArmed = false;
    if (m_hovered) {
        m_hovered = false;
        updateHoverOverlays();
        update();
    }
}

// Shows the cover from the cache if it is there. Otherwise the placeholder goes up first and the
// cover is fetched, or, while fetches are held, its address is kept for requestHeldCover().
void SongCardWidget::loadCover()
{
    disconnect(m_coverConnection);
    m_coverConnection = {};
    m_coverFetchWaiting = false;
    m_heldCoverAddress.clear();
    QString address;
    const QString key = coverKeyFor(m_music, &address);
    // Noted even when it is empty, because the next bind() compares against it.
    m_pendingCoverKey = key;
    if (address.isEmpty() || key.isEmpty()) {
        showCoverPlaceholder();
        return;
    }
    CoverCache* cache = CoverCache::instance();
    const QPixmap cached = cache->get(key);
    if (!cached.isNull()) {
        showCover(cached);
        return;
    }
    showCoverPlaceholder();
    if (m_coverFetchHeld) {
        m_heldCoverAddress = address;
        m_coverFetchWaiting = true;
        return;
    }
    // The signal reports covers by key and other cards fetch through the same cache, so a cover
    // with a different key is ignored. Connecting before the fetch makes sure that a signal sent
    // during the call isn't missed.
    m_coverConnection = connect(cache, &CoverCache::coverLoaded, this, [this, key](const QString& loaded, const QPixmap& pixmap) {
        if (loaded != key || pixmap.isNull())
            return;
        showCover(pixmap);
    });
    cache->fetchCover(key, address);
}

// Starts the fetch that loadCover() put off, and does nothing if none is waiting. Clearing the
// flag first makes a second call harmless.
void SongCardWidget::requestHeldCover()
{
    if (!m_coverFetchWaiting)
        return;
    m_coverFetchWaiting = false;
    const QString key = m_pendingCoverKey;
    const QString address = m_heldCoverAddress;
    m_heldCoverAddress.clear();
    if (key.isEmpty() || address.isEmpty())
        return;
    CoverCache* cache = CoverCache::instance();
    // Looked up again, as another card may have brought the same cover into the cache while this
    // one waited.
    const QPixmap cached = cache->get(key);
    if (!cached.isNull()) {
        showCover(cached);
        return;
    }
    // No old connection is lost by this assignment: loadCover() cut the previous one and returned
    // before making a new one when it held the fetch.
    m_coverConnection = connect(cache, &CoverCache::coverLoaded, this, [this, key](const QString& loaded, const QPixmap& pixmap) {
        if (loaded != key || pixmap.isNull())
            return;
        showCover(pixmap);
    });
    cache->fetchCover(key, address);
}

void SongCardWidget::showCover(const QPixmap& pixmap)
{
    m_cover->setPixmap(scaledCover(pixmap, devicePixelRatioF()));
}

void SongCardWidget::showCoverPlaceholder()
{
    m_cover->setPixmap(coverPlaceholder(devicePixelRatioF()));
}

void SongCardWidget::setDisplayMode(DisplayMode mode)
{
    m_displayMode = mode;
    updateSecondaryColumn();
}

QString SongCardWidget::secondaryColumnText() const
{
    // Album, and a mode without a case of its own, end at the shared return below, where an empty
    // album name becomes a dash.
    switch (m_displayMode) {
    case UploadTime:
        return formatRelativeUploadTime(m_music.uploadTime);
    case PlayCount:
        return formatPlayCountText(m_music.playCount);
    case Album:
        break;
    }
    return m_music.album.isEmpty() ? QStringLiteral("—") : m_music.album;
}

void SongCardWidget::updateSecondaryColumn()
{
    m_secondaryText = secondaryColumnText();
    m_secondary->setText(m_secondaryText);
}

// Widths below the minimum are raised to it: 10 becomes 24, while 60 stays 60.
void SongCardWidget::setDurationColumnWidth(int width)
{
    m_duration->setFixedWidth(qMax(width, kMinDurationWidth));
}

// --- state setters -------------------------------------------------------------

void SongCardWidget::setPlaying(bool playing)
{
    if (m_playing == playing)
        return;
    m_playing = playing;
    updateIndexColumn();
    // The badge's colour is fitted to the fill beneath it, and that fill changes with the playing
    // state.
    updateQualityBadge();
}

void SongCardWidget::setPaused(bool paused)
{
    if (m_paused == paused)
        return;
    m_paused = paused;
    // Redraws the play/pause icon if it is on screen. If it isn't, nothing is lost, because the
    // icon is chosen again whenever the button appears.
    updateHoverOverlays();
    update();
}

void SongCardWidget::setFavorited(bool favorited)
{
    if (m_favorited == favorited)
        return;
    m_favorited = favorited;
    // In task mode this button shows the cancel cross, so the new state is just stored.
    // updateDownloadTaskUi() draws the heart when the mode ends.
    if (!m_downloadTaskMode)
        updateHeartIcon();
}

void SongCardWidget::setDownloaded(bool downloaded)
{
    if (m_downloaded == downloaded)
        return;
    m_downloaded = downloaded;
    updateDownloadIcon();
}

void SongCardWidget::setRemoveMode(bool on)
{
    if (m_removeMode == on)
        return;
    m_removeMode = on;
    if (!m_downloadTaskMode)
        updateHeartIcon();
}

void SongCardWidget::setShowDownloadButton(bool show)
{
    if (m_showDownloadButton == show)
        return;
    m_showDownloadButton = show;
    applyDownloadButtonVisibility();
}

void SongCardWidget::setDownloadTaskMode(bool on)
{
    if (m_downloadTaskMode == on)
        return;
    // The flag has to be set before the updates, which read it to decide what to show.
    m_downloadTaskMode = on;
    setCursor(on ? Qt::ArrowCursor : Qt::PointingHandCursor);
    updateDownloadTaskUi();
    updateHoverOverlays();
    update();
}

void SongCardWidget::setBatchMode(bool on)
{
    if (m_batchMode == on)
        return;
    m_batchMode = on;
    // A press made before the switch must not count as a batch click when the button is released
    // after it.
    m_batchClickArmed = false;
    m_batchBox->setVisible(on);
    m_more->setEnabled(!on);
    setCursor(on ? Qt::ArrowCursor : Qt::PointingHandCursor);
    // Brings up the box when the mode starts, and the number or the note again when it ends.
    updateIndexColumn();
}

void SongCardWidget::setBatchChecked(bool checked)
{
    if (m_batchChecked == checked)
        return;
    m_batchChecked = checked;
    updateBatchBox();
    update();
}

void SongCardWidget::setHover(bool hovered)
{
    setHovered(hovered);
}

void SongCardWidget::setHovered(bool hovered)
{
    if (m_hovered == hovered)
        return;
    m_hovered = hovered;
    updateHoverOverlays();
    update();
}

// The values are stored in any mode but drawn in task mode alone, so the state may be set before
// the mode is switched on.
void SongCardWidget::setDownloadTaskState(bool active, qint64 received, qint64 total, const QString& failure)
{
    m_taskActive = active;
    m_received = received;
    m_total = total;
    m_taskFailure = failure;
    if (m_downloadTaskMode)
        updateDownloadTaskUi();
}

// --- parts -------------------------------------------------------------------

void SongCardWidget::updateIndexColumn()
{
    // Batch mode wins over the playing note, and the note over the number. A label holds either
    // text or a pixmap, so setting one replaces the other. Rows count from 0, so row 0 shows "1".
    if (m_batchMode) {
        m_indexLabel->clear();
        m_indexLabel->hide();
        m_batchBox->show();
        updateBatchBox();
    } else if (m_playing) {
        m_indexLabel->setPixmap(Icons::renderNamed("Music", 22, accentMark(isDark(), true)));
    } else {
        m_indexLabel->setText(QString::number(m_row + 1));
    }
    // Comes last, since it has the final say on whether the label or a hover button is visible.
    updateHoverOverlays();
    update();
}

void SongCardWidget::placeHoverButtons()
{
    // With a column of 40 × 60 and a button side of 28, the buttons land at (6, 16).
    const QPoint at((m_indexColumn->width() - kHoverButtonSide) / 2, (m_indexColumn->height() - kHoverButtonSide) / 2);
    m_hoverPlay->move(at);
    m_hoverPlayPause->move(at);
}

// Outside batch mode exactly one of the number label, the play button and the play/pause button is
// left visible. In batch mode the box owns the column, and updateIndexColumn() has already hidden
// the label.
void SongCardWidget::updateHoverOverlays()
{
    placeHoverButtons();
    if (m_batchMode) {
        m_hoverPlay->hide();
        m_hoverPlayPause->hide();
        return;
    }
    const bool hovered = m_hovered && !m_downloadTaskMode;
    const bool showPlay = hovered && !m_playing;
    const bool showPlayPause = hovered && m_playing;
    if (showPlayPause)
        m_hoverPlayPause->setIcon(iconOf(m_paused ? "Play" : "Pause", kHoverButtonSide, accentMark(isDark(), true)));
    m_hoverPlay->setVisible(showPlay);
    m_hoverPlayPause->setVisible(showPlayPause);
    m_indexLabel->setVisible(!showPlay && !showPlayPause);
}

void SongCardWidget::updateHoverButtonIcons()
{
    // Over a hovered row (the playing one for play/pause).
    const bool dark = isDark();
    // The hover colours are the ones paintEvent() lays under a hovered row, here put over the
    // resting fill to find an accent that can be read on the result. Keep both places in step.
    const QColor hovered = ReadableColour::on(
        kAccent,
        ReadableColour::over(dark ? QColor(166, 209, 244, 18) : QColor(255, 255, 255, 190), rowSurface(dark, false)),
        ReadableColour::kDisabledText);
    m_hoverPlay->setIcon(iconOf("Play", kHoverButtonSide, hovered));
    m_hoverPlayPause->setIcon(iconOf(m_paused ? "Play" : "Pause", kHoverButtonSide, accentMark(dark, true)));
}

void SongCardWidget::updateQualityBadge()
{
    const AudioQuality::Tier tier = AudioQuality::tierFromApiQuality(m_music.maxQuality);
    if (tier == AudioQuality::Undetermined) {
        m_qualityBadge->hide();
        return;
    }
    const bool dark = isDark();
    // Rebinding mostly meets the badge it already shows.
    const int shown = int(tier) * 4 + (dark ? 1 : 0) + (m_playing ? 2 : 0);
    // The number packs tier, playing state and look together, so a change in any of them shows.
    // Tier value 3 on a playing row in the dark look gives 3 × 4 + 2 + 1 = 15. applyTheme() resets
    // the stored number to -1.
    if (shown == m_shownQualityBadge) {
        m_qualityBadge->show();
        return;
    }
    m_shownQualityBadge = shown;
    QColor color = AudioQuality::tierColor(tier, dark);
    if (!color.isValid())
        color = dark ? QColor(244, 246, 255, 200) : QColor(33, 37, 41, 190);
    // The label sits on the badge's own box, filled with its colour at 0.15.
    color = ReadableColour::on(color, rowSurface(dark, m_playing), ReadableColour::kText, 0.15);
    QPixmap pixmap = Icons::renderResourceHeight(
        QStringLiteral(":/icons/%1.svg").arg(AudioQuality::tierIconName(tier)), 16, color);
    // If the tier's own icon can't be rendered, the HQ icon takes its place in the same colour.
    if (pixmap.isNull())
        pixmap = Icons::renderResourceHeight(QStringLiteral(":/icons/HQ.svg"), 16, color);
    m_qualityBadge->setPixmap(pixmap);
    // The pixmap counts device pixels, but the label needs logical ones: 60 × 32 at a ratio of 2
    // makes a label of 30 × 16.
    const QSizeF size = pixmap.deviceIndependentSize();
    m_qualityBadge->setFixedSize(int(std::lround(size.width())), int(std::lround(size.height())));
    m_qualityBadge->setToolTip(AudioQuality::tierTooltip(tier, AudioQuality::ProbeResult()));
    m_qualityBadge->show();
}

void SongCardWidget::updateLrcBadge()
{
    m_lrcBadge->setVisible(m_music.hasLyrics);
    // The icon and its colour depend on neither the song nor the look, so they are set once, the
    // first time a song with lyrics is shown.
    if (!m_music.hasLyrics || m_lrcBadgeStyled)
        return;
    m_lrcBadgeStyled = true;
    m_lrcBadge->setPixmap(Icons::renderNamed("DesktopLyric2", 14, QColor(0xF0, 0x5E, 0x7A)));
    m_lrcBadge->setToolTip(I18n::text("hasLyrics"));
}

void SongCardWidget::applyDownloadButtonVisibility()
{
    // In a list that offers downloads, a local row keeps the button's place
    // empty, so its columns stay where the other rows' are.
    QSizePolicy policy = m_download->sizePolicy();
    // In a list without downloads the hidden button gives up its place, so no gap is left between
    // heart and duration.
    policy.setRetainSizeWhenHidden(m_showDownloadButton && !m_downloadTaskMode);
    m_download->setSizePolicy(policy);
    m_download->setVisible(m_showDownloadButton && m_music.localPath.isEmpty() && !m_downloadTaskMode);
}

void SongCardWidget::updateDownloadIcon()
{
    const int shown = (m_downloaded ? 2 : 0) + (isDark() ? 1 : 0);
    // Even with the right icon in place the visibility must be worked out again, because the new
    // song may be a local one. The number runs from 0 to 3: a downloaded song in the light look
    // gives 2.
    if (shown == m_shownDownloadIcon) {
        applyDownloadButtonVisibility();
        return;
    }
    m_shownDownloadIcon = shown;
    if (m_downloaded) {
        // The done mark's green, moved in lightness where a row would wash it
        // out (the playing row's accent fill over the page is the hardest in
        // either look); the button is off, and the mark shows as it is, not
        // greyed.
        const QColor playingRow = rowSurface(isDark(), true);
        const QPixmap done = Icons::renderNamed("DownloadDone", kActionIconSide,
                                                ReadableColour::on(QColor(0x4C, 0xAF, 0x50), playingRow));
        QIcon icon(done);
        icon.addPixmap(done, QIcon::Disabled);
        m_download->setIcon(icon);
    }
    else
        m_download->setIcon(iconOf("Download", kActionIconSide, ink(200, isDark())));
    m_download->setEnabled(!m_downloaded);
    applyDownloadButtonVisibility();
}

// Remove mode wins over the favourite state. Callers keep this out of task mode, where it would
// replace the cancel cross.
void SongCardWidget::updateHeartIcon()
{
    const bool dark = isDark();
    if (m_removeMode)
        m_heart->setIcon(iconOf("Delete", kActionIconSide, ink(200, dark)));
    else if (m_favorited)
        m_heart->setIcon(iconOf("Favorite", kActionIconSide, QColor(0xFF, 0x45, 0x45)));
    else
        m_heart->setIcon(iconOf("FavoriteBorder", kActionIconSide, ink(120, dark)));
}

void SongCardWidget::updateMoreIcon()
{
    const bool dark = isDark();
    m_more->setIcon(iconOf("More", kActionIconSide, ink(dark ? 165 : 140, dark)));
}

// Works in both directions: outside task mode it gives the second column, the heart and the
// duration back to the song, and in task mode it fills them with the state of the download. A
// failure outranks an active transfer, and a task with neither counts as queued.
void SongCardWidget::updateDownloadTaskUi()
{
    I18n* i18n = I18n::instance();
    if (!m_downloadTaskMode) {
        m_taskPanel->hide();
        m_secondary->show();
        applyDownloadButtonVisibility();
        m_heart->setToolTip(QString());
        m_heart->show();
        updateHeartIcon();
        updateSecondaryColumn();
        m_duration->setText(formatDuration(m_music.duration));
        return;
    }
    m_secondary->hide();
    m_taskPanel->show();
    m_download->hide();
    m_heart->setIcon(iconOf("Close", kActionIconSide, ink(200, isDark())));
    m_heart->setToolTip(i18n->tr(QStringLiteral("cancelDownload")));
    m_heart->show();

    m_taskLabel->setToolTip(QString());
    if (!m_taskFailure.isEmpty()) {
        m_progress->setRange(0, 100);
        m_progress->setValue(0);
        m_taskLabel->setText(m_taskFailure);
        m_taskLabel->setToolTip(m_taskFailure.toHtmlEscaped());
        m_duration->setText(i18n->tr(QStringLiteral("downloadFailedStatus")));
    } else if (m_taskActive) {
        const QString status = i18n->tr(QStringLiteral("downloadingStatus"));
        m_duration->setText(status);
        if (m_total < 1) {
            // A range from 0 to 0 is Qt's busy indicator, used while the total size isn't known.
            // The label then shows the received amount without a percentage.
            m_progress->setRange(0, 0);
            m_taskLabel->setText(formatBytesText(m_received) + QStringLiteral(" · ") + status);
        } else {
            const int percent = downloadPercent(m_received, m_total);
            m_progress->setRange(0, 100);
            // The bar ignores values outside its range, so without the bound a percentage above
            // 100 would leave it where it stood. The label, for 524288 of 2097152 bytes, reads
            // "512.0 KiB / 2.0 MiB (25%)".
            m_progress->setValue(qBound(0, percent, 100));
            m_taskLabel->setText(QStringLiteral("%1 / %2 (%3%)")
                                     .arg(formatBytesText(m_received), formatBytesText(m_total))
                                     .arg(percent));
        }
    } else {
        m_progress->setRange(0, 100);
        m_progress->setValue(0);
        m_taskLabel->setText(i18n->tr(QStringLiteral("downloadWaiting")));
        m_duration->setText(i18n->tr(QStringLiteral("downloadQueued")));
    }
}

void SongCardWidget::updateBatchBox()
{
    const double dpr = devicePixelRatioF();
    // The box is drawn in logical units of 22 × 22 on a pixmap of device size, 33 × 33 at a ratio
    // of 1.5, so it stays sharp on scaled screens.
    const int side = int(std::lround(kBatchBoxSide * dpr));
    QPixmap box(side, side);
    box.setDevicePixelRatio(dpr);
    box.fill(Qt::transparent);
    {
        // The painter lives in its own block so that it has finished with the pixmap before the
        // icon is made from it.
        QPainter painter(&box);
        painter.setRenderHint(QPainter::Antialiasing, true);
        if (m_batchChecked) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(kAccent);
            painter.drawRoundedRect(QRectF(0.5, 0.5, 21, 21), 6, 6);
            const double s = 18.0;
            QPainterPath tick;
            // The tick is laid out as fractions of a square of 18 and moved in by 2, so its first
            // point ends up at (5.96, 11.36) inside the box of 22.
            tick.moveTo(0.22 * s, 0.52 * s);
            tick.lineTo(0.42 * s, 0.72 * s);
            tick.lineTo(0.78 * s, 0.30 * s);
            QPen pen(Qt::white, s / 7.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
            painter.setPen(pen);
            painter.setBrush(Qt::NoBrush);
            painter.translate(2, 2);
            painter.drawPath(tick);
        } else {
            const bool dark = isDark();
            QPen pen(dark ? QColor(244, 246, 255, 150) : QColor(33, 37, 41, 130), 1.6, Qt::SolidLine, Qt::SquareCap,
                     Qt::BevelJoin);
            painter.setPen(pen);
            painter.setBrush(Qt::NoBrush);
            // The inset of 0.8 is half the pen's width, so the outer edge of the line runs exactly
            // along 0 and 22 and isn't clipped.
            painter.drawRoundedRect(QRectF(0.8, 0.8, 20.4, 20.4), 6, 6);
        }
    }
    m_batchBox->setIcon(QIcon(box));
    m_batchBox->setIconSize(QSize(kBatchBoxSide, kBatchBoxSide));
    m_batchBox->setToolTip(I18n::text("batchRowHint"));
}

// Brings colours, icons and badges into line with the current look. Sheets cover the texts, but
// icons are pixmaps with the colour baked in and have to be rendered again.
void SongCardWidget::applyTheme()
{
    const bool dark = isDark();
    // These remember which picture is on show; without the reset an update could take an icon from
    // before the change as still valid.
    m_shownQualityBadge = -1;
    m_shownDownloadIcon = -1;
    // Only the sheets of the other look are set again: each set repolishes.
    setStyleSheetIfChanged(
        m_indexLabel,
        QStringLiteral("color: %1; font-size: 14px; font-weight: 700; background: transparent;").arg(faintColor(dark)));
    setStyleSheetIfChanged(
        m_title,
        QStringLiteral("color: %1; font-size: 16px; font-weight: 500; background: transparent;").arg(textColor(dark)));
    setStyleSheetIfChanged(
        m_artist, QStringLiteral("color: %1; font-size: 13px; background: transparent;").arg(mutedColor(dark)));
    const QString muted13 = QStringLiteral("color: %1; font-size: 13px; background: transparent;").arg(mutedColor(dark));
    setStyleSheetIfChanged(m_secondary, muted13);
    setStyleSheetIfChanged(m_duration, muted13);
    setStyleSheetIfChanged(
        m_taskLabel, QStringLiteral("color: %1; font-size: 12px; background: transparent;").arg(mutedColor(dark)));
    const QString action = QStringLiteral("QPushButton { background: transparent; border: none; border-radius: 8px; }"
                                          " QPushButton:hover { background: rgba(22, 119, 184, 0.15); }");
    setStyleSheetIfChanged(m_heart, action);
    setStyleSheetIfChanged(m_more, action);
    // A finished download disables the button, and the hover fill is limited to the enabled state
    // so the done mark doesn't react like something to click.
    setStyleSheetIfChanged(m_download,
                           QStringLiteral("QPushButton { background: transparent; border: none; border-radius: 8px; }"
                                          " QPushButton:hover:enabled { background: rgba(22, 119, 184, 0.15); }"
                                          " QPushButton:disabled { background: transparent; }"));
    const QString bare = QStringLiteral("QPushButton { background: transparent; border: none; }");
    setStyleSheetIfChanged(m_hoverPlay, bare);
    setStyleSheetIfChanged(m_hoverPlayPause, bare);
    setStyleSheetIfChanged(m_batchBox, bare);
    setStyleSheetIfChanged(
        m_progress,
        QStringLiteral("QProgressBar { background: %1; border: none; border-radius: 4px; }"
                       " QProgressBar::chunk { background: %2; border-radius: 4px; }")
            .arg(dark ? QStringLiteral("#3a3a3a") : QStringLiteral("#e8e8e8"), ThemePalette::kButton));

    // In task mode the heart is the cancel button, so the whole task display is refreshed and the
    // heart icon left alone.
    if (m_downloadTaskMode) {
        updateDownloadTaskUi();
    } else {
        updateHeartIcon();
        updateDownloadIcon();
    }
    updateMoreIcon();
    updateHoverButtonIcons();
    updateBatchBox();
    updateLocalMusicBadge(m_localBadge, !m_music.localPath.isEmpty(), dark);
    updateLrcBadge();
    updateQualityBadge();
    // The number takes its new colour from the sheet, but the playing note is a pixmap and must be
    // drawn again. In batch mode the label is hidden and stays empty.
    if (m_playing && !m_batchMode)
        m_indexLabel->setPixmap(Icons::renderNamed("Music", 22, accentMark(isDark(), true)));
    update();
}

void SongCardWidget::onLiquidGlassProgress(double progress)
{
    m_glassProgress = progress;
    // At 0 paintEvent() takes the plain branch and doesn't use the glass, so it is cleared here.
    if (progress <= 0.0)
        m_glass.clear();
    update();
}

// --- events --------------------------------------------------------------------

void SongCardWidget::scheduleHoverCheck()
{
    // A child also reports a leave when the pointer just moves to another part of the same row.
    // The check therefore waits for the next turn of the event loop and asks what really lies
    // under the cursor. With the card as context, the timer does nothing once the card is gone.
    QTimer::singleShot(0, this, [this] {
        QWidget* under = QApplication::widgetAt(QCursor::pos());
        setHovered(under && (under == this || isAncestorOf(under)));
    });
}

void SongCardWidget::handleDoubleClick(QEvent* event)
{
    event->accept();
    activate();
}

void SongCardWidget::setKeyboardCurrent(bool current)
{
    if (current == m_keyboardCurrent)
        return;
    m_keyboardCurrent = current;
    update();
}

// Plays the song through the callback, or tells the user that it can't be played. A playable song
// without a callback set does nothing.
void SongCardWidget::activate()
{
    if (m_music.playable) {
        if (const auto callback = onPlay)
            callback(MusicInfo(m_music));
        return;
    }
    Toast::show(window() ? window() : this, I18n::text("musicNotPlayable"), Toast::Info,
                kToastMs);
}

// Sees the events of the card and of its watched children before they do. Returning true ends an
// event here; otherwise it goes on to the widget and, if ignored there, climbs to the parent and
// passes through this filter again.
bool SongCardWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (isButton(watched))
        return false;
    switch (event->type()) {
    case QEvent::Resize:
        // The number column gets its height from the layout: the hover
        // buttons stay centred in it.
        if (watched == m_indexColumn)
            placeHoverButtons();
        break;
    case QEvent::MouseButtonPress:
        // A press on a child passes through here at each stop on its way up. The earlier stops
        // store false and the last one, at the card itself, stores true, so a press that a child
        // accepts never arms the click.
        if (m_batchMode && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
            m_batchClickArmed = (watched == this);
        break;
    case QEvent::MouseButtonRelease:
        if (!m_batchMode)
            break;
        if (m_batchClickArmed && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            // Disarmed before the callback runs, so that one click toggles the row just once even
            // if the handler lets further events in.
            m_batchClickArmed = false;
            if (const auto callback = onBatchToggle)
                callback(MusicInfo(m_music));
            return true;
        }
        m_batchClickArmed = false;
        break;
    case QEvent::Enter:
        // The card's own enter event is left to enterEvent(), which also checks for batch mode.
        if (watched != this)
            setHovered(true);
        break;
    case QEvent::Leave:
        scheduleHoverCheck();
        break;
    case QEvent::ContextMenu:
        // The row has no menu of its own in batch mode; outside it the event goes on to
        // contextMenuEvent().
        if (m_batchMode) {
            event->accept();
            return true;
        }
        break;
    case QEvent::MouseButtonDblClick:
        // Without an onPlay callback the double click isn't taken and stays available to the
        // widgets further up.
        if (!m_batchMode && onPlay && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            handleDoubleClick(event);
            return true;
        }
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void SongCardWidget::enterEvent(QEnterEvent* event)
{
    if (!m_batchMode)
        setHovered(true);
    QWidget::enterEvent(event);
}

void SongCardWidget::leaveEvent(QEvent* event)
{
    setHovered(false);
    QWidget::leaveEvent(event);
}

void SongCardWidget::mouseDoubleClickEvent(QMouseEvent* event)
{
    // A quick double click toggles a batch row once, not twice: the second press arrives as this
    // event, which arms nothing, so the second release has no effect.
    if (m_batchMode) {
        event->accept();
        return;
    }
    if (onPlay && event->button() == Qt::LeftButton) {
        handleDoubleClick(event);
        return;
    }
    QWidget::mouseDoubleClickEvent(event);
}

void SongCardWidget::contextMenuEvent(QContextMenuEvent* event)
{
    // Accepted in batch mode too, so that the request doesn't travel on to the list and open a
    // menu there.
    event->accept();
    if (m_batchMode)
        return;
    if (const auto callback = onContextMenu)
        callback(MusicInfo(m_music), event->globalPos());
}

void SongCardWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    QRect r = m_content ? m_content->geometry() : QRect();
    // Before the first layout pass the content may have no valid geometry yet; the whole card is
    // used then.
    if (!r.isValid())
        r = rect();
    QPainterPath path;
    path.addRoundedRect(QRectF(r.x() + 0.5, r.y() + 0.5, r.width() - 1, r.height() - 1), 12, 12);

    const bool dark = isDark();
    QColor base;
    // Playing outranks hover, and hover is ignored in batch mode. A checked batch row then
    // replaces whichever fill was chosen with a weaker accent.
    if (m_playing) {
        base = kAccent;
        base.setAlpha(56);
    } else if (!m_batchMode && m_hovered) {
        base = dark ? QColor(166, 209, 244, 18) : QColor(255, 255, 255, 190);
    } else {
        base = dark ? QColor(25, 38, 58, 70) : QColor(255, 255, 255, 85);
    }
    QColor fill = base;
    if (m_batchMode && m_batchChecked) {
        fill = kAccent;
        fill.setAlpha(40);
    }

    const double g = m_glassProgress;
    // Between 0 and 1 the glass fades over the plain fill: at 0.4 the fill is laid in full and the
    // glass goes on top at 40 percent opacity. At 1 the fill is left out and used just when the
    // glass reports that it wasn't painted.
    if (g > 0.0) {
        // Under a fading glass the plain fill shows through; it is laid once,
        // also when the glass could not be painted.
        const bool filled = g < 1.0;
        if (filled)
            painter.fillPath(path, fill);
        painter.save();
        painter.setOpacity(g);
        // The row's place in window coordinates, which tells the glass which part of the backdrop
        // lies behind it.
        const QRectF source(QPointF(mapTo(window(), r.topLeft())), QSizeF(r.size()));
        const bool painted = m_glass.paint(painter, QRectF(r), LiquidGlass::shellBackdrop(this), source, 12.0, dark);
        painter.restore();
        if (painted) {
            // Glass replaces the coloured fill, so the row's state is shown by a light accent tint
            // instead, in the same order of precedence.
            int tint = 0;
            if (m_batchMode && m_batchChecked)
                tint = 38;
            else if (m_playing)
                tint = 34;
            else if (m_hovered)
                tint = 20;
            if (tint > 0) {
                QColor t = kAccent;
                t.setAlpha(tint);
                painter.fillPath(path, t);
            }
        } else if (!filled) {
            painter.fillPath(path, fill);
        }
    } else {
        painter.fillPath(path, fill);
    }

    QColor border(128, 166, 205, 14);
    double width = 1.0;
    if (m_batchMode && m_batchChecked) {
        border = kAccent;
        border.setAlpha(150);
        width = 2.0;
    } else if (m_playing || (!m_batchMode && m_hovered)) {
        border = kAccent;
        border.setAlpha(120);
    }
    // The border line along P, `width` wide, filled as the ring between P
    // grown and shrunk by half the width: the same pixels as stroking P with
    // that pen, at a fraction of the stroker's cost on this hot path.
    const QRectF line(r.x() + 0.5, r.y() + 0.5, r.width() - 1, r.height() - 1);
    // For a checked row the width is 2 and half is 1, so the outer outline has a corner radius of
    // 13 and the inner one 11.
    const double half = width / 2.0;
    QPainterPath ring;
    ring.addRoundedRect(line.adjusted(-half, -half, half, half), 12 + half, 12 + half);
    ring.addRoundedRect(line.adjusted(half, half, -half, -half), 12 - half, 12 - half);
    // With the odd-even rule the area inside both outlines counts as outside, so just the ring
    // between them is filled.
    ring.setFillRule(Qt::OddEvenFill);
    painter.fillPath(ring, border);
    // Painted last so that neither fill nor border covers the focus ring.
    if (m_keyboardCurrent)
        FocusRing::paint(painter, QRectF(r), 12, dark);
}
