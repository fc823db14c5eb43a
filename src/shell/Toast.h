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

    // A toast is one line high unless its text is wider than the window
    // allows: then it takes the window's width less the edge gaps and wraps,
    // at most kMaxLines lines, the last one elided.
    static constexpr int kHeight = 52;
    static constexpr int kMaxLines = 4;
    // The width a toast is given without a host window.
    static constexpr int kHostlessWidth = 800;
    // Margins, icon and spacing beside the text.
    static constexpr int kTextInset = 20 + 20 + 12 + 20;
    static constexpr int kPadding = 16;
    // A wrapped toast is never narrower than this, however narrow the window.
    static constexpr int kMinWrappedWidth = 300;
    static constexpr int kRadius = 12;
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
