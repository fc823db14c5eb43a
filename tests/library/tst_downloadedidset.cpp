#include "library/DownloadedIdSet.h"

#include "library/MusicDownloadManager.h"
#include "library/PlaylistDatabase.h"
#include "support/TestFiles.h"
#include "support/TestTracks.h"

#include <QFile>
#include <QtTest>

// The downloaded ids answered from memory, read again only after a change.
class TestDownloadedIdSet : public QObject
{
    Q_OBJECT

    QString m_dir;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(PlaylistDatabase::instance()->init());
        m_dir = MusicDownloadManager::instance()->downloadDir();
    }

    void readsOncePerChange()
    {
        PlaylistDatabase* db = PlaylistDatabase::instance();
        db->clearDownloads();
        const QString here = m_dir + QStringLiteral("/Here.mp3");
        QVERIFY(TestFiles::write(here, "x"));
        db->recordDownload(TestTracks::online(1), here);
        db->recordDownload(TestTracks::online(2), m_dir + QStringLiteral("/Missing.mp3"));

        MusicDownloadManager manager;
        DownloadedIdSet set(&manager);
        for (int row = 0; row < 100; ++row) {
            QVERIFY(set.contains(1));
            QVERIFY(!set.contains(2)); // recorded, but its file is gone
        }
        QVERIFY(!set.contains(0));
        QCOMPARE(set.reloadCount(), 1);

        // A burst of manager changes: one read at the next question.
        QFile::remove(here);
        for (int i = 0; i < 5; ++i)
            Q_EMIT manager.downloadsChanged();
        QCOMPARE(set.reloadCount(), 1);
        QVERIFY(!set.contains(1));
        QVERIFY(!set.contains(1));
        QCOMPARE(set.reloadCount(), 2);

        // A record written elsewhere is seen through the database's revision.
        QVERIFY(TestFiles::write(here, "x"));
        db->recordDownload(TestTracks::online(3), here);
        QVERIFY(set.contains(3));
        QCOMPARE(set.reloadCount(), 3);
        db->clearDownloads();
        QVERIFY(!set.contains(3));
    }
};

QTEST_MAIN(TestDownloadedIdSet)
#include "tst_downloadedidset.moc"
