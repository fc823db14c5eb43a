#pragma once

#include <QMetaObject>
#include <QWidget>

class QLabel;
class RoundCoverLabel;

// One row of the sidebar's playlist lists: a small round-cornered cover and
// the playlist's name. It loads its own cover through the cover cache and
// reports clicks and context-menu choices with the playlist id; it does no
// other network or database work.
class PlaylistListItem : public QWidget
{
    Q_OBJECT
public:
    enum Mode : int { Own = 0, Collected = 1 };

    PlaylistListItem(int playlistId, const QString& name, int musicCount, const QString& coverUrl,
                     PlaylistListItem::Mode mode, QWidget* parent = nullptr);

    int playlistId() const { return m_playlistId; }
    QString name() const { return m_name; }
    int musicCount() const { return m_musicCount; }
    Mode mode() const { return m_mode; }

    void setMusicCount(int count) { m_musicCount = count; }
    void setPlaceholderCover();
    void applyElidedName();

Q_SIGNALS:
    void clicked(int playlistId);
    void renameRequested(int playlistId);
    void editDescriptionRequested(int playlistId);
    void deleteRequested(int playlistId);
    void unfavoriteRequested(int playlistId);

protected:
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    // The hover mark follows the pointer as it is now: on this row and not
    // under another window. Enter and leave events keep it in between.
    void syncHoverWithPointer();
    void loadCover(const QString& coverUrl);
    void showCover(const QPixmap& pixmap);

    int m_playlistId;
    QString m_name;
    int m_musicCount;
    bool m_hovered = false;
    Mode m_mode;
    RoundCoverLabel* m_coverLabel = nullptr;
    QLabel* m_nameLabel = nullptr;
    QMetaObject::Connection m_coverConnection;
};
