/*
 * Tests the volume and stem mixing panel over a real player engine, with a fake local service in
 * place of the separation backend. A case first writes the session, the settings and the service
 * routes, then creates a Panel, because the dialog reads them while it is built and may start its
 * request at once. From there the case acts through clicks, drags, keys or engine calls and reads
 * back the widgets, the saved settings and the state of the open streams. Session, settings,
 * language and look are shared by the whole process, so they are reset before each case or
 * restored by a guard.
 */
#include "app/ApiBase.h"
#include "app/ThemeManager.h"
#include "app/UserManager.h"
#include "i18n/I18n.h"
#include "playback/PlayerEngine.h"
#include "playback/StemAudioMixer.h"
#include "playback/StemCache.h"
#include "playback/StemPreparation.h"
#include "player/StemMixerDialog.h"
#include "service/ApiClient.h"
#include "support/AudioFixtures.h"
#include "support/ColourContrast.h"
#include "support/FakeAccountRoutes.h"
#include "support/FakeMusicCatalogue.h"
#include "support/FakeMusicService.h"
#include "support/FakeStemRoutes.h"
#include "support/OpenStreams.h"
#include "support/TestSession.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionSlider>
#include <QTimer>
#include <QtTest>

namespace {

// Gives the text in the language set at the moment of the call. The rows of access_data store such
// texts, so the language must still be the same when their test runs.
QString i18n(const char* key)
{
    return I18n::instance()->tr(QString::fromLatin1(key));
}

// Fields other than id and title keep their defaults. Cases that need a local path or an
// unplayable track change the returned copy.
MusicInfo onlineTrack(int id, const QString& title = QStringLiteral("歌"))
{
    MusicInfo info;
    info.id = id;
    info.title = title;
    return info;
}

// Signed out is expressed as an empty token. Call it before a Panel is built if the panel should
// start in that state; a later change reaches an open panel as well, as toggleByClick shows.
void setSession(bool signedIn, bool member)
{
    TestSession::signIn(signedIn ? QStringLiteral("tk") : QString());
    UserManager::instance()->setVipStatus(member);
}

// The centre of a slider's handle.
QPoint handleCentre(QSlider* slider)
{
    // QSlider::initStyleOption is protected, so the option is filled by hand with what the style
    // needs to place the handle: size, orientation, range and position. The result is in the
    // slider's own coordinates and holds until the value or the size changes, which is why a
    // second drag asks again.
    QStyleOptionSlider option;
    option.initFrom(slider);
    option.orientation = slider->orientation();
    option.minimum = slider->minimum();
    option.maximum = slider->maximum();
    option.sliderPosition = slider->sliderPosition();
    option.sliderValue = slider->value();
    option.singleStep = slider->singleStep();
    option.pageStep = slider->pageStep();
    option.subControls = QStyle::SC_All;
    return slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider).center();
}

// The panel over a real engine, shown as the window shows it.
struct Panel
{
    // The dialog keeps pointers to the engine and the client. It is declared last and therefore
    // destroyed first, while both still exist.
    PlayerEngine engine;
    ApiClient api;
    std::unique_ptr<StemMixerDialog> dialog;

    explicit Panel(const MusicInfo& track = onlineTrack(5))
    {
        // The track is set before the dialog exists, so the dialog meets it while being built and
        // not through a later change.
        engine.setCurrentMusic(track);
        dialog = std::make_unique<StemMixerDialog>(&api, &engine, nullptr);
        dialog->show();
    }
    template <typename T> T* child(const char* name) const
    {
        // Gives null for a name that does not exist. Most callers use the result directly, so
        // renaming a widget in the dialog stops the test program with a crash instead of a failed
        // check.
        return dialog->findChild<T*>(QString::fromLatin1(name));
    }
    QSlider* slider(const char* name) const { return child<QSlider>(name); }
    // Depends on the order in which the dialog creates its labels: another label of this name
    // ahead of the status would shift the index.
    QLabel* status() const
    {
        // The second "stemSub" label: the first is the hint under the title.
        return dialog->findChildren<QLabel*>(QStringLiteral("stemSub")).value(1);
    }
    QCheckBox* toggle() const { return child<QCheckBox>("stemToggle"); }
    // A click on the switch's box (the row is wider than what answers a click).
    void clickToggle() const { QTest::mouseClick(toggle(), Qt::LeftButton, Qt::NoModifier, QPoint(6, toggle()->height() / 2)); }
    // Searches by the shown text, so the caller has to pass it in the language the dialog
    // currently shows. Gives null when no button matches.
    QPushButton* button(const QString& text) const
    {
        for (QPushButton* b : dialog->findChildren<QPushButton*>()) {
            if (b->text() == text)
                return b;
        }
        return nullptr;
    }
    QLabel* valueLabelOf(QSlider* s) const
    {
        // Each slider sits in a row widget of its own, with the caption as the first label and the
        // value as the second. A further label in front of the value would break this and the
        // caption lookups that take index 0.
        const QList<QLabel*> labels = s->parentWidget()->findChildren<QLabel*>();
        return labels.value(1);
    }
};

} // namespace

class TestStemMixerDialog : public QObject
{
    Q_OBJECT

    FakeMusicService m_service;
    // Collects the stream exchanges the service has begun, so a case can wait until one was
    // requested or until the panel has closed them.
    OpenStreams m_streams;

    void openStreams()
    {
        // Begins the answer but writes nothing and does not finish it, so a running separation
        // stays in its preparing state. Cases that need other behaviour register the same path
        // again.
        m_service.on("GET", QStringLiteral("/api/music/file/:id/stream"), [this](FakeExchange* ex) {
            m_streams.append(ex);
            ex->beginStream();
        });
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_service.listen()); }

    void init()
    {
        // Set again for each case and not once at the start, because demoTrackReachesReady points
        // it at a server of its own that is gone when that case returns.
        Theme::setApiBase(m_service.baseUrl().toString());
        m_service.reset();
        m_streams.clear();
        // The switch and the gains saved by one case would otherwise be read by the next panel.
        QSettings().clear();
        // Stems cached by an earlier case could otherwise stand in for an answer of the service.
        QDir(StemCache::defaultRoot()).removeRecursively();
        // A signed-in member is the starting point, so cases that say nothing about the session
        // have full access.
        setSession(true, true);
        openStreams();
    }

    void storedGains_data()
    {
        // A QVariant can also be invalid, which here means that nothing is stored. The default is
        // then 80, while stored numbers are limited to 0..100: -5 shows as 0 and 250 as 100.
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<int>("shown");
        QTest::newRow("-5") << QVariant(-5) << 0;
        QTest::newRow("250") << QVariant(250) << 100;
        QTest::newRow("missing") << QVariant() << 80;
    }

    void storedGains()
    {
        QFETCH(QVariant, stored);
        QFETCH(int, shown);
        // Has to happen before the Panel is built, which is when the gains are read.
        if (stored.isValid()) {
            QSettings().setValue(QStringLiteral("stem/vocalsGain"), stored);
            QSettings().setValue(QStringLiteral("stem/accompanimentGain"), stored);
        }
        Panel panel;
        for (const char* name : {"stemVocalsSlider", "stemAccompanimentSlider"}) {
            QSlider* s = panel.slider(name);
            QCOMPARE(s->value(), shown);
            QCOMPARE(panel.valueLabelOf(s)->text(), QStringLiteral("%1%").arg(shown));
            QVERIFY(!s->isEnabled()); // the switch is off
        }
    }

    void resetSavesLater()
    {
        QSettings().setValue(QStringLiteral("stem/enabled"), true);
        QSettings().setValue(QStringLiteral("stem/vocalsGain"), 30);
        Panel panel;
        QVERIFY(panel.dialog->isStemActive());
        QPushButton* reset = panel.button(i18n("stemResetMix"));
        QVERIFY(reset && reset->isEnabled());
        QTest::mouseClick(reset, Qt::LeftButton);
        QCOMPARE(panel.slider("stemVocalsSlider")->value(), 100);
        // Nothing was stored for this gain, so it rises from the default of 80, while the vocals
        // rise from 30.
        QCOMPARE(panel.slider("stemAccompanimentSlider")->value(), 100);
        // The sliders have moved but the old 30 is still stored: the save is put off by a timer.
        QCOMPARE(QSettings().value(QStringLiteral("stem/vocalsGain")).toInt(), 30);
        QTRY_COMPARE_WITH_TIMEOUT(QSettings().value(QStringLiteral("stem/vocalsGain")).toInt(), 100, 5000);
        // Needs no wait of its own, since both gains have to be written by the same save.
        QCOMPARE(QSettings().value(QStringLiteral("stem/accompanimentGain")).toInt(), 100);
    }

    void dragSavesAfterRelease()
    {
        QSettings().setValue(QStringLiteral("stem/enabled"), true);
        QSettings().setValue(QStringLiteral("stem/vocalsGain"), 50);
        Panel panel;
        // The handle's place is computed from the slider's size, so the layout has to be settled
        // before the first press.
        QVERIFY(QTest::qWaitForWindowExposed(panel.dialog.get()));
        QSlider* vocals = panel.slider("stemVocalsSlider");
        auto* timer = panel.dialog->findChild<QTimer*>(QStringLiteral("stemGainPersistTimer"));
        QVERIFY(timer);

        const QPoint from = handleCentre(vocals);
        QTest::mousePress(vocals, Qt::LeftButton, Qt::NoModifier, from);
        QTest::mouseMove(vocals, from + QPoint(40, 0));
        QVERIFY(vocals->isSliderDown());
        QVERIFY(vocals->value() > 50);
        // While the handle is held, no save may be pending. The timer starts with the release, so
        // one drag leads to one save and not to one for each step.
        QVERIFY(!timer->isActive());
        QCOMPARE(QSettings().value(QStringLiteral("stem/vocalsGain")).toInt(), 50);
        QTest::mouseRelease(vocals, Qt::LeftButton, Qt::NoModifier, from + QPoint(40, 0));
        // The value is taken after the release, as that is the one to be stored.
        const int dragged = vocals->value();
        QVERIFY(timer->isActive());
        QTRY_COMPARE_WITH_TIMEOUT(QSettings().value(QStringLiteral("stem/vocalsGain")).toInt(), dragged, 5000);

        // A second drag, and the panel closed at once: saved on closing.
        const QPoint again = handleCentre(vocals);
        QTest::mousePress(vocals, Qt::LeftButton, Qt::NoModifier, again);
        QTest::mouseMove(vocals, again - QPoint(60, 0));
        QTest::mouseRelease(vocals, Qt::LeftButton, Qt::NoModifier, again - QPoint(60, 0));
        // The second drag has to end on another value, or the check after closing would also pass
        // with the number the first drag stored.
        QVERIFY(vocals->value() < dragged);
        QTest::mouseClick(panel.button(i18n("close")), Qt::LeftButton);
        QVERIFY(!panel.dialog->isVisible());
        // Compared at once, without the wait used above: closing has to write the pending gain
        // itself and not leave it to the timer.
        QCOMPARE(QSettings().value(QStringLiteral("stem/vocalsGain")).toInt(), vocals->value());
        QVERIFY(panel.dialog->isStemActive()); // closing only hides
    }

    void masterFollowsEngine()
    {
        Panel panel;
        QSlider* master = panel.slider("stemMasterSlider");
        // Tests the way from the engine to the slider; the key presses below test the way back.
        panel.engine.setVolume(0.8f);
        QCOMPARE(master->value(), 80);
        QCOMPARE(panel.valueLabelOf(master)->text(), QStringLiteral("80%"));
        master->setFocus();
        // Four page steps of 10 and three single steps of 1 lead from 80 to 37: 80 - 40 - 3.
        for (int i = 0; i < 4; ++i)
            QTest::keyClick(master, Qt::Key_PageDown);
        for (int i = 0; i < 3; ++i)
            QTest::keyClick(master, Qt::Key_Left);
        QCOMPARE(master->value(), 37);
        // QCOMPARE compares floats with a small tolerance, so 37 divided by 100 need not match
        // 0.37f bit for bit.
        QCOMPARE(panel.engine.volume(), 0.37f);
        QCOMPARE(panel.valueLabelOf(master)->text(), QStringLiteral("37%"));
    }

    void access_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("member");
        QTest::addColumn<QString>("localPath");
        QTest::addColumn<int>("trackId");
        QTest::addColumn<bool>("switchOn");
        QTest::addColumn<int>("streamStatus"); // 0: the stream stays open
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("toggleEnabled");
        QTest::addColumn<bool>("active");
        // The first four rows have the switch on, so the status has to give the reason that blocks
        // access and not merely say that separation is disabled.
        QTest::newRow("local track") << true << true << "/music/a.mp3" << -3 << true << 0
                                     << i18n("stemOnlineTrackRequired") << false << false;
        QTest::newRow("no track") << true << true << QString() << 0 << true << 0 << i18n("stemOnlineTrackRequired")
                                  << false << false;
        QTest::newRow("signed out") << false << false << QString() << 5 << true << 0 << i18n("stemLoginRequired")
                                    << false << false;
        QTest::newRow("not a member") << true << false << QString() << 5 << true << 0 << i18n("stemVipRequired")
                                      << false << false;
        QTest::newRow("switch off") << true << true << QString() << 5 << false << 0 << i18n("stemDisabled") << true
                                    << false;
        QTest::newRow("running") << true << true << QString() << 5 << true << 0 << i18n("stemPreparing") << true
                                 << true;
        // A refusal from the stream differs from a lock known beforehand: separation stops, but
        // the switch stays usable so that the user can try again.
        QTest::newRow("401 from the stream") << true << true << QString() << 5 << true << 401
                                             << i18n("stemLoginRequired") << true << false;
        QTest::newRow("403 from the stream") << true << true << QString() << 5 << true << 403
                                             << i18n("stemVipRequired") << true << false;
    }

    void access()
    {
        QFETCH(bool, signedIn);
        QFETCH(bool, member);
        QFETCH(QString, localPath);
        QFETCH(int, trackId);
        QFETCH(bool, switchOn);
        QFETCH(int, streamStatus);
        QFETCH(QString, status);
        QFETCH(bool, toggleEnabled);
        QFETCH(bool, active);
        setSession(signedIn, member);
        QSettings().setValue(QStringLiteral("stem/enabled"), switchOn);
        // The refusing route has to be in place before the Panel is built, because with the switch
        // on the request starts from there.
        if (streamStatus)
            m_service.on("GET", QStringLiteral("/api/music/file/:id/stream"),
                         FakeResponse::fail(streamStatus, QStringLiteral("拒绝")));
        MusicInfo track = onlineTrack(trackId);
        track.localPath = localPath;
        Panel panel(track);
        // A refusal arrives over the network, hence the wait. Once the status fits, the rest of
        // the panel has to agree with it and is checked directly.
        QTRY_COMPARE_WITH_TIMEOUT(panel.status()->text(), status, 10000);
        QCOMPARE(panel.dialog->isStemActive(), active);
        // The switch keeps showing the stored preference even where access is refused.
        QCOMPARE(panel.toggle()->isChecked(), switchOn);
        QCOMPARE(panel.toggle()->isEnabled(), toggleEnabled);
        QCOMPARE(panel.slider("stemVocalsSlider")->isEnabled(), active);
        QCOMPARE(panel.dialog->findChild<QProgressBar*>()->isVisibleTo(panel.dialog.get()), active);
        if (streamStatus) {
            // The session is left alone; toggling retries.
            QVERIFY(!UserManager::instance()->token().isEmpty());
            // The first click turns the switch off and the second turns it on again. Together with
            // the request made when the panel was built, that makes two stream requests.
            panel.clickToggle();
            panel.clickToggle();
            QTRY_COMPARE_WITH_TIMEOUT(m_service.requestsTo(QStringLiteral("/api/music/file/5/stream")).size(), 2, 10000);
        }
    }

    // Signed out, the switch and the reset button neither answer nor look
    // as if they did: their text is plainly dimmer than a live control's and
    // they say why when the pointer rests on them. Signed in they work.
    void lockedControlsShowWhy_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("signedIn");
        QTest::newRow("zh, dark, signed out") << int(I18n::ZhCN) << true << false;
        QTest::newRow("en, light, signed out") << int(I18n::EnUS) << false << false;
        QTest::newRow("nya, light, signed out") << int(I18n::Nya) << false << false;
        QTest::newRow("en, dark, member") << int(I18n::EnUS) << true << true;
        QTest::newRow("zh, light, member") << int(I18n::ZhCN) << false << true;
    }

    void lockedControlsShowWhy()
    {
        QFETCH(int, language);
        QFETCH(bool, dark);
        QFETCH(bool, signedIn);
        const I18n::Language before = I18n::instance()->language();
        const Theme::ThemeMode look = Theme::ThemeManager::instance()->currentMode();
        // A failed check returns from the function at once, so the language and the look are put
        // back by a guard and not by lines at the end.
        const auto restore = qScopeGuard([before, look] {
            I18n::instance()->setLanguage(before);
            Theme::ThemeManager::instance()->setMode(look);
        });
        I18n::instance()->setLanguage(I18n::Language(language));
        Theme::ThemeManager::instance()->setMode(dark ? Theme::ThemeMode::Dark : Theme::ThemeMode::Light);
        setSession(signedIn, signedIn);
        // With the switch stored as on, what locks the controls is the missing session alone. The
        // gain of 30 is there so that a reset that works can be told from one that does not.
        QSettings().setValue(QStringLiteral("stem/enabled"), true);
        QSettings().setValue(QStringLiteral("stem/vocalsGain"), 30);
        Panel panel;
        QVERIFY(QTest::qWaitForWindowExposed(panel.dialog.get()));
        QCheckBox* toggle = panel.toggle();
        QPushButton* reset = panel.button(I18n::text("stemResetMix"));
        QPushButton* close = panel.button(I18n::text("close"));
        QVERIFY(reset && close);
        QCOMPARE(toggle->isEnabled(), signedIn);
        QCOMPARE(reset->isEnabled(), signedIn);
        // A live control carries no tool tip, so the expected text is empty when signed in.
        const QString why = signedIn ? QString() : I18n::text("stemSignInToUse");
        QCOMPARE(toggle->toolTip(), why);
        QCOMPARE(reset->toolTip(), why);

        // The switch's text against the heading above it (the same colour
        // while live), the reset button's against the close button beside it.
        const QImage shot = panel.dialog->grab().toImage();
        // A point 4 px from the left edge at half height lies on the bare panel and gives the
        // background the texts are measured against.
        const QColor panelColour = shot.pixelColor(4, panel.dialog->height() / 2);
        // Moves the area from the widget's coordinates to those of the dialog, because the picture
        // shows the whole dialog, and gives the strongest contrast found there.
        const auto textContrast = [&](QWidget* w, QRect area) {
            return ColourContrast::strongestIn(shot, area.translated(w->mapTo(panel.dialog.get(), QPoint(0, 0))),
                                               panelColour);
        };
        QStyleOptionButton option;
        option.initFrom(toggle);
        option.text = toggle->text();
        // Limits the measurement to the text of the switch; its box could have a stronger contrast
        // and hide a dim text.
        const QRect toggleText = toggle->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, toggle);
        // Starts from the first label so that the pointer is usable even if no text matches. The
        // loop then picks the heading by its text.
        QLabel* heading = panel.dialog->findChildren<QLabel*>().value(0);
        for (QLabel* label : panel.dialog->findChildren<QLabel*>()) {
            if (label->text() == I18n::text("stemSeparation"))
                heading = label;
        }
        const double toggleRatio = textContrast(toggle, toggleText);
        const double headingRatio = textContrast(heading, heading->rect());
        // Cuts 14 px from the sides and 4 px from top and bottom, so the button's border does not
        // count as text.
        const QRect face = reset->rect().adjusted(14, 4, -14, -4);
        const double resetRatio = textContrast(reset, face);
        const double closeRatio = textContrast(close, close->rect().adjusted(14, 4, -14, -4));
        const QString figures = QStringLiteral("switch %1 (heading %2), reset %3 (close %4)")
                                    .arg(toggleRatio, 0, 'f', 2)
                                    .arg(headingRatio, 0, 'f', 2)
                                    .arg(resetRatio, 0, 'f', 2)
                                    .arg(closeRatio, 0, 'f', 2);
        if (signedIn) {
            // A live control may fall at most 10 percent short of its neighbour: with a heading of
            // 10.0 the switch needs 9.0.
            QVERIFY2(toggleRatio >= 0.9 * headingRatio && resetRatio >= 0.9 * closeRatio, qPrintable(figures));
        } else {
            // A locked control has to be clearly dimmer and still readable. With a heading of 12.0
            // the switch must lie between 3.0 and 7.2.
            QVERIFY2(toggleRatio <= 0.6 * headingRatio && resetRatio <= 0.7 * closeRatio, qPrintable(figures));
            QVERIFY2(toggleRatio >= 3.0 && resetRatio >= 3.0, qPrintable(figures));
        }

        // A click on either changes nothing while signed out; signed in the
        // reset button evens the mix and the switch turns separation off.
        QTest::mouseClick(reset, Qt::LeftButton);
        QCOMPARE(panel.slider("stemVocalsSlider")->value(), signedIn ? 100 : 30);
        panel.clickToggle();
        // The preference was stored as on. Signed out, the click is ignored and it stays on;
        // signed in, the click turns it off.
        QCOMPARE(StemMixerDialog::enabledPreference(), !signedIn);
        // Holds for both kinds of row, for different reasons: one is locked, the other has just
        // been switched off.
        QVERIFY(!panel.dialog->isStemActive());
    }

    void toggleByClick()
    {
        // Takes the place of the silent route from init: the stream reports position 2 in the
        // queue and then stays open.
        m_service.on("GET", QStringLiteral("/api/music/file/:id/stream"), [this](FakeExchange* ex) {
            m_streams.append(ex);
            ex->beginStream();
            ex->write(FakeStemRoutes::queued(QStringLiteral("j"), 2));
        });
        Panel panel;
        QCOMPARE(panel.status()->text(), i18n("stemDisabled"));
        panel.clickToggle();
        // The switch is stored with the click itself, unlike the gains, which are saved later.
        QVERIFY(QSettings().value(QStringLiteral("stem/enabled")).toBool());
        QVERIFY(StemMixerDialog::enabledPreference());
        QVERIFY(panel.dialog->isStemActive());
        // The message also gives the number of stream requests, which tells a request that was not
        // sent from an answer that was not shown.
        QTRY_VERIFY2_WITH_TIMEOUT(panel.status()->text() == i18n("stemQueued").arg(2),
                                  qPrintable(QStringLiteral("status %1, %2 stream requests")
                                                 .arg(panel.status()->text())
                                                 .arg(m_service.requestsTo(QStringLiteral("/api/music/file/5/stream")).size())),
                                  10000);

        // Signing out stops it and says why.
        TestSession::signIn(QString());
        // The panel has to react to the session change within the call, while the service notices
        // the closed connection later and is therefore waited for.
        QVERIFY(!panel.dialog->isStemActive());
        QCOMPARE(panel.status()->text(), i18n("stemLoginRequired"));
        QTRY_VERIFY_WITH_TIMEOUT(m_streams.allClosed(), 10000);
    }

    void serviceTextsShownAsText()
    {
        QSettings().setValue(QStringLiteral("stem/enabled"), true);
        m_service.on("GET", QStringLiteral("/api/music/file/:id/stream"), [](FakeExchange* ex) {
            ex->beginStream();
            // The spaces around the message are part of the test: the expected text below has
            // none, so the panel must trim what the service sends.
            ex->write(FakeStemRoutes::error(QStringLiteral(" <b>维护中</b> ")));
            ex->finish();
        });
        Panel panel(onlineTrack(5, QStringLiteral("<i>斜体</i>")));
        // With QLabel's automatic format, text that looks like markup would be shown as rich text
        // and its tags would vanish.
        QCOMPARE(panel.child<QLabel>("stemTitle")->textFormat(), Qt::PlainText);
        QCOMPARE(panel.child<QLabel>("stemTitle")->text(),
                 QStringLiteral("%1 · <i>斜体</i>").arg(i18n("volumeAndStem")));
        const QString expected = i18n("stemServiceUnavailableDetail").arg(QStringLiteral("<b>维护中</b>"));
        QTRY_COMPARE_WITH_TIMEOUT(panel.status()->text(), expected, 10000);
        QCOMPARE(panel.status()->textFormat(), Qt::PlainText);
    }

    // A title longer than the panel ends in "…" inside the label, and the
    // tool tip holds the whole of it; a short one shows whole.
    void longTitleEndsInEllipsis()
    {
        const QString title = QStringLiteral("在很远很远的海边有一座整夜亮着灯的小城（慢板演示版）");
        Panel panel(onlineTrack(6, title));
        // The title is shortened to the label's width, which is final only after the window has
        // been laid out.
        QVERIFY(QTest::qWaitForWindowExposed(panel.dialog.get()));
        QLabel* label = panel.child<QLabel>("stemTitle");
        QVERIFY(label->text().endsWith(QChar(0x2026)));
        // An ellipsis at the end is not enough: the shortened text also has to fit, or the label
        // would cut it off again.
        QVERIFY2(label->fontMetrics().horizontalAdvance(label->text()) <= label->contentsRect().width(),
                 qPrintable(label->text()));
        QVERIFY(label->toolTip().contains(title));

        // Given to the dialog directly, past the engine. The tool tip left by the long title has
        // to be cleared.
        panel.dialog->setTrack(onlineTrack(7, QStringLiteral("歌")));
        QCOMPARE(label->text(), QStringLiteral("%1 · 歌").arg(i18n("volumeAndStem")));
        QVERIFY(label->toolTip().isEmpty());
    }

    // The same track delivered again keeps the separation running; the
    // playable flag alone makes another track.
    void sameTrackAgain()
    {
        QSettings().setValue(QStringLiteral("stem/enabled"), true);
        Panel panel;
        // Waits until the service has the stream, so that the checks below concern a separation
        // that is really under way.
        QTRY_VERIFY_WITH_TIMEOUT(m_streams.requested(), 10000);
        // The id is the same and the title is not: a new title alone must not restart the
        // separation.
        panel.engine.setCurrentMusic(onlineTrack(5, QStringLiteral("另一个标题")));
        QVERIFY(panel.dialog->isStemActive());
        QVERIFY(panel.dialog->preparation()->streamOpen());
        MusicInfo unplayable = onlineTrack(5);
        // The id stays 5, so the flag is what makes the panel drop the running stream.
        unplayable.playable = false;
        panel.engine.setCurrentMusic(unplayable);
        QVERIFY(!panel.dialog->isStemActive());
        QCOMPARE(panel.status()->text(), i18n("stemOnlineTrackRequired"));
        QTRY_VERIFY_WITH_TIMEOUT(m_streams.allClosed(), 10000);
    }

    // The engine's decoded buffers reach the mixer only while the engine
    // really plays; a format the mixer cannot mix falls back to the original.
    void decodedBuffersWhilePlaying()
    {
        QSettings().setValue(QStringLiteral("stem/enabled"), true);
        QTemporaryDir dir;
        // A real audio file is needed because the engine has to reach its playing state further
        // down.
        const QString tone = AudioFixtures::tone(dir.path(), QStringLiteral("t"), 6, 440);
        QVERIFY(!tone.isEmpty());
        Panel panel;
        QVERIFY(panel.dialog->isStemActive());
        // Mixing through the mixer wants the engine's decoded audio.
        QVERIFY(panel.engine.decodedAudioWanted());
        // Watches the signal by which the mixer reports that it cannot put out sound.
        QSignalSpy unavailable(panel.dialog->mixer(), &StemAudioMixer::outputUnavailable);
        QAudioFormat sixChannels;
        sixChannels.setSampleRate(44100);
        sixChannels.setChannelCount(6);
        sixChannels.setSampleFormat(QAudioFormat::Float);
        // Six channels of 4-byte floats for 441 frames make 10,584 bytes, which is 10 ms at 44100
        // Hz.
        const QAudioBuffer odd(QByteArray(6 * 4 * 441, '\0'), sixChannels, 0);

        // The signal is sent by hand while nothing plays. The mixer would reject this format, so a
        // count of 0 shows that the buffer did not reach it.
        Q_EMIT panel.engine.decodedAudioBuffer(odd);
        QCOMPARE(unavailable.size(), 0);

        panel.engine.play(QUrl::fromLocalFile(tone));
        QTRY_VERIFY_WITH_TIMEOUT(panel.engine.isActuallyPlaying(), 15000);
        // Playing a file by its address leaves the current track as it was, so the panel still has
        // track 5 and its separation.
        QCOMPARE(panel.engine.currentMusic().id, 5);
        Q_EMIT panel.engine.decodedAudioBuffer(odd);
        // The same buffer as before now gets through, the only difference being that the engine
        // plays.
        QCOMPARE(unavailable.size(), 1);
        QCOMPARE(panel.status()->text(),
                 i18n("stemPlaybackFallbackDetail").arg(unavailable.at(0).at(0).toString().trimmed()));
        // After the fallback the mixer is off and the engine need not deliver decoded audio, yet
        // the stem sliders stay usable.
        QVERIFY(!panel.dialog->mixer()->isEnabled());
        QVERIFY(!panel.engine.decodedAudioWanted());
        QVERIFY(panel.slider("stemVocalsSlider")->isEnabled());
        panel.engine.stop();
    }

    // The demo service as a new user meets it: a demo track separates and
    // the panel reaches "ready".
    void demoTrackReachesReady()
    {
        // A second service with its own routes, local to this case. The API address has to point
        // at it before the Panel is built.
        FakeMusicService demo;
        QVERIFY(demo.listen());
        FakeMusicCatalogue::install(demo);
        FakeAccountRoutes::install(demo);
        Theme::setApiBase(demo.baseUrl().toString());
        QSettings().setValue(QStringLiteral("stem/enabled"), true);
        const FakeMusicCatalogue::Track track = FakeMusicCatalogue::tracks().value(0);
        Panel panel(onlineTrack(track.id, track.title));
        QTRY_COMPARE_WITH_TIMEOUT(panel.status()->text(), i18n("stemReady"), 30000);
        auto* progress = panel.dialog->findChild<QProgressBar*>();
        QVERIFY(progress->isVisibleTo(panel.dialog.get()));
        // The demo track comes as a single piece, so the bar ends at 1 of 1 and the mixer holds
        // just chunk 0.
        QCOMPARE(progress->maximum(), 1);
        QCOMPARE(progress->value(), 1);
        QCOMPARE(panel.dialog->mixer()->registeredChunks(), QList<int>{0});
    }

    // Last: it switches the look, and a switch back leaves later cases of
    // this file slower to answer.
    // The three sliders start and end at one x in both languages, their
    // values read whole; with separation off the stem sliders show greyed
    // (none of the accent) and stay where they are under a drag, in both
    // looks; on, they carry the accent like the volume.
    // Opened once and kept: a later language or look shows in every text and
    // colour of the panel.
    void followsLanguageAndLook()
    {
        const I18n::Language before = I18n::instance()->language();
        const Theme::ThemeMode look = Theme::ThemeManager::instance()->currentMode();
        const auto restore = qScopeGuard([before, look] {
            I18n::instance()->setLanguage(before);
            Theme::ThemeManager::instance()->setMode(look);
        });
        I18n::instance()->setLanguage(I18n::ZhCN);
        Theme::ThemeManager::instance()->setMode(Theme::ThemeMode::Light);
        // Signed out, the status has one fixed text, so it can be compared in both languages
        // without waiting for the service.
        setSession(false, false);
        Panel panel;
        QVERIFY(QTest::qWaitForWindowExposed(panel.dialog.get()));
        // Gives the lightness, from 0 to 255, of a point on the bare panel. It grabs anew on each
        // call, so it shows the look set at that moment.
        const auto background = [&] {
            return panel.dialog->grab().toImage().pixelColor(4, panel.dialog->height() / 2).lightness();
        };
        QVERIFY(background() > 200);
        QCOMPARE(panel.status()->text(), I18n::text("stemLoginRequired"));

        I18n::instance()->setLanguage(I18n::EnUS);
        // A new language has to be passed on by calling retranslate(), whereas the look below is
        // expected to reach the panel without a call.
        panel.dialog->retranslate();
        Theme::ThemeManager::instance()->setMode(Theme::ThemeMode::Dark);
        QVERIFY(background() < 60);
        QCOMPARE(panel.dialog->windowTitle(), I18n::text("volumeAndStem"));
        QCOMPARE(panel.child<QLabel>("stemTitle")->text(),
                 QStringLiteral("%1 · %2").arg(I18n::text("volumeAndStem"), panel.dialog->track().title));
        QCOMPARE(panel.dialog->findChildren<QLabel*>(QStringLiteral("stemSub")).value(0)->text(),
                 I18n::text("volumeAndStemHint"));
        QCOMPARE(panel.status()->text(), I18n::text("stemLoginRequired"));
        QCOMPARE(panel.toggle()->text(), I18n::text("stemEnable"));
        QVERIFY(panel.button(I18n::text("close")));
        QVERIFY(panel.button(I18n::text("stemResetMix")));
        const QStringList captions{I18n::text("volume"), I18n::text("stemVocals"), I18n::text("stemAccompaniment")};
        for (const char* name : {"stemMasterSlider", "stemVocalsSlider", "stemAccompanimentSlider"}) {
            // Checks that each caption is one of the three expected texts, not which slider it
            // belongs to.
            QLabel* caption = panel.slider(name)->parentWidget()->findChildren<QLabel*>().value(0);
            QVERIFY2(captions.contains(caption->text()), qPrintable(caption->text()));
            QVERIFY(caption->width() >= QFontMetrics(caption->font()).horizontalAdvance(caption->text()));
        }
    }

    void slidersShareAColumnAndShowWhetherTheyApply_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("separation");
        QTest::newRow("zh, dark, off") << int(I18n::ZhCN) << true << false;
        QTest::newRow("en, dark, off") << int(I18n::EnUS) << true << false;
        QTest::newRow("en, light, off") << int(I18n::EnUS) << false << false;
        QTest::newRow("zh, light, on") << int(I18n::ZhCN) << false << true;
        QTest::newRow("en, dark, on") << int(I18n::EnUS) << true << true;
    }

    void slidersShareAColumnAndShowWhetherTheyApply()
    {
        QFETCH(int, language);
        QFETCH(bool, dark);
        QFETCH(bool, separation);
        const I18n::Language before = I18n::instance()->language();
        const Theme::ThemeMode look = Theme::ThemeManager::instance()->currentMode();
        const auto restore = qScopeGuard([before, look] {
            I18n::instance()->setLanguage(before);
            Theme::ThemeManager::instance()->setMode(look);
        });
        I18n::instance()->setLanguage(I18n::Language(language));
        Theme::ThemeManager::instance()->setMode(dark ? Theme::ThemeMode::Dark : Theme::ThemeMode::Light);
        QSettings().setValue(QStringLiteral("stem/enabled"), separation);
        Panel panel;
        QVERIFY(QTest::qWaitForWindowExposed(panel.dialog.get()));
        QCOMPARE(panel.dialog->isStemActive(), separation);
        // A high volume gives the master slider a long filled part, so there is plenty of accent
        // colour to count.
        panel.engine.setVolume(0.8f);

        QSlider* master = panel.slider("stemMasterSlider");
        const QList<QSlider*> sliders{master, panel.slider("stemVocalsSlider"),
                                      panel.slider("stemAccompanimentSlider")};
        // The sliders sit in different rows, so their edges can be compared only in the dialog's
        // coordinates.
        const QRect first(master->mapTo(panel.dialog.get(), QPoint(0, 0)), master->size());
        for (QSlider* slider : sliders) {
            const QRect at(slider->mapTo(panel.dialog.get(), QPoint(0, 0)), slider->size());
            QCOMPARE(at.left(), first.left());
            QCOMPARE(at.right(), first.right());
            QLabel* value = panel.valueLabelOf(slider);
            // The width is tested against "100%", the longest value, even though the label may
            // show a shorter one now.
            QVERIFY(value->width() >= QFontMetrics(value->font()).horizontalAdvance(QStringLiteral("100%")));
            QLabel* caption = slider->parentWidget()->findChildren<QLabel*>().value(0);
            QVERIFY(caption->width() >= QFontMetrics(caption->font()).horizontalAdvance(caption->text()));
        }

        // Pixels of the accent (the handle and the filled part of the track).
        const QImage shot = panel.dialog->grab().toImage();
        const auto accentIn = [&](QSlider* slider) {
            // The area is cut to the picture so that no pixel outside it is read. Widget
            // coordinates are used as pixel positions, which fits a device pixel ratio of 1.
            const QRect r = QRect(slider->mapTo(panel.dialog.get(), QPoint(0, 0)), slider->size()).intersected(shot.rect());
            int count = 0;
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.left(); x <= r.right(); ++x) {
                    const QColor c = shot.pixelColor(x, y);
                    // A pixel counts when each channel is less than 30 from 64, 197, 241; red, for
                    // example, may lie between 35 and 93.
                    if (qAbs(c.red() - 64) < 30 && qAbs(c.green() - 197) < 30 && qAbs(c.blue() - 241) < 30)
                        ++count;
                }
            return count;
        };
        // The volume applies with separation on or off. Finding the accent here also shows that
        // the count works, before a count of 0 is expected below.
        QVERIFY(accentIn(master) > 100);
        for (QSlider* slider : {sliders.at(1), sliders.at(2)}) {
            QCOMPARE(slider->isEnabled(), separation);
            QCOMPARE(panel.valueLabelOf(slider)->isEnabled(), separation);
            if (separation)
                QVERIFY(accentIn(slider) > 100);
            else
                QCOMPARE(accentIn(slider), 0);
            // Greyed or not, the caption and the value read on the panel
            // (3:1 when off, 4.5:1 on, from the pixels).
            const QColor panelFill = shot.pixelColor(4, panel.dialog->height() / 2);
            for (QLabel* label : {slider->parentWidget()->findChildren<QLabel*>().value(0), panel.valueLabelOf(slider)}) {
                const QRect area(label->mapTo(panel.dialog.get(), QPoint(0, 0)), label->size());
                const double ratio = ColourContrast::strongestIn(shot, area, panelFill);
                // The message names the label, the ratio and the background, since the loop covers
                // four labels and a bare failure would not say which one it was.
                QVERIFY2(ratio >= (separation ? 4.5 : 3.0),
                         qPrintable(QStringLiteral("%1: %2 on %3").arg(label->text()).arg(ratio).arg(panelFill.name())));
            }
        }

        // Off, a drag leaves the stem slider where it is.
        if (!separation) {
            QSlider* vocals = sliders.at(1);
            const int value = vocals->value();
            const QPoint from = handleCentre(vocals);
            // Pressed right on the handle, where a live slider would start a drag, so an unchanged
            // value comes from the slider being disabled and not from a missed handle.
            QTest::mousePress(vocals, Qt::LeftButton, Qt::NoModifier, from);
            QTest::mouseMove(vocals, from - QPoint(60, 0));
            QTest::mouseRelease(vocals, Qt::LeftButton, Qt::NoModifier, from - QPoint(60, 0));
            QCOMPARE(vocals->value(), value);
        }
    }
};

// Creates the application object that widgets need and runs the slots. The moc include after it is
// required because the class with Q_OBJECT is defined in a source file.
QTEST_MAIN(TestStemMixerDialog)
#include "tst_stemmixerdialog.moc"
