/*
 * Keeps a set of ids in memory and rebuilds it inside contains() when the manager's signal marked
 * it stale or the database's download revision moved on. Between changes a question costs a
 * revision check and a hash lookup; files are looked at only during a rebuild.
 */
#include "library/DownloadedIdSet.h"

#include "library/MusicDownloadManager.h"
#include "library/PlaylistDatabase.h"

#include <QFileInfo>

DownloadedIdSet* DownloadedIdSet::shared()
{
    MusicDownloadManager* manager = MusicDownloadManager::instance();
    // Turns null when the manager, as parent, deletes the set, so a later call builds a new one.
    static QPointer<DownloadedIdSet> set;
    if (!set)
        set = new DownloadedIdSet(manager, manager);
    return set;
}

DownloadedIdSet::DownloadedIdSet(MusicDownloadManager* manager, QObject* parent)
    : QObject(parent)
    , m_manager(manager)
{
    if (manager)
        connect(manager, &MusicDownloadManager::downloadsChanged, this, [this] { m_stale = true; });
}

bool DownloadedIdSet::contains(int musicId)
{
    if (musicId <= 0)
        return false;
    reloadIfStale();
    return m_ids.contains(musicId);
}

void DownloadedIdSet::reloadIfStale()
{
    PlaylistDatabase* db = PlaylistDatabase::instance();
    const quint64 revision = db->downloadsRevision();
    if (!m_stale && revision == m_revision)
        return;
    m_stale = false;
    m_revision = revision;
    ++m_reloads;
    m_ids.clear();
    const QList<MusicInfo> records = db->getDownloads();
    m_ids.reserve(records.size());
    for (const MusicInfo& m : records) {
        if (m.id > 0 && !m.localPath.isEmpty() && QFileInfo(m.localPath).isFile())
            m_ids.insert(m.id);
    }
}
