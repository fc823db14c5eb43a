#pragma once

#include "app/ReplyGeneration.h"
#include "pages/library/PlaylistBatchAdd.h"
#include "service/MusicInfo.h"

#include <QEasingCurve>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <QWidget>

#include <functional>
#include <optional>

class ApiClient;
class FocusScope;
class PlaylistAddBackdrop;
class PlaylistAddCardBody;
class PlaylistAddRowWidget;
class QLabel;
class QParallelAnimationGroup;
class QPushButton;
class QScrollArea;
class QTimer;
class QVBoxLayout;

// Puts one song, or a list of songs, into one of the user's playlists. It is
// an overlay over the window's central widget, not a window: a dimmed, blurred
// backdrop and a centred card with a heading, a close button and a list that
// starts with a "new playlist" row. A single local file goes into local
// playlists; everything else into the signed-in user's online playlists. A
// successful add closes it; Escape, the close button and a press outside the
// card close it too. It deletes itself after closing. While open it holds the
// keyboard: Tab goes round its close button and rows (the arrow keys move
// between rows, Enter or Space adds), and as it closes the focus goes back to
// where it was when it opened.
class AddToPlaylistDialog : public QWidget
{
    Q_OBJECT
public:
    // One playlist row: the local id for local playlists, the service id for
    // online ones.
    struct PlaylistRow
    {
        int playlistId = 0;
        QString name;
        int songCount = 0;
        QString coverUrl; // absolute, or empty for none
    };

    static constexpr int kAnimationMs = 250;
    static constexpr int kResizeRecaptureMs = 160;
    static constexpr int kToastMs = 3000;
    static constexpr int kCoverSide = 50;
    // The card's size limits and the space the list leaves for the heading.
    static constexpr int kMinCardWidth = 680;
    static constexpr int kMaxCardWidth = 860;
    static constexpr int kMinCardHeight = 400;
    static constexpr int kListChrome = 76;
    // Backdrop blur radius of the frosted look and the margin captured around
    // the card for liquid glass.
    static constexpr double kBackdropBlur = 48.0;
    static constexpr int kGlassCaptureMargin = 40;

    AddToPlaylistDialog(const MusicInfo& song, ApiClient* client, QWidget* parent);
    AddToPlaylistDialog(const QList<MusicInfo>& songs, ApiClient* client, QWidget* parent);
    ~AddToPlaylistDialog() override;

    // Sizes of the card for a host of that width or height.
    static int cardWidthFor(int hostWidth);
    static int cardHeightFor(int hostHeight);
    int cardWidthForHost() const;
    int cardHeightForHost() const;

    // The row of one map of the service's playlist list; none for an id
    // below 1 or an empty name.
    static std::optional<PlaylistRow> onlineRow(const QVariantMap& playlist);
    // The cover of a local playlist from its first song and its cover music
    // id; empty for none.
    static QString localCoverAddress(const MusicInfo& firstSong, int coverMusicId);
    // "<base>/api/music/cover/<id>", or empty for an id below 1.
    static QString serviceCoverAddress(int musicId);

    // Attaches the overlay to `host` (covering it) and opens it with the
    // animation. Nothing for a null host.
    void openOn(QWidget* host);
    // Closes with the animation unless already closing.
    void dismissAnimated();
    // Ends at once: closed(), hidden, deleted later. Only the first call acts.
    void dismiss();

    void loadPlaylists();
    void openCreatePlaylist();
    void addToPlaylist(int playlistId);
    void applyTheme();
    void refreshBackdrop();
    void scheduleBackdropRefresh(int ms);

    bool isLocal() const { return m_local; }
    bool isBusy() const { return m_busy; }
    bool isClosing() const { return m_closing; }
    int batchCount() const { return m_batchCount; }
    QWidget* host() const { return m_host; }
    QWidget* card() const { return m_card; }
    PlaylistAddCardBody* cardBody() const { return m_cardBody; }
    PlaylistAddBackdrop* backdrop() const { return m_backdrop; }
    QLabel* titleLabel() const { return m_titleLabel; }
    // The batch this dialog started and that is still sending, or null. It
    // goes on after the dialog closes.
    PlaylistBatchAdd* runningBatch() const { return m_batch; }

Q_SIGNALS:
    void playlistsChanged();
    void closed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void construct();
    void setupUi();
    void clearList();
    void appendCreateRow();
    void appendPlaylistRow(const PlaylistRow& row);
    void bindCover(PlaylistAddRowWidget* row, const QString& coverUrl);
    void showCover(PlaylistAddRowWidget* row, const QPixmap& cover);
    void showEmptyState(const char* key);
    void loadLocalPlaylists();
    void loadOnlinePlaylists();
    void addBatchToOnlinePlaylist(int playlistId);
    void afterListFilled();
    void toast(const QString& text, int type);

    void updateCardHeight();
    void layoutOverlay();
    void animateOpen();
    void finishOpenAnimation();
    void animateClose(std::function<void()> completion);
    // Fades the backdrop and changes the card's width together over
    // kAnimationMs, then runs `done`.
    void runCardAnimation(double fromOpen, double toOpen, QEasingCurve::Type fadeCurve, int fromWidth, int toWidth,
                          QEasingCurve::Type widthCurve, std::function<void()> done);
    void stopAnimations();
    void setCardWidth(int width);

    MusicInfo m_song;
    QList<MusicInfo> m_songs;
    QPointer<ApiClient> m_client;
    QPointer<QWidget> m_host;
    bool m_local = false;
    bool m_busy = false;
    bool m_closing = false;
    bool m_dismissed = false;
    int m_batchCount = 0;
    // Each list load and each sign-in change makes earlier list answers stale.
    ReplyGeneration m_listLoads;

    PlaylistAddBackdrop* m_backdrop = nullptr;
    QWidget* m_card = nullptr;
    PlaylistAddCardBody* m_cardBody = nullptr;
    QLabel* m_titleLabel = nullptr;
    QPushButton* m_closeButton = nullptr;
    QScrollArea* m_scrollArea = nullptr;
    QWidget* m_list = nullptr;
    QVBoxLayout* m_listLayout = nullptr;
    QLabel* m_emptyLabel = nullptr;
    QHash<int, PlaylistAddRowWidget*> m_rows;
    // The create row of the list shown now (not in m_rows).
    PlaylistAddRowWidget* m_createRow = nullptr;
    QParallelAnimationGroup* m_animation = nullptr;
    QTimer* m_backdropTimer = nullptr;
    QPointer<PlaylistBatchAdd> m_batch;
    FocusScope* m_focus = nullptr;
};
