#pragma once


#include <QHash>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

class QHBoxLayout;
class QLabel;
class QNetworkReply;
class QWidget;
class VeskNetworkAccessManager;

// The listen-together header of the now-playing page: while the user is in a
// room, the member strip shows one round avatar per member (the owner ringed,
// offline members dimmed) and the online count out of the room's capacity
// (ten when the service does not say), marked while the room's connection is
// down, beside the leave button. The main window pushes
// the room state; the strip is rebuilt only when the member list changed, and
// avatars are fetched once per user (one request in flight at most) and kept
// for the life of the page. Nicknames are outside text. GUI thread only.
class PlayerPageTogether : public QObject
{
    Q_OBJECT
public:
    static constexpr int kAvatarSize = 32;
    static constexpr double kOfflineOpacity = 0.42;
    static constexpr int kDefaultAvatarTimeoutMs = 6000;
    static constexpr int kDefaultMaxMembers = 10;

    // The strip with its avatar row and count label, and the leave button,
    // all built by the page; `page` owns this object.
    PlayerPageTogether(QWidget* strip, QHBoxLayout* avatarRow, QLabel* countLabel, QWidget* leaveButton,
                       QWidget* page);

    // Returns whether the room state (in a room or not) changed.
    // `maxMembers` is the room's capacity as the service gives it; 0 (not
    // given) counts out of kDefaultMaxMembers.
    bool setTogetherState(bool active, const QVariantList& members, bool connected, int maxMembers = 0);
    void rebuildTogetherMembers();
    // The count line and the members' tool tips in the current language.
    void retranslate();
    void loadTogetherAvatar(int userId, QLabel* label);

    // The source scaled to fill a 32 x 32 circle at the given opacity; null
    // for a null source.
    static QPixmap circularAvatar(const QPixmap& source, double opacity);
    // "id:online:owner:nickname" of one member map.
    static QString memberSignature(const QVariantMap& member);

    bool isActive() const { return m_active; }
    bool isConnected() const { return m_connected; }
    QString stripSignature() const { return m_stripSignature; }
    int rebuildCount() const { return m_rebuildCount; }
    bool hasCachedAvatar(int userId) const { return m_avatarCache.contains(userId); }
    void setAvatarTimeoutMs(int ms) { m_avatarTimeoutMs = ms; }

private:
    void showAvatar(QLabel* label, const QPixmap& avatar) const;
    void updateCountLabel();
    void onAvatarFinished(QNetworkReply* reply, int userId);
    void showDecodedAvatar(int userId, const QImage& image);

    QPointer<QWidget> m_strip;
    QPointer<QHBoxLayout> m_avatarRow;
    QPointer<QLabel> m_countLabel;
    QPointer<QWidget> m_leaveButton;
    VeskNetworkAccessManager* m_avatarNetwork = nullptr;

    bool m_active = false;
    bool m_connected = false;
    int m_online = 0;
    int m_maxMembers = kDefaultMaxMembers;
    QVariantList m_members;
    QString m_stripSignature;
    QHash<int, QPixmap> m_avatarCache;
    QHash<int, QPointer<QNetworkReply>> m_avatarRequests;
    int m_avatarTimeoutMs = kDefaultAvatarTimeoutMs;
    int m_rebuildCount = 0;
};
