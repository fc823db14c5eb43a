#pragma once

#include "shell/CarouselItem.h"

#include <QList>
#include <QMetaObject>
#include <QPixmap>
#include <QSize>
#include <QWidget>

class QGraphicsOpacityEffect;
class QLabel;
class QPushButton;
class QTimer;

// A banner that shows one playlist at a time over its cover or a gradient,
// steps on by itself with a fade every few seconds, and reports the playlist
// the user wants to play. Titles and descriptions are shown as plain text.
class Carousel : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kAdvanceMs = 5000;
    static constexpr int kResizeSettleMs = 90;
    static constexpr int kFadeOutMs = 200;
    static constexpr int kFadeInMs = 300;
    // The background pictures are at most this large on a side.
    static constexpr int kMaxPictureSide = 4096;

    explicit Carousel(QWidget* parent = nullptr);

    // Replaces the items; an empty list leaves the texts and picture shown.
    void setItems(const QList<CarouselItem>& items);
    // Shows `index` with a transition; indices outside the items are ignored.
    void goToIndex(int index);

    int currentIndex() const { return m_currentIndex; }
    int count() const { return int(m_items.size()); }
    bool isAnimating() const { return m_animating; }
    // The auto-advance interval (kAdvanceMs unless changed).
    void setAdvanceIntervalMs(int ms);

    void updateDisplay();
    void animateTransition();
    QPixmap scaledCoverPixmap(const QPixmap& cover, const QString& key);

Q_SIGNALS:
    void itemClicked(int playlistId);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void setupUi();
    QPushButton* createArrowBtn(const QString& objectName);
    void step(int delta);
    void dropPendingCover();

    QList<CarouselItem> m_items;
    int m_currentIndex = 0;
    bool m_animating = false;
    QTimer* m_advanceTimer = nullptr;
    QTimer* m_resizeTimer = nullptr;
    QString m_coverKey;
    QSize m_coverSize = QSize(-1, -1);
    QPixmap m_coverPixmap;
    QLabel* m_background = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_description = nullptr;
    QPushButton* m_playButton = nullptr;
    QWidget* m_dots = nullptr;
    QGraphicsOpacityEffect* m_effect = nullptr;
    QMetaObject::Connection m_pendingCover;
};
