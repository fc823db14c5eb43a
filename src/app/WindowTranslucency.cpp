/*
 * Decides once per window whether it can be translucent and otherwise cuts it to a rounded shape.
 * apply() asks compositorRunning() and records the answer as a property on the window. Only in the
 * opaque case does it create a helper object, which is a child of the window and recomputes the
 * mask whenever the window or its surface moves, resizes or is shown.
 */
#include "app/WindowTranslucency.h"

#include <QEvent>
#include <QGraphicsEffect>
#include <QGuiApplication>
#include <QPainterPath>
#include <QPolygon>
#include <QRegion>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdlib>

namespace {

std::function<bool()>& probeOverride()
{
    static std::function<bool()> probe;
    return probe;
}

// The owner of _NET_WM_CM_S<n> for the default screen of the display, as the
// compositing-manager convention of freedesktop.org defines it.
bool x11CompositorRunning(xcb_connection_t* connection)
{
    int screen = 0;
    const QByteArray display = qgetenv("DISPLAY");
    char* host = nullptr;
    int displayNumber = 0;
    // xcb_parse_display() returns 0 on failure, and then screen 0 is assumed. A display of ":0.1"
    // gives screen 1 and the selection _NET_WM_CM_S1.
    if (xcb_parse_display(display.isEmpty() ? nullptr : display.constData(), &host, &displayNumber, &screen) == 0)
        screen = 0;
    // The host string and the replies below are allocated by xcb and belong to the caller; free()
    // accepts null.
    std::free(host);

    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(screen);
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, quint16(name.size()), name.constData()), nullptr);
    if (!atom)
        return false;
    const xcb_atom_t selection = atom->atom;
    std::free(atom);
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr);
    const bool running = owner && owner->owner != XCB_NONE;
    std::free(owner);
    return running;
}

// Has three states: not set means undecided, false means translucent, true means opaque and
// masked. apply() tests for presence, isMasked() for the value.
const char* kMaskedProperty = "veskOpaqueMaskedWindow";

} // namespace

bool WindowTranslucency::compositorRunning()
{
    if (const std::function<bool()>& probe = probeOverride())
        return probe();
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    // The X11 interface is null on other platforms, which count as composited.
    if (!x11 || !x11->connection())
        return true;
    return x11CompositorRunning(x11->connection());
}

void WindowTranslucency::setCompositorProbeForTesting(std::function<bool()> probe)
{
    probeOverride() = std::move(probe);
}

void WindowTranslucency::apply(QWidget* window, QWidget* surface, qreal radius)
{
    if (!window || window->property(kMaskedProperty).isValid())
        return;
    const bool translucent = compositorRunning();
    window->setProperty(kMaskedProperty, !translucent);
    window->setAttribute(Qt::WA_TranslucentBackground, translucent);
    if (translucent)
        return;
    // A shadow drawn around the surface would be cut away, and an effect on
    // an opaque window offsets its painting from the mask.
    if (QGraphicsEffect* effect = window->graphicsEffect())
        effect->setEnabled(false);
    // Not leaked: the constructor makes the window its parent, which deletes it.
    new WindowTranslucency(window, surface ? surface : window, radius);
}

bool WindowTranslucency::isMasked(const QWidget* window)
{
    return window && window->property(kMaskedProperty).toBool();
}

WindowTranslucency::WindowTranslucency(QWidget* window, QWidget* surface, qreal radius)
    : QObject(window)
    , m_window(window)
    , m_surface(surface)
    , m_radius(radius)
{
    window->installEventFilter(this);
    if (surface != window)
        surface->installEventFilter(this);
    updateMask();
}

bool WindowTranslucency::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Resize:
    case QEvent::Move:
    case QEvent::Show:
        if (watched == m_surface || watched == m_window)
            updateMask();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void WindowTranslucency::updateMask()
{
    // The surface may be destroyed before the window; both pointers then turn null by themselves.
    if (!m_window || !m_surface)
        return;
    // A mask is in window coordinates, so a nested surface is mapped: 360x260 at (20,20) keeps
    // just that rectangle and cuts the margin around it.
    const QRect area = m_surface == m_window
        ? m_window->rect()
        : QRect(m_surface->mapTo(m_window.data(), QPoint(0, 0)), m_surface->size());
    // Without a size there is no shape to cut, so the previous mask stays until a later resize.
    if (area.isEmpty())
        return;
    QPainterPath shape;
    shape.addRoundedRect(QRectF(area), m_radius, m_radius);
    const QRegion mask(shape.toFillPolygon().toPolygon());
    // Moving the whole window leaves the mask equal, so it is not set again on every Move event.
    if (mask != m_window->mask())
        m_window->setMask(mask);
}
