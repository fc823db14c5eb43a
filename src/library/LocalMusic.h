#pragma once

#include <QString>

// Stateless helpers for audio and playlist files on the user's disk.
namespace LocalMusic {

// Cleans a path as it arrives from the command line, the desktop or another
// instance: surrounding blanks and one pair of matching quotes go, "file:"
// addresses become local paths (empty when they name no local file), and the
// result is a cleaned path. Never touches the file system.
QString normalizeOpenPathArgument(QString arg);

// True when the file's suffix is one of the audio or playlist types the
// program opens. The file need not exist.
bool isSupportedLocalAudioFile(const QString& path);

} // namespace LocalMusic
