#pragma once

#include <QHash>
#include <QString>
#include <QWidget>

class QKeyEvent;
class QLabel;
class QPushButton;

// The row a song page shows while its list is in batch mode: the count of
// selected songs, select-all, up to five actions on the selection and exit.
// Normal mode has one button per offered action; action-menu mode one actions
// button opening the bar's own menu; compact mode only the count and an
// actions button whose menu the owner shows. It only reports clicks; the page
// does the work and calls applyTheme and retranslate. GUI thread only.
class BatchActionBar : public QWidget
{
    Q_OBJECT
public:
    explicit BatchActionBar(QWidget* parent = nullptr);

    void setCapabilities(bool addToPlaylist, bool addToQueue, bool download, bool unfavorite,
                         bool removeFromPlaylist);
    void setSelectedCount(int count);
    int selectedCount() const { return m_count; }
    void setAllSelected(bool all);
    // `key` outlives the bar (a literal).
    void setActionText(const char* key, const QString& text);
    void setCompactTrigger(bool on);
    void setActionMenuMode(bool on);
    bool isCompact() const { return m_compact; }
    bool isActionMenuMode() const { return m_actionMenuMode; }
    void retranslate();
    void applyTheme();
    // Over the dark now-playing page the bar takes the dark look's colours
    // whatever the theme; restyles when it changes.
    void setOnDarkBackdrop(bool on);

    // For tests.
    QLabel* countLabel() const { return m_countLabel; }
    QPushButton* selectAllButton() const { return m_selectAll; }
    QPushButton* addToPlaylistButton() const { return m_addToPlaylist; }
    QPushButton* addToQueueButton() const { return m_addToQueue; }
    QPushButton* downloadButton() const { return m_download; }
    QPushButton* unfavoriteButton() const { return m_unfavorite; }
    QPushButton* removeFromPlaylistButton() const { return m_removeFromPlaylist; }
    QPushButton* exitButton() const { return m_exit; }
    QPushButton* actionsButton() const { return m_actions; }

Q_SIGNALS:
    void addToPlaylistRequested();
    void addToQueueRequested();
    void downloadRequested();
    void unfavoriteRequested();
    void removeFromPlaylistRequested();
    void selectAllToggled();
    void exitRequested();
    void actionsRequested();

protected:
    // Escape anywhere in the bar leaves batch mode like the exit button.
    void keyPressEvent(QKeyEvent* event) override;

private:
    QPushButton* makeActionButton(const char* iconName, const char* textKey);
    void rebuildLayout();
    void showActionMenu();
    void updateCountLabels();
    QString textFor(const QString& key) const;

    QLabel* m_countLabel = nullptr;
    QPushButton* m_selectAll = nullptr;
    QPushButton* m_addToPlaylist = nullptr;
    QPushButton* m_addToQueue = nullptr;
    QPushButton* m_download = nullptr;
    QPushButton* m_unfavorite = nullptr;
    QPushButton* m_removeFromPlaylist = nullptr;
    QPushButton* m_exit = nullptr;
    QPushButton* m_actions = nullptr;
    qint32 m_count = 0;
    bool m_allSelected = false;
    bool m_compact = false;
    bool m_actionMenuMode = false;
    bool m_offerAddToPlaylist = false;
    bool m_offerAddToQueue = true;
    bool m_offerDownload = true;
    bool m_offerUnfavorite = false;
    bool m_offerRemoveFromPlaylist = false;
    QHash<QString, QString> m_textOverrides;
    bool m_onDarkBackdrop = false;
};
