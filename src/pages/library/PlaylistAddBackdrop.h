#pragma once

#include <QPixmap>
#include <QWidget>

#include <functional>

// The full-size layer behind the add-to-playlist card: a blurred picture of
// the host (frosted look) and a dark veil, both faded by the open progress. Any
// press on it runs the click action (the dialog closes).
class PlaylistAddBackdrop : public QWidget
{
public:
    // The veil drawn over everything at full open.
    static constexpr int kVeilAlpha = 72;

    explicit PlaylistAddBackdrop(QWidget* parent);

    const QPixmap& snapshot() const { return m_snapshot; }
    void setSnapshot(const QPixmap& snapshot) { m_snapshot = snapshot; }

    double openProgress() const { return m_openProgress; }
    void setOpenProgress(double progress) { m_openProgress = progress; }

    void setClickAction(std::function<void()> action) { m_clickAction = std::move(action); }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap m_snapshot;
    double m_openProgress = 0.0;
    std::function<void()> m_clickAction;
};
