#pragma once

#include <QString>

class PlaylistDatabase;

// Why the library's latest refused write failed, and where the library
// lives, in the interface's language: for every message that tells the user
// what could not be kept (the queue, a download record).
class LibraryWriteReason
{
public:
    LibraryWriteReason() = delete;

    static QString text(const PlaylistDatabase* library);
};
