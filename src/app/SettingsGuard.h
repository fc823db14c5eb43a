#pragma once

#include <QHash>
#include <QList>
#include <QMutex>
#include <QRecursiveMutex>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>

class QTimer;

// The one writer of a settings file (reached through AppSettings). Nothing
// else ever writes it: every other settings object only reads, and no change
// waits in Qt's shared in-process store, where any settings object made
// later would write it out unchecked.
//
// A save reads what the file holds now (another copy of the program may have
// saved meanwhile: its whole file is merged, never reverted; a cut one counts
// as lost and the good copy stands in), applies the changes, writes the
// result to a temporary file beside the file with every write, the flush and
// the fsync checked, reads it back, and renames it over the file. A whole
// file ends with a mark that gives its length, so a cut one is told from
// another writer's whole one. The last saved file is kept as a good copy
// ("<file>.good", a copy of its own) that start-up puts back when the file
// was damaged while the program was away.
//
// A settings file that is a symbolic link stays one: its target is what is
// written, guarded and judged. While the file cannot be saved (a read-only
// folder or file, or a full disk) changes are refused and kept, retried on a
// growing interval, and the trouble is announced once.
class SettingsGuard : public QObject
{
    Q_OBJECT

public:
    enum class Trouble
    {
        None,
        NotWritable, // the file or its folder refuses writes (read-only, no permission)
        NoSpace,     // the disk (or a size limit) takes no more bytes
    };
    Q_ENUM(Trouble)

    // One change to a key: a new value, or its removal (with every key
    // below it; an empty key removes everything).
    struct Change
    {
        QString key;
        QVariant value;
        bool remove = false;
    };

    static constexpr int kFirstRetryMs = 5000;
    static constexpr int kLongestRetryMs = 10 * 60 * 1000;

    static SettingsGuard* instance();

    // At start, before anything reads the settings: leftovers of saves that
    // were cut short are removed; a file that is empty, does not parse, or
    // was cut (it lacks keys its good copy holds) is put back from the good
    // copy (true); a missing one stays missing; a sound file becomes the good
    // copy; and whether the file takes a save is checked (trouble() tells).
    bool recoverAtStart(const QString& file);

    // Whether `file` takes a save now: it (or its link's target) is writable
    // and a scratch file the size of a save can be written beside it.
    // Failing, the trouble is recorded.
    bool canSave(const QString& file);
    // The same for the default settings store.
    bool canSave();

    // Applies `changes` (and those still waiting) to what `file` holds and
    // saves the result. On failure the file stays as it was, the changes are
    // kept to be saved later, and false is returned.
    bool commit(const QString& file, const QList<Change>& changes);

    // Keeps a change that could not even be tried, to be saved later.
    void refuse(const QString& file, const Change& change);

    Trouble trouble() const;
    // The folder of the file that has the trouble (or of the default store).
    QString troubleFolder() const;
    // Whether changes wait to be saved.
    bool hasPending() const;

    // What is written for `file`: the file itself, or the target of a link.
    static QString targetOf(const QString& file);
    // The good copy: beside the target when its folder takes files, else
    // beside the link.
    static QString goodCopyOf(const QString& file);
    // What `file` holds when it is whole: parsed, and either ending with the
    // mark of a whole save or (a file written by hand or an older version)
    // holding every key of the good copy. False when it is cut or unreadable.
    static bool readWhole(const QString& file, QVariantMap* values);

    // Tries the waiting changes again now (the retry timer does the same).
    // Each failed try doubles the wait before the next, up to kLongestRetryMs.
    bool retryNow();
    void setRetryInterval(int ms);
    int retryInterval() const;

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

    struct Contents
    {
        bool exists = false;
        bool readable = false; // read and parsed (with or without a format error)
        bool parsed = false; // read without a format error
        bool marked = false; // ends with the mark of a whole save
        bool lineEnd = false; // empty, or ends at the end of a line
        QVariantMap values;
    };

    static Contents read(const QString& path);
    // Probe the target of `file`; on failure the trouble kind.
    static Trouble probe(const QString& file);
    // Writes `bytes` to `target` by the safe road; 0 or the errno that stopped it.
    static int write(const QString& target, const QByteArray& bytes);
    // Makes `to` a copy of `from` of its own (a second name of the same file
    // would be emptied with it); a second name when no copy can be written.
    static bool copyOver(const QString& from, const QString& to);
    static bool replaceByLink(const QString& from, const QString& to);
    static void removeLeftovers(const QString& file);
    void setTrouble(Trouble trouble, const QString& file, const QString& why = QString());
    void clearTrouble();
    void keep(const QString& file, const Change& change);
    void scheduleRetry();

    mutable QMutex m_mutex;
    // One save at a time in this process (another copy is kept out by a lock
    // on a file beside the settings).
    QRecursiveMutex m_saveMutex;
    Trouble m_trouble = Trouble::None;
    QString m_folder;
    // Waiting changes by file, in the order they were made (one per key).
    QHash<QString, QList<Change>> m_pending;
    QTimer* m_retry = nullptr;
    int m_firstRetryMs = kFirstRetryMs;
};
