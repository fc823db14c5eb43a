/*
 * Connects the microphone sync switch, install button and hint to the MicSyncController singleton.
 * A click on the switch goes to the controller, and the controller's enabledChanged and failed
 * signals set the switch back to the real state. The constructor leaves the captions and the hint
 * empty, so refreshMicSyncRow or retranslate has to run before the row is complete.
 */
#include "account/MicSyncSection.h"

#include "account/SettingsKit.h"
#include "app/AppShortcuts.h"
#include "playback/MicSyncController.h"
#include "shell/Toast.h"
#include "shell/ToggleSwitch.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Fills %1 and %2 only where the text has them: some platforms' hints name
// neither the device nor the shortcut.
QString fillHint(const QString& text, const QString& device, const QString& shortcut)
{
    // Works in a single pass over the template, so inserted text is never scanned again. With "%1:
    // %2", a device called "Mic %2" and the shortcut F9 the result is "Mic %2: F9"; chained arg()
    // calls would replace the marker inside the name too.
    QString out;
    out.reserve(text.size() + device.size() + shortcut.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Past the end this is a null character, which matches neither digit, so a trailing
        // percent sign is copied as it is.
        const QChar next = i + 1 < text.size() ? text.at(i + 1) : QChar();
        if (text.at(i) == QLatin1Char('%') && (next == QLatin1Char('1') || next == QLatin1Char('2'))) {
            out += next == QLatin1Char('1') ? device : shortcut;
            // Skips the digit, which belongs to the marker just replaced.
            ++i;
        } else {
            out += text.at(i);
        }
    }
    return out;
}

} // namespace

MicSyncSection::MicSyncSection(QVBoxLayout* layout, QWidget* parent, QObject* owner)
    : QObject(owner)
    , m_hintKey([] { return MicSyncController::instance()->hintKey(); })
{
    MicSyncController* controller = MicSyncController::instance();

    m_caption = new QLabel(parent);
    m_caption->setObjectName(QStringLiteral("settingsLabel"));
    layout->addWidget(m_caption);

    m_enableCaption = new QLabel(parent);
    m_enableCaption->setObjectName(QStringLiteral("settingsLabel"));
    m_toggle = new ToggleSwitch(parent);
    m_toggle->setChecked(controller->isEnabled());
    m_install = new QPushButton(SettingsKit::text("micSyncInstall"), parent);
    m_install->setObjectName(QStringLiteral("settingsSecondaryButton"));
    m_install->setCursor(Qt::PointingHandCursor);
    m_install->hide();
    QHBoxLayout* row = SettingsKit::addRow(layout, m_enableCaption, m_toggle);
    row->addWidget(m_install);

    m_hint = SettingsKit::createInfoLabel(parent);
    layout->addWidget(m_hint);

    connect(m_toggle, &ToggleSwitch::toggled, controller, &MicSyncController::setEnabled);
    connect(m_install, &QPushButton::clicked, this, &MicSyncSection::install);
    connect(controller, &MicSyncController::enabledChanged, m_toggle, [this](bool on) { m_toggle->setChecked(on); });
    // The user's click has already moved the switch, so a failure puts it back to what the
    // controller reports before the message appears.
    connect(controller, &MicSyncController::failed, m_toggle, [this](const QString& message) {
        m_toggle->setChecked(MicSyncController::instance()->isEnabled());
        Toast::show(m_toggle, message, Toast::Error, kToastMs);
    });
    // The hint spells out the shortcut, so it has to be rebuilt when the shortcut changes.
    connect(AppShortcuts::instance(), &AppShortcuts::shortcutsChanged, this, &MicSyncSection::refreshMicSyncRow);
}

void MicSyncSection::setHintKeySource(std::function<QString()> source)
{
    m_hintKey = std::move(source);
    refreshMicSyncRow();
}

void MicSyncSection::refreshMicSyncRow()
{
    m_caption->setText(SettingsKit::text("micSyncSection"));
    m_enableCaption->setText(SettingsKit::text("micSyncEnable"));
    if (!m_toggle)
        return;
    MicSyncController* controller = MicSyncController::instance();
    m_toggle->setEnabled(true);
    m_toggle->setChecked(controller->isEnabled());
    // The install button only where there is a driver to install.
    m_install->setVisible(!MicSyncController::isSupported() && MicSyncController::canInstallDriver());
    if (m_hint) {
        // Asked on each refresh, so a source may return a different key over time. The test
        // matters because calling an empty std::function throws.
        const QString key = m_hintKey ? m_hintKey() : QString();
        const QKeySequence shortcut = AppShortcuts::instance()->sequence(AppShortcuts::MicSync);
        m_hint->setText(fillHint(SettingsKit::text(key), controller->deviceName(),
                                 shortcut.toString(QKeySequence::NativeText)));
    }
}

void MicSyncSection::retranslate()
{
    // The button's text is not part of refreshMicSyncRow, so a language change has to set it here.
    m_install->setText(SettingsKit::text("micSyncInstall"));
    refreshMicSyncRow();
}

void MicSyncSection::install()
{
    // The result only picks the message; the switch is left alone, and success is reported as
    // pending, not as finished.
    if (MicSyncController::instance()->installBundledDriver())
        Toast::show(m_install, SettingsKit::text("micSyncInstallPending"), Toast::Info, kToastMs);
    else
        Toast::show(m_install, SettingsKit::text("micSyncWindowsNoCable"), Toast::Error, kToastMs);
}
