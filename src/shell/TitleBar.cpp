/*
 * Lays out the bar once, then keeps it in step with the session, theme, language and unread count
 * through small refresh methods that can run repeatedly. Clicks on buttons arrive through their
 * own signals. Presses on plain areas are caught by an event filter on the application, which
 * opens the account menu, focuses the search field or starts moving the window. The avatar picture
 * takes an asynchronous path of request, capped body, decoding and round clipping, and a ticket
 * from m_avatarLoads is checked after each wait so that a late result cannot replace a newer
 * state. The minimise, maximise and close buttons have no members and are found again by object
 * name.
 */
#include "shell/TitleBar.h"

#include "account/VipPillButton.h"
#include "app/ApiBase.h"
#include "app/Icons.h"
#include "app/PlainText.h"
#include "app/ThemeManager.h"
#include "app/ThemePalette.h"
#include "app/UserManager.h"
#include "i18n/I18n.h"
#include "service/CappedPicture.h"
#include "service/VeskNetworkAccessManager.h"
#include "shell/KeyboardFocus.h"

#include <QApplication>
#include <QCursor>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStyle>
#include <QToolTip>
#include <QWindow>

#include <utility>

namespace {

// Asked afresh on each call, so a colour computed from it holds only until the theme changes.
bool isDark()
{
    return Theme::ThemeManager::instance()->isDarkMode();
}

// One base colour per theme with the strength given as alpha out of 255: 166 is about 65 percent,
// 230 about 90. The colour is fixed when an icon is rendered, which is why refreshThemeIcons
// renders the icons again.
QColor ink(int alpha)
{
    QColor c = isDark() ? QColor(0xF5, 0xF0, 0xFF) : QColor(0x21, 0x25, 0x29);
    c.setAlpha(alpha);
    return c;
}

QIcon barIcon(const char* name, int size)
{
    return Icons::iconNamed(name, size, ink(166), ink(230));
}

// The key "id" wins whenever it is present, even if its value is no number; "userId" is read only
// when "id" is missing. A missing or non-numeric value gives 0, which updateAvatar treats as
// having no id.
int sessionUserId()
{
    const QVariantMap info = UserManager::instance()->userInfo();
    const QVariant id = info.contains(QStringLiteral("id")) ? info.value(QStringLiteral("id"))
                                                           : info.value(QStringLiteral("userId"));
    return id.toInt();
}

// Scaled to fit within 28 by 28 with its proportions kept, the size of the avatar label.
QPixmap placeholderAvatar()
{
    return QPixmap(QStringLiteral(":/icons/app.png"))
        .scaled(28, 28, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

// The object name is the only handle on these buttons later: retranslate and refreshThemeIcons
// look them up by it, so a renamed button must be renamed there as well. Connecting the click and
// adding the button to the layout is left to the caller.
QPushButton* windowButton(QWidget* parent, const char* objectName, const char* icon, const QColor& normal,
                          const QColor& hover, const QString& toolTip)
{
    auto* b = new QPushButton(parent);
    b->setObjectName(QString::fromLatin1(objectName));
    b->setFixedSize(32, 32);
    b->setIcon(Icons::iconNamed(icon, 20, normal, hover));
    b->setIconSize(QSize(20, 20));
    b->setCursor(Qt::PointingHandCursor);
    b->setToolTip(toolTip);
    return b;
}

} // namespace

TitleBar::TitleBar(QWidget* parent)
    : QWidget(parent)
    , m_network(new VeskNetworkAccessManager(this))
{
    // The widgets must exist before the filter and the connections, since their handlers use the
    // members filled here. m_network is already set in the initialiser list because setupUi calls
    // updateAvatar, which may start a request at once.
    setupUi();
    // Installed on the application rather than on each child, so presses on labels inside the bar
    // are seen too. The filter then sees events of the whole application and has to sort out the
    // bar's own first.
    QCoreApplication::instance()->installEventFilter(this);
    UserManager* session = UserManager::instance();
    connect(session, &UserManager::loginStateChanged, this, &TitleBar::updateAvatar);
    connect(session, &UserManager::userInfoChanged, this, &TitleBar::updateAvatar);
    connect(session, &UserManager::vipStatusChanged, this, &TitleBar::updateVipPill);
    connect(Theme::ThemeManager::instance(), &Theme::ThemeManager::themeChanged, this,
            &TitleBar::refreshThemeIcons);
}

// The pending reply is cut off while the labels and members its handler would touch still exist.
TitleBar::~TitleBar()
{
    abortAvatarReply();
}

// Builds the bar from left to right. updateAvatar runs before the bell and the settings button are
// created, so nothing it calls may use those two.
void TitleBar::setupUi()
{
    setObjectName(QStringLiteral("titleBar"));
    setFixedHeight(72);
    // With no styled background, no auto fill and an empty paintEvent the bar paints nothing of
    // its own, and what lies behind it shows through.
    setAttribute(Qt::WA_StyledBackground, false);
    setAutoFillBackground(false);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(24, 0, 8, 0);
    layout->setSpacing(8);

    m_backBtn = new QPushButton(this);
    m_backBtn->setObjectName(QStringLiteral("tbBackBtn"));
    m_backBtn->setFixedSize(36, 36);
    m_backBtn->setIcon(barIcon("NavigateBefore", 20));
    m_backBtn->setIconSize(QSize(20, 20));
    m_backBtn->setCursor(Qt::PointingHandCursor);
    m_backBtn->setToolTip(I18n::text("back"));
    m_backBtn->setAccessibleName(I18n::text("back"));
    // There is nothing to go back to at first; setBackEnabled changes this later.
    m_backBtn->setEnabled(false);
    connect(m_backBtn, &QPushButton::clicked, this, &TitleBar::backRequested);
    layout->addWidget(m_backBtn, 0, Qt::AlignVCenter);

    m_searchWrap = new QWidget(this);
    m_searchWrap->setObjectName(QStringLiteral("tbSearchWrap"));
    m_searchWrap->setAttribute(Qt::WA_StyledBackground, true);
    m_searchWrap->setCursor(Qt::PointingHandCursor);
    m_searchWrap->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_searchWrap->setFixedHeight(40);
    m_searchWrap->setMinimumWidth(180);
    // The box shares spare width with the stretch added after it. Once it has reached 380 pixels,
    // the stretch takes the rest.
    m_searchWrap->setMaximumWidth(380);
    auto* searchLayout = new QHBoxLayout(m_searchWrap);
    searchLayout->setContentsMargins(14, 0, 14, 0);
    searchLayout->setSpacing(8);
    m_searchGlyph = new QLabel(m_searchWrap);
    m_searchGlyph->setObjectName(QStringLiteral("tbSearchGlyph"));
    m_searchGlyph->setFixedSize(16, 16);
    m_searchGlyph->setScaledContents(false);
    m_searchGlyph->setCursor(Qt::PointingHandCursor);
    searchLayout->addWidget(m_searchGlyph, 0, Qt::AlignVCenter);
    m_searchEdit = new QLineEdit(m_searchWrap);
    m_searchEdit->setObjectName(QStringLiteral("tbSearchInner"));
    m_searchEdit->setAttribute(Qt::WA_StyledBackground, true);
    m_searchEdit->setFrame(false);
    m_searchEdit->setAttribute(Qt::WA_MacShowFocusRect, false);
    m_searchEdit->setPlaceholderText(I18n::text("searchPlaceholder"));
    m_searchEdit->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_searchEdit->setMinimumHeight(24);
    m_searchEdit->setCursor(Qt::IBeamCursor);
    // The keyboard's ring goes round the whole box the field sits in.
    m_searchEdit->setProperty("veskRingAround", QVariant::fromValue<QObject*>(m_searchWrap));
    m_searchWrap->setProperty("veskFocusRadius", 14);
    searchLayout->addWidget(m_searchEdit, 1, Qt::AlignVCenter);
    connect(m_searchEdit, &QLineEdit::returnPressed, this, [this] {
        // Surrounding blanks are removed, and a query of blanks alone emits nothing.
        const QString query = m_searchEdit->text().trimmed();
        if (!query.isEmpty())
            Q_EMIT searchRequested(query);
    });
    refreshSearchGlyph();
    layout->addWidget(m_searchWrap, 1, Qt::AlignVCenter);

    layout->addStretch(1);
    layout->addSpacing(8);

    m_vipPill = new VipPillButton(this);
    connect(m_vipPill, &QPushButton::clicked, this, &TitleBar::vipClicked);
    layout->addWidget(m_vipPill, 0, Qt::AlignVCenter);
    layout->addSpacing(8);

    m_avatarWidget = new QWidget(this);
    m_avatarWidget->setObjectName(QStringLiteral("tbAvatarWidget"));
    m_avatarWidget->setCursor(Qt::PointingHandCursor);
    m_avatarWidget->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    auto* avatarLayout = new QHBoxLayout(m_avatarWidget);
    avatarLayout->setContentsMargins(10, 5, 10, 5);
    avatarLayout->setSpacing(8);
    avatarLayout->setAlignment(Qt::AlignVCenter);
    m_avatarLabel = new QLabel(m_avatarWidget);
    m_avatarLabel->setFixedSize(28, 28);
    m_avatarLabel->setScaledContents(false);
    m_avatarLabel->setPixmap(placeholderAvatar());
    avatarLayout->addWidget(m_avatarLabel);
    m_nicknameLabel = new QLabel(m_avatarWidget);
    m_nicknameLabel->setObjectName(QStringLiteral("tbNickname"));
    // A nickname is free text, so it is shown as written and markup in it is not interpreted.
    m_nicknameLabel->setTextFormat(Qt::PlainText);
    m_nicknameLabel->setCursor(Qt::PointingHandCursor);
    m_nicknameLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_nicknameLabel->setMinimumWidth(48);
    // elideNickname cuts the name to this maximum, so changing it changes how much of a long name
    // is shown.
    m_nicknameLabel->setMaximumWidth(200);
    m_nicknameLabel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_nicknameLabel->setMinimumHeight(28);
    avatarLayout->addWidget(m_nicknameLabel);
    m_chevronLabel = new QLabel(m_avatarWidget);
    m_chevronLabel->setObjectName(QStringLiteral("tbAccountChevron"));
    m_chevronLabel->setFixedSize(12, 12);
    m_chevronLabel->setCursor(Qt::PointingHandCursor);
    m_chevronLabel->setScaledContents(false);
    avatarLayout->addWidget(m_chevronLabel);
    layout->addWidget(m_avatarWidget, 0, Qt::AlignVCenter);
    updateAvatar();
    updateVipPill();
    layout->addSpacing(10);

    m_bellBtn = new QPushButton(this);
    m_bellBtn->setObjectName(QStringLiteral("tbIconBtn"));
    m_bellBtn->setFixedSize(36, 36);
    m_bellBtn->setIcon(barIcon("Bell", 18));
    m_bellBtn->setIconSize(QSize(18, 18));
    m_bellBtn->setCursor(Qt::PointingHandCursor);
    connect(m_bellBtn, &QPushButton::clicked, this, &TitleBar::notificationsClicked);
    m_badgeLabel = new QLabel(m_bellBtn);
    m_badgeLabel->setObjectName(QStringLiteral("tbNotifyBadge"));
    m_badgeLabel->setAlignment(Qt::AlignCenter);
    // Clicks on the badge must reach the bell beneath it. Were the label to receive them, the
    // event filter would take it for an empty part of the bar and start moving the window.
    m_badgeLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_badgeLabel->hide();
    layout->addWidget(m_bellBtn, 0, Qt::AlignVCenter);
    layout->addSpacing(4);

    m_settingsBtn = new QPushButton(this);
    m_settingsBtn->setObjectName(QStringLiteral("tbIconBtn"));
    m_settingsBtn->setFixedSize(36, 36);
    m_settingsBtn->setIcon(barIcon("Settings", 18));
    m_settingsBtn->setIconSize(QSize(18, 18));
    m_settingsBtn->setCursor(Qt::PointingHandCursor);
    m_settingsBtn->setToolTip(I18n::text("settings"));
    connect(m_settingsBtn, &QPushButton::clicked, this, &TitleBar::settingsClicked);
    layout->addWidget(m_settingsBtn, 0, Qt::AlignVCenter);
    layout->addSpacing(6);

    QPushButton* minBtn = windowButton(this, "tbMinBtn", "WindowMinimize", ink(166), QColor(0x16, 0x77, 0xB8),
                                       I18n::text("minimize"));
    connect(minBtn, &QPushButton::clicked, this, [this] {
        // window() returns the bar itself when it has no parent window, and then there is nothing
        // to minimise. The other window actions make the same test.
        if (QWidget* w = window(); w && w != this)
            w->showMinimized();
    });
    layout->addWidget(minBtn, 0, Qt::AlignVCenter);
    QPushButton* maxBtn = windowButton(this, "tbMaxBtn", "WindowMaximize", ink(166), QColor(0x40, 0xC5, 0xF1),
                                       I18n::text("windowMaximize"));
    connect(maxBtn, &QPushButton::clicked, this, &TitleBar::toggleMaximized);
    layout->addWidget(maxBtn, 0, Qt::AlignVCenter);
    QPushButton* closeBtn = windowButton(this, "tbCloseBtn", "WindowClose", ink(180), QColor(0xE8, 0x5D, 0x75),
                                         I18n::text("close"));
    connect(closeBtn, &QPushButton::clicked, this, [this] {
        if (QWidget* w = window(); w && w != this)
            w->close();
    });
    layout->addWidget(closeBtn, 0, Qt::AlignVCenter);
    // Comes last because it goes through the buttons that exist at that moment; one created later
    // would get no focus radius.
    setupKeyboard();
}

// The account chip is reached with Tab like the buttons and opens with Space
// or Enter; the focus ring follows each control's rounded corners.
void TitleBar::setupKeyboard()
{
    // Tab alone gives it focus, a click does not. A plain QWidget has no clicked signal, so the
    // event filter answers its keys.
    m_avatarWidget->setFocusPolicy(Qt::TabFocus);
    m_avatarWidget->setProperty("veskFocusRadius", 16);
    m_vipPill->setProperty("veskFocusRadius", 14);
    for (QPushButton* button : findChildren<QPushButton*>()) {
        // The search covers every push button below the bar, the membership pill included, so the
        // pill is left out to keep its own radius of 14.
        if (button != m_vipPill)
            button->setProperty("veskFocusRadius", 10);
    }
}

void TitleBar::setBackEnabled(bool enabled)
{
    m_backBtn->setEnabled(enabled);
}

void TitleBar::setUnreadCount(int count)
{
    // A negative count is taken as 0. With nothing unread, a call with -3 becomes 0, equals the
    // stored value and changes nothing.
    const int value = qMax(0, count);
    if (value == m_unreadCount)
        return;
    m_unreadCount = value;
    updateNotifyBadge();
}

// Texts are read from I18n when they are set, so each one has to be set again after a language
// change. updateAvatar is part of this for the login prompt; for a signed-in user with an id it
// also requests the picture anew, with the placeholder shown meanwhile.
void TitleBar::retranslate()
{
    if (auto* edit = findChild<QLineEdit*>(QStringLiteral("tbSearchInner")))
        edit->setPlaceholderText(I18n::text("searchPlaceholder"));
    m_settingsBtn->setToolTip(I18n::text("settings"));
    m_backBtn->setToolTip(I18n::text("back"));
    m_backBtn->setAccessibleName(I18n::text("back"));
    // These names must match those given to windowButton in setupUi. A name that is not found is
    // passed over without notice.
    for (const auto& [name, key] : {std::pair{"tbMinBtn", "minimize"}, std::pair{"tbMaxBtn", "windowMaximize"},
                                    std::pair{"tbCloseBtn", "close"}}) {
        if (auto* button = findChild<QPushButton*>(QLatin1String(name)))
            button->setToolTip(I18n::text(key));
    }
    updateNotifyBadge();
    updateAvatar();
    updateVipPill();
}

QPoint TitleBar::avatarPos() const
{
    // Without the avatar area the point falls back to 40 pixels from the right edge at the bottom
    // of the bar: for a width of 1000 and a height of 72 that is (960, 72) before mapping to the
    // screen.
    if (!m_avatarWidget)
        return mapToGlobal(QPoint(width() - 40, height()));
    return m_avatarWidget->mapToGlobal(QPoint(m_avatarWidget->width() / 2, m_avatarWidget->height()));
}

void TitleBar::showAvatarPlaceholder()
{
    m_avatarLabel->setPixmap(placeholderAvatar());
}

void TitleBar::abortAvatarReply()
{
    // The round advances even when no reply is pending, because a picture whose reply has already
    // finished may still be decoding, and only its outdated ticket stops it.
    m_avatarLoads.next();
    if (!m_avatarReply)
        return;
    // The member is cleared and the reply disconnected before abort(), which emits finished at
    // once; the handler in loadAvatarAsync would otherwise run in the middle of this. As that
    // handler no longer runs, the reply has to be scheduled for deletion here.
    QNetworkReply* reply = std::exchange(m_avatarReply, nullptr);
    reply->disconnect();
    reply->abort();
    reply->deleteLater();
}

// Three cases: signed in with an id of 1 or more loads the picture, signed in without one shows
// the placeholder beside the nickname, and signed out shows the placeholder with the login prompt.
// Both cases without a load abort a running one, so that no earlier picture arrives afterwards.
void TitleBar::updateAvatar()
{
    if (!m_avatarLabel || !m_nicknameLabel || !m_chevronLabel)
        return;
    UserManager* session = UserManager::instance();
    if (session->isLoggedIn()) {
        const int id = sessionUserId();
        if (id < 1) {
            abortAvatarReply();
            showAvatarPlaceholder();
        } else {
            loadAvatarAsync(QStringLiteral("%1/api/user/avatar/%2").arg(Theme::apiBase()).arg(id), id);
        }
        elideNickname();
    } else {
        abortAvatarReply();
        showAvatarPlaceholder();
        m_nicknameLabel->setText(I18n::text("goToLogin"));
        m_nicknameLabel->setToolTip(QString());
    }
    updateChevronPixmap();
    updateVipPill();
}

void TitleBar::loadAvatarAsync(const QString& url, int userId)
{
    // The placeholder goes up first, so that the picture of the previous account does not stay
    // beside the new name during the load.
    showAvatarPlaceholder();
    // Must come before the ticket is taken below: it advances the round, and a ticket drawn
    // earlier would be outdated already and the load would drop its own result.
    abortAvatarReply();
    QNetworkRequest request{QUrl(url)};
    request.setTransferTimeout(kAvatarTimeoutMs);
    QNetworkReply* reply = m_network->get(request);
    CappedPicture::bound(reply);
    m_avatarReply = reply;
    const ReplyGeneration::Ticket generation = m_avatarLoads.current();
    // A reply or a picture for an earlier load, or for another account, is dropped.
    const auto current = [this, generation, userId] {
        // Evaluated anew at each call. The ticket rules out loads that were replaced or aborted;
        // the session tests also catch an account that changed before updateAvatar has run for it.
        // Everything is captured by value because the checks run long after this function has
        // returned.
        return m_avatarLoads.isCurrent(generation) && UserManager::instance()->isLoggedIn()
            && sessionUserId() == userId;
    };
    connect(reply, &QNetworkReply::finished, this, [this, reply, current] {
        // Cleared only if it still points to this reply, so that a later abort does not touch a
        // finished one.
        if (m_avatarReply == reply)
            m_avatarReply = nullptr;
        // Deletion waits for the event loop, so the body can still be read on the next line.
        reply->deleteLater();
        const QByteArray body = CappedPicture::body(reply);
        if (body.isEmpty() || !current())
            return;
        CappedPicture::decodeThen(body, QSize(28, 28), Qt::KeepAspectRatio, this, [this, current](const QImage& image) {
            // Tested a second time because a sign-out or a new load may have happened while the
            // picture was being decoded.
            if (image.isNull() || !current())
                return;
            const QImage scaled = image.scaled(28, 28, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            // Starts out transparent and is painted through a clip whose radius of 14 is half the
            // side of 28, which makes a circle. The corners outside it stay clear.
            QPixmap round(28, 28);
            round.fill(Qt::transparent);
            QPainter p(&round);
            p.setRenderHint(QPainter::Antialiasing);
            QPainterPath clip;
            clip.addRoundedRect(QRectF(0, 0, 28, 28), 14, 14);
            p.setClipPath(clip);
            p.drawImage(0, 0, scaled);
            // Painting has to end before the pixmap is handed to the label.
            p.end();
            m_avatarLabel->setPixmap(round);
        });
    });
}

void TitleBar::updateVipPill()
{
    if (!m_vipPill)
        return;
    UserManager* session = UserManager::instance();
    const bool signedIn = session->isLoggedIn();
    // Signed out, the pill is only hidden and keeps its last look and tooltip; both are set again
    // at the next call with a signed-in user.
    m_vipPill->setVisible(signedIn);
    if (!signedIn)
        return;
    const bool vip = session->isVip();
    m_vipPill->setVipActive(vip);
    m_vipPill->setToolTip(vip ? I18n::text("vipPillTooltipActive") : I18n::text("vipPillTooltipInactive"));
}

void TitleBar::updateNotifyBadge()
{
    if (!m_bellBtn || !m_badgeLabel)
        return;
    // Set before the early return, so that the tooltip names the count even when it is 0 and the
    // badge is hidden.
    m_bellBtn->setToolTip(I18n::text("notificationsTooltip").arg(m_unreadCount));
    if (m_unreadCount < 1) {
        m_badgeLabel->hide();
        return;
    }
    // 99 is written out, 100 and above become "99+".
    m_badgeLabel->setText(m_unreadCount < 100 ? QString::number(m_unreadCount) : QStringLiteral("99+"));
    m_badgeLabel->setStyleSheet(
        QStringLiteral("QLabel#tbNotifyBadge { background: #E63950; color: %1; border-radius: 8px; font-size: 10px; "
                       "font-weight: 700; padding: 0 4px; }")
            .arg(ThemePalette::kButtonText));
    m_badgeLabel->adjustSize();
    const int w = qMax(16, m_badgeLabel->width());
    m_badgeLabel->setFixedSize(w, 16);
    // Keeps the badge in the top right corner of the bell: with a width of 16 on the 36-pixel
    // button it starts at x = 20.
    m_badgeLabel->move(m_bellBtn->width() - w, 0);
    m_badgeLabel->raise();
    m_badgeLabel->show();
}

// Runs from updateAvatar and on each resize. It sets only text and tooltip and starts no request,
// so calling it often is cheap.
void TitleBar::elideNickname()
{
    if (!m_nicknameLabel)
        return;
    UserManager* session = UserManager::instance();
    if (!session->isLoggedIn()) {
        m_nicknameLabel->setText(I18n::text("goToLogin"));
        m_nicknameLabel->setToolTip(QString());
        return;
    }
    QString name = session->userInfo().value(QStringLiteral("nickname")).toString();
    if (name.isEmpty())
        name = QStringLiteral("User");
    // Elided to the widest the label may grow, not to its current width: the
    // label's width follows its text, so eliding to the width of the previous
    // text would keep a longer name cut short for good.
    const int labelWidth = qMax(m_nicknameLabel->width(), m_nicknameLabel->maximumWidth());
    // With the maximum width of 200 set in setupUi this gives 198.
    const int available = labelWidth >= 34 ? labelWidth - 2 : 140;
    const QString shown = QFontMetrics(m_nicknameLabel->font()).elidedText(name, Qt::ElideRight, available);
    m_nicknameLabel->setText(shown);
    // The whole name only where the label cuts it.
    m_nicknameLabel->setToolTip(shown != name ? PlainText::toolTip(name) : QString());
}

void TitleBar::refreshSearchGlyph()
{
    // The pixmap carries the theme's colour, so it is rendered again at each theme change.
    if (m_searchGlyph)
        m_searchGlyph->setPixmap(Icons::renderNamed("Search", 16, ink(isDark() ? 128 : 140)));
}

void TitleBar::updateChevronPixmap()
{
    if (!m_chevronLabel)
        return;
    const qreal dpr = devicePixelRatioF();
    // Allocated in device pixels but drawn in units of 12 by 12: at a ratio of 1.5 the pixmap has
    // 18 pixels a side. The ratio has to be set before the painter opens, or the lines would come
    // out too small on scaled screens.
    QPixmap pm(QSize(12, 12) * dpr);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(ink(isDark() ? 140 : 128), 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // Two strokes meet at (6, 7.44). Their ends at 4.56 lie as far above the middle of the 12-unit
    // square as that point lies below it, so the arrow sits centred.
    p.drawLine(QPointF(3, 4.56), QPointF(6, 7.44));
    p.drawLine(QPointF(6, 7.44), QPointF(9, 4.56));
    p.end();
    m_chevronLabel->setPixmap(pm);
}

// Each icon has its colours rendered in, so a theme change needs new ones. The bell and the
// settings button share one object name and are reached by their members; the window buttons are
// told apart by name.
void TitleBar::refreshThemeIcons()
{
    updateChevronPixmap();
    refreshSearchGlyph();
    m_backBtn->setIcon(barIcon("NavigateBefore", 20));
    m_bellBtn->setIcon(barIcon("Bell", 18));
    m_settingsBtn->setIcon(barIcon("Settings", 18));
    const auto buttons = findChildren<QPushButton*>();
    for (QPushButton* b : buttons) {
        if (b->objectName() == QLatin1String("tbMinBtn"))
            b->setIcon(barIcon("WindowMinimize", 20));
        else if (b->objectName() == QLatin1String("tbMaxBtn"))
            b->setIcon(barIcon("WindowMaximize", 20));
        else if (b->objectName() == QLatin1String("tbCloseBtn"))
            b->setIcon(Icons::iconNamed("WindowClose", 20, ink(180), QColor(242, 100, 100, 230)));
    }
}

void TitleBar::toggleMaximized()
{
    QWidget* w = window();
    if (!w || w == this)
        return;
    // Shared by the maximise button and the double-click, so both switch the same way.
    if (w->isMaximized())
        w->showNormal();
    else
        w->showMaximized();
}

bool TitleBar::startWindowMove(const QPoint& globalPos)
{
    QWidget* w = window();
    if (!w || w == this)
        return false;
    // The handle is null until the window has a native window. When the system takes over the
    // move, m_dragging stays false and the filter's move and release branches do nothing.
    if (QWindow* handle = w->windowHandle(); handle && handle->startSystemMove())
        return true;
    // No system move on this platform: follow the mouse ourselves.
    m_dragging = true;
    // Both positions are kept so that each move is computed from the start and not from the step
    // before, which lets no rounding or lost event add up.
    m_dragStartGlobal = globalPos;
    m_dragStartWindowPos = w->pos();
    return true;
}

// Returning true keeps an event from its widget, returning false lets it through. The tests at the
// top pass on everything that is neither the bar nor a widget inside it.
bool TitleBar::eventFilter(QObject* watched, QEvent* event)
{
    if (!watched->isWidgetType())
        return QWidget::eventFilter(watched, event);
    auto* widget = static_cast<QWidget*>(watched);
    if (widget != this && !isAncestorOf(widget))
        return QWidget::eventFilter(watched, event);

    switch (event->type()) {
    case QEvent::KeyPress: {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (widget == m_avatarWidget && (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter)) {
            Q_EMIT avatarClicked();
            return true;
        }
        break;
    }
    case QEvent::MouseButtonPress: {
        auto* me = static_cast<QMouseEvent*>(event);
        if (me->button() != Qt::LeftButton)
            break;
        // Comes before the area tests because the field lies inside the search box; without it a
        // click would focus the field but never place its cursor.
        if (qobject_cast<QPushButton*>(widget) || qobject_cast<QLineEdit*>(widget))
            return false;
        // The frame and the glyph have no behaviour of their own, so a press there goes to the
        // field.
        if (m_searchWrap && (widget == m_searchWrap || widget == m_searchGlyph)) {
            m_searchEdit->setFocus(Qt::MouseFocusReason);
            return true;
        }
        // The labels inside the block count as the block, since a press goes to the innermost
        // widget.
        if (m_avatarWidget && (widget == m_avatarWidget || m_avatarWidget->isAncestorOf(widget))) {
            Q_EMIT avatarClicked();
            return true;
        }
        startWindowMove(me->globalPosition().toPoint());
        return true;
    }
    case QEvent::MouseMove: {
        if (!m_dragging)
            break;
        auto* me = static_cast<QMouseEvent*>(event);
        // A button that is no longer down means the release went elsewhere, so the drag ends
        // instead of leaving the window stuck to the pointer.
        if (!(me->buttons() & Qt::LeftButton)) {
            m_dragging = false;
            break;
        }
        // A press at (500, 20) with the window at (100, 100), then the pointer at (530, 50), puts
        // the window at (130, 130). Global coordinates are needed because the bar moves along with
        // the window.
        if (QWidget* w = window(); w && w != this)
            w->move(m_dragStartWindowPos + (me->globalPosition().toPoint() - m_dragStartGlobal));
        return true;
    }
    case QEvent::MouseButtonRelease:
        if (m_dragging && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            m_dragging = false;
            return true;
        }
        break;
    case QEvent::MouseButtonDblClick: {
        auto* me = static_cast<QMouseEvent*>(event);
        QWidget* w = window();
        if (me->button() != Qt::LeftButton || !w || w == this)
            break;
        // Buttons take their own clicks, and a double-click in the search
        // field selects a word there.
        if (qobject_cast<QPushButton*>(widget) || qobject_cast<QLineEdit*>(widget))
            return false;
        toggleMaximized();
        return true;
    }
    case QEvent::FocusIn:
    case QEvent::FocusOut:
        if (m_searchWrap && widget == m_searchEdit) {
            // Focus the keyboard brought shows the window's ring round the
            // box instead (one mark, not two).
            m_searchWrap->setProperty("searchFocus",
                                      event->type() == QEvent::FocusIn && !KeyboardFocus::showsMark(m_searchEdit));
            // A style sheet does not re-evaluate its property selectors when a dynamic property
            // changes; unpolishing and polishing applies the rules again.
            m_searchWrap->style()->unpolish(m_searchWrap);
            m_searchWrap->style()->polish(m_searchWrap);
        }
        break;
    case QEvent::Enter:
        if (widget == m_avatarWidget) {
            // The whole nickname where the label cuts it; nothing when the
            // block shows all it would say. Shown for the avatar, so that it
            // takes the window's style sheet.
            const QString text = m_nicknameLabel->toolTip();
            if (!text.isEmpty())
                QToolTip::showText(QCursor::pos(), text, m_avatarWidget, QRect());
        }
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void TitleBar::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        toggleMaximized();
    QWidget::mouseDoubleClickEvent(event);
}

void TitleBar::paintEvent(QPaintEvent*)
{
}

void TitleBar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Runs after the base class has handled the new size, and goes straight to the nickname
    // because updateAvatar would load the picture again at each resize step.
    elideNickname();
}
