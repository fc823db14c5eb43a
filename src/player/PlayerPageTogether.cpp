/*
 * Shows the people of a shared listening room as a row of round avatars with an online count, and
 * fetches the pictures. A pushed state goes through setTogetherState, which updates the count and
 * rebuilds the row when the list's signature differs from the one the row was built with. A
 * rebuild fills each label from the avatar cache or with the app icon, then requests what is
 * missing. A finished reply is decoded, cut to a circle, cached at full opacity and shown on the
 * labels that carry its user id. Labels are found through that property and not through kept
 * pointers, because a rebuild may replace them while a request runs.
 */
#include "player/PlayerPageTogether.h"

#include "app/ApiBase.h"
#include "app/PlainText.h"
#include "i18n/I18n.h"
#include "service/CappedPicture.h"
#include "service/VeskNetworkAccessManager.h"

#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

#include <algorithm>

namespace {

// Each label carries its member's id and online state, so showAvatar and showDecodedAvatar can
// work from the label alone.
const char* const kUserIdProperty = "togetherUserId";
const char* const kOnlineProperty = "togetherOnline";
const char* const kSignatureProperty = "togetherSignature";

// The radius of 16 is half of kAvatarSize, which makes the border a circle; change the two
// together.
const QString kOwnerStyle = QStringLiteral(
    "QLabel { border: 2px solid rgba(255, 88, 112, 235); border-radius: 16px; background: rgba(255,255,255,18); }");
const QString kMemberStyle = QStringLiteral(
    "QLabel { border: 1px solid rgba(255,255,255,55); border-radius: 16px; background: rgba(255,255,255,12); }");

} // namespace

PlayerPageTogether::PlayerPageTogether(QWidget* strip, QHBoxLayout* avatarRow, QLabel* countLabel,
                                       QWidget* leaveButton, QWidget* page)
    : QObject(page)
    , m_strip(strip)
    , m_avatarRow(avatarRow)
    , m_countLabel(countLabel)
    , m_leaveButton(leaveButton)
    , m_avatarNetwork(new VeskNetworkAccessManager(this))
{
}

// The nickname is filled in last, so a "%1" inside it is not taken for a placeholder. A member
// with id 7 who is online, not the owner and called Mia gives "7:1:0:Mia".
QString PlayerPageTogether::memberSignature(const QVariantMap& member)
{
    return QStringLiteral("%1:%2:%3:%4")
        .arg(member.value(QStringLiteral("userId")).toInt())
        .arg(member.value(QStringLiteral("online")).toBool() ? 1 : 0)
        .arg(member.value(QStringLiteral("owner")).toBool() ? 1 : 0)
        .arg(member.value(QStringLiteral("nickname")).toString());
}

// The count is refreshed on each call, while the row is rebuilt only when active and changed.
// Leaving the room just hides the strip; its labels and signature stay, so coming back to the same
// list needs no rebuild.
bool PlayerPageTogether::setTogetherState(bool active, const QVariantList& members, bool connected, int maxMembers)
{
    // Read before m_active is overwritten, since the return value compares the two.
    const bool wasActive = m_active;
    m_active = active;
    m_connected = connected;
    m_maxMembers = maxMembers > 0 ? maxMembers : kDefaultMaxMembers;
    m_members = members;
    if (m_strip)
        m_strip->setVisible(active);
    if (m_leaveButton)
        m_leaveButton->setVisible(active);

    // Must be put together exactly as in rebuildTogetherMembers, separator included, or the
    // comparison below would never match and each push would rebuild the row.
    QString signature;
    int online = 0;
    for (const QVariant& element : members) {
        const QVariantMap member = element.toMap();
        signature += memberSignature(member) + QLatin1Char('|');
        if (member.value(QStringLiteral("online")).toBool())
            ++online;
    }
    m_online = online;
    updateCountLabel();
    if (active && signature != m_stripSignature)
        rebuildTogetherMembers();
    return wasActive != active;
}

// Three members online in a room for ten read "3/10", followed by the suffix while the connection
// is down.
void PlayerPageTogether::updateCountLabel()
{
    if (!m_countLabel)
        return;
    const QString suffix = m_connected ? QString() : I18n::text("togetherReconnectingSuffix");
    m_countLabel->setText(QStringLiteral("%1/%2%3").arg(m_online).arg(m_maxMembers).arg(suffix));
}

void PlayerPageTogether::retranslate()
{
    updateCountLabel();
    // The owner's tool tip holds translated text, so the labels are made again although the
    // signature is unchanged.
    if (m_active)
        rebuildTogetherMembers();
}

void PlayerPageTogether::rebuildTogetherMembers()
{
    // Returning here leaves m_stripSignature as it was, so the next push of a changed list tries
    // again.
    if (!m_avatarRow || !m_strip)
        return;
    ++m_rebuildCount;
    while (QLayoutItem* item = m_avatarRow->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // deleteLater() acts only once control is back in the event loop; hiding takes the old
            // avatar off the screen at once.
            widget->hide();
            widget->deleteLater();
        }
        // takeAt() hands over the layout item, which is separate from the widget it held.
        delete item;
    }

    // The whole list's signature, members without an avatar included, so an
    // unchanged list is recognised as such.
    QString signature;
    for (const QVariant& element : std::as_const(m_members)) {
        const QVariantMap member = element.toMap();
        const QString own = memberSignature(member);
        signature += own + QLatin1Char('|');
        const int userId = member.value(QStringLiteral("userId")).toInt();
        // A missing or non-numeric id reads as 0. Such a member still counts in the signature and
        // the online number but gets no label.
        if (userId <= 0)
            continue;
        const bool online = member.value(QStringLiteral("online")).toBool();
        const bool owner = member.value(QStringLiteral("owner")).toBool();
        const QString nickname = member.value(QStringLiteral("nickname")).toString();

        auto* label = new QLabel(m_strip);
        label->setObjectName(QStringLiteral("togetherMemberAvatar"));
        label->setFixedSize(kAvatarSize, kAvatarSize);
        label->setAlignment(Qt::AlignCenter);
        const QString tip = owner ? I18n::text("togetherOwnerTip").arg(nickname) : nickname;
        label->setToolTip(PlainText::toolTipNoWrap(tip));
        label->setProperty(kUserIdProperty, userId);
        label->setProperty(kOnlineProperty, online);
        label->setProperty(kSignatureProperty, own);
        label->setStyleSheet(owner ? kOwnerStyle : kMemberStyle);
        m_avatarRow->addWidget(label, 0, Qt::AlignVCenter);

        const auto cached = m_avatarCache.constFind(userId);
        if (cached != m_avatarCache.constEnd())
            showAvatar(label, *cached);
        else
            label->setPixmap(
                circularAvatar(QPixmap(QStringLiteral(":/icons/app.png")), online ? 1.0 : kOfflineOpacity));
        loadTogetherAvatar(userId, label);
    }
    m_stripSignature = signature;
}

// The cache holds avatars at full opacity; dimming happens here, so one cached picture serves both
// states.
void PlayerPageTogether::showAvatar(QLabel* label, const QPixmap& avatar) const
{
    const bool online = label->property(kOnlineProperty).toBool();
    label->setPixmap(online ? avatar : circularAvatar(avatar, kOfflineOpacity));
}

void PlayerPageTogether::loadTogetherAvatar(int userId, QLabel* label)
{
    if (userId <= 0 || !label || !m_avatarNetwork)
        return;
    const auto cached = m_avatarCache.constFind(userId);
    if (cached != m_avatarCache.constEnd()) {
        showAvatar(label, *cached);
        return;
    }
    // Its answer reaches every label of the user that is in the row then.
    if (m_avatarRequests.value(userId))
        return;
    QNetworkRequest request(QUrl(QStringLiteral("%1/api/user/avatar/%2").arg(Theme::apiBase()).arg(userId)));
    if (m_avatarTimeoutMs > 0)
        request.setTransferTimeout(m_avatarTimeoutMs);
    QNetworkReply* reply = m_avatarNetwork->get(request);
    m_avatarRequests.insert(userId, reply);
    // Too large is dropped: announced by its length or found while it arrives.
    CappedPicture::bound(reply);
    connect(reply, &QNetworkReply::finished, this, [this, reply, userId] { onAvatarFinished(reply, userId); });
}

void PlayerPageTogether::onAvatarFinished(QNetworkReply* reply, int userId)
{
    reply->deleteLater();
    // The entry is removed only if it still belongs to this reply, so a newer request for the same
    // user would stay registered.
    if (m_avatarRequests.value(userId) == reply)
        m_avatarRequests.remove(userId);
    const QByteArray body = CappedPicture::body(reply);
    // Nothing is cached on failure, so the placeholder stays and a later rebuild requests the
    // avatar again.
    if (body.isEmpty())
        return;
    CappedPicture::decodeThen(body, QSize(kAvatarSize, kAvatarSize), Qt::KeepAspectRatioByExpanding, this,
                              [this, userId](const QImage& image) { showDecodedAvatar(userId, image); });
}

void PlayerPageTogether::showDecodedAvatar(int userId, const QImage& image)
{
    if (image.isNull())
        return;
    const QPixmap circle = circularAvatar(QPixmap::fromImage(image), 1.0);
    if (circle.isNull())
        return;
    // Cached even if the member has left the row by now; a later rebuild then needs no request.
    m_avatarCache.insert(userId, circle);
    if (!m_avatarRow)
        return;
    for (int i = 0; i < m_avatarRow->count(); ++i) {
        auto* label = qobject_cast<QLabel*>(m_avatarRow->itemAt(i)->widget());
        if (label && label->property(kUserIdProperty).toInt() == userId)
            showAvatar(label, circle);
    }
}

QPixmap PlayerPageTogether::circularAvatar(const QPixmap& source, double opacity)
{
    if (source.isNull())
        return QPixmap();
    QPixmap out(kAvatarSize, kAvatarSize);
    out.fill(Qt::transparent);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.setOpacity(std::clamp(opacity, 0.0, 1.0));
    QPainterPath circle;
    circle.addEllipse(QRectF(0, 0, kAvatarSize, kAvatarSize));
    painter.setClipPath(circle);
    // Expanding keeps the aspect ratio and covers the whole square. A 200 x 100 source becomes 64
    // x 32 and is drawn at x = (32 - 64) / 2 = -16, which crops 16 pixels on both sides.
    const QPixmap scaled = source.scaled(kAvatarSize, kAvatarSize, Qt::KeepAspectRatioByExpanding,
                                         Qt::SmoothTransformation);
    painter.drawPixmap((kAvatarSize - scaled.width()) / 2, (kAvatarSize - scaled.height()) / 2, scaled);
    return out;
}
