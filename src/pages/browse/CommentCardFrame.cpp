#include "pages/browse/CommentCardFrame.h"

#include <QPainter>
#include <QPainterPath>

namespace {

const QColor kAccent(0x16, 0x77, 0xB8);

} // namespace

CommentCardFrame::CommentCardFrame(int fillAlpha, QWidget* parent)
    : QWidget(parent)
    , m_fillAlpha(fillAlpha)
{
    setAttribute(Qt::WA_StyledBackground, false);
    setAttribute(Qt::WA_TranslucentBackground, true);
}

CommentCardFrame::~CommentCardFrame() = default;

void CommentCardFrame::enterEvent(QEnterEvent* event)
{
    m_hovered = true;
    update();
    QWidget::enterEvent(event);
}

void CommentCardFrame::leaveEvent(QEvent* event)
{
    m_hovered = false;
    update();
    QWidget::leaveEvent(event);
}

void CommentCardFrame::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 8, 8);
    QColor fill = kAccent;
    fill.setAlpha(m_fillAlpha);
    p.fillPath(path, fill);
    if (m_hovered) {
        p.setPen(QPen(kAccent, 1));
        p.drawPath(path);
    }
}
