#pragma once

#include "app/ReplyGeneration.h"

#include <QList>
#include <QPointer>
#include <QVariantMap>
#include <QWidget>

class ApiClient;
class DrawerEdgeShadow;
class QGraphicsDropShadowEffect;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class RightEdgeDrawer;

// The notification drawer at the right edge of its host (its parent widget):
// lists the signed-in user's notifications as cards, newest first, pages back
// through older ones, marks them read, follows the live stream that
// NotificationCenter owns and hands a clicked message on.
//
// Every reply carries the session and list generation it was asked under: a
// reply that outlived a sign-out, an account change or a newer reload is
// dropped and touches neither the list nor the unread count. A sign-out or an
// account change empties the list at once, open or closed. Service texts are
// shown as plain text. GUI thread only.
class NotificationPanel : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kDrawerWidth = 380;
    static constexpr int kOpenMs = 220;
    static constexpr int kCloseMs = 200;
    static constexpr int kPageSize = 20;

    NotificationPanel(ApiClient* apiClient, QWidget* parent);
    ~NotificationPanel() override;

    void syncToHost();
    void retranslate();
    void prependItem(const QVariantMap& item);
    bool isOpen() const;

    // The slide mechanics (tests shorten the durations through it).
    RightEdgeDrawer* drawer() const { return m_drawer; }
    const QList<QVariantMap>& items() const { return m_items; }
    bool isLoaded() const { return m_loaded; }

    // "2025-11-24 12:34:56" → "11-24 12:34"; shorter texts unchanged (trimmed).
    static QString timeText(const QString& createdAt);

public Q_SLOTS:
    void openDrawer();
    void closeDrawer();
    void togglePanel();
    void reload();

Q_SIGNALS:
    void hideRequested();
    void drawerClosed();
    void messageActivated(const QVariantMap& message);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setupUi();
    void applyPanelChrome();
    void rebuildList();
    void fitListWidth();
    void followShadow();
    void insertCards(int from, int count);
    // Shows the cards of items [from, from + count), just added to the items.
    void showNewCards(int from, int count);
    // The cards of notification `id` (0: of every one) show it read.
    void markCardsRead(int id);
    void updateHeaderState();
    void setStatusText(const QString& text);
    int newestId() const;
    int oldestId() const;
    void loadMore();
    void markAllRead();
    void activateItem(const QVariantMap& item);
    void onStreamMessage(const QVariantMap& item);
    void onStreamReady(int unread, int latestId);
    void onLoginStateChanged();
    bool hasId(int id) const;

    // What a reply was asked under: the rounds of the session and of the
    // list, and the account's token. A reply stops counting once the session
    // (for list replies, also the list) moved on, or once the account signed
    // in now is not the one it was asked for.
    struct Ticket
    {
        ReplyGeneration::Ticket session = 0;
        ReplyGeneration::Ticket list = 0;
        QString token;
    };
    Ticket ticket() const;
    bool sessionCurrent(const Ticket& t) const;
    bool listCurrent(const Ticket& t) const;

    QPointer<ApiClient> m_api;
    RightEdgeDrawer* m_drawer = nullptr;
    QGraphicsDropShadowEffect* m_shadow = nullptr; // the shadow's look
    QPointer<DrawerEdgeShadow> m_shadowStrip;
    QList<QVariantMap> m_items;
    int m_unread = 0;
    bool m_hasMore = false;
    bool m_loading = false;
    bool m_loaded = false;
    int m_cardCount = 0; // cards in the list layout
    // A new session starts with every change of account; a new list round
    // with every reload and with every new session.
    ReplyGeneration m_sessions;
    ReplyGeneration m_lists;
    QString m_sessionToken;

    QLabel* m_title = nullptr;
    QLabel* m_subtitle = nullptr;
    QPushButton* m_markAllButton = nullptr;
    QPushButton* m_closeButton = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_listContainer = nullptr;
    QVBoxLayout* m_listLayout = nullptr;
    QLabel* m_statusLabel = nullptr;
    QPushButton* m_loadMoreButton = nullptr;
};
