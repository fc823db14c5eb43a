#pragma once

#include <QWidget>

class ApiClient;

// The home page with its recommendation cards and list tiles. This build
// keeps the page's signals without its content.
class HomePage : public QWidget
{
    Q_OBJECT
public:
    HomePage(ApiClient* apiClient, QWidget* parent);

    void retranslate();

Q_SIGNALS:
    void navigateToPlaylist(int playlistId);
    void playPlaylist(int playlistId);
    void navigateToMusicList(bool isHot);
    void navigateToDailyRecommendations();
};
