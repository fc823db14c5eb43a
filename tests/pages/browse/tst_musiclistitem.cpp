/*
 * Table-driven checks of how one JSON song record becomes a MusicInfo, and of the duration parsing
 * and nested search that the conversion can be seen to rely on. Each data function lists JSON or
 * text fixtures with the expected result, and the slot of the same name runs once per row, parses
 * the fixture and compares. The only shared state is the API base address, set once before the
 * first test. The rows also pin how the parts differ: a value that one duration reader refuses may
 * still be found by the wider search over the whole record.
 */
#include "pages/browse/MusicListItem.h"

#include "app/ApiBase.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QtTest>

namespace {

// Gives the fixtures the map type that the tested functions take. A malformed fixture ends the run
// through qFatal, because fromJson would otherwise hand back an empty document and a row that
// expects zeros could pass by accident.
QVariantMap parse(const char* json)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray(json), &error);
    if (error.error != QJsonParseError::NoError)
        qFatal("bad fixture: %s", json);
    return doc.object().toVariantMap();
}

} // namespace

// Song records from the chart, latest and daily replies, over the reply
// shapes the service and older servers send.
class TestMusicListItem : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // The cover test compares a complete address, so the base has to be a known value before
        // any record is converted.
        Theme::setApiBase(QStringLiteral("http://127.0.0.1:9"));
    }

    void musicFromListItem_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("album");
        QTest::addColumn<int>("duration");
        QTest::addColumn<int>("playCount");
        // Upload times are milliseconds since 1970 and do not fit in 32 bits. The type of a
        // streamed value must match its column exactly, which is why the rows write qint64(0) and
        // not a plain 0.
        QTest::addColumn<qint64>("uploadTime");
        QTest::addColumn<QString>("maxQuality");

        // The column is an int, so the enum values are converted here; the test casts them back to
        // MusicListPage::Type.
        const int hot = MusicListPage::Hot;
        const int latest = MusicListPage::Latest;
        const int daily = MusicListPage::Daily;
        const qint64 iso = QDateTime::fromString(QStringLiteral("2024-01-02T03:04:05.678Z"), Qt::ISODateWithMs)
                               .toMSecsSinceEpoch();

        // On the hot page a record with an id but no play count gives 0. The latest and daily rows
        // expect -1 instead.
        QTest::newRow("plain, hot") << QByteArray("{\"id\":5,\"title\":\"A\",\"duration\":215}") << hot << 5 << "A"
                                    << "" << 215 << 0 << qint64(0) << "";
        // The song's own fields come from inside the wrapper, while the count 99 is found beside
        // it on the outer element.
        QTest::newRow("music wrapper, count from the element")
            << QByteArray("{\"music\":{\"id\":7,\"title\":\"A\",\"duration\":180,\"maxQuality\":\"sq\"},\"playCount\":99}")
            << hot << 7 << "A" << "" << 180 << 99 << qint64(0) << "sq";
        QTest::newRow("empty song wrapper is no wrapper")
            << QByteArray("{\"song\":{},\"id\":3,\"title\":\"T\",\"duration\":60}") << hot << 3 << "T" << "" << 60 << 0
            << qint64(0) << "";
        QTest::newRow("track wrapper with musicId and name")
            << QByteArray("{\"track\":{\"musicId\":11,\"name\":\"B\",\"albumName\":\"Al\"}}") << latest << 11 << "B"
            << "Al" << 0 << -1 << qint64(0) << "";
        // Without an id of its own the record yields id 0, not 12. The play count is then -1 even
        // on the hot page, and the album stays empty.
        QTest::newRow("an album's id is never the song's")
            << QByteArray("{\"title\":\"T\",\"album\":{\"id\":12,\"name\":\"X\"}}") << hot << 0 << "T" << "" << 0 << -1
            << qint64(0) << "";
        QTest::newRow("empty title takes name")
            << QByteArray("{\"id\":2,\"title\":\"\",\"name\":\"B\"}") << hot << 2 << "B" << "" << 0 << 0 << qint64(0) << "";
        // 03:35 is 3 * 60 + 35 = 215 seconds. durationFromMap ignores a textual "length", as its
        // own table shows, so the value has to come from the search that follows it.
        QTest::newRow("length as text, nested search")
            << QByteArray("{\"id\":1,\"length\":\"03:35\"}") << latest << 1 << "" << "" << 215 << -1 << qint64(0) << "";
        // durationFromMap stops at 9000 and reports 0, so on its own it would miss the second key.
        // The deep search then still finds 200.
        QTest::newRow("9000 then durationSec 200, deep search")
            << QByteArray("{\"id\":1,\"duration\":9000,\"durationSec\":200}") << hot << 1 << "" << "" << 200 << 0
            << qint64(0) << "";
        QTest::newRow("milliseconds") << QByteArray("{\"id\":1,\"durationMs\":215000}") << hot << 1 << "" << ""
                                      << 215 << 0 << qint64(0) << "";
        // A short track's own duration shows, as it does on the search page.
        QTest::newRow("a track of four seconds") << QByteArray("{\"id\":1,\"duration\":4}") << hot << 1 << "" << ""
                                                 << 4 << 0 << qint64(0) << "";
        QTest::newRow("short, under durationSec") << QByteArray("{\"id\":1,\"durationSec\":9}") << latest << 1 << ""
                                                  << "" << 9 << -1 << qint64(0) << "";
        // Only a key that names a duration is trusted that far: a key that
        // merely contains "length" still needs ten seconds.
        QTest::newRow("a guessed key below the window")
            << QByteArray("{\"id\":1,\"extra\":{\"nameLength\":4}}") << hot << 1 << "" << "" << 0 << 0 << qint64(0)
            << "";
        // 1801 is one second more than half an hour and is refused, which shows as 0.
        QTest::newRow("above the window") << QByteArray("{\"id\":1,\"duration\":1801}") << hot << 1 << "" << ""
                                          << 0 << 0 << qint64(0) << "";
        QTest::newRow("deep duration entry in a list")
            << QByteArray("{\"id\":1,\"extra\":[{\"x\":1},{\"songTime\":\"4:00\"}]}") << hot << 1 << "" << "" << 240 << 0
            << qint64(0) << "";
        // 120 and 300 would be plausible lengths, but a number counts only under a key that
        // suggests a duration; list entries have no key and "n" suggests nothing.
        QTest::newRow("bare numbers deep down are no duration")
            << QByteArray("{\"id\":1,\"extra\":[120, \"120\", {\"n\":300}]}") << hot << 1 << "" << "" << 0 << 0
            << qint64(0) << "";
        // The 200 is deliberately present and must be ignored. 1700000000 is taken as seconds and
        // multiplied by 1000.
        QTest::newRow("daily reads no duration, reads the upload time")
            << QByteArray("{\"id\":1,\"duration\":200,\"createdAt\":1700000000}") << daily << 1 << "" << "" << 0 << -1
            << qint64(1700000000000) << "";
        QTest::newRow("upload time in seconds") << QByteArray("{\"id\":1,\"createdAt\":1700000000}") << latest << 1
                                                << "" << "" << 0 << -1 << qint64(1700000000000) << "";
        // A value this large is already in milliseconds and is kept as it is, down to the final
        // 123.
        QTest::newRow("upload time in milliseconds")
            << QByteArray("{\"id\":1,\"uploadTime\":1700000000123}") << latest << 1 << "" << "" << 0 << -1
            << qint64(1700000000123) << "";
        // The time stands next to the "data" wrapper, so the outer element has to be consulted as
        // well as the song inside it.
        QTest::newRow("upload time from the wrapping element")
            << QByteArray("{\"data\":{\"id\":4},\"publishTime\":1700000001}") << latest << 4 << "" << "" << 0 << -1
            << qint64(1700000001000) << "";
        QTest::newRow("ISO upload time") << QByteArray("{\"id\":1,\"createdAt\":\"2024-01-02T03:04:05.678Z\"}")
                                         << latest << 1 << "" << "" << 0 << -1 << iso << "";
        QTest::newRow("a word is no upload time") << QByteArray("{\"id\":1,\"createdAt\":\"yesterday\"}") << latest
                                                  << 1 << "" << "" << 0 << -1 << qint64(0) << "";
    }

    void musicFromListItem()
    {
        QFETCH(QByteArray, json);
        QFETCH(int, type);
        QFETCH(int, id);
        QFETCH(QString, title);
        QFETCH(QString, album);
        QFETCH(int, duration);
        QFETCH(int, playCount);
        QFETCH(qint64, uploadTime);
        QFETCH(QString, maxQuality);

        const MusicInfo m = MusicListItem::musicFromListItem(parse(json.constData()), MusicListPage::Type(type));
        QCOMPARE(m.id, id);
        QCOMPARE(m.title, title);
        QCOMPARE(m.album, album);
        QCOMPARE(m.duration, duration);
        QCOMPARE(m.playCount, playCount);
        QCOMPARE(m.uploadTime, uploadTime);
        QCOMPARE(m.maxQuality, maxQuality);
        // These two hold for every row, the one without a usable id included.
        QVERIFY(m.playable);
        QVERIFY(m.localPath.isEmpty());
    }

    // The expected address consists of the base set in initTestCase and the id 4. Neither
    // "coverUrl" nor "cover" from the record may show up in it.
    void coverAddressIgnoresTheElement()
    {
        const MusicInfo m = MusicListItem::musicFromListItem(
            parse("{\"id\":4,\"coverUrl\":\"file:///etc/passwd\",\"cover\":\"/x.png\"}"), MusicListPage::Hot);
        QCOMPARE(m.coverUrl, QStringLiteral("http://127.0.0.1:9/api/music/cover/4"));
    }

    void durationFromMap_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<int>("seconds");
        // The same key also carries plain seconds, so the size decides: 215000 is read as
        // milliseconds and gives 215, while 9000 further down gives 0.
        QTest::newRow("ms under duration") << QByteArray("{\"duration\":215000}") << 215;
        QTest::newRow("ms under durationMs") << QByteArray("{\"durationMs\":215000}") << 215;
        QTest::newRow("ms under dt") << QByteArray("{\"dt\":215000}") << 215;
        QTest::newRow("m:s text") << QByteArray("{\"duration\":\"3:35\"}") << 215;
        QTest::newRow("ms text") << QByteArray("{\"durationText\":\"215000ms\"}") << 215;
        QTest::newRow("MS text with blanks") << QByteArray("{\"durationText\":\"  215000  MS\"}") << 215;
        QTest::newRow("a word") << QByteArray("{\"duration\":\"abc\"}") << 0;
        QTest::newRow("length is read only as a number") << QByteArray("{\"length\":\"03:35\"}") << 0;
        QTest::newRow("first usable key ends the search") << QByteArray("{\"duration\":9000,\"durationSec\":200}") << 0;
        // The text itself parses to 3723 seconds; it is the upper limit on durations that turns it
        // into 0.
        QTest::newRow("h:m:s over the window") << QByteArray("{\"duration\":\"1:02:03\"}") << 0;
        QTest::newRow("nothing") << QByteArray("{\"title\":\"x\"}") << 0;
        QTest::newRow("four seconds") << QByteArray("{\"duration\":4}") << 4;
        QTest::newRow("one second as text") << QByteArray("{\"durationStr\":\"0:01\"}") << 1;
    }

    void durationFromMap()
    {
        QFETCH(QByteArray, json);
        QFETCH(int, seconds);
        QCOMPARE(MusicListItem::durationFromMap(parse(json.constData())), seconds);
    }

    // The text parser applies no duration window: 1:02:03 gives 3600 + 120 + 3 = 3723 here, though
    // durationFromMap refuses it. What it cannot read, or what would overflow an int, gives 0.
    void parseDurationText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("seconds");
        QTest::newRow("h:m:s") << "1:02:03" << 3723;
        QTest::newRow("m:s") << "3:35" << 215;
        QTest::newRow("one part after a colon") << ":45" << 0;
        QTest::newRow("letters") << "a:b" << 0;
        QTest::newRow("decimal") << "215.5" << 0;
        QTest::newRow("blanks around") << " 42 " << 42;
        QTest::newRow("empty") << "  " << 0;
        // The division drops the remainder, so 4.5 seconds become 4.
        QTest::newRow("ms") << "4500ms" << 4;
        // 596523 * 3600 + 14 * 60 + 7 is exactly 2147483647, the largest int. One hour more, in
        // the next row, must give 0 and not wrap round to a negative number.
        QTest::newRow("largest sum that fits") << "596523:14:07" << 2147483647;
        QTest::newRow("hours too large") << "596524:00:00" << 0;
        QTest::newRow("minutes too large") << "2147483647:59" << 0;
        // Only the part that does not fit counts as 0; the 30 seconds after it are still added.
        QTest::newRow("part beyond 32 bits counts 0") << "99999999999:30" << 30;
        QTest::newRow("ms beyond 32 bits") << "99999999999ms" << 0;
    }

    void parseDurationText()
    {
        QFETCH(QString, text);
        QFETCH(int, seconds);
        QCOMPARE(MusicListItem::parseDurationText(text), seconds);
    }

    void nestedSearchIsBounded()
    {
        // Eight levels of wrapping: the title lies beyond the search's depth.
        QVariant v = QVariantMap{{QStringLiteral("title"), QStringLiteral("deep")}};
        // The search starts at depth 0, so after eight wraps the title sits at depth 8 and must
        // not be found. Six wraps, below, must still be within reach; seven is left untested.
        for (int i = 0; i < 8; ++i)
            v = QVariantMap{{QStringLiteral("x"), v}};
        QVERIFY(!MusicListItem::findNestedValue(v, {QStringLiteral("title")}, 0).isValid());
        QVariant shallow = QVariantMap{{QStringLiteral("title"), QStringLiteral("near")}};
        for (int i = 0; i < 6; ++i)
            shallow = QVariantMap{{QStringLiteral("x"), shallow}};
        QCOMPARE(MusicListItem::findNestedValue(shallow, {QStringLiteral("title")}, 0).toString(),
                 QStringLiteral("near"));
    }
};

// The class is declared in this .cpp file, so its moc output has to be included after it; the test
// runner finds the slots through that meta-object.
QTEST_MAIN(TestMusicListItem)
#include "tst_musiclistitem.moc"
