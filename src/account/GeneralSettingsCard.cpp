/*
 * Lays out the General settings rows and ties two of them to stored values: the language combo and
 * the notification switch are filled from QSettings and write back through AppSettings when
 * changed. The account and music source places start as empty layouts. Whoever fills or empties
 * them has to call updatePlaceDividers afterwards, since nothing here watches their contents.
 */
#include "account/GeneralSettingsCard.h"

#include "account/MicSyncSection.h"
#include "account/SettingsKit.h"
#include "app/AppSettings.h"
#include "i18n/I18n.h"
#include "shell/ToggleSwitch.h"

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QSettings>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace {

const QString kLanguageKey = QStringLiteral("language");
const QString kNotificationsKey = QStringLiteral("notifications/system");

QVBoxLayout* newPlace(QVBoxLayout* layout)
{
    auto* place = new QVBoxLayout();
    place->setContentsMargins(0, 0, 0, 0);
    place->setSpacing(16);
    layout->addLayout(place);
    return place;
}

} // namespace

GeneralSettingsCard::GeneralSettingsCard(SettingsKit* kit, QVBoxLayout* layout, QWidget* parent, QObject* owner)
    : QObject(owner)
{
    m_accountPlace = newPlace(layout);
    m_accountDivider = SettingsKit::createDivider(parent);
    layout->addWidget(m_accountDivider);

    m_language = SettingsKit::createCombo(parent);
    {
        const QSignalBlocker block(m_language);
        const I18n* i18n = I18n::instance();
        // The order of these items is fixed by languageIndexFor and by the indexes in retranslate;
        // all three have to change together. The language itself travels as item data, not as the
        // index.
        m_language->addItem(i18n->languageChinese(), int(I18n::ZhCN));
        m_language->addItem(i18n->languageNya(), int(I18n::Nya));
        m_language->addItem(i18n->languageEnglish(), int(I18n::EnUS));
        const int stored = QSettings().value(kLanguageKey, int(I18n::ZhCN)).toInt();
        // Applied before the captions below are created, so they start from the stored language.
        I18n::instance()->setLanguage(static_cast<I18n::Language>(stored));
        m_language->setCurrentIndex(languageIndexFor(stored));
    }
    SettingsKit::addRow(layout, kit->createCaption("language", parent), m_language);
    // The activated signal comes from the user's choice, not from setCurrentIndex, so restoring
    // the stored language never writes it back.
    connect(m_language, &QComboBox::activated, this, &GeneralSettingsCard::chooseLanguage);
    layout->addWidget(SettingsKit::createDivider(parent));

    m_musicSourcePlace = newPlace(layout);
    m_musicSourceDivider = SettingsKit::createDivider(parent);
    layout->addWidget(m_musicSourceDivider);

    m_notifications = new ToggleSwitch(parent);
    // Set before the connection is made, so reading the stored state does not save it again.
    m_notifications->setChecked(QSettings().value(kNotificationsKey, true).toBool());
    SettingsKit::addRow(layout, kit->createCaption("systemNotifyEnable", parent), m_notifications);
    connect(m_notifications, &ToggleSwitch::toggled, this,
            [](bool on) { AppSettings().setValue(kNotificationsKey, on); });
    layout->addWidget(kit->createInfo("systemNotifyHint", parent));

    m_micSync = new MicSyncSection(layout, parent, this);
    layout->addStretch(1);
    // Both places are still empty here, so both dividers start hidden.
    updatePlaceDividers();
}

int GeneralSettingsCard::languageIndexFor(int language)
{
    switch (language) {
    case I18n::Nya:
        return 1;
    case I18n::EnUS:
        return 2;
    default:
        return 0;
    }
}

void GeneralSettingsCard::updatePlaceDividers()
{
    // Layout items are counted, so a place whose widgets are merely hidden keeps its divider.
    m_accountDivider->setVisible(m_accountPlace->count() > 0);
    m_musicSourceDivider->setVisible(m_musicSourcePlace->count() > 0);
}

void GeneralSettingsCard::retranslate()
{
    // Texts are replaced in place, which keeps the selected index and the item data.
    const I18n* i18n = I18n::instance();
    m_language->setItemText(0, i18n->languageChinese());
    m_language->setItemText(1, i18n->languageNya());
    m_language->setItemText(2, i18n->languageEnglish());
    m_micSync->retranslate();
}

void GeneralSettingsCard::chooseLanguage(int index)
{
    const QVariant data = m_language->itemData(index);
    // An index without an item, such as -1, yields an invalid value and changes nothing.
    if (!data.isValid())
        return;
    const int language = data.toInt();
    I18n::instance()->setLanguage(static_cast<I18n::Language>(language));
    AppSettings().setValue(kLanguageKey, language);
    // Sent last, so a receiver finds the language already set and stored.
    Q_EMIT languageChosen(language);
}
