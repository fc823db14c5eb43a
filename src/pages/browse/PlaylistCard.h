#pragma once

#include "pages/browse/GlassBody.h"
#include "pages/browse/PlaylistInfo.h"

#include <QMetaObject>
#include <QPixmap>
#include <QWidget>

class QLabel;
class QPropertyAnimation;

// The home page's tile for one recommended online playlist: a rounded cover
// with the track count in its bottom-left corner (clear of the play disc), the name and one line of context under
// it, and a play disc that fades in while the pointer is over the card.
// Clicking the card (or Return) asks to open the playlist; clicking the disc
// (or Space) asks to play it. Service texts are shown as plain text.
class PlaylistCard : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(double hoverProgress READ hoverProgress WRITE setHoverProgress)
public:
    static constexpr int kWidth = 180;
    static constexpr int kHeight = 236;
    static constexpr int kCoverSide = 160;
    static constexpr int kHoverAnimationMs = 160;

    explicit PlaylistCard(const PlaylistInfo& info, QWidget* parent = nullptr);

    int playlistId() const { return m_info.id; }
    const PlaylistInfo& info() const { return m_info; }

    double hoverProgress() const { return m_hoverProgress; }
    void setHoverProgress(double progress);

    // The context line: the reason, else the creator, else "unknown".
    QString metaText() const;

    // The cover square of the card, and the play disc's square inside it.
    static QRect coverRect() { return QRect(10, 10, kCoverSide, kCoverSide); }
    static QRect playRect() { return QRect(123, 123, 36, 36); }
    // Where the track count is drawn, bottom-left on the cover and short of
    // the play disc, so the disc never hides it.
    static QRect countRect() { return QRect(QPoint(18, 10), QPoint(playRect().left() - 9, 163)); }

    // The centred square of `pixmap`, scaled to the cover side.
    static QPixmap fitCover(const QPixmap& pixmap);
    // Where a tip of `size` opens for the shown part of a card (`card`, on
    // screen) inside `room`: just under it, else just above, else beside.
    static QPoint toolTipPlace(const QRect& card, const QSize& size, const QRect& room);

Q_SIGNALS:
    void clicked(int id);
    void playClicked(int id);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void loadCover();
    void animateHover(double target);
    void elideLabels();
    void updateToolTip();

    PlaylistInfo m_info;
    QLabel* m_nameLabel = nullptr;
    QLabel* m_metaLabel = nullptr;
    QPixmap m_cover;
    double m_hoverProgress = 0.0;
    QPropertyAnimation* m_hoverAnimation = nullptr;
    QMetaObject::Connection m_coverConnection;
    GlassBody m_glass{this};
};
