#pragma once

#include <QWidget>

class ApiClient;

// The comment drawer at the right edge of its host. This build keeps the
// drawer's open state, placement and signals without its comments.
class CommentPanel : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kDrawerWidth = 400;

    CommentPanel(ApiClient* apiClient, QWidget* parent);

    void showMusicComments(int musicId);
    void openFor(int musicId);
    void closeDrawer();
    void syncToHost();
    void retranslate();
    bool isOpen() const { return m_open; }

Q_SIGNALS:
    void hideRequested();
    void commentCountChanged(int count);
    void drawerClosed();

private:
    bool m_open = false;
};
