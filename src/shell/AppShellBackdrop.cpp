/*
 * Passes each paint event to the builder, with a rectangle of the widget's full size and smooth
 * pixmap scaling on.
 */
#include "shell/AppShellBackdrop.h"

#include "shell/ShellBackdropBuilder.h"

#include <QPainter>

AppShellBackdrop::AppShellBackdrop(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("shellBackdrop"));
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    setAutoFillBackground(false);
}

void AppShellBackdrop::paintEvent(QPaintEvent*)
{
    // Until setBuilder has run, nothing is painted.
    if (!m_builder)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    m_builder->paint(painter, QRect(0, 0, width(), height()));
}
