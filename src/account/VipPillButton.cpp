/*
 * Keeps two things in step, the look of the pill and the pictures of its glow, with one
 * single-shot timer. setVipActive() picks the style sheet and starts or stops the pulse; from then
 * on tick() shows the picture due by the clock and sets the timer for the following one. The
 * clock, not the number of ticks, decides the picture, so a late tick skips pictures and does not
 * slow the pulse. event() makes the glow follow the pill when it is shown, hidden, moved,
 * restacked or given another parent, and starts or rests the timer to match.
 */
#include "account/VipPillButton.h"

#include "account/VipPillGlow.h"

#include <QEvent>
#include <QShowEvent>
#include <QTimer>
#include <QWindow>

#include <cmath>

namespace {

const QColor kGlowColour(255, 193, 7, 140);
const QPoint kGlowOffset(0, 2);
// No two pictures closer together than a frame of a 60 Hz screen.
constexpr int kMinStepMs = 16;

// The pulse's in-out sine easing and its inverse.
double eased(double progress)
{
    // Runs from 0 at progress 0 through 0.5 at 0.5 to 1 at 1, slow at both ends.
    return -(std::cos(M_PI * progress) - 1.0) / 2.0;
}

// Needs a value from 0 to 1; outside that range acos gives no number.
double progressFor(double value)
{
    return std::acos(1.0 - 2.0 * value) / M_PI;
}

} // namespace

VipPillButton::VipPillButton(QWidget* parent)
    : QPushButton(QStringLiteral("VIP"), parent)
{
    setObjectName(QStringLiteral("tbVipPill"));
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(28);
    setMinimumWidth(48);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    // Single-shot because pictures stay up for unequal times. It must exist before applyStyle(),
    // which stops it without a null check.
    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &VipPillButton::tick);
    adoptGlow();
    applyStyle();
}

VipPillButton::~VipPillButton()
{
    // The glow is a child of the pill's parent, so Qt does not delete it with the pill. If the
    // parent has already destroyed it, the QPointer is null and the delete does nothing.
    delete m_glow.data();
}

void VipPillButton::setVipActive(bool active)
{
    if (m_active == active)
        return;
    m_active = active;
    applyStyle();
}

void VipPillButton::applyStyle()
{
    if (m_active) {
        setStyleSheet(QStringLiteral(
            "QPushButton#tbVipPill {  padding: 5px 14px;  font-size: 11px;  font-weight: 800;  letter-spacing: 1.2px;  "
            "color: #3d2a00;  border-radius: 14px;  border: 1px solid rgba(255, 179, 0, 0.7);  background: "
            "qlineargradient(x1:0,y1:0,x2:1,y2:1, stop:0 #ffe082, stop:1 #ffb300);}QPushButton#tbVipPill:hover {  color: "
            "#2a1d00;  background: qlineargradient(x1:0,y1:0,x2:1,y2:1, stop:0 #ffecb3, stop:1 #ffa000);}"));
        updateGlowAnimation();
    } else {
        setStyleSheet(QStringLiteral(
            "QPushButton#tbVipPill {  padding: 5px 14px;  font-size: 11px;  font-weight: 800;  letter-spacing: 1.2px;  "
            "color: #6b6b70;  border-radius: 14px;  border: 1px solid rgba(110, 110, 120, 0.35);  background: rgba(110, "
            "110, 120, 0.22);}QPushButton#tbVipPill:hover {  color: #4a4a4f;  background: rgba(110, 110, 120, 0.32);}"));
        m_timer->stop();
        // With the clock invalid, a later show event cannot start the timer again;
        // updateGlowAnimation() makes it valid.
        m_clock.invalidate();
        if (m_glow)
            m_glow->showFrame(-1);
    }
}

void VipPillButton::updateGlowAnimation()
{
    m_clock.start();
    syncPulse();
}

bool VipPillButton::isGlowRunning() const
{
    return m_timer->isActive();
}

int VipPillButton::glowFrame() const
{
    return m_active && m_glow ? m_glow->frame() : -1;
}

double VipPillButton::glowRadius(int frame)
{
    // Frame 0 gives 10, frame 4 gives 14 and the last, 8, gives 18.
    return kGlowFrom + (kGlowTo - kGlowFrom) * double(frame) / double(kGlowFrames - 1);
}

int VipPillButton::frameAt(qint64 elapsedMs)
{
    // Time wraps at each pulse. At 550 ms progress is 0.25, which eases to about 0.146; times 8
    // that is 1.17, so picture 1 is due. At 1100 ms it is picture 4.
    const double progress = double(elapsedMs % kPulseMs) / double(kPulseMs);
    return int(std::lround(eased(progress) * double(kGlowFrames - 1)));
}

qint64 VipPillButton::nextFrameAfter(qint64 elapsedMs)
{
    const qint64 cycle = elapsedMs - elapsedMs % kPulseMs;
    const int frame = frameAt(elapsedMs);
    // The last picture has no successor within this pulse and stays until the next one begins.
    if (frame >= kGlowFrames - 1)
        return cycle + kPulseMs;
    // frameAt() rounds, so the picture changes where the eased value passes the middle between two
    // frames. From 0 ms that value is 0.5 / 8 = 0.0625, reached at progress 0.161, so picture 1 is
    // due at 354 ms.
    const double value = (double(frame) + 0.5) / double(kGlowFrames - 1);
    const qint64 due = cycle + qint64(std::ceil(progressFor(value) * double(kPulseMs)));
    // Rounding must not give a time that has already come; the result is later than elapsedMs in
    // every case.
    return std::max(due, elapsedMs + 1);
}

QWidget* VipPillButton::glowWidget() const
{
    return m_glow;
}

bool VipPillButton::inSight() const
{
    if (!isVisible())
        return false;
    // There may be no native window yet; the exposure test is then skipped.
    const QWindow* handle = window()->windowHandle();
    if (handle && !handle->isExposed())
        return false;
    // Empty when opaque widgets above (the now-playing page) cover the pill.
    return !visibleRegion().isEmpty();
}

void VipPillButton::syncPulse()
{
    // The clock keeps running while the timer rests, so the pulse resumes where it would have been
    // by now, not where it stopped.
    if (!m_active || !m_glow || !m_onScreen.isOnScreen() || !m_clock.isValid()) {
        m_timer->stop();
        return;
    }
    tick();
}

void VipPillButton::tick()
{
    if (!m_active || !m_glow || !m_onScreen.isOnScreen() || !m_clock.isValid())
        return;
    // None of the events handled below tells that a covering widget has gone, so the timer keeps
    // looking at a slower pace.
    if (!inSight()) {
        m_timer->start(kCoveredCheckMs);
        return;
    }
    QVector<double> radii;
    radii.reserve(kGlowFrames);
    for (int i = 0; i < kGlowFrames; ++i)
        radii.append(glowRadius(i));
    // Called on each tick because it returns at once when nothing changed; a new size or pixel
    // ratio is thus picked up here. It comes before showFrame(), which limits the index to the
    // pictures there are.
    m_glow->prepare(size(), radii, kGlowColour, kGlowOffset);
    const qint64 elapsed = m_clock.elapsed();
    m_glow->showFrame(frameAt(elapsed));
    m_timer->start(int(std::max<qint64>(nextFrameAfter(elapsed) - elapsed, kMinStepMs)));
}

void VipPillButton::adoptGlow()
{
    QWidget* parent = parentWidget();
    if (!parent) {
        delete m_glow.data();
        return;
    }
    if (!m_glow)
        m_glow = new VipPillGlow(parent);
    else if (m_glow->parentWidget() != parent)
        m_glow->setParent(parent);
    placeGlow();
    // Qt hides a widget when its parent changes, so its visibility is set again here.
    m_glow->setVisible(isVisibleTo(parent));
}

void VipPillButton::placeGlow()
{
    if (!m_glow)
        return;
    const int m = VipPillGlow::kMargin;
    // Both rectangles are in the parent's coordinates. A pill 28 high gets a glow 28 + 2 * 22 = 72
    // high.
    m_glow->setGeometry(geometry().adjusted(-m, -m, m, m));
    m_glow->stackUnder(this);
}

bool VipPillButton::event(QEvent* event)
{
    const bool result = QPushButton::event(event);
    switch (event->type()) {
    case QEvent::Show:
        m_onScreen.shown(this, static_cast<QShowEvent*>(event));
        if (m_glow && !event->spontaneous()) {
            placeGlow();
            m_glow->show();
        }
        syncPulse();
        break;
    case QEvent::Hide:
        m_onScreen.hidden();
        m_timer->stop();
        // Minimised, the glow is hidden with the window; hidden by the
        // program (signed out), it goes with the pill.
        if (m_glow && !event->spontaneous())
            m_glow->hide();
        break;
    case QEvent::Move:
    case QEvent::Resize:
    // Raising or lowering the pill moves it alone, so the glow has to be put back under it.
    case QEvent::ZOrderChange:
        placeGlow();
        break;
    case QEvent::ParentChange:
        adoptGlow();
        break;
    default:
        break;
    }
    return result;
}
