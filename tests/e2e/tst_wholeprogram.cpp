#include "support/E2eDesktop.h"
#include "support/FakeServiceProcess.h"
#include "support/LoopbackPort.h"
#include "support/McpClient.h"
#include "support/TestFiles.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QtTest>

#include <algorithm>
#include <cstdlib>

// The whole program as a new user meets it: the real `vezorivev` under a
// private Xvfb, against the standalone fake service, in this test's own home.
// Dialogs and what the assistant has no tool for are driven with the pointer
// and the keyboard through XTEST (xdotool); the rest goes through the
// program's assistant (MCP) server, which also reports the state checked.
// Other checks read the program's log, the files in the home and the screen.
// The steps run in order on the one running program.

namespace {

// Generous limits: a debug build on a loaded two-core machine.
constexpr int kStartMs = 120000;
constexpr int kStepMs = 60000;
constexpr int kTrackMs = 90000;

// Where the window's controls sit, from the window's corners (device pixels;
// Xvfb runs at scale 1). The title bar is 72 high.
constexpr int kTitleY = 47;
constexpr int kAvatarFromRight = 300;   // the signed-out "去登录" chip
constexpr int kSearchX = 430;           // the title bar's search field
constexpr int kCloseFromRight = 37;     // the window's close button
constexpr int kPlayAllX = 322;          // "播放全部" on the search page
constexpr int kPlayAllY = 228;
constexpr int kFirstCoverX = 337;       // the first result row's cover
constexpr int kFirstCoverY = 322;
constexpr int kPageCloseX = 50;         // the now-playing page's fold-away chevron
constexpr int kPageCloseFromBottom = 40;
// The settings page may rest up to 20 px higher (its scroll position): these
// rows are picked to hit the control either way.
constexpr int kSettingsTabY = 209;      // the settings page's tabs
constexpr int kGeneralTabX = 336;
constexpr int kAppearanceTabX = 469;
constexpr int kComboFromRight = 126;    // the cards' right-hand combo boxes
constexpr int kThemeComboY = 286;       // first row of the appearance card
constexpr int kLanguageComboY = 462;    // the language row under the account

const QString kQuery = QStringLiteral("Demo");

QString configPath()
{
    return qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/VezoRivev/VezoRivev.conf");
}

QString dataDir()
{
    return qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/VezoRivev/VezoRivev");
}

QByteArray compact(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Pixels of `now` that are far from the same pixel of `before`, in per mille.
int changedShare(const QImage& now, const QImage& before)
{
    if (now.size() != before.size() || now.isNull())
        return 0;
    qint64 changed = 0;
    for (int y = 0; y < now.height(); ++y) {
        for (int x = 0; x < now.width(); ++x) {
            const QColor a = now.pixelColor(x, y);
            const QColor b = before.pixelColor(x, y);
            if (std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())})
                > 40)
                ++changed;
        }
    }
    return int(changed * 1000 / (qint64(now.width()) * now.height()));
}

} // namespace

class TestWholeProgram : public QObject
{
    Q_OBJECT

    FakeServiceProcess m_fake;
    QProcess m_app;
    E2eDesktop m_desktop;
    QByteArray m_log; // everything the program wrote (every log line goes to stderr too)
    QString m_apiBase;
    McpClient m_mcp;
    QRect m_window;         // the main window on the screen
    QList<int> m_queueIds;  // the queue "播放全部" made
    qint64 m_pid = 0;
    bool m_failed = false;  // a step failed: the later ones are skipped
    QElapsedTimer m_stepClock;

    // ---- the program's output -------------------------------------------------

    QByteArray log()
    {
        m_log += m_app.readAll();
        return m_log;
    }

    bool logHas(const QString& text) { return QString::fromUtf8(log()).contains(text); }

    QPoint inWindow(int x, int y) const { return m_window.topLeft() + QPoint(x, y); }
    QPoint fromTopRight(int fromRight, int y) const { return QPoint(m_window.right() - fromRight, m_window.top() + y); }

    // Clicks a tab and waits until `page` has changed and come to rest.
    static bool openTab(QPoint at, const QRect& page)
    {
        const QImage before = E2eDesktop::screen(page);
        if (!E2eDesktop::click(at))
            return false;
        QElapsedTimer clock;
        clock.start();
        while (E2eDesktop::screen(page) == before) {
            if (clock.elapsed() > kStepMs)
                return false;
            QTest::qWait(50);
        }
        return E2eDesktop::waitSettled(page, kStepMs);
    }

    // Clicks a combo box and waits for its list to show (a window of its own
    // over the box), which then takes the keys.
    bool openCombo(QPoint at)
    {
        if (!E2eDesktop::click(at))
            return false;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < kStepMs) {
            const E2eDesktop::Window list = m_desktop.windowWhere([&at](const E2eDesktop::Window& w) {
                return w.rect.width() < 400 && w.rect.left() <= at.x() && w.rect.right() >= at.x();
            });
            if (!list.id.isEmpty())
                return true;
            QTest::qWait(50);
        }
        return false;
    }

    // ---- the assistant server --------------------------------------------------

    QJsonObject rpc(const QString& method, const QJsonObject& params = {}) { return m_mcp.rpc(method, params, kStepMs); }

    // A tool's structured answer; empty when the call failed.
    QJsonObject tool(const QString& name, const QJsonObject& arguments = {})
    {
        return m_mcp.tool(name, arguments, kStepMs);
    }

    int currentTrackId()
    {
        return tool(QStringLiteral("get_current_track")).value(QStringLiteral("id")).toInt();
    }

    // get_playback_state says `musicId` is playing.
    static bool plays(const QJsonObject& state, int musicId)
    {
        return state.value(QStringLiteral("track")).toObject().value(QStringLiteral("id")).toInt() == musicId
            && state.value(QStringLiteral("state")).toString() == QLatin1String("playing");
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(QGuiApplication::platformName() == QLatin1String("xcb"), "no private X server (is Xvfb installed?)");
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty(), "xdotool is not installed");

        QVERIFY(m_fake.start(QStringLiteral(VZ_BUILD_BIN_DIR "/fake-music-service")));
        m_apiBase = m_fake.apiBase();

        // A first start: no consent yet. The service is the fake, the
        // assistant server is on, and the default-player question is answered.
        const quint16 mcpPort = LoopbackPort::unused();
        QVERIFY(mcpPort > 0);
        m_mcp.setServer(mcpPort, "e2e-token");
        const QByteArray config = QStringLiteral("[network]\napiBase=%1\n[defaultMusicPlayer]\nskipPrompt=true\n"
                                                 "[mcp]\nenabled=true\nport=%2\ntoken=e2e-token\n")
                                      .arg(m_apiBase)
                                      .arg(mcpPort)
                                      .toUtf8();
        QVERIFY(TestFiles::write(configPath(), config));

        m_app.setProgram(QStringLiteral(VZ_BUILD_BIN_DIR "/vezorivev"));
        m_app.setProcessChannelMode(QProcess::MergedChannels);
        m_app.start();
        QVERIFY(m_app.waitForStarted(10000));
        m_pid = m_app.processId();
        m_desktop.setPid(m_pid);
    }

    void init()
    {
        if (m_failed)
            QSKIP("an earlier step failed");
        m_stepClock.start();
    }

    void cleanup()
    {
        qInfo("step took %lld ms", m_stepClock.elapsed());
        if (!QTest::currentTestFailed())
            return;
        m_failed = true;
        // For a look afterwards: the screen as the step left it.
        E2eDesktop::keepScreen(QString::fromLatin1(QTest::currentTestFunction()));
    }

    void firstStartAsksForConsent()
    {
        const E2eDesktop::Window consent = m_desktop.waitForConsent(kStartMs);
        QVERIFY2(!consent.id.isEmpty(), "no consent dialog");
        // Nothing is opened before the user agrees.
        QVERIFY(!QFile::exists(dataDir() + QStringLiteral("/playlists.db")));
        QVERIFY(!logHas(QStringLiteral("[Startup] DB init")));

        QVERIFY(E2eDesktop::click(E2eDesktop::agreeButton(consent.rect)));
        E2E_WAIT(logHas(QStringLiteral("[Startup] MainWindow 构造")), kStartMs);
        E2E_WAIT(QString::fromUtf8(TestFiles::read(configPath())).contains(QStringLiteral("consentVersion=")), kStepMs);

        m_window = m_desktop.waitForMainWindow(kStartMs).rect;
        QVERIFY2(!m_window.isEmpty(), "no main window");
        // The assistant server answers once the window is up; nobody is signed in.
        QJsonObject user;
        E2E_WAIT((user = tool(QStringLiteral("get_user_info"))).contains(QStringLiteral("logged_in")), kStepMs);
        QCOMPARE(user.value(QStringLiteral("logged_in")), QJsonValue(false));
    }

    void signsInByQrCode()
    {
        QVERIFY(E2eDesktop::click(fromTopRight(kAvatarFromRight, kTitleY)));
        // The sign-in dialog shows its code; the demo account scans it.
        // It closes by itself once signed in, so the first sight is kept.
        E2eDesktop::Window dialog;
        const auto dialogSeen = [&] {
            if (dialog.id.isEmpty()) {
                dialog = m_desktop.windowWhere(
                    [this](const E2eDesktop::Window& w) { return w.rect.width() >= 600 && w.rect.width() < m_window.width(); });
            }
            return !dialog.id.isEmpty();
        };
        E2E_WAIT(dialogSeen(), kStepMs);
        QJsonObject info;
        E2E_WAIT2((info = tool(QStringLiteral("get_user_info"))).value(QStringLiteral("logged_in")).toBool(), kStepMs,
                  compact(info));
        const QJsonObject user = info.value(QStringLiteral("user")).toObject();
        QCOMPARE(user.value(QStringLiteral("nickname")).toString(), QStringLiteral("演示用户"));
        E2E_WAIT(m_desktop.windowWhere([&dialog](const E2eDesktop::Window& w) { return w.id == dialog.id; }).id.isEmpty(), kStepMs);
        E2E_WAIT(logHas(QStringLiteral("[收藏] 加载收藏缓存, 登录状态 = true")), kStepMs);
        // No keyring here: the session lands in the owner-only file.
        const QString credentials = qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/VezoRivev/VezoRivev/credentials.json");
        E2E_WAIT(TestFiles::read(credentials).contains("\"token\""), kStepMs);
        QCOMPARE(TestFiles::mode(credentials), 0600);
    }

    void homePageShowsTheServicesPlaylists()
    {
        QVERIFY(!tool(QStringLiteral("open_page"), {{QStringLiteral("page"), QStringLiteral("home")}}).isEmpty());
        QVERIFY(E2eDesktop::waitForHomeCovers(m_window, kStepMs));
    }

    void searchesFromTheTitleBar()
    {
        QVERIFY(E2eDesktop::click(inWindow(kSearchX, kTitleY)));
        QVERIFY(E2eDesktop::type(kQuery));
        QVERIFY(E2eDesktop::keys({QStringLiteral("Return")}));
        const QRegularExpression found(QStringLiteral("\\[搜索API\\]搜索: \"%1\" .*找到 (\\d+) 个结果")
                                           .arg(QRegularExpression::escape(kQuery)));
        QRegularExpressionMatch match;
        E2E_WAIT((match = found.match(QString::fromUtf8(log()))).hasMatch(), kStepMs);
        QVERIFY2(match.captured(1).toInt() >= 2, qPrintable(match.captured(0)));
    }

    void playsATrackToItsEndAndOnToTheNext()
    {
        // The results are on the page (the first row's cover, from the
        // service, is in) and the page has stopped moving.
        const QRect firstCover(m_window.left() + kFirstCoverX, m_window.top() + kFirstCoverY, 40, 40);
        const auto coloured = [](const QColor& c) { return c.hsvSaturationF() > 0.35 && c.valueF() > 0.3; };
        E2E_WAIT(E2eDesktop::shareOf(E2eDesktop::screen(firstCover), QRect(QPoint(0, 0), firstCover.size()), coloured) > 800, kStepMs);
        QVERIFY(E2eDesktop::waitSettled(QRect(m_window.left() + 250, m_window.top() + 120, 920, 370), kStepMs));
        QVERIFY(E2eDesktop::click(inWindow(kPlayAllX, kPlayAllY)));
        QJsonArray queue;
        E2E_WAIT((queue = tool(QStringLiteral("get_queue")).value(QStringLiteral("tracks")).toArray()).size() >= 2,
                 kStepMs);
        for (const QJsonValue& track : queue)
            m_queueIds.append(track.toObject().value(QStringLiteral("id")).toInt());
        // The queue plays in a loop from its first track; each demo track
        // lasts seconds, so every state below is one answer, looked for as
        // it passes.
        QJsonObject state;
        E2E_WAIT2(plays(state = tool(QStringLiteral("get_playback_state")), m_queueIds.at(0)), kStepMs, compact(state));

        // The first ends and the second follows.
        E2E_WAIT2(plays(state = tool(QStringLiteral("get_playback_state")), m_queueIds.at(1)), kTrackMs, compact(state));
        const QString text = QString::fromUtf8(log());
        const qsizetype ended = text.indexOf(QStringLiteral("[播放完成]"));
        QVERIFY(ended > 0);
        QVERIFY(text.indexOf(QStringLiteral("[播放栏] 设置当前音乐ID: %1").arg(m_queueIds.at(1)), ended) > ended);

        // It plays on: two answers in a row for the second track, the later
        // further on and past half a second. (The first answers after the
        // change may still hold where the track before ended, until the
        // second one's media is in.)
        double before = -1.0;
        E2E_WAIT2(
            [&] {
                state = tool(QStringLiteral("get_playback_state"));
                if (!plays(state, m_queueIds.at(1))) {
                    before = -1.0;
                    return false;
                }
                const double at = state.value(QStringLiteral("position_seconds")).toDouble();
                const bool movedOn = before >= 0.0 && at > before && at > 0.5;
                before = at;
                return movedOn;
            }(),
            kStepMs, compact(state));
    }

    void nowPlayingPageShowsTheLyrics()
    {
        // The page's right half is the lyric column: light lines on the
        // cover-tinted backdrop (the painted one here, where OpenGL renders
        // in software), moving on with the song, over most of what the
        // search page showed there.
        // The queue moves on every few seconds: right after a change the
        // page may show no lit line for a moment (the new lyrics come in
        // before the new track's media), so each sight is taken as it passes.
        const QRect column(m_window.left() + 620, m_window.top() + 60, 520, 400);
        const QImage searchPage = E2eDesktop::screen(column);
        QVERIFY(E2eDesktop::click(E2eDesktop::playerBarCover(m_window)));
        const auto light = [](const QColor& c) { return c.valueF() > 0.75 && c.hsvSaturationF() < 0.3; };
        E2E_WAIT(changedShare(E2eDesktop::screen(column), searchPage) > 700, kStepMs);
        E2E_WAIT(E2eDesktop::shareOf(E2eDesktop::screen(column), QRect(QPoint(0, 0), column.size()), light) > 2, kStepMs);
        const QImage first = E2eDesktop::screen(column);
        E2E_WAIT(E2eDesktop::screen(column) != first, kStepMs);
        QVERIFY(!logHas(QStringLiteral("音乐详情API")));

        // The same lyrics the page shows come from the service for the track.
        int id = 0;
        E2E_WAIT((id = currentTrackId()) > 0, kStepMs);
        const QJsonObject lyrics = tool(QStringLiteral("get_lyrics"), {{QStringLiteral("music_id"), id}});
        QVERIFY2(!lyrics.isEmpty(), "no lyrics for the playing track");

        QVERIFY(E2eDesktop::click(QPoint(m_window.left() + kPageCloseX, m_window.bottom() - kPageCloseFromBottom)));
        E2E_WAIT(changedShare(E2eDesktop::screen(column), searchPage) < 300, kStepMs);
    }

    void marksAFavourite()
    {
        const int id = m_queueIds.at(0);
        const QJsonObject added = tool(QStringLiteral("add_favorite"), {{QStringLiteral("music_id"), id}});
        QCOMPARE(added.value(QStringLiteral("favorite")), QJsonValue(true));
        // The change reloads the program's favourites from the service: until
        // that answer is in, the cache is empty.
        E2E_WAIT(tool(QStringLiteral("is_favorite"), {{QStringLiteral("music_id"), id}}).value(QStringLiteral("favorite"))
                     == QJsonValue(true),
                 kStepMs);
        // The service keeps it: the favourites read back from it hold the track.
        E2E_WAIT(
            [&] {
                for (const QJsonValue& track : tool(QStringLiteral("get_favorites")).value(QStringLiteral("tracks")).toArray()) {
                    if (track.toObject().value(QStringLiteral("id")).toInt() == id)
                        return true;
                }
                return false;
            }(),
            kStepMs);
    }

    void addsToALocalPlaylist()
    {
        const QJsonObject made = tool(QStringLiteral("create_local_playlist"), {{QStringLiteral("name"), QStringLiteral("端到端")}});
        const int list = made.value(QStringLiteral("local_id")).toInt();
        QVERIFY2(list > 0, QJsonDocument(made).toJson(QJsonDocument::Compact).constData());
        const int id = m_queueIds.at(1);
        QVERIFY(!tool(QStringLiteral("add_music_to_local_playlist"),
                      {{QStringLiteral("local_id"), list}, {QStringLiteral("music_id"), id}})
                     .isEmpty());
        const QJsonArray tracks = tool(QStringLiteral("get_local_playlist_tracks"), {{QStringLiteral("local_id"), list}})
                                      .value(QStringLiteral("tracks"))
                                      .toArray();
        QCOMPARE(tracks.size(), 1);
        QCOMPARE(tracks.at(0).toObject().value(QStringLiteral("id")).toInt(), id);

        // The library on disk holds the playlist and its entry.
        const QString connection = QStringLiteral("e2e-library");
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
            db.setDatabaseName(dataDir() + QStringLiteral("/playlists.db"));
            db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
            QVERIFY(db.open());
            QSqlQuery query(db);
            QVERIFY(query.exec(QStringLiteral("SELECT p.name, m.music_id FROM playlists p "
                                              "JOIN playlist_music m ON m.playlist_id = p.local_id")));
            QVERIFY(query.next());
            QCOMPARE(query.value(0).toString(), QStringLiteral("端到端"));
            QCOMPARE(query.value(1).toInt(), id);
            QVERIFY(!query.next());
        }
        QSqlDatabase::removeDatabase(connection);
    }

    void downloadsATrack()
    {
        const int id = m_queueIds.at(0);
        QVERIFY(!tool(QStringLiteral("download_music"), {{QStringLiteral("music_id"), id}}).isEmpty());
        QJsonObject downloads;
        E2E_WAIT(
            [&] {
                downloads = tool(QStringLiteral("list_downloads"));
                for (const QJsonValue& track : downloads.value(QStringLiteral("downloaded")).toArray()) {
                    if (track.toObject().value(QStringLiteral("id")).toInt() == id)
                        return true;
                }
                return false;
            }(),
            kStepMs);
        const QString folder = downloads.value(QStringLiteral("download_dir")).toString();
        QVERIFY2(folder.startsWith(qEnvironmentVariable("HOME")), qPrintable(folder));
        const QFileInfoList files = QDir(folder).entryInfoList({QStringLiteral("*.wav")}, QDir::Files);
        QCOMPARE(files.size(), 1);
        QVERIFY(files.first().size() > 44);
        QVERIFY(TestFiles::read(files.first().filePath()).startsWith("RIFF"));
        // The lyrics come along beside it, fetched once the audio is in.
        E2E_WAIT(QDir(folder).entryList({QStringLiteral("*.lrc")}, QDir::Files).size() == 1, kStepMs);
    }

    void showsTheDesktopLyricsWindow()
    {
        const auto isLyrics = [](const E2eDesktop::Window& w) { return w.name.startsWith(QStringLiteral("VezoRivev — ")); };
        QVERIFY(m_desktop.windowWhere(isLyrics).id.isEmpty());
        QCOMPARE(tool(QStringLiteral("set_desktop_lyrics"), {{QStringLiteral("enabled"), true}}).value(QStringLiteral("enabled")),
                 QJsonValue(true));
        E2eDesktop::Window lyrics;
        E2E_WAIT(!(lyrics = m_desktop.windowWhere(isLyrics)).id.isEmpty(), kStepMs);
        QCOMPARE(tool(QStringLiteral("get_desktop_lyrics")).value(QStringLiteral("enabled")), QJsonValue(true));
        E2E_WAIT(logHas(QStringLiteral("[UI] 桌面歌词 -> 开")), kStepMs);
        // It shows the playing line: not one flat colour.
        E2E_WAIT(
            [&] {
                const QImage image = E2eDesktop::screen(lyrics.rect);
                const QColor corner = image.pixelColor(image.width() / 2, image.height() / 2);
                return E2eDesktop::shareOf(image, image.rect(), [&corner](const QColor& c) { return c != corner; }) > 20;
            }(),
            kStepMs);

        QVERIFY(!tool(QStringLiteral("set_desktop_lyrics"), {{QStringLiteral("enabled"), false}}).isEmpty());
        E2E_WAIT(m_desktop.windowWhere(isLyrics).id.isEmpty(), kStepMs);
    }

    void settingsPageSwitchesTheLookAndTheLanguage()
    {
        QVERIFY(!tool(QStringLiteral("open_page"), {{QStringLiteral("page"), QStringLiteral("settings")}}).isEmpty());
        QCOMPARE(tool(QStringLiteral("get_theme_mode")).value(QStringLiteral("mode")).toString(), QStringLiteral("system"));
        const QRect page(m_window.left() + 260, m_window.top() + 120, 900, 540); // below the toasts
        const auto dark = [](const QColor& c) { return c.valueF() < 0.35; };
        QVERIFY(E2eDesktop::waitSettled(page, kStepMs)); // the page has slid in
        QVERIFY(E2eDesktop::shareOf(E2eDesktop::screen(page), QRect(QPoint(0, 0), page.size()), dark) < 300);

        // Appearance tab, theme box: "跟随系统" → "深色".
        QVERIFY(openTab(inWindow(kAppearanceTabX, kSettingsTabY), page));
        QVERIFY(openCombo(fromTopRight(kComboFromRight, kThemeComboY)));
        QVERIFY(E2eDesktop::keys({QStringLiteral("Down"), QStringLiteral("Return")}));
        E2E_WAIT(tool(QStringLiteral("get_theme_mode")).value(QStringLiteral("mode")).toString() == QLatin1String("dark"),
                 kStepMs);
        E2E_WAIT(E2eDesktop::shareOf(E2eDesktop::screen(page), QRect(QPoint(0, 0), page.size()), dark) > 600, kStepMs);
        E2E_WAIT(QString::fromUtf8(TestFiles::read(configPath())).contains(QStringLiteral("themeMode=1")), kStepMs);

        // General tab, language box: 简体中文 → English (the third entry).
        // The sidebar's entries are retold at once.
        const QRect sidebar(m_window.left() + 24, m_window.top() + 130, 200, 190);
        QVERIFY(openTab(inWindow(kGeneralTabX, kSettingsTabY), page));
        const QImage chinese = E2eDesktop::screen(sidebar);
        QVERIFY(openCombo(fromTopRight(kComboFromRight, kLanguageComboY)));
        QVERIFY(E2eDesktop::keys({QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Return")}));
        E2E_WAIT(QString::fromUtf8(TestFiles::read(configPath())).contains(QStringLiteral("language=2")), kStepMs);
        E2E_WAIT(E2eDesktop::screen(sidebar) != chinese, kStepMs);
    }

    void assistantServerListsAllTools()
    {
        QVERIFY(!rpc(QStringLiteral("initialize"),
                     {{QStringLiteral("protocolVersion"), QStringLiteral("2025-03-26")},
                      {QStringLiteral("capabilities"), QJsonObject()},
                      {QStringLiteral("clientInfo"), QJsonObject{{QStringLiteral("name"), QStringLiteral("e2e")},
                                                                 {QStringLiteral("version"), QStringLiteral("1")}}}})
                     .isEmpty());
        const QJsonArray tools = rpc(QStringLiteral("tools/list")).value(QStringLiteral("tools")).toArray();
        QCOMPARE(tools.size(), 101);
        QSet<QString> names;
        for (const QJsonValue& entry : tools)
            names.insert(entry.toObject().value(QStringLiteral("name")).toString());
        QCOMPARE(names.size(), 101);
        QVERIFY(names.contains(QStringLiteral("play_favorites")) && names.contains(QStringLiteral("get_playback_state")));
    }

    void closingTheWindowEndsTheProgramCleanly()
    {
        // No tray on this desktop: the close button quits.
        QVERIFY(E2eDesktop::click(fromTopRight(kCloseFromRight, kTitleY)));
        E2E_WAIT(m_app.state() == QProcess::NotRunning, kStepMs);
        QCOMPARE(m_app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_app.exitCode(), 0);
        QVERIFY(logHas(QStringLiteral("==== VezoRivev 退出，事件循环返回 0 ====")));

        // The run's log file holds the whole run, from the banner to the exit line.
        const QString logs = dataDir() + QStringLiteral("/logs");
        const QStringList files =
            QDir(logs).entryList({QStringLiteral("vesk-*-%1.log").arg(m_pid)}, QDir::Files);
        QCOMPARE(files.size(), 1);
        const QString text = QString::fromUtf8(TestFiles::read(logs + QLatin1Char('/') + files.first()));
        const qsizetype start = text.indexOf(QStringLiteral("==== VezoRivev 启动 ===="));
        QVERIFY(start >= 0);
        QVERIFY(text.indexOf(QStringLiteral("==== VezoRivev 退出，事件循环返回 0 ===="), start) > start);
    }

    void cleanupTestCase()
    {
        if (m_app.state() != QProcess::NotRunning) {
            m_app.terminate();
            if (!m_app.waitForFinished(10000)) {
                m_app.kill();
                m_app.waitForFinished(5000);
            }
        }
        m_fake.stop();
        if (m_failed)
            qInfo("program output, last lines:\n%s", log().right(6000).constData());
    }
};

E2E_MAIN(TestWholeProgram)

#include "tst_wholeprogram.moc"
