/*
 * Paints the card in layers, from the theme fill over the glass to the rim. The glass needs a
 * backdrop picture, which is looked up on each paint among the properties of the top-level
 * widgets; without one, or at progress 0, the fill and rim stand alone.
 */
#include "pages/library/ImportGlassPanel.h"

#include "app/AppearanceSettings.h"
#include "app/ThemeManager.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

ImportGlassPanel::ImportGlassPanel(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("externalImportBox"));
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
    connect(Theme::ThemeManager::instance(), &Theme::ThemeManager::themeChanged, this,
            [this] { update(); });
    connect(AppearanceSettings::instance(), &AppearanceSettings::liquidGlassProgressChanged, this,
            [this] { update(); });
}

void ImportGlassPanel::paintEvent(QPaintEvent*)
{
    const bool dark = Theme::ThemeManager::instance()->isDarkMode();
    const double progress = AppearanceSettings::instance()->liquidGlassProgress();

    QWidget* source = nullptr;
    QPixmap backdrop;
    const QWidgetList tops = QApplication::topLevelWidgets();
    // The first top-level widget with a picture wins, and its liquid backdrop goes before its
    // frosted one.
    for (QWidget* top : tops) {
        QPixmap pixmap = top->property("veskLiquidBackdrop").value<QPixmap>();
        if (pixmap.isNull())
            pixmap = top->property("veskFrostedBackdrop").value<QPixmap>();
        if (!pixmap.isNull()) {
            source = top;
            backdrop = pixmap;
            break;
        }
    }

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset keeps the 1-pixel rim inside the widget: at width 200 the path runs
    // from 0.5 to 199.5 and the stroke covers 0 to 200.
    const QRectF shape(0.5, 0.5, width() - 1.0, height() - 1.0);
    QPainterPath path;
    path.addRoundedRect(shape, kRadius, kRadius);
    painter.fillPath(path, dark ? QColor(25, 36, 55, 244) : QColor(250, 252, 255, 246));

    if (source && progress > 0.0) {
        m_backdrop.setWindowPixmap(backdrop, source->size());
        // The card's corner in the source window's coordinates, so the glass shows the part of the
        // picture behind it: a card at global (300, 200) and a window at (100, 50) give (200,
        // 150).
        const QPoint origin = source->mapFromGlobal(mapToGlobal(QPoint(0, 0)));
        painter.save();
        painter.setOpacity(progress);
        m_surface.paint(painter, QRectF(rect()), m_backdrop, QRectF(QPointF(origin), QSizeF(size())), kRadius, dark);
        painter.restore();
    }

    QPen rim(dark ? QColor(190, 215, 248, 42) : QColor(66, 105, 148, 42));
    rim.setWidthF(1.0);
    painter.setPen(rim);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
}
