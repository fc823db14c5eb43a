/*
 * Tests how a playlist record is read from a service map, and how the card made from it looks and
 * answers pointer and keyboard. Texts are read back from the card's named labels, while painted
 * parts such as the count, the play disc and the cover are judged by the pixels of a grabbed
 * image. The first slot starts a fake music service and makes its address the API base, with which
 * relative cover paths are completed; the crop test also loads its picture from there. Cards are
 * local to a test, so the service is the state the tests share.
 */
#include "app/ApiBase.h"
#include "i18n/I18n.h"
#include "library/CoverCache.h"
#include "pages/browse/PlaylistCard.h"
#include "support/FakeMusicService.h"

#include <QApplication>
#include <QBuffer>
#include <QLabel>
#include <QTextDocument>
#include <QToolTip>
#include <QtTest>

namespace {

// Looked up at each call, so the expected word follows the language in use instead of being
// written out here.
QString unknownText()
{
    return I18n::instance()->tr(QStringLiteral("unknown"));
}

// Fields not set here keep the defaults of PlaylistInfo, so a test adds just what it is about. The
// id 7 is what press() expects as the argument of both signals.
PlaylistInfo record(const QString& name, const QString& creator = {}, const QString& reason = {})
{
    PlaylistInfo info;
    info.id = 7;
    info.name = name;
    info.creatorName = creator;
    info.reason = reason;
    return info;
}

// Searches by object name and gives null when no child has it. The callers use the result
// unchecked, so renaming plName or plMeta in the card ends these tests in a crash, not a failed
// comparison.
QLabel* label(PlaylistCard& card, const char* name)
{
    return card.findChild<QLabel*>(QLatin1String(name));
}

// The bounding box of the near-white pixels inside `area` of `image`.
QRect brightBox(const QImage& image, const QRect& area)
{
    // Starts as a null rectangle, and uniting with a null rectangle yields the other one. A box
    // that is still null at the end therefore means no bright pixel was found, which countText()
    // relies on.
    QRect box;
    // QRect's bottom() and right() name the last pixel inside, hence <=. The area (14, 120, 148,
    // 44) is scanned over x 14 to 161 and y 120 to 163.
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // All three channels must pass, so a strong single colour does not count as white. The
            // disc colour looked for in focusAndKeys(), (230, 248, 255), does count, which lets
            // countText() find the disc the same way.
            if (c.red() > 200 && c.green() > 200 && c.blue() > 200)
                box |= QRect(x, y, 1, 1);
        }
    }
    return box;
}

// Compares channel by channel and leaves alpha out. With tolerance 24 around (0, 200, 0), green
// may be 176 to 224 and red and blue at most 24.
bool near(const QColor& a, const QColor& b, int tolerance = 6)
{
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance
        && qAbs(a.blue() - b.blue()) <= tolerance;
}

QByteArray png(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // A buffer has no file name whose suffix could tell the format, so it is named. The buffer
    // writes straight into `bytes`, which is complete once save() returns.
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

// A slot named like a test with _data added runs before it and supplies its rows; the test then
// runs once for each row, with a new card each time.
class TestPlaylistCard : public QObject
{
    Q_OBJECT

private:
    // Lives for the whole run and is not reset between tests. The exact request counts in
    // coverCroppedToItsCentre() hold because no other test asks for that picture's path.
    FakeMusicService m_service;

private Q_SLOTS:
    void initTestCase()
    {
        // QSettings and QStandardPaths derive their default places from these two names, so they
        // are set before the first card exists.
        QCoreApplication::setOrganizationName(QStringLiteral("VezoRivev"));
        QCoreApplication::setApplicationName(QStringLiteral("VezoRivev"));
        // The service must listen before its address is asked for. If this fails, Qt Test skips
        // the remaining tests, so none runs with a base that leads nowhere.
        QVERIFY(m_service.listen());
        Theme::setApiBase(m_service.baseUrl().toString());
    }

    void readFromServiceMap_data()
    {
        QTest::addColumn<QVariantMap>("map");
        QTest::addColumn<PlaylistInfo>("expected");

        // The _data slots run after initTestCase(), so the address is already known here.
        const QString base = m_service.baseUrl().toString();
        PlaylistInfo full;
        full.id = 12;
        full.name = QStringLiteral("夜行");
        full.description = QStringLiteral("desc");
        full.musicCount = 30;
        // Tells a count the service sent from one that was missing. Both can be 0, but countText()
        // expects just the sent one to be drawn.
        full.musicCountGiven = true;
        // The map holds both a first cover and a list of covers: the first cover wins, and its
        // relative path gets the service's address in front.
        full.coverUrl = base + QStringLiteral("/api/music/cover/3");
        full.creatorName = QStringLiteral("演示");
        full.reason = QStringLiteral("因为你听过");
        full.source = QStringLiteral("editor");
        full.exploration = true;
        QTest::newRow("every field") << QVariantMap{{"id", 12},
                                                    {"name", full.name},
                                                    {"description", "desc"},
                                                    {"musicCount", 30},
                                                    {"firstMusicCover", "/api/music/cover/3"},
                                                    {"coverUrls", QVariantList{"https://elsewhere.invalid/a.jpg"}},
                                                    {"creator", QVariantMap{{"nickname", full.creatorName}}},
                                                    {"reason", full.reason},
                                                    {"source", "editor"},
                                                    {"exploration", true}}
                                     << full;

        // Apart from the id, the expected record is a default one, so this row also pins down that
        // an empty map changes none of the compared defaults.
        PlaylistInfo missing;
        missing.id = 0;
        QTest::newRow("missing keys read as empty, 0 and false") << QVariantMap{} << missing;

        PlaylistInfo fromList;
        fromList.id = 4;
        // An address that starts with two slashes has a host but no scheme and is given https. The
        // second entry of the list, "/b", must not be used.
        fromList.coverUrl = QStringLiteral("https://cdn.invalid/x.jpg");
        QTest::newRow("empty first cover: first of coverUrls")
            << QVariantMap{{"id", 4}, {"firstMusicCover", ""}, {"coverUrls", QVariantList{"//cdn.invalid/x.jpg", "/b"}}}
            << fromList;

        // A creator of the wrong type must leave the name empty, and an empty cover list must give
        // no address.
        PlaylistInfo noCreator;
        noCreator.id = 5;
        QTest::newRow("creator that is no map; empty cover list")
            << QVariantMap{{"id", 5}, {"creator", "someone"}, {"coverUrls", QVariantList{}}} << noCreator;
    }

    void readFromServiceMap()
    {
        QFETCH(QVariantMap, map);
        QFETCH(PlaylistInfo, expected);
        const PlaylistInfo info = PlaylistInfo::fromServiceMap(map);
        // Compared one by one, so that a failure names the field that differs.
        QCOMPARE(info.id, expected.id);
        QCOMPARE(info.name, expected.name);
        QCOMPARE(info.description, expected.description);
        QCOMPARE(info.musicCount, expected.musicCount);
        QCOMPARE(info.musicCountGiven, expected.musicCountGiven);
        QCOMPARE(info.coverUrl, expected.coverUrl);
        QCOMPARE(info.creatorName, expected.creatorName);
        QCOMPARE(info.reason, expected.reason);
        QCOMPARE(info.source, expected.source);
        QCOMPARE(info.exploration, expected.exploration);
    }

    // The second line: the reason, else the creator, else "unknown"; the
    // accessible name says the same.
    void contextLine_data()
    {
        QTest::addColumn<QString>("creator");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("meta");
        // With both given the reason wins, and the creator moves to the tool tip, as the row
        // "creator behind the reason" checks further down.
        QTest::newRow("reason first") << "演示" << "因为你听过" << "因为你听过";
        QTest::newRow("creator") << "演示" << "" << "演示";
        QTest::newRow("neither") << "" << "" << unknownText();
    }

    void contextLine()
    {
        QFETCH(QString, creator);
        QFETCH(QString, reason);
        QFETCH(QString, meta);
        PlaylistCard card(record(QStringLiteral("歌单"), creator, reason));
        // The positions used in the other tests, such as (90, 190) on the name or (0, 118) halfway
        // down the left edge, assume this size.
        QCOMPARE(card.size(), QSize(180, 236));
        QCOMPARE(label(card, "plName")->text(), QStringLiteral("歌单"));
        QCOMPARE(label(card, "plMeta")->text(), meta);
        QCOMPARE(card.accessibleName(), QStringLiteral("歌单 · ") + meta);
    }

    // The tool tip is plain words and tells only what the card does not
    // show: the name when it is cut, the creator when the context line is
    // the reason, the description with its markup (links) read as text.
    void toolTipText_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("creator");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("tip");
        const QString longName = QStringLiteral("一个名字很长很长很长很长很长很长很长很长很长的歌单");
        // Name and creator hold markup, yet the tip stays empty: both are shown literally on the
        // card, so nothing is left to tell.
        QTest::newRow("all shown") << "<b>夜行</b> & co" << "<i>me</i>" << "" << "" << "";
        QTest::newRow("creator behind the reason") << "夜行" << "演示" << "今日推荐" << "" << "演示";
        QTest::newRow("cut name") << longName << "" << "" << "" << longName;
        // The link leaves its words, &amp; becomes &, the bold tags vanish and the line break
        // turns into a space. The last < starts no tag, because a space follows it, and so it
        // stays.
        QTest::newRow("linked description")
            << "夜行" << "演示" << ""
            << "听 <a href=\"https://example.org/x\">官网</a> &amp; <b>更多</b><br/>a < b"
            << "听 官网 & 更多 a < b";
        // An image has no words of its own, so nothing remains and there is no tip.
        QTest::newRow("markup only") << "夜行" << "" << "" << "<img src=\"file:///etc/passwd\">" << "";
    }

    void toolTipText()
    {
        QFETCH(QString, name);
        QFETCH(QString, creator);
        QFETCH(QString, reason);
        QFETCH(QString, description);
        QFETCH(QString, tip);
        PlaylistInfo info = record(name, creator, reason);
        info.description = description;
        PlaylistCard card(info);
        // The loop variable hides the helper of the same name, hence the leading :: in the call.
        // Plain text matters because a QLabel by default guesses the format, and would show
        // <b>夜行</b> in bold without its tags.
        for (const char* label : {"plName", "plMeta"})
            QCOMPARE(::label(card, label)->textFormat(), Qt::PlainText);
        // The tip may itself be written as rich text. Parsing it as such and taking the plain text
        // compares what a reader would see, whatever escaping the card has used.
        QTextDocument shown;
        shown.setHtml(card.toolTip());
        QString text = shown.toPlainText();
        text.replace(QChar::LineSeparator, QLatin1Char('\n'));
        QCOMPARE(text, tip);
    }

    // Hovering the cover shows the tip just off the part of the card that
    // shows (under it, else above, else beside), never over it and always
    // inside the window: also for a card a list cuts off at the window's
    // bottom.
    void toolTipBesideTheCard_data()
    {
        QTest::addColumn<QSize>("windowSize");
        QTest::addColumn<int>("shownHeight"); // of the list holding the card
        QTest::addColumn<QPoint>("cardAt");
        // The card is 236 px high. Here it ends at y 255 of 560, with ample room below. In the
        // second row the list ends at 240, so 180 px of the card show and 120 px of window are
        // left under it. In the third, 210 px show with nothing below and 40 px above, but 220 px
        // are free to its right.
        QTest::newRow("whole card") << QSize(400, 560) << 560 << QPoint(20, 20);
        QTest::newRow("cut off, room under it") << QSize(420, 360) << 240 << QPoint(20, 60);
        QTest::newRow("cut off at the window's end") << QSize(420, 250) << 250 << QPoint(20, 40);
    }
    void toolTipBesideTheCard()
    {
        QFETCH(QSize, windowSize);
        QFETCH(int, shownHeight);
        QFETCH(QPoint, cardAt);
        PlaylistInfo info = record(QStringLiteral("夜行"), QStringLiteral("演示"));
        info.description = QStringLiteral("整夜亮着灯的小城");
        QWidget window;
        window.resize(windowSize);
        // A child widget is clipped to its parent, so a list lower than the card's end cuts the
        // card off as a scrolling list would. The window owns both and deletes them.
        auto* list = new QWidget(&window);
        list->setGeometry(0, 0, windowSize.width(), shownHeight);
        auto* card = new PlaylistCard(info, list);
        card->move(cardAt);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QPoint at(141, 141); // the play disc's centre
        // Sent by hand, so the test need not rest a real pointer on the card and wait for the
        // tip's delay.
        QHelpEvent help(QEvent::ToolTip, at, card->mapToGlobal(at));
        QApplication::sendEvent(card, &help);
        QWidget* tip = nullptr;
        // Qt shows tips in a private top-level widget, so it can be found by class name alone. The
        // search is repeated until one is visible, and the assignment keeps the widget for the
        // checks below.
        QTRY_VERIFY((tip = [] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->inherits("QTipLabel") && w->isVisible())
                    return w;
            return static_cast<QWidget*>(nullptr);
        }()));
        // Card, list, window and tip are compared in global coordinates, since the tip is a window
        // of its own. The intersection is the part of the card the list lets through.
        const QRect shown = QRect(card->mapToGlobal(QPoint(0, 0)), card->size())
                                .intersected(QRect(list->mapToGlobal(QPoint(0, 0)), list->size()));
        const QRect inWindow(window.mapToGlobal(QPoint(0, 0)), window.size());
        const QString where = QStringLiteral("tip %1,%2 %3x%4, card shown %5,%6 to %7,%8")
                                  .arg(tip->x()).arg(tip->y()).arg(tip->width()).arg(tip->height())
                                  .arg(shown.left()).arg(shown.top()).arg(shown.right()).arg(shown.bottom());
        QVERIFY2(!tip->geometry().intersects(shown), qPrintable(where));
        QVERIFY2(inWindow.contains(tip->geometry()), qPrintable(where));
        // Next to it: within 24 px across the gap.
        const QRect near = shown.adjusted(-24, -24, 24, 24);
        QVERIFY2(near.intersects(tip->geometry()), qPrintable(where));
        QToolTip::hideText();
    }

    // The count is drawn at the cover's bottom left, 8 px in from its left
    // edge, clear of the play disc, which therefore never hides any of it;
    // no count, no text.
    void countText_data()
    {
        QTest::addColumn<int>("count");
        QTest::newRow("3") << 3;
        QTest::newRow("12") << 12;
        QTest::newRow("12345") << 12345;
    }

    // Grabs three cards: one with no count, one with a given 0 and one with the row's count, whose
    // bright box is then measured against the font.
    void countText()
    {
        QFETCH(int, count);
        const QString text = QString::number(count) + I18n::instance()->trCount(QStringLiteral("musicCount"), count);
        PlaylistInfo info = record(QStringLiteral("歌单"));
        const QRect area(14, 120, 148, 44); // the lower cover, clear of its rounded corners

        info.musicCount = 0;
        PlaylistCard none(info);
        // Also shows that the bare cover has nothing near white in this area, so brightness found
        // there later comes from the count.
        QVERIFY(brightBox(none.grab().toImage(), area).isNull());
        // An empty playlist whose count the service gave shows it.
        PlaylistInfo empty = info;
        empty.musicCountGiven = true;
        PlaylistCard emptyCard(empty);
        QVERIFY(!brightBox(emptyCard.grab().toImage(), area).isNull());

        info.musicCount = count;
        PlaylistCard card(info);
        const QImage still = card.grab().toImage();
        const QRect box = brightBox(still, area);
        QVERIFY(!box.isNull());
        // Must match the font the card paints the count with, since the expected width is measured
        // with it; a change there has to be made here too.
        QFont font;
        font.setPointSize(10);
        font.setWeight(QFont::Bold);
        const int width = QFontMetrics(font).horizontalAdvance(text);
        // The cover starts at x 10, so the text starts at 18. A glyph's ink begins slightly later,
        // and its faint edge pixels miss the brightness limit, hence the 3 px of play.
        QVERIFY2(box.left() >= 18 && box.left() <= 21, qPrintable(QString::number(box.left())));
        QVERIFY2(qAbs(box.right() - (18 + width)) <= 4,
                 qPrintable(QStringLiteral("%1 vs %2").arg(box.right()).arg(18 + width)));
        QVERIFY(box.bottom() <= 163 && box.bottom() >= 155);
        QVERIFY2(!box.intersects(PlaylistCard::playRect()), qPrintable(QStringLiteral("count %1,%2 %3x%4")
                                                                             .arg(box.x())
                                                                             .arg(box.y())
                                                                             .arg(box.width())
                                                                             .arg(box.height())));

        // Hovered, the disc shows and the whole count still reads the same.
        card.setHoverProgress(1.0);
        const QImage hovered = card.grab().toImage();
        QVERIFY(brightBox(hovered, PlaylistCard::playRect()).isValid());
        // Any pixel the disc, or a tint brought by hovering, changed within the count's box would
        // fail here.
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x)
                QCOMPARE(hovered.pixelColor(x, y), still.pixelColor(x, y));
    }

    // A long name is cut at 160 px, and cut again from the full name when the
    // font changes.
    void elisionFollowsTheFont()
    {
        const QString name = QStringLiteral("适合深夜独自一人开车穿过城市霓虹时循环播放的慢节奏电子与氛围音乐合集");
        PlaylistCard card(record(name));
        QLabel* nameLabel = label(card, "plName");
        const QString before = nameLabel->text();
        // U+2026 is the single ellipsis character that elidedText() puts at the cut.
        QVERIFY(before.endsWith(QChar(0x2026)));
        QVERIFY(nameLabel->fontMetrics().horizontalAdvance(before) <= 160);

        QFont bigger = card.font();
        bigger.setPixelSize(22);
        // The label's own text is already cut, so the card has to start from the name it was
        // given. A font set on the card also reaches its child labels.
        card.setFont(bigger);
        const QString after = nameLabel->text();
        QVERIFY(after != before);
        // Measured with the label's metrics, not the card's, because the label may have a font of
        // its own, as it does below.
        QCOMPARE(after, nameLabel->fontMetrics().elidedText(name, Qt::ElideRight, 160));
        QVERIFY(after.size() < before.size());

        // A font the style sheet gives the label alone is honoured too.
        nameLabel->setStyleSheet(QStringLiteral("font-size: 9px;"));
        // Applies the style sheet now; otherwise that would wait until the label is first shown,
        // and this card never is.
        nameLabel->ensurePolished();
        QCOMPARE(nameLabel->text(), nameLabel->fontMetrics().elidedText(name, Qt::ElideRight, 160));
        // At 9 px more characters fit than at 22 px, which is possible only if the cut starts
        // again from the full name.
        QVERIFY(nameLabel->text().size() > after.size());
    }

    void hoverFadesInAndOut()
    {
        PlaylistCard card(record(QStringLiteral("歌单")));
        QCOMPARE(card.hoverProgress(), 0.0);
        // The events are sent directly, without a real pointer. The progress is animated, so its
        // end values are polled for.
        QEnterEvent enter(QPointF(20, 20), QPointF(20, 20), QPointF(20, 20));
        QCoreApplication::sendEvent(&card, &enter);
        QTRY_COMPARE(card.hoverProgress(), 1.0);
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(&card, &leave);
        QTRY_COMPARE(card.hoverProgress(), 0.0);
    }

    // The disc plays only once the hover has passed half-way; before that a
    // press there opens the playlist like anywhere else.
    void press_data()
    {
        QTest::addColumn<double>("hover");
        QTest::addColumn<QPoint>("at");
        QTest::addColumn<Qt::MouseButton>("button");
        QTest::addColumn<int>("opens");
        QTest::addColumn<int>("plays");
        // Taken from the card's own geometry, so these rows follow the disc if it is moved.
        const QPoint disc = PlaylistCard::playRect().center();
        QTest::newRow("disc, hover 0.3") << 0.3 << disc << Qt::LeftButton << 1 << 0;
        // Exactly half-way still opens; the hover has to be above 0.5 for the disc to play.
        QTest::newRow("disc, hover 0.5") << 0.5 << disc << Qt::LeftButton << 1 << 0;
        QTest::newRow("disc, hover 0.8") << 0.8 << disc << Qt::LeftButton << 0 << 1;
        // 17 px right of and below the centre (141, 141) still belongs to the disc.
        QTest::newRow("disc edge, hover 1") << 1.0 << QPoint(158, 158) << Qt::LeftButton << 0 << 1;
        QTest::newRow("cover, hover 1") << 1.0 << QPoint(60, 60) << Qt::LeftButton << 1 << 0;
        QTest::newRow("name, no hover") << 0.0 << QPoint(90, 190) << Qt::LeftButton << 1 << 0;
        QTest::newRow("right button on the disc") << 1.0 << disc << Qt::RightButton << 0 << 0;
    }

    void press()
    {
        QFETCH(double, hover);
        QFETCH(QPoint, at);
        QFETCH(Qt::MouseButton, button);
        QFETCH(int, opens);
        QFETCH(int, plays);
        PlaylistCard card(record(QStringLiteral("歌单")));
        QSignalSpy opened(&card, &PlaylistCard::clicked);
        QSignalSpy played(&card, &PlaylistCard::playClicked);
        // Set before the press, because the card decides between playing and opening by the
        // progress at that moment.
        card.setHoverProgress(hover);
        // Sends a press without a release, so the signals are expected on the press itself.
        QTest::mousePress(&card, button, {}, at);
        QCOMPARE(opened.size(), opens);
        QCOMPARE(played.size(), plays);
        for (const QSignalSpy* spy : {&opened, &played}) {
            if (!spy->isEmpty())
                QCOMPARE(spy->first().first().toInt(), 7);
        }
    }

    // With keyboard focus and no hover: the disc at full strength and no mark
    // on the card's own edge (the window's focus ring goes round it); Space
    // plays, Return and Enter open, other keys do neither.
    void focusAndKeys()
    {
        PlaylistCard card(record(QStringLiteral("歌单")));
        card.show();
        // hasFocus() is true only in the active window, so showing the card is not enough.
        QVERIFY(QTest::qWaitForWindowActive(&card));
        const QPoint inDisc(126, 141); // inside the disc, left of the icon
        // Activating the window may already have given the card focus, and the first picture needs
        // it without.
        card.clearFocus();

        QImage shot = card.grab().toImage();
        QVERIFY(!near(shot.pixelColor(0, 118), QColor(0x40, 0xC5, 0xF1)));
        QVERIFY(!near(shot.pixelColor(inDisc), QColor(0xE6, 0xF8, 0xFF)));

        card.setFocus(Qt::TabFocusReason);
        QVERIFY(card.hasFocus());
        shot = card.grab().toImage();
        QVERIFY(!near(shot.pixelColor(0, 118), QColor(0x40, 0xC5, 0xF1)));
        // The tolerance is tighter than the default 6, so a disc still mixed with the cover
        // beneath it would not pass as full strength.
        QVERIFY(near(shot.pixelColor(inDisc), QColor(0xE6, 0xF8, 0xFF), 2));
        // A property that was not set reads as an invalid QVariant, whose toBool() is false, so
        // unset and false both pass.
        QVERIFY(!card.property("veskOwnFocusRing").toBool());

        QSignalSpy opened(&card, &PlaylistCard::clicked);
        QSignalSpy played(&card, &PlaylistCard::playClicked);
        QTest::keyClick(&card, Qt::Key_Space);
        QCOMPARE(played.size(), 1);
        QTest::keyClick(&card, Qt::Key_Return);
        QTest::keyClick(&card, Qt::Key_Enter);
        QCOMPARE(opened.size(), 2);
        QTest::keyClick(&card, Qt::Key_A);
        // One play and two opens make 3; the A key must have added nothing.
        QCOMPARE(opened.size() + played.size(), 3);
    }

    // A 300 x 200 cover arrives from the service: its centred 200 x 200
    // square fills the cover, so the red and blue side bands are cut away.
    void coverCroppedToItsCentre()
    {
        QImage image(300, 200, QImage::Format_RGB32);
        image.fill(QColor(0, 200, 0));
        for (int y = 0; y < 200; ++y) {
            // Paints both bands at once: x 0 to 49 red, and mirrored 299 to 250 blue. Centring a
            // 200 px square in 300 px cuts (300 − 200) / 2 = 50 px from each side, exactly these
            // bands.
            for (int x = 0; x < 50; ++x) {
                image.setPixelColor(x, y, QColor(220, 0, 0));
                image.setPixelColor(299 - x, y, QColor(0, 0, 220));
            }
        }
        // The route has to exist before a card with this address is made, since the card then asks
        // for the picture.
        m_service.on("GET", QStringLiteral("/covers/wide.png"), FakeResponse::bytes(png(image), "image/png"));
        PlaylistInfo info = record(QStringLiteral("歌单"));
        info.coverUrl = m_service.url(QStringLiteral("/covers/wide.png")).toString();
        PlaylistCard card(info);
        // Grabbed before the event loop has run, so the reply cannot have been handled yet. The
        // later comparison with green shows that the colour comes from the picture, not from the
        // placeholder.
        const QColor placeholderCorner = card.grab().toImage().pixelColor(16, 20);

        QTRY_VERIFY(near(card.grab().toImage().pixelColor(16, 20), QColor(0, 200, 0), 24));
        QVERIFY(!near(placeholderCorner, QColor(0, 200, 0), 24));
        const QImage shot = card.grab().toImage();
        // Near the right edge, as (16, 20) is near the left one: a picture squeezed in whole would
        // show its blue and red bands there.
        QVERIFY(near(shot.pixelColor(164, 20), QColor(0, 200, 0), 24));
        QVERIFY(near(shot.pixelColor(90, 20), QColor(0, 200, 0), 24));
        QCOMPARE(m_service.requestsTo(QStringLiteral("/covers/wide.png")).size(), 1);

        // A second card finds it in the cache.
        PlaylistCard again(info);
        // Checked without waiting: the cached cover must be there at the first paint, and the
        // request count must stay at 1.
        QVERIFY(near(again.grab().toImage().pixelColor(16, 20), QColor(0, 200, 0), 24));
        QCOMPARE(m_service.requestsTo(QStringLiteral("/covers/wide.png")).size(), 1);
    }
};

// Provides main() with a QApplication, which widgets need. The moc file is included after it
// because the class with Q_OBJECT is defined in this source file.
QTEST_MAIN(TestPlaylistCard)
#include "tst_playlistcard.moc"
