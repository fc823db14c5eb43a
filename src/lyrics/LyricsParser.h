#pragma once

#include "lyrics/LyricLine.h"

#include <QList>
#include <QString>
#include <QVariantMap>

// Turns the service's lyrics and LRC text into timed lines. The functions never
// fail: input they cannot use gives fewer lines or none. Every list comes back
// sorted by start; lines that start together keep their source order.
namespace LyricsParser {

// Bounds against hostile input: lines beyond the first kMaxLines of a list are
// dropped; a line's text, translation and romanization keep their first
// kMaxLineChars characters, and its words together as many, so a line has at
// most kMaxWordsPerLine words. A sung line is far shorter, and a longer one
// would not fit on any screen.
inline constexpr int kMaxLines = 10000;
inline constexpr int kMaxLineChars = 500;
inline constexpr int kMaxWordsPerLine = kMaxLineChars; // a word holds at least one character

// The first `maxChars` UTF-16 units of the text, one fewer where the cut would
// split a surrogate pair; the text itself (shared, not copied) when it is
// short enough.
QString capText(const QString& text, qsizetype maxChars = kMaxLineChars);

// The "data" object of the service's track record: its "lyricsRich" lines when
// they give at least one line, else its "lyrics" LRC text.
QList<LyricLine> parsePayload(const QVariantMap& payload);

// LRC text: one line per time tag, a following {"..."} line as translation.
QList<LyricLine> parseLrc(const QString& text);

// The index of the current word of the line at positionMs, or -1 before the
// first word or when the line has no words.
int wordIndexAt(const LyricLine& line, qint64 positionMs);

// The desktop lyric text of the lines, in list order: "[m:ss.cc]text" per line
// and "[m:ss.cc]=translation" after a line with a translation, each ending in a
// line feed. The desktop lyrics window reads it back. At most the first
// kMaxLines lines are written, each text and translation cut to kMaxLineChars.
QString toDesktopLyricText(const QList<LyricLine>& lines);

} // namespace LyricsParser
