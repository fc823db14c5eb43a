/*
 * Saves the shuffle bag as a full form in one of two slots plus a small journal, which holds the
 * cursor and the differences from the full form it names by slot and id. save() normally rewrites
 * only the journal. Once that grows past m_journalLimit, a worker thread writes a new full form
 * into the other slot, and onFullWritten() then makes it the base of the next journal. Until that
 * journal is stored, the old one and its slot stay untouched, so load() finds a matching pair.
 * m_base, m_inFlight and m_epoch are handled on the store's own thread.
 */
#include "playback/ShuffleStateStore.h"

#include "library/PlaylistDatabase.h"
#include "playback/ShuffleBag.h"

#include <QCoreApplication>
#include <QDebug>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

#include <algorithm>
#include <functional>
#include <utility>

namespace {

// From this many new keys on, keys of the base bag are written as indices.
constexpr qsizetype kIndexFrom = 16;
// Ample for newId(), whose 48 bits take at most ten digits in base 36.
constexpr int kMaxIdLength = 32;

// Describes one list by its differences from another. From base a, b, c, d to b, x, d it is drop
// 1, keep 1, tail 1 and the new key x at now[1, 2), which the journal stores as [1,1,1,["x"]].
struct Diff
{
    qsizetype drop = 0; // keys of the base dropped from its front
    qsizetype keep = 0; // then kept
    qsizetype tail = 0; // base keys kept at the end
    qsizetype from = 0; // new keys: now[from, to)
    qsizetype to = 0;
};

bool sameKey(const QString& a, const QString& b)
{
    if (a.size() != b.size())
        return false;
    return a.constData() == b.constData() || a == b;
}

// `now` as base[drop, drop + keep) + now[from, to) + the last `tail` keys of base.
Diff diffOf(const QList<QString>& base, const QList<QString>& now)
{
    Diff d;
    if (base.constData() == now.constData() && base.size() == now.size()) {
        d.keep = base.size();
        d.from = d.to = now.size();
        return d;
    }
    // A history trimmed at its front starts with a later key of the base; finding that key lets
    // the rest still match. If it is not found, drop stays 0.
    if (!now.isEmpty() && !base.isEmpty() && !sameKey(base.at(0), now.at(0))) {
        for (qsizetype i = 1; i < base.size(); ++i) {
            if (sameKey(base.at(i), now.at(0))) {
                d.drop = i;
                break;
            }
        }
    }
    const qsizetype common = std::min(base.size() - d.drop, now.size());
    while (d.keep < common && sameKey(base.at(d.drop + d.keep), now.at(d.keep)))
        ++d.keep;
    const qsizetype baseRest = base.size() - d.drop - d.keep;
    const qsizetype nowRest = now.size() - d.keep;
    // Keeps the tail from claiming keys already counted in keep: from a, a to a, the single key is
    // kept and the tail is 0.
    const qsizetype limit = std::min(baseRest, nowRest);
    while (d.tail < limit && sameKey(base.at(base.size() - 1 - d.tail), now.at(now.size() - 1 - d.tail)))
        ++d.tail;
    d.from = d.keep;
    d.to = now.size() - d.tail;
    return d;
}

void appendDiff(QString& out, const Diff& d, const QList<QString>& now, const QHash<QString, int>* index)
{
    out += QLatin1Char('[');
    out += QString::number(d.drop);
    out += QLatin1Char(',');
    out += QString::number(d.keep);
    out += QLatin1Char(',');
    out += QString::number(d.tail);
    out += QLatin1String(",[");
    for (qsizetype i = d.from; i < d.to; ++i) {
        if (i > d.from)
            out += QLatin1Char(',');
        const int at = index ? index->value(now.at(i), -1) : -1;
        if (at >= 0)
            out += QString::number(at);
        else
            ShuffleBag::appendJsonString(out, now.at(i));
    }
    out += QLatin1String("]]");
}

bool integralAtLeastZero(const QJsonValue& v, qint64& out)
{
    if (!v.isDouble())
        return false;
    const double d = v.toDouble();
    // The first test is negated so that NaN fails too. Whole numbers up to 1e15 are exact in a
    // double, so the conversion to qint64 loses nothing.
    if (!(d >= 0) || d > 1e15 || d != double(qint64(d)))
        return false;
    out = qint64(d);
    return true;
}

// Reverses diffOf() from the stored text. A number among the new keys is an index into dictionary,
// a string is the key itself. Counts that overrun the base or an index out of range fail the whole
// diff, and out is then left as it was.
bool applyDiff(const QJsonValue& value, const QList<QString>& base, const QList<QString>& dictionary,
               QList<QString>& out)
{
    const QJsonArray a = value.toArray();
    qint64 drop = 0;
    qint64 keep = 0;
    qint64 tail = 0;
    if (a.size() != 4 || !integralAtLeastZero(a.at(0), drop) || !integralAtLeastZero(a.at(1), keep)
        || !integralAtLeastZero(a.at(2), tail) || !a.at(3).isArray())
        return false;
    if (drop > base.size() || keep > base.size() - drop || tail > base.size() - drop - keep)
        return false;
    const QJsonArray middle = a.at(3).toArray();
    QList<QString> result = base.mid(drop, keep);
    result.reserve(keep + middle.size() + tail);
    for (const QJsonValue& v : middle) {
        qint64 at = 0;
        if (v.isString()) {
            result.append(v.toString());
        } else if (integralAtLeastZero(v, at) && at < dictionary.size()) {
            result.append(dictionary.at(at));
        } else {
            return false;
        }
    }
    result.append(base.mid(base.size() - tail, tail));
    out = std::move(result);
    return true;
}

QString baseName(int slot, const QString& id)
{
    return QString::number(slot) + QLatin1Char(':') + id;
}

// The id a saved form starts with; empty for one written without.
QString idOf(const QString& text)
{
    // Comparing text is enough, with no JSON parsing: withId() puts the id first, and the digits
    // and letters of newId() need no escaping.
    static const QLatin1String head("{\"id\":\"");
    if (!text.startsWith(head))
        return QString();
    const qsizetype end = text.indexOf(QLatin1Char('"'), head.size());
    if (end < 0 || end - head.size() > kMaxIdLength)
        return QString();
    return text.mid(head.size(), end - head.size());
}

// Replaces the opening brace, so {"bag":... becomes {"id":"k3","bag":... for the id k3.
// ShuffleBag::restore() reads members by name and passes over the id.
QString withId(const QString& serialized, const QString& id)
{
    return QStringLiteral("{\"id\":\"") + id + QStringLiteral("\",") + serialized.mid(1);
}

QString newId()
{
    return QString::number(QRandomGenerator::global()->generate64() & 0xffffffffffffULL, 36);
}

bool isObjectText(const QString& text)
{
    return !text.trimmed().isEmpty() && QJsonDocument::fromJson(text.toUtf8()).isObject();
}

PlaylistDatabase* store()
{
    return PlaylistDatabase::instance();
}

// On the worker thread: the worker's own connection to the database at `path`.
QSqlDatabase workerConnection(const QString& name, const QString& path)
{
    if (QSqlDatabase::contains(name)) {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        if (db.databaseName() == path && db.isOpen())
            return db;
        db.close();
        // The handle has to let go of the connection first, since removeDatabase() warns about one
        // still in use.
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(path);
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    if (db.open()) {
        // SQLite keeps this setting per connection, so each newly opened one needs it.
        QSqlQuery pragma(db);
        pragma.exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
    }
    return db;
}

} // namespace

ShuffleStateStore::ShuffleStateStore(const ShuffleBag* bag, QObject* parent)
    : QObject(parent)
    , m_bag(bag)
{
}

ShuffleStateStore::~ShuffleStateStore()
{
    if (!m_thread)
        return;
    // The connection has to be closed on the thread that opened it. The blocking call runs after
    // the writes queued before it, so those finish first. A result they post to this object is no
    // longer delivered; the stored journal then still names the old base, and load() uses that.
    const QString name = m_connectionName;
    QMetaObject::invokeMethod(
        m_worker,
        [name] {
            if (!QSqlDatabase::contains(name))
                return;
            QSqlDatabase::database(name, false).close();
            QSqlDatabase::removeDatabase(name);
        },
        Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
}

const QString& ShuffleStateStore::journalKey()
{
    static const QString key = QStringLiteral("shuffleJournal");
    return key;
}

const QString& ShuffleStateStore::slotKey(int slot)
{
    static const QString keys[2] = {QStringLiteral("shuffleState"), QStringLiteral("shuffleState.1")};
    return keys[slot == 1 ? 1 : 0];
}

// Writes the journal for a bag and history against base. A non-empty bagPart is used unchecked, so
// the caller must clear it when the base or the bag changes. indexOfBase is called only from
// kIndexFrom new keys on, because building the index hashes the whole base bag.
QString ShuffleStateStore::journalText(const Base& base, const IndexOfBase& indexOfBase, int cursor,
                                       const QList<QString>& bag, const QList<QString>& recent, QString* bagPart)
{
    // Between a new cycle and the next full form the bag part is large but
    // rarely changes: the caller may keep it and hand it back.
    const bool reuse = bagPart && !bagPart->isEmpty();
    const Diff bagDiff = reuse ? Diff() : diffOf(base.bag, bag);
    const Diff recentDiff = diffOf(base.recent, recent);
    const qsizetype newKeys = bagDiff.to - bagDiff.from + recentDiff.to - recentDiff.from;
    const QHash<QString, int>* index = newKeys >= kIndexFrom && indexOfBase ? indexOfBase() : nullptr;
    QString out;
    out.reserve(96 + (reuse ? bagPart->size() : 0) + 24 * newKeys);
    out += QLatin1String("{\"base\":\"");
    out += baseName(base.slot, base.id);
    out += QLatin1String("\",\"cursor\":");
    out += QString::number(cursor);
    out += QLatin1String(",\"bag\":");
    if (reuse) {
        out += *bagPart;
    } else {
        const qsizetype from = out.size();
        appendDiff(out, bagDiff, bag, index);
        if (bagPart)
            *bagPart = out.mid(from);
    }
    out += QLatin1String(",\"recent\":");
    appendDiff(out, recentDiff, recent, index);
    out += QLatin1Char('}');
    return out;
}

// Leaves the three outputs alone unless the journal names this base and all its parts are valid.
// New keys of both lists are looked up in the base bag, as journalText() wrote them.
bool ShuffleStateStore::applyJournal(const QString& journal, const Base& base, QList<QString>& bag,
                                     qint64& cursor, QList<QString>& recent)
{
    const QJsonDocument doc = QJsonDocument::fromJson(journal.toUtf8());
    if (!doc.isObject())
        return false;
    const QJsonObject o = doc.object();
    if (o.value(QLatin1String("base")).toString() != baseName(base.slot, base.id))
        return false;
    QList<QString> newBag;
    QList<QString> newRecent;
    qint64 newCursor = 0;
    if (!integralAtLeastZero(o.value(QLatin1String("cursor")), newCursor)
        || !applyDiff(o.value(QLatin1String("bag")), base.bag, base.bag, newBag)
        || !applyDiff(o.value(QLatin1String("recent")), base.recent, base.bag, newRecent))
        return false;
    bag = std::move(newBag);
    recent = std::move(newRecent);
    cursor = newCursor;
    return true;
}

void ShuffleStateStore::load(ShuffleBag& bag)
{
    m_base = Base();
    m_baseIndex.clear();
    m_baseIndexBuilt = false;

    const QString texts[2] = {store()->getQueueStateValue(slotKey(0), QString()),
                              store()->getQueueStateValue(slotKey(1), QString())};
    const QString journal = store()->getQueueStateValue(journalKey(), QString());
    const QString named = QJsonDocument::fromJson(journal.toUtf8()).object().value(QLatin1String("base")).toString();
    for (int slot = 0; slot < 2; ++slot) {
        const QString id = idOf(texts[slot]);
        if (named != baseName(slot, id) || !isObjectText(texts[slot]))
            continue;
        ShuffleBag saved;
        saved.restore(texts[slot]);
        const Base base{slot, id, saved.bag(), saved.recent()};
        QList<QString> keys;
        QList<QString> recent;
        qint64 cursor = 0;
        if (applyJournal(journal, base, keys, cursor, recent)) {
            bag.setState(keys, cursor, recent);
            m_base = base;
            return;
        }
    }
    // No journal that fits: a saved form as it is.
    for (int slot = 0; slot < 2; ++slot) {
        if (!isObjectText(texts[slot]))
            continue;
        bag.restore(texts[slot]);
        // A form without an id still works as a base: in slot 0 its name is "0:", and the next
        // load() derives the same name from the text. If neither slot is usable, the slot stays
        // negative and the next save() writes a full form.
        m_base = Base{slot, idOf(texts[slot]), bag.bag(), bag.recent()};
        return;
    }
}

void ShuffleStateStore::save()
{
    QElapsedTimer timer;
    timer.start();
    if (m_base.slot < 0) {
        writeFullNow();
    } else {
        writeJournal();
        // While a full form is being written the journal may grow past the limit; a second write
        // is not started.
        if (!m_inFlight.active && m_lastJournal.size() > m_journalLimit)
            startFullWrite();
    }
    m_lastSaveNs = timer.nsecsElapsed();
}

// Makes the next save() write a full form. The new epoch lets onFullWritten() discard a write
// begun earlier, while m_inFlight stays set so that writeFullNow() keeps out of its slot.
void ShuffleStateStore::forget()
{
    ++m_epoch;
    m_base = Base();
    m_baseIndex.clear();
    m_baseIndexBuilt = false;
}

const QHash<QString, int>* ShuffleStateStore::baseIndex()
{
    if (!m_baseIndexBuilt) {
        m_baseIndex.clear();
        m_baseIndex.reserve(m_base.bag.size());
        for (int i = 0; i < m_base.bag.size(); ++i)
            m_baseIndex.insert(m_base.bag.at(i), i); // of a repeated key, any index will do
        m_baseIndexBuilt = true;
    }
    return &m_baseIndex;
}

void ShuffleStateStore::writeJournal()
{
    const QList<QString>& bag = m_bag->bag();
    // Holding a copy of the bag makes any change to it detach, so the same
    // data means the same keys.
    if (m_bagPartBase != m_base.id || m_bagPartOf.constData() != bag.constData() || m_bagPartOf.size() != bag.size()) {
        m_bagPart.clear();
        m_bagPartBase = m_base.id;
        m_bagPartOf = bag;
    }
    const QString text =
        journalText(m_base, [this] { return baseIndex(); }, m_bag->cursor(), bag, m_bag->recent(), &m_bagPart);
    if (text == m_lastJournal)
        return; // nothing changed since
    store()->setQueueStateValue(journalKey(), text);
    m_lastJournal = text;
}

void ShuffleStateStore::writeFullNow()
{
    // Never the slot a worker may still write into.
    const int slot = m_inFlight.active ? 1 - m_inFlight.slot : 0;
    const Base base{slot, newId(), m_bag->bag(), m_bag->recent()};
    // The lists are the base's own, so the differences are empty and no index is needed; the
    // journal mainly carries the cursor.
    const QString journal = journalText(base, {}, m_bag->cursor(), m_bag->bag(), m_bag->recent());
    m_baseIndex.clear();
    m_baseIndexBuilt = false;
    m_lastJournal.clear();
    m_base = Base();
    // The form and the journal naming its id are handed over together. m_base is already cleared
    // here, so after a failure the next save() comes back to this method.
    if (!store()->setQueueStateValues({{slotKey(slot), withId(m_bag->serialize(), base.id)}, {journalKey(), journal}}))
        return; // tried again at the next save
    m_base = base;
    m_lastJournal = journal;
    ++m_fullWrites;
}

void ShuffleStateStore::startFullWrite()
{
    if (!m_thread) {
        m_connectionName = QStringLiteral("shuffle-state-%1").arg(quintptr(this), 0, 16);
        m_thread = new QThread(this);
        m_thread->setObjectName(QStringLiteral("ShuffleStateWriter"));
        m_worker = new QObject;
        m_worker->moveToThread(m_thread);
        connect(m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
        m_thread->start();
    }
    // Writes to the slot the current journal does not name, which keeps the current base loadable
    // meanwhile. The bag and history of this moment are kept because they become the next base,
    // whatever changes in between.
    m_inFlight = InFlight{true, 1 - m_base.slot, newId(), m_epoch, m_bag->bag(), m_bag->recent()};

    // Copies share the keys with the bag; the worker only reads them.
    const ShuffleBag copy = *m_bag;
    const QString path = store()->databasePath();
    const QString name = m_connectionName;
    const QString key = slotKey(m_inFlight.slot);
    const QString id = m_inFlight.id;
    const quint64 epoch = m_inFlight.epoch;
    // The closure works on its own copies and uses this object only to post the result; the
    // destructor waits for the closure, so the pointer outlives it.
    QMetaObject::invokeMethod(m_worker, [this, copy, path, name, key, id, epoch] {
        bool ok = false;
        if (!path.isEmpty()) {
            QSqlDatabase db = workerConnection(name, path);
            QSqlQuery q(db);
            q.prepare(QStringLiteral("INSERT OR REPLACE INTO play_queue_state (key, value) VALUES (:key, :value)"));
            q.bindValue(QStringLiteral(":key"), key);
            q.bindValue(QStringLiteral(":value"), withId(copy.serialize(), id));
            ok = db.isOpen() && q.exec();
            if (!ok)
                qWarning() << "Failed to write the shuffle state:" << q.lastError().text();
            // The full form fills the write-ahead log quickly; copying it back
            // here keeps that work (and its sync) off the GUI thread's commits.
            if (ok)
                QSqlQuery(db).exec(QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)"));
        }
        // Posted on failure and for an empty path too, since otherwise m_inFlight would stay
        // active and block later full writes.
        QMetaObject::invokeMethod(this, [this, epoch, id, ok] { onFullWritten(epoch, id, ok); }, Qt::QueuedConnection);
    });
}

void ShuffleStateStore::onFullWritten(quint64 epoch, const QString& id, bool ok)
{
    if (!m_inFlight.active || m_inFlight.id != id)
        return;
    // Cleared before anything else, so that a new write can start below or at the next save().
    const InFlight done = std::exchange(m_inFlight, InFlight());
    // After a failed write the old base and its journal remain in use, and a later save() still
    // over the limit tries again.
    if (!ok || epoch != m_epoch)
        return;
    ++m_fullWrites;
    // The base is the bag as it was when the write began; changes made since then go into the
    // journal written next.
    m_base = Base{done.slot, done.id, done.bag, done.recent};
    m_baseIndex.clear();
    m_baseIndexBuilt = false;
    // Against the new base from here on; only now may the old slot be written.
    writeJournal();
    // Changes made during the write may already have pushed the new journal over the limit.
    if (m_lastJournal.size() > m_journalLimit)
        startFullWrite();
}

// The empty call returns once the worker has run what was queued before it; the posted result is
// then delivered at once, without waiting for the event loop. onFullWritten() may start another
// write, which can still be running on return. Calling this on the worker thread would deadlock.
void ShuffleStateStore::waitForWorker()
{
    if (!m_worker)
        return;
    QMetaObject::invokeMethod(m_worker, [] {}, Qt::BlockingQueuedConnection);
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}
