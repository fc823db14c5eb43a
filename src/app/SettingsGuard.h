#pragma once

#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>

class QSettings;
class QTimer;

// The one place through which every save of a settings file goes (reached
// through AppSettings). A save that did not reach the disk whole never replaces
// the last good file: each save is checked against what the file holds
// afterwards, a good copy ("<file>.good", a hard link to the last checked file)
// is kept beside it and put back when a save damaged the file. While a folder
// cannot take a save (read-only, or its disk full) changes are refused and kept
// to be saved once it can again; the trouble is announced once.
class SettingsGuard : public QObject
{
    Q_OBJECT

public:
    enum class Trouble
    {
        None,
        NotWritable, // the folder refuses new files (read-only, no permission)
        NoSpace,     // the disk (or a size limit) takes no more bytes
    };
    Q_ENUM(Trouble)

    // One change to a key: a new value, or its removal.
    struct Change
    {
        QString key;
        QVariant value;
        bool remove = false;
    };

    static SettingsGuard* instance();

    // At start, before anything reads the settings: an empty or unreadable
    // settings file with a good copy beside it is put back from the copy
    // (true), a missing one stays missing; the copy is then brought up to
    // date and whether the folder takes a save is checked (trouble() tells).
    bool recoverAtStart(const QString& file);

    // Whether `file`'s folder takes a save now: a scratch file the size of a
    // save can be written there. Failing, the trouble is recorded.
    bool canSave(const QString& file);
    // The same for the default settings store.
    bool canSave();

    // Writes `settings` to its file and checks what the file holds afterwards.
    // On failure the last good file is put back, `changes` are kept to be saved
    // later, and false is returned.
    bool commit(QSettings& settings, const QList<Change>& changes);

    // Keeps a change that could not even be tried, to be saved later.
    void refuse(const QString& file, const Change& change);

    Trouble trouble() const;
    // The folder of the file that has the trouble (or of the default store).
    QString troubleFolder() const;
    // Whether changes wait to be saved.
    bool hasPending() const;

    static QString goodCopyOf(const QString& file);

    // Tries the waiting changes again now (the retry timer does the same).
    bool retryNow();
    void setRetryInterval(int ms);

    // Test seam: runs after a save was found possible, just before the file
    // is written (a test makes the disk fail there).
    std::function<void()> beforeWrite;

    // Back to a fresh state (tests).
    void reset();

Q_SIGNALS:
    // Once for each spell of trouble, from the first failed or refused save
    // (or from the start-up check) until saves work again.
    void troubleBegan(SettingsGuard::Trouble trouble, const QString& folder);
    // Saves work again and what waited has been saved.
    void troubleEnded();

private:
    SettingsGuard();

    // Probe the folder of `file`; on failure the trouble kind.
    static Trouble probe(const QString& file);
    // Whether `file` on disk holds exactly `expected` (key to value text).
    static bool fileHolds(const QString& file, const QHash<QString, QString>& expected);
    static QHash<QString, QString> snapshot(QSettings& settings);
    // Opens `file` as it is on disk (through a second name of it) for `use`;
    // false when no second name can be made.
    static bool readBack(const QString& file, const std::function<void(QSettings&)>& use);
    // Puts the keys of `changes` in `settings` back to what `file` holds.
    static void revertToDisk(QSettings& settings, const QString& file, const QList<Change>& changes);
    static bool replaceByLink(const QString& from, const QString& to);
    // Whether two names lead to one file (the good copy is a second name).
    static bool sameFile(const QString& a, const QString& b);
    void setTrouble(Trouble trouble, const QString& file);
    void clearTrouble();
    void keep(const QString& file, const Change& change);
    void scheduleRetry();

    mutable QMutex m_mutex;
    Trouble m_trouble = Trouble::None;
    QString m_folder;
    // Waiting changes by file, in the order they were made (one per key).
    QHash<QString, QList<Change>> m_pending;
    QTimer* m_retry = nullptr;
};
