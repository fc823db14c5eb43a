/*
 * Deals track keys from m_bag, where m_cursor separates the dealt keys from the pending ones.
 * Drawing a key first fits the bag to the caller's pool and opens a new cycle once nothing is
 * pending. commitNext() then moves the cursor on and appends the key to m_recent, whose last entry
 * is the current track; previous() and onUserPicked() change that history and the pending keys
 * together. Bag, cursor and history are saved as JSON text, the pool signature is not.
 */
#include "playback/ShuffleBag.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator64>

#include <algorithm>
#include <bit>
#include <limits>

namespace {

QList<QString> stringsOf(const QJsonValue& value)
{
    QList<QString> out;
    const QJsonArray array = value.toArray();
    out.reserve(array.size());
    for (const QJsonValue& v : array) {
        if (v.isString() && !v.toString().isEmpty())
            out.append(v.toString());
    }
    return out;
}

// The saved form is written by hand: with thousands of local-file keys it is
// rewritten after every step, and building a QJsonDocument for it costs many
// times more than appending the text.
} // namespace

void ShuffleBag::appendJsonString(QString& out, const QString& text)
{
    out += QLatin1Char('"');
    const bool plain = std::none_of(text.cbegin(), text.cend(), [](QChar c) {
        return c.unicode() < 0x20 || c == u'"' || c == u'\\' || c.isSurrogate();
    });
    if (plain) {
        out += text;
        out += QLatin1Char('"');
        return;
    }
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const char16_t u = c.unicode();
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            out += c;
            out += text.at(++i);
        } else if (c.isSurrogate()) {
            // A file name need not be valid UTF-16; written as is, the code
            // unit would not survive the store's UTF-8.
            out += QStringLiteral("\\u%1").arg(int(u), 4, 16, QLatin1Char('0'));
        } else if (u == u'"' || u == u'\\') {
            out += QLatin1Char('\\');
            out += c;
        } else if (u < 0x20) {
            switch (u) {
            case u'\b': out += QLatin1String("\\b"); break;
            case u'\f': out += QLatin1String("\\f"); break;
            case u'\n': out += QLatin1String("\\n"); break;
            case u'\r': out += QLatin1String("\\r"); break;
            case u'\t': out += QLatin1String("\\t"); break;
            default: out += QStringLiteral("\\u%1").arg(int(u), 4, 16, QLatin1Char('0'));
            }
        } else {
            out += c;
        }
    }
    out += QLatin1Char('"');
}

namespace {

void appendJsonArray(QString& out, const QList<QString>& keys)
{
    out += QLatin1Char('[');
    for (qsizetype i = 0; i < keys.size(); ++i) {
        if (i > 0)
            out += QLatin1Char(',');
        ShuffleBag::appendJsonString(out, keys.at(i));
    }
    out += QLatin1Char(']');
}

// Estimates the JSON length as two brackets, plus two quotes and a comma for each key: a and bc
// give 2 + 4 + 5 = 11. Escapes can make the real text longer.
qsizetype textSize(const QList<QString>& keys)
{
    qsizetype n = 2;
    for (const QString& k : keys)
        n += k.size() + 3;
    return n;
}

} // namespace

QSet<QString> ShuffleBag::keySet(const QList<QString>& pool)
{
    QSet<QString> set;
    set.reserve(pool.size());
    for (const QString& k : pool) {
        if (!k.isEmpty())
            set.insert(k);
    }
    return set;
}

QString ShuffleBag::signatureOfSet(const QSet<QString>& keys)
{
    // The fold runs over the key hashes in ascending order: a set's own
    // iteration order depends on its capacity and insertion history, and the
    // same keys must always give the same signature.
    QList<quint64> hashes;
    hashes.reserve(keys.size());
    for (const QString& key : keys)
        hashes.append(qHash(key, 0));
    std::sort(hashes.begin(), hashes.end());
    quint64 h = 0;
    for (const quint64 k : hashes)
        h ^= (h << 6) + (h >> 2) + 0x9e3779b97f4a7c15ULL + k;
    return QString::number(keys.size()) + QLatin1Char(':') + QString::number(h);
}

QString ShuffleBag::signatureOf(const QList<QString>& pool)
{
    return signatureOfSet(keySet(pool));
}

// The history limit follows the pool size but stays at 64 or above: a pool of 10 allows 64
// entries, one of 500 allows 500.
int ShuffleBag::recentCap() const
{
    return std::max(64, m_poolSize);
}

// Scales a 32-bit draw to [0, n) by keeping the high half of the product: with n = 10, a draw of
// 0x80000000 gives 5. The qualified call is needed because QRandomGenerator64::generate() returns
// 64 bits.
quint32 ShuffleBag::bounded32(quint32 n)
{
    QRandomGenerator* g = m_random ? m_random : QRandomGenerator64::global();
    const quint32 r = g->QRandomGenerator::generate();
    return quint32((quint64(r) * n) >> 32);
}

// Draws again until the value is below n, which keeps the results equally likely. With n = 5 the
// mask is 7, and 5, 6 and 7 are rejected. n must be at least 1, since with 0 the loop would not
// end.
quint64 ShuffleBag::bounded64(quint64 n)
{
    QRandomGenerator64* g = m_random ? m_random : QRandomGenerator64::global();
    const int width = std::bit_width(n - 1);
    const quint64 mask = width >= 64 ? std::numeric_limits<quint64>::max() : ((quint64(1) << width) - 1);
    quint64 v;
    do {
        v = g->generate() & mask;
    } while (v >= n);
    return v;
}

// Fisher-Yates from the back: position i swaps with a random position from 0 to i, itself
// included, and is then final.
void ShuffleBag::shuffle(QList<QString>& keys)
{
    const qsizetype n = keys.size();
    if (n < 2)
        return;
    for (qsizetype i = n - 1; i >= 1; --i) {
        const qsizetype j = bounded32(quint32(i + 1));
        if (i != j)
            keys.swapItemsAt(i, j);
    }
}

// Follows a changed pool without starting over: pending keys still in the pool keep their order,
// and new ones come after them, shuffled. With bag a, b, c, d, cursor 2 and history a, b, a pool
// of a, b, d, e leaves the bag as d, e and the cursor at 0.
void ShuffleBag::syncPool(const QList<QString>& pool)
{
    if (m_hasSignature && pool.constData() == m_lastPool.constData() && pool.size() == m_lastPool.size())
        return;
    QSet<QString> poolSet = keySet(pool);
    const QString signature = signatureOfSet(poolSet);
    // Stored before the signature check, so that a reordered pool with the same keys takes the
    // pointer shortcut next time.
    m_lastPool = pool;
    if (m_hasSignature && signature == m_signature)
        return;
    m_signature = signature;
    m_hasSignature = true;
    m_poolSize = int(pool.size());
    m_poolSet = std::move(poolSet);

    QList<QString> kept;
    QSet<QString> keptSet;
    for (qsizetype i = std::max(0, m_cursor); i < m_bag.size(); ++i) {
        const QString& k = m_bag.at(i);
        if (m_poolSet.contains(k) && !keptSet.contains(k)) {
            kept.append(k);
            keptSet.insert(k);
        }
    }

    // Keys in the history do not count as new; otherwise those dealt earlier in this cycle, which
    // the rebuilt bag no longer holds, would join it again.
    const QSet<QString> recentSet(m_recent.cbegin(), m_recent.cend());
    QList<QString> joined;
    for (const QString& k : pool) {
        if (k.isEmpty() || keptSet.contains(k) || recentSet.contains(k))
            continue;
        keptSet.insert(k); // also marks it collected
        joined.append(k);
    }
    shuffle(joined);
    kept.append(joined);

    m_bag = std::move(kept);
    m_cursor = 0;
    trimRecent();
}

void ShuffleBag::newCycle(const QList<QString>& pool)
{
    QList<QString> keys;
    QSet<QString> seen;
    for (const QString& k : pool) {
        if (!k.isEmpty() && !seen.contains(k)) {
            seen.insert(k);
            keys.append(k);
        }
    }
    if (keys.isEmpty()) {
        m_bag.clear();
        m_cursor = 0;
        return;
    }
    shuffle(keys);
    // The track now playing never opens the new cycle.
    if (keys.size() >= 2 && !m_recent.isEmpty() && !m_recent.last().isEmpty() && m_recent.last() == keys.first()) {
        // j + 1 runs from 1 to the last index, so the first key does change: of three keys it
        // swaps with index 1 or 2.
        const quint64 j = bounded64(quint64(keys.size() - 1));
        keys.swapItemsAt(0, qsizetype(j + 1));
    }
    m_bag = std::move(keys);
    m_cursor = 0;
}

void ShuffleBag::prepare(const QList<QString>& pool)
{
    syncPool(pool);
    if (m_cursor >= m_bag.size())
        newCycle(pool);
}

QString ShuffleBag::commitNext(const QList<QString>& pool)
{
    if (pool.isEmpty()) {
        m_bag.clear();
        m_cursor = 0;
        return QString();
    }
    prepare(pool);
    const int i = nextValidIndex(m_poolSet);
    if (i < 0 || i >= m_bag.size())
        return QString();
    const QString key = m_bag.at(i);
    m_cursor = i + 1;
    pushRecent(key);
    return key;
}

// Chooses like commitNext() without dealing the key, so a commitNext() right after it with the
// same pool returns the same one. It may still rebuild the bag.
QString ShuffleBag::peekNext(const QList<QString>& pool)
{
    if (pool.isEmpty()) {
        m_bag.clear();
        m_cursor = 0;
        return QString();
    }
    prepare(pool);
    const int i = nextValidIndex(m_poolSet);
    if (i < 0 || i >= m_bag.size())
        return QString();
    return m_bag.at(i);
}

void ShuffleBag::ensureCycle(const QList<QString>& pool)
{
    if (pool.isEmpty()) {
        m_bag.clear();
        m_cursor = 0;
        return;
    }
    prepare(pool);
}

// When no pending key is in the set, a new cycle is dealt from the set itself, replacing the bag,
// and searched once more.
int ShuffleBag::nextValidIndex(const QSet<QString>& keys)
{
    const auto firstFromCursor = [&]() -> int {
        for (qsizetype i = std::max(0, m_cursor); i < m_bag.size(); ++i) {
            if (keys.contains(m_bag.at(i)))
                return int(i);
        }
        return -1;
    };
    const int found = firstFromCursor();
    if (found >= 0)
        return found;
    if (keys.isEmpty())
        return int(m_bag.size());
    newCycle(QList<QString>(keys.cbegin(), keys.cend()));
    const int again = firstFromCursor();
    return again >= 0 ? again : int(m_bag.size());
}

QString ShuffleBag::previous(const QList<QString>& pool)
{
    if (m_recent.size() <= 1)
        return QString();
    // May trim the history, but not below 64 entries, so the size check above still holds for the
    // reads below.
    syncPool(pool);
    const QString current = m_recent.takeLast();
    const QString result = m_recent.last();
    // The key gone back to must not be dealt again this cycle, while the one left goes to the
    // front of the pending keys. With history a, b the result is a, and the next commitNext()
    // gives b if the pool still has it.
    removePending(result);
    insertPendingAtCursor(current);
    return result;
}

void ShuffleBag::onUserPicked(const QString& key, const QList<QString>& pool)
{
    if (key.isEmpty())
        return;
    syncPool(pool);
    // A picked key counts as dealt, so it leaves the pending part even when it is already the
    // current one.
    removePending(key);
    if (!m_recent.isEmpty() && m_recent.last() == key)
        return;
    pushRecent(key);
}

void ShuffleBag::pushRecent(const QString& key)
{
    m_recent.append(key);
    trimRecent();
}

void ShuffleBag::trimRecent()
{
    const qsizetype excess = m_recent.size() - recentCap();
    if (excess > 0)
        m_recent.remove(0, excess);
}

// Erases from the cursor on only: the dealt part keeps its length and the cursor stays valid.
void ShuffleBag::removePending(const QString& key)
{
    const qsizetype from = std::clamp<qsizetype>(m_cursor, 0, m_bag.size());
    const auto pendingBegin = m_bag.begin() + from;
    m_bag.erase(std::remove(pendingBegin, m_bag.end(), key), m_bag.end());
}

void ShuffleBag::insertPendingAtCursor(const QString& key)
{
    const qsizetype p = std::clamp<qsizetype>(m_cursor, 0, m_bag.size());
    if (std::find(m_bag.cbegin() + p, m_bag.cend(), key) == m_bag.cend())
        m_bag.insert(p, key);
}

void ShuffleBag::reset()
{
    m_bag.clear();
    m_cursor = 0;
    m_recent.clear();
    m_signature.clear();
    m_hasSignature = false;
    m_poolSize = 0;
    m_lastPool.clear();
    m_poolSet.clear();
}

QString ShuffleBag::serialize() const
{
    // Members in the order QJsonDocument would write them.
    QString out;
    out.reserve(textSize(m_bag) + textSize(m_recent) + 48);
    out += QLatin1String("{\"bag\":");
    appendJsonArray(out, m_bag);
    out += QLatin1String(",\"cursor\":");
    out += QString::number(m_cursor);
    out += QLatin1String(",\"recent\":");
    appendJsonArray(out, m_recent);
    out += QLatin1Char('}');
    return out;
}

void ShuffleBag::restore(const QString& text)
{
    if (text.trimmed().isEmpty())
        return;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    if (!doc.isObject())
        return;
    const QJsonObject o = doc.object();
    const qint64 cursor = o.value(QStringLiteral("cursor")).toInteger(0);
    setState(stringsOf(o.value(QStringLiteral("bag"))), cursor, stringsOf(o.value(QStringLiteral("recent"))));
}

void ShuffleBag::setState(const QList<QString>& bag, qint64 cursor, const QList<QString>& recent)
{
    m_bag = bag;
    m_recent = recent;
    m_bag.removeAll(QString());
    m_recent.removeAll(QString());
    m_cursor = int(std::clamp<qint64>(cursor, 0, m_bag.size()));
    // Stands in for the pool size until the next syncPool(), so that a long restored history is
    // not trimmed before that.
    m_poolSize = int(std::max(m_bag.size(), m_recent.size()));
    // Sends the next syncPool() past both shortcuts, so the restored keys are matched against the
    // actual pool.
    m_hasSignature = false;
    m_lastPool.clear();
}

int ShuffleBag::pendingCount() const
{
    return std::max(0, int(m_bag.size()) - m_cursor);
}

QList<QString> ShuffleBag::pendingKeys() const
{
    if (m_cursor >= m_bag.size())
        return {};
    return m_bag.mid(std::max(0, m_cursor));
}
