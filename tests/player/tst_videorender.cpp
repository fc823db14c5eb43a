/*
 * Drives the video render dialog and the player page's render flow against a fake HTTP service,
 * checking what the user sees and what is sent. Tests register canned answers on the shared
 * service, which init() resets before each run, and then build either a bare dialog or a Host. In
 * the page tests a click opens the dialog, accepting it posts a create request, and the returned
 * job id is polled until a final status, a track change or a sign-out ends the job. Routes have to
 * be registered before the action that requests them. Answers arrive through the event loop, so
 * tests wait with QTRY macros for what should happen, and send a second request where they must
 * show that something did not.
 */
#include "app/ApiBase.h"
#include "app/ThemeManager.h"
#include "app/UserManager.h"
#include "i18n/I18n.h"
#include "playback/PlayerEngine.h"
#include "player/PlayerPage.h"
#include "player/PlayerPageQuality.h"
#include "player/PlayerPageVideoRender.h"
#include "player/VideoRenderDialog.h"
#include "service/ApiClient.h"
#include "shell/Toast.h"
#include "support/FakeMusicService.h"
#include "support/LayoutSettle.h"
#include "support/ModalAnswer.h"
#include "support/TestFiles.h"
#include "support/TestSession.h"
#include "support/ToastRecorder.h"

#include <QCheckBox>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Expected texts go through the same lookup as the interface, so the comparisons hold in whichever
// language is active.
QString i18n(const char* key)
{
    return I18n::instance()->tr(QString::fromLatin1(key));
}

// Fills the translated range text with both times, already formatted as m:ss by the caller.
QString range(const QString& from, const QString& to)
{
    return i18n("videoRenderRangeValue").arg(from, to);
}

// Builds the playlists answer that the dialog takes its membership from: the list is empty and the
// flag goes in the second object.
FakeResponse membership(bool member)
{
    return FakeResponse::ok(QJsonArray(), QJsonObject{{QStringLiteral("isVip"), member}});
}

// The now-playing page in a window of its own, on track 5.
struct Host
{
    // The page is given pointers to the engine and the client. The destructor body deletes the
    // window, and the page with it, before these members are destroyed, so the page never outlives
    // them.
    PlayerEngine engine;
    ApiClient api;
    // A QPointer because windowClosedOverDialog() deletes the window itself. This then turns null
    // and the destructor's delete does nothing. The plain page pointer is not cleared, so page and
    // the accessors built on it must not be used after that.
    QPointer<QWidget> window = new QWidget;
    PlayerPage* page = nullptr;

    explicit Host(QSize size = QSize(1280, 800))
    {
        window->resize(size);
        page = new PlayerPage(&engine, &api, window);
        page->setGeometry(QRect(QPoint(0, 0), size));
        // The slash in the title is deliberate: the download test expects it to come back as
        // a_b.mp4.
        page->setMusicInfo(5, QStringLiteral("a/b"), QStringLiteral("歌手"), QString(), QString());
        window->show();
        // Polls every 40 ms so that a status change on the service shows up quickly. It is set
        // before any job exists.
        render()->setPollIntervalMs(40);
    }
    ~Host() { delete window.data(); }
    PlayerPageVideoRender* render() const { return page->videoRender(); }
    QPushButton* renderButton() const { return page->findChild<QPushButton*>(QStringLiteral("playerVideoRenderBtn")); }
    QPushButton* downloadButton() const
    {
        return page->findChild<QPushButton*>(QStringLiteral("playerVideoDownloadBtn"));
    }
    QLabel* statusLine() const { return page->findChild<QLabel*>(QStringLiteral("playerVideoStatusLbl")); }
    // Asks whether the label would show if the page did, so the answer depends on the label's own
    // hiding and not on the state of the window.
    bool statusShown() const { return statusLine()->isVisibleTo(page); }

    // Clicks the render button and answers the dialog with `answer`.
    void clickRender(std::function<void(VideoRenderDialog*)> answer)
    {
        // The answer has to be armed before the click, because the click does not return until the
        // dialog has been answered. Callers rely on this and check results straight after
        // clickRender().
        QObject context;
        ModalAnswer::next<VideoRenderDialog>(&context, std::move(answer));
        QTest::mouseClick(renderButton(), Qt::LeftButton);
    }
};

} // namespace

// One service instance lives through the whole run. Qt Test calls initTestCase() once, then init()
// before each test function and again before each data row, and a slot ending in _data supplies
// the rows for the slot of the same name.
class TestVideoRender : public QObject
{
    Q_OBJECT

    FakeMusicService m_service;

private Q_SLOTS:
    // If the service cannot listen, this fails and Qt Test runs none of the tests.
    void initTestCase() { QVERIFY(m_service.listen()); }

    // Gives each row the same start: signed in, not a member, and a service that agrees. The reset
    // comes before the playlists route is registered so that the route is still there when the
    // test begins. Tests that need a member or a silent service override these defaults.
    void init()
    {
        Theme::setApiBase(m_service.baseUrl().toString());
        m_service.reset();
        TestSession::signIn(QStringLiteral("tk"));
        UserManager::instance()->setVipStatus(false);
        m_service.on("GET", QStringLiteral("/api/user/playlists"), membership(false));
    }

    // ---- The dialog -------------------------------------------------------

    void membershipRules_data()
    {
        QTest::addColumn<bool>("member");
        QTest::addColumn<int>("duration");
        QTest::addColumn<int>("largestStart");
        QTest::addColumn<QString>("rangeText");
        QTest::addColumn<QString>("hint");
        QTest::newRow("member, 200 s") << true << 200 << 0 << range("0:00", "3:20") << i18n("videoRenderVipHint");
        QTest::newRow("non-member, 200 s") << false << 200 << 170 << range("0:00", "0:30")
                                           << i18n("videoRenderFreeHint");
        QTest::newRow("non-member, 25 s") << false << 25 << 0 << range("0:00", "0:25") << i18n("videoRenderFreeHint");
    }

    void membershipRules()
    {
        QFETCH(bool, member);
        QFETCH(int, duration);
        QFETCH(int, largestStart);
        QFETCH(QString, rangeText);
        QFETCH(QString, hint);
        UserManager::instance()->setVipStatus(member);
        // The membership check stays unanswered: the stored flag rules.
        m_service.on("GET", QStringLiteral("/api/user/playlists"), FakeResponse::never());
        ApiClient api;
        // The title carries markup so that the plain text check on the subtitle has something to
        // guard: in another format the tags could be interpreted rather than shown.
        VideoRenderDialog dialog(&api, 5, QStringLiteral("<b>歌</b>"), QStringLiteral("人"), duration, nullptr);
        dialog.show();
        auto* slider = dialog.findChild<QSlider*>(QStringLiteral("videoRenderStartSlider"));
        auto* box = dialog.findChild<QCheckBox*>(QStringLiteral("videoRenderWatermark"));
        auto* rangeLabel = dialog.findChild<QLabel*>(QStringLiteral("videoRenderRange"));
        auto* subtitle = dialog.findChild<QLabel*>(QStringLiteral("videoRenderSubtitle"));
        QCOMPARE(subtitle->textFormat(), Qt::PlainText);
        QCOMPARE(slider->maximum(), largestStart);
        // With a maximum of 0 there is nowhere to drag to, so the slider is disabled for members
        // and for tracks shorter than the free length.
        QCOMPARE(slider->isEnabled(), largestStart > 0);
        QCOMPARE(rangeLabel->text(), rangeText);
        QCOMPARE(dialog.findChild<QLabel*>(QStringLiteral("videoRenderHint"))->text(), hint);
        // The box starts as the opposite of membership: a member begins without a watermark and
        // may add one, a non-member begins with it and cannot change it.
        QCOMPARE(box->isChecked(), !member);
        QCOMPARE(box->isEnabled(), member);
        QCOMPARE(dialog.watermarked(), !member);
        if (member) {
            // Clicks near the left edge, on the indicator. A check box reacts only over its
            // indicator and label, so the centre of a wide one could miss.
            QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(8, box->height() / 2));
            QVERIFY(dialog.watermarked());
            QCOMPARE(dialog.startSec(), 0.0);
        } else if (largestStart > 0) {
            slider->setFocus();
            // Ten presses reach 100, so one page step is 10 seconds. The 30 second range then runs
            // from 100 to 130, shown as 1:40 to 2:10.
            for (int i = 0; i < 10; ++i)
                QTest::keyClick(slider, Qt::Key_PageUp);
            QCOMPARE(dialog.startSec(), 100.0);
            QCOMPARE(rangeLabel->text(), range("1:40", "2:10"));
            // A disabled box can still be changed from code. The dialog must go on reporting a
            // watermark, which shows that its answer for a non-member does not rest on the box
            // alone.
            box->setChecked(false); // whatever the box shows
            QVERIFY(dialog.watermarked());
        }
    }

    // The watermark box is drawn for the dark card in both looks: no white
    // square; checked it fills with the accent, and the non-member's box
    // (checked, not changeable) shows the accent dimmed.
    void watermarkBoxSuitsTheCard_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("member");
        QTest::newRow("dark, member") << true << true;
        QTest::newRow("light, member") << false << true;
        QTest::newRow("dark, non-member") << true << false;
        QTest::newRow("light, non-member") << false << false;
    }

    void watermarkBoxSuitsTheCard()
    {
        QFETCH(bool, dark);
        QFETCH(bool, member);
        // The theme is shared by the whole process, and a failed QVERIFY returns early. The guard
        // puts the dark look back on either path, so later tests do not inherit the light one.
        const auto restore = qScopeGuard([] { Theme::ThemeManager::instance()->setMode(Theme::ThemeMode::Dark); });
        Theme::ThemeManager::instance()->setMode(dark ? Theme::ThemeMode::Dark : Theme::ThemeMode::Light);
        UserManager::instance()->setVipStatus(member);
        // Replaces the answer from init(), which says non-member. Left in place, it could lock and
        // check the box in the member rows while the pixels are being counted.
        m_service.on("GET", QStringLiteral("/api/user/playlists"), FakeResponse::never());
        ApiClient api;
        VideoRenderDialog dialog(&api, 5, QStringLiteral("歌"), QStringLiteral("人"), 200, nullptr);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto* box = dialog.findChild<QCheckBox*>(QStringLiteral("videoRenderWatermark"));
        QStyleOptionButton option;
        option.initFrom(box);
        // The style gives the indicator in the box's own coordinates. Moving it into the dialog's
        // lets it index the picture of the whole dialog, where the box is drawn over its real
        // background.
        const QRect indicator = box->style()
                                    ->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box)
                                    .translated(box->mapTo(&dialog, QPoint(0, 0)));
        // An empty or tiny rectangle would let the zero counts below pass without looking at
        // anything.
        QVERIFY(indicator.width() >= 12 && indicator.height() >= 12);

        // Inside its border, which shows focus in the accent.
        const QRect inside = indicator.adjusted(2, 2, -2, -2);
        struct Look
        {
            int white = 0;  // near-white pixels
            int accent = 0; // pixels of the accent inside the border, at any strength over the card
        };
        // Takes a new picture on each call, so it reflects the box's state at that moment. White
        // is counted over the whole indicator, accent only inside the border.
        const auto lookOf = [&] {
            const QImage shot = dialog.grab().toImage();
            Look look;
            for (int y = indicator.top(); y <= indicator.bottom(); ++y)
                for (int x = indicator.left(); x <= indicator.right(); ++x) {
                    const QColor c = shot.pixelColor(x, y);
                    if (c.red() > 215 && c.green() > 215 && c.blue() > 215)
                        ++look.white;
                    // Compares channels with red instead of matching one colour, so a dimmed
                    // accent still counts. For example (60, 110, 120) passes with green 50 and
                    // blue 60 above red, while an even grey of any brightness does not.
                    if (inside.contains(x, y) && c.blue() > c.red() + 50 && c.green() > c.red() + 40)
                        ++look.accent;
                }
            return look;
        };
        const int area = inside.width() * inside.height();
        // Only a member's box can be unchecked, so the empty look is measured for members alone,
        // and the box is then checked for the part both kinds share.
        if (member) {
            box->setChecked(false);
            const Look unchecked = lookOf();
            QCOMPARE(unchecked.white, 0);
            QCOMPARE(unchecked.accent, 0);
            box->setChecked(true);
        }
        QVERIFY(box->isChecked());
        const Look checked = lookOf();
        QCOMPARE(checked.white, 0);
        QVERIFY2(checked.accent > area / 2, qPrintable(QStringLiteral("%1 of %2").arg(checked.accent).arg(area)));
    }

    // Starts from a stored flag that says member while the service says otherwise. The dialog must
    // redo its slider, box and texts once the answer arrives, without being reopened. It is never
    // shown here, so the membership check does not depend on showing it.
    void serviceAnswerChangesTheRules()
    {
        UserManager::instance()->setVipStatus(true);
        m_service.on("GET", QStringLiteral("/api/user/playlists"), membership(false));
        ApiClient api;
        VideoRenderDialog dialog(&api, 5, QStringLiteral("歌"), QStringLiteral("人"), 200, nullptr);
        auto* slider = dialog.findChild<QSlider*>(QStringLiteral("videoRenderStartSlider"));
        auto* box = dialog.findChild<QCheckBox*>(QStringLiteral("videoRenderWatermark"));
        // No event has been processed since construction, so the answer cannot have arrived yet
        // and these two lines see the rules of the stored flag.
        QVERIFY(dialog.isMember());
        QVERIFY(!slider->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(!dialog.isMember(), 10000);
        QVERIFY(slider->isEnabled());
        QCOMPARE(slider->maximum(), 170);
        QVERIFY(box->isChecked() && !box->isEnabled());
        QCOMPARE(dialog.findChild<QLabel*>(QStringLiteral("videoRenderRange"))->text(), range("0:00", "0:30"));
        QCOMPARE(dialog.findChild<QLabel*>(QStringLiteral("videoRenderHint"))->text(), i18n("videoRenderFreeHint"));
    }

    // Forbidden signs turn into one underscore each, so the eight in the third row give eight
    // underscores. Bidirectional controls are removed instead: one could make a name ending in
    // .exe read as a picture. A title left empty, whether at the start or after the removal,
    // becomes clip.
    void fileNames_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("name");
        QTest::newRow("slash and colon") << "a/b:c" << "a_b_c.mp4";
        QTest::newRow("empty") << QString() << "clip.mp4";
        QTest::newRow("every replaced sign") << "\\?%*|\"<>" << "________.mp4";
        QTest::newRow("spaces kept") << " 歌 名 " << " 歌 名 .mp4";
        QTest::newRow("no bidirectional controls") << QStringLiteral("x\u202Egnp.exe\u2066") << "xgnp.exe.mp4";
        QTest::newRow("only controls") << QStringLiteral("\u202E\u200F") << "clip.mp4";
    }

    void fileNames()
    {
        QFETCH(QString, title);
        QFETCH(QString, name);
        QCOMPARE(PlayerPageVideoRender::defaultFileName(title), name);
    }

    // ---- The page's flow --------------------------------------------------

    void renderPollAndDownload()
    {
        m_service.on("POST", QStringLiteral("/api/video/render/create"),
                     FakeResponse::ok(QJsonObject{{QStringLiteral("jobId"), QStringLiteral("r1")},
                                                  {QStringLiteral("remainingToday"), 3}}));
        // Every poll hears the status the test has reached.
        QString serviceStatus = QStringLiteral("processing");
        m_service.on("GET", QStringLiteral("/api/video/render/r1"), [&serviceStatus](FakeExchange* ex) {
            ex->respond(FakeResponse::ok(QJsonObject{{QStringLiteral("status"), serviceStatus}}));
        });
        const QByteArray video(50000, 'v');
        m_service.on("GET", QStringLiteral("/api/video/render/r1/download"), FakeResponse::bytes(video, "video/mp4"));
        ToastRecorder toasts;
        Host host;
        QVERIFY(host.renderButton()->isVisible());
        QVERIFY(!host.downloadButton()->isVisible());

        host.clickRender([](VideoRenderDialog* dialog) { dialog->accept(); });
        QTRY_COMPARE_WITH_TIMEOUT(host.render()->jobId(), QStringLiteral("r1"), 10000);
        const QJsonObject sent = m_service.requestsTo(QStringLiteral("/api/video/render/create")).value(0).json();
        QCOMPARE(sent.value(QStringLiteral("musicId")).toInt(), 5);
        // True because init() made the user a non-member and the dialog was accepted untouched.
        QCOMPARE(sent.value(QStringLiteral("watermarked")).toBool(), true);
        QVERIFY(toasts.texts().contains(i18n("videoRenderSubmitted")));
        // No status given: pending, with the remaining count.
        QCOMPARE(host.statusLine()->text(),
                 i18n("videoRenderStatusProcessing") + QLatin1Char('\n') + i18n("videoRenderRemainingToday").arg(3));
        QVERIFY(!host.renderButton()->isEnabled());

        // An unknown status hides the line and keeps polling.
        serviceStatus = QStringLiteral("rendering");
        QTRY_COMPARE_WITH_TIMEOUT(host.render()->jobStatus(), QStringLiteral("rendering"), 10000);
        QVERIFY(!host.statusShown());
        QVERIFY(host.renderButton()->isEnabled());
        QVERIFY(host.render()->isPolling());

        serviceStatus = QStringLiteral("done");
        QTRY_COMPARE_WITH_TIMEOUT(host.render()->jobStatus(), QStringLiteral("done"), 10000);
        QVERIFY(!host.render()->isPolling());
        QCOMPARE(host.statusLine()->text(), i18n("videoRenderStatusDone"));
        QVERIFY(host.downloadButton()->isVisible());

        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("clip.mp4"));
        QString offered;
        // Stands in for the file dialog, which would otherwise wait for a user. It records the
        // path offered and returns one in the temporary folder.
        host.render()->setSavePathPicker([&](QWidget*, const QString&, const QString& defaultPath) {
            offered = defaultPath;
            return target;
        });
        QTest::mouseClick(host.downloadButton(), Qt::LeftButton);
        // Only the ending is compared, because the folder offered depends on the machine.
        QVERIFY(offered.endsWith(QLatin1String("/a_b.mp4")));
        // The file is read only after the toast has announced it, since the download is still
        // running when the click returns.
        QTRY_VERIFY_WITH_TIMEOUT(toasts.texts().contains(i18n("videoRenderDownloadDone").arg(target)), 10000);
        QCOMPARE(TestFiles::read(target), video);
    }

    // The render button stays whole on the page at every window size, between
    // the bars and under the track's texts, also with a job's status line
    // under it; a click on it opens the dialog.
    void renderButtonFitsEveryPage_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("quality");
        QTest::addColumn<bool>("job");
        // Four window sizes with three states each give twelve rows. The running job is combined
        // with the quality badge because together they take the most height.
        for (const QSize size : {QSize(960, 640), QSize(1024, 700), QSize(1200, 800), QSize(1600, 1000)}) {
            const QByteArray name = QByteArray::number(size.width()) + 'x' + QByteArray::number(size.height());
            QTest::newRow(name.constData()) << size << false << false;
            QTest::newRow((name + ", quality badge").constData()) << size << true << false;
            QTest::newRow((name + ", quality badge, job running").constData()) << size << true << true;
        }
    }

    void renderButtonFitsEveryPage()
    {
        QFETCH(QSize, size);
        QFETCH(bool, quality);
        QFETCH(bool, job);
        m_service.on("POST", QStringLiteral("/api/video/render/create"),
                     FakeResponse::ok(QJsonObject{{QStringLiteral("jobId"), QStringLiteral("r1")},
                                                  {QStringLiteral("remainingToday"), 3}}));
        // Leaving polls unanswered keeps the job as it was created, so the status line cannot
        // change or vanish while the layout is measured.
        m_service.on("GET", QStringLiteral("/api/video/render/r1"), FakeResponse::never());
        Host host(size);
        QVERIFY(QTest::qWaitForWindowExposed(host.window));
        // The same track again, now with a fourth text that Host leaves empty, so the texts take
        // up more of the page.
        host.page->setMusicInfo(5, QStringLiteral("a/b"), QStringLiteral("歌手"), QStringLiteral("Long Songs"),
                                QString());
        if (quality) {
            host.page->quality()->applyAudioQualityBadge(AudioQuality::ProbeResult{AudioQuality::HiRes, 0, 96000, 24});
            QVERIFY(host.page->findChild<QWidget*>(QStringLiteral("playerQualityRow"))->isVisible());
        }
        if (job) {
            host.clickRender([](VideoRenderDialog* dialog) { dialog->accept(); });
            QTRY_VERIFY_WITH_TIMEOUT(host.statusShown(), 10000);
        }
        // Positions are read only after the layout has settled. Measured earlier, they could be
        // those from before the badge or the status line appeared.
        QVERIFY(LayoutSettle::wait(host.page));

        // Maps each widget into page coordinates, so rectangles from different parents can be
        // compared. A widget that is not found gives a null rectangle, which QRect::contains()
        // rejects, so a missing name fails the check below.
        const auto inPage = [&](const char* name) {
            auto* widget = host.page->findChild<QWidget*>(QString::fromLatin1(name));
            return widget ? QRect(widget->mapTo(host.page, QPoint(0, 0)), widget->size()) : QRect();
        };
        const QRect content = inPage("playerContentHost");
        const QRect cover = inPage("playerCoverFrame");
        const QRect meta = inPage("playerMetaPanel");
        const QRect button = inPage("playerVideoRenderBtn");
        QVERIFY(host.renderButton()->isVisible());
        const QString where = QStringLiteral("content %1..%2, cover %3..%4, texts %5..%6, button %7..%8")
                                  .arg(content.top()).arg(content.bottom()).arg(cover.top()).arg(cover.bottom())
                                  .arg(meta.top()).arg(meta.bottom()).arg(button.top()).arg(button.bottom());
        QVERIFY2(content.contains(cover) && content.contains(meta) && content.contains(button), qPrintable(where));
        // QRect::bottom() is the last row inside the rectangle, so touching neighbours pass: a top
        // of 100 and a height of 20 end at 119, and the next may start at 120. Sharing a single
        // row fails.
        QVERIFY2(cover.bottom() < meta.top() && meta.bottom() < button.top(), qPrintable(where));
        // The visible region leaves out what a parent clips or a sibling covers, so equality with
        // the full rectangle means no edge of the button is cut off.
        QCOMPARE(host.renderButton()->visibleRegion().boundingRect(), host.renderButton()->rect());
        if (job) {
            const QRect status = inPage("playerVideoStatusLbl");
            QVERIFY2(content.contains(status) && button.bottom() < status.top(), qPrintable(where));
            QCOMPARE(host.statusLine()->visibleRegion().boundingRect(), host.statusLine()->rect());
        } else {
            bool opened = false;
            host.clickRender([&opened](VideoRenderDialog* dialog) {
                opened = true;
                dialog->reject();
            });
            QVERIFY(opened);
        }
    }

    // A success answer without a job id still counts as a pending job: the line shows and the
    // button stays disabled. There is no id to ask about, so polling never starts and no later
    // answer can end this state.
    void createWithoutJobId()
    {
        m_service.on("POST", QStringLiteral("/api/video/render/create"), FakeResponse::ok(QJsonObject()));
        Host host;
        host.clickRender([](VideoRenderDialog* dialog) { dialog->accept(); });
        QTRY_COMPARE_WITH_TIMEOUT(host.render()->jobStatus(), QStringLiteral("pending"), 10000);
        QCOMPARE(host.statusLine()->text(), i18n("videoRenderStatusProcessing"));
        QVERIFY(!host.renderButton()->isEnabled());
        QVERIFY(!host.render()->isPolling());

        // Until the track changes.
        host.page->setMusicInfo(6, QStringLiteral("c"), QString(), QString(), QString());
        QVERIFY(!host.statusShown());
        QVERIFY(host.renderButton()->isEnabled());
    }

    // The first poll already reports the failure. That is a final status: polling stops and the
    // button is enabled for another try, with the service's own reason on the status line, its
    // markup shown as plain characters.
    void jobFails()
    {
        m_service.on("POST", QStringLiteral("/api/video/render/create"),
                     FakeResponse::ok(QJsonObject{{QStringLiteral("jobId"), QStringLiteral("r1")}}));
        m_service.on("GET", QStringLiteral("/api/video/render/r1"),
                     FakeResponse::ok(QJsonObject{{QStringLiteral("status"), QStringLiteral("failed")},
                                                  {QStringLiteral("error"), QStringLiteral("<b>源文件损坏</b>")}}));
        Host host;
        host.clickRender([](VideoRenderDialog* dialog) { dialog->accept(); });
        QTRY_COMPARE_WITH_TIMEOUT(host.render()->jobStatus(), QStringLiteral("failed"), 10000);
        QCOMPARE(host.statusLine()->textFormat(), Qt::PlainText);
        QCOMPARE(host.statusLine()->text(), i18n("videoRenderFailed").arg(QStringLiteral("<b>源文件损坏</b>")));
        QVERIFY(!host.render()->isPolling());
        QVERIFY(host.renderButton()->isEnabled());
        QVERIFY(!host.downloadButton()->isVisible());

        // Opening again starts from no job.
        host.clickRender([&host](VideoRenderDialog* dialog) {
            QVERIFY(host.render()->jobStatus().isEmpty());
            dialog->reject();
        });
        QVERIFY(!host.statusShown());
    }

    // When the create request is refused, the service's message appears word for word in a toast.
    // Comparing the whole list also shows that no submitted toast came before it. No job is left
    // behind, so the button can be used again at once.
    void createFails()
    {
        m_service.on("POST", QStringLiteral("/api/video/render/create"),
                     FakeResponse::fail(200, QStringLiteral("<b>今日次数已用完</b>")));
        ToastRecorder toasts;
        Host host;
        host.clickRender([](VideoRenderDialog* dialog) { dialog->accept(); });
        QTRY_COMPARE_WITH_TIMEOUT(toasts.texts(), QStringList{QStringLiteral("<b>今日次数已用完</b>")}, 10000);
        QVERIFY(host.renderButton()->isEnabled());
        QVERIFY(!host.statusShown());
    }

    // A track change mid-job forgets it: the status line goes, polling stops
    // and a late answer about the old job is dropped.
    void trackChangeMidJob()
    {
        m_service.on("POST", QStringLiteral("/api/video/render/create"),
                     FakeResponse::ok(QJsonObject{{QStringLiteral("jobId"), QStringLiteral("r1")},
                                                  {QStringLiteral("status"), QStringLiteral("pending")}}));
        QPointer<FakeExchange> poll;
        m_service.on("GET", QStringLiteral("/api/video/render/r1"), [&poll](FakeExchange* ex) {
            // The first poll is kept open so that the test decides when its answer comes. Later
            // polls are left unanswered and cannot deliver a status of their own.
            if (!poll)
                poll = ex; // held: answered late
            else
                ex->respond(FakeResponse::never());
        });
        m_service.on("GET", QStringLiteral("/api/video/render/probe"),
                     FakeResponse::ok(QJsonObject{{QStringLiteral("status"), QStringLiteral("x")}}));
        Host host;
        host.clickRender([](VideoRenderDialog* dialog) { dialog->accept(); });
        QTRY_VERIFY_WITH_TIMEOUT(!poll.isNull(), 10000);
        QVERIFY(host.statusShown());

        host.page->setMusicInfo(6, QStringLiteral("c"), QString(), QString(), QString());
        QVERIFY(!host.statusShown());
        QVERIFY(!host.render()->isPolling());
        // The spy is created before responding, because the signal may fire during respond(). That
        // is also why the count is checked first: waiting for a signal already sent would time
        // out.
        QSignalSpy written(poll.data(), &FakeExchange::done);
        poll->respond(FakeResponse::ok(QJsonObject{{QStringLiteral("status"), QStringLiteral("done")}}));
        QVERIFY(written.count() || written.wait(5000));
        bool probed = false;
        // Nothing signals that an answer was dropped. A further request on the same client, sent
        // after the late answer was written, gives that answer time to be handled before the state
        // is checked.
        host.api.fetchVideoRenderStatus(QStringLiteral("probe"), [&](bool, const QVariantMap&) { probed = true; });
        QTRY_VERIFY_WITH_TIMEOUT(probed, 10000);
        QVERIFY(host.render()->jobStatus().isEmpty());
        QVERIFY(!host.downloadButton()->isVisible());
        QVERIFY(!host.statusShown());

        // Back to the first track: the job does not come back.
        host.page->setMusicInfo(5, QStringLiteral("a/b"), QString(), QString(), QString());
        QVERIFY(!host.statusShown());
    }

    // The job is for the track the dialog was opened for.
    void trackChangeWhileDialogOpen()
    {
        m_service.on("POST", QStringLiteral("/api/video/render/create"),
                     FakeResponse::ok(QJsonObject{{QStringLiteral("jobId"), QStringLiteral("r1")}}));
        Host host;
        // The track changes under the open dialog, which is then accepted. The request must still
        // carry track 5, while the page, now on track 6, must not show the job as its own or keep
        // its button disabled.
        host.clickRender([&host](VideoRenderDialog* dialog) {
            host.page->setMusicInfo(6, QStringLiteral("c"), QString(), QString(), QString());
            dialog->accept();
        });
        QTRY_COMPARE_WITH_TIMEOUT(m_service.requestsTo(QStringLiteral("/api/video/render/create")).size(), 1, 10000);
        QCOMPARE(m_service.requestsTo(QStringLiteral("/api/video/render/create")).value(0).json().value(
                     QStringLiteral("musicId")).toInt(),
                 5);
        QVERIFY(host.renderButton()->isEnabled());
        QVERIFY(!host.render()->isSubmitting());
        bool probed = false;
        // Gives the create answer time to come in before the job id is checked. The callback
        // ignores its success flag, so any reply will do.
        host.api.fetchVideoRenderStatus(QStringLiteral("probe"), [&](bool, const QVariantMap&) { probed = true; });
        QTRY_VERIFY_WITH_TIMEOUT(probed, 10000);
        QVERIFY(host.render()->jobId().isEmpty());
    }

    void signOutResets()
    {
        m_service.on("POST", QStringLiteral("/api/video/render/create"),
                     FakeResponse::ok(QJsonObject{{QStringLiteral("jobId"), QStringLiteral("r1")}}));
        m_service.on("GET", QStringLiteral("/api/video/render/r1"),
                     FakeResponse::ok(QJsonObject{{QStringLiteral("status"), QStringLiteral("processing")}}));
        Host host;
        host.clickRender([](VideoRenderDialog* dialog) { dialog->accept(); });
        QTRY_VERIFY_WITH_TIMEOUT(host.render()->isPolling(), 10000);
        // An empty token signs the user out. The checks follow without an event loop turn between
        // them, so the job has to be dropped during this call.
        TestSession::signIn(QString());
        QVERIFY(!host.render()->isPolling());
        QVERIFY(host.render()->jobId().isEmpty());
        QVERIFY(!host.statusShown());
    }

    // Covers the two cases in which the dialog must not open: nobody is signed in, or the track
    // has a negative id.
    void refusedOpenings()
    {
        ToastRecorder toasts;
        Host host;
        TestSession::signIn(QString());
        QTest::mouseClick(host.renderButton(), Qt::LeftButton);
        QCOMPARE(toasts.texts(), QStringList{i18n("pleaseLoginFirst")});
        host.page->setMusicInfo(-4, QStringLiteral("本地"), QString(), QString(), QString());
        QVERIFY(!host.renderButton()->isVisible());
        // The button is hidden for this track, so the slot is called directly. The user is still
        // signed out, yet the toast is about local tracks, which shows that the track is checked
        // before the sign-in.
        host.render()->openVideoRenderDialog();
        QCOMPARE(toasts.texts().last(), i18n("videoRenderLocalUnsupported"));
    }

    // Closing the window while the dialog is open neither crashes nor submits.
    void windowClosedOverDialog()
    {
        m_service.on("POST", QStringLiteral("/api/video/render/create"),
                     FakeResponse::ok(QJsonObject{{QStringLiteral("jobId"), QStringLiteral("r1")}}));
        // Built on the heap so that the test chooses when it goes: the window dies first, inside
        // the dialog's answer, and the engine and client only after the click has unwound.
        auto* host = new Host;
        QPointer<QWidget> window = host->window;
        QObject context;
        bool answered = false;
        ModalAnswer::next<VideoRenderDialog>(&context, [&](VideoRenderDialog*) {
            answered = true;
            delete window.data();
        });
        // The click is queued and runs from the event loop while the test waits below. A direct
        // mouse click would still be working with a button that gets deleted beneath it.
        QMetaObject::invokeMethod(host->renderButton(), &QPushButton::click, Qt::QueuedConnection);
        QTRY_VERIFY_WITH_TIMEOUT(answered && window.isNull(), 10000);
        // Handles events still queued after the window's deletion while the engine and the client
        // exist. A submission set off by the closing dialog would then be seen by the count below.
        QCoreApplication::processEvents();
        delete host;
        QCOMPARE(m_service.requestsTo(QStringLiteral("/api/video/render/create")).size(), 0);
    }
};

// Generates main() with an application object, which the widgets need. The test class is declared
// in a source file, so its generated meta-object code is included after it, where the class is
// complete.
QTEST_MAIN(TestVideoRender)
#include "tst_videorender.moc"
