/*
 * Runs the relayout callback, if one is set, after the base resize handling.
 */
#include "pages/browse/CoverGridHost.h"

CoverGridHost::CoverGridHost(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("coverGridHost"));
}

void CoverGridHost::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (relayout)
        relayout();
}
