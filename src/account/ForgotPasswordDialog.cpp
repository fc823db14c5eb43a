/*
 * Builds a card with a hint, a message line and two buttons, then fetches a reset address on
 * request and opens it in the browser. The request keeps the main button disabled until its answer
 * arrives, and each answer ends in one message. Messages go through setMsg, which refits the
 * dialog's height after the text changes.
 */
#include "account/ForgotPasswordDialog.h"

#include "account/ExternalBrowser.h"
#include "app/AuthCardStyle.h"
#include "app/ThemePalette.h"
#include "i18n/I18n.h"
#include "service/ApiClient.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

ForgotPasswordDialog::ForgotPasswordDialog(QWidget* parent)
    : AuthCardDialog(parent)
    , m_api(new ApiClient(this))
{
    // The order matters: theming dereferences the labels that setupUi creates, and the height is
    // measured once the styles are set.
    setupUi();
    applyDialogTheme();
    updateDialogSize();
}

void ForgotPasswordDialog::setupUi()
{
    setFixedWidth(kWidth);

    QVBoxLayout* layout = makeCardLayoutWithCloseRow();

    m_title = new QLabel(I18n::text("forgotPasswordTitle"), card());
    m_title->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    layout->addWidget(m_title);

    m_hint = new QLabel(I18n::text("forgotPasswordSsoHint"), card());
    m_hint->setWordWrap(true);
    m_hint->setAlignment(Qt::AlignLeft);
    m_hint->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_hint);

    m_message = makeMessageLine(card());
    m_message->setObjectName(QStringLiteral("resetMessage"));
    m_message->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    layout->addWidget(m_message);

    m_resetButton = new QPushButton(I18n::text("openVeskAuthForgotPassword"), card());
    m_resetButton->setObjectName(QStringLiteral("dialogBtn"));
    m_resetButton->setFixedHeight(52);
    m_resetButton->setCursor(Qt::PointingHandCursor);
    connect(m_resetButton, &QPushButton::clicked, this, &ForgotPasswordDialog::openVeskAuthReset);
    layout->addWidget(m_resetButton);

    auto* back = new QPushButton(I18n::text("backToLogin"), card());
    back->setObjectName(QStringLiteral("dialogLinkBtn"));
    back->setFixedHeight(32);
    back->setCursor(Qt::PointingHandCursor);
    connect(back, &QPushButton::clicked, this, &QDialog::reject);
    layout->addWidget(back);
}

void ForgotPasswordDialog::applyDialogTheme()
{
    const AuthDialogPalette palette = AuthDialogPalette::current();
    styleCard(palette);
    m_title->setStyleSheet(AuthCardStyle::titleStyle(palette.text));
    m_hint->setStyleSheet(AuthCardStyle::hintStyle(palette.secondaryText));
    styleMessageLine(m_message, palette);
}

void ForgotPasswordDialog::updateDialogSize()
{
    const int height = contentHeightForWidth(kWidth);
    adjustSize();
    setMinimumHeight(0);
    resize(kWidth, height);
}

void ForgotPasswordDialog::setMsg(const QString& message, const QColor& colour)
{
    showOnMessageLine(m_message, message, colour);
    // Clearing the message applies the theme again, which gives the line back its themed style in
    // place of the last message's colour.
    if (message.isEmpty())
        applyDialogTheme();
    updateDialogSize();
}

void ForgotPasswordDialog::openVeskAuthReset()
{
    // The result of an earlier try is cleared first, so it does not stand beside the new request.
    setMsg(QString(), QColor());
    // A disabled button keeps a second click from starting another request; the answer enables it
    // again whether it succeeded or not.
    m_resetButton->setEnabled(false);
    m_resetButton->setText(I18n::text("loadingShort"));
    m_api->fetchPasswordResetUrl([this](bool ok, const QString& message, const QString& url) {
        // The values are captured by copy because the callback's references need not outlive the
        // callback.
        post([this, ok, message, url] {
            m_resetButton->setEnabled(true);
            m_resetButton->setText(I18n::text("openVeskAuthForgotPassword"));
            const QColor failure{ThemePalette::kDialogMessage};
            // Success with an empty address is treated as a failure and falls through to the last
            // message, where the service's own text takes precedence over the general one.
            if (ok && !url.isEmpty()) {
                if (ExternalBrowser::openWebUrl(QUrl(url)))
                    setMsg(I18n::text("passwordResetOpened"), QColor(ThemePalette::kQuietAccent));
                else
                    setMsg(I18n::text("openBrowserFailed"), failure);
                return;
            }
            setMsg(message.isEmpty() ? I18n::text("passwordResetUrlFailed") : message, failure);
        });
    });
}
