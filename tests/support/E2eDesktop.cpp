/*
 * Finds and drives the windows of another program by running xdotool, changes their state over
 * XCB, and reads the result from a grab of the root window. A typical step waits for a window,
 * works out a point from its rectangle, clicks there and polls until a condition holds. Windows
 * are not cached: each query runs xdotool again, so a Window is a snapshot that goes stale when
 * the real one moves. The polling waits use QTest::qWait(), which keeps this process's own events
 * running.
 */
#include "support/E2eDesktop.h"

#include "app/LegalConsentDialog.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QHash>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QTest>

#include <xcb/xcb.h>

#include <cstdlib>

// Blocks for up to 20 s. The output is returned even after a failure, so a caller that passes no
// `ok` cannot tell a failed run from one that printed nothing.
QByteArray E2eDesktop::xdotool(const QStringList& arguments, bool* ok)
{
    QProcess tool;
    tool.start(QStringLiteral("xdotool"), arguments);
    const bool finished = tool.waitForFinished(20000);
    if (ok)
        *ok = finished && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
    return tool.readAllStandardOutput();
}

bool E2eDesktop::click(QPoint at)
{
    bool ok = false;
    // With --sync, xdotool waits for the pointer to arrive before it goes on to the click.
    xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(at.x()), QString::number(at.y()),
             QStringLiteral("click"), QStringLiteral("1")},
            &ok);
    return ok;
}

bool E2eDesktop::keys(const QStringList& names)
{
    bool ok = false;
    xdotool(QStringList{QStringLiteral("key")} + names, &ok);
    return ok;
}

bool E2eDesktop::type(const QString& text)
{
    bool ok = false;
    xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), text}, &ok);
    return ok;
}

QList<E2eDesktop::Window> E2eDesktop::windows() const
{
    QList<Window> found;
    const QStringList whose = m_pid > 0 ? QStringList{QStringLiteral("--pid"), QString::number(m_pid)}
                                        : QStringList{QStringLiteral("--classname"), QStringLiteral("vezorivev")};
    const QByteArray ids = xdotool(QStringList{QStringLiteral("search"), QStringLiteral("--onlyvisible")} + whose);
    for (const QByteArray& line : ids.split('\n')) {
        const QString id = QString::fromLatin1(line.trimmed());
        if (id.isEmpty())
            continue;
        Window window{id, {}, {}};
        QHash<QString, int> values;
        const QByteArray shell = xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), id});
        // Each line has the form KEY=value, so "X=100" stores 100 under X. Missing keys read as 0:
        // a window that vanished after the search is still listed, with an empty rectangle.
        for (const QByteArray& pair : shell.split('\n')) {
            const int eq = pair.indexOf('=');
            if (eq > 0)
                values.insert(QString::fromLatin1(pair.left(eq)), pair.mid(eq + 1).trimmed().toInt());
        }
        window.rect = QRect(values.value(QStringLiteral("X")), values.value(QStringLiteral("Y")),
                            values.value(QStringLiteral("WIDTH")), values.value(QStringLiteral("HEIGHT")));
        window.name = QString::fromUtf8(xdotool({QStringLiteral("getwindowname"), id}).trimmed());
        found.append(window);
    }
    return found;
}

E2eDesktop::Window E2eDesktop::windowWhere(const std::function<bool(const Window&)>& test) const
{
    for (const Window& window : windows()) {
        if (test(window))
            return window;
    }
    return {};
}

E2eDesktop::Window E2eDesktop::waitForMainWindow(int timeoutMs) const
{
    Window main;
    // The assignment inside the condition keeps the very window that passed the test; after a
    // timeout `main` is the empty result of the last look. A width of 1000 or more is what marks
    // the main window.
    waitUntil([&] { return !(main = windowWhere([](const Window& w) { return w.rect.width() >= 1000; })).id.isEmpty(); },
              timeoutMs);
    return main;
}

E2eDesktop::Window E2eDesktop::waitForConsent(int timeoutMs) const
{
    Window consent;
    waitUntil(
        [&] {
            // The dialog is recognised by its exact width, not by its title.
            return !(consent = windowWhere([](const Window& w) { return w.rect.width() == LegalConsentDialog::kWidth; }))
                        .id.isEmpty();
        },
        timeoutMs);
    return consent;
}

// For a dialog at 0, 0 of 498 by 400, right() is 497 and bottom() 399, so the point is x = 497 -
// 44 - 100 = 353 and y = 399 - 58 = 341.
QPoint E2eDesktop::agreeButton(const QRect& consent)
{
    // The right one of the two buttons along the bottom.
    return QPoint(consent.right() - 44 - (consent.width() - 98) / 4, consent.bottom() - 58);
}

bool E2eDesktop::waitForHomeCovers(const QRect& mainWindow, int timeoutMs)
{
    const QRect covers(mainWindow.left() + 240, mainWindow.top() + 500, 660, 150);
    const auto colourful = [](const QColor& c) { return c.hsvSaturationF() > 0.35 && c.valueF() > 0.2; };
    // The grabbed part starts at 0, 0 again, so the rectangle is moved there too. The share is in
    // per mille: above 250 means that more than a quarter of the pixels are colourful.
    return waitUntil([&] { return shareOf(screen(covers), QRect(QPoint(0, 0), covers.size()), colourful) > 250; },
                     timeoutMs);
}

QPoint E2eDesktop::playerBarCover(const QRect& mainWindow)
{
    // Measured from the left and bottom edges, so the point follows the bar when the window's
    // height changes.
    return QPoint(mainWindow.left() + 64, mainWindow.bottom() - 54);
}

QPoint E2eDesktop::playerPageQueueButton(const QRect& mainWindow)
{
    // The last of the control bar's right-hand tools, 30 px from the edge.
    return QPoint(mainWindow.right() - 49, mainWindow.bottom() - 40);
}

namespace {

// ICCCM's WM_STATE values.
constexpr quint32 kNormalState = 1;
constexpr quint32 kIconicState = 3;

// Sets WM_STATE on `windowId` (as xdotool prints it) and maps or unmaps the
// window, on a connection of its own to this process's DISPLAY.
bool setWindowManagerState(const QString& windowId, quint32 state)
{
    bool parsed = false;
    // Read as a decimal number; malformed text or 0 fails before a connection is opened.
    const xcb_window_t window = windowId.toUInt(&parsed);
    if (!parsed || window == 0)
        return false;
    // xcb_connect() returns a connection object even when it fails, so the error has to be asked
    // for and the object still released.
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return false;
    }
    const char name[] = "WM_STATE";
    // The 0 asks the server to create the atom if it does not exist yet; the length leaves out the
    // terminating null.
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, sizeof name - 1, name), nullptr);
    bool ok = atom != nullptr;
    if (ok) {
        // The state and the icon window (none).
        const quint32 value[2] = {state, 0};
        // The atom serves as both the property and its type, and the value is two items of 32
        // bits.
        const xcb_void_cookie_t changed = xcb_change_property_checked(
            connection, XCB_PROP_MODE_REPLACE, window, atom->atom, atom->atom, 32, 2, value);
        const xcb_void_cookie_t mapped = state == kIconicState ? xcb_unmap_window_checked(connection, window)
                                                               : xcb_map_window_checked(connection, window);
        // xcb_request_check() waits until the server has dealt with the request, so both changes
        // are done before the disconnect. The second is checked even if the first failed, and each
        // error is freed.
        for (const xcb_void_cookie_t cookie : {changed, mapped}) {
            if (xcb_generic_error_t* error = xcb_request_check(connection, cookie)) {
                ok = false;
                std::free(error);
            }
        }
        std::free(atom);
    }
    xcb_disconnect(connection);
    return ok;
}

} // namespace

bool E2eDesktop::minimise(const QString& windowId)
{
    return setWindowManagerState(windowId, kIconicState);
}

bool E2eDesktop::restore(const QString& windowId)
{
    return setWindowManagerState(windowId, kNormalState);
}

void E2eDesktop::keepScreen(const QString& name)
{
    const QString shots = qEnvironmentVariable("VZ_E2E_SHOT_DIR");
    if (shots.isEmpty() || !QGuiApplication::primaryScreen())
        return;
    const QString file = shots + QStringLiteral("/%1.png").arg(name);
    QGuiApplication::primaryScreen()->grabWindow(0).save(file);
    qInfo("screen saved to %s", qPrintable(file));
}

QImage E2eDesktop::screen(const QRect& rect)
{
    // The whole root is read and cut here: a part asked of grabWindow()
    // comes from elsewhere.
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return {};
    // Parts of `rect` that lie off the screen are filled with pixels of value 0.
    return screen->grabWindow(0).toImage().copy(rect);
}

bool E2eDesktop::waitSettled(const QRect& rect, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    QElapsedTimer still;
    still.start();
    QImage last = screen(rect);
    while (clock.elapsed() < timeoutMs) {
        QTest::qWait(50);
        const QImage now = screen(rect);
        // Any change restarts the 400 ms of stillness. A null picture counts as a change, so
        // without a screen the wait ends in false instead of comparing two null images as equal.
        if (now.isNull() || now != last) {
            last = now;
            still.start();
        } else if (still.elapsed() >= 400) {
            return true;
        }
    }
    return false;
}

bool E2eDesktop::waitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        if (condition())
            return true;
        // Checked after the condition, so even a timeout of 0 asks once.
        if (deadline.hasExpired())
            return false;
        QTest::qWait(50);
    }
}
