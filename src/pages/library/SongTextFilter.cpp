#include "pages/library/SongTextFilter.h"

#include <QStringMatcher>

// Qt's case-insensitive search compares the simple case folding of each
// character, one character to one: folding the texts and the query once and
// comparing exactly finds the same songs.

namespace {

// The simple case folding of `text`, one UTF-16 unit (or surrogate pair) to
// one, as QString::toCaseFolded gives it, with the plain ASCII letters done
// without a table lookup; a text with nothing to fold is shared, not copied.
QString folded(const QString& text)
{
    const char16_t* begin = reinterpret_cast<const char16_t*>(text.constData());
    const qsizetype size = text.size();
    qsizetype i = 0;
    while (i < size && begin[i] < 0x80 && !(begin[i] >= u'A' && begin[i] <= u'Z'))
        ++i;
    if (i == size)
        return text;
    QString out = text;
    char16_t* d = reinterpret_cast<char16_t*>(out.data());
    for (; i < size; ++i) {
        const char16_t c = d[i];
        if (c < 0x80) {
            if (c >= u'A' && c <= u'Z')
                d[i] = char16_t(c + (u'a' - u'A'));
        } else if (QChar::isHighSurrogate(c) && i + 1 < size && QChar::isLowSurrogate(d[i + 1])) {
            const char32_t f = QChar::toCaseFolded(QChar::surrogateToUcs4(c, d[i + 1]));
            d[i] = QChar::highSurrogate(f);
            d[i + 1] = QChar::lowSurrogate(f);
            ++i;
        } else {
            d[i] = QChar::toCaseFolded(c);
        }
    }
    return out;
}

} // namespace

bool SongTextFilter::matches(const MusicInfo& song, const QString& trimmedQuery)
{
    return song.title.contains(trimmedQuery, Qt::CaseInsensitive)
        || song.artist.contains(trimmedQuery, Qt::CaseInsensitive)
        || song.album.contains(trimmedQuery, Qt::CaseInsensitive);
}

QList<MusicInfo> SongTextFilter::apply(const QList<MusicInfo>& songs, const QString& query)
{
    const QString trimmed = query.trimmed();
    if (trimmed.isEmpty())
        return songs;
    prepare(songs);
    // The query's skip table is built once for all the texts.
    const QStringMatcher needle(folded(trimmed), Qt::CaseSensitive);
    QList<MusicInfo> kept;
    for (qsizetype i = 0; i < m_folded.size(); ++i) {
        const FoldedSong& folded = m_folded.at(i);
        if (needle.indexIn(folded.title) >= 0 || needle.indexIn(folded.artist) >= 0
            || needle.indexIn(folded.album) >= 0)
            kept.append(songs.at(i));
    }
    return kept;
}

void SongTextFilter::prepare(const QList<MusicInfo>& songs)
{
    if (!m_songs.isSharedWith(songs) || m_folded.size() != songs.size())
        fold(songs);
}

void SongTextFilter::clear()
{
    m_songs = QList<MusicInfo>();
    m_folded = QList<FoldedSong>();
}

void SongTextFilter::fold(const QList<MusicInfo>& songs)
{
    ++m_folds;
    m_songs = songs;
    m_folded.clear();
    m_folded.reserve(songs.size());
    for (const MusicInfo& song : songs)
        m_folded.append({folded(song.title), folded(song.artist), folded(song.album)});
}
