#pragma once

#include <QObject>
#include <QPointer>
#include <QSet>

class MusicDownloadManager;

// The ids of the songs whose download is recorded and whose file exists,
// answered from memory. The set is read again (one database read and one
// file check per record) at the first question after the manager reported a
// change or the download records changed, so song lists can ask for every
// row they bind. GUI thread only.
class DownloadedIdSet : public QObject
{
    Q_OBJECT
public:
    // The set of the program's download manager, created on first use and
    // gone with the manager.
    static DownloadedIdSet* shared();

    explicit DownloadedIdSet(MusicDownloadManager* manager, QObject* parent = nullptr);

    bool contains(int musicId);
    // The number of times the set was read (for tests and benchmarks).
    int reloadCount() const { return m_reloads; }

private:
    void reloadIfStale();

    QPointer<MusicDownloadManager> m_manager;
    QSet<int> m_ids;
    quint64 m_revision = 0;
    bool m_stale = true;
    int m_reloads = 0;
};
