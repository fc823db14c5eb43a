#pragma once

#include <QKeySequence>
#include <QObject>
#include <QString>

// The key sequences of the five player actions that can be bound to keys,
// kept in the group "shortcuts" of the default settings store. Binding them
// is the shortcut controller's work; this class only keeps and converts them.
class AppShortcuts : public QObject
{
    Q_OBJECT
public:
    enum Action {
        PlayPause = 0,
        NextTrack = 1,
        PreviousTrack = 2,
        MicSync = 3,
        ToggleDesktopLyrics = 4,
        ActionCount = 5
    };
    Q_ENUM(Action)

    static AppShortcuts* instance();

    // Starts with the defaults; reads nothing.
    explicit AppShortcuts(QObject* parent = nullptr);

    // Reads the stored sequences; an empty or missing value gives the default.
    void load();
    // Writes all five sequences in portable text form.
    void save();

    QKeySequence sequence(Action action) const;
    // Stores and announces a changed sequence; the same sequence is a no-op.
    void setSequence(Action action, const QKeySequence& sequence);
    void resetToDefaults();
    // Defaults, saved and announced, also when nothing differed.
    void resetAllAndSave();

    static QKeySequence defaultSequence(Action action);
    static QString settingsKey(Action action);
    static QString portalShortcutId(Action action);
    static QString actionLabel(Action action);
    static bool isActionSupported(Action action);
    static Action actionFromPortalId(const QString& id);
    // The first key combination as an XDG shortcut trigger ("CTRL+ALT+Right"),
    // or an empty text when its key has no XKB name in the trigger table.
    static QString toPortalTrigger(const QKeySequence& sequence);

Q_SIGNALS:
    void shortcutsChanged();

private:
    static bool isValid(Action action) { return action >= PlayPause && action < ActionCount; }

    QKeySequence m_sequences[ActionCount];
};
