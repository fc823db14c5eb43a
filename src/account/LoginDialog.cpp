/*
 * Offers sign-on by QR code or by browser, plus links to the account portals. The QR path runs
 * from refreshQrSession through creating a session, showing its picture and watching its status to
 * claiming the token, which is stored before the dialog accepts. Each round carries a ticket from
 * m_qrSessions, and the handlers drop answers whose ticket is no longer admitted. The browser path
 * opens an address and leaves a mark in PendingSsoSignOn, while the dialog stays open.
 */
#include "account/LoginDialog.h"

#include <QApplication>

#include "account/DataUrlImage.h"
#include "account/ExternalBrowser.h"
#include "account/PendingSsoSignOn.h"
#include "app/AuthCardStyle.h"
#include "app/LegalDialog.h"
#include "app/ThemePalette.h"
#include "app/UserManager.h"
#include "i18n/I18n.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QNetworkReply>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QColor messageColour()
{
    return QColor(ThemePalette::kDialogMessage);
}

} // namespace

LoginDialog::LoginDialog(QWidget* parent)
    : AuthCardDialog(parent)
    , m_api(new ApiClient(this))
{
    setupUi();
    applyDialogTheme();
    updateDialogSize();
    // Started last, because the session's answer draws into m_qrBox and the watch uses m_api.
    refreshQrSession();
}

LoginDialog::~LoginDialog()
{
    // Covers a dialog that is destroyed without passing through done.
    stopQrSession();
}

// Returns at once without waiting for the sign-on. A login dialog that is already visible is
// brought forward and returned, and `parent` is then ignored. The dialog deletes itself after it
// finishes, so a caller must not keep the pointer beyond that.
LoginDialog* LoginDialog::present(QWidget* parent)
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* open = qobject_cast<LoginDialog*>(widget);
        // A closed dialog that still waits for its deletion is hidden, so it is passed over and a
        // new one is made.
        if (open && open->isVisible()) {
            open->raise();
            open->activateWindow();
            return open;
        }
    }
    auto* dialog = new LoginDialog(parent);
    dialog->setWindowModality(Qt::ApplicationModal);
    connect(dialog, &QDialog::finished, dialog, &QObject::deleteLater);
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
    return dialog;
}

void LoginDialog::setupUi()
{
    auto* cardLayout = new QVBoxLayout(card());
    cardLayout->setContentsMargins(28, 24, 28, 24);
    cardLayout->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 12);
    header->addStretch();
    header->addWidget(makeCloseButton(32, false));
    cardLayout->addLayout(header);

    auto* body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(26);

    auto* qrColumn = new QWidget(card());
    qrColumn->setFixedWidth(226);
    auto* qrLayout = new QVBoxLayout(qrColumn);
    qrLayout->setContentsMargins(0, 0, 0, 0);
    qrLayout->setSpacing(10);
    m_qrTitle = new QLabel(I18n::text("qrLoginTitle"), qrColumn);
    m_qrTitle->setObjectName(QStringLiteral("authQrTitle"));
    m_qrTitle->setAlignment(Qt::AlignCenter);
    m_qrBox = new QLabel(qrColumn);
    m_qrBox->setObjectName(QStringLiteral("qrImageBox"));
    m_qrBox->setAlignment(Qt::AlignCenter);
    m_qrBox->setFixedSize(kQrBoxSide, kQrBoxSide);
    m_qrHint = new QLabel(I18n::text("qrLoginHint"), qrColumn);
    m_qrHint->setAlignment(Qt::AlignCenter);
    m_qrHint->setWordWrap(true);
    qrLayout->addWidget(m_qrTitle);
    qrLayout->addWidget(m_qrBox, 0, Qt::AlignHCenter);
    qrLayout->addWidget(m_qrHint);
    qrLayout->addStretch(1);
    body->addWidget(qrColumn);

    auto* divider = new QFrame(card());
    divider->setFrameShape(QFrame::VLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setFixedWidth(1);
    body->addWidget(divider);

    auto* actions = new QVBoxLayout;
    actions->setContentsMargins(0, 0, 0, 0);
    actions->setSpacing(10);
    m_title = new QLabel(I18n::text("login"), card());
    m_title->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_subtitle = new QLabel(I18n::text("loginSubtitle"), card());
    m_subtitle->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_subtitle->setWordWrap(true);
    m_ssoButton = new QPushButton(I18n::text("veskAuthSsoLogin"), card());
    m_ssoButton->setObjectName(QStringLiteral("dialogBtn"));
    m_ssoButton->setFixedHeight(52);
    // Matches the unticked consent box; refreshSubmitEnabled enables the button once the box is
    // ticked.
    m_ssoButton->setEnabled(false);
    connect(m_ssoButton, &QPushButton::clicked, this, &LoginDialog::doSsoLogin);
    m_message = makeMessageLine(card());
    m_message->setObjectName(QStringLiteral("loginMessage"));

    auto* portals = new QHBoxLayout;
    portals->setContentsMargins(0, 6, 0, 0);
    portals->setSpacing(10);
    m_registerButton = new QPushButton(I18n::text("veskAuthRegister"), card());
    m_accountButton = new QPushButton(I18n::text("veskAuthAccountCenter"), card());
    for (QPushButton* button : {m_registerButton, m_accountButton}) {
        button->setObjectName(QStringLiteral("dialogSecondaryBtn"));
        button->setFixedHeight(52);
        portals->addWidget(button, 1);
    }
    connect(m_registerButton, &QPushButton::clicked, this, &LoginDialog::doOpenRegister);
    connect(m_accountButton, &QPushButton::clicked, this, &LoginDialog::doOpenAccountCenter);

    auto* consent = new QHBoxLayout;
    consent->setContentsMargins(0, 6, 0, 0);
    consent->setSpacing(8);
    m_consentBox = new QCheckBox(card());
    m_consentBox->setObjectName(QStringLiteral("loginConsentBox"));
    m_consentBox->setCursor(Qt::PointingHandCursor);
    connect(m_consentBox, &QCheckBox::toggled, this, &LoginDialog::refreshSubmitEnabled);
    // The program's own text with its two links: the only rich text here.
    m_consentLabel = new QLabel(card());
    m_consentLabel->setObjectName(QStringLiteral("loginConsentText"));
    m_consentLabel->setTextFormat(Qt::RichText);
    m_consentLabel->setText(I18n::text("consentLoginText"));
    m_consentLabel->setWordWrap(true);
    m_consentLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_consentLabel->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    m_consentLabel->setOpenExternalLinks(false);
    connect(m_consentLabel, &QLabel::linkActivated, this, [this](const QString& link) {
        // Any link other than "agreement" opens the privacy policy, so a third link in the text
        // would need its own branch.
        if (link == QLatin1String("agreement"))
            LegalDialog::showUserAgreement(this);
        else
            LegalDialog::showPrivacyPolicy(this);
    });
    consent->addWidget(m_consentBox, 0, Qt::AlignTop);
    consent->addWidget(m_consentLabel, 1);

    actions->addWidget(m_title);
    actions->addWidget(m_subtitle);
    actions->addWidget(m_ssoButton);
    actions->addWidget(m_message);
    actions->addLayout(portals);
    actions->addLayout(consent);
    // The column keeps its natural heights from the top; the room left over
    // goes below it, not into the title or between the box and its text.
    actions->addStretch(1);
    body->addLayout(actions, 1);

    // The card is higher than the two columns need: the room left over goes
    // above and below them alike, not all under the consent row.
    cardLayout->addStretch(1);
    cardLayout->addLayout(body);
    cardLayout->addStretch(1);
}

// May run repeatedly, as setMsg calls it for an empty message. The consent text is therefore taken
// afresh from I18n each time; adding the colour to the label's current text would insert the style
// again on every call.
void LoginDialog::applyDialogTheme()
{
    const AuthDialogPalette palette = AuthDialogPalette::current();
    styleCard(palette);
    m_title->setStyleSheet(AuthCardStyle::titleStyle(palette.text));
    m_subtitle->setStyleSheet(AuthCardStyle::subtitleStyle(palette.secondaryText));
    m_qrHint->setStyleSheet(AuthCardStyle::hintStyle(palette.secondaryText));
    styleMessageLine(m_message, palette);
    m_qrBox->setStyleSheet(
        QStringLiteral("QLabel#qrImageBox { background: %1; border-radius: 12px; }").arg(ThemePalette::kQrBackground));

    m_consentLabel->setStyleSheet(QStringLiteral("QLabel { color: %1; font-size: 12.5px; }").arg(palette.secondaryText));
    // The style sheet sets the label's palette when it polishes; the link
    // colours go on top of that.
    m_consentLabel->ensurePolished();
    QPalette linkPalette = m_consentLabel->palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        linkPalette.setColor(group, QPalette::Link, QColor(palette.accent));
        linkPalette.setColor(group, QPalette::LinkVisited, QColor(palette.accent));
    }
    m_consentLabel->setPalette(linkPalette);
    // The style sheet's palette can win over the one above when the label
    // is shown; the links carry their colour in the text as well.
    m_consentLabel->setText(I18n::text("consentLoginText")
                                .replace(QLatin1String("<a href="),
                                         QStringLiteral("<a style=\"color: %1\" href=").arg(palette.accent)));

    m_consentBox->setStyleSheet(
        QStringLiteral("QCheckBox { spacing: 0px; }"
                       "QCheckBox::indicator { width: 16px; height: 16px; border: 1px solid %1; border-radius: 4px; "
                       "background: transparent; }"
                       "QCheckBox::indicator:hover { border: 1px solid %2; }"
                       "QCheckBox::indicator:checked { background: %2; border: 1px solid %2; }")
            .arg(palette.border, palette.accent));
}

void LoginDialog::setVisible(bool visible)
{
    // The fit runs when a hidden dialog is about to show, before the base class shows it, so it
    // appears at its final size. A call on a visible dialog does not measure again.
    if (visible && !isVisible())
        fitToContents();
    AuthCardDialog::setVisible(visible);
}

void LoginDialog::fitToContents()
{
    // Measured as it will show: the style sheets give the fonts, paddings
    // and fixed heights, so the contents are polished first. The room for a
    // message of two lines under the sign-on button is kept from the start,
    // so a message never changes the dialog's size.
    ensurePolished();
    const int content = contentHeightForWidth(kWidth);
    // The layout's own minimum can exceed the height measured for this width, and a fixed size
    // below it would squeeze the rows.
    const int minimum = std::max(content, layout()->totalMinimumSize().height());
    // With a line spacing of 16 this keeps 2 * 16 + 10 = 42 pixels.
    const int messageRoom = 2 * m_message->fontMetrics().lineSpacing() + 10;
    int most = kHeight;
    // A visible parent window lowers the limit to its own height, so the spare room does not make
    // the dialog taller than the window beneath.
    if (QWidget* over = parentWidget() ? parentWidget()->window() : nullptr; over && over->isVisible())
        most = std::min(most, over->height());
    // The limit trims the message room but not the contents. With content 400, room 50 and a limit
    // of 430, the height is 430; if the minimum were 440, it would be 440.
    m_fittedHeight = std::max(minimum, std::min(content + messageRoom, most));
    updateDialogSize();
}

void LoginDialog::updateDialogSize()
{
    // Until fitToContents has stored a height, kHeight stands in. Later calls from setMsg apply
    // the same stored height again.
    setFixedSize(kWidth, m_fittedHeight > 0 ? m_fittedHeight : kHeight);
}

void LoginDialog::done(int result)
{
    // A closed dialog watches nothing: the stream ends here, not when the
    // caller gets round to destroying the dialog.
    stopQrSession();
    AuthCardDialog::done(result);
}

void LoginDialog::dropStatusReply()
{
    QNetworkReply* reply = m_statusReply;
    // Cleared before the abort, because aborting makes the reply emit finished, and the handler
    // from startQrWatch compares m_statusReply with that reply.
    m_statusReply = nullptr;
    if (reply && !reply->isFinished())
        reply->abort();
}

// Begins a new round: the new ticket is drawn before the old stream is aborted, so whatever the
// abort still reports carries an outdated ticket. The ticket then follows the round through its
// later steps.
void LoginDialog::refreshQrSession()
{
    const ReplyGeneration::Ticket generation = m_qrSessions.next();
    dropStatusReply();
    m_api->createQrLoginSession(
        [this, generation](bool ok, const QString&, const ApiClient::QrLoginSession& session) {
            post([this, generation, ok, session] { onQrSessionCreated(generation, ok, session); });
        });
}

void LoginDialog::stopQrSession()
{
    // The new ticket is deliberately left unused: it outdates the one held by callbacks, retries
    // and claims still under way, so none of them can act on the dialog after the stop.
    m_qrSessions.next();
    dropStatusReply();
}

// Watching starts only for a session that has an id and a picture that decodes. Otherwise the box
// is emptied, so no code from an earlier round stays on show, and no stream is opened.
void LoginDialog::onQrSessionCreated(ReplyGeneration::Ticket generation, bool ok,
                                     const ApiClient::QrLoginSession& session)
{
    if (!m_qrSessions.admit(generation))
        return;
    if (!ok || session.sessionId.isEmpty()) {
        m_qrBox->clear();
        return;
    }
    const QImage image = DataUrlImage::fromDataUrl(session.qrImage);
    if (image.isNull()) {
        m_qrBox->clear();
        return;
    }
    // Scaled to fit the square box with its proportions kept: a picture of 400 by 200 in a box of
    // side 200 becomes 200 by 100.
    m_qrBox->setPixmap(QPixmap::fromImage(image).scaled(QSize(kQrBoxSide, kQrBoxSide), Qt::KeepAspectRatio,
                                                        Qt::SmoothTransformation));
    startQrWatch(session.sessionId, session.deliveryKey, generation);
}

// Opens the status stream and keeps its reply so that it can be aborted later. The id and delivery
// key are copied into the status callback because the claim needs both once the user has
// confirmed.
void LoginDialog::startQrWatch(const QString& sessionId, const QString& deliveryKey,
                               ReplyGeneration::Ticket generation)
{
    ApiClient::QrLoginSseCallbacks callbacks;
    callbacks.onStatus = [this, generation, sessionId, deliveryKey](const ApiClient::QrLoginStatus& status) {
        post([this, generation, sessionId, deliveryKey, status] {
            onQrStatus(generation, sessionId, deliveryKey, status);
        });
    };
    callbacks.onError = [this, generation](const QString&) {
        post([this, generation] { onQrStreamError(generation); });
    };
    QNetworkReply* reply = m_api->watchQrLoginStatus(sessionId, std::move(callbacks));
    m_statusReply = reply;
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        // A newer stream may have taken the member over by the time this one finishes, so it is
        // cleared only if it still points to this reply.
        if (m_statusReply == reply)
            m_statusReply = nullptr;
    });
}

// Acts on three states: "confirmed" claims the token, "expired" starts a new round and "canceled"
// empties the box. Any other state leaves the code on show and the stream running.
void LoginDialog::onQrStatus(ReplyGeneration::Ticket generation, const QString& sessionId,
                             const QString& deliveryKey, const ApiClient::QrLoginStatus& status)
{
    if (!m_qrSessions.admit(generation))
        return;
    if (status.status == QLatin1String("confirmed")) {
        claimQrSession(generation, sessionId, deliveryKey);
    } else if (status.status == QLatin1String("expired")) {
        // Starting a new round aborts the very stream that delivered this status, so it is handed
        // to post instead of being called directly. The ticket is checked again because the round
        // may have been replaced or stopped in between.
        post([this, generation] {
            if (m_qrSessions.isCurrent(generation))
                refreshQrSession();
        });
    } else if (status.status == QLatin1String("canceled")) {
        m_qrBox->clear();
    }
}

void LoginDialog::onQrStreamError(ReplyGeneration::Ticket generation)
{
    if (!m_qrSessions.admit(generation))
        return;
    // The pause keeps a failing stream from being reopened in a tight loop. Closing the dialog
    // during it outdates the ticket, so the timer then does nothing; a destroyed dialog cancels
    // the timer as its context object.
    QTimer::singleShot(m_streamRetryMs, this, [this, generation] {
        if (m_qrSessions.isCurrent(generation))
            refreshQrSession();
    });
}

void LoginDialog::claimQrSession(ReplyGeneration::Ticket generation, const QString& sessionId,
                                 const QString& deliveryKey)
{
    // The stream has served its purpose once the sign-on is confirmed. Unlike stopQrSession, this
    // leaves the ticket as it is, because the claim's answer must still be admitted.
    dropStatusReply();
    m_api->claimQrLoginToken(sessionId, deliveryKey, [this, generation](const ApiClient::QrLoginStatus& status) {
        post([this, generation, status] { onQrClaimed(generation, status); });
    });
}

void LoginDialog::onQrClaimed(ReplyGeneration::Ticket generation, const ApiClient::QrLoginStatus& status)
{
    if (!m_qrSessions.admit(generation))
        return;
    // A confirmed status alone is not enough: without both a token and user data there is nothing
    // to sign on with, and a fresh code is fetched instead.
    if (status.status == QLatin1String("confirmed") && !status.token.isEmpty() && !status.user.isEmpty()) {
        // Stored before accept, so that whoever reacts to the finished dialog finds the user
        // signed on. accept leads through done, which also ends the QR round.
        UserManager::instance()->setLoginInfo(status.token, status.user, QString());
        accept();
        return;
    }
    m_qrBox->clear();
    refreshQrSession();
}

void LoginDialog::doSsoLogin()
{
    // Consent is checked here as well as through the button's state, and a missing consent leaves
    // its message on the line. m_ssoBusy allows one request at a time.
    if (!ensureConsent() || m_ssoBusy)
        return;
    m_ssoBusy = true;
    m_ssoButton->setEnabled(false);
    m_ssoButton->setText(I18n::text("loadingShort"));
    setMsg(I18n::text("veskAuthSsoOpening"), messageColour());
    m_api->startSso(QStringLiteral("pc"), QStringLiteral("/"), [this](bool ok, const QString& message, const QString& url) {
        m_ssoBusy = false;
        m_ssoButton->setEnabled(true);
        m_ssoButton->setText(I18n::text("veskAuthSsoLogin"));
        if (ok && !url.isEmpty()) {
            if (ExternalBrowser::openWebUrl(QUrl(url))) {
                // Marked only once the browser has taken the address; a failed opening leaves no
                // sign-on pending.
                PendingSsoSignOn::mark();
                setMsg(I18n::text("veskAuthSsoWaiting"), messageColour());
            } else {
                setMsg(I18n::text("veskAuthSsoFailed"), messageColour());
            }
            return;
        }
        // Also reached when the request succeeds without an address; the service's text, if there
        // is one, is preferred to the general failure text.
        setMsg(message.isEmpty() ? I18n::text("veskAuthSsoFailed") : message, messageColour());
    });
}

void LoginDialog::doOpenRegister()
{
    setMsg(I18n::text("veskAuthSsoOpening"), messageColour());
    openPortal(QStringLiteral("register"), QStringLiteral("veskAuthRegisterOpened"));
}

void LoginDialog::doOpenAccountCenter()
{
    openPortal(QStringLiteral("account"), QStringLiteral("veskAuthAccountOpened"));
}

// Shared by the register and account buttons, neither of which asks for consent. `openedKey` is a
// text key, not a finished text, and is looked up when the answer arrives.
void LoginDialog::openPortal(const QString& target, const QString& openedKey)
{
    m_api->fetchPortalUrl(target, [this, openedKey](bool ok, const QString& message, const QString& url) {
        if (ok && !url.isEmpty()) {
            setMsg(ExternalBrowser::openWebUrl(QUrl(url)) ? I18n::instance()->tr(openedKey) : I18n::text("veskAuthSsoFailed"),
                   messageColour());
            return;
        }
        setMsg(message.isEmpty() ? I18n::text("veskAuthSsoFailed") : message, messageColour());
    });
}

void LoginDialog::refreshSubmitEnabled()
{
    // While a request runs the button stays disabled whatever the box says, so ticking it cannot
    // enable a second start.
    if (!m_ssoBusy)
        m_ssoButton->setEnabled(m_consentBox->isChecked());
}

// Has a side effect: when the box is not ticked, the message line asks for consent before false is
// returned.
bool LoginDialog::ensureConsent()
{
    if (m_consentBox->isChecked())
        return true;
    setMsg(I18n::text("consentRequired"), messageColour());
    return false;
}

void LoginDialog::setMsg(const QString& message, const QColor& colour)
{
    showOnMessageLine(m_message, message, colour);
    // An empty message restores the themed look of the line, and the whole dialog is styled again
    // with it.
    if (message.isEmpty())
        applyDialogTheme();
    updateDialogSize();
}
