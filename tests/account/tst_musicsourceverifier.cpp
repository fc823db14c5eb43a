/*
 * Tests the music source verifier without widgets, from the cleaning of a typed address to the
 * periodic check of the one in use. A verification asks the candidate for its manifest, then
 * GitHub for the repository record and then for the file tree; local fakes answer all three. The
 * results are read from the verifier's status and signals and from the API base, the stored
 * setting and the session, which are global and are reset by init(). Fake answers must be
 * registered before a verification starts. Further tests cover how the outside hosts and their
 * certificates are taken from the environment.
 */
#include "account/MusicSourceVerifier.h"
#include "account/OutsideHosts.h"
#include "app/ApiBase.h"
#include "app/UserManager.h"
#include "support/FakeGithub.h"
#include "support/FakeMusicService.h"
#include "support/FakeSourceRepository.h"
#include "support/TestFiles.h"
#include "support/TestSession.h"
#include "support/TestTlsAuthority.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The defaults sit exactly on the accepted limits: 50 blobs, 100,000 bytes in total and a README
// of 256 bytes. A test can therefore lower one argument by one, such as tree(49), and know that
// this alone causes the failure.
QJsonObject tree(int blobs = 50, qint64 total = 100000, qint64 readme = 256,
                 const QString& licencePath = QStringLiteral("LICENSE"), bool truncated = false)
{
    return FakeSourceRepository::tree(blobs, total, readme, licencePath, truncated);
}

} // namespace

class TestMusicSourceVerifier : public QObject
{
    Q_OBJECT

private:
    FakeMusicService m_candidate;
    FakeGithub m_github;
    // Handed by pointer to each verifier that makeVerifier() builds. As a member of the fixture it
    // outlives them, since they are local to a test.
    QNetworkAccessManager m_network;

    QString candidateBase() const { return m_candidate.baseUrl().toString(); }
    QString repositoryUrl() const { return FakeSourceRepository::repositoryUrl(m_github); }
    // The manifest and the record are built from the same repository URL, so they agree until a
    // test changes one of them.
    QJsonObject manifest() const { return FakeSourceRepository::manifest(repositoryUrl()); }
    QJsonObject record() const { return FakeSourceRepository::record(repositoryUrl()); }

    // Installs the answers for all three steps at once. A test that wants another answer for one
    // route has to register it after this call, or it would be replaced here.
    void serve(const QJsonObject& manifestRoot, const QJsonObject& recordRoot, const QJsonObject& treeRoot)
    {
        FakeSourceRepository::serve(m_candidate, m_github, manifestRoot, recordRoot, treeRoot);
    }

    // Sets the fake hosts and the time limits before handing the verifier out, so no request can
    // leave with the public hosts. A test shortens only the limits it depends on and keeps the
    // defaults for the rest.
    std::unique_ptr<MusicSourceVerifier> makeVerifier(MusicSourceVerifier::Timing timing = {})
    {
        auto verifier = std::make_unique<MusicSourceVerifier>(&m_network);
        verifier->setHosts(m_github.hosts());
        verifier->setTiming(timing);
        return verifier;
    }

    // Runs a verification to its end.
    static bool finish(MusicSourceVerifier& verifier)
    {
        // The verifier is busy at this point, so the next busyChanged should be the end of the
        // run; the state is still checked again after the signal. An idle verifier gives true at
        // once, so this says nothing about a check that is scheduled but has not begun.
        QSignalSpy busy(&verifier, &MusicSourceVerifier::busyChanged);
        return verifier.isBusy() ? busy.wait(10000) && !verifier.isBusy() : true;
    }

    // A candidate in use, with a signed-in session.
    void useCandidate()
    {
        // Address in use, stored address and session are set together, as they would be after an
        // earlier switch and a later login. Tests can then see which of the three a check changes.
        Theme::setApiBase(candidateBase());
        QSettings().setValue(QLatin1String(MusicSourceVerifier::kSettingsKey), candidateBase());
        TestSession::signIn(QStringLiteral("tok"));
    }

private Q_SLOTS:
    // Only a bare http or https origin is accepted. A path, user information, another scheme or
    // text that is no address makes the whole value void, and the public hosts are used instead.
    void outsideHostsFromTheEnvironment_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("host"); // every outside host; empty: the public defaults
        QTest::newRow("loopback origin") << "http://127.0.0.1:9" << "http://127.0.0.1:9";
        QTest::newRow("https origin") << "https://127.0.0.1:8443" << "https://127.0.0.1:8443";
        QTest::newRow("unset") << "" << "";
        QTest::newRow("with a path") << "http://127.0.0.1:9/api" << "";
        QTest::newRow("with user info") << "http://me@127.0.0.1:9" << "";
        QTest::newRow("another scheme") << "ftp://127.0.0.1" << "";
        QTest::newRow("no host") << "not an address" << "";
    }

    void outsideHostsFromTheEnvironment()
    {
        QFETCH(QString, value);
        QFETCH(QString, host);
        const QByteArray saved = qgetenv("VESK_OUTSIDE_HOSTS");
        // A failing QCOMPARE returns from the function early, so the old value is put back by a
        // scope guard. A variable that was not set comes back as an empty one, which the "unset"
        // row shows to mean the defaults.
        auto restore = qScopeGuard([&] { qputenv("VESK_OUTSIDE_HOSTS", saved); });
        qputenv("VESK_OUTSIDE_HOSTS", value.toUtf8());
        const OutsideHosts hosts = OutsideHosts::defaults();
        // One origin replaces all five hosts, so each of them is compared. For the defaults two
        // known addresses are enough to show that the value was not used.
        const QList<QUrl> all{hosts.githubWeb, hosts.githubApi, hosts.githubRaw, hosts.cdn, hosts.aurWeb};
        if (host.isEmpty()) {
            QCOMPARE(hosts.githubApi, QUrl(QStringLiteral("https://api.github.com")));
            QCOMPARE(hosts.githubWeb, QUrl(QStringLiteral("https://github.com")));
        } else {
            for (const QUrl& url : all)
                QCOMPARE(url, QUrl(host));
        }
    }

    // The authority file is read only beside a stand-in for the outside
    // hosts, and only when it holds certificates and is of a sane size.
    void outsideAuthorityFromTheEnvironment_data()
    {
        // The first row meets every condition; each of the others breaks just one of them, so a
        // failure points to the condition that is no longer checked.
        QTest::addColumn<QString>("hosts");
        QTest::addColumn<QString>("file"); // "ca", "missing", "huge" or "junk"
        QTest::addColumn<bool>("trusted");
        QTest::newRow("beside a stand-in") << "https://127.0.0.1:8443" << "ca" << true;
        QTest::newRow("without a stand-in") << "" << "ca" << false;
        QTest::newRow("no such file") << "https://127.0.0.1:8443" << "missing" << false;
        QTest::newRow("far too large") << "https://127.0.0.1:8443" << "huge" << false;
        QTest::newRow("no certificate in it") << "https://127.0.0.1:8443" << "junk" << false;
    }

    void outsideAuthorityFromTheEnvironment()
    {
        QFETCH(QString, hosts);
        QFETCH(QString, file);
        QFETCH(bool, trusted);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("authority.pem"));
        QByteArray pem;
        for (const QSslCertificate& certificate : TestTlsAuthority::caCertificates())
            pem += certificate.toPem();
        // "missing" matches no branch, so the path names a file that does not exist. "huge" starts
        // with the valid certificates and adds 524,288 line feeds, so its size is the only ground
        // for refusing it.
        if (file == QLatin1String("ca"))
            QVERIFY(TestFiles::write(path, pem));
        else if (file == QLatin1String("huge"))
            QVERIFY(TestFiles::write(path, pem + QByteArray(512 * 1024, '\n')));
        else if (file == QLatin1String("junk"))
            QVERIFY(TestFiles::write(path, "not a certificate\n"));
        const QByteArray savedHosts = qgetenv("VESK_OUTSIDE_HOSTS");
        const QByteArray savedAuthority = qgetenv("VESK_OUTSIDE_CA");
        // One guard restores both variables, also when a check below ends the test early.
        auto restore = qScopeGuard([&] {
            qputenv("VESK_OUTSIDE_HOSTS", savedHosts);
            qputenv("VESK_OUTSIDE_CA", savedAuthority);
        });
        qputenv("VESK_OUTSIDE_HOSTS", hosts.toUtf8());
        qputenv("VESK_OUTSIDE_CA", path.toUtf8());
        const QList<QSslCertificate> extra = OutsideHosts::defaults().extraCaCertificates;
        // The list must match the authority's certificates in content and order; a refused file
        // gives an empty list, not an error.
        QCOMPARE(extra, trusted ? TestTlsAuthority::caCertificates() : QList<QSslCertificate>());
    }

    // Qt Test calls this once before the first test, wherever it stands in the class. The names
    // come first because they decide where QSettings() keeps its values, and init() uses it.
    void initTestCase()
    {
        QCoreApplication::setOrganizationName(QStringLiteral("VezoRivev"));
        QCoreApplication::setApplicationName(QStringLiteral("VezoRivev"));
        QString error;
        QVERIFY2(TestTlsAuthority::ensure(&error), qPrintable(error));
        QVERIFY(m_candidate.listen());
        QVERIFY(m_github.listen());
    }

    // Runs before each data row as well. A stored address left by one row would break the checks
    // that a failed verification stores nothing, and old requests would spoil the counts.
    void init()
    {
        m_candidate.reset();
        m_github.service().reset();
        Theme::setApiBase(Theme::defaultApiBase());
        QSettings().remove(QLatin1String(MusicSourceVerifier::kSettingsKey));
        TestSession::signIn(QString());
    }

    // An empty result means the address is rejected. Otherwise a lacking scheme becomes https,
    // scheme and host are lowered, and slashes at the end are dropped, while the case of the path
    // is kept because paths can be case-sensitive.
    void normalise_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("result");
        QTest::newRow("no scheme") << "music.example.org" << "https://music.example.org";
        QTest::newRow("loopback http, trailing slash") << " http://127.0.0.1:8080/ " << "http://127.0.0.1:8080";
        QTest::newRow("localhost http") << "http://localhost" << "http://localhost";
        QTest::newRow("ipv6 loopback http") << "http://[::1]:9/api" << "http://[::1]:9/api";
        QTest::newRow("case lowered, path kept") << "HTTPS://Music.Example.ORG/Api/V1//" << "https://music.example.org/Api/V1";
        QTest::newRow("encoded path") << "https://h/a%20b/" << "https://h/a%20b";
        // An encoded blank in the path is kept as it is, but a raw one makes the address invalid;
        // it is not encoded on the user's behalf.
        QTest::newRow("space is no address") << "https://h/a b" << QString();
        QTest::newRow("plain http elsewhere") << "http://music.example.org" << QString();
        QTest::newRow("http to 128.0.0.1") << "http://128.0.0.1" << QString();
        QTest::newRow("ftp") << "ftp://127.0.0.1" << QString();
        QTest::newRow("user information") << "https://me@music.example.org" << QString();
        QTest::newRow("query") << "https://music.example.org/?a=1" << QString();
        QTest::newRow("fragment") << "https://music.example.org/#x" << QString();
        QTest::newRow("empty") << "   " << QString();
        QTest::newRow("no host") << "https:///path" << QString();
    }

    void normalise()
    {
        QFETCH(QString, text);
        QFETCH(QString, result);
        // QString compares null and empty as equal, so either form of rejection would match.
        QCOMPARE(MusicSourceVerifier::normalizeMusicSourceUrl(text), result);
    }

    void invalidAddressSendsNothing()
    {
        auto verifier = makeVerifier();
        QSignalSpy busy(verifier.get(), &MusicSourceVerifier::busyChanged);
        verifier->verifyMusicSource(QStringLiteral("http://music.example.org"));
        // The rejection happens inside the call, so the status can be read without waiting. The
        // run never becomes busy, which is why no busyChanged is expected.
        QCOMPARE(verifier->status(), MusicSourceVerifier::Status::Invalid);
        QCOMPARE(busy.size(), 0);
        QCOMPARE(m_candidate.requestCount(), 0);
    }

    // Each row names one change to a set of answers that meets all requirements, so the expected
    // result depends on that change alone. Rows that pass mark differences which are allowed, such
    // as a ".git" ending or other letter case in html_url.
    void requirements_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("passes");
        QTest::newRow("everything met") << "" << true;
        QTest::newRow("apiProtocol 2") << "apiProtocol 2" << false;
        QTest::newRow("apiProtocol as text") << "apiProtocol text" << false;
        QTest::newRow("licence or-later in manifest") << "manifest or-later" << false;
        QTest::newRow("success missing") << "no success" << false;
        QTest::newRow("sourceUrl ends in .git") << "url .git" << true;
        QTest::newRow("sourceUrl of three parts") << "url three parts" << false;
        // Here the last path part is just ".git", so nothing remains as a repository name once
        // that ending is taken off.
        QTest::newRow("sourceUrl only .git") << "url only .git" << false;
        QTest::newRow("sourceUrl on another host") << "url other host" << false;
        QTest::newRow("sourceUrl with query") << "url query" << false;
        QTest::newRow("manifest 404") << "manifest 404" << false;
        QTest::newRow("manifest not json") << "manifest text" << false;
        QTest::newRow("manifest over 64 KiB") << "manifest big" << false;
        QTest::newRow("licence null") << "record licence null" << false;
        QTest::newRow("private") << "record private" << false;
        QTest::newRow("disabled") << "record disabled" << false;
        QTest::newRow("html_url differs in case only") << "record case" << true;
        QTest::newRow("html_url of another repository") << "record other" << false;
        QTest::newRow("blank default branch") << "record no branch" << false;
        QTest::newRow("truncated tree") << "tree truncated" << false;
        QTest::newRow("49 blobs") << "tree 49" << false;
        QTest::newRow("99,999 bytes") << "tree 99999" << false;
        QTest::newRow("README of 255 bytes") << "tree readme 255" << false;
        QTest::newRow("LICENSE only in a sub-folder") << "tree licence sub" << false;
        QTest::newRow("COPYING.txt is a licence") << "tree copying" << true;
    }

    void requirements()
    {
        QFETCH(QString, change);
        QFETCH(bool, passes);
        QJsonObject m = manifest();
        // This is a copy, as QJsonObject has value semantics. Changes to it reach the manifest
        // only when it is assigned back below.
        QJsonObject data = m.value("data").toObject();
        QJsonObject r = record();
        QJsonObject t = tree();
        // "url other host" keeps the same repository path but puts it under the fake's API address
        // instead of its web address. "record no branch" uses two blanks, so a branch name that is
        // not empty but has no visible characters must fail as well.
        if (change == "apiProtocol 2")
            data["apiProtocol"] = 2;
        else if (change == "apiProtocol text")
            data["apiProtocol"] = "1";
        else if (change == "manifest or-later")
            data["license"] = "AGPL-3.0-or-later";
        else if (change == "no success")
            m.remove("success");
        else if (change == "url .git")
            data["sourceUrl"] = repositoryUrl() + ".git";
        else if (change == "url three parts")
            data["sourceUrl"] = repositoryUrl() + "/tree";
        else if (change == "url only .git")
            data["sourceUrl"] = m_github.url(FakeGithub::Web, "/vesk/.git").toString();
        else if (change == "url other host")
            data["sourceUrl"] = m_github.url(FakeGithub::Api, "/vesk/VezoRivev").toString();
        else if (change == "url query")
            data["sourceUrl"] = repositoryUrl() + "?tab=readme";
        else if (change == "record licence null")
            r["license"] = QJsonValue::Null;
        else if (change == "record private")
            r["private"] = true;
        else if (change == "record disabled")
            r["disabled"] = true;
        else if (change == "record case")
            r["html_url"] = repositoryUrl().replace("vesk/VezoRivev", "VESK/vezorivev");
        else if (change == "record other")
            r["html_url"] = repositoryUrl() + "-fork";
        else if (change == "record no branch")
            r["default_branch"] = "  ";
        else if (change == "tree truncated")
            t = tree(50, 100000, 256, "LICENSE", true);
        else if (change == "tree 49")
            t = tree(49);
        else if (change == "tree 99999")
            t = tree(50, 99999);
        else if (change == "tree readme 255")
            t = tree(50, 100000, 255);
        else if (change == "tree licence sub")
            t = tree(50, 100000, 256, "docs/LICENSE");
        else if (change == "tree copying")
            t = tree(50, 100000, 256, "COPYING.txt");
        m["data"] = data;
        serve(m, r, t);
        // These replace the whole answer rather than a field, so they come after serve(). The
        // large manifest is valid JSON followed by 65,536 blanks: it could still be parsed, and
        // only its size goes over the limit of 64 KiB.
        if (change == "manifest 404")
            m_candidate.on("GET", "/api/music/source", FakeResponse::fail(404, "no"));
        else if (change == "manifest text")
            m_candidate.on("GET", "/api/music/source", FakeResponse::text("<html>"));
        else if (change == "manifest big")
            m_candidate.on("GET", "/api/music/source",
                           FakeResponse::text(QJsonDocument(m).toJson() + QByteArray(64 * 1024, ' '), 200,
                                              "application/json"));

        auto verifier = makeVerifier();
        QSignalSpy switched(verifier.get(), &MusicSourceVerifier::switched);
        // The slash at the end is removed before use; the status address, the API base and the
        // stored value are all compared without it.
        verifier->verifyMusicSource(candidateBase() + "/");
        // The state changes within the call. Without that, finish() would find an idle verifier
        // and return before the first answer.
        QCOMPARE(verifier->status(), MusicSourceVerifier::Status::Verifying);
        QVERIFY(finish(*verifier));
        if (passes) {
            QCOMPARE(verifier->status(), MusicSourceVerifier::Status::Current);
            QCOMPARE(verifier->statusAddress(), candidateBase());
            QCOMPARE(Theme::apiBase(), candidateBase());
            QCOMPARE(QSettings().value(MusicSourceVerifier::kSettingsKey).toString(), candidateBase());
            QCOMPARE(switched.size(), 1);
            // The order is fixed: the record comes first, because it names the default branch
            // whose tree is asked for second. recursive=1 makes GitHub list the files in
            // sub-folders too, which the blob count needs.
            const QList<FakeRequest> github = m_github.service().requests();
            QCOMPARE(github.size(), 2);
            QCOMPARE(github[0].header("Accept"), QByteArray("application/vnd.github+json"));
            QCOMPARE(github[0].header("X-GitHub-Api-Version"), QByteArray("2022-11-28"));
            QCOMPARE(github[1].query.queryItemValue("recursive"), QStringLiteral("1"));
            QVERIFY(m_github.reached(github[1], FakeGithub::Api));
        } else {
            // A failure at whichever step must leave the address in use and the stored setting
            // untouched, and must not announce a switch.
            QCOMPARE(verifier->status(), MusicSourceVerifier::Status::Failed);
            QCOMPARE(Theme::apiBase(), Theme::defaultApiBase());
            QVERIFY(!QSettings().contains(MusicSourceVerifier::kSettingsKey));
            QCOMPARE(switched.size(), 0);
        }
    }

    void passSignsOutOnlyWhenTheAddressChanged()
    {
        serve(manifest(), record(), tree());
        auto verifier = makeVerifier();
        useCandidate();
        // The candidate is already in use, so this pass keeps the session.
        verifier->verifyMusicSource(candidateBase());
        QVERIFY(finish(*verifier));
        QCOMPARE(verifier->status(), MusicSourceVerifier::Status::Current);
        QVERIFY(UserManager::instance()->isLoggedIn());

        // Only the API base goes back; the stored setting still names the candidate and the
        // session is still open. The sign-out that follows shows that the comparison is made with
        // the address in use and not with the stored one.
        Theme::setApiBase(Theme::defaultApiBase());
        verifier->verifyMusicSource(candidateBase());
        QVERIFY(finish(*verifier));
        QCOMPARE(Theme::apiBase(), candidateBase());
        QVERIFY(!UserManager::instance()->isLoggedIn());
    }

    void resetSwitchesWithoutRequests()
    {
        useCandidate();
        auto verifier = makeVerifier();
        QSignalSpy switched(verifier.get(), &MusicSourceVerifier::switched);
        // Applying an address needs no verification, so everything has happened when the call
        // returns and no wait is needed. For the default the stored key is removed.
        verifier->applyMusicSource(Theme::defaultApiBase(), true);
        QCOMPARE(switched.size(), 1);
        QCOMPARE(verifier->status(), MusicSourceVerifier::Status::Default);
        QCOMPARE(Theme::apiBase(), Theme::defaultApiBase());
        QVERIFY(!QSettings().contains(MusicSourceVerifier::kSettingsKey));
        QVERIFY(!UserManager::instance()->isLoggedIn());
        QCOMPARE(m_candidate.requestCount() + m_github.service().requestCount(), 0);
    }

    void twoQuickClicksSendOneManifestRequest()
    {
        serve(manifest(), record(), tree());
        m_candidate.on("GET", "/api/music/source", FakeResponse::json(manifest()).delay(200));
        auto verifier = makeVerifier();
        // Both calls go straight to the verifier, so no disabled button helps here: it must ignore
        // the second one by itself. The delay of 200 ms keeps the first run open in the meantime.
        verifier->verifyMusicSource(candidateBase());
        verifier->verifyMusicSource(candidateBase());
        QVERIFY(finish(*verifier));
        QCOMPARE(m_candidate.requestsTo("/api/music/source").size(), 1);
        QCOMPARE(verifier->status(), MusicSourceVerifier::Status::Current);
    }

    void branchNameIsEncoded()
    {
        QJsonObject r = record();
        // A slash is legal in a branch name but would split the URL path into two parts. It has to
        // be sent as %2F for GitHub to read the name as one.
        r["default_branch"] = "release/2026";
        serve(manifest(), r, tree());
        // The wildcard is needed because the tree is now requested under the name of this branch.
        m_github.service().on("GET", "/repos/vesk/VezoRivev/git/trees/*", FakeResponse::json(tree()));
        auto verifier = makeVerifier();
        verifier->verifyMusicSource(candidateBase());
        QVERIFY(finish(*verifier));
        QCOMPARE(verifier->status(), MusicSourceVerifier::Status::Current);
        // The tree request is the last in the chain. The raw target is searched, since a decoded
        // path would show a plain slash and hide whether it was encoded.
        QVERIFY(m_github.service().lastRequest().target.contains("/git/trees/release%2F2026?recursive=1"));
    }

    void lateReplyAfterTimeOutIsDropped()
    {
        serve(manifest(), record(), tree());
        m_candidate.on("GET", "/api/music/source", FakeResponse::json(manifest()).delay(600));
        MusicSourceVerifier::Timing timing;
        // The limit of 100 ms runs out long before the answer due at 600 ms, so the verification
        // ends as failed with the request still open. No GitHub request may follow, as the chain
        // stops at the manifest.
        timing.manifestMs = 100;
        auto verifier = makeVerifier(timing);
        verifier->verifyMusicSource(candidateBase());
        QVERIFY(finish(*verifier));
        QCOMPARE(verifier->status(), MusicSourceVerifier::Status::Failed);
        QCOMPARE(Theme::apiBase(), Theme::defaultApiBase());
        QCOMPARE(m_github.service().requestCount(), 0);
    }

    // An address is given up only on a clear answer that a requirement is not met, such as 49
    // blobs or a 404. Being offline, a time-out, a 503 or a rate limit says nothing about the
    // source, so the address stays in use.
    void backgroundCheck_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<bool>("reverts");
        QTest::newRow("passes") << "" << false;
        QTest::newRow("tree of 49 blobs") << "tree 49" << true;
        QTest::newRow("manifest gone (404)") << "manifest 404" << true;
        QTest::newRow("repository gone (404)") << "repo 404" << true;
        QTest::newRow("offline") << "offline" << false;
        QTest::newRow("manifest time-out") << "timeout" << false;
        QTest::newRow("manifest 503") << "manifest 503" << false;
        QTest::newRow("GitHub rate limit 429") << "repo 429" << false;
        // GitHub reports a used-up rate limit as 403 or as 429, so a 403 with such a message must
        // not count as a refusal by the repository.
        QTest::newRow("GitHub rate limit 403") << "tree 403" << false;
    }

    void backgroundCheck()
    {
        QFETCH(QString, failure);
        QFETCH(bool, reverts);
        serve(manifest(), record(), failure == "tree 49" ? tree(49) : tree());
        if (failure == "manifest 404")
            m_candidate.on("GET", "/api/music/source", FakeResponse::fail(404, "gone"));
        else if (failure == "manifest 503")
            m_candidate.on("GET", "/api/music/source", FakeResponse::fail(503, "busy"));
        else if (failure == "timeout")
            m_candidate.on("GET", "/api/music/source", FakeResponse::never());
        else if (failure == "repo 404")
            m_github.service().on("GET", "/repos/vesk/VezoRivev", FakeResponse::fail(404, "Not Found"));
        else if (failure == "repo 429")
            m_github.service().on("GET", "/repos/vesk/VezoRivev", FakeResponse::fail(429, "slow down"));
        else if (failure == "tree 403")
            m_github.service().on("GET", "/repos/vesk/VezoRivev/git/trees/main",
                                  FakeResponse::fail(403, "API rate limit exceeded"));

        QString inUse = candidateBase();
        // Listening and closing again yields a well-formed local address on which nothing answers,
        // so the connection itself fails. It takes the place of the candidate everywhere below,
        // including the checks on what is kept.
        if (failure == "offline") {
            FakeMusicService closed;
            QVERIFY(closed.listen());
            inUse = closed.baseUrl().toString();
            closed.close();
        }
        Theme::setApiBase(inUse);
        QSettings().setValue(MusicSourceVerifier::kSettingsKey, inUse);
        TestSession::signIn(QStringLiteral("tok"));

        MusicSourceVerifier::Timing timing;
        // Applies to each row but matters for "timeout", whose manifest never comes: the check
        // gives up after 300 ms. The first check starts after 10 ms.
        timing.manifestMs = 300;
        timing.firstCheckMs = 10;
        auto verifier = makeVerifier(timing);
        QSignalSpy failed(verifier.get(), &MusicSourceVerifier::complianceFailed);
        QSignalSpy deferred(verifier.get(), &MusicSourceVerifier::complianceDeferred);
        QSignalSpy applied(verifier.get(), &MusicSourceVerifier::addressApplied);
        QSignalSpy busy(verifier.get(), &MusicSourceVerifier::busyChanged);
        verifier->scheduleComplianceCheck(true);
        // Waits for busy on and busy off. finish() would not do, because the verifier is still
        // idle until the timer fires and it would return true at once.
        QTRY_COMPARE_WITH_TIMEOUT(busy.size(), 2, 10000);

        if (failure.isEmpty()) {
            QCOMPARE(verifier->status(), MusicSourceVerifier::Status::CompliancePassed);
            // A pass reports the address again although it did not change, with the second
            // argument true, and the user stays signed in.
            QCOMPARE(applied.size(), 1);
            QCOMPARE(applied.first().at(1).toBool(), true);
            QVERIFY(UserManager::instance()->isLoggedIn());
        } else if (reverts) {
            // Reverting has the same effects as a manual reset to the default, including the
            // sign-out, and complianceFailed is emitted once on top of that.
            QCOMPARE(failed.size(), 1);
            QCOMPARE(Theme::apiBase(), Theme::defaultApiBase());
            QVERIFY(!QSettings().contains(MusicSourceVerifier::kSettingsKey));
            QVERIFY(!UserManager::instance()->isLoggedIn());
            QCOMPARE(verifier->status(), MusicSourceVerifier::Status::Default);
        } else {
            // An undecided check is reported once as deferred and not as failed. The status goes
            // back to Current, so an earlier address, setting and session all remain.
            QCOMPARE(failed.size(), 0);
            QCOMPARE(deferred.size(), 1);
            QCOMPARE(Theme::apiBase(), inUse);
            QCOMPARE(QSettings().value(MusicSourceVerifier::kSettingsKey).toString(), inUse);
            QVERIFY(UserManager::instance()->isLoggedIn());
            QCOMPARE(verifier->status(), MusicSourceVerifier::Status::Current);
        }
    }

    void periodicChecksAndRejectedStoredAddress()
    {
        // A stored address the normaliser rejects is reported at every step
        // and stays in use.
        Theme::setApiBase(QStringLiteral("http://music.example.org"));
        MusicSourceVerifier::Timing timing;
        // Only the period is shortened, to 30 ms. Seeing at least two status signals shows that
        // the check repeats and doesn't stop after the first rejection.
        timing.periodMs = 30;
        auto verifier = makeVerifier(timing);
        QSignalSpy status(verifier.get(), &MusicSourceVerifier::statusChanged);
        verifier->scheduleComplianceCheck(false);
        QTRY_VERIFY(status.size() >= 2);
        QCOMPARE(verifier->status(), MusicSourceVerifier::Status::Invalid);
        QCOMPARE(Theme::apiBase(), QStringLiteral("http://music.example.org"));

        // The default source is never re-checked.
        verifier->applyMusicSource(Theme::defaultApiBase(), false);
        // Drops the signals recorded so far, including those from the switch to the default just
        // above. The 200 ms that follow cover more than six periods, so a check that still ran
        // would be noticed.
        status.clear();
        QVERIFY(!status.wait(200));
    }
};

// Needs no display: a QCoreApplication provides the event loop that timers and network replies
// depend on, and no widgets are used here.
QTEST_GUILESS_MAIN(TestMusicSourceVerifier)
#include "tst_musicsourceverifier.moc"
