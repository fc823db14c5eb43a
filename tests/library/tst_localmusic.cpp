#include "library/LocalMusic.h"

#include <QtTest>

class TestLocalMusic : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void normalizeOpenPathArgument_data()
    {
        QTest::addColumn<QString>("arg");
        QTest::addColumn<QString>("path");
        QTest::newRow("plain") << QStringLiteral("/music/a.mp3") << QStringLiteral("/music/a.mp3");
        QTest::newRow("blanks") << QStringLiteral("  /music/a.mp3 \n") << QStringLiteral("/music/a.mp3");
        QTest::newRow("double quotes") << QStringLiteral("\" /music/a b.mp3 \"") << QStringLiteral("/music/a b.mp3");
        QTest::newRow("single quotes") << QStringLiteral("'/music/a.mp3'") << QStringLiteral("/music/a.mp3");
        QTest::newRow("unmatched quotes stay") << QStringLiteral("'/music/a.mp3\"")
                                               << QStringLiteral("'/music/a.mp3\"");
        QTest::newRow("lone quote") << QStringLiteral("\"") << QStringLiteral("\"");
        QTest::newRow("dot segments") << QStringLiteral("/music//x/../a.mp3") << QStringLiteral("/music/a.mp3");
        QTest::newRow("relative stays relative") << QStringLiteral("./x/../a.mp3") << QStringLiteral("a.mp3");
        QTest::newRow("file url") << QStringLiteral("file:///music/a%20b.mp3") << QStringLiteral("/music/a b.mp3");
        QTest::newRow("file url upper case") << QStringLiteral("FILE:///music/a.mp3") << QStringLiteral("/music/a.mp3");
        QTest::newRow("file url with dots") << QStringLiteral("file:///music/x/../a.mp3")
                                            << QStringLiteral("/music/a.mp3");
        QTest::newRow("quoted file url") << QStringLiteral("'file:///music/a.mp3'") << QStringLiteral("/music/a.mp3");
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("only quotes") << QStringLiteral("\"\"") << QString();
    }

    void normalizeOpenPathArgument()
    {
        QFETCH(QString, arg);
        QFETCH(QString, path);
        QCOMPARE(LocalMusic::normalizeOpenPathArgument(arg), path);
    }

    void isSupportedLocalAudioFile_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("supported");
        for (const char* s : {"mp3", "flac", "wav", "m4a", "aac", "ogg", "oga", "opus", "mp4", "wma", "mpc", "spx",
                              "ra", "ram", "m3u", "m3u8", "pls"})
            QTest::newRow(s) << QStringLiteral("/m/x.") + QLatin1String(s) << true;
        QTest::newRow("upper case") << QStringLiteral("/m/X.FLAC") << true;
        QTest::newRow("last dot counts") << QStringLiteral("/m/x.mp3.txt") << false;
        QTest::newRow("no suffix") << QStringLiteral("/m/mp3") << false;
        QTest::newRow("dot in folder only") << QStringLiteral("/m.mp3/readme") << false;
        QTest::newRow("video") << QStringLiteral("/m/x.mkv") << false;
    }

    void isSupportedLocalAudioFile()
    {
        QFETCH(QString, path);
        QFETCH(bool, supported);
        QCOMPARE(LocalMusic::isSupportedLocalAudioFile(path), supported);
    }
};

QTEST_GUILESS_MAIN(TestLocalMusic)
#include "tst_localmusic.moc"
