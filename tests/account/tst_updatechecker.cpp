/*
 * Checks the update checker's three jobs against local servers: reading the version feed, fetching
 * a section of the change log from three sources in turn, and saving a package to disk. The feed
 * comes from one fake service, while the change log and the packages come from a fake GitHub that
 * plays several hosts over TLS. Each test sets its routes first, builds a checker pointed at the
 * fakes, then starts a job and waits on signal spies for the outcome. The servers and the download
 * folder are shared, so they are cleared before each test. Version comparison and section
 * extraction are plain static functions and need no server.
 */
#include "account/UpdateChecker.h"
#include "app/ApiBase.h"
#include "i18n/I18n.h"
#include "support/FakeGithub.h"
#include "support/FakeMusicService.h"
#include "support/TestFiles.h"
#include "support/TestTlsAuthority.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Each checker is told it is this version. The feed rows and the User-Agent check repeat the
// number as text, so they must change along with it.
const QString kRunning = QStringLiteral("2026.1124.74");

// Labels any body as JSON, also one that is not, so the tests can see the checker judge the
// content itself.
FakeResponse jsonText(const QByteArray& body, int status = 200)
{
    return FakeResponse::text(body, status, QByteArrayLiteral("application/json"));
}

// The three paths name the same file but carry the branch differently: here it travels in the
// query as "ref", so it is absent from the path.
QString changelogPath()
{
    return QStringLiteral("/repos/%1/%2/contents/CHANGELOG.md")
        .arg(QLatin1String(UpdateChecker::kRepositoryOwner), QLatin1String(UpdateChecker::kRepositoryName));
}

// The raw host has the branch as a part of the path.
QString rawPath()
{
    return QStringLiteral("/%1/%2/qt6/CHANGELOG.md")
        .arg(QLatin1String(UpdateChecker::kRepositoryOwner), QLatin1String(UpdateChecker::kRepositoryName));
}

// The CDN joins the branch to the repository name with "@".
QString cdnPath()
{
    return QStringLiteral("/gh/%1/%2@qt6/CHANGELOG.md")
        .arg(QLatin1String(UpdateChecker::kRepositoryOwner), QLatin1String(UpdateChecker::kRepositoryName));
}

// Two headings in different styles, with brackets and a date or bare. The first section holds a
// deeper heading that must not end it, and the second has no heading after it, so it ends with the
// text.
const QByteArray kChangelog = "# Changelog\n\n"
                              "## [2026.1201.1] - 2026-12-01\n- newest\n\n"
                              "### Fixed\n- a sub heading stays inside\n\n"
                              "## 2026.1124.74\n- running\n";

} // namespace

class TestUpdateChecker : public QObject
{
    Q_OBJECT

private:
    FakeMusicService m_service;
    FakeGithub m_github;
    QTemporaryDir m_downloads;

    // Hosts and folder are set before anything is started, so the requests go to the fake and the
    // files into the temporary folder. Handing over ownership lets a test destroy the checker in
    // the middle of a download.
    std::unique_ptr<UpdateChecker> makeChecker()
    {
        auto checker = std::make_unique<UpdateChecker>(kRunning);
        checker->setHosts(m_github.hosts());
        checker->setDownloadFolder(m_downloads.path());
        return checker;
    }

    // A file left by an earlier test would push the next download to a numbered name. Hidden files
    // are included, as a name with a leading dot would otherwise stay unnoticed.
    void emptyDownloads()
    {
        QDir dir(m_downloads.path());
        dir.setFilter(QDir::Files | QDir::Hidden);
        for (const QString& name : dir.entryList())
            QFile::remove(dir.filePath(name));
    }

    // Lists everything in the folder, hidden and partial files too, so comparing with an exact
    // list also proves that nothing else was left.
    QStringList downloadedNames() const
    {
        return QDir(m_downloads.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QString error;
        // The test certificate authority has to be ready before the fake GitHub starts, because
        // downloads are accepted over https only.
        QVERIFY2(TestTlsAuthority::ensure(&error), qPrintable(error));
        QVERIFY(m_service.listen());
        QVERIFY(m_github.listen());
        QVERIFY(m_downloads.isValid());
        Theme::setApiBase(m_service.baseUrl().toString());
    }

    void init()
    {
        // Clears the recorded requests of both servers; the tests count them and read the last
        // one.
        m_service.reset();
        m_github.service().reset();
        emptyDownloads();
    }

    // Each row is a status and body from the feed with the one signal it should lead to. A reply
    // that cannot be used is a failure, while a version that cannot be compared merely means no
    // update.
    void versionFeed_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("outcome"); // "update", "none" or "failed"
        QTest::addColumn<QString>("text");    // download address or error text

        QTest::newRow("same version") << 200 << QByteArray("{\"pc\":{\"pc_ver\":\"2026.1124.74\",\"linux\":\"https://x/a\"}}")
                                      << "none" << QString();
        // One above the running 74 in the last part, the smallest step that counts as newer.
        QTest::newRow("newer version is offered")
            << 200 << QByteArray("{\"pc\":{\"pc_ver\":\"2026.1124.75\",\"linux\":\"https://x/a\"}}") << "update"
            << "https://x/a";
        QTest::newRow("older version is not offered")
            << 200 << QByteArray("{\"pc\":{\"pc_ver\":\"0.0.1\",\"linux\":\"https://x/a\"}}") << "none" << QString();
        // The feed itself is well formed, so this ends as "no update" and not as an error.
        QTest::newRow("unreadable version is not offered")
            << 200 << QByteArray("{\"pc\":{\"pc_ver\":\"2026.1124.74A\",\"linux\":\"https://x/a\"}}") << "none"
            << QString();
        // Looked up while the rows are built, right before the test runs, so it is in the same
        // language as the error it is compared with.
        const QString invalid = I18n::text("updateCheckInvalidFeed");
        QTest::newRow("empty body") << 200 << QByteArray() << "failed" << invalid;
        QTest::newRow("not json") << 200 << QByteArray("<html>") << "failed" << invalid;
        QTest::newRow("no pc") << 200 << QByteArray("{\"mobile\":{\"pc_ver\":\"1\"}}") << "failed" << invalid;
        // An empty version has its own text, apart from the one for a feed without the "pc"
        // object.
        QTest::newRow("empty pc_ver") << 200 << QByteArray("{\"pc\":{\"pc_ver\":\"\"}}") << "failed"
                                      << I18n::text("updateCheckNoVersion");
        // The placeholder stands twice in the address, in the folder and in the file name, and
        // both must become 2027.2.
        QTest::newRow("pc_ver replaced everywhere")
            << 200
            << QByteArray("{\"pc\":{\"pc_ver\":\"2027.2\",\"linux\":\"https://h/{pc_ver}/VezoRivev-{pc_ver}.AppImage\"}}")
            << "update" << "https://h/2027.2/VezoRivev-2027.2.AppImage";
        // The order of preference is linux, mac, windows, whatever the order of the keys in the
        // feed.
        QTest::newRow("linux address first")
            << 200 << QByteArray("{\"pc\":{\"pc_ver\":\"2027\",\"mac\":\"https://m\",\"linux\":\"https://l\",\"windows\":\"https://w\"}}")
            << "update" << "https://l";
        // An empty address counts as missing, so the choice moves on to the next system.
        QTest::newRow("then mac") << 200 << QByteArray("{\"pc\":{\"pc_ver\":\"2027\",\"mac\":\"https://m\",\"linux\":\"\",\"windows\":\"https://w\"}}")
                                  << "update" << "https://m";
        QTest::newRow("then windows") << 200 << QByteArray("{\"pc\":{\"pc_ver\":\"2027\",\"windows\":\"https://w\"}}") << "update"
                                      << "https://w";
        // The update is still announced, only with an empty address; whoever handles the signal
        // must expect that.
        QTest::newRow("no address at all") << 200 << QByteArray("{\"pc\":{\"pc_ver\":\"2027\",\"mac\":\"\",\"linux\":\"\"}}")
                                           << "update" << QString();
        // The status is judged before the body: with 500 the readable feed is not used.
        QTest::newRow("server error") << 500 << QByteArray("{\"pc\":{\"pc_ver\":\"2\"}}") << "failed"
                                      << I18n::text("updateCheckNetworkFailed");
    }

    void versionFeed()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, outcome);
        QFETCH(QString, text);
        m_service.on("GET", QStringLiteral("/version"), jsonText(body, status));

        auto checker = makeChecker();
        QSignalSpy available(checker.get(), &UpdateChecker::updateAvailable);
        QSignalSpy none(checker.get(), &UpdateChecker::noUpdate);
        QSignalSpy failed(checker.get(), &UpdateChecker::checkFailed);
        checker->checkForUpdates();
        // Waits for whichever signal comes first, so a wrong outcome fails at once in the
        // comparison below and not by a time out.
        QTRY_COMPARE(available.size() + none.size() + failed.size(), 1);

        const FakeRequest request = m_service.lastRequest();
        // Asks caches on the way for a fresh copy; a stored feed could hide a new version.
        QCOMPARE(request.header("Cache-Control"), QByteArray("no-cache"));
        if (outcome == QLatin1String("update")) {
            QCOMPARE(available.size(), 1);
            // The spy keeps signal arguments as QVariant, so the struct has to be taken out by
            // type.
            const auto info = available.first().first().value<UpdateInfo>();
            QVERIFY(info.available);
            QCOMPARE(info.downloadUrl, text);
            QCOMPARE(info.installKind, UpdateInstallKind::DownloadInstaller);
            QVERIFY(!info.version.isEmpty());
        } else if (outcome == QLatin1String("none")) {
            QCOMPARE(none.size(), 1);
        } else {
            QCOMPARE(failed.size(), 1);
            QCOMPARE(failed.first().first().toString(), text);
        }
    }

    void versionCheckTimesOutAndIsBounded()
    {
        auto checker = makeChecker();
        // The first number limits the version check, the second the change log, both in
        // milliseconds. With 200 the unanswered request fails long before the 5 seconds of the
        // wait.
        checker->setTiming({200, 10000});
        QSignalSpy failed(checker.get(), &UpdateChecker::checkFailed);

        m_service.on("GET", QStringLiteral("/version"), FakeResponse::never());
        checker->checkForUpdates();
        QVERIFY(failed.wait(5000));
        QCOMPARE(failed.last().first().toString(), I18n::text("updateCheckNetworkFailed"));

        QByteArray big(UpdateChecker::kMaxVersionFeedBytes + 1, ' ');
        // Put in front of the spaces, the feed is valid JSON of more than the allowed size, since
        // blanks may follow. Were it read, version 2 would be older than the running one and give
        // "no update", so a failure can only come from the limit.
        big.prepend("{\"pc\":{\"pc_ver\":\"2\"}}");
        m_service.on("GET", QStringLiteral("/version"), jsonText(big));
        checker->checkForUpdates();
        QVERIFY(failed.wait(5000));
        // The spy still holds the time out from above, so last() is the second failure.
        QCOMPARE(failed.last().first().toString(), I18n::text("updateCheckNetworkFailed"));
    }

    // Versions are compared part by part as numbers, and a missing part counts as 0. If either
    // side has a part that is not made of digits alone, the answer is false, so a version nobody
    // can read is never offered.
    void versionOrder_data()
    {
        QTest::addColumn<QString>("offered");
        QTest::addColumn<QString>("running");
        QTest::addColumn<bool>("newer");
        QTest::newRow("same") << "2026.1124.74" << "2026.1124.74" << false;
        // 100 is more than 74, although as text "100" would sort before "74".
        QTest::newRow("numbers, not text") << "2026.1124.100" << "2026.1124.74" << true;
        // As text "8" would sort after "74"; as a number it is smaller.
        QTest::newRow("older by text order too") << "2026.1124.8" << "2026.1124.74" << false;
        QTest::newRow("first part decides") << "2027.1.1" << "2026.1124.74" << true;
        QTest::newRow("older first part") << "2025.9999.99" << "2026.1124.74" << false;
        // The running version is read as 2026.1124.74.0, so the extra 1 decides.
        QTest::newRow("one more part") << "2026.1124.74.1" << "2026.1124.74" << true;
        QTest::newRow("missing part is zero") << "2026.1124.74.0" << "2026.1124.74" << false;
        // Here the offered side is filled up to 2026.1124.0, which is below 74.
        QTest::newRow("one part fewer") << "2026.1124" << "2026.1124.74" << false;
        QTest::newRow("leading zeros") << "2026.01124.074" << "2026.1124.74" << false;
        // The last part does not fit a signed 64-bit number. A plain conversion would fail and
        // miss the update, so the length of the digits has to be able to decide.
        QTest::newRow("longer than any integer") << "2026.1124.100000000000000000000" << "2026.1124.74" << true;
        QTest::newRow("letters") << "2026.1124.75a" << "2026.1124.74" << false;
        QTest::newRow("v in front") << "v2027" << "2026.1124.74" << false;
        QTest::newRow("empty part") << "2027..1" << "2026.1124.74" << false;
        // Qt's number conversion accepts a plus sign, so the digits must be checked separately.
        QTest::newRow("signs") << "2026.1124.+75" << "2026.1124.74" << false;
        // A running version without numbers gives no base for comparison, so nothing is offered to
        // it.
        QTest::newRow("running unreadable") << "2027.1.1" << "dev" << false;
        QTest::newRow("empty") << "" << "2026.1124.74" << false;
    }

    void versionOrder()
    {
        QFETCH(QString, offered);
        QFETCH(QString, running);
        QFETCH(bool, newer);
        QCOMPARE(UpdateChecker::isNewerVersion(offered, running), newer);
    }

    void section_data()
    {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("section");

        const QString text = QString::fromUtf8(kChangelog);
        // The blank lines around the section are cut off while those inside stay.
        QTest::newRow("brackets and date, sub heading inside")
            << text << "2026.1201.1" << "- newest\n\n### Fixed\n- a sub heading stays inside";
        QTest::newRow("last section runs to the end") << text << "2026.1124.74" << "- running";
        // 2026.1124.7 is the beginning of 2026.1124.74; the heading's version has to match as a
        // whole.
        QTest::newRow("prefix of a version does not match") << text << "2026.1124.7" << QString();
        QTest::newRow("v in front") << "## v1.2\nx\n## 1.1\ny" << "1.2" << "x";
        // The spaces after the hashes, the capital V and the words behind the version are all
        // allowed in a heading.
        QTest::newRow("V in front, any case") << "##   V1.2 (beta)\nx" << "1.2" << "x";
        QTest::newRow("three hashes start nothing") << "### 1.2\nx" << "1.2" << QString();
        // If the version went into a pattern unescaped, "1.2" would also match "1x2".
        QTest::newRow("dots are not wildcards") << "## 1x2\nx" << "1.2" << QString();
        // An empty version finds no section, and does not fall back on the first one.
        QTest::newRow("empty version") << text << QString() << QString();
        QTest::newRow("empty text") << QString() << "1.2" << QString();
    }

    void section()
    {
        QFETCH(QString, markdown);
        QFETCH(QString, version);
        QFETCH(QString, section);
        QCOMPARE(UpdateChecker::extractChangelogSection(markdown, version), section);
    }

    // The API may answer with a JSON object that holds the file as base64, or with the file
    // itself; the checker has to recognise which one it got.
    void changelogFromRestApi_data()
    {
        QTest::addColumn<QByteArray>("body");
        // A line break is put into the base64 text, so decoding must skip it; in the JSON it is
        // written as an escape.
        QTest::newRow("base64 content")
            << QJsonDocument(QJsonObject{{"content", QString::fromLatin1(kChangelog.toBase64().insert(20, '\n'))}})
                   .toJson();
        QTest::newRow("raw markdown") << kChangelog;
    }

    void changelogFromRestApi()
    {
        QFETCH(QByteArray, body);
        m_github.service().on("GET", changelogPath(), jsonText(body));
        auto checker = makeChecker();
        QSignalSpy ready(checker.get(), &UpdateChecker::changelogReady);
        checker->fetchChangelog(QStringLiteral("2026.1201.1"));
        QVERIFY(ready.wait(10000));
        QCOMPARE(ready.first().at(0).toString(), QStringLiteral("2026.1201.1"));
        QVERIFY(ready.first().at(1).toString().startsWith(QLatin1String("- newest")));

        const FakeRequest request = m_github.service().lastRequest();
        // All fake hosts record into one service, so the host is checked apart from the path.
        QVERIFY(m_github.reached(request, FakeGithub::Api));
        QCOMPARE(request.query.queryItemValue(QStringLiteral("ref")), QStringLiteral("qt6"));
        QCOMPARE(request.header("Accept"), QByteArray("application/vnd.github.raw+json"));
        // The User-Agent carries the version the checker was built with.
        QCOMPARE(request.header("User-Agent"), QByteArray("VezoRivev-PC/2026.1124.74"));
        QVERIFY(!request.hasHeader("Authorization"));
    }

    // Each source fails in its own way: the API with a 404, the raw host with nothing but blanks,
    // the CDN with a file that lacks the version. Only after the last one is a single failure
    // signalled, with the three reasons joined in the order of asking.
    void changelogFallsBackAndJoinsErrors()
    {
        m_github.service().on("GET", changelogPath(), jsonText("{}", 404));
        m_github.service().on("GET", rawPath(), FakeResponse::text("   \n"));
        m_github.service().on("GET", cdnPath(), FakeResponse::text(kChangelog));

        auto checker = makeChecker();
        QSignalSpy ready(checker.get(), &UpdateChecker::changelogReady);
        QSignalSpy failed(checker.get(), &UpdateChecker::changelogFailed);
        checker->fetchChangelog(QStringLiteral("9.9"));
        QVERIFY(failed.wait(10000));
        QCOMPARE(ready.size(), 0);
        QCOMPARE(failed.first().at(0).toString(), QStringLiteral("9.9"));
        const QStringList parts = failed.first().at(1).toString().split(QStringLiteral(" | "));
        // The texts name their source, so the names come from the checker and match the reasons by
        // index.
        const QList<QString> sources = checker->changelogSources(QStringLiteral("9.9"));
        QCOMPARE(parts.size(), 3);
        QCOMPARE(parts[0], I18n::text("changelogSourceFailed").arg(sources[0], QStringLiteral("404")));
        QCOMPARE(parts[1], I18n::text("changelogSourceEmpty").arg(sources[1]));
        QCOMPARE(parts[2], I18n::text("changelogSourceNoVersion").arg(sources[2], QStringLiteral("9.9")));

        // The raw host and the CDN are asked for plain text, the version in the query.
        const QList<FakeRequest> requests = m_github.service().requests();
        QCOMPARE(requests.size(), 3);
        QVERIFY(m_github.reached(requests[1], FakeGithub::Raw));
        QVERIFY(m_github.reached(requests[2], FakeGithub::Cdn));
        QCOMPARE(requests[1].header("Accept"), QByteArray("text/plain"));
        // The version in the query gives each version an address of its own, so a cache does not
        // answer with the file stored for another.
        QCOMPARE(requests[2].query.queryItemValue(QStringLiteral("v")), QStringLiteral("9.9"));

        // A source that works after a failing one.
        failed.clear();
        // The routes are unchanged, so the first two sources fail again and the CDN has this
        // version. Failures on the way to a success must not be signalled.
        checker->fetchChangelog(QStringLiteral("2026.1124.74"));
        QVERIFY(ready.wait(10000));
        QCOMPARE(ready.first().at(1).toString(), QStringLiteral("- running"));
        QCOMPARE(failed.size(), 0);
    }

    void changelogTimeOutAndBoundsCount()
    {
        m_github.service().on("GET", changelogPath(), FakeResponse::never());
        // One byte over the limit; the source is passed over and the next one is asked.
        m_github.service().on("GET", rawPath(), FakeResponse::text(QByteArray(UpdateChecker::kMaxChangelogBytes + 1, 'x')));
        // 20000 characters fit the limit for the file but not the one for the section, so the
        // result is cut to kMaxChangelogChars and still counts as a success.
        QByteArray longSection = "## 7\n" + QByteArray(20000, 'y');
        m_github.service().on("GET", cdnPath(), FakeResponse::text(longSection));

        auto checker = makeChecker();
        // Now the second number is the short one: the API gets 300 milliseconds before the next
        // source is tried.
        checker->setTiming({15000, 300});
        QSignalSpy ready(checker.get(), &UpdateChecker::changelogReady);
        checker->fetchChangelog(QStringLiteral("7"));
        QVERIFY(ready.wait(10000));
        QCOMPARE(ready.first().at(1).toString().size(), UpdateChecker::kMaxChangelogChars);
    }

    // The file name comes from the address, so it is cleaned before it is used: only the last part
    // counts, and leading dots and direction characters are dropped.
    void download_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("savedAs");
        QTest::newRow("named by the address") << "/releases/VezoRivev-2.AppImage" << "VezoRivev-2.AppImage";
        // An address ending in a slash has no name to give, so a fixed one is used.
        QTest::newRow("no file name") << "/releases/" << "VezoRivev_update";
        // With its dots the file would be hidden on Unix systems.
        QTest::newRow("leading dots removed") << "/releases/..bashrc" << "bashrc";
        // Once decoded, "%2F" is a slash. Cutting at the slashes after decoding leaves evil.bin,
        // inside the download folder.
        QTest::newRow("encoded slash is no path") << "/releases/..%2F..%2Fevil.bin" << "evil.bin";
        // The encoded character makes the text after it run from right to left on screen, so the
        // shown name and its ending could differ from the real one.
        QTest::newRow("no right-to-left override") << "/releases/x%E2%80%AEnimda.AppImage" << "xnimda.AppImage";
    }

    void download()
    {
        QFETCH(QString, path);
        QFETCH(QString, savedAs);
        const QByteArray package(300 * 1024, 'p');
        // The wildcard serves the same package for every row, so only the name varies.
        m_github.service().on("GET", QStringLiteral("/releases/*"),
                              FakeResponse::bytes(package, QByteArrayLiteral("application/octet-stream")));

        auto checker = makeChecker();
        QSignalSpy progress(checker.get(), &UpdateChecker::downloadProgress);
        QSignalSpy finished(checker.get(), &UpdateChecker::downloadFinished);
        QSignalSpy failed(checker.get(), &UpdateChecker::downloadFailed);
        checker->downloadUpdate(m_github.url(FakeGithub::Cdn, path).toString());
        // Waiting for either signal lets a failed download show up at once.
        QTRY_COMPARE_WITH_TIMEOUT(finished.size() + failed.size(), 1, 10000);
        QCOMPARE(failed.size(), 0);
        const QString saved = finished.first().first().toString();
        QCOMPARE(saved, QDir(m_downloads.path()).filePath(savedAs));
        QCOMPARE(TestFiles::read(saved), package);
        // Exactly one file means the partial file was renamed and not copied.
        QCOMPARE(downloadedNames(), QStringList{savedAs});
        QVERIFY(!progress.isEmpty());
        // The final report must reach the full 307200 bytes, not stop at the last chunk before the
        // end.
        QCOMPARE(progress.last().at(0).toLongLong(), qint64(package.size()));
    }

    // With pkg.bin and pkg (1).bin taken, the first free number is 2. It goes before the ending,
    // so the file keeps its type.
    void downloadNeverReplacesAFile()
    {
        const QString taken = QDir(m_downloads.path()).filePath(QStringLiteral("pkg.bin"));
        QVERIFY(TestFiles::write(taken, "older"));
        QVERIFY(TestFiles::write(QDir(m_downloads.path()).filePath(QStringLiteral("pkg (1).bin")), "older too"));
        m_github.service().on("GET", QStringLiteral("/pkg.bin"),
                              FakeResponse::bytes("new package", QByteArrayLiteral("application/octet-stream")));

        auto checker = makeChecker();
        QSignalSpy finished(checker.get(), &UpdateChecker::downloadFinished);
        checker->downloadUpdate(m_github.url(FakeGithub::Cdn, QStringLiteral("/pkg.bin")).toString());
        QVERIFY(finished.wait(10000));
        QCOMPARE(finished.first().first().toString(), QDir(m_downloads.path()).filePath(QStringLiteral("pkg (2).bin")));
        QCOMPARE(TestFiles::read(taken), QByteArray("older"));
        QCOMPARE(TestFiles::read(finished.first().first().toString()), QByteArray("new package"));
    }

    // A download cut off by a newer check (which replaces the checker) or by
    // quitting leaves no partial file, so the next download takes the name.
    void abandonedDownloadLeavesNoPartFile_data()
    {
        QTest::addColumn<bool>("quit");
        QTest::newRow("checker replaced") << false;
        QTest::newRow("program quits") << true;
    }

    void abandonedDownloadLeavesNoPartFile()
    {
        QFETCH(bool, quit);
        const QByteArray package(256 * 1024, 'p');
        // The slowed answer keeps the download running long enough to be cut off in the middle.
        m_github.service().on("GET", QStringLiteral("/pkg.bin"),
                              FakeResponse::bytes(package, "application/octet-stream").throttle(32 * 1024));
        const QString url = m_github.url(FakeGithub::Cdn, QStringLiteral("/pkg.bin")).toString();

        auto checker = makeChecker();
        QSignalSpy progress(checker.get(), &UpdateChecker::downloadProgress);
        QSignalSpy failed(checker.get(), &UpdateChecker::downloadFailed);
        checker->downloadUpdate(url);
        // Bytes must have arrived before the cut, otherwise no partial file would exist and the
        // test would prove nothing.
        QTRY_VERIFY_WITH_TIMEOUT(!progress.isEmpty() && progress.last().at(0).toLongLong() > 0, 10000);
        QCOMPARE(downloadedNames(), QStringList{QStringLiteral("pkg.bin.part")});

        if (quit)
            QVERIFY(QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection));
        else
            checker.reset();
        // No event loop runs after the cut, so the partial file has to be gone when the destructor
        // or the handler of the quit signal returns; a deferred removal would not happen in a
        // program that is ending.
        QCOMPARE(downloadedNames(), QStringList());
        if (checker)
            QCOMPARE(failed.size(), 0); // quitting is no failure to report

        m_github.service().on("GET", QStringLiteral("/pkg.bin"),
                              FakeResponse::bytes(package, "application/octet-stream"));
        // When quitting is tested the old checker still exists beside this one. It must have let
        // go of the name, or the new file would be called pkg (1).bin.
        auto next = makeChecker();
        QSignalSpy finished(next.get(), &UpdateChecker::downloadFinished);
        next->downloadUpdate(url);
        QVERIFY(finished.wait(10000));
        QCOMPARE(finished.first().first().toString(), QDir(m_downloads.path()).filePath(QStringLiteral("pkg.bin")));
    }

    // A failed download is told in the interface's language, as what failed
    // and what to do; Qt's own error text (which names the whole address)
    // goes no further than the log.
    void downloadFailures_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("language");
        // Two languages by five kinds make ten rows, each with its own name. The language is
        // passed as an int and cast back in the test.
        for (const auto& [name, language] : {std::pair("Chinese", I18n::ZhCN), std::pair("English", I18n::EnUS)}) {
            for (const char* kind : {"short", "empty", "404", "http", "unwritable"})
                QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(QLatin1String(kind), QLatin1String(name))))
                    << QString::fromLatin1(kind) << int(language);
        }
    }

    void downloadFailures()
    {
        QFETCH(QString, kind);
        QFETCH(int, language);
        // Set up before the language changes, as a failed check leaves the function at once and
        // later tests would otherwise run in the wrong language.
        const auto restore = qScopeGuard([] { I18n::instance()->setLanguage(I18n::ZhCN); });
        I18n::instance()->setLanguage(static_cast<I18n::Language>(language));
        // The starting point is a complete package of 64 KiB. "short" cuts the connection after
        // 1000 bytes, two kinds replace the answer, and the last two leave it alone because the
        // download fails before asking for it.
        FakeResponse response = FakeResponse::bytes(QByteArray(64 * 1024, 'p'), "application/octet-stream");
        if (kind == QLatin1String("short"))
            response.closeAfter(1000);
        else if (kind == QLatin1String("empty"))
            response = FakeResponse::bytes(QByteArray(), "application/octet-stream");
        else if (kind == QLatin1String("404"))
            response = FakeResponse::text("gone", 404);
        m_github.service().on("GET", QStringLiteral("/pkg.bin"), response);

        // A folder below a plain file cannot be made, not even by root.
        QTemporaryDir scratch;
        const QString blocker = QDir(scratch.path()).filePath(QStringLiteral("file"));
        QVERIFY(TestFiles::write(blocker, "x"));
        auto checker = makeChecker();
        if (kind == QLatin1String("unwritable"))
            checker->setDownloadFolder(QDir(blocker).filePath(QStringLiteral("downloads")));
        QSignalSpy finished(checker.get(), &UpdateChecker::downloadFinished);
        QSignalSpy failed(checker.get(), &UpdateChecker::downloadFailed);
        QUrl url = m_github.url(FakeGithub::Cdn, QStringLiteral("/pkg.bin"));
        // Only the scheme changes, so the address would otherwise lead to the same host and file.
        if (kind == QLatin1String("http"))
            url.setScheme(QStringLiteral("http"));
        checker->downloadUpdate(url.toString());
        // The spy counts only signals that come during the wait. Even a refusal that needs no
        // request must therefore be signalled from the event loop and not from inside
        // downloadUpdate().
        QVERIFY(failed.wait(10000));
        QCOMPARE(finished.size(), 0);
        const QString shown = failed.first().first().toString();
        // The received part of a cut download must be removed as well.
        QCOMPARE(downloadedNames(), QStringList());
        QStringList expected;
        // Two texts are allowed here, as the cut may be noticed as a network error or as a length
        // that falls short.
        if (kind == QLatin1String("short"))
            expected << I18n::text("updateDownloadIncomplete") << I18n::text("updateDownloadNetworkFailed");
        else if (kind == QLatin1String("empty"))
            expected << I18n::text("updateDownloadIncomplete");
        else if (kind == QLatin1String("404"))
            expected << I18n::text("updateDownloadServerError").arg(404);
        else if (kind == QLatin1String("http"))
            expected << I18n::text("updateDownloadNotHttps");
        else
            expected << I18n::text("updateSaveFailed").arg(QDir::toNativeSeparators(checker->downloadFolder()));
        // The message shown is printed when the comparison fails, which tells more than a plain
        // false.
        QVERIFY2(expected.contains(shown), qPrintable(shown));
        // Neither the file name nor the server's address may reach the user. The text for the
        // unwritable folder does name a path, but one without either of them.
        QVERIFY2(!shown.contains(QLatin1String("pkg.bin")) && !shown.contains(QLatin1String("127.0.0.1")),
                 qPrintable(shown));
        // Both the scheme and the folder are checked before the first request, so nothing is
        // fetched that could not be kept.
        if (kind == QLatin1String("http") || kind == QLatin1String("unwritable"))
            QCOMPARE(m_github.service().requestCount(), 0);
    }
};

// A QCoreApplication is enough here, since no widgets are used, so the test runs without a
// display.
QTEST_GUILESS_MAIN(TestUpdateChecker)
#include "tst_updatechecker.moc"
