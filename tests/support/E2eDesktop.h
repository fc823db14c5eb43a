#pragma once

#include "support/XvfbServer.h"

#include <QApplication>
#include <QByteArray>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>

#include <functional>

// The real program on the test's private X server, as the end-to-end tests
// meet it: its windows found with xdotool, driven by pointer and keyboard
// through XTEST, and read back from the screen.
class E2eDesktop
{
public:
    struct Window
    {
        QString id;
        QRect rect;
        QString name;
    };

    // The program's windows: those of process `pid`, or of any `vezorivev`
    // process while no pid is given (the program started by a script).
    void setPid(qint64 pid) { m_pid = pid; }

    QList<Window> windows() const;
    Window windowWhere(const std::function<bool(const Window&)>& test) const;
    // The main window once it is on the screen, or an empty one.
    Window waitForMainWindow(int timeoutMs) const;
    // The first start's consent dialog once it is on the screen, or an empty one.
    Window waitForConsent(int timeoutMs) const;
    // Where "同意并继续" sits in that dialog.
    static QPoint agreeButton(const QRect& consent);
    // The home page's recommended playlists: their covers (from the service)
    // fill the row under the two shortcut cards with colour, while the
    // page's own surfaces are pale.
    static bool waitForHomeCovers(const QRect& mainWindow, int timeoutMs);
    // The player bar's cover, which opens the now-playing page.
    static QPoint playerBarCover(const QRect& mainWindow);
    // The now-playing page's queue button, which opens the play-queue drawer
    // over the page.
    static QPoint playerPageQueueButton(const QRect& mainWindow);

    // What a window manager does on minimise and on restore (Xvfb runs
    // none): the window is unmapped and its WM_STATE says iconic, or mapped
    // again and normal. The toolkit takes either as the window's new state.
    static bool minimise(const QString& windowId);
    static bool restore(const QString& windowId);

    static QByteArray xdotool(const QStringList& arguments, bool* ok = nullptr);
    static bool click(QPoint at);
    static bool keys(const QStringList& names);
    static bool type(const QString& text);

    // Saves the whole screen as <name>.png into the folder VZ_E2E_SHOT_DIR
    // names, if any: a failed step's screen, for a look afterwards.
    static void keepScreen(const QString& name);

    // What the X server shows in `rect` (screen pixels).
    static QImage screen(const QRect& rect);
    // Waits until `rect` has looked the same for a while: the page in it has
    // stopped moving.
    static bool waitSettled(const QRect& rect, int timeoutMs);

    // Asks `condition` every 50 ms until it holds or `timeoutMs` (wall clock)
    // has passed. A condition that held once is not asked again: the program
    // keeps moving, so a second look may no longer see what the first one
    // did.
    static bool waitUntil(const std::function<bool()>& condition, int timeoutMs);

    // Pixels of `image` inside `rect` that pass `test`, in per mille.
    template <typename Test>
    static int shareOf(const QImage& image, const QRect& rect, Test test)
    {
        const QRect area = rect.intersected(image.rect());
        if (area.isEmpty())
            return 0;
        qint64 hits = 0;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                if (test(image.pixelColor(x, y)))
                    ++hits;
            }
        }
        return int(hits * 1000 / (qint64(area.width()) * area.height()));
    }

private:
    qint64 m_pid = 0;
};

// Fails the step unless `condition` holds within `timeoutMs`.
#define E2E_WAIT(condition, timeoutMs) \
    QVERIFY2(E2eDesktop::waitUntil([&] { return bool(condition); }, timeoutMs), \
             "not within " #timeoutMs ": " #condition)
// The same, saying what was last seen (read once the wait is over).
#define E2E_WAIT2(condition, timeoutMs, lastSeen) \
    do { \
        const bool e2eHeld = E2eDesktop::waitUntil([&] { return bool(condition); }, timeoutMs); \
        QVERIFY2(e2eHeld, QByteArray("not within " #timeoutMs ": " #condition "; last seen: " + (lastSeen)).constData()); \
    } while (false)

// main() of an end-to-end test: a private Xvfb for the test process and the
// programs it starts, then the test object. One step may wait on several slow
// things in turn; CTest bounds the whole.
#define E2E_MAIN(TestObject) \
    int main(int argc, char** argv) \
    { \
        XvfbServer xvfb; \
        if (!xvfb.startForThisProcess()) \
            qputenv("QT_QPA_PLATFORM", "offscreen"); \
        if (qEnvironmentVariableIsEmpty("QTEST_FUNCTION_TIMEOUT")) \
            qputenv("QTEST_FUNCTION_TIMEOUT", "900000"); \
        QApplication app(argc, argv); \
        TestObject test; \
        QTEST_SET_MAIN_SOURCE_PATH \
        return QTest::qExec(&test, argc, argv); \
    }
