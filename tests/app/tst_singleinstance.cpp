/*
 * Tests how a request from outside reaches the running window: arguments are scanned, turned into
 * one text line, sent over a local socket, and posted as a call on the target. RecordingTarget
 * stands in for the window and lists the calls, which arrive only after the event loop has turned.
 * The cases share a folder of sample files and, apart from the fallback ones, one socket path, so
 * a case that listens has to give up its server before the next one starts. Two cases launch the
 * built program as the second start, and the last one feeds file-open events to the filter instead
 * of using the socket.
 */
#include "app/CommandLineRequests.h"
#include "app/DeepLinkApplicationEventFilter.h"
#include "app/ExternalRequestTarget.h"
#include "app/SingleInstance.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileOpenEvent>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Records the requests that reach the window, as "PLAY <path>", "SSO <url>", "TOGETHER <url>".
struct RecordingTarget : ExternalRequestTarget
{
    // Starts hidden, so isVisible() later tells whether a request brought it to the front.
    QWidget window;
    QStringList calls;
    QWidget* requestWindow() override { return &window; }
    void openAudioFileFromPath(const QString& path) override { calls << QStringLiteral("PLAY ") + path; }
    void handleSsoCallback(const QUrl& url) override { calls << QStringLiteral("SSO ") + url.toString(); }
    void handleTogetherLink(const QUrl& url) override { calls << QStringLiteral("TOGETHER ") + url.toString(); }
};

// argv for the scanners: program name first.
struct Args
{
    // Owns the bytes that pointers refers to, so the char pointers are valid only while this
    // object lives.
    QList<QByteArray> storage;
    QList<char*> pointers;
    explicit Args(const QStringList& args)
    {
        storage << "vezorivev";
        for (const QString& a : args)
            storage << a.toUtf8();
        // Runs after all arguments are stored. The loop is by non-const reference, so data()
        // yields each element's own writable buffer rather than that of a temporary copy.
        for (QByteArray& b : storage)
            pointers << b.data();
    }
    // Counts the program name too, so an empty argument list gives 1. The array has no terminating
    // null pointer; readers have to stop at this count.
    int argc() const { return int(pointers.size()); }
    char** argv() { return pointers.data(); }
};

} // namespace

class TestSingleInstance : public QObject
{
    Q_OBJECT

private:
    // Canonical path of the sample folder, also the current directory during the run.
    QString m_dir;
    QString m_song;      // an existing, supported file
    QString m_linkSong;  // a symbolic link to it
    QString m_text;      // an existing, unsupported file
    QString m_dashSong;  // an existing supported file whose name begins with "-"

    // Data rows carry placeholders for paths known only at run time. "PLAY\t$SONG" becomes
    // "PLAY\t", m_dir and "/歌 song.flac"; text without a placeholder passes through unchanged.
    static QString expand(QString s, const TestSingleInstance* t)
    {
        return s.replace(QStringLiteral("$SONG"), t->m_song)
            .replace(QStringLiteral("$LINK"), t->m_linkSong)
            .replace(QStringLiteral("$TEXT"), t->m_text)
            .replace(QStringLiteral("$DIR"), t->m_dir);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The scanners report canonical paths, so the expected ones must be canonical too, even
        // where the temporary folder is reached through a symbolic link.
        m_dir = QDir(QDir::tempPath()).canonicalPath() + QStringLiteral("/files");
        QVERIFY(QDir().mkpath(m_dir));
        m_song = m_dir + QStringLiteral("/歌 song.flac");
        m_text = m_dir + QStringLiteral("/notes.txt");
        m_linkSong = m_dir + QStringLiteral("/link.mp3");
        // Kept relative, since the argument itself has to begin with "-".
        m_dashSong = QStringLiteral("-x.mp3");
        QVERIFY(TestFiles::write(m_song, "fLaC"));
        QVERIFY(TestFiles::write(m_text, "text"));
        // The link stores just the file name, which is resolved from the link's own folder.
        QVERIFY(QFile::link(QDir(m_dir).relativeFilePath(m_song), m_linkSong));
        // Relative arguments such as "./歌 song.flac" and "-x.mp3" are resolved from here.
        QVERIFY(QDir::setCurrent(m_dir));
        QVERIFY(TestFiles::write(m_dir + QLatin1Char('/') + m_dashSong, "ID3"));
    }

    // Each scanner answers for itself, while the line carries a single request: sign-on before
    // room, room before file, and SHOW when there is none. In the second row all three scanners
    // find something, but only the SSO line is sent.
    void scanners_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("sso");
        QTest::addColumn<QString>("together");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("line");

        QTest::newRow("nothing") << QStringList() << QString() << QString() << QString() << QStringLiteral("SHOW");
        QTest::newRow("all three: sign-on wins")
            << QStringList{QStringLiteral("$SONG"), QStringLiteral("vezorivev://together/AB12"),
                           QStringLiteral("vezorivev://sso/complete?handoff=x%2By")}
            << QStringLiteral("vezorivev://sso/complete?handoff=x%2By") << QStringLiteral("vezorivev://together/AB12")
            << QStringLiteral("$SONG") << QStringLiteral("SSO\tvezorivev://sso/complete?handoff=x%2By");
        QTest::newRow("room and file: room wins")
            << QStringList{QStringLiteral("$SONG"), QStringLiteral("https://music.example/together/R9")} << QString()
            << QStringLiteral("https://music.example/together/R9") << QStringLiteral("$SONG")
            << QStringLiteral("TOGETHER\thttps://music.example/together/R9");
        // QUrl lowers the case of scheme and host, so the line comes out in lower case. Here any
        // path under the sso host counts, whereas the event filter takes only /complete.
        QTest::newRow("sign-on scanner takes any path, any case")
            << QStringList{QStringLiteral("VEZORIVEV://SSO/other?x=1")} << QStringLiteral("vezorivev://sso/other?x=1")
            << QString() << QString() << QStringLiteral("SSO\tvezorivev://sso/other?x=1");
        QTest::newRow("file through symbolic link: canonical path")
            << QStringList{QStringLiteral("$LINK")} << QString() << QString() << QStringLiteral("$SONG")
            << QStringLiteral("PLAY\t$SONG");
        // No shell is involved, so the single quotes are part of the argument and the scanner has
        // to strip them.
        QTest::newRow("relative and quoted file")
            << QStringList{QStringLiteral("'./歌 song.flac'")} << QString() << QString() << QStringLiteral("$SONG")
            << QStringLiteral("PLAY\t$SONG");
        // The percent escapes are UTF-8: %E6%AD%8C is 歌 and %20 the space.
        QTest::newRow("file url") << QStringList{QStringLiteral("file://$DIR/%E6%AD%8C%20song.flac")} << QString()
                                  << QString() << QStringLiteral("$SONG") << QStringLiteral("PLAY\t$SONG");
        // The first three each fail for one reason: -x.mp3 exists but looks like an option,
        // notes.txt exists but has an unsupported type, and /nonexistent.mp3 has a supported type
        // but is not there.
        QTest::newRow("option never a file, unsupported skipped, later one taken")
            << QStringList{QStringLiteral("-x.mp3"), QStringLiteral("$TEXT"), QStringLiteral("/nonexistent.mp3"),
                           QStringLiteral("$SONG")}
            << QString() << QString() << QStringLiteral("$SONG") << QStringLiteral("PLAY\t$SONG");
        QTest::newRow("a web link elsewhere is no room")
            << QStringList{QStringLiteral("https://music.example/detail/7"), QStringLiteral("vezorivev://other/x")}
            << QString() << QString() << QString() << QStringLiteral("SHOW");
    }

    void scanners()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, sso);
        QFETCH(QString, together);
        QFETCH(QString, file);
        QFETCH(QString, line);
        for (QString& a : args)
            a = expand(a, this);
        Args a(args);
        // Fully encoded, so that %2B is compared as an escape. Both sides are lowered, which
        // leaves this check blind to case; the line check below is exact.
        QCOMPARE(findSsoUrlArgument(a.argc(), a.argv()).toString(QUrl::FullyEncoded).toLower(), sso.toLower());
        QCOMPARE(findTogetherUrlArgument(a.argc(), a.argv()).toString(QUrl::FullyEncoded), together);
        QCOMPARE(findOpenFileArgument(a.argc(), a.argv()), expand(file, this));
        // The line feed belongs to the line: the server uses it to find the end of a request.
        QCOMPARE(QString::fromUtf8(SingleInstance::handOverLine(a.argc(), a.argv())),
                 expand(line, this) + QLatin1Char('\n'));
    }

    // Each entry of writes is sent as a separate piece. calls lists what must reach the target,
    // and front says whether the window must have been shown.
    void serverLines_data()
    {
        QTest::addColumn<QList<QByteArray>>("writes");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<bool>("front");

        QTest::newRow("two lines in one write")
            << QList<QByteArray>{"PLAY\t/m/a.mp3\nTOGETHER\tvezorivev://together/R1\n"}
            << QStringList{QStringLiteral("PLAY /m/a.mp3"), QStringLiteral("TOGETHER vezorivev://together/R1")}
            << true;
        // The first piece ends in the middle of a word; it has to be kept until the line feed
        // arrives with the second.
        QTest::newRow("line split across writes")
            << QList<QByteArray>{"SSO\tvezorivev://sso/comp", "lete?handoff=abc\n"}
            << QStringList{QStringLiteral("SSO vezorivev://sso/complete?handoff=abc")} << true;
        QTest::newRow("SHOW with CR LF") << QList<QByteArray>{"SHOW\r\n"} << QStringList() << true;
        QTest::newRow("lower-case show ignored") << QList<QByteArray>{"show\n"} << QStringList() << false;
        QTest::newRow("PLAY alone ignored") << QList<QByteArray>{"PLAY\t\n"} << QStringList() << false;
        // The argument is two quote characters, so it is not empty on arrival but is once the
        // quotes are stripped. The window comes forward and nothing is played, unlike the row
        // above, where the line is ignored altogether.
        QTest::newRow("PLAY normalised to nothing: front only") << QList<QByteArray>{"PLAY\t\"\"\n"}
                                                                << QStringList() << true;
        // The unfinished PLAY line is handled when the client disconnects. Its file URL arrives as
        // a plain path with %20 decoded.
        QTest::newRow("last line without line feed")
            << QList<QByteArray>{"SHOW\nPLAY\tfile:///m/b%20c.mp3"} << QStringList{QStringLiteral("PLAY /m/b c.mp3")}
            << true;
        QTest::newRow("invalid address still posted") << QList<QByteArray>{"SSO\t\n"} << QStringList() << false;
        // The SHOW behind the 70 KiB line must not take effect either, so front stays false.
        QTest::newRow("over-long line closes the connection")
            << QList<QByteArray>{QByteArray("PLAY\t/") + QByteArray(70 * 1024, 'a') + ".mp3\nSHOW\n"}
            << QStringList() << false;
        // After two pieces 80 KiB are waiting without a line feed. The size limit has to act on
        // unfinished input, not just on complete lines.
        QTest::newRow("endless line closes the connection")
            << QList<QByteArray>{QByteArray(40 * 1024, 'a'), QByteArray(40 * 1024, 'b'), QByteArray("\nSHOW\n")}
            << QStringList() << false;
    }

    void serverLines()
    {
        QFETCH(QList<QByteArray>, writes);
        QFETCH(QStringList, calls);
        QFETCH(bool, front);

        RecordingTarget target;
        // NoServer says that nobody answered before, which lets listen() replace a leftover socket
        // entry.
        QLocalServer* server = SingleInstance::listen(this, &target, SingleInstance::Attempt::NoServer);
        QVERIFY(server);
        // The socket's folder must be open to its owner alone.
        QCOMPARE(TestFiles::mode(QFileInfo(SingleInstance::serverPath()).absolutePath()), 0700);

        QLocalSocket client;
        client.connectToServer(SingleInstance::serverPath());
        QVERIFY(client.waitForConnected(2000));
        for (const QByteArray& w : writes) {
            client.write(w);
            client.waitForBytesWritten(2000); // fails once the server has closed an over-long line
            QTest::qWait(20); // let the server read this piece on its own
        }
        // Ends the connection, which is also what completes a last line without a line feed.
        client.disconnectFromServer();
        // The accepted sockets are children of the server. Once they are gone, the connection has
        // been dealt with to its end.
        QTRY_COMPARE(server->findChildren<QLocalSocket*>().size(), 0);
        // Posted requests run on the next turns of the loop.
        QTRY_COMPARE(target.calls, calls);
        QCOMPARE(target.window.isVisible(), front);
        // Frees the socket path for the next row; otherwise the server would live as long as its
        // parent, the test object.
        delete server;
    }

    void invalidSsoAddressIsPostedForTheWindowToJudge()
    {
        RecordingTarget target;
        // Calls the line handler directly, without a socket. The address is malformed but not
        // empty, and judging it is left to the target.
        handleSingleInstanceLine(&target, "SSO\t::not a url::");
        // One turn of the event loop lets the posted call run. Only the prefix is compared below,
        // because the text of an invalid QUrl is not the point.
        QTest::qWait(0);
        QCOMPARE(target.calls.size(), 1);
        QVERIFY(target.calls.first().startsWith(QStringLiteral("SSO")));
    }

    void secondStartHandsOver_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("line");
        QTest::newRow("show") << QStringList() << QStringLiteral("SHOW");
        QTest::newRow("sign-on over file") << QStringList{QStringLiteral("$SONG"),
                                                          QStringLiteral("vezorivev://sso/complete?handoff=h1")}
                                           << QStringLiteral("SSO\tvezorivev://sso/complete?handoff=h1");
        QTest::newRow("file") << QStringList{QStringLiteral("$LINK")} << QStringLiteral("PLAY\t$SONG");
    }

    void secondStartHandsOver()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, line);
        for (QString& a : args)
            a = expand(a, this);

        // This test plays the running instance.
        RecordingTarget target;
        QLocalServer server;
        // A leftover entry at this path would make listen() fail.
        QLocalServer::removeServer(SingleInstance::serverPath());
        QVERIFY(server.listen(SingleInstance::serverPath()));
        QByteArray received;
        // Bytes are collected as they come, since one line may arrive in several reads. Each
        // socket belongs to the local server and ends with it.
        connect(&server, &QLocalServer::newConnection, this, [&] {
            QLocalSocket* s = server.nextPendingConnection();
            connect(s, &QLocalSocket::readyRead, this, [&received, s] { received += s->readAll(); });
        });

        QProcess second;
        // Shows the second process's own messages in the test output.
        second.setProcessChannelMode(QProcess::ForwardedChannels);
        QElapsedTimer clock;
        clock.start();
        second.start(QStringLiteral(VZ_BUILD_BIN_DIR "/vezorivev"), args);
        QVERIFY(second.waitForStarted());
        // Polls while running the event loop, so this process can accept and read during the
        // hand-over. A blocking wait for the process would keep the server from serving it.
        QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning, 5000);
        // The real time limit; the 5000 ms above only bounds the wait.
        QVERIFY2(clock.elapsed() < 2500, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        // The process may have ended before its last bytes were read here, hence the retry.
        QTRY_COMPARE(QString::fromUtf8(received), expand(line, this) + QLatin1Char('\n'));
        // No window, no log: the second process never built an application.
        QVERIFY(!QDir(qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/VezoRivev")).exists());
    }

    void staleEntryRemovedOnlyWhenNobodyAnswers()
    {
        // An entry nobody listens on (left by a crash): refused, so it is taken over.
        QVERIFY(TestFiles::write(SingleInstance::serverPath(), QByteArray()));
        Args none({});
        // Passes only the program name, which is enough to learn whether somebody answers.
        QCOMPARE(SingleInstance::handOver(none.argc(), none.argv()), SingleInstance::Attempt::NoServer);
        RecordingTarget target;
        QLocalServer* server = SingleInstance::listen(this, &target, SingleInstance::Attempt::NoServer);
        QVERIFY(server);
        delete server;

        // Without a clear "nobody there", the entry stays and listening fails.
        QVERIFY(TestFiles::write(SingleInstance::serverPath(), QByteArray()));
        // The warning is required as well as hidden: the test fails if it does not appear.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("single-instance socket listen failed")));
        // NoAnswer leaves open that an instance exists but did not reply. Removing its entry would
        // cut it off from later starts.
        QVERIFY(!SingleInstance::listen(this, &target, SingleInstance::Attempt::NoAnswer));
        QVERIFY(QFile::exists(SingleInstance::serverPath()));
        // Removed by hand, as listen() rightly left it and the next case needs the path.
        QFile::remove(SingleInstance::serverPath());
    }

    // A file name may hold line breaks (an archive, a double-click): the line
    // that reaches the running instance still names that one file.
    void pathWithLineBreaksReachesTheInstanceWhole_data()
    {
        QTest::addColumn<QString>("relative");
        // Sent as it stands, the path would split into three lines: a PLAY cut off after "a", a
        // TOGETHER request for a room, and ".mp3". Its slashes make it a file inside nested
        // folders.
        QTest::newRow("line feeds inject a room") << QStringLiteral("a\nTOGETHER\thttps:/together/ROOM\n.mp3");
        QTest::newRow("carriage returns and line feeds") << QStringLiteral("b\r\nSHOW\r\n.flac");
    }

    void pathWithLineBreaksReachesTheInstanceWhole()
    {
        QFETCH(QString, relative);
        const QString path = m_dir + QStringLiteral("/breaks/") + relative;
        // The slashes inside the relative name need their folders created first.
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        QVERIFY(TestFiles::write(path, "ID3"));

        RecordingTarget target;
        QLocalServer* server = SingleInstance::listen(this, &target, SingleInstance::Attempt::NoServer);
        QVERIFY(server);
        QProcess second;
        second.setProcessChannelMode(QProcess::ForwardedChannels);
        second.start(QStringLiteral(VZ_BUILD_BIN_DIR "/vezorivev"), {path});
        QVERIFY(second.waitForStarted());
        // The server lives in this process, so the event loop must keep running while the second
        // one sends.
        QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning, 5000);
        QCOMPARE(second.exitCode(), 0);
        // Exactly one call, with the line breaks back in place: the path is encoded for the line
        // and decoded on arrival.
        QTRY_COMPARE(target.calls, QStringList{QStringLiteral("PLAY ") + path});
        QVERIFY(target.window.isVisible());
        delete server;
    }

    // Without a private runtime folder the socket goes to a folder of ours
    // under the temporary folder, and only when that folder is ours and private.
    void fallbackFolderMustBeOursAndPrivate_data()
    {
        // kind says how the folder is prepared before the socket path is asked for; used says
        // whether it may then hold the socket.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("used");
        QTest::newRow("our own open folder is tightened") << QStringLiteral("own-open") << true;
        QTest::newRow("symbolic link to an open folder") << QStringLiteral("link") << false;
        QTest::newRow("another user's open folder") << QStringLiteral("foreign") << false;
    }

    void fallbackFolderMustBeOursAndPrivate()
    {
        QFETCH(QString, kind);
        QFETCH(bool, used);
        // Giving a folder to another user needs root, so this row is skipped for anyone else.
        if (kind == QLatin1String("foreign") && ::getuid() != 0)
            QSKIP("only root can make a folder of another user here");

        const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
        // The guard also runs when a failed check returns early, so later cases get the original
        // runtime folder back.
        auto restore = qScopeGuard([&] { qputenv("XDG_RUNTIME_DIR", savedRuntime); });
        const QString shared = QDir::tempPath() + QStringLiteral("/shared-runtime");
        QVERIFY(QDir().mkpath(shared));
        // Mode 0755 lets others read the folder, so it does not count as private and the fallback
        // is tried.
        QVERIFY(::chmod(QFile::encodeName(shared).constData(), 0755) == 0);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(shared));

        const QString fallback = QDir::tempPath() + QStringLiteral("/vezorivev-%1").arg(::getuid());
        // The order matters for the link row: remove() deletes the link itself, whereas a
        // recursive removal through it would empty the folder it points to. On a real folder
        // remove() fails and the second call does the work.
        auto cleanup = qScopeGuard([&] {
            QFile::remove(fallback);
            QDir(fallback).removeRecursively();
        });
        const QString open = QDir::tempPath() + QStringLiteral("/open-folder");
        QVERIFY(QDir().mkpath(open));
        // Set explicitly, because the mode given by mkpath() depends on the umask.
        QVERIFY(::chmod(QFile::encodeName(open).constData(), 0777) == 0);
        if (kind == QLatin1String("own-open")) {
            QVERIFY(QDir().mkpath(fallback));
            QVERIFY(::chmod(QFile::encodeName(fallback).constData(), 0777) == 0);
        } else if (kind == QLatin1String("link")) {
            QVERIFY(QFile::link(open, fallback));
        } else {
            QVERIFY(QDir().mkpath(fallback));
            QVERIFY(::chown(QFile::encodeName(fallback).constData(), 65534, 65534) == 0);
            QVERIFY(::chmod(QFile::encodeName(fallback).constData(), 0777) == 0);
        }
        const QString socketThere = fallback + QLatin1Char('/') + QLatin1String(SingleInstance::kServerName);

        if (used) {
            // Asking for the path is also what tightens the folder: it had mode 0777 before this
            // call and must have 0700 after it.
            QCOMPARE(SingleInstance::serverPath(), socketThere);
            QCOMPARE(TestFiles::mode(fallback), 0700);
            return;
        }

        // Whoever made that folder listens there and waits for a sign-on code.
        QLocalServer stranger;
        // Possible in both refused rows, since the folder is open to everyone, directly or through
        // the link.
        QVERIFY(stranger.listen(socketThere));
        Args sso({QStringLiteral("vezorivev://sso/complete?handoff=secret")});
        // Reports NoServer although somebody is listening: the folder is refused before any
        // connection is made, so the sign-on code is not sent.
        QCOMPARE(SingleInstance::handOver(sso.argc(), sso.argv()), SingleInstance::Attempt::NoServer);
        QVERIFY(!stranger.waitForNewConnection(300));
        // Closing removes the socket file, so the last check sees only what listen() itself might
        // create.
        stranger.close();

        // Nor does this instance listen there: it goes on without a server.
        RecordingTarget target;
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("不是本用户的私有文件夹")));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("single-instance socket listen failed")));
        // NoServer would normally allow listening, so the failure comes from the folder alone.
        QVERIFY(!SingleInstance::listen(this, &target, SingleInstance::Attempt::NoServer));
        QVERIFY(!QFile::exists(socketThere));
    }

    // taken is what the filter must return and call is what the target must receive later; an
    // empty call means none.
    void deepLinkFilter_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<QString>("call");
        QTest::newRow("sign-on") << QStringLiteral("vezorivev://sso/complete?handoff=h") << true
                                 << QStringLiteral("SSO vezorivev://sso/complete?handoff=h");
        // QUrl lowers scheme and host but keeps the case of the path, which is why /COMPLETE is
        // refused two rows below.
        QTest::newRow("sign-on, any case of scheme and host") << QStringLiteral("VezoRivev://SSO/complete?handoff=h")
                                                              << true
                                                              << QStringLiteral("SSO vezorivev://sso/complete?handoff=h");
        QTest::newRow("sign-on, other path") << QStringLiteral("vezorivev://sso/start") << false << QString();
        QTest::newRow("sign-on, capital path") << QStringLiteral("vezorivev://sso/COMPLETE") << false << QString();
        QTest::newRow("room") << QStringLiteral("vezorivev://together/R2") << true
                              << QStringLiteral("TOGETHER vezorivev://together/R2");
        // The command-line scanner accepts web room links; the filter accepts only the program's
        // own scheme.
        QTest::newRow("web room not taken") << QStringLiteral("https://music.example/together/R2") << false
                                            << QString();
        QTest::newRow("local file not taken") << QStringLiteral("file:///m/a.mp3") << false << QString();
        QTest::newRow("other host") << QStringLiteral("vezorivev://other/x") << false << QString();
    }

    void deepLinkFilter()
    {
        QFETCH(QString, url);
        QFETCH(bool, taken);
        QFETCH(QString, call);
        RecordingTarget target;
        DeepLinkApplicationEventFilter filter(nullptr, &target);
        // The braces matter: with parentheses this would declare a function.
        QFileOpenEvent event{QUrl(url)};
        // The filter is called directly and not installed. True means the event is consumed and
        // goes no further.
        QCOMPARE(filter.eventFilter(qApp, &event), taken);
        // Other event types must pass through untouched, even right after a link was taken.
        QKeyEvent other(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
        QVERIFY(!filter.eventFilter(qApp, &other));
        QVERIFY(target.calls.isEmpty()); // posted, not called
        QTest::qWait(0);
        QCOMPARE(target.calls, call.isEmpty() ? QStringList() : QStringList{call});
        QVERIFY(!target.window.isVisible()); // the window's handlers decide about that
    }
};

// The recording target holds a QWidget, so the tests need the application object this macro
// creates.
QTEST_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
