#pragma once

#include <QWidget>

class QLabel;

// The program's one transient message: a small dark card that slides in at the
// top right of the window, stays for a while and slides out again. Shown only
// through Toast::show; the text is shown as plain text.
class Toast : public QWidget
{
    Q_OBJECT
public:
    enum Type : int { Success = 0, Error = 1, Info = 2 };

    // No toast is wider than this; a longer text is elided.
    static constexpr int kMaxWidth = 4096;
    static constexpr int kHeight = 52;
    static constexpr int kTop = 64;
    static constexpr int kEdgeGap = 24;
    static constexpr int kEntryMs = 450;
    static constexpr int kExitMs = 350;
    static constexpr int kFadeMs = 250;

    // Shows a toast on the parent's top-level window (a top-level toast for a
    // null parent) and returns at once. It leaves `durationMs` after it was
    // shown, the slide-in included.
    static void show(QWidget* parent, const QString& text, Toast::Type type, int durationMs);

    Toast(QWidget* parent, const QString& text, Toast::Type type, int durationMs);

    int durationMs() const { return m_durationMs; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_durationMs;
};
