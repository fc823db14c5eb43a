/*
 * Drives the slider captcha with hand-made mouse events, checking the rail alone, the dialog on a
 * given challenge, and the whole exchange with a local fake server. The free helpers send events
 * and find the dialog's named children; drag() builds on them to move the thumb, and verifyTrace()
 * reads back what the dialog posted. One fake server is shared by the tests, so its address is set
 * once before any client exists and its state is reset before each test. Waiting runs the event
 * loop, which is what lets replies arrive.
 */
#include "account/CaptchaSliderRail.h"
#include "account/SliderCaptchaDialog.h"
#include "app/ApiBase.h"
#include "i18n/I18n.h"
#include "service/ApiClient.h"
#include "support/FakeAccountRoutes.h"
#include "support/FakeMusicService.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QtTest>

namespace {

// Looks the text up by key, so the checks compare with the current translation and need no change
// when it is reworded.
QString uiText(const char* key)
{
    return I18n::instance()->tr(QLatin1String(key));
}

// Delivers the event directly, so the widget has handled it when this returns. The coordinate x is
// local to the widget and may lie outside it, as in a drag that leaves the rail.
void sendMouse(QWidget* widget, QEvent::Type type, int x, Qt::MouseButton button = Qt::LeftButton)
{
    const QPointF local(x, CaptchaSliderRail::kHeight / 2);
    // Qt's own convention: the held buttons no longer include the one just released, and a move
    // names no button as its cause.
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Qt::LeftButton);
    QMouseEvent event(type, local, widget->mapToGlobal(local), type == QEvent::MouseMove ? Qt::NoButton : button, held,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &event);
}

// Lets the wall clock move on by a millisecond, as a hand between two moves.
void nextMillisecond()
{
    // The event loop runs while this waits, so timers and replies can be handled in the middle of
    // a drag. A failed check returns from this helper only, not from the test that called it.
    QElapsedTimer clock;
    clock.start();
    QTRY_VERIFY(clock.elapsed() >= 1);
}

// Found by object name, so renaming the label in the dialog makes this null and the tests crash on
// it.
QLabel* status(const SliderCaptchaDialog& dialog)
{
    return dialog.findChild<QLabel*>(QStringLiteral("captchaStatus"));
}

QWidget* stage(const SliderCaptchaDialog& dialog)
{
    return dialog.findChild<QWidget*>(QStringLiteral("captchaStage"));
}

} // namespace

// Qt Test runs each private slot as a test, apart from initTestCase() and init(); a slot ending in
// _data supplies the rows for the slot of the same name.
class TestSliderCaptchaDialog : public QObject
{
    Q_OBJECT

private:
    FakeMusicService m_service;

    // Drags the thumb from its middle to thumb left `targetLeft` in steps.
    static void drag(CaptchaSliderRail* rail, int targetLeft, int releaseX = -1)
    {
        // The grab point follows the current offset, so a second drag starts where the first one
        // left the thumb. Half a thumb width is added because the mouse holds the thumb by its
        // middle while targets are given as its left edge.
        const int grab = rail->thumbLeftForOffset(rail->offset()) + CaptchaSliderRail::kThumbWidth / 2;
        const int start = grab - CaptchaSliderRail::kThumbWidth / 2;
        sendMouse(rail, QEvent::MouseButtonPress, grab);
        for (int step = 1; step <= 5; ++step) {
            nextMillisecond();
            // Integer steps that end exactly on the target: from 0 to 252 the left edge goes 50,
            // 100, 151, 201, 252. Multiplying before dividing keeps the last step free of rounding
            // loss.
            const int left = start + (targetLeft - start) * step / 5;
            sendMouse(rail, QEvent::MouseMove, left + CaptchaSliderRail::kThumbWidth / 2);
            sendMouse(rail, QEvent::MouseMove, left + CaptchaSliderRail::kThumbWidth / 2); // same millisecond as a rule
        }
        nextMillisecond();
        // A negative releaseX means "let go where the last move was". The release is the last
        // event sent and nothing waits after it, so a caller sees the state before any reply can
        // be handled.
        sendMouse(rail, QEvent::MouseButtonRelease,
                  releaseX >= 0 ? releaseX : targetLeft + CaptchaSliderRail::kThumbWidth / 2);
    }

    // The trace has to begin at offset 0 and end at the offset that was posted with it. Starting
    // from -1 lets the first sample have time 0; after that two samples with equal times fail,
    // which is why drag() sends each move twice.
    static void verifyTrace(const QJsonArray& trace, int endOffset)
    {
        QVERIFY(trace.size() >= 2);
        qint64 last = -1;
        for (const QJsonValue& sample : trace) {
            const qint64 t = sample.toObject().value(QStringLiteral("t")).toInteger();
            QVERIFY2(t > last, "trace times rise strictly");
            last = t;
        }
        QCOMPARE(trace.first().toObject().value(QStringLiteral("x")).toInt(), 0);
        QCOMPARE(trace.last().toObject().value(QStringLiteral("x")).toInt(), endOffset);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The port is known only once the server listens, so the base address can be set only
        // afterwards.
        QVERIFY(m_service.listen());
        Theme::setApiBase(m_service.baseUrl().toString());
    }

    // Request counts and positions such as value(0) in the tests below rely on starting from an
    // empty record.
    void init() { m_service.reset(); }

    // The thumb travels track − 48 pixels while the piece travels track − piece width, and each
    // way scales one range to the other. With a track of 300 and a piece of 52 that is 252 against
    // 248.
    void thumbAndOffset_data()
    {
        QTest::addColumn<int>("track");
        QTest::addColumn<int>("piece");
        QTest::addColumn<QString>("way"); // "left" = thumbLeftForOffset, "offset" = offsetForThumbLeft
        QTest::addColumn<int>("input");
        QTest::addColumn<int>("expected");

        QTest::newRow("end of travel") << 300 << 52 << "left" << 248 << 252;
        // 124 × 252 / 248 = 126.
        QTest::newRow("middle") << 300 << 52 << "left" << 124 << 126;
        QTest::newRow("offset past the end clamps") << 300 << 52 << "left" << 1000 << 252;
        QTest::newRow("negative offset clamps") << 300 << 52 << "left" << -5 << 0;
        QTest::newRow("thumb at the end") << 300 << 52 << "offset" << 252 << 248;
        QTest::newRow("thumb past the end clamps") << 300 << 52 << "offset" << 400 << 248;
        QTest::newRow("thumb before the start clamps") << 300 << 52 << "offset" << -10 << 0;
        // 183 × 248 / 252 is about 180.1, rounded to 180.
        QTest::newRow("the gap of the fake") << 300 << 52 << "offset" << 183 << 180;
        // The thumb can travel 2 and the piece 1, so a thumb at 1 gives 0.5, which becomes 1.
        QTest::newRow("half rounds away from zero") << 50 << 49 << "offset" << 1 << 1;
        QTest::newRow("half rounds away, other way") << 50 << 49 << "left" << 1 << 2;
        // No thumb travel is left at 48 and a negative one below it; both must give 0 instead of
        // dividing by zero or running backwards.
        QTest::newRow("track of 48") << 48 << 10 << "left" << 30 << 0;
        QTest::newRow("track of 48, thumb") << 48 << 10 << "offset" << 30 << 0;
        QTest::newRow("track below 48") << 40 << 10 << "offset" << 5 << 0;
        // Here it is the piece that has no room, so its offset stays 0 and the thumb does too.
        QTest::newRow("piece as wide as the track") << 300 << 300 << "left" << 10 << 0;
        QTest::newRow("piece as wide as the track, thumb") << 300 << 300 << "offset" << 100 << 0;
        QTest::newRow("piece wider than the track") << 300 << 400 << "offset" << 100 << 0;
    }

    void thumbAndOffset()
    {
        QFETCH(int, track);
        QFETCH(int, piece);
        QFETCH(QString, way);
        QFETCH(int, input);
        QFETCH(int, expected);
        CaptchaSliderRail rail;
        rail.setChallenge(track, piece);
        // The rail takes the width of the challenge itself; the conversions below depend on it.
        QCOMPARE(rail.width(), track);
        const int actual = way == QLatin1String("left") ? rail.thumbLeftForOffset(input) : rail.offsetForThumbLeft(input);
        QCOMPARE(actual, expected);
    }

    void pressBesideTheThumbStartsNoDrag()
    {
        CaptchaSliderRail rail;
        rail.setInteractive(true);
        // At offset 0 the thumb covers the first 48 pixels, so x = 60 misses it and x = 10 below
        // hits it. A new event starts out accepted, so finding it not accepted shows that the rail
        // ignored it.
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(60, 20), QPointF(60, 20), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(&rail, &press);
        QVERIFY(!press.isAccepted());
        QVERIFY(!rail.isDragging());
        QVERIFY(rail.trace().isEmpty());
        // Not interactive: even a press on the thumb is passed on.
        rail.setInteractive(false);
        QMouseEvent onThumb(QEvent::MouseButtonPress, QPointF(10, 20), QPointF(10, 20), Qt::LeftButton, Qt::LeftButton,
                            Qt::NoModifier);
        QCoreApplication::sendEvent(&rail, &onThumb);
        QVERIFY(!onThumb.isAccepted());
        QVERIFY(!rail.isDragging());
    }

    void dragClampsAndReleasesOutside()
    {
        CaptchaSliderRail rail;
        rail.setChallenge(300, 52);
        rail.setInteractive(true);
        rail.show();
        QSignalSpy released(&rail, &CaptchaSliderRail::interactionReleased);
        // The last move asks for a left edge of 900 where 252 is the end, and the release comes at
        // 2000, outside the widget; the drag must still end and signal once.
        drag(&rail, 900, 2000); // far past the end, released outside the rail
        QCOMPARE(rail.offset(), rail.maxOffset());
        QVERIFY(!rail.isDragging());
        QCOMPARE(released.count(), 1);
        // Starts from the far end, since drag() reads the current offset. The rail by itself stays
        // interactive after a release; it is the dialog that switches it off while an answer is
        // checked.
        drag(&rail, -300, -1);
        QCOMPARE(rail.offset(), 0);
        QCOMPARE(released.count(), 2);
    }

    // Goes through a wrong answer first and a right one second, on the same dialog, to show that a
    // refusal loads a new challenge and leaves nothing over from the old drag.
    void answerIsRefusedThenAccepted()
    {
        FakeAccountRoutes::install(m_service);
        ApiClient client;
        SliderCaptchaDialog dialog(&client);
        dialog.show();
        QSignalSpy accepted(&dialog, &QDialog::accepted);
        CaptchaSliderRail* rail = dialog.rail();
        QTRY_VERIFY(rail->isInteractive());
        QCOMPARE(status(dialog)->text(), QString());
        auto* piece = dialog.findChild<QLabel*>(QStringLiteral("captchaPiece"));
        QCOMPARE(piece->geometry(), QRect(0, 64, 52, 52));

        // To the end of the travel: the piece sits at background − piece width exactly.
        drag(rail, rail->thumbMaxTravel());
        // These checks come straight after the release with no event loop between, so the reply
        // cannot have been handled yet and the dialog is still verifying.
        QCOMPARE(piece->x(), 300 - 52);
        QVERIFY(!rail->isInteractive());
        QCOMPARE(status(dialog)->text(), uiText("captchaVerifying"));
        // The second challenge request is the sign of the refusal: it is sent only after the first
        // answer has come back, so the first verify request is already recorded.
        QTRY_COMPARE(m_service.requestsTo(QStringLiteral("/api/captcha/slider")).size(), 2);
        QJsonObject answer = m_service.requestsTo(QStringLiteral("/api/captcha/slider/verify")).value(0).json();
        QCOMPARE(answer.value(QStringLiteral("captchaToken")).toString(), QStringLiteral("captcha-1"));
        QCOMPARE(answer.value(QStringLiteral("captchaOffsetX")).toInt(), 248);
        verifyTrace(answer.value(QStringLiteral("dragTrace")).toArray(), 248);

        // Refused: a new challenge, the rail and piece back at the start.
        QTRY_VERIFY(rail->isInteractive());
        QCOMPARE(dialog.challengeToken(), QStringLiteral("captcha-2"));
        QCOMPARE(rail->offset(), 0);
        QCOMPARE(piece->x(), 0);
        QCOMPARE(accepted.count(), 0);

        // The gap is turned into a thumb position and the rail turns it back. The table above has
        // this case as 183 to 180, so rounding in both directions ends on the same offset.
        drag(rail, rail->thumbLeftForOffset(FakeAccountRoutes::kCaptchaGapX));
        QVERIFY(accepted.wait(10000));
        QCOMPARE(dialog.passToken(), QStringLiteral("pass-demo"));
        // Index 1, because the refused answer is still recorded at 0.
        answer = m_service.requestsTo(QStringLiteral("/api/captcha/slider/verify")).value(1).json();
        QCOMPARE(answer.value(QStringLiteral("captchaToken")).toString(), QStringLiteral("captcha-2"));
        QCOMPARE(answer.value(QStringLiteral("captchaOffsetX")).toInt(), FakeAccountRoutes::kCaptchaGapX);
        verifyTrace(answer.value(QStringLiteral("dragTrace")).toArray(), FakeAccountRoutes::kCaptchaGapX);
    }

    void challenges_data()
    {
        QTest::addColumn<QVariantMap>("challenge");
        QTest::addColumn<QSize>("stageSize");
        QTest::addColumn<int>("railWidth");
        QTest::addColumn<bool>("ready");

        // Valid in every field; the rows that break something start from a copy of it, so one
        // change alone explains their result.
        const QVariantMap good = FakeAccountRoutes::captchaChallenge(QStringLiteral("c"), 320, 160, 60, 40, 10).toVariantMap();
        QTest::newRow("good") << good << QSize(320, 160) << 320 << true;
        QVariantMap noWidth = FakeAccountRoutes::captchaChallenge(QStringLiteral("c")).toVariantMap();
        noWidth.remove(QStringLiteral("bgWidth"));
        QTest::newRow("no bgWidth") << noWidth << QSize(300, 180) << 300 << true;
        QVariantMap zero = good;
        zero[QStringLiteral("bgWidth")] = 0;
        zero[QStringLiteral("bgHeight")] = -3;
        // Sizes of zero or less are replaced by 300 × 180 like missing ones, and the challenge
        // stays usable.
        QTest::newRow("non-positive sizes") << zero << QSize(300, 180) << 300 << true;
        QTest::newRow("1000 wide") << FakeAccountRoutes::captchaChallenge(QStringLiteral("c"), 1000).toVariantMap()
                                   << QSize(1000, 180) << 1000 << true;
        QVariantMap wide = good;
        wide[QStringLiteral("bgWidth")] = 1001;
        // One pixel over the widest accepted background. It is refused, not scaled, and both stage
        // and rail keep 300.
        QTest::newRow("1001 wide") << wide << QSize(300, 180) << 300 << false;
        QVariantMap tall = good;
        tall[QStringLiteral("sliderHeight")] = 100000;
        QTest::newRow("huge piece") << tall << QSize(300, 180) << 300 << false;
        QVariantMap badBackground = good;
        badBackground[QStringLiteral("bgImage")] = QStringLiteral("data:image/png;base64,aGVsbG8=");
        // The sizes are fine here but the picture cannot be read: the rail already has the new
        // width of 320 while the stage keeps its 300 × 180.
        QTest::newRow("unreadable background") << badBackground << QSize(300, 180) << 320 << false;
        QVariantMap noPiece = good;
        noPiece.remove(QStringLiteral("sliderImage"));
        QTest::newRow("no piece") << noPiece << QSize(300, 180) << 320 << false;
    }

    void challenges()
    {
        QFETCH(QVariantMap, challenge);
        QFETCH(QSize, stageSize);
        QFETCH(int, railWidth);
        QFETCH(bool, ready);
        SliderCaptchaDialog dialog(nullptr); // no client: nothing is fetched
        QCOMPARE(status(dialog)->text(), uiText("captchaLoading"));
        auto* refresh = dialog.findChild<QPushButton*>(QStringLiteral("dialogBtn"));
        QVERIFY(!refresh->isEnabled());

        dialog.applyChallenge(challenge);
        QCOMPARE(stage(dialog)->size(), stageSize);
        QCOMPARE(dialog.rail()->width(), railWidth);
        QCOMPARE(dialog.rail()->isInteractive(), ready);
        // A refused challenge must leave no token behind, so there is nothing an answer could be
        // posted for.
        QCOMPARE(dialog.challengeToken().isEmpty(), !ready);
        QCOMPARE(status(dialog)->text(), ready ? QString() : uiText("captchaImageError"));
        QVERIFY(refresh->isEnabled());
        // The dialog keeps its width for every row, even with a stage 1000 pixels wide; only the
        // height may grow.
        QCOMPARE(dialog.width(), SliderCaptchaDialog::kWidth);
        QVERIFY(dialog.height() >= SliderCaptchaDialog::kMinHeight);
    }

    // The dialog is never shown here, so loading has to start on construction.
    void failedLoadShowsTheServiceTextAsIs()
    {
        const QString message = QStringLiteral("<b>服务繁忙</b>");
        m_service.on("GET", QStringLiteral("/api/captcha/slider"), FakeResponse::fail(503, message));
        ApiClient client;
        SliderCaptchaDialog dialog(&client);
        QTRY_COMPARE(status(dialog)->text(), message);
        // With plain text the tags in the message appear as characters; Qt's automatic format
        // would have made them bold.
        QCOMPARE(status(dialog)->textFormat(), Qt::PlainText);
        QVERIFY(dialog.findChild<QPushButton*>(QStringLiteral("dialogBtn"))->isEnabled());
        QVERIFY(!dialog.rail()->isInteractive());

        // A successful reply without a usable challenge gets the dialog's own text, as the service
        // sent none. The click also shows that the button loads again.
        m_service.on("GET", QStringLiteral("/api/captcha/slider"), FakeResponse::ok(QJsonObject()));
        QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("dialogBtn")), Qt::LeftButton);
        QTRY_COMPARE(status(dialog)->text(), uiText("captchaLoadFailed"));
    }

    void replyAfterTheDialogIsGoneChangesNothing()
    {
        m_service.on("GET", QStringLiteral("/api/captcha/slider"),
                     FakeResponse::ok(FakeAccountRoutes::captchaChallenge(QStringLiteral("late"))).delay(100));
        ApiClient client;
        auto* dialog = new SliderCaptchaDialog(&client);
        // The request has to reach the server before the dialog is deleted, or there would be no
        // late reply to test.
        QTRY_COMPARE(m_service.requestCount(), 1);
        delete dialog;
        // Answered after the first, which has reached the gone dialog's callback by then.
        bool answered = false;
        // Uses the same client and the same delayed route, so the dialog must not have taken the
        // client with it. The test passes if nothing crashes by the time this answer arrives.
        client.fetchSliderCaptchaChallenge([&](bool, const QString&, const QVariantMap&) { answered = true; });
        QTRY_VERIFY(answered);
        QCoreApplication::processEvents();
    }
};

// Creates a QApplication, which widgets need. The moc include has to follow because the Q_OBJECT
// class is defined in this source file.
QTEST_MAIN(TestSliderCaptchaDialog)
#include "tst_slidercaptchadialog.moc"
