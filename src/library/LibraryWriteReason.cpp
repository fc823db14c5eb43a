/*
 * Picks a translated message by the kind of the database's last write failure and fills in the
 * library's file path; a kind without a case of its own gets the general text.
 */
#include "library/LibraryWriteReason.h"

#include "i18n/I18n.h"
#include "library/PlaylistDatabase.h"

QString LibraryWriteReason::text(const PlaylistDatabase* library)
{
    const QString path = library->filePath();
    switch (library->lastWriteFailure()) {
    case PlaylistDatabase::WriteFailure::DiskFull:
        return I18n::text("libraryDiskFull").arg(path);
    case PlaylistDatabase::WriteFailure::ReadOnly:
        return I18n::text("libraryNotWritable").arg(path);
    case PlaylistDatabase::WriteFailure::ChangedElsewhere:
        return I18n::text("libraryChangedElsewhere").arg(path);
    default:
        return I18n::text("libraryWriteFailed").arg(path);
    }
}
