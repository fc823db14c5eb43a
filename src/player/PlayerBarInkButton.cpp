/*
 * Draws a button anew on each paint from its dynamic properties and its own state. The style first
 * draws the bare button, then either the spinner or one glyph goes on top, and the heart adds its
 * count last. Nothing drawn is kept in the button, so a changed property shows only after a
 * repaint, which the code that writes it has to bring about. The look is also asked for while
 * painting, so a switch between dark and light needs no more than a repaint.
 */
#include "player/PlayerBarInkButton.h"

#include "app/Icons.h"
#include "app/ReadableColour.h"
#include "app/ThemeManager.h"

#include <QPainter>
#include <QStyleOptionButton>

#include <algorithm>
#include <cmath>

namespace {

const QColor kActiveInk(138, 223, 245);

} // namespace

QColor PlayerBarInkButton::normalInk(bool dark)
{
    return dark ? QColor(255, 255, 255, 210) : QColor(33, 37, 41, 210);
}

QColor PlayerBarInkButton::disabledInk(bool dark)
{
    return dark ? QColor(255, 255, 255, 125) : QColor(33, 37, 41, 135);
}

QColor PlayerBarInkButton::activeInk(bool dark)
{
    // The pale highlight vanishes on the light bar: there its hue deepens.
    return dark ? kActiveInk : ReadableColour::on(kActiveInk, QColor(Qt::white));
}

PlayerBarInkButton::PlayerBarInkButton(QWidget* parent)
    : QPushButton(parent)
{
    setFlat(true);
    setAutoDefault(false);
    setDefault(false);
    // Reached with Tab; a click leaves the focus where it was.
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover, true);
    setCursor(Qt::PointingHandCursor);
}

void PlayerBarInkButton::enterEvent(QEnterEvent* event)
{
    // The ink depends on underMouse(), so the glyph has to be painted again when the pointer
    // comes; leaveEvent() does the same when it goes.
    QPushButton::enterEvent(event);
    update();
}

void PlayerBarInkButton::leaveEvent(QEvent* event)
{
    QPushButton::leaveEvent(event);
    update();
}

void PlayerBarInkButton::paintEvent(QPaintEvent*)
{
    QStyleOptionButton option;
    initStyleOption(&option);
    // An icon or text set on the button would otherwise be drawn by the style under the glyph.
    option.icon = QIcon();
    option.text.clear();
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    style()->drawControl(QStyle::CE_PushButton, &option, &painter, this);

    const bool dark = Theme::ThemeManager::instance()->isDarkMode();
    // Loading comes before the glyph choice, so a spinning button shows neither glyph nor count.
    if (property("pbLoading").toBool()) {
        paintSpinner(painter, dark);
        return;
    }
    // A property that was not set reads as 0, which leaves the bare button.
    const int ink = property("pbInk").toInt();
    if (ink == 0)
        return;

    const QSize icon = iconSize();
    const int size = (icon.width() < 0 || icon.height() < 0) ? 22 : std::max(icon.width(), icon.height());
    const QColor normal = normalInk(dark);
    const QColor active = activeInk(dark);
    // A disabled button stays at the normal ink even under the pointer; the later test against
    // that ink then makes it fainter.
    const QColor state = (isEnabled() && (underMouse() || isDown())) ? active : normal;
    const char* name = nullptr;
    QColor colour = state;
    switch (ink) {
    case 1: name = "SkipPrev"; break;
    case 2: name = "SkipNext"; break;
    case 3:
        name = property("pbPlaying").toBool() ? "Pause" : "Play";
        colour = QColor(18, 10, 14);
        break;
    case 4:
        if (property("pbHeartOn").toBool()) {
            name = "Favorite";
            colour = QColor(255, 69, 69);
        } else {
            name = "FavoriteBorder";
        }
        break;
    case 5: name = "AddList"; break;
    case 6: name = "Share"; break;
    case 7:
        name = "Group";
        if (property("pbTogetherActive").toBool())
            colour = active;
        break;
    case 8: name = "Video"; break;
    case 9: name = "Download"; break;
    case 10:
        name = "DesktopLyric2";
        // A checked button keeps the highlight after the pointer has left.
        colour = (state == active || (isCheckable() && isChecked())) ? active : normal;
        break;
    case 11: name = "PlayList"; break;
    case 12:
        switch (property("pbVol").toInt()) {
        case 0: name = "VolumeOff"; break;
        // A low volume still sounds: one wave, never the crossed-out speaker.
        case 1:
        case 2: name = "VolumeDown"; break;
        default: name = "VolumeUp"; break;
        }
        break;
    case 13:
        switch (property("pbPlayMode").toInt()) {
        case 1: name = "RepeatSong"; break;
        case 2: name = "Shuffle"; break;
        default: name = "Repeat"; break;
        }
        break;
    default: return;
    }

    // Off, a glyph in the bar's ink shows so (the play button keeps its own).
    if (!isEnabled() && ink != 3 && colour == normal)
        colour = disabledInk(dark);
    const QPixmap glyph = Icons::renderNamed(name, size, colour);
    if (glyph.isNull())
        return;
    // The pixmap counts device pixels: 44 at a ratio of 2 are 22 on the widget, placed 9 px in on
    // a 40 px button.
    const double ratio = glyph.devicePixelRatio() > 0 ? glyph.devicePixelRatio() : 1.0;
    const int gw = int(std::lround(glyph.width() / ratio));
    const int gh = int(std::lround(glyph.height() / ratio));
    painter.drawPixmap(QRect((width() - gw) / 2, (height() - gh) / 2, gw, gh), glyph);

    if (ink == 4)
        paintBadge(painter);
}

void PlayerBarInkButton::paintSpinner(QPainter& painter, bool dark)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    const int angle = property("pbSpinAngle").toInt();
    // With the origin in the middle, rotate() turns the arc on the spot.
    painter.translate((width() - 1) / 2, (height() - 1) / 2);
    const int m = std::min(width(), height());
    // A 40 px button gives a square from -16 with a side of 32, which leaves 4 px around it for
    // the pen.
    const QRect square(4 - m / 2, 4 - m / 2, (m / 2) * 2 - 8, (m / 2) * 2 - 8);
    QPen track(dark ? QColor(22, 119, 184, 72) : QColor(214, 90, 108, 90), 2.0);
    track.setCapStyle(Qt::RoundCap);
    painter.setPen(track);
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(square);
    painter.rotate(angle);
    QPen arc(dark ? QColor(255, 230, 235, 240) : QColor(200, 60, 90, 245), 2.8);
    arc.setCapStyle(Qt::RoundCap);
    painter.setPen(arc);
    // Angles are in sixteenths of a degree: from the bottom, 285 degrees round, leaving a gap of
    // 75.
    painter.drawArc(square, -90 * 16, 285 * 16);
    painter.restore();
}

void PlayerBarInkButton::paintBadge(QPainter& painter)
{
    const int count = property("pbBadge").toInt();
    // Zero and negative counts show no badge; 99 is written out and 100 becomes "99+".
    if (count < 1)
        return;
    const QString text = count > 99 ? QStringLiteral("99+") : QString::number(count);
    QFont font = painter.font();
    font.setPixelSize(9);
    font.setWeight(QFont::Bold);
    painter.setFont(font);
    const int a = std::max(10, QFontMetrics(font).horizontalAdvance(text));
    painter.setPen(kActiveInk);
    painter.drawText(QRect(width() - a - 2, 0, a + 2, 12), Qt::AlignCenter, text);
}
