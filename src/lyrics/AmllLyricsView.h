#pragma once

#include "lyrics/LyricLine.h"

#include <QColor>
#include <QList>
#include <QPointF>
#include <QString>
#include <QWidget>

#include <memory>

class AmllLyricsViewPrivate;

// The full-screen lyrics view of the now-playing page: every line of a track as
// a column, the current line held at a set height and sung word by word, the
// other lines shrunk and blurred by their distance. Each line glides to its
// place on its own spring; the wheel and touch take the column over for a
// while, and a click on a line asks for a seek to its start.
class AmllLyricsView : public QWidget
{
    Q_OBJECT
public:
    explicit AmllLyricsView(QWidget* parent = nullptr);
    ~AmllLyricsView() override;

    // Replaces the lines and shows them in place, without motion.
    void setLyrics(const QList<LyricLine>& lines);
    // The playback position; force marks a seek or a track change.
    void setPosition(qint64 positionMs, bool force);
    void setPlaying(bool playing);
    // pixelSize is clamped to 24..64; an invalid accent takes the inactive colour.
    void setTextStyle(const QColor& active, const QColor& inactive, const QColor& accent, int pixelSize);
    // Shown under the page icon while there are no lines.
    void setEmptyText(const QString& text);
    // Re-aims every line and puts it at its target at once.
    void resetView();
    // Starts the frame timer when something may move.
    void scheduleFrame();
    // The first line drawn under the point in the last paint, -1 when none.
    int lineIndexAt(const QPointF& point) const;

Q_SIGNALS:
    void seekRequested(qint64 positionMs);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool event(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    friend class AmllLyricsViewPrivate;
    friend class AmllLyricsViewTestAccess;

    std::unique_ptr<AmllLyricsViewPrivate> d;
};
