/*
 * Runs one captcha round after another until the service hands out a pass token. loadChallenge
 * locks the controls and fetches a challenge, applyChallenge checks it, shows it and unlocks the
 * rail, and releasing the rail sends the answer. A refused answer leads back to loadChallenge, an
 * accepted one closes the dialog. The challenge token ties these steps together: while it is
 * empty, the rail stays locked and a release does nothing.
 */
#include "account/SliderCaptchaDialog.h"

#include "account/CaptchaSliderRail.h"
#include "account/DataUrlImage.h"
#include "app/AuthCardStyle.h"
#include "i18n/I18n.h"
#include "service/ApiClient.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace {

int positiveOr(const QVariantMap& map, const char* key, int fallback)
{
    // A missing key or text that is no number reads as 0, so it gets the fallback just as zero and
    // negative values do: a bgWidth of -5 becomes 300.
    const int value = map.value(QLatin1String(key)).toInt();
    return value < 1 ? fallback : value;
}

} // namespace

SliderCaptchaDialog::SliderCaptchaDialog(ApiClient* client, QWidget* parent)
    : AuthCardDialog(parent)
    , m_api(client)
{
    // The widgets must exist before the other calls, which style, measure and update them.
    setupUi();
    applyDialogTheme();
    updateDialogSize();
    loadChallenge();
}

void SliderCaptchaDialog::setupUi()
{
    setFixedWidth(kWidth);
    setMinimumHeight(kMinHeight);

    QVBoxLayout* layout = makeCardLayoutWithCloseRow();

    m_title = new QLabel(I18n::text("captchaSecurityTitle"), card());
    m_title->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    layout->addWidget(m_title);
    m_description = new QLabel(I18n::text("captchaSecurityDesc"), card());
    m_description->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_description->setWordWrap(true);
    layout->addWidget(m_description);

    m_stage = new QWidget(card());
    m_stage->setObjectName(QStringLiteral("captchaStage"));
    m_stage->setFixedSize(m_bgWidth, m_bgHeight);
    m_background = new QLabel(m_stage);
    m_background->setObjectName(QStringLiteral("captchaBackground"));
    m_background->setGeometry(0, 0, m_bgWidth, m_bgHeight);
    // Created after the background, the piece is stacked above it within the stage.
    m_piece = new QLabel(m_stage);
    m_piece->setObjectName(QStringLiteral("captchaPiece"));
    m_piece->setGeometry(0, m_pieceTop, m_pieceWidth, m_pieceHeight);
    layout->addWidget(m_stage, 0, Qt::AlignHCenter);

    m_rail = new CaptchaSliderRail(card());
    m_rail->setChallenge(m_bgWidth, m_pieceWidth);
    // The rail and the refresh button start locked; there is nothing to answer until a challenge
    // has been applied.
    m_rail->setInteractive(false);
    connect(m_rail, &CaptchaSliderRail::offsetChanged, this, &SliderCaptchaDialog::syncPieceToSlider);
    connect(m_rail, &CaptchaSliderRail::interactionReleased, this, &SliderCaptchaDialog::onSliderReleased);
    layout->addWidget(m_rail, 0, Qt::AlignHCenter);

    m_status = new QLabel(I18n::text("captchaLoading"), card());
    m_status->setObjectName(QStringLiteral("captchaStatus"));
    // Messages from the service are shown in this label, so any markup in them has to appear as
    // plain characters.
    m_status->setTextFormat(Qt::PlainText);
    m_status->setAlignment(Qt::AlignCenter);
    m_status->setWordWrap(true);
    layout->addWidget(m_status);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    m_refresh = new QPushButton(I18n::text("captchaRefresh"), card());
    m_refresh->setObjectName(QStringLiteral("dialogBtn"));
    m_refresh->setFixedHeight(52);
    m_refresh->setEnabled(false);
    connect(m_refresh, &QPushButton::clicked, this, &SliderCaptchaDialog::loadChallenge);
    buttons->addWidget(m_refresh);
    buttons->addStretch();
    layout->addLayout(buttons);
}

void SliderCaptchaDialog::applyDialogTheme()
{
    const AuthDialogPalette palette = AuthDialogPalette::current();
    styleCard(palette);
    m_title->setStyleSheet(AuthCardStyle::titleStyle(palette.text));
    m_description->setStyleSheet(AuthCardStyle::hintStyle(palette.secondaryText));
    m_status->setStyleSheet(AuthCardStyle::messageStyle(palette.error));
}

void SliderCaptchaDialog::updateDialogSize()
{
    const int height = contentHeightForWidth(kWidth);
    adjustSize();
    setMinimumHeight(kMinHeight);
    // The height follows the content but never drops below the minimum: a content height of 300
    // gives 480, one of 600 gives 600.
    resize(kWidth, qMax(kMinHeight, height));
}

void SliderCaptchaDialog::loadChallenge()
{
    if (!m_api)
        return;
    // Both tokens go before the request starts, so that an earlier round's token cannot be used or
    // read as the result of this one.
    m_challengeToken.clear();
    m_passToken.clear();
    m_busy = false;
    {
        // With its signals blocked the rail returns to 0 without moving the piece of the picture
        // still on show.
        const QSignalBlocker blocker(m_rail);
        m_rail->setChallenge(m_bgWidth, m_pieceWidth);
        m_rail->setOffset(0);
    }
    m_rail->setVerifying(false);
    m_rail->setInteractive(false);
    m_refresh->setEnabled(false);
    m_status->setText(I18n::text("captchaLoading"));
    applyDialogTheme();

    // The client is the caller's and may outlive this dialog.
    QPointer<SliderCaptchaDialog> self(this);
    m_api->fetchSliderCaptchaChallenge([self](bool ok, const QString& message, const QVariantMap& challenge) {
        if (!self)
            return;
        self->post([self, ok, message, challenge] {
            // A success without any challenge data is handled as a failure.
            if (ok && !challenge.isEmpty()) {
                self->applyChallenge(challenge);
                return;
            }
            self->m_status->setText(message.isEmpty() ? I18n::text("captchaLoadFailed") : message);
            // Only the refresh button is released; without a challenge token the rail stays
            // locked.
            self->m_refresh->setEnabled(true);
            self->updateDialogSize();
        });
    });
}

void SliderCaptchaDialog::applyChallenge(const QVariantMap& challenge)
{
    const int bgWidth = positiveOr(challenge, "bgWidth", 300);
    const int bgHeight = positiveOr(challenge, "bgHeight", 180);
    const int pieceWidth = positiveOr(challenge, "sliderWidth", 52);
    const int pieceHeight = positiveOr(challenge, "sliderHeight", 52);
    m_challengeToken = challenge.value(QStringLiteral("captchaToken")).toString();
    // The limit is tested on local values before any size field changes. A side of 1000 still
    // passes, 1001 is refused.
    if (qMax(qMax(bgWidth, bgHeight), qMax(pieceWidth, pieceHeight)) > kMaxChallengeSide) {
        // Sizes the window cannot hold: the stage and rail keep their sizes.
        showImageError();
        return;
    }
    m_bgWidth = bgWidth;
    m_bgHeight = bgHeight;
    m_pieceWidth = pieceWidth;
    m_pieceHeight = pieceHeight;
    m_pieceTop = challenge.value(QStringLiteral("puzzleY")).toInt();

    QPixmap background;
    QPixmap piece;
    // Both pictures are decoded into locals first, so the labels never show a new background with
    // an old piece.
    if (!decodeDataUrlToPixmap(challenge.value(QStringLiteral("bgImage")).toString(), &background)
        || !decodeDataUrlToPixmap(challenge.value(QStringLiteral("sliderImage")).toString(), &piece)) {
        showImageError();
        return;
    }
    m_stage->setFixedSize(m_bgWidth, m_bgHeight);
    m_background->setGeometry(0, 0, m_bgWidth, m_bgHeight);
    m_background->setPixmap(background);
    m_piece->setPixmap(piece);
    m_rail->setChallenge(m_bgWidth, m_pieceWidth);
    {
        // The piece is placed directly below with its new top and size, so the rail's signal is
        // not needed here.
        const QSignalBlocker blocker(m_rail);
        m_rail->setOffset(0);
    }
    m_piece->setGeometry(0, m_pieceTop, m_pieceWidth, m_pieceHeight);
    m_status->clear();
    // This comes after the token is set, because setBusy unlocks the rail only when there is one.
    // The refresh button is enabled separately afterwards, so that a challenge without a token can
    // still be replaced.
    setBusy(false);
    m_refresh->setEnabled(true);
    updateDialogSize();
}

void SliderCaptchaDialog::showImageError()
{
    m_status->setText(I18n::text("captchaImageError"));
    // Without a token a release of the rail is ignored and setBusy cannot unlock it.
    m_challengeToken.clear();
    m_rail->setChallenge(m_bgWidth, m_pieceWidth);
    m_rail->setOffset(0);
    // The piece is moved explicitly, so its place does not depend on whether the rail signals a
    // change.
    syncPieceToSlider(0);
    m_rail->setInteractive(false);
    m_rail->setVerifying(false);
    m_refresh->setEnabled(true);
    updateDialogSize();
}

bool SliderCaptchaDialog::decodeDataUrlToPixmap(const QString& dataUrl, QPixmap* picture)
{
    if (!picture || dataUrl.isEmpty())
        return false;
    // The output is written only once an image has been decoded; empty or unreadable data returns
    // false and leaves it as it was.
    const QImage image = DataUrlImage::fromBase64Png(dataUrl);
    if (image.isNull())
        return false;
    *picture = QPixmap::fromImage(image);
    return !picture->isNull();
}

void SliderCaptchaDialog::syncPieceToSlider(int offset)
{
    m_piece->setGeometry(offset, m_pieceTop, m_pieceWidth, m_pieceHeight);
}

void SliderCaptchaDialog::setBusy(bool busy)
{
    const bool ready = !busy && !m_challengeToken.isEmpty();
    m_refresh->setEnabled(ready);
    m_rail->setVerifying(busy);
    m_rail->setInteractive(ready);
}

void SliderCaptchaDialog::onSliderReleased()
{
    // m_busy allows one answer at a time; it is cleared when the reply is handled or a new
    // challenge is loaded.
    if (m_busy || m_challengeToken.isEmpty() || !m_api)
        return;
    m_busy = true;
    m_refresh->setEnabled(false);
    m_rail->setVerifying(true);
    m_rail->setInteractive(false);
    m_status->setText(I18n::text("captchaVerifying"));
    applyDialogTheme();

    QPointer<SliderCaptchaDialog> self(this);
    m_api->verifySliderCaptcha(m_challengeToken, m_rail->offset(), m_rail->trace(),
                               [self](bool ok, const QString&, const QString& passToken) {
                                   if (!self)
                                       return;
                                   self->post([self, ok, passToken] {
                                       self->m_busy = false;
                                       // A success without a pass token counts as a refusal. The
                                       // token is stored before accept(), so whoever reacts to the
                                       // closing dialog can already read it.
                                       if (ok && !passToken.isEmpty()) {
                                           self->m_passToken = passToken;
                                           self->accept();
                                           return;
                                       }
                                       // A refused answer is not retried: the user gets a new
                                       // challenge, and its loading text replaces the verifying
                                       // one.
                                       self->loadChallenge();
                                   });
                               });
}
