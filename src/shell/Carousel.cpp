/*
 * Shows one entry of a list at a time and fades between entries. The advance timer and the arrow
 * buttons go through step, which picks the new index and starts animateTransition; when the
 * fade-out ends, updateDisplay rebuilds texts, picture and dots from m_items and m_currentIndex. A
 * cover the cache does not hold is fetched and put in once the cache reports it. m_animating is
 * set from the start of the fade-out to the end of the fade-in, and steps in that time are
 * dropped.
 */
#include "shell/Carousel.h"

#include "app/Icons.h"
#include "i18n/I18n.h"
#include "library/CoverCache.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const QColor kArrowNormal(245, 240, 255, 160);
const QColor kArrowHover(64, 197, 241, 230);

} // namespace

Carousel::Carousel(QWidget* parent)
    : QWidget(parent)
{
    m_items.clear();
    m_currentIndex = 0;
    m_advanceTimer = new QTimer(this);
    m_resizeTimer = new QTimer(this);
    setupUi();
    m_advanceTimer->setInterval(kAdvanceMs);
    connect(m_advanceTimer, &QTimer::timeout, this, [this] { step(1); });
    m_resizeTimer->setSingleShot(true);
    m_resizeTimer->setInterval(kResizeSettleMs);
    connect(m_resizeTimer, &QTimer::timeout, this, [this] {
        if (!m_items.isEmpty())
            updateDisplay();
    });
}

void Carousel::setAdvanceIntervalMs(int ms)
{
    m_advanceTimer->setInterval(ms);
}

void Carousel::setupUi()
{
    setAttribute(Qt::WA_StyledBackground, false);
    setMinimumHeight(280);
    // The effect sits on the carousel itself, so a fade takes the texts, buttons and dots along
    // with the picture.
    m_effect = new QGraphicsOpacityEffect(this);
    m_effect->setOpacity(1.0);
    setGraphicsEffect(m_effect);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_background = new QLabel(this);
    m_background->setObjectName(QStringLiteral("carouselBg"));
    m_background->setAlignment(Qt::AlignCenter);
    m_background->setScaledContents(true);
    layout->addWidget(m_background, 1);

    auto* overlay = new QWidget(this);
    overlay->setObjectName(QStringLiteral("carouselOverlay"));
    overlay->setFixedHeight(120);
    auto* overlayLayout = new QHBoxLayout(overlay);
    overlayLayout->setContentsMargins(32, 0, 32, 16);
    overlayLayout->setSpacing(0);
    auto* textColumn = new QWidget(overlay);
    auto* textLayout = new QVBoxLayout(textColumn);
    textLayout->setContentsMargins(0, 0, 0, 0);
    textLayout->setSpacing(4);
    m_title = new QLabel(textColumn);
    m_title->setObjectName(QStringLiteral("carouselTitle"));
    m_title->setTextFormat(Qt::PlainText);
    m_description = new QLabel(textColumn);
    m_description->setObjectName(QStringLiteral("carouselDesc"));
    m_description->setTextFormat(Qt::PlainText);
    textLayout->addWidget(m_title);
    textLayout->addWidget(m_description);
    overlayLayout->addWidget(textColumn, 1);
    m_playButton = new QPushButton(I18n::text("play"), overlay);
    m_playButton->setObjectName(QStringLiteral("carouselPlayBtn"));
    m_playButton->setFixedSize(100, 40);
    m_playButton->setCursor(Qt::PointingHandCursor);
    overlayLayout->addWidget(m_playButton);
    layout->addWidget(overlay);

    auto* nav = new QWidget(this);
    nav->setFixedHeight(36);
    auto* navLayout = new QHBoxLayout(nav);
    navLayout->setContentsMargins(16, 0, 16, 4);
    QPushButton* previous = createArrowBtn(QStringLiteral("carouselPrev"));
    previous->setIcon(Icons::iconNamed("NavigateBefore", 18, kArrowNormal, kArrowHover));
    previous->setIconSize(QSize(18, 18));
    QPushButton* next = createArrowBtn(QStringLiteral("carouselNext"));
    next->setIcon(Icons::iconNamed("NavigateNext", 18, kArrowNormal, kArrowHover));
    next->setIconSize(QSize(18, 18));
    m_dots = new QWidget(nav);
    m_dots->setObjectName(QStringLiteral("carouselDots"));
    auto* dotsLayout = new QHBoxLayout(m_dots);
    dotsLayout->setContentsMargins(0, 0, 0, 0);
    dotsLayout->setSpacing(6);
    navLayout->addWidget(previous);
    navLayout->addStretch();
    navLayout->addWidget(m_dots, 0, Qt::AlignCenter);
    navLayout->addStretch();
    navLayout->addWidget(next);
    layout->addWidget(nav);

    connect(m_playButton, &QPushButton::clicked, this, [this] {
        // The index is checked because setItems with an empty list returns before resetting it:
        // coming from index 2 of 3 entries, at(2) would be out of range.
        if (m_currentIndex >= 0 && m_currentIndex < m_items.size())
            Q_EMIT itemClicked(m_items.at(m_currentIndex).id);
    });
    connect(previous, &QPushButton::clicked, this, [this] { step(-1); });
    connect(next, &QPushButton::clicked, this, [this] { step(1); });
}

QPushButton* Carousel::createArrowBtn(const QString& objectName)
{
    auto* button = new QPushButton(this);
    button->setObjectName(objectName);
    button->setFixedSize(32, 32);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

void Carousel::setItems(const QList<CarouselItem>& items)
{
    m_items = items;
    m_coverKey.clear();
    m_coverSize = QSize(-1, -1);
    m_coverPixmap = QPixmap();

    QLayout* dotsLayout = m_dots->layout();
    // takeAt only detaches the layout item, so dot and item are both deleted here. The dot must go
    // at once: updateDisplay looks the dots up among the children of m_dots, and leftovers would
    // shift the positions.
    while (QLayoutItem* item = dotsLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (m_items.isEmpty())
        return;
    for (int i = 0; i < m_items.size(); ++i) {
        auto* dot = new QLabel(m_dots);
        dot->setObjectName(QStringLiteral("carouselDot"));
        dot->setFixedSize(8, 8);
        dot->setAlignment(Qt::AlignCenter);
        dotsLayout->addWidget(dot);
    }
    m_currentIndex = 0;
    updateDisplay();
    m_advanceTimer->start();
}

void Carousel::goToIndex(int index)
{
    if (index < 0 || index >= m_items.size() || index == m_currentIndex)
        return;
    m_currentIndex = index;
    animateTransition();
}

void Carousel::step(int delta)
{
    const int n = int(m_items.size());
    // The advance timer keeps ticking after an empty setItems; this check also keeps the % n below
    // from dividing by zero.
    if (n < 2 || m_animating)
        return;
    // Adding n keeps the left side of % from going negative. With 4 entries, step(-1) from 0 gives
    // (4 + 0 - 1) % 4 = 3, and step(1) from 3 gives 8 % 4 = 0.
    const int index = (n + m_currentIndex + delta) % n;
    if (index == m_currentIndex)
        return;
    m_currentIndex = index;
    animateTransition();
}

void Carousel::dropPendingCover()
{
    if (m_pendingCover)
        disconnect(m_pendingCover);
    m_pendingCover = QMetaObject::Connection();
}

void Carousel::updateDisplay()
{
    if (m_items.isEmpty() || m_currentIndex < 0 || m_currentIndex >= m_items.size())
        return;
    const CarouselItem item = m_items.at(m_currentIndex);
    m_title->setText(item.title);
    m_description->setText(item.description);

    // A width of 0 falls back to 600 and a height below 280 is raised to 280: a widget of 5000 by
    // 200 gets a gradient of 4096 by 280.
    const int w = std::clamp(width() > 0 ? width() : 600, 1, kMaxPictureSide);
    const int h = std::clamp(std::max(height(), 280), 1, kMaxPictureSide);
    QPixmap gradient(w, h);
    if (!gradient.isNull()) {
        // A new pixmap has undefined pixels, and they would show through the translucent gradient
        // without this fill.
        gradient.fill(Qt::transparent);
        QPainter painter(&gradient);
        QLinearGradient g(0, 0, w, h);
        g.setColorAt(0, QColor(22, 119, 184, 80));
        g.setColorAt(0.5, QColor(242, 172, 185, 50));
        g.setColorAt(1, QColor(36, 31, 49, 200));
        painter.fillRect(QRect(0, 0, w, h), g);
    }
    // The gradient goes in first and stays when the entry has no cover, gives no key or is still
    // waiting for the fetch.
    m_background->setPixmap(gradient);

    // Ends the wait for the previous entry's cover, which would otherwise replace this entry's
    // picture when it arrives late.
    dropPendingCover();
    const QString key = item.coverUrl.isEmpty() ? QString() : CoverCache::musicIdFromCoverUrl(item.coverUrl);
    if (!key.isEmpty()) {
        CoverCache* cache = CoverCache::instance();
        const QPixmap cached = cache->get(key);
        if (!cached.isNull()) {
            m_background->setPixmap(scaledCoverPixmap(cached, key));
        } else {
            // Connected before fetchCover, so that a coverLoaded emitted during that call is not
            // missed. The cache is a shared instance, so the key picks out this entry's cover.
            m_pendingCover = connect(cache, &CoverCache::coverLoaded, this,
                                     [this, key](const QString& loadedKey, const QPixmap& pixmap) {
                                         if (loadedKey != key)
                                             return;
                                         dropPendingCover();
                                         m_background->setPixmap(scaledCoverPixmap(pixmap, key));
                                     });
            cache->fetchCover(key, item.coverUrl);
        }
    }

    const QList<QLabel*> dots = m_dots->findChildren<QLabel*>(QStringLiteral("carouselDot"));
    for (int i = 0; i < dots.size(); ++i) {
        QLabel* dot = dots.at(i);
        dot->setProperty("active", i == m_currentIndex);
        // Qt does not apply style sheet rules again when a dynamic property changes; unpolish and
        // polish make a rule on "active" take effect.
        dot->style()->unpolish(dot);
        dot->style()->polish(dot);
    }
}

void Carousel::animateTransition()
{
    if (m_animating)
        return;
    m_animating = true;
    // Parented to the carousel as well, so that they go with it.
    auto* fadeOut = new QPropertyAnimation(m_effect, "opacity", this);
    fadeOut->setStartValue(1.0);
    fadeOut->setEndValue(0.0);
    fadeOut->setDuration(kFadeOutMs);
    fadeOut->setEasingCurve(QEasingCurve::OutCubic);
    // The content is swapped at opacity 0, where the change is not seen. Both fades take 200 + 300
    // = 500 ms, and only then is m_animating released.
    connect(fadeOut, &QAbstractAnimation::finished, this, [this] {
        updateDisplay();
        auto* fadeIn = new QPropertyAnimation(m_effect, "opacity", this);
        fadeIn->setStartValue(0.0);
        fadeIn->setEndValue(1.0);
        fadeIn->setDuration(kFadeInMs);
        fadeIn->setEasingCurve(QEasingCurve::InCubic);
        connect(fadeIn, &QAbstractAnimation::finished, this, [this] { m_animating = false; });
        fadeIn->start(QAbstractAnimation::DeleteWhenStopped);
    });
    fadeOut->start(QAbstractAnimation::DeleteWhenStopped);
}

QPixmap Carousel::scaledCoverPixmap(const QPixmap& cover, const QString& key)
{
    if (cover.isNull() || !m_background)
        return QPixmap();
    const QSize size = m_background->size();
    if (size.width() <= 0 || size.height() <= 0)
        return cover;
    // One scaled picture is kept, valid for the same key and label size, so showing that cover
    // again skips the smooth scaling.
    if (key == m_coverKey && size == m_coverSize && !m_coverPixmap.isNull())
        return m_coverPixmap;
    m_coverKey = key;
    m_coverSize = size;
    // Grows or shrinks the cover until it just covers the label: 500 by 500 in a label of 1000 by
    // 400 becomes 1000 by 1000. A cover of 100 by 3000 in a label of 800 by 200 becomes 800 by
    // 24000, which the cap reduces to 136 by 4096. A side that would come out as 0 is raised to 1,
    // since scaling to an empty size gives a null pixmap.
    QSize covered = cover.size().scaled(size, Qt::KeepAspectRatioByExpanding);
    // The label stretches whatever it shows to its size; a very long cover is
    // kept within the picture cap instead of growing without bound.
    if (covered.width() > kMaxPictureSide || covered.height() > kMaxPictureSide)
        covered = covered.scaled(kMaxPictureSide, kMaxPictureSide, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    m_coverPixmap = cover.scaled(covered, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return m_coverPixmap;
}

void Carousel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Each resize starts the 90 ms again, so dragging a window edge rebuilds the picture once it
    // pauses, not at each event.
    if (!m_items.isEmpty())
        m_resizeTimer->start();
}
