/*
 * Builds a playlist card whose cover, shades and hover look are painted by the card itself, while
 * the badge, description, play button and text lines are child widgets on top. A cover arrives
 * from the shared cache or by its signal, is kept as the source and is cropped to the current
 * side; until then a gradient placeholder stands in. Enter and leave events of both the card and
 * its cover area feed one hover flag, which decides child visibility and painting. The cover's
 * side in m_coverSize drives all geometry, so it must be set before positions are computed.
 */
#include "pages/browse/CoverListCard.h"

#include "app/DisplayFormat.h"
#include "app/Icons.h"
#include "app/ThemeManager.h"
#include "app/ThemePalette.h"
#include "i18n/I18n.h"
#include "library/CoverCache.h"

#include <QEnterEvent>
#include <QEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr double kRadius = 16.0;
// The description is cut to this many pixels once, in the constructor, whatever side the card gets
// later.
constexpr int kDescriptionElideWidth = 200;

} // namespace

CoverListCard::CoverListCard(const CoverListItemData& data, QWidget* parent)
    : QWidget(parent)
    , m_data(data)
    , m_description(data.description.trimmed())
{
    setObjectName(QStringLiteral("coverListCard"));
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_StyledBackground, true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_coverWidget = new QWidget(this);
    m_coverWidget->setObjectName(QStringLiteral("coverListCover"));
    // The cover area must draw no background of its own: it lies above the card's painting and
    // would hide the cover.
    m_coverWidget->setAttribute(Qt::WA_StyledBackground, false);
    m_coverWidget->installEventFilter(this);

    m_badge = new QLabel(m_coverWidget);
    // Mouse events pass through the badge to the cover area, so hovering or pressing it counts as
    // the cover.
    m_badge->setAttribute(Qt::WA_TransparentForMouseEvents);
    if (m_data.playCount < 1) {
        m_badge->hide();
    } else {
        auto* badgeLayout = new QHBoxLayout(m_badge);
        badgeLayout->setContentsMargins(0, 0, 0, 0);
        badgeLayout->setSpacing(4);
        auto* icon = new QLabel(m_badge);
        icon->setFixedSize(16, 16);
        icon->setPixmap(Icons::renderNamed("Play", 16, Qt::white));
        auto* count = new QLabel(countText(m_data.playCount), m_badge);
        count->setObjectName(QStringLiteral("coverListCount"));
        count->setStyleSheet(QStringLiteral("QLabel { color: #fff; font-size: 12px; font-weight: 700; }"));
        badgeLayout->addWidget(icon);
        badgeLayout->addWidget(count);
    }

    m_descriptionLabel = new QLabel(m_coverWidget);
    m_descriptionLabel->setObjectName(QStringLiteral("coverListDescription"));
    m_descriptionLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_descriptionLabel->setTextFormat(Qt::PlainText);
    m_descriptionLabel->setWordWrap(true);
    m_descriptionLabel->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    if (!m_description.isEmpty()) {
        m_descriptionLabel->setText(m_descriptionLabel->fontMetrics().elidedText(m_description, Qt::ElideRight,
                                                                                 kDescriptionElideWidth));
        // The 52 pixel right padding matches the play button, which starts 52 pixels from the
        // right edge, so the text ends where the button begins.
        m_descriptionLabel->setStyleSheet(QStringLiteral(
            "QLabel { color: #fff; font-size: 12px; padding: 40px 52px 12px 12px; background: transparent; }"));
    }
    m_descriptionLabel->hide();

    m_playButton = new QPushButton(m_coverWidget);
    m_playButton->setObjectName(QStringLiteral("coverListPlayBtn"));
    m_playButton->setFixedSize(42, 42);
    m_playButton->setCursor(Qt::PointingHandCursor);
    m_playButton->setIcon(QIcon(Icons::renderNamed("Play", 32, Qt::white)));
    m_playButton->setIconSize(QSize(32, 32));
    m_playButton->hide();
    connect(m_playButton, &QPushButton::clicked, this, [this] { Q_EMIT playClicked(m_data.id); });

    layout->addWidget(m_coverWidget);

    auto* dataWidget = new QWidget(this);
    dataWidget->setObjectName(QStringLiteral("coverListData"));
    auto* dataLayout = new QVBoxLayout(dataWidget);
    dataLayout->setContentsMargins(12, 12, 12, 12);
    dataLayout->setSpacing(4);
    m_titleLabel = new QLabel(m_data.title, dataWidget);
    m_titleLabel->setObjectName(QStringLiteral("coverListTitle"));
    m_titleLabel->setTextFormat(Qt::PlainText);
    m_titleLabel->setWordWrap(true);
    // Of the 88 pixels under the cover, 24 go to margins and 4 to spacing; a title of at most 44
    // leaves 16 for the second line.
    m_titleLabel->setMaximumHeight(44);
    const QString subtitle = m_data.subtitle.trimmed();
    m_subtitleLabel = new QLabel(subtitle.isEmpty() ? I18n::text("unknown") : subtitle,
                                 dataWidget);
    m_subtitleLabel->setObjectName(QStringLiteral("coverListSubtitle"));
    m_subtitleLabel->setTextFormat(Qt::PlainText);
    dataLayout->addWidget(m_titleLabel);
    dataLayout->addWidget(m_subtitleLabel);
    layout->addWidget(dataWidget);

    // m_coverSize already holds the start side from its member initialiser, so the placeholder or
    // a cached cover can be fitted before the sizes are set below.
    loadCover();
    applyTheme();
    m_coverSize = QSize(kStartSide, kStartSide);
    setFixedSize(kStartSide, kStartSide + kTextHeight);
    updateCoverGeometry();
    update();
}

QString CoverListCard::countText(int count)
{
    return formatCompactCount(count);
}

// Sizes the card from the grid's column width: 100 is raised to 120 and gives a card of 120 by
// 208, while 200 gives 200 by 288.
void CoverListCard::setCellWidth(int width)
{
    const int side = std::max(kMinSide, width);
    // Compared before m_coverSize is overwritten; an unchanged side skips the costly smooth
    // scaling.
    const bool changed = side != m_coverSize.height();
    // Set before the fixed sizes, because a resize event they cause runs updateCoverGeometry(),
    // which reads it.
    m_coverSize = QSize(side, side);
    setFixedWidth(side);
    setFixedHeight(side + kTextHeight);
    updateCoverGeometry();
    // A cover fitted at another side would be drawn scaled; fit it afresh
    // from what arrived (or from the cache), else paint the placeholder anew.
    if (changed) {
        if (m_source.isNull() && !m_coverKey.isEmpty())
            m_source = CoverCache::instance()->get(m_coverKey);
        if (m_source.isNull())
            paintPlaceholder();
        else
            fitCover();
    }
    update();
}

void CoverListCard::applyTheme()
{
    const bool dark = Theme::ThemeManager::instance()->isDarkMode();
    const QString title = ThemePalette::pageText(dark);
    const QString subtitle = dark ? QStringLiteral("rgba(244, 246, 255, 168)") : QStringLiteral("rgba(33,37,41,0.65)");
    m_titleLabel->setStyleSheet(QStringLiteral("QLabel { font-size: 16px; font-weight: 600; color: %1; }").arg(title));
    m_subtitleLabel->setStyleSheet(QStringLiteral("QLabel { font-size: 13px; color: %1; }").arg(subtitle));
    m_playButton->setStyleSheet(QStringLiteral(
        "QPushButton#coverListPlayBtn { background: rgba(255, 255, 255, 0.4); border: none; border-radius: 21px; }"
        "QPushButton#coverListPlayBtn:hover { background: rgba(255, 255, 255, 0.55); }"
        "QPushButton#coverListPlayBtn:pressed { background: rgba(255, 255, 255, 0.25); }"));
}

void CoverListCard::paintPlaceholder()
{
    const int s = m_coverSize.height();
    QPixmap pixmap(s, s);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The corners outside the rounded square stay transparent, and the clip set below also holds
    // the note icon inside it.
    path.addRoundedRect(QRectF(0, 0, s, s), kRadius, kRadius);
    QLinearGradient gradient(0, 0, s, s);
    gradient.setColorAt(0, QColor(0xFF, 0x8F, 0xA3));
    gradient.setColorAt(1, QColor(0x16, 0x77, 0xB8));
    p.fillPath(path, gradient);
    p.setClipPath(path);
    p.drawPixmap((s - 40) / 2, (s - 40) / 2, Icons::renderNamed("Music", 40, QColor(255, 255, 255, 140)));
    // Painting ends before the pixmap is assigned, so m_cover can share its data instead of
    // copying a surface still being painted on.
    p.end();
    m_cover = pixmap;
}

// Crops the centre square and scales it to the cover's side: a 300 by 200 source loses 50 pixels
// at the left and right, then the 200 square is scaled. m_source must not be null and stays
// uncropped for later sides.
void CoverListCard::fitCover()
{
    const int side = std::min(m_source.width(), m_source.height());
    const QPixmap square =
        m_source.copy((m_source.width() - side) / 2, (m_source.height() - side) / 2, side, side);
    m_cover = square.scaled(m_coverSize, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
}

void CoverListCard::loadCover()
{
    // Painted first so that m_cover is drawable on every path: an empty address, an empty key or a
    // fetch that brings nothing leaves the placeholder in place.
    paintPlaceholder();
    if (m_data.coverUrl.isEmpty())
        return;
    m_coverKey = CoverCache::musicIdFromCoverUrl(m_data.coverUrl);
    if (m_coverKey.isEmpty())
        return;
    CoverCache* cache = CoverCache::instance();
    const QPixmap cached = cache->get(m_coverKey);
    if (!cached.isNull()) {
        m_source = cached;
        fitCover();
        update();
        return;
    }
    // Keeps the card to one connection; on the first call the handle is empty and this does
    // nothing.
    disconnect(m_coverConnection);
    // Connected before the fetch starts, so a signal sent during fetchCover() is not missed.
    // Passing the card as context ends the connection when the card is destroyed.
    m_coverConnection = connect(cache, &CoverCache::coverLoaded, this, [this](const QString& key, const QPixmap& pixmap) {
        // The cache is shared, so its signal also reports covers of other cards; those and null
        // pixmaps are ignored.
        if (key != m_coverKey || pixmap.isNull())
            return;
        m_source = pixmap;
        fitCover();
        update();
    });
    cache->fetchCover(m_coverKey, m_data.coverUrl);
}

// Places the cover's children from m_coverSize alone. At a side of 160 the badge spans x 72 to
// 148, the description takes the lower 80 pixels, and the button spans 108 to 150 both ways, 10
// pixels short of the edges.
void CoverListCard::updateCoverGeometry()
{
    const int s = m_coverSize.height();
    m_coverWidget->setFixedSize(s, s);
    m_badge->setGeometry(s - 88, 10, 76, 22);
    m_descriptionLabel->setGeometry(0, s / 2, s, s / 2);
    m_playButton->setGeometry(s - 52, s - 52, 42, 42);
}

// Both the card and its cover area report entering, so the second report finds the flag set and
// returns without a repaint. A blank description keeps its label hidden even while hovered.
void CoverListCard::setHovered(bool hovered)
{
    if (hovered == m_hovered)
        return;
    m_hovered = hovered;
    m_playButton->setVisible(hovered);
    m_descriptionLabel->setVisible(hovered && !m_description.isEmpty());
    update();
}

void CoverListCard::endHover()
{
    if (!m_hovered)
        return;
    m_hovered = false;
    m_playButton->hide();
    m_descriptionLabel->hide();
    update();
}

void CoverListCard::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    updateCoverGeometry();
}

void CoverListCard::enterEvent(QEnterEvent* event)
{
    setHovered(true);
    QWidget::enterEvent(event);
}

void CoverListCard::leaveEvent(QEvent* event)
{
    endHover();
    QWidget::leaveEvent(event);
}

// Watches the cover area's own enter and leave. Moving onto the play button, a child of that area,
// sends the area no leave event, so the button does not vanish under the pointer. Events are only
// observed here, and the base class's answer is returned.
bool CoverListCard::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_coverWidget) {
        if (event->type() == QEvent::Enter)
            setHovered(true);
        else if (event->type() == QEvent::Leave)
            endHover();
    }
    return QWidget::eventFilter(watched, event);
}

// Opens on the press, not on the release. Presses on the cover area reach the card because a plain
// widget leaves them unaccepted, with the position already in card coordinates.
void CoverListCard::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        const QPoint pos = event->position().toPoint();
        // The button's parent is the cover area, so its corner is mapped to the card before
        // comparing; a press inside the visible button must not also open the playlist.
        const QRect button(m_playButton->mapTo(this, QPoint(0, 0)), m_playButton->size());
        if (!(m_playButton->isVisible() && button.contains(pos)))
            Q_EMIT clicked(m_data.id);
    }
    QWidget::mousePressEvent(event);
}

void CoverListCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const int w = width();
    const int h = height();
    const int s = m_coverSize.height();
    // The half-pixel inset centres the one-pixel pen on whole pixels: a width of 160 runs from 0.5
    // to 159.5.
    const QRectF outline(0.5, 0.5, w - 1, h - 1);
    const bool dark = Theme::ThemeManager::instance()->isDarkMode();

    const double progress = m_glass.progress();
    if (progress > 0.0 && progress < 1.0 && m_hovered)
        p.fillRect(QRect(0, 0, w, h), QColor(22, 119, 184, 18));
    // The result chooses the body fill below: over painted glass the hover brush has alpha 18,
    // while the light look without glass needs 150. Without hover the alpha is 0 and only the
    // outline shows.
    const bool glass = m_glass.paint(p, kRadius, dark);

    p.setPen(QPen(QColor(128, 180, 220, m_hovered ? 45 : 14), 1));
    if (glass)
        p.setBrush(QColor(255, 255, 255, m_hovered ? 18 : 0));
    else if (dark)
        p.setBrush(QColor(170, 215, 250, m_hovered ? 14 : 0));
    else
        p.setBrush(QColor(255, 255, 255, m_hovered ? 150 : 0));
    p.drawRoundedRect(outline, kRadius, kRadius);

    if (m_hovered) {
        QPainterPath body;
        body.addRoundedRect(outline, kRadius, kRadius);
        p.fillPath(body, glass ? QColor(22, 119, 184, 16) : QColor(22, 119, 184, 31));
    }

    const QRect coverRect(0, 0, s, s);
    QPainterPath coverPath;
    coverPath.addRoundedRect(QRectF(coverRect), kRadius, kRadius);
    // Arrived covers are square-cornered, so this clip rounds them and keeps both shades inside
    // the same shape.
    p.setClipPath(coverPath);
    p.drawPixmap(coverRect, m_cover);

    // Darkens the top behind the white badge: at a side of 160 it fades from alpha 76 to nothing
    // at y 48, and stays transparent below.
    QLinearGradient badgeShade(0, 0, 0, 0.3 * s);
    badgeShade.setColorAt(0, QColor(0, 0, 0, 76));
    badgeShade.setColorAt(1, QColor(0, 0, 0, 0));
    p.fillRect(coverRect, badgeShade);

    if (m_hovered && !m_description.isEmpty()) {
        // Runs upwards: at a side of 160 it starts at y 159 with alpha 153 and is gone at y 79, so
        // the upper half is untouched.
        QLinearGradient descriptionShade(0, s - 1, 0, (s - 1) / 2);
        descriptionShade.setColorAt(0, QColor(0, 0, 0, 153));
        descriptionShade.setColorAt(1, QColor(0, 0, 0, 0));
        p.fillRect(coverRect, descriptionShade);
    }

    // The ring's pen reaches past the clip path, which would otherwise trim its outer part.
    p.setClipping(false);
    if (m_hovered) {
        // Only the outline: the body's brush would wash over the cover.
        QPainterPath ring;
        ring.addRoundedRect(QRectF(0.5, 0.5, s - 1, s - 1), kRadius, kRadius);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(QColor(255, 183, 197, 90), 1.5));
        p.drawPath(ring);
    }
}
