#pragma once

#include "pages/browse/CoverListItemData.h"
#include "pages/browse/GlassBody.h"

#include <QMetaObject>
#include <QPixmap>
#include <QSize>
#include <QWidget>

class QLabel;
class QPushButton;

// One playlist of the search page's grid: a square cover with the song count
// in its top-right corner, the title and a second line under it, and while
// the pointer is over the cover a round play button and the description over
// a dark shade on its lower half. A click opens, the play button plays.
class CoverListCard : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kMinSide = 120;
    static constexpr int kStartSide = 160;
    static constexpr int kTextHeight = 88;

    CoverListCard(const CoverListItemData& data, QWidget* parent = nullptr);

    // The cover side becomes max(120, width); the card is that wide and 88
    // higher. The cover is fitted again from its source at the new side.
    void setCellWidth(int width);
    void applyTheme();

    const CoverListItemData& data() const { return m_data; }
    QSize coverSize() const { return m_coverSize; }
    bool isHovered() const { return m_hovered; }
    // The cover as drawn now (placeholder until the real one arrives).
    const QPixmap& cover() const { return m_cover; }
    bool hasRealCover() const { return !m_source.isNull(); }

    // The badge text of a count of at least 1 ("9999", "1.2万", "1.5亿").
    static QString countText(int count);

Q_SIGNALS:
    void clicked(int playlistId);
    void playClicked(int playlistId);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void loadCover();
    void updateCoverGeometry();
    void setHovered(bool hovered);
    void endHover();
    void paintPlaceholder();
    void fitCover();

    CoverListItemData m_data;
    QString m_description; // trimmed
    QPixmap m_cover;
    QPixmap m_source; // the cover as it arrived, kept to fit again at another side
    QString m_coverKey;
    bool m_hovered = false;
    QSize m_coverSize{kStartSide, kStartSide};
    QWidget* m_coverWidget = nullptr;
    QLabel* m_badge = nullptr;
    QLabel* m_descriptionLabel = nullptr;
    QPushButton* m_playButton = nullptr;
    QLabel* m_titleLabel = nullptr;
    QLabel* m_subtitleLabel = nullptr;
    QMetaObject::Connection m_coverConnection;
    GlassBody m_glass{this};
};
