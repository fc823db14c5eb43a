/*
 * Pops a volume panel up and away in response to pointer events, with eventFilter() as the entry
 * point. Entering the wrapper calls showAnimated(), leaving starts the hide timer, and a timeout
 * or a press outside calls hideAnimated(). One fade animation serves both directions, and m_hiding
 * tells onFadeFinished() which of them ended. m_appFilterInstalled records which filters are in
 * place: the application-wide one from showing until the fade-out ends, the filters on the wrapper
 * and panel otherwise.
 */
#include "player/VolumePopup.h"

#include <QApplication>
#include <QCursor>
#include <QEasingCurve>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

VolumePopup::VolumePopup(QWidget* button, QWidget* wrapper, const Params& params, QObject* parent)
    : QObject(parent)
    , m_params(params)
    , m_button(button)
    , m_wrapper(wrapper)
{
    // Without a button the panel has no parent, and showAnimated() returns before showing it.
    QWidget* host = button ? button->window() : nullptr;
    m_panel = new QWidget(host);
    if (!params.panelName.isEmpty())
        m_panel->setObjectName(params.panelName);
    m_panel->setAttribute(Qt::WA_StyledBackground, true);
    m_panel->setFixedSize(params.panelSize);
    m_panel->setFocusPolicy(Qt::NoFocus);
    m_panel->hide();

    auto* layout = new QVBoxLayout(m_panel);
    layout->setContentsMargins(params.margins);
    layout->setSpacing(params.spacing);
    m_slider = new QSlider(Qt::Vertical, m_panel);
    if (!params.sliderName.isEmpty())
        m_slider->setObjectName(params.sliderName);
    m_slider->setRange(0, 100);
    // Neither the panel nor the slider takes the keyboard focus when clicked, so it stays where
    // the user was working.
    m_slider->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(m_slider, 1, Qt::AlignHCenter);
    m_label = new QLabel(m_panel);
    if (!params.labelName.isEmpty())
        m_label->setObjectName(params.labelName);
    m_label->setTextFormat(Qt::PlainText);
    m_label->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_label);

    m_opacity = new QGraphicsOpacityEffect(m_panel);
    m_opacity->setOpacity(0.0);
    m_panel->setGraphicsEffect(m_opacity);

    m_fadeAnimation = new QPropertyAnimation(m_opacity, "opacity", this);
    m_slideAnimation = new QPropertyAnimation(m_panel, "pos", this);
    connect(m_fadeAnimation, &QPropertyAnimation::finished, this, &VolumePopup::onFadeFinished);

    m_hideTimer = new QTimer(this);
    m_hideTimer->setSingleShot(true);
    m_hideTimer->setInterval(params.hideDelayMs);
    connect(m_hideTimer, &QTimer::timeout, this, &VolumePopup::onHideTimeout);

    // The panel starts hidden, so the filters on the single widgets are enough to notice the
    // pointer entering the wrapper.
    setObjectFilters(true);
}

// If the window was destroyed first, it took the panel along; the QPointer is then null and
// deleting it does nothing.
VolumePopup::~VolumePopup()
{
    if (m_appFilterInstalled)
        qApp->removeEventFilter(this);
    m_appFilterInstalled = false;
    // The panel lives in the window, not under this object: it goes with it.
    delete m_panel.data();
}

void VolumePopup::showPercent(int percent)
{
    const int c = std::clamp(percent, 0, 100);
    // Blocked so that showing a volume set elsewhere isn't reported back as a change made by the
    // user. The class itself updates the label only here, so a drag changes the number only once
    // this is called.
    const QSignalBlocker blocker(m_slider);
    m_slider->setValue(c);
    m_label->setText(QStringLiteral("%1%").arg(c));
}

void VolumePopup::fitLabel()
{
    // The label's font comes from the window's style sheet and may need more
    // than the room the side margins leave for "100%": the margins give way
    // first (the slider stays centred), then the panel widens, rather than
    // cut the number at both ends.
    m_label->ensurePolished();
    // Measures the widest value the label can show, plus its own margins and two pixels of slack.
    const int text = QFontMetrics(m_label->font()).horizontalAdvance(QStringLiteral("100%")) + 2 * m_label->margin() + 2;
    const int panelWidth = std::max(m_params.panelSize.width(), text);
    // Starts from the configured margins rather than the current ones, so repeated calls don't
    // shrink them further. With a width of 40, margins of 8 and a text of 29, 11 pixels are spare
    // and the margins become 5 and 6. A text of 46 widens the panel to 46 with no margins.
    QMargins margins = m_params.margins;
    const int spare = panelWidth - text;
    if (margins.left() + margins.right() > spare) {
        margins.setLeft(spare / 2);
        margins.setRight(spare - spare / 2);
    }
    if (QLayout* layout = m_panel->layout())
        layout->setContentsMargins(margins);
    m_panel->setFixedWidth(panelWidth);
}

// Stays true during the fade-out, so callers that need to tell the two apart also test m_hiding.
bool VolumePopup::isShown() const
{
    return m_panel && m_panel->isVisible();
}

void VolumePopup::showAnimated()
{
    if (!m_panel || !m_button)
        return;
    // Calls off a fade-out in progress. If the flag stayed set, the end of the new fade-in would
    // hide the panel.
    m_hiding = false;
    m_fadeAnimation->stop();
    m_slideAnimation->stop();
    m_hideTimer->stop();

    // The panel floats in the button's window, wherever the button lives now.
    QWidget* host = m_button->window();
    // Qt can't make a widget its own parent, hence the second test.
    if (m_panel->parentWidget() != host && host != m_panel) {
        m_panel->setParent(host);
        m_panel->hide();
    }
    host = m_panel->parentWidget() ? m_panel->parentWidget() : m_button->window();
    // Comes after the move to the new window, whose style sheet may bring another font, and before
    // the panel's width is read below.
    fitLabel();

    const QPoint p = m_button->mapTo(host, QPoint(0, 0));
    const int pw = m_panel->width();
    const int ph = m_panel->height();
    int x = p.x() + (m_button->width() - pw) / 2;
    if (m_params.edgeMargin >= 0) {
        const int margin = m_params.edgeMargin;
        // In a 300-pixel window, a 40-pixel panel with margin 8 may start between 8 and 252. The
        // inner maximum keeps the upper limit from falling below the margin in a window too narrow
        // for both, where the panel starts at the margin.
        x = std::min(x, std::max(host->width() - pw, 2 * margin) - margin);
        x = std::max(x, margin);
    }
    // A button at y 400 under a 160-pixel panel with gap 8 gives a rest position of 232; with a
    // slide of 10 the panel starts at 242.
    const int yRest = p.y() - ph - m_params.restGap;
    const QPoint start(x, yRest + m_params.slideDistance);
    const QPoint end(x, yRest);

    // Position and opacity are set before show(), so the panel doesn't flash at its old place.
    m_panel->move(start);
    m_opacity->setOpacity(0.0);
    m_panel->show();
    m_panel->raise();

    m_fadeAnimation->setDuration(m_params.fadeInMs);
    m_fadeAnimation->setEasingCurve(QEasingCurve::OutCubic);
    m_fadeAnimation->setStartValue(0.0);
    m_fadeAnimation->setEndValue(1.0);
    m_slideAnimation->setDuration(m_params.fadeInMs);
    m_slideAnimation->setEasingCurve(QEasingCurve::OutCubic);
    m_slideAnimation->setStartValue(start);
    m_slideAnimation->setEndValue(end);
    m_fadeAnimation->start();
    m_slideAnimation->start();

    installApplicationFilter();
}

void VolumePopup::hideAnimated()
{
    if (!m_panel || !m_panel->isVisible())
        return;
    m_hideTimer->stop();
    m_fadeAnimation->stop();
    m_slideAnimation->stop();
    // Set before the fade starts, so that onFadeFinished() takes its end for a hide.
    m_hiding = true;
    m_fadeAnimation->setDuration(m_params.fadeOutMs);
    m_fadeAnimation->setEasingCurve(QEasingCurve::InCubic);
    // Starts from the present opacity, so a hide that interrupts the fade-in doesn't first jump to
    // full strength.
    m_fadeAnimation->setStartValue(m_opacity->opacity());
    m_fadeAnimation->setEndValue(0.0);
    m_fadeAnimation->start();
}

void VolumePopup::onFadeFinished()
{
    // The same animation also ends after a fade-in; that changes nothing.
    if (!m_hiding)
        return;
    if (m_panel)
        m_panel->hide();
    m_hiding = false;
    removeApplicationFilter();
}

// While the application filter is in, it sees the wrapper's and the panel's
// events too: their own filters step aside so no event is handled twice.
void VolumePopup::installApplicationFilter()
{
    if (m_appFilterInstalled)
        return;
    qApp->installEventFilter(this);
    m_appFilterInstalled = true;
    setObjectFilters(false);
}

void VolumePopup::removeApplicationFilter()
{
    if (!m_appFilterInstalled)
        return;
    qApp->removeEventFilter(this);
    m_appFilterInstalled = false;
    setObjectFilters(true);
}

// The slider is not in this list: its presses reach eventFilter(), and so jumpToPress(), only
// through the application filter. Either widget may already be gone.
void VolumePopup::setObjectFilters(bool on)
{
    for (QWidget* widget : {m_panel.data(), m_wrapper.data()}) {
        if (!widget)
            continue;
        if (on)
            widget->installEventFilter(this);
        else
            widget->removeEventFilter(this);
    }
}

QRect VolumePopup::hotRectGlobal() const
{
    if (!m_button || !m_panel)
        return QRect();
    const QRect button(m_button->mapToGlobal(QPoint(0, 0)), m_button->size());
    const QRect panel(m_panel->mapToGlobal(QPoint(0, 0)), m_panel->size());
    // The bounding rectangle also covers the gap between button and panel, so crossing it doesn't
    // count as leaving.
    return button.united(panel);
}

// Asks for the real pointer position, because a Leave event also comes when the pointer merely
// goes from the button to the panel. Starting a running timer begins the full delay again.
void VolumePopup::restartOrStopHideTimer()
{
    if (hotRectGlobal().contains(QCursor::pos()))
        m_hideTimer->stop();
    else
        m_hideTimer->start();
}

// The pointer may have returned since the timer was started, so its position is tested again. If
// it is inside, the panel stays and the next Leave starts a new wait.
void VolumePopup::onHideTimeout()
{
    if (isShown() && !m_hiding && !hotRectGlobal().contains(QCursor::pos()))
        hideAnimated();
}

// A press on the groove puts the handle under the pointer, as on the progress
// bar, and the slider then takes it as a press on the handle (a drag may go on
// from there). A press on the handle itself is left to the slider.
void VolumePopup::jumpToPress(const QPoint& pos)
{
    QStyleOptionSlider option;
    option.initFrom(m_slider);
    option.orientation = m_slider->orientation();
    option.minimum = m_slider->minimum();
    option.maximum = m_slider->maximum();
    option.sliderPosition = m_slider->sliderPosition();
    option.sliderValue = m_slider->value();
    // A vertical slider has its maximum at the top while y grows downwards, so its scale counts as
    // reversed unless the appearance is inverted.
    option.upsideDown = option.orientation == Qt::Vertical ? !m_slider->invertedAppearance()
                                                          : m_slider->invertedAppearance();
    QStyle* style = m_slider->style();
    const QRect groove = style->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, m_slider);
    const QRect handle = style->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, m_slider);
    if (handle.contains(pos))
        return;
    const bool vertical = option.orientation == Qt::Vertical;
    const int length = vertical ? handle.height() : handle.width();
    const int span = (vertical ? groove.height() : groove.width()) - length;
    // Centres the handle on the pointer. With a groove 120 high starting at 0 and a handle of 20,
    // the span is 100; a press at y 30 gives 20, which on the reversed 0..100 scale is 80. Presses
    // near the ends are clamped to the range.
    const int at = (vertical ? pos.y() - groove.top() : pos.x() - groove.left()) - length / 2;
    // Signals are not blocked here, unlike in showPercent(): this is a change by the user that
    // listeners need to hear.
    m_slider->setValue(
        QStyle::sliderValueFromPosition(option.minimum, option.maximum, std::clamp(at, 0, std::max(span, 0)),
                                        std::max(span, 1), option.upsideDown));
}

bool VolumePopup::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    // Runs before the slider sees the press, so the handle is already under the pointer when the
    // slider handles it.
    if (type == QEvent::MouseButtonPress && watched == m_slider
        && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
        jumpToPress(static_cast<QMouseEvent*>(event)->position().toPoint());
    // One press can pass through here several times on its way through the widgets; once
    // hideAnimated() has set m_hiding, the repeats are ignored.
    if (type == QEvent::MouseButtonPress && isShown() && !m_hiding) {
        const QPoint global = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
        if (!hotRectGlobal().contains(global))
            hideAnimated();
    }
    if (m_wrapper && watched == m_wrapper.data()) {
        // Also reopens a panel that is just fading out, whereas entering the panel itself only
        // stops the timer.
        if (type == QEvent::Enter) {
            m_hideTimer->stop();
            showAnimated();
        } else if (type == QEvent::Leave && isShown()) {
            restartOrStopHideTimer();
        }
    } else if (m_panel && watched == m_panel.data()) {
        if (type == QEvent::Enter)
            m_hideTimer->stop();
        else if (type == QEvent::Leave)
            restartOrStopHideTimer();
    }
    // Events are only observed: a press that closes the panel still reaches the widget it was
    // meant for.
    return false;
}
