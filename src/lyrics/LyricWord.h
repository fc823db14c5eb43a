#pragma once

#include <QString>
#include <QtGlobal>

// One timed word of a lyric line. Times are milliseconds from the start of the
// track; the text is shown as it is, spacing included.
struct LyricWord
{
    qint64 startMs = 0;
    qint64 endMs = 0;
    QString text;

    friend bool operator==(const LyricWord&, const LyricWord&) = default;
};
