#pragma once

#include <QColor>
#include <QPixmap>
#include <QSize>

// What the now-playing page tells whatever draws behind it (the animated
// cover background and the painted blurred backdrop) about the cover and the
// playing state. This base draws nothing and ignores every call: until a real
// backdrop is installed the page simply fills with its tint. GUI thread only.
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
};
