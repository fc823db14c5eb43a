/*
 * Turns failures to keep the queue or the library into error toasts. The queue's signals and the
 * start check each build a translated text, and both pass through one method that drops a repeat
 * of the message still showing and emits the rest.
 */
#include "shell/LibraryStoreNotice.h"

#include "i18n/I18n.h"
#include "library/LibraryWriteReason.h"
#include "library/PlaylistDatabase.h"
#include "playback/PlaylistManager.h"
#include "shell/Toast.h"

#include <QFileInfo>

LibraryStoreNotice::LibraryStoreNotice(PlaylistManager* queue, PlaylistDatabase* library, QObject* parent)
    : QObject(parent)
    , m_library(library)
{
    connect(queue, &PlaylistManager::changeRefused, this,
            [this](bool playMode) { say(refusedText(playMode), kRefusedMs); });
    connect(queue, &PlaylistManager::positionNotSaved, this,
            [this] { say(I18n::text("queuePositionNotSaved").arg(reasonText()), kRefusedMs); });
}

QString LibraryStoreNotice::startText() const
{
    const QString path = m_library->filePath();
    switch (m_library->access()) {
    case PlaylistDatabase::Access::Writable:
        return QString();
    case PlaylistDatabase::Access::ReadOnly:
        return I18n::text("libraryReadOnlyAtStart").arg(path);
    case PlaylistDatabase::Access::Closed:
        break;
    }
    // A library that is there but cannot be read is not shown as empty
    // without a word; one that is not there simply cannot be made.
    return QFileInfo::exists(path) ? I18n::text("libraryUnavailableAtStart").arg(path)
                                   : I18n::text("libraryReadOnlyAtStart").arg(path);
}

QString LibraryStoreNotice::reasonText() const
{
    return LibraryWriteReason::text(m_library);
}

QString LibraryStoreNotice::refusedText(bool playMode) const
{
    return I18n::text(playMode ? "playModeNotSaved" : "queueChangeNotSaved").arg(reasonText());
}

void LibraryStoreNotice::announceStart()
{
    const QString text = startText();
    if (!text.isEmpty())
        say(text, kStartMs);
}

void LibraryStoreNotice::say(const QString& text, int durationMs)
{
    // Example: the same refusal 3000 ms after the last toast is dropped, as 3000 < 5000; a
    // different text passes at once.
    if (text == m_lastText && m_lastShown.isValid() && m_lastShown.elapsed() < durationMs)
        return;
    // Dropped repeats do not reach this point, so the clock runs from the last toast emitted, and
    // refusals that keep coming show again once its duration is over.
    m_lastText = text;
    m_lastShown.start();
    emit toastRequested(text, Toast::Error, durationMs);
}
