#pragma once

#include "service/MusicInfo.h"

#include <QImage>
#include <QString>

class QMediaMetaData;

// Stateless helpers for audio and playlist files on the user's disk.
namespace LocalMusic {

// How long one metadata probe waits for the framework at most.
constexpr int kProbeTimeoutMs = 1500;

// Cleans a path as it arrives from the command line, the desktop or another
// instance: surrounding blanks and one pair of matching quotes go, "file:"
// addresses become local paths (empty when they name no local file), and the
// result is a cleaned path. Never touches the file system.
QString normalizeOpenPathArgument(QString arg);

// True when the file's suffix is one of the audio or playlist types the
// program opens. The file need not exist.
bool isSupportedLocalAudioFile(const QString& path);

// True when the (any case) suffix is one of the audio types, playlists excluded.
bool isPlayableAudioSuffix(const QString& suffix);

// The audio file to play for `path`: the path itself for an existing audio
// file, the first existing audio entry of an m3u/m3u8/pls list, else empty.
// Reads the list: reader threads only (LocalFileReads).
QString resolveToPlayableLocalPath(const QString& path);

// A negative id derived from the path's characters alone, the same in every
// run: in [-2147483647, -1].
int stableLocalTrackId(const QString& path);

// Saves `image` once per track path as a PNG in the private embedded-cover
// folder, scaled down to the largest size a cover is shown at, and returns
// its "file:" address; empty for a null image or on failure.
QString cacheEmbeddedCover(const QImage& image, const QString& path);

// Reads the file's tags into `metaData` and returns its embedded cover (null
// when it has none). Runs a nested event loop for up to `timeoutMs`, and may
// wait on the file for much longer: it reads the user's file, so it runs on a
// reader thread (LocalFileReads), never on the GUI thread.
QImage embeddedCoverForFile(const QString& path, QMediaMetaData* metaData, int timeoutMs = kProbeTimeoutMs);

// Title and artist from the "Artist - Title" file name alone, and nothing
// else: what is shown of a file while its tags are read. Touches no file.
MusicInfo nameOnlyInfo(const QString& path);

// The track record of a local file: id from its canonical path, title and
// artist from the tags or else the file name (nameOnlyInfo), the album, and
// the saved embedded cover. Runs the probe above: reader threads only.
MusicInfo probeAndBuildInfo(const QString& path, int timeoutMs = kProbeTimeoutMs);

} // namespace LocalMusic
