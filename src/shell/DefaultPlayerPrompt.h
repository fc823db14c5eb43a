#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

class QWidget;

// The offer to become the desktop's default music player, made once per run
// by the main window. The desktop is asked on the global thread pool (the
// query may block); the answer comes back on the GUI thread, where the
// dialog is shown unless the user asked never to be asked again.
class DefaultPlayerPrompt : public QObject
{
    Q_OBJECT
public:
    static constexpr const char* kSkipKey = "defaultMusicPlayer/skipPrompt";

    // What the prompt asks of the desktop and the user; the defaults are the
    // xdg-mime checker and DefaultMusicPlayerDialog. Tests replace them.
    struct Seams
    {
        std::function<bool()> isDefault;   // any thread
        std::function<void()> makeDefault; // any thread; its outcome is not awaited
        // Shows the dialog modally: returns whether it was accepted and sets
        // `dontAskAgain`.
        std::function<bool(QWidget* parent, bool* dontAskAgain)> ask;
    };

    explicit DefaultPlayerPrompt(QWidget* window, QObject* parent = nullptr);

    const Seams& seams() const { return m_seams; }
    void setSeams(Seams seams) { m_seams = std::move(seams); }

    void maybePromptDefaultMusicPlayer();
    bool checkRunning() const { return m_running; }

Q_SIGNALS:
    // The desktop answered and the prompt is over (shown or not).
    void finished(bool wasDefault, bool asked);

private:
    void onAnswer(bool isDefault);

    QPointer<QWidget> m_window;
    Seams m_seams;
    bool m_running = false;
};
