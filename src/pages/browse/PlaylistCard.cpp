/*
 * Shows one playlist as a card: cover, count and play disc are painted by hand, while the name and
 * the context line are child labels. The hover animation runs m_hoverProgress between 0 and 1,
 * which drives the painting and helps a press choose between clicked and playClicked. loadCover
 * starts with a placeholder and swaps in the real cover once the cache has it. Font changes lead
 * to elideLabels, which cuts both texts anew and rebuilds the tool tip; event() then places that
 * tip.
 */
#include "pages/browse/PlaylistCard.h"

#include "app/Icons.h"
#include "app/PlainText.h"
#include "app/ThemeManager.h"
#include "i18n/I18n.h"
#include "library/CoverCache.h"

#include <QApplication>
#include <QEnterEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QScreen>
#include <QTextDocument>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kTextWidth = PlaylistCard::kCoverSide;
// The gap between the card and its tool tip.
constexpr int kToolTipGap = 4;

QLabel* makeTextLabel(const char* objectName, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(objectName));
    label->setTextFormat(Qt::PlainText);
    label->setFixedWidth(kTextWidth);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return label;
}

QPixmap placeholderCover()
{
    const int side = PlaylistCard::kCoverSide;
    QPixmap pixmap(side, side);
    // A new QPixmap has undefined content; without this fill the corners outside the rounded
    // square would show it.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    QLinearGradient gradient(0, 0, side, side);
    gradient.setColorAt(0, QColor(0x1C, 0x1F, 0x26));
    gradient.setColorAt(1, QColor(0x40, 0xC5, 0xF1));
    p.setPen(Qt::NoPen);
    p.setBrush(gradient);
    p.drawRoundedRect(QRect(0, 0, side, side), 14, 14);
    // The icon sits in the middle for a side of 160 (60 + 40 + 60); another kCoverSide needs other
    // numbers here.
    p.drawPixmap(QRect(60, 60, 40, 40), Icons::renderNamed("Music", 40, QColor(255, 255, 255, 176)));
    return pixmap;
}

} // namespace

PlaylistCard::PlaylistCard(const PlaylistInfo& info, QWidget* parent)
    : QWidget(parent)
    , m_info(info)
{
    setFixedSize(kWidth, kHeight);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // Built from the full texts, since the labels may show shortened ones.
    setAccessibleName(m_info.name + QStringLiteral(" · ") + metaText());

    setAttribute(Qt::WA_StyledBackground, false);

    m_hoverAnimation = new QPropertyAnimation(this, "hoverProgress", this);
    m_hoverAnimation->setDuration(kHoverAnimationMs);
    m_hoverAnimation->setEasingCurve(QEasingCurve::OutCubic);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(8);
    // An empty widget that keeps the room free in the layout; the cover itself is drawn by
    // paintEvent on the card.
    auto* coverSpace = new QWidget(this);
    coverSpace->setFixedSize(kCoverSide, kCoverSide);
    layout->addWidget(coverSpace, 0, Qt::AlignHCenter);
    m_nameLabel = makeTextLabel("plName", this);
    layout->addWidget(m_nameLabel);
    m_metaLabel = makeTextLabel("plMeta", this);
    layout->addWidget(m_metaLabel);
    layout->addStretch();
    // The style sheet gives the labels their fonts when they are polished,
    // which the card itself does not hear of.
    m_nameLabel->installEventFilter(this);
    m_metaLabel->installEventFilter(this);
    elideLabels();

    loadCover();
}

QString PlaylistCard::metaText() const
{
    if (!m_info.reason.isEmpty())
        return m_info.reason;
    if (!m_info.creatorName.isEmpty())
        return m_info.creatorName;
    return I18n::text("unknown");
}

void PlaylistCard::setHoverProgress(double progress)
{
    m_hoverProgress = progress;
    update();
}

// Cuts out the largest centred square before scaling: 300 by 200 gives a side of 200 at offset 50,
// 0. With a square source the aspect mode has nothing left to crop. Both callers rule out a null
// pixmap first.
QPixmap PlaylistCard::fitCover(const QPixmap& pixmap)
{
    const int side = std::min(pixmap.width(), pixmap.height());
    const QPixmap square =
        pixmap.copy((pixmap.width() - side) / 2, (pixmap.height() - side) / 2, side, side);
    return square.scaled(kCoverSide, kCoverSide, Qt::KeepAspectRatioByExpanding, Qt::FastTransformation);
}

void PlaylistCard::loadCover()
{
    m_cover = placeholderCover();
    if (m_info.coverUrl.isEmpty())
        return;
    const QString key = CoverCache::musicIdFromCoverUrl(m_info.coverUrl);
    if (key.isEmpty())
        return;
    CoverCache* cache = CoverCache::instance();
    const QPixmap cached = cache->get(key);
    if (!cached.isNull()) {
        m_cover = fitCover(cached);
        update();
        return;
    }
    // Dropping an earlier connection keeps the card at one. Connecting before fetchCover means
    // that an answer given during that call is not missed. The cache is shared, so its signal may
    // announce other covers, hence the test of the id.
    disconnect(m_coverConnection);
    m_coverConnection = connect(cache, &CoverCache::coverLoaded, this, [this, key](const QString& id, const QPixmap& pixmap) {
        if (id != key || pixmap.isNull())
            return;
        m_cover = fitCover(pixmap);
        update();
    });
    cache->fetchCover(key, m_info.coverUrl);
}

// Starts from the present progress, so a pointer that leaves at 0.4 fades from 0.4 to 0 without a
// jump.
void PlaylistCard::animateHover(double target)
{
    m_hoverAnimation->stop();
    m_hoverAnimation->setStartValue(m_hoverProgress);
    m_hoverAnimation->setEndValue(target);
    m_hoverAnimation->start();
    update();
}

void PlaylistCard::enterEvent(QEnterEvent* event)
{
    animateHover(1.0);
    QWidget::enterEvent(event);
}

void PlaylistCard::leaveEvent(QEvent* event)
{
    animateHover(0.0);
    QWidget::leaveEvent(event);
}

// Acts on the press, not the release. The disc takes the press only past half of its fade-in;
// before that the same spot opens the playlist. The base call follows the signals, so a receiver
// must not delete the card directly.
void PlaylistCard::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        if (m_hoverProgress > 0.5 && playRect().contains(event->position().toPoint()))
            Q_EMIT playClicked(m_info.id);
        else
            Q_EMIT clicked(m_info.id);
    }
    QWidget::mousePressEvent(event);
}

// Space plays without the pointer over the card, which is why paintEvent shows the disc in full
// while the card has focus.
void PlaylistCard::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        Q_EMIT clicked(m_info.id);
        event->accept();
        return;
    case Qt::Key_Space:
        Q_EMIT playClicked(m_info.id);
        event->accept();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

void PlaylistCard::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        elideLabels();
}

bool PlaylistCard::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FontChange && (watched == m_nameLabel || watched == m_metaLabel))
        elideLabels();
    return QWidget::eventFilter(watched, event);
}

void PlaylistCard::elideLabels()
{
    if (!m_nameLabel || !m_metaLabel)
        return;
    // Cut from the full text in m_info and not from the label's own, so a smaller font brings lost
    // letters back.
    m_nameLabel->setText(m_nameLabel->fontMetrics().elidedText(m_info.name, Qt::ElideRight, kTextWidth));
    m_metaLabel->setText(m_metaLabel->fontMetrics().elidedText(metaText(), Qt::ElideRight, kTextWidth));
    updateToolTip();
}

// The tool tip tells what the card does not show: the name only when it is
// cut, the creator when the context line shows the reason, and the
// description as plain words (the service's may carry links). Service texts
// stay text: the lines are escaped into the rich tool tip.
void PlaylistCard::updateToolTip()
{
    QStringList lines;
    if (m_nameLabel->text() != m_info.name)
        lines << m_info.name;
    if (!m_info.creatorName.isEmpty() && m_info.creatorName != metaText())
        lines << m_info.creatorName;
    const QString description = PlainText::fromMarkup(m_info.description);
    if (!description.isEmpty())
        lines << description;
    setToolTip(lines.isEmpty() ? QString()
                               : Qt::convertFromPlainText(lines.join(QLatin1Char('\n')), Qt::WhiteSpaceNormal));
}

bool PlaylistCard::event(QEvent* event)
{
    if (event->type() != QEvent::ToolTip)
        return QWidget::event(event);
    // The tip sits under the part of the card that shows, clear of its cover
    // and play disc, or above it, or else beside it; always inside the window
    // (a card in a scrolled list may run on below what shows). It closes once
    // the pointer leaves.
    if (toolTip().isEmpty()) {
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    const QRect visible = visibleRegion().boundingRect();
    const QRect card(mapToGlobal(visible.isEmpty() ? QPoint(0, 0) : visible.topLeft()),
                     visible.isEmpty() ? size() : visible.size());
    // The tip's final size is known once Qt has made it, so it is shown first, then found by the
    // object name Qt gives its tip label, and moved. If no such label is found, the tip stays
    // where Qt put it. Passing rect() closes it when the pointer leaves the card.
    QToolTip::showText(card.bottomLeft(), toolTip(), this, rect());
    QWidget* tip = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->objectName() == QLatin1String("qtooltip_label") && top->isVisible())
            tip = top;
    }
    if (!tip)
        return true;
    QRect room = screen() ? screen()->availableGeometry() : card.adjusted(0, 0, 0, tip->height() * 2);
    if (window() != this)
        room = room.intersected(QRect(window()->mapToGlobal(QPoint(0, 0)), window()->size()));
    const QPoint at = toolTipPlace(card, tip->size(), room);
    tip->move(at);
    return true;
}

// QRect's bottom() and right() are the last pixels inside, hence the + 1. In a room from 0 to 599,
// a tip 50 high under a card spanning 100 to 299 fits (299 + 4 + 50 = 353) and goes to 304. For a
// card spanning 400 to 579 it does not (633), so it goes above, to 346.
QPoint PlaylistCard::toolTipPlace(const QRect& card, const QSize& tip, const QRect& room)
{
    // The far edge is limited first and the near edge last, so a tip larger than the room keeps
    // its beginning in sight.
    const auto clampX = [&](int x) { return std::max(room.left(), std::min(x, room.right() + 1 - tip.width())); };
    const auto clampY = [&](int y) { return std::max(room.top(), std::min(y, room.bottom() + 1 - tip.height())); };
    if (card.bottom() + kToolTipGap + tip.height() <= room.bottom())
        return {clampX(card.left()), card.bottom() + 1 + kToolTipGap};
    if (card.top() - kToolTipGap - tip.height() >= room.top())
        return {clampX(card.left()), card.top() - kToolTipGap - tip.height()};
    // Beside: to the right where it fits, else to the left.
    const bool right = card.right() + kToolTipGap + tip.width() <= room.right();
    const int x = right ? card.right() + 1 + kToolTipGap : card.left() - kToolTipGap - tip.width();
    return {clampX(x), clampY(card.top())};
}

void PlaylistCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // The half-pixel inset puts the one-pixel pen on whole pixels, which keeps the straight edges
    // sharp.
    const QRectF outline(0.5, 0.5, width() - 1, height() - 1);
    const bool dark = Theme::ThemeManager::instance()->isDarkMode();

    const bool glass = m_glass.paint(p, 18, dark);

    // The alpha of border and fill grows with the hover progress: at rest both are 0 and nothing
    // shows, at 0.5 the border has 22.
    p.setPen(QPen(QColor(128, 180, 220, int(m_hoverProgress * 45)), 1));
    if (glass)
        p.setBrush(QColor(255, 255, 255, int(m_hoverProgress * 18)));
    else if (dark)
        p.setBrush(QColor(170, 215, 250, int(m_hoverProgress * 14)));
    else
        p.setBrush(QColor(255, 255, 255, int(m_hoverProgress * 150)));
    p.drawRoundedRect(outline, 18, 18);

    const QRect cover = coverRect();
    QPainterPath coverPath;
    coverPath.addRoundedRect(QRectF(cover), 14, 14);
    p.setClipPath(coverPath);
    p.drawPixmap(cover, m_cover);
    // Runs upwards, darkest at y 169 and clear at y 10, to give the light count text a dark
    // ground. The coordinates are fixed and have to follow if the cover moves.
    QLinearGradient shade(10, 169, 10, 10);
    shade.setColorAt(0, QColor(12, 14, 18, 188));
    shade.setColorAt(0.35, QColor(12, 14, 18, 92));
    shade.setColorAt(1, QColor(14, 14, 28, 0));
    p.fillRect(cover, shade);
    p.setClipping(false);

    // An empty playlist says so ("0 首"); a count the service left out shows nothing.
    if (m_info.musicCount > 0 || (m_info.musicCountGiven && m_info.musicCount == 0)) {
        p.setPen(QColor(248, 249, 251, 210));
        QFont font;
        font.setPointSize(10);
        font.setWeight(QFont::Bold);
        p.setFont(font);
        const QRect box = countRect();
        const QString count = QString::number(m_info.musicCount)
            + I18n::instance()->trCount(QStringLiteral("musicCount"), m_info.musicCount);
        p.drawText(box, Qt::AlignLeft | Qt::AlignBottom,
                   QFontMetrics(font).elidedText(count, Qt::ElideRight, box.width()));
    }

    if (m_hoverProgress > 0.0 || hasFocus()) {
        // The opacity covers disc and icon alike and stays set, so anything drawn after them would
        // need it reset.
        p.setOpacity(hasFocus() ? 1.0 : m_hoverProgress);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xE6, 0xF8, 0xFF));
        p.drawEllipse(playRect());
        // The icon's place is fixed while the disc's comes from playRect(), so the two have to be
        // changed together.
        p.drawPixmap(QRect(132, 132, 18, 18), Icons::renderNamed("Play", 18, QColor(0x14, 0x34, 0x4E)));
    }
}
