#pragma once

#include <QColor>
#include <QPixmap>
#include <QRect>
#include <QSize>

class QPainter;
class QWidget;

// What the now-playing page tells whatever draws behind it (the animated
// cover background and the painted blurred backdrop) about the cover, the
// playing state, the page's size and its open transition. This base draws
// nothing and ignores every call; the page then simply fills with its tint.
// PlayerPageBlurredBackdrop is the real one. GUI thread only.
class PlayerPageBackdrop
{
public:
    virtual ~PlayerPageBackdrop() = default;

    // A new cover and its average colour.
    virtual void setAlbum(const QPixmap& cover, const QColor& tint) { Q_UNUSED(cover) Q_UNUSED(tint) }
    // No cover: fall back to the plain tint.
    virtual void clearAlbum(const QColor& tint) { Q_UNUSED(tint) }
    // Blur `cover` at `size` for the painted backdrop, off the GUI thread.
    virtual void scheduleCoverBlur(const QPixmap& cover, const QSize& size) { Q_UNUSED(cover) Q_UNUSED(size) }
    virtual void setPlaying(bool playing) { Q_UNUSED(playing) }
    virtual void setLowFreqVolume(double level) { Q_UNUSED(level) }

    // The page laid itself out again (size and stacking of what lies behind).
    virtual void layoutBackground() {}
    // The page was resized.
    virtual void pageResized() {}
    // The page came on screen, or left it (not a minimised window's hide).
    virtual void pageShown() {}
    virtual void pageHidden() {}
    // The page is sliding in or out.
    virtual void setOpenTransitionActive(bool active) { Q_UNUSED(active) }
    // A snapshot of what lies under the page, to be blurred for `size`.
    virtual void setUnderlaySnapshot(const QPixmap& snapshot, const QSize& size) { Q_UNUSED(snapshot) Q_UNUSED(size) }
    // Renders `source` into such a snapshot first.
    virtual void refreshUnderlayBackdrop(QWidget* source, const QSize& size) { Q_UNUSED(source) Q_UNUSED(size) }
    // Paints the page's own backdrop into `rect`; false when it painted nothing.
    virtual bool paint(QPainter& painter, const QRect& rect) { Q_UNUSED(painter) Q_UNUSED(rect) return false; }
    // What the page's text sits on, on average, as drawn: the tint darkened
    // as the backdrop darkens it. Invalid when nothing is drawn (the page's
    // plain tint shows).
    virtual QColor surfaceColour() const { return QColor(); }
};
