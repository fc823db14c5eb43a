#pragma once

#include <QString>

// Short texts for the song lists' secondary column: compact play counts and
// relative upload times, in the current interface language. GUI thread.

// 9999 -> "9999", 15000 -> "1.5万", 100000000 -> "1.0亿"; "" below 0.
QString formatCompactCount(int count);

// tr("playCountFmt") with the compact count; "—" below 0.
QString formatPlayCountText(int count);

// How long ago an upload (milliseconds since the epoch, UTC) was; "—" below 1.
QString formatRelativeUploadTime(long long uploadMs);
// The same against a given "now", for callers and tests that pin the clock.
QString formatRelativeUploadTime(long long uploadMs, long long nowMs);

// A playback position or duration as "m:ss": minutes unpadded, seconds two
// digits, negative times as "0:00" (65000 -> "1:05", 3725000 -> "62:05").
QString formatPlaybackTime(long long ms);
