/*
 * Turns the top of a song page into a cover header: a stacked cover with a count badge on the
 * left, the scaffold's own header beside it, and a search box in the action row. Scrolling the
 * list switches it between an expanded and a compact form, which animates the height and restyles
 * the page through the scaffold. Typing in the search box ends in filterRequested(), at once or
 * after a delay, and the receiver reads query(). Covers come from the shared cache, and only the
 * key asked for last may replace the picture.
 */
#include "pages/library/CoverHeader.h"

#include "app/DisplayFormat.h"
#include "app/Icons.h"
#include "app/ThemePalette.h"
#include "i18n/I18n.h"
#include "library/CoverCache.h"
#include "pages/browse/BatchActionBar.h"
#include "pages/browse/SongListWidget.h"
#include "pages/browse/SongPageScaffold.h"
#include "shell/RoundCoverLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace {

// The dark fade over the top third of the cover, under the count badge.
class CoverMaskWidget : public QWidget
{
public:
    CoverMaskWidget(int radius, QWidget* parent)
        : QWidget(parent)
        , m_radius(radius)
    {
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The half-pixel inset puts the antialiased edge on pixel centres, so the rounded corners
        // come out smooth instead of smeared over two pixels.
        const QRectF rect(0.5, 0.5, width() - 1, height() - 1);
        QPainterPath clip;
        clip.addRoundedRect(rect, m_radius, m_radius);
        painter.setClipPath(clip);
        QLinearGradient gradient(rect.topLeft(), rect.bottomLeft());
        gradient.setColorAt(0, QColor(0, 0, 0, 76));
        gradient.setColorAt(1, QColor(0, 0, 0, 0));
        painter.fillRect(rect, gradient);
    }

private:
    int m_radius;
};

const int kCoverRadius = 8;

} // namespace

// The scaffold becomes the parent, and its page, header, action row and list must already exist.
// The order matters: the widgets are built first and styled last, because applyStyle() uses the
// labels, the search box and its icon without checking them.
CoverHeader::CoverHeader(SongPageScaffold* scaffold, const QString& objectName, const char* badgeIcon,
                         int filterDelayMs)
    : QObject(scaffold)
    , m_scaffold(scaffold)
    , m_badgeIconName(badgeIcon)
    , m_filterDelayMs(filterDelayMs)
{
    QWidget* page = scaffold->page();
    QWidget* info = scaffold->header();

    m_header = new QWidget(page);
    m_header->setObjectName(objectName);
    m_header->setMinimumHeight(kExpandedHeight);
    m_header->setMaximumHeight(kExpandedHeight);
    auto* row = new QHBoxLayout(m_header);
    row->setContentsMargins(0, 12, 60, 24);
    row->setSpacing(0);

    buildCoverStack(badgeIcon);
    row->addWidget(m_container, 0, Qt::AlignTop);
    row->addSpacing(20);

    // The scaffold's header becomes the info column beside the cover.
    if (auto* root = qobject_cast<QVBoxLayout*>(page->layout())) {
        // The info widget leaves the page's layout before the new header takes the top place; it
        // is then put in the header's row, so it is laid out once only.
        root->removeWidget(info);
        root->insertWidget(0, m_header, 0);
        root->setContentsMargins(24, 0, 24, 24);
    }
    info->setParent(m_header);
    info->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    row->addWidget(info, 1);
    scaffold->countLabel()->hide();

    m_infoRow = new QWidget;
    auto* infoLayout = new QHBoxLayout(m_infoRow);
    infoLayout->setContentsMargins(0, 0, 0, 0);
    infoLayout->setSpacing(4);
    m_infoIcon = new QLabel(m_infoRow);
    m_infoIcon->setFixedSize(20, 20);
    m_infoIcon->setPixmap(Icons::renderNamed("Person", 20, QColor(150, 150, 150)));
    m_infoLabel = new QLabel(m_infoRow);
    m_infoLabel->setTextFormat(Qt::PlainText);
    infoLayout->addWidget(m_infoIcon);
    infoLayout->addWidget(m_infoLabel, 1);
    scaffold->addHeaderWidget(m_infoRow);
    if (auto* column = qobject_cast<QVBoxLayout*>(info->layout())) {
        column->setSpacing(0);
        // Positions are looked up afresh for each insert, since every inserted spacer shifts the
        // items after it by one.
        column->insertSpacing(column->indexOf(m_infoRow), 12);
        // The batch bar is optional. The stretch goes above it, or above the action row when there
        // is none, and pushes the controls to the bottom of the column.
        QWidget* below = scaffold->batchBar() ? static_cast<QWidget*>(scaffold->batchBar()) : scaffold->actionRow();
        column->insertStretch(column->indexOf(below), 1);
    }

    buildSearchBox();

    m_filterTimer = new QTimer(this);
    m_filterTimer->setSingleShot(true);
    m_filterTimer->setInterval(qMax(0, filterDelayMs));
    connect(m_filterTimer, &QTimer::timeout, this, &CoverHeader::filterRequested);
    // Each change restarts the single-shot timer, so a burst of typing gives one filterRequested()
    // once it pauses. With a delay of zero or less the signal goes out on every change.
    connect(m_edit, &QLineEdit::textChanged, this, [this] {
        if (m_filterDelayMs <= 0)
            Q_EMIT filterRequested();
        else
            m_filterTimer->start();
    });

    m_animation = new QVariantAnimation(this);
    m_animation->setDuration(300);
    m_animation->setEasingCurve(QEasingCurve::OutCubic);
    // Equal minimum and maximum pin the height at each step, so the layout can't stretch or
    // squeeze the header during the animation.
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_header->setMinimumHeight(value.toInt());
        m_header->setMaximumHeight(value.toInt());
    });

    connect(scaffold->list(), &SongListWidget::scrolled, this, &CoverHeader::onListScrolled);

    // Installed before the applyStyle() call below, so that this first styling can already include
    // the header's own widgets.
    scaffold->styleExtra = [this](bool dark) { applyStyle(dark); };
    scaffold->applyStyle();
}

// Builds the stack from back to front: faded copy, cover, shade, badge. All but the cover ignore
// the mouse, so presses on the shade or badge reach the cover beneath.
void CoverHeader::buildCoverStack(const char* badgeIcon)
{
    m_container = new QWidget(m_header);
    m_container->setAttribute(Qt::WA_TranslucentBackground);
    m_backLayer = new RoundCoverLabel(kCoverRadius, m_container);
    m_backLayer->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_backLayer->setStyleSheet(QStringLiteral("background: transparent;"));
    m_cover = new RoundCoverLabel(kCoverRadius, m_container);
    m_shade = new CoverMaskWidget(kCoverRadius, m_container);
    m_shade->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_shade->setAttribute(Qt::WA_TranslucentBackground);
    m_badge = new QWidget(m_container);
    m_badge->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* badgeLayout = new QHBoxLayout(m_badge);
    badgeLayout->setContentsMargins(0, 0, 0, 0);
    badgeLayout->setSpacing(4);
    m_badgeIcon = new QLabel(m_badge);
    m_badgeIcon->setFixedSize(16, 16);
    m_badgeIcon->setPixmap(Icons::renderNamed(badgeIcon, 16, Qt::white));
    m_countLabel = new QLabel(m_badge);
    m_countLabel->setTextFormat(Qt::PlainText);
    badgeLayout->addWidget(m_badgeIcon);
    badgeLayout->addWidget(m_countLabel, 1);
    layoutCoverStack(kCoverSize, false);
}

void CoverHeader::buildSearchBox()
{
    QWidget* actionRow = m_scaffold->actionRow();
    m_searchBox = new QWidget(actionRow);
    m_searchBox->setObjectName(QStringLiteral("coverHeaderSearchBox"));
    m_searchBox->setAttribute(Qt::WA_StyledBackground);
    m_searchBox->setFixedHeight(40);
    m_searchBox->setMinimumWidth(130);
    m_searchBox->setMaximumWidth(200);
    auto* layout = new QHBoxLayout(m_searchBox);
    layout->setContentsMargins(12, 0, 8, 0);
    layout->setSpacing(6);
    m_searchIcon = new QLabel(m_searchBox);
    m_searchIcon->setFixedSize(18, 18);
    m_edit = new QLineEdit(m_searchBox);
    m_edit->setClearButtonEnabled(true);
    m_edit->setFrame(false);
    m_edit->setPlaceholderText(I18n::text("fuzzySearch"));
    layout->addWidget(m_searchIcon);
    layout->addWidget(m_edit, 1);
    // The box joins the row only if the action row has a horizontal layout; otherwise it stays a
    // child widget that no layout places.
    if (auto* row = qobject_cast<QHBoxLayout*>(actionRow->layout()))
        row->addWidget(m_searchBox);
}

// Places the layers by hand, as they overlap. For a size of 180, not compact, the back layer
// starts at 8,6 and is 172 square, so it ends flush right at 180 and at 178 below; the shade is 60
// high, and the badge starts at 84 and ends 8 short of the right edge.
void CoverHeader::layoutCoverStack(int size, bool compact)
{
    m_container->setFixedSize(size, size);
    if (compact)
        m_backLayer->setGeometry(4, 4, size - 4, size - 4);
    else
        m_backLayer->setGeometry(8, 6, size - 8, size - 8);
    m_cover->setGeometry(0, 0, size, size);
    m_shade->setGeometry(0, 0, size, size / 3);
    m_badge->setGeometry(size - 96, 8, 88, 22);
    m_cover->raise();
    m_shade->raise();
    m_badge->raise();
}

void CoverHeader::retranslate()
{
    m_edit->setPlaceholderText(I18n::text("fuzzySearch"));
}

QString CoverHeader::query() const
{
    return m_edit->text().trimmed();
}

void CoverHeader::clearSearch()
{
    // Blocked signals keep the clearing from counting as typing, and stopping the timer drops a
    // request still waiting, so no filterRequested() follows from here.
    const QSignalBlocker block(m_edit);
    m_edit->clear();
    m_filterTimer->stop();
}

void CoverHeader::setFilterDelayMs(int ms)
{
    m_filterDelayMs = qMax(0, ms);
    m_filterTimer->setInterval(m_filterDelayMs);
}

void CoverHeader::stopFilterTimer()
{
    m_filterTimer->stop();
}

void CoverHeader::setCount(int count)
{
    m_countLabel->setText(formatCompactCount(qMax(0, count)));
}

// The early return matters because scrolling calls this over and over; without it each call would
// restart the animation.
void CoverHeader::setCompact(bool compact)
{
    if (m_compact == compact)
        return;
    m_compact = compact;
    m_animation->stop();
    // Starts from the present height, not from a fixed one, so a change of direction halfway
    // through doesn't jump.
    m_animation->setStartValue(m_header->height());
    m_animation->setEndValue(compact ? kCompactHeight : kExpandedHeight);
    m_animation->start();
    // The cover stack takes its new size at once; only the header's height is animated.
    layoutCoverStack(compact ? kCompactCoverSize : kCoverSize, compact);
    m_badge->setVisible(!compact);
    m_infoRow->setVisible(!compact);
    // The title's font size depends on m_compact, so the style is applied again after the flag has
    // changed.
    m_scaffold->applyStyle();
}

void CoverHeader::onListScrolled(int scrollTop)
{
    const int h = m_scaffold->list()->height();
    if (h <= 0)
        return;
    // Near the top the header always expands. Further down it can only become compact, so small
    // movements in between don't make it flip back and forth.
    if (scrollTop < 11) {
        setCompact(false);
        return;
    }
    // Counts 82 pixels a song, in 64 bits so a huge list can't overflow. In a list 600 high, 10
    // songs overflow by 220 and compact the header, while 9 overflow by 138 and don't. Compacting
    // gives the list more room, and a list that barely overflows could lose its scrolling and
    // return to the top.
    const qint64 overflow = qint64(m_scaffold->songs().size()) * 82 - h;
    if (overflow >= 150)
        setCompact(true);
}

void CoverHeader::showPlaceholderCover()
{
    // Drops a load still awaited, so a late answer can't paint over the placeholder.
    QObject::disconnect(m_coverConnection);
    m_coverConnection = {};
    m_coverKey.clear();
    // One even tile filling the frame: the stacked copy behind shows through
    // the translucent fill and would make a second, offset square.
    QPixmap filled(kCoverSize, kCoverSize);
    filled.fill(QColor(22, 119, 184, 50));
    m_cover->setPixmap(filled);
    m_backLayer->setPixmap(QPixmap());
    m_backLayer->hide();
}

// A cached cover is shown at once. Otherwise the picture on display stays until the cache reports
// this key with a usable pixmap; a later call replaces both the key and the connection, so the
// earlier answer is ignored.
void CoverHeader::showCover(const QString& key, const QString& address)
{
    QObject::disconnect(m_coverConnection);
    m_coverConnection = {};
    m_coverKey = key;
    CoverCache* cache = CoverCache::instance();
    const QPixmap cached = cache->get(key);
    if (!cached.isNull()) {
        applyHeaderCover(cached);
        return;
    }
    // Connected before fetchCover(), so an answer given during that call isn't missed. The signal
    // is shared by all keys, hence the comparison; a null pixmap leaves the connection waiting.
    m_coverConnection = connect(cache, &CoverCache::coverLoaded, this, [this](const QString& loaded, const QPixmap& pixmap) {
        if (loaded != m_coverKey || pixmap.isNull())
            return;
        QObject::disconnect(m_coverConnection);
        m_coverConnection = {};
        applyHeaderCover(pixmap);
    });
    cache->fetchCover(key, address);
}

void CoverHeader::applyHeaderCover(const QPixmap& pixmap)
{
    if (pixmap.isNull())
        return;
    // Expanding fills the whole square: a 300 by 200 picture scaled for a side of 100 becomes 150
    // by 100, and the longer side hangs over.
    const QPixmap front =
        pixmap.scaled(kCoverSize, kCoverSize, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    m_cover->setPixmap(front);
    const int w = m_container ? m_container->width() : kCoverSize;
    // Sized from the container as it is now, compact or not, with whole-number division: a width
    // of 180 gives 165 by 172. Drawn from the top left, the overhang of the scaled copy is cut
    // off.
    const QSize backSize(w * 92 / 100, w * 96 / 100);
    const QPixmap scaled = front.scaled(backSize, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    QPixmap back(backSize);
    back.fill(Qt::transparent);
    QPainter painter(&back);
    painter.setOpacity(0.6);
    painter.drawPixmap(0, 0, scaled);
    // Ends painting before the pixmap is handed on, since sharing one that still has an active
    // painter forces a copy.
    painter.end();
    m_backLayer->setPixmap(back);
    // The placeholder hides this layer, so a real cover has to show it again.
    m_backLayer->show();
}

// Runs on theme changes and on each switch of form, so it sets every colour anew. The count keeps
// one colour in both themes because it lies on the cover, not on the page.
void CoverHeader::applyStyle(bool dark)
{
    const QString titleColour = ThemePalette::pageText(dark);
    const QString infoColour = ThemePalette::subtitle(dark);
    const QString secondary = ThemePalette::secondaryButton(dark);
    const QColor searchIcon = dark ? QColor(244, 246, 255, 120) : QColor(33, 37, 41, 120);
    m_scaffold->titleLabel()->setStyleSheet(
        QStringLiteral("QLabel { font-size: %1px; font-weight: 700; color: %2; background: transparent; }")
            .arg(m_compact ? 22 : 30)
            .arg(titleColour));
    m_infoLabel->setStyleSheet(
        QStringLiteral("QLabel { font-size: 14px; color: %1; background: transparent; }").arg(infoColour));
    m_countLabel->setStyleSheet(
        QStringLiteral("QLabel { color: %1; font-size: 13px; font-weight: 700; background: transparent; }")
            .arg(ThemePalette::kOnCover));
    m_searchBox->setStyleSheet(
        QStringLiteral("QWidget#coverHeaderSearchBox { background: %1; border: none; border-radius: 20px; }")
            .arg(secondary));
    m_searchIcon->setPixmap(Icons::renderNamed("Search", 18, searchIcon));
    m_edit->setStyleSheet(
        QStringLiteral("QLineEdit { background: transparent; border: none; font-size: 14px; color: %1; }")
            .arg(titleColour));
}
