/*
 * Exercises the shortcut table of AppShortcuts: how it is loaded from and saved to the "shortcuts"
 * settings group, when it signals a change, how its labels follow the language, and how it
 * converts to portal ids and triggers. The application names must be set before a QSettings is
 * built, and the store and language are reset before each test function and data row. The two
 * helpers read the store directly, so a save is checked without relying on load().
 */
#include "app/AppShortcuts.h"
#include "i18n/I18n.h"
#include "playback/MicSyncController.h"

#include <QSettings>
#include <QtTest>

using Action = AppShortcuts::Action;

namespace {

// childKeys() lists the keys that exist whatever their value, so a key stored empty still counts,
// and an empty list means nothing was saved.
QStringList storedKeys()
{
    QSettings settings;
    settings.beginGroup(QStringLiteral("shortcuts"));
    return settings.childKeys();
}

// Gives an empty string both for an absent key and for one stored empty. A test that must tell
// them apart also asks QSettings::contains().
QString stored(const QString& key)
{
    return QSettings().value(QStringLiteral("shortcuts/") + key).toString();
}

} // namespace

class TestAppShortcuts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A default-constructed QSettings finds its file through these two names, so they have to be
    // set before the first one is built.
    void initTestCase()
    {
        QCoreApplication::setOrganizationName(QStringLiteral("VezoRivev"));
        QCoreApplication::setApplicationName(QStringLiteral("VezoRivev"));
    }

    // QtTest calls this before every test function and every data row, so a key written by one row
    // cannot turn up in the next.
    void init()
    {
        QSettings().clear();
        // The I18n instance is shared by the whole process. labelsFollowLanguage() leaves it at
        // EnUS, and later tests would inherit that.
        I18n::instance()->setLanguage(I18n::ZhCN);
    }

    void loadFromEmptyStoreGivesDefaultsAndWritesNothing()
    {
        AppShortcuts shortcuts;
        QSignalSpy changed(&shortcuts, &AppShortcuts::shortcutsChanged);
        shortcuts.load();
        // Indexed by the numeric Action value, so the order must match the enum, and a new action
        // needs an entry here or at(i) runs past the end.
        const QStringList defaults = {"Ctrl+P", "Ctrl+Alt+Right", "Ctrl+Alt+Left", "Ctrl+F2", "Ctrl+F1"};
        for (int i = 0; i < AppShortcuts::ActionCount; ++i)
            QCOMPARE(shortcuts.sequence(Action(i)), QKeySequence(defaults.at(i)));
        // Loading must not write the defaults back: the store stays empty until something is
        // changed or reset.
        QVERIFY(storedKeys().isEmpty());
        QCOMPARE(changed.count(), 0);
    }

    void loadReadsStoredValues_data()
    {
        QTest::addColumn<QVariant>("stored"); // invalid: key absent
        QTest::addColumn<QKeySequence>("sequence");
        QTest::newRow("absent") << QVariant() << QKeySequence(QStringLiteral("Ctrl+Alt+Right"));
        // QVariant(QString()) is valid although its string is null, so this row does write the
        // key, while the "absent" row writes none. Both must end at the default.
        QTest::newRow("cleared") << QVariant(QString()) << QKeySequence(QStringLiteral("Ctrl+Alt+Right"));
        QTest::newRow("rebound") << QVariant(QStringLiteral("Ctrl+Shift+N")) << QKeySequence(QStringLiteral("Ctrl+Shift+N"));
        // One QKeySequence can hold several combinations pressed in turn. Loading keeps both,
        // although toPortalTrigger() uses just the first.
        QTest::newRow("two combinations") << QVariant(QStringLiteral("Ctrl+K, Ctrl+N"))
                                          << QKeySequence(QStringLiteral("Ctrl+K, Ctrl+N"));
    }

    void loadReadsStoredValues()
    {
        QFETCH(QVariant, stored);
        QFETCH(QKeySequence, sequence);
        if (stored.isValid())
            QSettings().setValue(QStringLiteral("shortcuts/nextTrack"), stored);
        AppShortcuts shortcuts;
        shortcuts.load();
        QCOMPARE(shortcuts.sequence(AppShortcuts::NextTrack), sequence);
        // The stored nextTrack value must not affect an action whose own key is absent.
        QCOMPARE(shortcuts.sequence(AppShortcuts::PlayPause), QKeySequence(QStringLiteral("Ctrl+P")));
    }

    void setSequenceSavesAllAndSignalsOnlyChanges()
    {
        AppShortcuts shortcuts;
        QSignalSpy changed(&shortcuts, &AppShortcuts::shortcutsChanged);

        // A new object holds the defaults even without load(), so Ctrl+P is already the value of
        // PlayPause and setting it neither signals nor saves.
        shortcuts.setSequence(AppShortcuts::PlayPause, QKeySequence(QStringLiteral("Ctrl+P")));
        QCOMPARE(changed.count(), 0);
        QVERIFY(storedKeys().isEmpty());

        shortcuts.setSequence(AppShortcuts::PlayPause, QKeySequence(QStringLiteral("Ctrl+Shift+Space")));
        QCOMPARE(changed.count(), 1);
        // One change writes the whole table: a key for each of the five actions, the four
        // untouched ones with their defaults.
        QCOMPARE(storedKeys().size(), 5);
        QCOMPARE(stored(QStringLiteral("playPause")), QStringLiteral("Ctrl+Shift+Space"));
        QCOMPARE(stored(QStringLiteral("nextTrack")), QStringLiteral("Ctrl+Alt+Right"));
        QCOMPARE(stored(QStringLiteral("previousTrack")), QStringLiteral("Ctrl+Alt+Left"));
        QCOMPARE(stored(QStringLiteral("micSync")), QStringLiteral("Ctrl+F2"));
        QCOMPARE(stored(QStringLiteral("toggleDesktopLyrics")), QStringLiteral("Ctrl+F1"));

        // A cleared action is stored empty and comes back as its default.
        shortcuts.setSequence(AppShortcuts::ToggleDesktopLyrics, QKeySequence());
        QCOMPARE(changed.count(), 2);
        QVERIFY(QSettings().contains(QStringLiteral("shortcuts/toggleDesktopLyrics")));
        QCOMPARE(stored(QStringLiteral("toggleDesktopLyrics")), QString());
        // The running object keeps the action unbound. The default returns only when another
        // object loads the store.
        QVERIFY(shortcuts.sequence(AppShortcuts::ToggleDesktopLyrics).isEmpty());

        AppShortcuts later;
        later.load();
        QCOMPARE(later.sequence(AppShortcuts::ToggleDesktopLyrics), QKeySequence(QStringLiteral("Ctrl+F1")));
        QCOMPARE(later.sequence(AppShortcuts::PlayPause), QKeySequence(QStringLiteral("Ctrl+Shift+Space")));
    }

    void resetAllAndSaveAlwaysSignals()
    {
        AppShortcuts shortcuts;
        QSignalSpy changed(&shortcuts, &AppShortcuts::shortcutsChanged);
        // Nothing differs from the defaults here, yet the reset signals and saves, where
        // setSequence() with an equal value does neither.
        shortcuts.resetAllAndSave();
        QCOMPARE(changed.count(), 1);
        QCOMPARE(storedKeys().size(), 5);

        shortcuts.setSequence(AppShortcuts::NextTrack, QKeySequence(QStringLiteral("Ctrl+N")));
        shortcuts.resetToDefaults(); // neither saves nor signals
        // One signal came from resetAllAndSave() and one from setSequence(). After
        // resetToDefaults() memory and store differ: NextTrack is Ctrl+Alt+Right in the object and
        // still Ctrl+N on disk.
        QCOMPARE(changed.count(), 2);
        QCOMPARE(stored(QStringLiteral("nextTrack")), QStringLiteral("Ctrl+N"));
        QCOMPARE(shortcuts.sequence(AppShortcuts::NextTrack), QKeySequence(QStringLiteral("Ctrl+Alt+Right")));
    }

    // Valid actions run from 0 to ActionCount - 1. One step outside at either end, setting is
    // ignored and the lookups return empty values.
    void outOfRangeAction()
    {
        AppShortcuts shortcuts;
        QSignalSpy changed(&shortcuts, &AppShortcuts::shortcutsChanged);
        shortcuts.setSequence(AppShortcuts::ActionCount, QKeySequence(QStringLiteral("Ctrl+K")));
        shortcuts.setSequence(Action(-1), QKeySequence(QStringLiteral("Ctrl+K")));
        QCOMPARE(changed.count(), 0);
        QVERIFY(storedKeys().isEmpty());
        QVERIFY(shortcuts.sequence(AppShortcuts::ActionCount).isEmpty());
        QVERIFY(AppShortcuts::defaultSequence(AppShortcuts::ActionCount).isEmpty());
        QVERIFY(AppShortcuts::actionLabel(AppShortcuts::ActionCount).isEmpty());
        QVERIFY(AppShortcuts::settingsKey(AppShortcuts::ActionCount).isEmpty());
        QVERIFY(AppShortcuts::portalShortcutId(Action(-1)).isEmpty());
        // Unlike the empty results above, the answer here is true.
        QVERIFY(AppShortcuts::isActionSupported(AppShortcuts::ActionCount));
    }

    void labelsFollowLanguage()
    {
        QCOMPARE(AppShortcuts::actionLabel(AppShortcuts::PlayPause), QStringLiteral("播放/暂停"));
        // Labels are looked up at each call, so a language switch shows at once without a new
        // object.
        I18n::instance()->setLanguage(I18n::EnUS);
        QCOMPARE(AppShortcuts::actionLabel(AppShortcuts::PlayPause), QStringLiteral("Play / Pause"));
        QCOMPARE(AppShortcuts::actionLabel(AppShortcuts::MicSync),
                 QStringLiteral("Microphone Sync (route playback into the mic)"));
    }

    void micSyncIsUnsupported()
    {
        for (int i = 0; i < AppShortcuts::ActionCount; ++i)
            QCOMPARE(AppShortcuts::isActionSupported(Action(i)), i != AppShortcuts::MicSync);

        MicSyncController controller;
        QSignalSpy failed(&controller, &MicSyncController::failed);
        // The refusal arrives during the call itself, as one failed() signal with the translated
        // reason as its first argument, and the controller stays off.
        controller.toggle();
        QCOMPARE(failed.count(), 1);
        QCOMPARE(failed.at(0).at(0).toString(), I18n::instance()->tr(QStringLiteral("micSyncUnsupported")));
        QVERIFY(!controller.isEnabled());
    }

    void actionFromPortalId_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<int>("action");
        QTest::newRow("play_pause") << "play_pause" << int(AppShortcuts::PlayPause);
        QTest::newRow("next_track") << "next_track" << int(AppShortcuts::NextTrack);
        QTest::newRow("previous_track") << "previous_track" << int(AppShortcuts::PreviousTrack);
        QTest::newRow("mic_sync") << "mic_sync" << int(AppShortcuts::MicSync);
        QTest::newRow("toggle_desktop_lyrics") << "toggle_desktop_lyrics" << int(AppShortcuts::ToggleDesktopLyrics);
        // Matching is exact. This row and the ones below all map to ActionCount, which stands for
        // "no such action".
        QTest::newRow("capital") << "Play_pause" << int(AppShortcuts::ActionCount);
        QTest::newRow("leading blank") << " play_pause" << int(AppShortcuts::ActionCount);
        QTest::newRow("empty") << "" << int(AppShortcuts::ActionCount);
        QTest::newRow("settings key") << "playPause" << int(AppShortcuts::ActionCount);
    }

    void actionFromPortalId()
    {
        QFETCH(QString, id);
        QFETCH(int, action);
        QCOMPARE(int(AppShortcuts::actionFromPortalId(id)), action);
        // Only real actions map back to their id. ActionCount has an empty id, so "Play_pause"
        // could not make the round trip.
        if (action != AppShortcuts::ActionCount)
            QCOMPARE(AppShortcuts::portalShortcutId(Action(action)), id);
    }

    // A trigger lists the modifiers in the fixed order CTRL, ALT, SHIFT, LOGO and then the key
    // name. An empty trigger means the sequence cannot be expressed.
    void toPortalTrigger_data()
    {
        QTest::addColumn<QKeySequence>("sequence");
        QTest::addColumn<QString>("trigger");
        auto seq = [](const char* text) { return QKeySequence(QString::fromLatin1(text)); };
        QTest::newRow("ctrl alt right") << seq("Ctrl+Alt+Right") << "CTRL+ALT+Right";
        QTest::newRow("ctrl alt left") << seq("Ctrl+Alt+Left") << "CTRL+ALT+Left";
        QTest::newRow("letter in lower case") << seq("Ctrl+P") << "CTRL+p";
        QTest::newRow("shift function key") << seq("Ctrl+Shift+F1") << "CTRL+SHIFT+F1";
        QTest::newRow("meta space") << seq("Meta+Space") << "LOGO+space";
        QTest::newRow("modifier order") << seq("Meta+Shift+Alt+Ctrl+A") << "CTRL+ALT+SHIFT+LOGO+a";
        QTest::newRow("first combination only") << seq("Ctrl+K, Ctrl+P") << "CTRL+k";
        // Left and Right have names but Up has none, and the result is then wholly empty, not a
        // dangling "CTRL+".
        QTest::newRow("up arrow has no name") << seq("Ctrl+Up") << "";
        QTest::newRow("delete has no name") << seq("Ctrl+Del") << "";
        QTest::newRow("empty") << QKeySequence() << "";
        QTest::newRow("lone function key") << seq("F12") << "F12";
        QTest::newRow("F35") << QKeySequence(Qt::Key_F35) << "F35";
        QTest::newRow("alt digit") << seq("Alt+5") << "ALT+5";
        QTest::newRow("keypad modifier ignored")
            << QKeySequence(QKeyCombination(Qt::ControlModifier | Qt::KeypadModifier, Qt::Key_5)) << "CTRL+5";
        // Qt has separate codes for the keypad Enter and the main Return key; both the flag and
        // the difference vanish in the trigger.
        QTest::newRow("keypad enter") << QKeySequence(QKeyCombination(Qt::KeypadModifier, Qt::Key_Enter)) << "Return";
        QTest::newRow("backquote") << QKeySequence(Qt::CTRL | Qt::Key_QuoteLeft) << "CTRL+grave";
        QTest::newRow("brackets") << QKeySequence(Qt::Key_BracketLeft) << "bracketleft";
        QTest::newRow("backspace") << QKeySequence(Qt::Key_Backspace) << "BackSpace";
        QTest::newRow("unknown key") << QKeySequence(QKeyCombination(Qt::ControlModifier, Qt::Key_unknown)) << "";
        // Control is the key here, not a modifier of one, so no key is left to name.
        QTest::newRow("modifier alone") << QKeySequence(Qt::Key_Control) << "";
    }

    void toPortalTrigger()
    {
        QFETCH(QKeySequence, sequence);
        QFETCH(QString, trigger);
        QCOMPARE(AppShortcuts::toPortalTrigger(sequence), trigger);
    }
};

QTEST_MAIN(TestAppShortcuts)
#include "tst_appshortcuts.moc"
