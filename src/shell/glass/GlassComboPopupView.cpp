/*
 * Provides a combo box's popup list with a rounded card behind it. The card is painted on the
 * surrounding container frame by way of an event filter, which showEvent installs once the frame
 * is known, while the list stays transparent. restyle chooses the colours that paintCard reads,
 * and with the liquid look paintEvent lays the glass into the viewport under the rows.
 */
#include "shell/glass/GlassComboPopupView.h"

#include "app/AppearanceSettings.h"
#include "app/ThemeManager.h"
#include "app/ThemePalette.h"
#include "shell/glass/LiquidGlass.h"

#include <QComboBox>
#include <QEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QPainter>

GlassComboPopupView::GlassComboPopupView(QComboBox* combo)
    : QListView(combo)
    , m_combo(combo)
{
    setFrameShape(QFrame::NoFrame);
    setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground, true);
    // The viewport is a widget of its own that covers the list's area, so it needs the attribute
    // as well.
    viewport()->setAttribute(Qt::WA_TranslucentBackground, true);
}

void GlassComboPopupView::restyle()
{
    const bool dark = Theme::ThemeManager::instance()->isDarkMode();
    const bool liquid = AppearanceSettings::instance()->liquidGlassProgress() > 0.0;
    // Setting a style sheet is costly, so it is done only when the mode changes or the glass
    // progress leaves or reaches 0; a step from 0.3 to 0.8 changes nothing here.
    if (m_styled && dark == m_styledDark && liquid == m_styledLiquid)
        return;
    m_styled = true;
    m_styledDark = dark;
    m_styledLiquid = liquid;
    const QString text = ThemePalette::ink(dark);
    const QString selection = dark ? QStringLiteral("rgba(90, 186, 225, 100)") : QStringLiteral("rgba(22, 119, 184, 55)");
    // The card is painted on the container (paintCard): the list itself, a
    // translucent child, draws no background of its own. The liquid look
    // lays its glass over the same base the menus have.
    if (liquid) {
        m_body = dark ? QColor(25, 36, 55, 244) : QColor(250, 252, 255, 246);
        m_rim = Qt::transparent;
    } else {
        m_body = QColor(ThemePalette::popup(dark));
        m_rim = dark ? QColor(190, 215, 248, 55) : QColor(66, 105, 148, 55);
    }
    setStyleSheet(QStringLiteral("QListView { background: transparent; border: 1px solid transparent; border-radius: "
                                 "14px; padding: 6px; color: %1; }QListView::item { padding: 7px 10px; border-radius: "
                                 "6px; min-height: 22px; }QListView::item:selected { background: %2; color: %1; "
                                 "}QListView::item:hover { background: %2; }")
                      .arg(text, selection));
    if (m_container)
        m_container->update();
}

bool GlassComboPopupView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_container && event->type() == QEvent::Paint)
        paintCard(m_container);
    // The event goes on to the container after the card is drawn, so whatever the container paints
    // itself comes on top. paintCard's painter has ended by then, as a widget can have only one
    // active painter.
    return QListView::eventFilter(watched, event);
}

void GlassComboPopupView::paintCard(QWidget* container)
{
    QPainter painter(container);
    // An opaque window (no compositor) is cut to the card's shape: its
    // corners' edge pixels take the card's colour, not the window's black.
    if (!container->testAttribute(Qt::WA_TranslucentBackground)) {
        QColor solid = m_body;
        solid.setAlpha(255);
        painter.fillRect(container->rect(), solid);
    }
    painter.setRenderHint(QPainter::Antialiasing, true);
    // A one-pixel pen is centred on its path, so the half-pixel inset puts the rim on whole pixels
    // inside the container.
    const QRectF area = QRectF(container->rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(m_rim.alpha() > 0 ? QPen(m_rim, 1.0) : QPen(Qt::NoPen));
    painter.setBrush(m_body);
    painter.drawRoundedRect(area, kRadius, kRadius);
}

QSize GlassComboPopupView::sizeHint() const
{
    QSize hint = QListView::sizeHint();
    int width = m_combo ? m_combo->width() : hint.width();
    if (QAbstractItemModel* m = model()) {
        const QFontMetrics metrics(font());
        const int rows = m->rowCount(rootIndex());
        for (int row = 0; row < rows; ++row) {
            const QString text = m->index(row, modelColumn(), rootIndex()).data(Qt::DisplayRole).toString();
            // The style sheet's paddings and border take 34 of the 42 extra pixels: twice 10 for
            // the item, 6 for the list and 1 for the border.
            width = std::max(width, metrics.horizontalAdvance(text) + 42);
        }
    }
    // The combo's own width and 120 are lower bounds: a 90-pixel combo with a 100-pixel text gives
    // 142, with a 60-pixel text 120. Every row is measured on each call.
    hint.setWidth(std::max(width, 120));
    return hint;
}

void GlassComboPopupView::showEvent(QShowEvent* event)
{
    restyle(); // a look that changed while the popup was closed
    QListView::showEvent(event);
    if (auto* frame = qobject_cast<QFrame*>(parentWidget())) {
        // Later shows in the same frame skip this, so the filter is installed once per container.
        // eventFilter compares with m_container, so a former frame would no longer get a card.
        if (m_container != frame) {
            m_container = frame;
            frame->installEventFilter(this);
        }
        frame->setFrameShape(QFrame::NoFrame);
        frame->setLineWidth(0);
        frame->setMidLineWidth(0);
        frame->setStyleSheet(QStringLiteral("QFrame { background: transparent; border: none; }"));
    }
    const QSize hint = sizeHint();
    // The popup may have been laid out narrower than the longest text needs; it is widened here
    // and never made narrower.
    setMinimumWidth(hint.width());
    if (width() < hint.width())
        resize(hint.width(), height());
}

void GlassComboPopupView::paintEvent(QPaintEvent* event)
{
    const double progress = AppearanceSettings::instance()->liquidGlassProgress();
    if (progress > 0.0) {
        QWidget* window = nullptr;
        const QPixmap pixmap = LiquidGlass::findWindowBackdrop(m_combo ? m_combo->window() : nullptr, &window);
        const bool dark = Theme::ThemeManager::instance()->isDarkMode();
        QPainter painter(viewport());
        painter.setRenderHint(QPainter::Antialiasing, true);
        // The base is drawn even when no backdrop is found, so the rows then lie on a plain card.
        // It has the same colours as the liquid m_body.
        painter.fillRect(viewport()->rect(), dark ? QColor(25, 36, 55, 244) : QColor(250, 252, 255, 246));
        if (window && !pixmap.isNull()) {
            m_backdrop.setWindowPixmap(pixmap, window->size());
            // The popup is a top-level window of its own, so its position within the combo's
            // window has to be worked out through global coordinates.
            const QPoint origin = window->mapFromGlobal(viewport()->mapToGlobal(QPoint(0, 0)));
            const QRectF source(QPointF(origin), QSizeF(viewport()->size()));
            painter.save();
            // Only the glass fades with the progress; the base below it stays at full strength.
            painter.setOpacity(progress);
            m_surface.paint(painter, QRectF(QPointF(0, 0), QSizeF(viewport()->size())), m_backdrop, source, 14.0, dark);
            painter.restore();
        }
    }
    // The rows are drawn last, over the glass. The painter above is confined to its block, so it
    // has ended before the list opens its own on the viewport.
    QListView::paintEvent(event);
}
