/*
 * Shows a column of actions in a frameless window over its host and runs the one chosen by a left
 * press or a key. showAt builds the popup, places it and then starts the opening growth; placing
 * comes first because it also captures the host's pixels, and the growth runs only over such a
 * capture. m_progress, from 0 (small) to 1 (full size), drives the panel's body and the opacity of
 * the popup and its rows. Closing runs the same path backwards: closeEvent puts off the first
 * close, animateGlass shrinks the popup, and the end of that animation closes it for good, which
 * deletes it.
 */
#include "pages/browse/SongContextMenuPopup.h"

#include "app/AppearanceSettings.h"
#include "app/Icons.h"
#include "app/ReadableColour.h"
#include "app/ThemeManager.h"
#include "app/ThemePalette.h"
#include "app/WindowTranslucency.h"
#include "shell/glass/LiquidGlass.h"
#include "shell/glass/LiquidGlassSurface.h"

#include <QCloseEvent>
#include <QEasingCurve>
#include <QFontMetrics>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>

namespace {

// Both margins, counted on two sides, make up the header's kChromeHeight: 2 * (8 + 6) = 28. Change
// them together, or the fixed height of the popup no longer matches its layout.
constexpr int kOuterMargin = 8;
constexpr int kPanelMargin = 6;
constexpr int kCaptureGrow = 32;
constexpr int kIconSide = 18;
// Rows fade in over the last 14 % of the opening.
constexpr double kRowFadeStart = 0.86;

bool isDark()
{
    return Theme::ThemeManager::instance()->isDarkMode();
}

double clamp01(double v)
{
    return qBound(0.0, v, 1.0);
}

// Maps the popup's progress to a row's opacity: 0 up to 0.86, 0.5 at 0.93, 1 at 1.0. When closing,
// the progress runs down, so the rows fade out first.
double rowOpacity(double progress)
{
    return clamp01((progress - kRowFadeStart) / (1.0 - kRowFadeStart));
}

// The widget owns its effect, and setting one deletes the one before it, so a repeated call leaves
// no stale effect behind.
void setOpacityEffect(QWidget* widget, double opacity)
{
    auto* effect = new QGraphicsOpacityEffect(widget);
    effect->setOpacity(opacity);
    widget->setGraphicsEffect(effect);
}

// Does nothing for a widget whose graphics effect is absent or of another kind, as after the
// opening has ended and the effects were taken off.
void updateOpacityEffect(QWidget* widget, double opacity)
{
    if (auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect()))
        effect->setOpacity(opacity);
}

} // namespace

// The painted body of the popup: a plain rounded panel, or glass over the
// captured host window, grown and shrunk by the progress.
class SongContextMenuPanel : public QWidget
{
public:
    explicit SongContextMenuPanel(QWidget* parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("songContextMenuPanel"));
        // A widget holds one graphics effect at a time. The panel's is this shadow, so the opacity
        // of the animation is set on the popup and on the rows, never on the panel.
        auto* shadow = new QGraphicsDropShadowEffect(this);
        shadow->setBlurRadius(24);
        shadow->setOffset(0, 6);
        shadow->setColor(QColor(0, 0, 0, 70));
        setGraphicsEffect(shadow);
    }

    // `rect` is the area of the picture and `glassRect` the panel's place, both in the host
    // window's coordinates; paintEvent relies on the two sharing that origin. The caller schedules
    // the repaint.
    void setBackdrop(const QImage& image, const QRect& rect, const QRect& glassRect)
    {
        m_backdrop.setImage(image, rect);
        m_glassRect = glassRect;
        m_surface.clear();
    }

    void clearBackdrop() { setBackdrop(QImage(), QRect(), QRect()); }
    // Also decides how the popup opens and closes: with a backdrop it is animated, without one it
    // appears and goes at once.
    bool hasBackdrop() const { return !m_backdrop.image().isNull(); }

    void setProgress(double progress, bool opensUpward)
    {
        m_progress = progress;
        m_opensUpward = opensUpward;
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing, true);
        const double p = clamp01(m_progress);
        const int w = width();
        const int h = height();
        // A panel of 200 by 144 starts at 168 by 86 with a radius of 19 and ends at its full size
        // with a radius of 12. The body stays centred across.
        const int bodyW = int(std::lround(w * (0.84 + 0.16 * p)));
        const int bodyH = int(std::lround(h * (0.6 + 0.4 * p)));
        const int ox = (w - bodyW) / 2;
        // An upward popup grows from its bottom edge, the one at the pointer: at the start of the
        // example above the body's top lies at 144 - 86 = 58.
        const int oy = m_opensUpward ? h - bodyH : 0;
        const double radius = 12.0 + 7.0 * (1.0 - p);
        const bool dark = isDark();
        // Without a captured picture there is nothing to refract, so the plain body is painted
        // however far the glass setting has got.
        const double g = m_backdrop.image().isNull() ? 0.0 : AppearanceSettings::instance()->liquidGlassProgress();

        // While the setting is between its two looks, the plain body is painted first and the
        // glass laid over it with opacity g, which blends one into the other.
        if (g < 1.0) {
            // The half pixel puts the centre of the 1 px outline on pixel centres, and the size
            // less 1 keeps the outline inside the body.
            painter.setPen(QPen(dark ? QColor(255, 255, 255, 25) : QColor(0, 0, 0, 20), 1.0));
            painter.setBrush(dark ? QColor(40, 40, 44) : QColor(Qt::white));
            painter.drawRoundedRect(QRectF(ox + 0.5, oy + 0.5, bodyW - 1, bodyH - 1), radius, radius);
        }
        if (g > 0.0) {
            painter.save();
            painter.setOpacity(g);
            // The part of the host window just under the body as it is now, so the glass stays in
            // register with the window while the body grows.
            const QRectF source(QPointF(m_glassRect.x() + ox, m_glassRect.y() + oy), QSizeF(bodyW, bodyH));
            m_surface.paint(painter, QRectF(ox, oy, bodyW, bodyH), m_backdrop, source, radius, dark);
            painter.restore();
        }
    }

private:
    LiquidGlass::Surface m_surface;
    LiquidGlass::Backdrop m_backdrop;
    QRect m_glassRect;
    double m_progress = 1.0;
    bool m_opensUpward = false;
};

namespace {

// One entry of the popup. Its action runs on a left press and then the popup
// closes; the action may delete the host (and with it the popup) or run a
// nested event loop in which the popup closes, so nothing of the row is
// touched after it.
class SongContextMenuRow : public QWidget
{
public:
    SongContextMenuRow(const SongContextMenuPopup::Entry& entry, QWidget* parent)
        : QWidget(parent)
        , m_icon(entry.icon ? QByteArray(entry.icon) : QByteArray())
        , m_text(entry.text)
        , m_action(entry.action)
        , m_disabled(entry.disabled)
    {
        setObjectName(QStringLiteral("songContextMenuRow"));
        setFixedHeight(SongContextMenuPopup::kRowHeight);
        setCursor(m_disabled ? Qt::ArrowCursor : Qt::PointingHandCursor);
        setAttribute(Qt::WA_StyledBackground, true);
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(12, 0, 14, 0);
        layout->setSpacing(10);
        m_iconLabel = new QLabel(this);
        m_iconLabel->setObjectName(QStringLiteral("songContextMenuRowIcon"));
        m_iconLabel->setFixedSize(kIconSide, kIconSide);
        // The labels let the mouse through, so hover, cursor and press belong to the row as a
        // whole.
        m_iconLabel->setAttribute(Qt::WA_TransparentForMouseEvents, true);
        m_textLabel = new QLabel(m_text, this);
        m_textLabel->setObjectName(QStringLiteral("songContextMenuRowText"));
        m_textLabel->setTextFormat(Qt::PlainText);
        m_textLabel->setAttribute(Qt::WA_TransparentForMouseEvents, true);
        layout->addWidget(m_iconLabel, 0);
        layout->addWidget(m_textLabel, 1);
    }

    bool isHovered() const { return m_hovered; }
    bool isDisabled() const { return m_disabled; }

    // The row the keyboard stands on wears the hover mark.
    void setCurrent(bool current)
    {
        if (m_current == current)
            return;
        m_current = current;
        update();
    }

    // Runs the entry's action and closes the popup.
    void trigger()
    {
        if (m_disabled)
            return;
        // The action and the popup are held apart from the row: the action
        // may end the row, the popup or the host before it returns.
        QPointer<QWidget> popup = window();
        const std::function<void()> action = m_action;
        if (action)
            action();
        // With a glass backdrop this close only starts the shrinking; the popup is deleted when
        // that has ended.
        if (popup)
            popup->close();
    }

    void applyStyle()
    {
        const bool dark = isDark();
        QString color;
        // Greyed entries still read (3:1) on the menu.
        if (dark)
            color = m_disabled ? QStringLiteral("rgba(244,246,255,0.45)") : QString(ThemePalette::pageText(true));
        else
            color = m_disabled ? QStringLiteral("rgba(33,37,41,0.55)") : QString(ThemePalette::pageText(false));
        m_textLabel->setStyleSheet(QStringLiteral("color: %1; font-size: 14px; font-weight: 500;").arg(color));
        // The pixmap carries its colour in it, so it is rendered again for each look. An entry
        // with no icon leaves the label empty but in place, which keeps all texts on one left
        // edge.
        if (!m_icon.isEmpty()) {
            const int alpha = m_disabled ? (dark ? 90 : 85) : 210;
            const QColor iconColor = dark ? QColor(244, 246, 255, alpha) : QColor(33, 37, 41, alpha);
            m_iconLabel->setPixmap(Icons::renderNamed(m_icon.constData(), kIconSide, iconColor));
        }
    }

protected:
    void enterEvent(QEnterEvent* event) override
    {
        if (!m_disabled) {
            m_hovered = true;
            update();
        }
        QWidget::enterEvent(event);
    }

    void leaveEvent(QEvent* event) override
    {
        m_hovered = false;
        update();
        QWidget::leaveEvent(event);
    }

    void paintEvent(QPaintEvent*) override
    {
        if (!(m_hovered || m_current) || m_disabled)
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing, true);
        // A faint fill under the text, edged with a line that stands out
        // (3:1) from the menu, so the row is seen to be the one.
        const bool dark = isDark();
        // The same two colours as the plain body in SongContextMenuPanel::paintEvent. The edge is
        // computed against them, so they must change together.
        const QColor menu = dark ? QColor(40, 40, 44) : QColor(Qt::white);
        const QColor edge =
            ReadableColour::on(QColor(dark ? ThemePalette::kPaleHighlight : ThemePalette::kButton), menu,
                               ReadableColour::kDisabledText);
        painter.setPen(QPen(edge, 1.5));
        painter.setBrush(dark ? QColor(255, 255, 255, 28) : QColor(22, 119, 184, 28));
        painter.drawRoundedRect(QRectF(rect()).adjusted(4.75, 2.75, -4.75, -2.75), 8, 8);
    }

    void mousePressEvent(QMouseEvent* event) override
    {
        // Other buttons are accepted as well, so a right press on a row goes no further. A left
        // press on a greyed entry leaves the popup open, because trigger() returns first.
        event->accept();
        if (event->button() == Qt::LeftButton)
            trigger();
    }

private:
    QByteArray m_icon;
    QString m_text;
    std::function<void()> m_action;
    bool m_disabled = false;
    QLabel* m_iconLabel = nullptr;
    QLabel* m_textLabel = nullptr;
    bool m_hovered = false;
    bool m_current = false;
};

} // namespace

// With `returnPopup` false the popup is shown all the same; the caller just gets no pointer to it.
SongContextMenuPopup* SongContextMenuPopup::showAt(QWidget* host, const QPoint& globalPos,
                                                   const QList<Entry>& entries, bool returnPopup)
{
    if (!host || entries.isEmpty())
        return nullptr;
    auto* popup = new SongContextMenuPopup(host, entries);
    popup->placeAt(globalPos);
    // Before show(), so that the first frame already has the small, faded body and not a flash of
    // the full one.
    popup->animateGlassOpen();
    popup->show();
    popup->raise();
    popup->activateWindow();
    return returnPopup ? popup : nullptr;
}

void SongContextMenuPopup::showAt(QWidget* host, const QPoint& globalPos, const QList<Entry>& entries)
{
    showAt(host, globalPos, entries, false);
}

SongContextMenuPopup::SongContextMenuPopup(QWidget* host, const QList<Entry>& entries)
    : QWidget(host, Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint)
    , m_host(host)
{
    // Deletes the popup only once a close is accepted; a close that closeEvent ignores leaves it
    // alive.
    setAttribute(Qt::WA_DeleteOnClose, true);
    setObjectName(QStringLiteral("songContextMenuPopup"));

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(kOuterMargin, kOuterMargin, kOuterMargin, kOuterMargin);
    outer->setSpacing(0);
    m_panel = new SongContextMenuPanel(this);
    outer->addWidget(m_panel);
    // The open body's corner radius; the opening growth is not followed.
    WindowTranslucency::apply(this, m_panel, 12);
    m_panelLayout = new QVBoxLayout(m_panel);
    m_panelLayout->setContentsMargins(kPanelMargin, kPanelMargin, kPanelMargin, kPanelMargin);
    m_panelLayout->setSpacing(2);

    applyEntriesToLayout(entries);
    m_panel->update();
    restyleRows();

    connect(Theme::ThemeManager::instance(), &Theme::ThemeManager::themeChanged, this,
            &SongContextMenuPopup::applyTheme);
    AppearanceSettings* appearance = AppearanceSettings::instance();
    // Turning glass off keeps the captured picture, since the body still needs it while it fades
    // back to plain.
    connect(appearance, &AppearanceSettings::liquidGlassChanged, this, [this](bool enabled) {
        if (enabled)
            refreshGlassBackdrop();
    });
    SongContextMenuPanel* panel = m_panel;
    connect(appearance, &AppearanceSettings::liquidGlassProgressChanged, panel, [panel](double progress) {
        panel->update();
        // The fade has ended, so the picture can go. The test of the setting spares a picture
        // captured just now, when glass was turned on and its progress still stands at 0.
        if (progress <= 0.0 && !AppearanceSettings::instance()->liquidGlassEnabled()) {
            panel->clearBackdrop();
            panel->update();
        }
    });
}

SongContextMenuPopup::~SongContextMenuPopup() = default;

bool SongContextMenuPopup::hasGlassBackdrop() const
{
    return m_panel->hasBackdrop();
}

void SongContextMenuPopup::applyTheme()
{
    m_panel->update();
    restyleRows();
}

void SongContextMenuPopup::restyleRows()
{
    // m_rows keeps plain QWidget pointers because the row class is local to this source. The casts
    // hold as long as applyEntriesToLayout, which makes SongContextMenuRow objects, is the one
    // place that appends.
    for (QWidget* row : m_rows)
        static_cast<SongContextMenuRow*>(row)->applyStyle();
}

void SongContextMenuPopup::applyEntriesToLayout(const QList<Entry>& entries)
{
    for (QWidget* row : m_rows) {
        m_panelLayout->removeWidget(row);
        row->hide();
        // Deleted later, not now: the call may come from the action of one of these very rows,
        // whose event is still being handled. Hidden at once, so old and new rows are not seen
        // together.
        row->deleteLater();
    }
    m_rows.clear();
    m_current = -1;
    m_entries = entries;

    int widest = 0;
    const QFontMetrics metrics(font());
    for (const Entry& entry : entries)
        widest = qMax(widest, metrics.horizontalAdvance(entry.text));
    // The widest text plus 84, kept within 216 and 296: a text of 100 px gives 216, one of 180
    // gives 264, one of 250 gives 296.
    setFixedWidth(entries.isEmpty() ? kMinWidth : qBound(kMinWidth, widest + kTextExtraWidth, kMaxWidth));

    for (const Entry& entry : entries) {
        auto* row = new SongContextMenuRow(entry, m_panel);
        row->applyStyle();
        m_panelLayout->addWidget(row);
        m_rows.append(row);
    }
    setFixedHeight(kRowHeight * int(m_rows.size()) + kChromeHeight);
}

// Null when there is no screen at all; the callers then fall back to fixed bounds.
QScreen* SongContextMenuPopup::targetScreen() const
{
    if (m_host && m_host->window()) {
        if (QScreen* screen = m_host->window()->screen())
            return screen;
    }
    return QGuiApplication::primaryScreen();
}

void SongContextMenuPopup::placeAt(const QPoint& globalPos)
{
    QScreen* screen = targetScreen();
    const int limit = screen ? screen->availableGeometry().bottom() : 1079;
    int top = globalPos.y();
    // With a bottom limit of 1040, a popup 160 high asked for at y = 900 would reach 1060, so it
    // goes above the pointer, at 740, and grows upward from there.
    if (globalPos.y() + height() > limit) {
        top = globalPos.y() - height();
        m_opensUpward = true;
    } else {
        m_opensUpward = false;
    }
    m_panel->setProgress(m_progress, m_opensUpward);
    move(globalPos.x(), top);
    // Needs the position just set: it reads x() and y() and shifts them.
    clampToScreen();
}

void SongContextMenuPopup::clampToScreen()
{
    QScreen* screen = targetScreen();
    QRect bounds = screen ? screen->availableGeometry() : QRect(0, 0, 1920, 1080);
    QWidget* window = m_host ? m_host->window() : nullptr;
    // The glass shows the host window's own pixels, so the popup is kept inside that window if it
    // fits there. If not, the bounds of the screen stand.
    if (window && AppearanceSettings::instance()->liquidGlassEnabled()) {
        const QRect windowRect(window->mapToGlobal(QPoint(0, 0)), window->size());
        const QRect inside = bounds & windowRect;
        if (width() <= inside.width() && height() <= inside.height())
            bounds = inside;
    }
    int left = x();
    int top = y();
    // Right before left and bottom before top: a popup larger than the bounds ends up at their
    // left or top edge, with its beginning in view.
    if (left + width() > bounds.right())
        left = bounds.right() - width();
    left = qMax(left, bounds.left());
    if (top + height() > bounds.bottom())
        top = bounds.bottom() - height();
    top = qMax(top, bounds.top());
    move(left, top);
    // The captured area depends on the place, so it is taken again after each move, even when
    // glass is off: the call then drops any old picture.
    refreshGlassBackdrop();
}

void SongContextMenuPopup::refreshGlassBackdrop()
{
    QWidget* window = m_host ? m_host->window() : nullptr;
    bool captured = false;
    if (window && AppearanceSettings::instance()->liquidGlassEnabled()) {
        // The popup is a window of its own, so pos() is a screen position and has to be mapped
        // into the host window.
        const QRect popupRect(window->mapFromGlobal(pos()), size());
        const QRect panelRect = popupRect.adjusted(kOuterMargin, kOuterMargin, -kOuterMargin, -kOuterMargin);
        const QRect windowRect = window->rect();
        // Grown by 32 px around the popup and cut to the window: a popup 10 px from the left edge
        // gets 10 px on that side.
        const QRect captureRect =
            popupRect.adjusted(-kCaptureGrow, -kCaptureGrow, kCaptureGrow, kCaptureGrow) & windowRect;
        // The whole panel must lie over the window. If a part sticks out, there are no pixels for
        // it, and the plain body is used instead.
        if (windowRect.contains(panelRect)) {
            m_panel->setBackdrop(LiquidGlass::capture(window, captureRect, nullptr), captureRect, panelRect);
            captured = true;
        }
    }
    if (!captured)
        m_panel->clearBackdrop();
    m_panel->update();
    restyleRows();
}

void SongContextMenuPopup::animateGlassOpen()
{
    // Without a backdrop m_progress stays at 1 and the popup shows at full size at once.
    if (!m_panel->hasBackdrop())
        return;
    m_progress = 0.0;
    animateGlass(1.0);
}

void SongContextMenuPopup::applyProgress(double progress)
{
    m_progress = progress;
    m_panel->setProgress(m_progress, m_opensUpward);
    m_panel->update();
    updateOpacityEffect(this, clamp01(m_progress));
    for (QWidget* row : m_rows)
        updateOpacityEffect(row, rowOpacity(m_progress));
}

void SongContextMenuPopup::animateGlass(double target)
{
    if (!m_animation) {
        m_animation = new QVariantAnimation(this);
        connect(m_animation, &QVariantAnimation::valueChanged, this,
                [this](const QVariant& value) { applyProgress(value.toDouble()); });
        // Reached when the animation runs to its end, not when stop() cuts it short, so closing
        // during the opening never runs the branch for an opened popup.
        connect(m_animation, &QVariantAnimation::finished, this, [this] {
            if (m_closing) {
                // Set before close(), so that closeEvent lets this one through. The popup is on
                // its way to deletion afterwards, hence the return.
                m_closeAllowed = true;
                close();
                return;
            }
            // Fully open, the popup and rows need no opacity effect; without one they are painted
            // directly again.
            setGraphicsEffect(nullptr);
            for (QWidget* row : m_rows)
                row->setGraphicsEffect(nullptr);
        });
    }
    m_animation->stop();
    // The effects are put on before the start, because applyProgress only changes effects that
    // exist.
    setOpacityEffect(this, clamp01(m_progress));
    for (QWidget* row : m_rows)
        setOpacityEffect(row, rowOpacity(m_progress));
    m_panel->setProgress(m_progress, m_opensUpward);
    m_panel->update();

    m_animation->setDuration(m_closing ? kCloseMs : kOpenMs);
    // Starts from where the popup is now: closed at 0.4 of its opening, it shrinks from 0.4 with
    // no jump.
    m_animation->setStartValue(m_progress);
    m_animation->setEndValue(target);
    m_animation->setEasingCurve(m_closing ? QEasingCurve::InCubic : QEasingCurve::OutQuint);
    m_animation->start();
}

void SongContextMenuPopup::setEntries(const QList<Entry>& entries)
{
    if (entries.isEmpty())
        return;
    applyEntriesToLayout(entries);
    // The new size may stick out of the bounds, and the panel covers other pixels now, so both the
    // place and the backdrop are worked out again.
    clampToScreen();
    update();
}

void SongContextMenuPopup::moveCurrent(int step)
{
    const int n = int(m_rows.size());
    int row = m_current;
    for (int i = 0; i < n; ++i) {
        // With no current row a step down starts at the first row and a step up at the last.
        // Adding n keeps the remainder from going negative: of 3 rows, up from row 0 gives (0 - 1
        // + 3) % 3 = 2.
        row = row < 0 ? (step > 0 ? 0 : n - 1) : (row + step + n) % n;
        if (!static_cast<SongContextMenuRow*>(m_rows.at(row))->isDisabled())
            break;
    }
    // After n steps over greyed rows alone, the row is still a disabled one, and nothing changes.
    if (row < 0 || static_cast<SongContextMenuRow*>(m_rows.at(row))->isDisabled())
        return;
    m_current = row;
    for (int i = 0; i < n; ++i)
        static_cast<SongContextMenuRow*>(m_rows.at(i))->setCurrent(i == m_current);
}

void SongContextMenuPopup::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Down:
    case Qt::Key_Tab:
        moveCurrent(1);
        return;
    case Qt::Key_Up:
    case Qt::Key_Backtab:
        moveCurrent(-1);
        return;
    case Qt::Key_Home:
        // Forgetting the current row makes the step land on the first enabled row; Key_End does
        // the same from the other end.
        m_current = -1;
        moveCurrent(1);
        return;
    case Qt::Key_End:
        m_current = -1;
        moveCurrent(-1);
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        // The action may have deleted the popup by the time trigger() returns, so nothing of it is
        // used after this call.
        if (m_current >= 0 && m_current < m_rows.size())
            static_cast<SongContextMenuRow*>(m_rows.at(m_current))->trigger();
        return;
    default:
        // Escape closes the popup.
        QWidget::keyPressEvent(event);
        return;
    }
}

void SongContextMenuPopup::closeEvent(QCloseEvent* event)
{
    // Closes at once when the shrinking has ended, when the popup is not on screen, or when there
    // is no glass to animate.
    if (m_closeAllowed || !isVisible() || !m_panel->hasBackdrop()) {
        event->accept();
        return;
    }
    event->ignore();
    // m_closing is set first because animateGlass takes its duration, its curve and what to do at
    // the end from it. Further closes during the shrinking are ignored and do not start it again.
    if (!m_closing) {
        m_closing = true;
        animateGlass(0.0);
    }
}
