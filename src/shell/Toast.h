#pragma once

#include <QWidget>

class QLabel;

class QParallelAnimationGroup;
class QPropertyAnimation;
class QTimer;

// The program's one transient message: a small dark card that slides in at the
// top right of the window, stays for a while and slides out again. Shown only
// through Toast::show; the text is shown as plain text. Toasts of one window
// stack downwards, the newest below the older ones, and close up when one
// goes; never more than kMaxStacked at once, the oldest leaving first.
class Toast : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(int slide READ slide WRITE setSlide)
    Q_PROPERTY(int stackY READ stackY WRITE setStackY)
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
    // The gap between two stacked toasts, and how long closing up takes.
    static constexpr int kStackGap = 10;
    static constexpr int kRestackMs = 200;
    static constexpr int kMaxStacked = 3;

    // Shows a toast on the parent's top-level window (a top-level toast for a
    // null parent) and returns at once. It leaves `durationMs` after it was
    // shown, the slide-in included.
    static void show(QWidget* parent, const QString& text, Toast::Type type, int durationMs);

    Toast(QWidget* parent, const QString& text, Toast::Type type, int durationMs);

    int durationMs() const { return m_durationMs; }
    // True from the start of the slide-out.
    bool isLeaving() const { return m_leaving; }

    // How far right of its resting place the toast is (the slide), and the
    // top of its place in the stack.
    int slide() const { return m_slide; }
    void setSlide(int slide);
    int stackY() const { return m_stackY; }
    void setStackY(int y);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The toasts of `host` (top-level toasts for none) still on screen,
    // oldest first.
    static QList<Toast*> stackOf(QWidget* host);
    // Places every toast of `host` below the older ones; those already on
    // screen glide to their new place.
    static void restack(QWidget* host);
    void leave();

    int m_durationMs;
    quint64 m_serial = 0;
    int m_restX = 0;
    int m_away = 0;
    int m_slide = 0;
    int m_stackY = 0;
    bool m_placed = false;
    bool m_leaving = false;
    bool m_gone = false;
    QParallelAnimationGroup* m_entry = nullptr;
    QTimer* m_timer = nullptr;
    QPropertyAnimation* m_stackAnimation = nullptr;
};
