#pragma once

#include <QObject>

class MicSyncSection;
class QComboBox;
class QFrame;
class QLabel;
class QVBoxLayout;
class QWidget;
class SettingsKit;
class ToggleSwitch;

// The General tab's card, top to bottom: the account section's place, the
// language row, the music source's place, the system-notification row with
// its hint, and the microphone-sync rows. The two places are empty layouts
// that their sections fill; a place's own divider shows only while the place
// holds something.
class GeneralSettingsCard : public QObject
{
    Q_OBJECT
public:
    GeneralSettingsCard(SettingsKit* kit, QVBoxLayout* layout, QWidget* parent, QObject* owner = nullptr);

    // The combo index of a stored "language": Chinese first, then Nya, then
    // English. A value outside 0..2 selects Chinese, the language the text
    // lookup uses for it.
    static int languageIndexFor(int language);

    QVBoxLayout* accountPlace() const { return m_accountPlace; }
    QVBoxLayout* musicSourcePlace() const { return m_musicSourcePlace; }
    // Shows the places' dividers for the places that hold something.
    void updatePlaceDividers();

    void retranslate();

    QComboBox* languageCombo() const { return m_language; }
    ToggleSwitch* notificationToggle() const { return m_notifications; }
    MicSyncSection* micSync() const { return m_micSync; }

Q_SIGNALS:
    // The user picked a language in the combo (also the one already shown);
    // it is set and stored already.
    void languageChosen(int language);

private:
    void chooseLanguage(int index);

    QVBoxLayout* m_accountPlace = nullptr;
    QFrame* m_accountDivider = nullptr;
    QVBoxLayout* m_musicSourcePlace = nullptr;
    QFrame* m_musicSourceDivider = nullptr;
    QComboBox* m_language = nullptr;
    ToggleSwitch* m_notifications = nullptr;
    MicSyncSection* m_micSync = nullptr;
};
