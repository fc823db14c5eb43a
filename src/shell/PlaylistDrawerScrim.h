#pragma once

#include <QPixmap>
#include <QPointer>
#include <QPropertyAnimation>
#include <QWidget>

#include <functional>

class QGraphicsOpacityEffect;


// Dims the drawer host behind the play-queue drawer: a blurred picture of the
// host under a veil, faded in and out as a whole. A press anywhere on it runs
// `onClicked` (closing the drawer).
class PlaylistDrawerScrim : public QWidget
{
    Q_OBJECT
public:
    // The longer side of the coarse picture under the frosted snapshot.
    static constexpr int kCoarseSide = 24;

    explicit PlaylistDrawerScrim(QWidget* parent);

    std::function<void()> onClicked;
    QPixmap snapshot;
    bool overPlayerPage = false;

    // The frosted picture of the host for `snapshot`: `picture` blurred by
    // `radius` to `size` (GlassPaint::blurredPixmap), opaque to its edges.
    static QPixmap frostedSnapshot(const QImage& picture, const QSize& size, double radius);

    QGraphicsOpacityEffect* opacityEffect() const { return m_opacityEffect; }
    QPropertyAnimation* fadeAnimation() const { return m_fadeAnimation; }

    // Fades from the current opacity to `to` over `ms` with `curve`; a running
    // fade is stopped first. `finished` runs when this fade ends.
    void fadeTo(double to, int ms, int curve, const std::function<void()>& finished = {});
    void stopFade();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QGraphicsOpacityEffect* m_opacityEffect;
    QPointer<QPropertyAnimation> m_fadeAnimation;
};
