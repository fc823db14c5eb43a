/*
 * Lays out the address field, two buttons and a status line in a layout it is given, and links
 * them to the verifier it creates. Clicks go down to the verifier, and what it finds comes back
 * through its signals, which set the field, the busy look, the status text and the toasts. The
 * widgets therefore follow the verifier's state; the section itself remembers just whether the
 * field had the keyboard focus when a check began. That note is taken as the busy state starts and
 * used up as it ends.
 */
#include "account/MusicSourceSection.h"

#include "account/SettingsKit.h"
#include "app/ApiBase.h"
#include "shell/Toast.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

MusicSourceSection::MusicSourceSection(SettingsKit* kit, QVBoxLayout* layout, QWidget* parent,
                                       QNetworkAccessManager* network, QWidget* page, QObject* owner)
    : QObject(owner)
    , m_verifier(new MusicSourceVerifier(network, this))
    , m_page(page)
{
    layout->addWidget(kit->createCaption("musicSource", parent));
    layout->addWidget(kit->createInfo("musicSourceHint", parent));

    auto* row = new QHBoxLayout();
    row->setSpacing(10);
    m_field = new QLineEdit(Theme::apiBase(), parent);
    m_field->setObjectName(QStringLiteral("settingsInput"));
    m_field->setPlaceholderText(Theme::defaultApiBase());
    row->addWidget(m_field, 1);
    m_verify = new QPushButton(SettingsKit::text("musicSourceVerify"), parent);
    m_verify->setObjectName(QStringLiteral("settingsPrimaryBtn"));
    m_verify->setCursor(Qt::PointingHandCursor);
    row->addWidget(m_verify);
    m_reset = SettingsKit::createLinkButton(SettingsKit::text("musicSourceReset"), parent);
    row->addWidget(m_reset);
    layout->addLayout(row);

    m_status = SettingsKit::createInfoLabel(parent);
    // The status line may hold an address the user typed.
    m_status->setTextFormat(Qt::PlainText);
    layout->addWidget(m_status);

    connect(m_verify, &QPushButton::clicked, this, [this] { verifyMusicSource(false); });
    connect(m_reset, &QPushButton::clicked, this, [this] { applyMusicSource(Theme::defaultApiBase(), true); });

    connect(m_verifier, &MusicSourceVerifier::busyChanged, this, &MusicSourceSection::setMusicSourceBusy);
    connect(m_verifier, &MusicSourceVerifier::statusChanged, this, &MusicSourceSection::showStatus);
    // For a check that passes, this comes while the section is still busy, so m_fieldHadFocus is
    // still set; setMusicSourceBusy(false) clears it afterwards.
    connect(m_verifier, &MusicSourceVerifier::addressApplied, this, [this](const QString& address, bool background) {
        // A background check leaves alone a field the user is typing in (the
        // busy state disabled it, so its focus is the one it had before).
        if (!background || !m_fieldHadFocus)
            m_field->setText(address);
    });
    connect(m_verifier, &MusicSourceVerifier::switched, this, [this] {
        Toast::show(m_page ? m_page->window() : nullptr, SettingsKit::text("musicSourceSwitched"), Toast::Info,
                    kSwitchedToastMs);
    });
    connect(m_verifier, &MusicSourceVerifier::complianceFailed, this, [this] {
        Toast::show(m_page ? m_page->window() : nullptr, SettingsKit::text("musicSourceComplianceFailed"),
                    Toast::Error, kComplianceToastMs);
    });

    // The verifier fills in its first status in its constructor without a signal, so it is fetched
    // once here.
    showStatus(m_verifier->status(), m_verifier->statusAddress());
    setMusicSourceBusy(false);
}

void MusicSourceSection::verifyMusicSource(bool backgroundCheck)
{
    // The background check takes the address in use, not the field's text, which may be half
    // typed.
    if (backgroundCheck)
        m_verifier->backgroundStep();
    else
        m_verifier->verifyMusicSource(m_field->text());
}

void MusicSourceSection::applyMusicSource(const QString& address, bool announce)
{
    m_verifier->applyMusicSource(address, announce);
}

void MusicSourceSection::scheduleMusicSourceComplianceCheck(bool soon)
{
    m_verifier->scheduleComplianceCheck(soon);
}

void MusicSourceSection::setMusicSourceBusy(bool busy)
{
    if (busy) {
        // Read before the field is disabled: a disabled widget loses its focus, and the answer
        // would then be false.
        m_fieldHadFocus = m_field->hasFocus();
        m_field->setEnabled(false);
    } else {
        m_field->setEnabled(true);
        // Disabling took the keyboard focus away; typing goes on where it was.
        if (m_fieldHadFocus)
            m_field->setFocus(Qt::OtherFocusReason);
        m_fieldHadFocus = false;
    }
    m_verify->setEnabled(!busy);
    m_verify->setText(SettingsKit::text(busy ? "musicSourceVerifying" : "musicSourceVerify"));
    updateResetButton();
}

void MusicSourceSection::updateResetButton()
{
    // With the default source in use there is nothing to reset, and during a check a reset would
    // cut in on it.
    m_reset->setEnabled(!m_verifier->isBusy() && Theme::apiBase() != Theme::defaultApiBase());
}

void MusicSourceSection::showStatus(MusicSourceVerifier::Status status, const QString& address)
{
    QString text = SettingsKit::text(MusicSourceVerifier::statusKey(status));
    // These two texts have a place for the address; QString::arg() on a text without one logs a
    // warning.
    if (status == MusicSourceVerifier::Status::Current || status == MusicSourceVerifier::Status::CompliancePassed)
        text = text.arg(address);
    m_status->setText(text);
    // A status follows every switch of the source.
    updateResetButton();
}

void MusicSourceSection::retranslate()
{
    m_reset->setText(SettingsKit::text("musicSourceReset"));
    // Taken from the verifier's state, so a language change during a check keeps the busy wording.
    m_verify->setText(SettingsKit::text(m_verifier->isBusy() ? "musicSourceVerifying" : "musicSourceVerify"));
    // Words only: the status line says what it said (a passed re-check, a
    // failed verification, the source in use) in the new language.
    showStatus(m_verifier->status(), m_verifier->statusAddress());
}
