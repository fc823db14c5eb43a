#include "pages/library/PlaylistListItem.h"

#include "app/PlainText.h"
#include "app/ThemeManager.h"
#include "app/ThemePalette.h"
#include "i18n/I18n.h"
#include "library/CoverCache.h"
#include "shell/RoundCoverLabel.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QTimer>

namespace {

constexpr int kCoverSide = 36;

QPixmap scaledCover(const QPixmap& pixmap)
{
    return pixmap.scaled(kCoverSide, kCoverSide, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
}

} // namespace

PlaylistListItem::PlaylistListItem(int playlistId, const QString& name, int musicCount, const QString& coverUrl,
                                   PlaylistListItem::Mode mode, QWidget* parent)
    : QWidget(parent)
    , m_playlistId(playlistId)
    , m_name(name)
    , m_musicCount(musicCount)
    , m_mode(mode == Own ? Own : Collected)
{
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(56);
    setObjectName(QStringLiteral("playlistListItem"));

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 10, 16, 10);
    layout->setSpacing(10);
    m_coverLabel = new RoundCoverLabel(8, this);
    m_coverLabel->setFixedSize(kCoverSide, kCoverSide);
    layout->addWidget(m_coverLabel, 0);
    m_nameLabel = new QLabel(m_name, this);
    m_nameLabel->setObjectName(QStringLiteral("playlistListItemName"));
    m_nameLabel->setTextFormat(Qt::PlainText);
    m_nameLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_nameLabel->setWordWrap(false);
    m_nameLabel->setMinimumWidth(0);
    m_nameLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    layout->addWidget(m_nameLabel, 1);

    loadCover(coverUrl);
    QTimer::singleShot(0, this, &PlaylistListItem::applyElidedName);
    connect(Theme::ThemeManager::instance(), &Theme::ThemeManager::themeChanged, this,
            qOverload<>(&QWidget::update));
}

void PlaylistListItem::setPlaceholderCover()
{
    QPixmap placeholder(kCoverSide, kCoverSide);
    placeholder.fill(QColor(128, 128, 128, 60));
    m_coverLabel->setPixmap(placeholder);
}

void PlaylistListItem::showCover(const QPixmap& pixmap)
{
    m_coverLabel->setPixmap(scaledCover(pixmap));
}

void PlaylistListItem::loadCover(const QString& coverUrl)
{
    if (coverUrl.isEmpty()) {
        setPlaceholderCover();
        return;
    }
    const QString key = CoverCache::musicIdFromCoverUrl(coverUrl);
    if (key.isEmpty()) {
        setPlaceholderCover();
        return;
    }
    CoverCache* cache = CoverCache::instance();
    const QPixmap cached = cache->get(key);
    if (!cached.isNull()) {
        showCover(cached);
        return;
    }
    setPlaceholderCover();
    QPointer<PlaylistListItem> self(this);
    m_coverConnection = connect(cache, &CoverCache::coverLoaded, this,
                                [self, key](const QString& loadedKey, const QPixmap& pixmap) {
                                    if (!self || loadedKey != key || pixmap.isNull())
                                        return;
                                    disconnect(self->m_coverConnection);
                                    self->m_coverConnection = {};
                                    self->showCover(pixmap);
                                });
    cache->fetchCover(key, coverUrl);
}

void PlaylistListItem::applyElidedName()
{
    if (!m_nameLabel || m_nameLabel->width() <= 0)
        return;
    const QString elided =
        QFontMetrics(m_nameLabel->font()).elidedText(m_name, Qt::ElideRight, m_nameLabel->width());
    if (m_nameLabel->text() != elided)
        m_nameLabel->setText(elided);
    // The whole name only where the row cuts it: a tool tip never repeats
    // what the row shows.
    m_nameLabel->setToolTip(elided != m_name ? PlainText::toolTip(m_name) : QString());
}

void PlaylistListItem::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        Q_EMIT clicked(m_playlistId);
    QWidget::mousePressEvent(event);
}

void PlaylistListItem::enterEvent(QEnterEvent* event)
{
    m_hovered = true;
    update();
    QWidget::enterEvent(event);
}

void PlaylistListItem::leaveEvent(QEvent* event)
{
    m_hovered = false;
    update();
    QWidget::leaveEvent(event);
}

bool PlaylistListItem::event(QEvent* event)
{
    // A modal dialog takes the pointer's enter and leave events while it
    // runs: once it ends, a marked row looks where the pointer is now.
    if (event->type() == QEvent::WindowUnblocked && m_hovered)
        QTimer::singleShot(0, this, &PlaylistListItem::syncHoverWithPointer);
    return QWidget::event(event);
}

void PlaylistListItem::syncHoverWithPointer()
{
    bool hovered = false;
    if (isVisible()) {
        const QPoint global = QCursor::pos();
        QWidget* top = QApplication::widgetAt(global);
        hovered = rect().contains(mapFromGlobal(global)) && top && (top == this || isAncestorOf(top));
    }
    if (hovered == m_hovered)
        return;
    m_hovered = hovered;
    update();
}

void PlaylistListItem::paintEvent(QPaintEvent*)
{
    if (!m_hovered)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Theme::ThemeManager::instance()->isDarkMode() ? QColor(255, 255, 255, 20) : QColor(22, 119, 184, 36));
    p.drawRoundedRect(QRectF(2, 2, width() - 4, height() - 4), 8, 8);
}

void PlaylistListItem::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    applyElidedName();
}

void PlaylistListItem::contextMenuEvent(QContextMenuEvent* event)
{
    // The sidebar deletes and rebuilds its rows whenever a list reply or a
    // cover arrives, also while this menu is up or while a dialog opened from
    // it runs. So the menu is no object on this stack and runs no loop of its
    // own: it lives on the heap as the row's child (a rebuild takes it along)
    // and deletes itself once hidden. A choice is reported only after the
    // menu's own handling is over, and not at all once the row is gone.
    auto* menu = new QMenu(this);
    connect(menu, &QMenu::aboutToHide, menu, &QObject::deleteLater);
    // The open menu takes the pointer's leave: once it is gone, the mark
    // follows where the pointer is now.
    connect(menu, &QMenu::aboutToHide, this,
            [this] { QTimer::singleShot(0, this, &PlaylistListItem::syncHoverWithPointer); });
    if (Theme::ThemeManager::instance()->isDarkMode()) {
        menu->setStyleSheet(QStringLiteral(
            "QMenu { background: rgba(40, 40, 50, 0.95); border: 1px solid rgba(255, 255, 255, 0.1); "
            "border-radius: 8px; padding: 4px; } QMenu::item { color: #e0e0e0; padding: 8px 24px; "
            "border-radius: 4px; } QMenu::item:selected { background: rgba(255, 255, 255, 0.1); }"));
    } else {
        menu->setStyleSheet(
            QStringLiteral("QMenu { background: rgba(255, 255, 255, 0.98); border: 1px solid rgba(64, 197, 241, 0.25); "
                           "border-radius: 8px; padding: 4px; } QMenu::item { color: %1; padding: 8px 24px; "
                           "border-radius: 4px; } QMenu::item:selected { background: rgba(22, 119, 184, 0.18); }")
                .arg(ThemePalette::ink(false)));
    }
    const int id = m_playlistId;
    const auto report = [this, id](void (PlaylistListItem::*request)(int)) {
        return [this, id, request] { QTimer::singleShot(0, this, [this, id, request] { Q_EMIT(this->*request)(id); }); };
    };
    if (m_mode == Collected) {
        menu->addAction(I18n::text("uncollectPlaylist"), this,
                        report(&PlaylistListItem::unfavoriteRequested));
    } else {
        const I18n* i18n = I18n::instance();
        menu->addAction(i18n->tr(QStringLiteral("rename")), this, report(&PlaylistListItem::renameRequested));
        menu->addAction(i18n->tr(QStringLiteral("playlistEditDescription")), this,
                        report(&PlaylistListItem::editDescriptionRequested));
        menu->addAction(i18n->tr(QStringLiteral("delete")), this, report(&PlaylistListItem::deleteRequested));
    }
    menu->popup(event->globalPos());
}
