#pragma once

#include <QString>
#include <QtGlobal>

// Lyrics stored inside a local audio file: the unsynchronised-lyrics frame of
// an ID3v2 tag at the start of the file ("USLT", "ULT" in version 2.2), else the
// "LYRICS" or "UNSYNCEDLYRICS" Vorbis comment of a FLAC file. Read without a
// tagging library, on a reader thread (LocalFileReads), never on the GUI
// thread; every read is bounded: frames and metadata blocks other than
// lyrics are skipped by seeking, never read.
namespace EmbeddedLyrics {

// Larger ID3 tags are not looked at.
inline constexpr qint64 kMaxId3TagSize = 52428800; // 50 MiB
// FLAC metadata blocks visited before giving up.
inline constexpr int kMaxFlacBlocks = 64;

// The trimmed lyrics text, or an empty string when the path is no readable
// regular file or holds no usable lyrics. Never logs.
QString readEmbeddedLyricsText(const QString& path);

} // namespace EmbeddedLyrics
