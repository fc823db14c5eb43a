#pragma once

#include "service/MusicInfo.h"

#include <QPoint>
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

// One row of the play-queue drawer: a 64 px card with the row number (or the
// current-track icon, or in batch mode a check box), title, artist, the
// local-file badge, and More and Delete buttons. The drawer binds it to a row,
// recycles it through its pool and sets `selected` and `current` directly;
// the card acts on nothing itself and reports the user's actions only through
// its five hooks (an empty hook does nothing). Titles and artists come from
// outside and are shown as plain text. No meta-object; GUI thread only.
class PlaylistItemCard : public QWidget
{
public:
    static constexpr int kHeight = 64;
    static constexpr int kIndexCellWidth = 36;
    static constexpr int kButtonSide = 32;
    static constexpr int kIconSide = 20;

    PlaylistItemCard(const MusicInfo& song, int index, bool current, QWidget* parent);

    void setSong(const MusicInfo& song, int index, bool current, const QString& entryId);
    void setBatchMode(bool on);
    void restyle();
    void updateElidedTexts();
    // Over the dark now-playing page the card takes the dark look's colours
    // whatever the theme; restyles when it changes.
    void setOnDarkBackdrop(bool on);

    // The width title and artist are elided to on a card `cardWidth` wide,
    // beside a shown local badge of `badgeWidth` (negative: no badge).
    static int textWidthFor(int cardWidth, int badgeWidth);

    std::function<void(int musicId)> playHook;
    std::function<void(int musicId)> removeHook;
    std::function<void(const QString& entryId)> removeEntryHook;
    std::function<void(const MusicInfo& song, const QPoint& globalPos)> menuHook;
    std::function<void(const MusicInfo& song)> selectHook;

    // Row state; `current` and `selected` are written by the drawer, which
    // then restyles or repaints. `batchMode` changes through setBatchMode.
    MusicInfo song;
    int musicId = 0;
    QString entryId;
    int index = 0;
    bool current = false;
    bool hovered = false;
    bool batchMode = false;
    bool selected = false;
    bool pressedInBatch = false;
    // The keyboard's row of the list: drawn with the focus ring.
    bool keyboardCurrent = false;

    QLabel* indexLabel() const { return m_indexLabel; }
    QPushButton* checkButton() const { return m_checkButton; }
    QLabel* localBadge() const { return m_localBadge; }
    QLabel* titleLabel() const { return m_titleLabel; }
    QLabel* artistLabel() const { return m_artistLabel; }
    QPushButton* moreButton() const { return m_moreButton; }
    QPushButton* deleteButton() const { return m_deleteButton; }

    // The check box picture, selected or not, for the dark or light look.
    static QPixmap checkBoxPixmap(bool checked, bool dark);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void applyButtonState();
    void updateCheckBox();
    bool isDark() const;

    QWidget* m_indexCell = nullptr;
    QLabel* m_indexLabel = nullptr;
    QPushButton* m_checkButton = nullptr;
    QLabel* m_localBadge = nullptr;
    QLabel* m_titleLabel = nullptr;
    QLabel* m_artistLabel = nullptr;
    QPushButton* m_moreButton = nullptr;
    QPushButton* m_deleteButton = nullptr;
    bool m_onDarkBackdrop = false;
};
