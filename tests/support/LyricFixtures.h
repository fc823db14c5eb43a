#pragma once

#include <QString>

// Lyric texts for tests and benchmarks.
class LyricFixtures
{
public:
    LyricFixtures() = delete;

    // One LRC line: `tags` time tags a second apart from 0:00 ("[mm:ss.00]"),
    // then `chars` characters of words ("la la la ..."), no line feed. Such
    // a line gives `tags` lines that all share one text.
    static QString longLineUnderTags(int tags, int chars);
    // `chars` characters of words without any time tag or line feed.
    static QString untimedWords(int chars);
};
