#pragma once

#include <QList>
#include <QSet>
#include <QString>

class QRandomGenerator64;

// Orders the play queue in "random" mode: every track key of the queue is
// dealt once per cycle in shuffled order; recent keys let "previous" walk
// back; direct picks count as played; tracks that join or leave mid-cycle are
// followed without restarting the cycle. Works on track keys only.
// A plain value type, used on the GUI thread only.
class ShuffleBag
{
public:
    ShuffleBag() = default;

    // The random source; nullptr (the default) is the process-wide generator.
    // The generator must outlive the bag and its copies.
    void setRandomGenerator(QRandomGenerator64* generator) { m_random = generator; }

    void syncPool(const QList<QString>& pool);
    void newCycle(const QList<QString>& pool);
    QString commitNext(const QList<QString>& pool);
    QString peekNext(const QList<QString>& pool);
    void ensureCycle(const QList<QString>& pool);
    // Bag index of the first pending key in `keys`; not below the bag length when none.
    int nextValidIndex(const QSet<QString>& keys);
    QString previous(const QList<QString>& pool);
    void onUserPicked(const QString& key, const QList<QString>& pool);
    void pushRecent(const QString& key);
    void trimRecent();
    void removePending(const QString& key);
    void insertPendingAtCursor(const QString& key);
    void reset();

    QString serialize() const;
    void restore(const QString& text);
    // What restore() does with the members of a saved form.
    void setState(const QList<QString>& bag, qint64 cursor, const QList<QString>& recent);
    // Appends `text` as a JSON string the way the saved form writes keys: a
    // lone surrogate as a six-character escape, so the text survives UTF-8.
    static void appendJsonString(QString& out, const QString& text);

    int pendingCount() const;
    QList<QString> pendingKeys() const;
    int cursor() const { return m_cursor; }
    const QList<QString>& bag() const { return m_bag; }
    const QList<QString>& recent() const { return m_recent; }

    static QString signatureOf(const QList<QString>& pool);

private:
    static QString signatureOfSet(const QSet<QString>& keys);
    static QSet<QString> keySet(const QList<QString>& pool);
    int recentCap() const;
    void shuffle(QList<QString>& keys);
    quint32 bounded32(quint32 n);
    quint64 bounded64(quint64 n);
    void prepare(const QList<QString>& pool);

    QList<QString> m_bag;
    int m_cursor = 0;
    QList<QString> m_recent;
    QString m_signature;
    bool m_hasSignature = false;
    int m_poolSize = 0;

    // The pool seen by the last syncPool and its set of keys. A pool that
    // shares its data with the stored one is that same pool, so repeated calls
    // with the queue's unchanged pool skip hashing every key.
    QList<QString> m_lastPool;
    QSet<QString> m_poolSet;

    QRandomGenerator64* m_random = nullptr;
};
