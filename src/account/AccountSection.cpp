/*
 * Shows the session's account as one of two rows, signed in or signed out, and keeps the avatar
 * and membership line current. refreshAccountSection() is the centre: it reads UserManager,
 * switches the rows, fills the texts, and starts the avatar load and, where needed, a membership
 * check. Replies arrive later, so each path guards against a changed session: avatar loads carry a
 * ticket from m_avatarLoads, and the account centre request compares session tokens. Membership
 * changes come back through vipStatusChanged and touch only that line. The constructor sets
 * wording but no account data, so a refresh has to follow it.
 */
#include "account/AccountSection.h"

#include "account/ExternalBrowser.h"
#include "account/LoginDialog.h"
#include "account/OutsideReply.h"
#include "account/SettingsKit.h"
#include "app/ApiBase.h"
#include "app/AppLog.h"
#include "app/UserManager.h"
#include "service/ApiClient.h"
#include "shell/Toast.h"

#include <QDateTime>
#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const QString kPlaceholder = QStringLiteral(":/icons/app.png");

// The object name is what style sheet rules can match, so it decides the look; mouse selection
// lets the user copy the value.
QLabel* valueLabel(QWidget* parent, const char* objectName)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(objectName));
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

QLabel* captionLabel(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QStringLiteral("settingsLabel"));
    return label;
}

// Only the value stretches. The caption keeps the width set by updateAccountCaptionWidth(), which
// lines the values up in a column. The row is returned so that the nickname line can take its link
// button at the end.
QHBoxLayout* detailRow(QVBoxLayout* column, QLabel* caption, QLabel* value)
{
    auto* row = new QHBoxLayout();
    row->setSpacing(10);
    row->addWidget(caption);
    row->addWidget(value, 1);
    column->addLayout(row);
    return row;
}

} // namespace

// Builds both rows side by side in the layout; neither is hidden here, as refreshAccountSection()
// decides which one is visible.
AccountSection::AccountSection(QVBoxLayout* layout, QWidget* parent, QNetworkAccessManager* network, ApiClient* api,
                               QWidget* page, QObject* owner)
    : QObject(owner)
    , m_network(network)
    , m_api(api)
    , m_page(page)
{
    m_title = captionLabel(parent);
    layout->addWidget(m_title);

    m_signedIn = new QWidget(parent);
    auto* signedInRow = new QHBoxLayout(m_signedIn);
    signedInRow->setContentsMargins(0, 0, 0, 0);
    signedInRow->setSpacing(18);
    m_avatar = new QLabel(m_signedIn);
    m_avatar->setFixedSize(kAvatarSize, kAvatarSize);
    signedInRow->addWidget(m_avatar, 0, Qt::AlignTop);
    auto* column = new QVBoxLayout();
    column->setSpacing(10);
    signedInRow->addLayout(column, 1);

    m_nicknameCaption = captionLabel(m_signedIn);
    m_nickname = valueLabel(m_signedIn, "settingsLabel");
    QHBoxLayout* nicknameRow = detailRow(column, m_nicknameCaption, m_nickname);
    m_accountCenter = SettingsKit::createLinkButton(QString(), m_signedIn);
    nicknameRow->addWidget(m_accountCenter);
    connect(m_accountCenter, &QPushButton::clicked, this, &AccountSection::openVeskAuthAccountCenter);

    m_emailCaption = captionLabel(m_signedIn);
    m_email = valueLabel(m_signedIn, "settingsInfo");
    detailRow(column, m_emailCaption, m_email);
    m_membershipCaption = captionLabel(m_signedIn);
    m_membership = valueLabel(m_signedIn, "settingsInfo");
    detailRow(column, m_membershipCaption, m_membership);
    m_registeredCaption = captionLabel(m_signedIn);
    m_registered = valueLabel(m_signedIn, "settingsInfo");
    detailRow(column, m_registeredCaption, m_registered);
    column->addStretch(1);
    layout->addWidget(m_signedIn);

    m_signedOut = new QWidget(parent);
    auto* signedOutRow = new QHBoxLayout(m_signedOut);
    signedOutRow->setContentsMargins(0, 0, 0, 0);
    signedOutRow->setSpacing(12);
    m_prompt = SettingsKit::createInfoLabel(m_signedOut);
    signedOutRow->addWidget(m_prompt);
    signedOutRow->addStretch(1);
    m_signIn = SettingsKit::createLinkButton(QString(), m_signedOut);
    signedOutRow->addWidget(m_signIn);
    connect(m_signIn, &QPushButton::clicked, this, &AccountSection::openSignIn);
    layout->addWidget(m_signedOut);

    // Texts and caption widths; the page refreshes the section once it has
    // connected the session's signals.
    m_title->setText(SettingsKit::text("account"));
    m_nicknameCaption->setText(SettingsKit::text("nickname"));
    m_emailCaption->setText(SettingsKit::text("email"));
    m_membershipCaption->setText(SettingsKit::text("vipStatusLabel"));
    m_registeredCaption->setText(SettingsKit::text("registerTime"));
    m_accountCenter->setText(SettingsKit::text("veskAuthAccountCenter"));
    m_prompt->setText(SettingsKit::text("loginRequired"));
    m_signIn->setText(SettingsKit::text("goToLogin"));
    // Measures the captions, so it must follow their setText() calls.
    updateAccountCaptionWidth();
    // The captions get their font from the style sheet only once they are
    // polished (or the look changes it): their width follows.
    for (QLabel* caption : captions())
        caption->installEventFilter(this);
    // The membership line shows the membership of the moment, not the one of
    // the last sign-in: a renewal or the session's re-check changes it.
    // A membership that the user information brings later, without its end,
    // asks for the end too.
    connect(UserManager::instance(), &UserManager::vipStatusChanged, this, [this] {
        refreshMembershipLine();
        // askMembershipExpiry() does not check for a sign-in itself. Its request may lead back
        // here through this same signal; the remembered token then stops a second request.
        if (UserManager::instance()->isLoggedIn())
            askMembershipExpiry();
    });
}

// Reacts to the captions' font changes only. Setting a fixed width changes no font, so this can't
// trigger itself, and the base class lets the event go on to the label.
bool AccountSection::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FontChange)
        updateAccountCaptionWidth();
    return QObject::eventFilter(watched, event);
}

QString AccountSection::formatAccountDate(const QString& text)
{
    if (text.isEmpty())
        return QStringLiteral("-");
    // date() is taken without converting to local time: "2026-03-01T23:30:00+08:00" stays
    // 2026-03-01 wherever the program runs.
    QDate date = QDateTime::fromString(text, Qt::ISODateWithMs).date();
    if (!date.isValid()) {
        // "yyyy-MM-dd HH:mm:ss", read without a time zone so no local-time
        // rule can make a valid date invalid.
        const QDate day = QDate::fromString(text.left(10), QStringLiteral("yyyy-MM-dd"));
        // Position 11 is the first character after the ten of the date and the separator.
        const QTime time = QTime::fromString(text.mid(11), QStringLiteral("HH:mm:ss"));
        // 19 is 10 date characters, a blank and 8 time characters, so "2026-03-01 08:15:00" gives
        // 2026-03-01. Both halves must be valid; otherwise the text is returned as it came.
        if (text.size() == 19 && text.at(10) == QLatin1Char(' ') && day.isValid() && time.isValid())
            date = day;
    }
    return date.isValid() ? date.toString(QStringLiteral("yyyy-MM-dd")) : text;
}

// The expiry is ignored for a non-member and left out when empty. The translated
// "vipStatusExpires" text needs a %1 for the date.
QString AccountSection::membershipLine(bool member, const QString& expiry)
{
    if (!member)
        return SettingsKit::text("vipStatusInactive");
    QString line = SettingsKit::text("vipStatusActive");
    if (!expiry.isEmpty())
        line += QStringLiteral(" · ") + SettingsKit::text("vipStatusExpires").arg(formatAccountDate(expiry));
    return line;
}

// Can be called repeatedly: it rereads the session and loads the avatar again, but asks for a
// missing expiry only once per token.
void AccountSection::refreshAccountSection()
{
    UserManager* session = UserManager::instance();
    const bool signedIn = session->isLoggedIn();
    m_signedIn->setVisible(signedIn);
    m_signedOut->setVisible(!signedIn);
    if (!signedIn) {
        // Nothing of the previous account stays: its picture request ends
        // and its texts go; the next sign-in (the same token again, too)
        // asks for its membership's end anew.
        dropAvatarReply();
        m_membershipAskedFor.clear();
        m_nickname->clear();
        m_email->clear();
        m_membership->clear();
        m_registered->clear();
        showPlaceholder();
        return;
    }
    const QVariantMap user = session->userInfo();
    m_nickname->setText(user.value(QStringLiteral("nickname")).toString());
    m_email->setText(user.value(QStringLiteral("email")).toString());
    m_registered->setText(formatAccountDate(user.value(QStringLiteral("createdAt")).toString()));
    refreshMembershipLine();
    askMembershipExpiry();
    // An id that is missing or no number becomes 0, which makes loadAccountAvatar() cancel any
    // running load and show the placeholder.
    bool isNumber = false;
    const int id = user.value(QStringLiteral("id")).toInt(&isNumber);
    loadAccountAvatar(isNumber ? id : 0);
}

// A sign-in reply may leave a member's end of membership out; the session
// learns it from the service's membership check, asked once per session, and
// the line follows through vipStatusChanged.
void AccountSection::askMembershipExpiry()
{
    UserManager* session = UserManager::instance();
    // Asks only for a member whose expiry is unknown, and only if this token has not been asked
    // for yet.
    if (!m_api || !session->isVip() || !session->vipExpiresAt().isEmpty() || session->token() == m_membershipAskedFor)
        return;
    // Stored before the call, so a vipStatusChanged raised by the check finds it already set. A
    // failed check is therefore not repeated for this token until a signed-out refresh clears the
    // field.
    m_membershipAskedFor = session->token();
    m_api->syncSessionVipStatus([](bool ok, bool) { Q_UNUSED(ok); });
}

// Remembers the values it words, because retranslate() builds the line from them instead of from
// the session. Signed out, it leaves the label to refreshAccountSection().
void AccountSection::refreshMembershipLine()
{
    UserManager* session = UserManager::instance();
    if (!session->isLoggedIn())
        return;
    m_shownMember = session->isVip();
    m_shownExpiry = session->vipExpiresAt();
    m_membership->setText(membershipLine(m_shownMember, m_shownExpiry));
}

// Ends the current avatar load in whichever stage it is: a running request is aborted, a picture
// being decoded is refused on arrival.
void AccountSection::dropAvatarReply()
{
    // Invalidates earlier tickets. The decode callback then returns before it clears
    // m_avatarDecoding, so the flag is reset here.
    m_avatarLoads.next();
    m_avatarDecoding = false;
    if (!m_avatarReply)
        return;
    // abort() emits finished() at once. The member is cleared and the handler disconnected first,
    // or the handler would run and put up the placeholder as if the load had failed. With the
    // handler gone, deleteLater() must be called here.
    QNetworkReply* reply = m_avatarReply;
    m_avatarReply = nullptr;
    reply->disconnect(this);
    reply->abort();
    reply->deleteLater();
}

void AccountSection::showPlaceholder()
{
    // Forgets the account as well, so after a failed load the next one doesn't take the
    // placeholder for that user's picture.
    m_avatarUserId = 0;
    setAccountAvatar(QPixmap(kPlaceholder));
}

// Replaces any load in progress. Reloading the same user keeps the present picture until the new
// one is ready; ids below 1 send no request.
void AccountSection::loadAccountAvatar(int userId)
{
    dropAvatarReply();
    if (userId < 1) {
        showPlaceholder();
        return;
    }
    // Another account's picture does not stay while this one loads.
    if (userId != m_avatarUserId)
        showPlaceholder();
    // Set after showPlaceholder(), which resets it to 0.
    m_avatarUserId = userId;
    QNetworkRequest request(QUrl(QStringLiteral("%1/api/user/avatar/%2").arg(Theme::apiBase()).arg(userId)));
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferNetwork);
    QNetworkReply* reply = m_network->get(request);
    OutsideReply::guard(reply, m_avatarTimeoutMs, kMaxAvatarBytes);
    m_avatarReply = reply;
    // dropAvatarReply() has already started a new round above, so the current ticket belongs to
    // this load alone.
    const ReplyGeneration::Ticket generation = m_avatarLoads.current();
    connect(reply, &QNetworkReply::finished, this, [this, reply, generation] {
        // Cleared before the body is read, so from here on avatarLoading() depends on the decoding
        // flag.
        if (m_avatarReply == reply)
            m_avatarReply = nullptr;
        reply->deleteLater();
        QByteArray body;
        QString error;
        if (!OutsideReply::readBody(reply, kMaxAvatarBytes, &body, &error)) {
            qWarning("[Settings] 头像加载失败 %s: %s", qUtf8Printable(AppLog::safeUrl(reply->url())),
                     qUtf8Printable(error));
            showPlaceholder();
            return;
        }
        // Bridges the time between the finished request and the decoded picture, during which
        // avatarLoading() must still be true.
        m_avatarDecoding = true;
        const QSize shown(kAvatarSize, kAvatarSize);
        CappedPicture::decodeThen(body, shown, Qt::KeepAspectRatioByExpanding, this,
                                  [this, generation](const QImage& image) {
                                      // A refused ticket means that a newer load or a sign-out
                                      // took over. The decoding flag is then no longer this load's
                                      // to change.
                                      if (!m_avatarLoads.admit(generation))
                                          return;
                                      m_avatarDecoding = false;
                                      // Data that can't be decoded arrives as a null image and
                                      // ends like a failed request.
                                      if (image.isNull())
                                          showPlaceholder();
                                      else
                                          setAccountAvatar(QPixmap::fromImage(image));
                                  });
    });
}

// Crops the picture to a circle of kAvatarSize pixels. A null picture leaves the label transparent
// but at its full size.
void AccountSection::setAccountAvatar(const QPixmap& picture)
{
    QPixmap round(kAvatarSize, kAvatarSize);
    // A new QPixmap has undefined content; without the fill the corners outside the circle could
    // show garbage.
    round.fill(Qt::transparent);
    if (!picture.isNull()) {
        // The shorter side is scaled to 72 and the longer one overhangs: 200x100 becomes 144x72.
        // Drawn from the top left corner, its left 72 columns are kept.
        const QPixmap scaled = picture.scaled(kAvatarSize, kAvatarSize, Qt::KeepAspectRatioByExpanding,
                                              Qt::SmoothTransformation);
        // The painter's block ends before `round` is given to the label, as a pixmap should not be
        // copied while it is being painted on.
        QPainter painter(&round);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        QPainterPath circle;
        circle.addEllipse(QRectF(0, 0, kAvatarSize, kAvatarSize));
        painter.setClipPath(circle);
        painter.drawPixmap(0, 0, scaled);
    }
    m_avatar->setPixmap(round);
}

// Gives the four captions one common width, the widest text plus a gap of 12: with a widest text
// of 84 pixels, each becomes 96 wide. While no caption has text, the widths stay as they are.
void AccountSection::updateAccountCaptionWidth()
{
    int widest = 0;
    for (QLabel* caption : captions()) {
        if (!caption->text().isEmpty())
            widest = std::max(widest, QFontMetrics(caption->font()).horizontalAdvance(caption->text()));
    }
    if (widest <= 0)
        return;
    for (QLabel* caption : captions())
        caption->setFixedWidth(widest + 12);
}

void AccountSection::openVeskAuthAccountCenter()
{
    if (!m_api)
        return;
    // The address belongs to the account signed in now; an answer that comes
    // after a sign-out or a change of account is dropped.
    const QString token = UserManager::instance()->token();
    // The answer may come after the section is destroyed; the guarded pointer turns null then, and
    // the lambda returns before using it.
    QPointer<AccountSection> self(this);
    m_api->fetchPortalUrl(QStringLiteral("account"), [self, token](bool ok, const QString& message, const QString& url) {
        if (!self || UserManager::instance()->token() != token)
            return;
        QWidget* window = self->m_page ? self->m_page->window() : nullptr;
        // A success without an address counts as a failure. The service's own message is
        // preferred, the translated text stands in when there is none.
        if (!ok || url.isEmpty()) {
            Toast::show(window, message.isEmpty() ? SettingsKit::text("veskAuthSsoFailed") : message, Toast::Error,
                        kToastMs);
            return;
        }
        // Only a web address goes to the browser.
        if (ExternalBrowser::openWebUrl(QUrl(url, QUrl::StrictMode)))
            Toast::show(window, SettingsKit::text("veskAuthAccountOpened"), Toast::Success, kToastMs);
        else
            Toast::show(window, SettingsKit::text("veskAuthSsoFailed"), Toast::Error, kToastMs);
    });
}

void AccountSection::openSignIn()
{
    LoginDialog* dialog = LoginDialog::present(m_page ? m_page->window() : nullptr);
    // finished() also comes when the dialog is cancelled; the refresh then just shows the
    // signed-out row again. UniqueConnection prevents double refreshes if present() returns a
    // dialog that is already connected, and it works only with a member function, not a lambda.
    connect(dialog, &QDialog::finished, this, &AccountSection::refreshAccountSection, Qt::UniqueConnection);
}

void AccountSection::retranslate()
{
    m_title->setText(SettingsKit::text("account"));
    m_nicknameCaption->setText(SettingsKit::text("nickname"));
    m_emailCaption->setText(SettingsKit::text("email"));
    m_membershipCaption->setText(SettingsKit::text("vipStatusLabel"));
    m_registeredCaption->setText(SettingsKit::text("registerTime"));
    // New wording changes the text widths without a font change, so the event filter would not
    // notice.
    updateAccountCaptionWidth();
    m_accountCenter->setText(SettingsKit::text("veskAuthAccountCenter"));
    m_prompt->setText(SettingsKit::text("loginRequired"));
    m_signIn->setText(SettingsKit::text("goToLogin"));
    // Words only: the membership shown is worded again, nothing is read or
    // loaded anew (the session's own changes arrive through its signals).
    if (!m_membership->text().isEmpty())
        m_membership->setText(membershipLine(m_shownMember, m_shownExpiry));
}
