#pragma once

#include "app/ReplyGeneration.h"

#include <QPoint>
#include <QWidget>

class QLabel;
class QLineEdit;
class QNetworkReply;
class QPushButton;
class VeskNetworkAccessManager;
class VipPillButton;

// The 72-pixel bar across the top of the frameless main window's content
// column: back button, search box, membership pill, avatar with nickname,
// notification bell with its unread badge, settings and the window buttons.
// It moves the window when an empty part is dragged and toggles maximisation
// on a double-click. It decides nothing itself: clicks become its signals and
// it shows what the session and the main window push into it.
class TitleBar : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kAvatarTimeoutMs = 5000;

    explicit TitleBar(QWidget* parent = nullptr);
    ~TitleBar() override;

    void setBackEnabled(bool enabled);
    void setUnreadCount(int count);
    int unreadCount() const { return m_unreadCount; }
    void retranslate();
    // Global bottom centre of the avatar area, where the account menu opens.
    QPoint avatarPos() const;

public Q_SLOTS:
    void updateAvatar();
    void updateVipPill();

Q_SIGNALS:
    void searchRequested(const QString& query);
    void backRequested();
    void settingsClicked();
    void avatarClicked();
    void vipClicked();
    void notificationsClicked();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void setupUi();
    void setupKeyboard();
    void updateNotifyBadge();
    void elideNickname();
    void refreshSearchGlyph();
    void updateChevronPixmap();
    void loadAvatarAsync(const QString& url, int userId);
    void abortAvatarReply();
    void showAvatarPlaceholder();
    void refreshThemeIcons();
    void toggleMaximized();
    bool startWindowMove(const QPoint& globalPos);

    VeskNetworkAccessManager* m_network = nullptr;
    QNetworkReply* m_avatarReply = nullptr;
    // A new round on every avatar load and sign-out: a picture still being
    // decoded for an earlier one is dropped.
    ReplyGeneration m_avatarLoads;
    QPushButton* m_backBtn = nullptr;
    QWidget* m_searchWrap = nullptr;
    QLabel* m_searchGlyph = nullptr;
    QLineEdit* m_searchEdit = nullptr;
    QWidget* m_avatarWidget = nullptr;
    QLabel* m_avatarLabel = nullptr;
    QLabel* m_nicknameLabel = nullptr;
    QLabel* m_chevronLabel = nullptr;
    VipPillButton* m_vipPill = nullptr;
    QPushButton* m_bellBtn = nullptr;
    QLabel* m_badgeLabel = nullptr;
    QPushButton* m_settingsBtn = nullptr;
    int m_unreadCount = 0;

    // Moving the window by hand where the platform offers no system move.
    bool m_dragging = false;
    QPoint m_dragStartGlobal;
    QPoint m_dragStartWindowPos;
};
