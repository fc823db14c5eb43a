#pragma once

#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include "app/ReplyGeneration.h"
#include "pages/browse/CommentAvatarCache.h"
#include "service/CappedPicture.h"
#include "pages/browse/CommentCardFrame.h"

class ApiClient;
class DrawerEdgeShadow;
class QGraphicsDropShadowEffect;
class QLabel;
class QNetworkReply;
class QPropertyAnimation;
class QPushButton;
class QScrollArea;
class QTextEdit;
class QVBoxLayout;
class VeskNetworkAccessManager;

// The right-hand drawer with the comments of one track: twenty top-level
// comments a page, each with its replies, a composer to post a comment or a
// reply, and delete buttons where the service allows them. It is a child of
// its host and slides in over the host's right edge. Its own texts come from
// the text lookup and follow a language change (retranslate()).
class CommentPanel : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kPageSize = 20;
    static constexpr int kComposerLimit = 500;
    static constexpr int kDrawerWidth = 400;
    static constexpr int kOpenSlideMs = 220;
    static constexpr int kCloseSlideMs = 200;
    static constexpr int kTopAvatarSide = 34;
    static constexpr int kReplyAvatarSide = 28;
    static constexpr int kReplyIndent = 44;
    static constexpr qint64 kMaxAvatarBytes = CappedPicture::kMaxBytes;
    // The drawer's own fill in a look (its cards are tinted over it).
    static QColor fill(bool dark);
    // What a card shows of a comment's text at most; longer texts are cut
    // and end in "…".
    static constexpr int kMaxContentChars = 2000;
    static constexpr int kMaxContentLines = 50;

    explicit CommentPanel(ApiClient* client, QWidget* parent = nullptr);
    ~CommentPanel() override;

    void syncToHost();
    void openFor(int musicId);
    void retranslate();
    bool isOpen() const { return m_open; }

    int currentMusicId() const { return m_musicId; }
    int commentCount() const { return m_commentCount; }

    // "Just now", "%1 minutes ago", "%1 hours ago", "%1 days ago" (in the
    // interface language), or the date for a week or more, for a
    // "yyyy-MM-dd HH:mm:ss" local time; other texts unchanged.
    static QString formatTime(const QString& text);
    static QString formatTime(const QString& text, const QDateTime& now);
    // The image stretched into a size x size circle on transparency.
    static QPixmap roundedAvatar(const QImage& image, int size);

Q_SIGNALS:
    void hideRequested();
    void drawerClosed();
    void commentCountChanged(int count);

public Q_SLOTS:
    void openDrawer();
    void closeDrawer();
    void togglePanel();
    void reload();
    void showMusicComments(int musicId);
    void refreshComments();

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
    void updateComposerState();
    void submit();
    void startReply(int commentId, const QString& nickname);
    void cancelReply();
    void removeComment(int commentId);
    void loadMore();
    void clearList();
    // A status of our own, by its key, so that a language change re-reads it;
    // setStatusText() shows a text as given (a message of the service).
    void setStatusKey(const char* key);
    void setStatusKey(QString key);
    void setStatusText(const QString& text);
    void showStatus(const QString& text);
    void layoutOverlay();
    void fitContentWidth();
    void rebuildList();
    void appendCards(int from);
    void addCommentCard(QVBoxLayout* layout, const QVariantMap& comment, int depth);
    CommentCardFrame* makeCard(const QVariantMap& comment, int depth, QWidget* parent);
    static CommentCardFrame::Content cardContent(const QVariantMap& comment, const QDateTime& now);
    static int userIdOf(const QVariantMap& comment);
    static QDateTime readTime(const QString& text);
    void restyleCards();
    void followShadow();
    void loadAvatar(CommentCardFrame* card, int part, int userId, int size);
    void avatarFinished(QNetworkReply* reply, int userId);
    void onSignInChanged();
    QPixmap placeholderAvatar(int size);
    QRect openPlace() const;
    QRect closedPlace() const;
    void stopSlide();
    bool signedIn() const;

    ApiClient* m_client = nullptr;
    int m_musicId = 0;
    int m_page = 1;
    int m_commentCount = 0;
    bool m_hasMore = false;
    bool m_loading = false;
    bool m_submitting = false;
    int m_replyTargetId = 0;
    QString m_replyTargetName;
    QString m_statusKey;
    // One round per list load (a new track, a reload, a sign-in change): a
    // page reply of an earlier one is dropped.
    ReplyGeneration m_listLoads;
    QList<QVariant> m_comments;

    QLabel* m_titleLabel = nullptr;
    QLabel* m_countLabel = nullptr;
    QPushButton* m_refreshButton = nullptr;
    QPushButton* m_closeButton = nullptr;

    QWidget* m_replyBar = nullptr;
    QLabel* m_replyLabel = nullptr;
    QWidget* m_inputBox = nullptr;
    QTextEdit* m_textEdit = nullptr;
    QLabel* m_counterLabel = nullptr;
    QPushButton* m_submitButton = nullptr;
    QWidget* m_loginHintRow = nullptr;
    QLabel* m_loginHintLabel = nullptr;

    QScrollArea* m_scrollArea = nullptr;
    QWidget* m_scrollContent = nullptr;
    QVBoxLayout* m_contentLayout = nullptr;
    QWidget* m_listWidget = nullptr;
    QVBoxLayout* m_listLayout = nullptr;
    QLabel* m_statusLabel = nullptr;
    QPushButton* m_loadMoreButton = nullptr;

    VeskNetworkAccessManager* m_avatarNetwork = nullptr;
    bool m_open = false;
    QPointer<QPropertyAnimation> m_slide;
    QGraphicsDropShadowEffect* m_shadow = nullptr; // the shadow's look
    QPointer<DrawerEdgeShadow> m_shadowStrip;

    // Sign-in changes: the token last seen, and a round per sign-in that post
    // and delete replies carry so that one sent before a change is dropped.
    QString m_seenToken;
    ReplyGeneration m_signIns;
    // How many of the stored top-level comments have their cards in the list.
    int m_builtCount = 0;
    CommentAvatarCache m_avatars{{kTopAvatarSide, kReplyAvatarSide}};
    struct AvatarWaiter
    {
        QPointer<CommentCardFrame> card;
        int part = 0;
        int size = 0;
    };
    QHash<int, QList<AvatarWaiter>> m_avatarWaiters; // by user id, while its request runs
    QHash<int, QPixmap> m_placeholders;              // by side
};
