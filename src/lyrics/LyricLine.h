#pragma once

#include "lyrics/LyricWord.h"

#include <QList>
#include <QString>
#include <QtGlobal>

// One timed lyric line as every part of the program carries it. endMs is 0 when
// the source gives no end (LRC never does); words is empty without word timing.
struct LyricLine
{
    qint64 startMs = 0;
    qint64 endMs = 0;
    QString text;
    QString translation;
    QString romanization;
    QList<LyricWord> words;
    bool background = false;

    friend bool operator==(const LyricLine&, const LyricLine&) = default;
};
