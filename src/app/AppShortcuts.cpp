/*
 * Keeps one key sequence per action in an array indexed by the enum, with a constant table beside
 * it giving each action's default, settings key, label key and portal id. load() fills the array
 * from the "shortcuts" group, and setSequence() and resetAllAndSave() change it, write it and then
 * emit shortcutsChanged(). Portal ids are mapped back to actions by searching the same table, and
 * toPortalTrigger() rewrites a Qt sequence as trigger text. Functions taking an action check its
 * range before using it as an index.
 */
#include "app/AppShortcuts.h"

#include "app/AppSettings.h"
#include "i18n/I18n.h"
#include "playback/MicSyncController.h"

#include <QSettings>

#include <memory>

namespace {

struct ActionInfo
{
    const char* defaultText;
    // Stored sequences are found by this text, so renaming one makes load() miss the saved value
    // and use the default.
    const char* settingsKey;
    const char* labelKey;
    const char* portalId;
};

// In the order of AppShortcuts::Action.
constexpr ActionInfo kActions[AppShortcuts::ActionCount] = {
    {"Ctrl+P", "playPause", "shortcutPlayPause", "play_pause"},
    {"Ctrl+Alt+Right", "nextTrack", "shortcutNextTrack", "next_track"},
    {"Ctrl+Alt+Left", "previousTrack", "shortcutPreviousTrack", "previous_track"},
    {"Ctrl+F2", "micSync", "shortcutMicSync", "mic_sync"},
    {"Ctrl+F1", "toggleDesktopLyrics", "shortcutToggleDesktopLyrics", "toggle_desktop_lyrics"},
};

const QString kGroup = QStringLiteral("shortcuts");

// The XKB key symbol name of a key, or an empty text for keys the trigger
// format does not carry here.
QString triggerKeyName(int key)
{
    // Qt numbers the letters without gaps, so the offset from Key_A picks the letter: Key_C is 2
    // further and gives "c". Letters come out in lower case, the key symbol of the unshifted key.
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return QString(QChar(u'a' + (key - Qt::Key_A)));
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return QString(QChar(u'0' + (key - Qt::Key_0)));
    // The offset counts from zero, hence the 1 added: Key_F2 lies 1 after Key_F1 and gives "F2".
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35)
        return QStringLiteral("F%1").arg(key - Qt::Key_F1 + 1);
    switch (key) {
    case Qt::Key_Space: return QStringLiteral("space");
    case Qt::Key_Apostrophe: return QStringLiteral("apostrophe");
    case Qt::Key_Comma: return QStringLiteral("comma");
    case Qt::Key_Minus: return QStringLiteral("minus");
    case Qt::Key_Period: return QStringLiteral("period");
    case Qt::Key_Slash: return QStringLiteral("slash");
    case Qt::Key_Semicolon: return QStringLiteral("semicolon");
    case Qt::Key_Less: return QStringLiteral("less");
    case Qt::Key_Equal: return QStringLiteral("equal");
    case Qt::Key_Greater: return QStringLiteral("greater");
    case Qt::Key_BracketLeft: return QStringLiteral("bracketleft");
    case Qt::Key_Backslash: return QStringLiteral("backslash");
    case Qt::Key_BracketRight: return QStringLiteral("bracketright");
    case Qt::Key_QuoteLeft: return QStringLiteral("grave");
    case Qt::Key_Escape: return QStringLiteral("Escape");
    case Qt::Key_Tab: return QStringLiteral("Tab");
    case Qt::Key_Backspace: return QStringLiteral("BackSpace");
    // Both enter keys, main and keypad, share one name, so the trigger no longer tells them apart.
    case Qt::Key_Return:
    case Qt::Key_Enter: return QStringLiteral("Return");
    case Qt::Key_Left: return QStringLiteral("Left");
    case Qt::Key_Right: return QStringLiteral("Right");
    default: return {};
    }
}

} // namespace

AppShortcuts* AppShortcuts::instance()
{
    // Built with the defaults on first use; stored sequences appear only after load().
    static std::unique_ptr<AppShortcuts> s(new AppShortcuts);
    return s.get();
}

AppShortcuts::AppShortcuts(QObject* parent)
    : QObject(parent)
{
    resetToDefaults();
}

void AppShortcuts::load()
{
    QSettings settings;
    settings.beginGroup(kGroup);
    for (int i = 0; i < ActionCount; ++i) {
        const auto action = static_cast<Action>(i);
        const QString text = settings.value(settingsKey(action)).toString();
        m_sequences[i] = text.isEmpty() ? defaultSequence(action)
                                        : QKeySequence::fromString(text, QKeySequence::NativeText);
    }
    settings.endGroup();
}

void AppShortcuts::save()
{
    // This store writes its queued changes when it is destroyed at the end of the function, so the
    // attempt to save is over before the callers emit shortcutsChanged().
    AppSettings settings;
    settings.beginGroup(kGroup);
    for (int i = 0; i < ActionCount; ++i)
        settings.setValue(settingsKey(static_cast<Action>(i)), m_sequences[i].toString(QKeySequence::PortableText));
    settings.endGroup();
}

QKeySequence AppShortcuts::sequence(Action action) const
{
    return isValid(action) ? m_sequences[action] : QKeySequence();
}

void AppShortcuts::setSequence(Action action, const QKeySequence& sequence)
{
    if (!isValid(action) || m_sequences[action] == sequence)
        return;
    // Stored and saved before the signal, so a slot that calls sequence() already gets the new
    // value.
    m_sequences[action] = sequence;
    save();
    Q_EMIT shortcutsChanged();
}

void AppShortcuts::resetToDefaults()
{
    // Changes memory alone, without a write or a signal, which is why the constructor can use it;
    // resetAllAndSave() adds both.
    for (int i = 0; i < ActionCount; ++i)
        m_sequences[i] = defaultSequence(static_cast<Action>(i));
}

void AppShortcuts::resetAllAndSave()
{
    resetToDefaults();
    save();
    Q_EMIT shortcutsChanged();
}

QKeySequence AppShortcuts::defaultSequence(Action action)
{
    if (!isValid(action))
        return {};
    return QKeySequence::fromString(QString::fromLatin1(kActions[action].defaultText), QKeySequence::NativeText);
}

QString AppShortcuts::settingsKey(Action action)
{
    return isValid(action) ? QString::fromLatin1(kActions[action].settingsKey) : QString();
}

QString AppShortcuts::portalShortcutId(Action action)
{
    return isValid(action) ? QString::fromLatin1(kActions[action].portalId) : QString();
}

QString AppShortcuts::actionLabel(Action action)
{
    if (!isValid(action))
        return {};
    return I18n::text(kActions[action].labelKey);
}

bool AppShortcuts::isActionSupported(Action action)
{
    // Only microphone sync depends on a support check; the other actions are reported as
    // supported.
    if (action == MicSync)
        return MicSyncController::isSupported();
    return true;
}

AppShortcuts::Action AppShortcuts::actionFromPortalId(const QString& id)
{
    for (int i = 0; i < ActionCount; ++i) {
        if (id == QLatin1String(kActions[i].portalId))
            return static_cast<Action>(i);
    }
    // ActionCount stands for "no such action". It fails isValid(), so passing it on to sequence()
    // or actionLabel() gives an empty result and setSequence() ignores it.
    return ActionCount;
}

QString AppShortcuts::toPortalTrigger(const QKeySequence& sequence)
{
    if (sequence.isEmpty())
        return {};
    // Only the first combination is converted: "Ctrl+K, Ctrl+C" gives "CTRL+k".
    const QKeyCombination combination = sequence[0];
    const int key = combination.key();
    if (key == 0 || key == Qt::Key_unknown)
        return {};
    const QString keyName = triggerKeyName(key);
    if (keyName.isEmpty())
        return {};

    // Modifiers go in a fixed order with the key last, so Meta+Shift+F2 becomes "SHIFT+LOGO+F2".
    // Other modifier flags, such as the keypad one, are left out.
    QStringList parts;
    const Qt::KeyboardModifiers modifiers = combination.keyboardModifiers();
    if (modifiers & Qt::ControlModifier)
        parts << QStringLiteral("CTRL");
    if (modifiers & Qt::AltModifier)
        parts << QStringLiteral("ALT");
    if (modifiers & Qt::ShiftModifier)
        parts << QStringLiteral("SHIFT");
    if (modifiers & Qt::MetaModifier)
        parts << QStringLiteral("LOGO");
    parts << keyName;
    return parts.join(QLatin1Char('+'));
}
