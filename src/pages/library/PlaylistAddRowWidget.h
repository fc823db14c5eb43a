#pragma once

#include <QMetaObject>
#include <QWidget>

#include <functional>

class QLabel;

// One clickable row of the add-to-playlist list: a 50 x 50 cover or tile, the
// name and, for a playlist, its song count. A left press runs the click
// action; hovering paints a soft accent highlight behind the row.
class PlaylistAddRowWidget : public QWidget
{
public:
    static constexpr int kHeight = 58;

    // `playlistId` 0 is the create row.
    PlaylistAddRowWidget(int playlistId, QWidget* parent);

    int playlistId() const { return m_playlistId; }
    bool isHovered() const { return m_hovered; }

    QLabel* coverLabel() const { return m_coverLabel; }
    QLabel* nameLabel() const { return m_nameLabel; }
    QLabel* countLabel() const { return m_countLabel; }
    void setLabels(QLabel* cover, QLabel* name, QLabel* count);

    void setClickAction(std::function<void()> action) { m_clickAction = std::move(action); }

    // The pending cover request's connection; a new one replaces (and drops)
    // the previous one.
    void setCoverConnection(const QMetaObject::Connection& connection);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void runAction();

    int m_playlistId = 0;
    QLabel* m_coverLabel = nullptr;
    QLabel* m_nameLabel = nullptr;
    QLabel* m_countLabel = nullptr;
    std::function<void()> m_clickAction;
    QMetaObject::Connection m_coverConnection;
    bool m_hovered = false;
};
