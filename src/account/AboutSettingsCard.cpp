/*
 * Fills a settings layout with the version and system lines, two rows of links and the update
 * button. The constructor creates the widgets, mostly without text, and ends with retranslate(),
 * which writes their wording and can be called again after a change of language. Web links go to
 * the external browser and legal links open dialogs, while the update button merely emits a
 * signal, leaving the check to whoever is connected. The card is a plain QObject beside its
 * widgets: they live under the given parent, the card under its owner.
 */
#include "account/AboutSettingsCard.h"

#include "account/ExternalBrowser.h"
#include "account/OutsideHosts.h"
#include "account/SettingsKit.h"
#include "account/UpdateChecker.h"
#include "app/LegalDialog.h"
#include "i18n/I18n.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSysInfo>
#include <QVBoxLayout>

namespace {

// Starts with a slash and ends without one, so apiDocsUrl() can append its own path directly.
QString repositoryPath()
{
    return QStringLiteral("/%1/%2").arg(QString::fromLatin1(UpdateChecker::kRepositoryOwner),
                                        QString::fromLatin1(UpdateChecker::kRepositoryName));
}

// addLayout() makes the row a child of the given layout, so callers don't delete it.
QHBoxLayout* linkRow(QVBoxLayout* layout)
{
    auto* row = new QHBoxLayout();
    row->setSpacing(20);
    layout->addLayout(row);
    return row;
}

} // namespace

QUrl AboutSettingsCard::repositoryUrl()
{
    return OutsideHosts::at(OutsideHosts::defaults().githubWeb, repositoryPath());
}

QUrl AboutSettingsCard::apiDocsUrl()
{
    // The .arg() applies to the second literal alone, before the concatenation. With a branch
    // called "main" the path becomes /owner/name/blob/main/docs/API.md.
    return OutsideHosts::at(OutsideHosts::defaults().githubWeb,
                            repositoryPath() + QStringLiteral("/blob/%1/docs/API.md")
                                                   .arg(QString::fromLatin1(UpdateChecker::kChangelogBranch)));
}

AboutSettingsCard::AboutSettingsCard(SettingsKit* kit, QVBoxLayout* layout, QWidget* parent, QObject* owner)
    : QObject(owner)
{
    layout->addWidget(kit->createCaption("about", parent));
    m_version = SettingsKit::createInfoLabel(parent);
    m_version->setTextFormat(Qt::PlainText);
    layout->addWidget(m_version);
    m_system = SettingsKit::createInfoLabel(parent);
    m_system->setTextFormat(Qt::PlainText);
    layout->addWidget(m_system);

    QHBoxLayout* webRow = linkRow(layout);
    m_repository = SettingsKit::createLinkButton(QString(), parent);
    m_apiDocs = SettingsKit::createLinkButton(QString(), parent);
    webRow->addWidget(m_repository);
    webRow->addWidget(m_apiDocs);
    webRow->addStretch(1);
    // `this` as the context object ends the connection with the card, even if the button outlives
    // it.
    connect(m_repository, &QPushButton::clicked, this, [] { ExternalBrowser::openWebUrl(repositoryUrl()); });
    connect(m_apiDocs, &QPushButton::clicked, this, [] { ExternalBrowser::openWebUrl(apiDocsUrl()); });

    QHBoxLayout* legalRow = linkRow(layout);
    m_agreement = SettingsKit::createLinkButton(QString(), parent);
    m_privacy = SettingsKit::createLinkButton(QString(), parent);
    legalRow->addWidget(m_agreement);
    legalRow->addWidget(m_privacy);
    legalRow->addStretch(1);
    // The legal dialogs open over the owning page (else over the card).
    QWidget* page = qobject_cast<QWidget*>(owner) ? qobject_cast<QWidget*>(owner) : parent;
    connect(m_agreement, &QPushButton::clicked, this, [page] { LegalDialog::showUserAgreement(page); });
    connect(m_privacy, &QPushButton::clicked, this, [page] { LegalDialog::showPrivacyPolicy(page); });

    m_update = new QPushButton(parent);
    m_update->setObjectName(QStringLiteral("checkUpdateBtn"));
    m_update->setFixedHeight(40);
    m_update->setCursor(Qt::PointingHandCursor);
    layout->addWidget(m_update);
    connect(m_update, &QPushButton::clicked, this, &AboutSettingsCard::checkForUpdatesRequested);
    layout->addStretch(1);

    // Has to come last: retranslate() uses the seven widgets without checking for null.
    retranslate();
}

void AboutSettingsCard::retranslate()
{
    const I18n* i18n = I18n::instance();
    // The two-argument arg() replaces both places in one pass, so a percent sign in the translated
    // word can't disturb the value. VZ_APP_VERSION must be a string literal for QStringLiteral to
    // accept it.
    m_version->setText(QStringLiteral("%1: %2").arg(i18n->version(), QStringLiteral(VZ_APP_VERSION)));
    m_system->setText(QStringLiteral("%1: %2").arg(i18n->system(), QSysInfo::prettyProductName()));
    m_repository->setText(SettingsKit::text("githubRepo"));
    m_apiDocs->setText(SettingsKit::text("apiDocs"));
    m_agreement->setText(SettingsKit::text("userAgreement"));
    m_privacy->setText(SettingsKit::text("privacyPolicy"));
    m_update->setText(SettingsKit::text("checkForUpdates"));
}
