#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>

class PlaylistDatabase;
class QThread;
class ShuffleBag;

// Keeps the shuffle state in the queue state table so that it survives a
// kill right after any step, at a cost on the GUI thread that does not grow
// with the queue.
//
// The full saved form (ShuffleBag::serialize() with an "id" member in front)
// lives in one of two slots, "shuffleState" and "shuffleState.1". After every
// change a small journal, "shuffleJournal", is written at once: it names the
// slot and id of its base and says how the bag and the recent keys differ
// from it (keys dropped from the front, keys kept, new keys, keys kept at the
// end; new keys that the base bag holds are written as its indices). When the
// journal has grown, the full form is written by a worker thread on its own
// connection into the other slot; once it is there the journal is rewritten
// against it, and only then may the old slot be written again. A kill at any
// moment leaves a journal whose base is intact.
//
// A saved form without journal (as written before the journal existed) reads
// as it is. GUI thread only, apart from the worker it owns.
class ShuffleStateStore : public QObject
{
    Q_OBJECT
public:
    explicit ShuffleStateStore(const ShuffleBag* bag, QObject* parent = nullptr);
    ~ShuffleStateStore() override;

    static const QString& journalKey();
    static const QString& slotKey(int slot);

    // Reads the stored state into `bag` (unchanged when nothing usable is
    // stored) and takes the slot it came from as the base of the journal.
    void load(ShuffleBag& bag);
    // Makes the bag's current state durable before returning.
    void save();
    // The table was emptied: the next save writes the full form at once.
    void forget();

    // Beyond this many characters the journal costs more than a step should,
    // and the full form is written again (on the worker).
    void setJournalLimit(qsizetype chars) { m_journalLimit = chars; }

    // A full form is being written by the worker.
    bool writingFullForm() const { return m_inFlight.active; }
    // Blocks until the worker has written what it was given.
    void waitForWorker();

    // Size in characters of the last journal written, and what the last
    // save() cost on the calling thread (for the benchmark).
    qsizetype lastJournalSize() const { return m_lastJournal.size(); }
    qint64 lastSaveNs() const { return m_lastSaveNs; }
    int fullWrites() const { return m_fullWrites; }

    // The journal of `now` against a base (exposed for tests).
    struct Base
    {
        int slot = -1;
        QString id;
        QList<QString> bag;
        QList<QString> recent;
    };
    // Gives the index of each key in the base bag; asked only when many keys are new.
    using IndexOfBase = std::function<const QHash<QString, int>*()>;
    static QString journalText(const Base& base, const IndexOfBase& indexOfBase, int cursor,
                               const QList<QString>& bag, const QList<QString>& recent,
                               QString* bagPart = nullptr);
    // Applies a journal to its base; false (and nothing changed) when it does
    // not fit the base.
    static bool applyJournal(const QString& journal, const Base& base, QList<QString>& bag, qint64& cursor,
                             QList<QString>& recent);

private:
    void writeFullNow();
    void startFullWrite();
    void onFullWritten(quint64 epoch, const QString& id, bool ok);
    void writeJournal();
    const QHash<QString, int>* baseIndex();

    const ShuffleBag* m_bag;
    Base m_base;
    QHash<QString, int> m_baseIndex;
    bool m_baseIndexBuilt = false;
    quint64 m_epoch = 0;
    QString m_lastJournal;
    // The bag part of the last journal, while base and bag are the same.
    QString m_bagPart;
    QString m_bagPartBase;
    QList<QString> m_bagPartOf;
    qsizetype m_journalLimit = 8192;
    qint64 m_lastSaveNs = 0;
    int m_fullWrites = 0;

    struct InFlight
    {
        bool active = false;
        int slot = -1;
        QString id;
        quint64 epoch = 0;
        QList<QString> bag;
        QList<QString> recent;
    };
    InFlight m_inFlight;

    QThread* m_thread = nullptr;
    QObject* m_worker = nullptr; // lives in m_thread
    QString m_connectionName;
};
