/*
 * Opens the song context menu as a real window on the primary screen and checks its size, place,
 * clicks, colours, lifetime and glass animation. Before each test, and before each data row of
 * one, a fresh host window is shown in the dark theme; afterwards glass is switched off again and
 * the host is destroyed along with the popups still under it. Tests usually go through open(),
 * which waits for exposure, and press(), which clicks a row through the native window. Popups are
 * mostly held in a QPointer, because they delete themselves some time after closing and the
 * pointer turning null is what the tests wait for.
 */
#include "app/AppearanceSettings.h"
#include "app/ThemeManager.h"
#include "pages/browse/SongContextMenuPopup.h"
#include "support/ColourContrast.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QtTest>

#include <memory>

namespace {

using Entry = SongContextMenuPopup::Entry;

Entry entry(const QString& text, std::function<void()> action = {}, bool disabled = false)
{
    Entry e;
    e.icon = "PlayNext";
    e.text = text;
    e.action = std::move(action);
    e.disabled = disabled;
    return e;
}

// Texts run from "Entry 0" and are short enough to leave the popup at its minimum width.
QList<Entry> entries(int count)
{
    QList<Entry> out;
    for (int i = 0; i < count; ++i)
        out << entry(QStringLiteral("Entry %1").arg(i));
    return out;
}

// A text at least `px` wide in `font`.
QString textOfWidth(const QFont& font, int px)
{
    const QFontMetrics metrics(font);
    QString text;
    // Each round adds one letter, so the result overshoots `px` by less than about one "m".
    // Callers can rely on the lower bound only.
    while (metrics.horizontalAdvance(text) < px)
        text += QLatin1Char('m');
    return text;
}

QRect available()
{
    return QGuiApplication::primaryScreen()->availableGeometry();
}

} // namespace

class TestSongContextMenuPopup : public QObject
{
    Q_OBJECT

private:
    // Owns the host window. Popups are its children, so resetting it deletes an open one too.
    std::unique_ptr<QWidget> m_host;

    SongContextMenuPopup* open(const QPoint& at, const QList<Entry>& list)
    {
        SongContextMenuPopup* popup = SongContextMenuPopup::showAt(m_host.get(), at, list, true);
        // Only warns, since QVERIFY contains a plain return and cannot be used in a function that
        // returns a value. The result may be null, which callers must reckon with.
        if (popup && !QTest::qWaitForWindowExposed(popup))
            qWarning("popup not exposed");
        return popup;
    }

    void press(SongContextMenuPopup* popup, int row, Qt::MouseButton button = Qt::LeftButton)
    {
        QWidget* r = popup->rows().at(row);
        // The click goes to the popup's window, not to the row widget, so Qt finds the row under
        // the point as it does for a real mouse. Hence the row's centre is mapped to popup
        // coordinates. The popup may be gone when this returns.
        QTest::mouseClick(popup->windowHandle(), button, {}, r->mapTo(popup, r->rect().center()));
    }

    void setGlass(bool on)
    {
        AppearanceSettings* appearance = AppearanceSettings::instance();
        appearance->setLiquidGlassEnabled(on);
        // The progress is animated, so the end value has to be waited for. On a timeout the macro
        // leaves only this helper; the calling test is marked failed but runs on.
        QTRY_COMPARE(appearance->liquidGlassProgress(), on ? 1.0 : 0.0);
    }

private Q_SLOTS:
    void init()
    {
        // The theme manager is shared by all tests and some leave it in light mode, so the mode is
        // set anew each time.
        Theme::ThemeManager::instance()->setMode(Theme::ThemeMode::Dark);
        m_host = std::make_unique<QWidget>();
        const QRect area = available();
        m_host->setGeometry(area.left() + 40, area.top() + 40, qMin(500, area.width() - 80),
                            qMin(400, area.height() - 80));
        m_host->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_host.get()));
    }

    void cleanup()
    {
        // The appearance settings outlive the test, which may also have failed halfway; left on,
        // glass would change how the next popup opens.
        if (AppearanceSettings::instance()->liquidGlassEnabled())
            setGlass(false);
        m_host.reset();
    }

    void nothingWithoutHostOrEntries()
    {
        QVERIFY(!SongContextMenuPopup::showAt(nullptr, QPoint(10, 10), entries(2), true));
        QVERIFY(!SongContextMenuPopup::showAt(m_host.get(), QPoint(10, 10), {}, true));
        // The refused calls must not leave a hidden popup behind under the host either.
        QVERIFY(!m_host->findChild<SongContextMenuPopup*>());
        SongContextMenuPopup::showAt(m_host.get(), QPoint(10, 10), entries(1));
        QVERIFY(m_host->findChild<SongContextMenuPopup*>());
    }

    void size_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("textWidth"); // 0: short texts
        QTest::addColumn<int>("minWidth");  // expected width bounds; the exact
        QTest::addColumn<int>("maxWidth");  // one is measured below
        QTest::newRow("one short row") << 1 << 0 << 216 << 216;
        QTest::newRow("three rows, 100 px") << 3 << 100 << 216 << 216;
        // 150 + 84 gives the lower bound of 234. The upper one is loose because the text may be up
        // to a letter wider than asked.
        QTest::newRow("two rows, 150 px") << 2 << 150 << 234 << 296;
        // 400 + 84 = 484 is cut to the maximum of 296.
        QTest::newRow("four rows, 400 px") << 4 << 400 << 296 << 296;
    }

    void size()
    {
        QFETCH(int, rows);
        QFETCH(int, textWidth);
        QFETCH(int, minWidth);
        QFETCH(int, maxWidth);
        QList<Entry> list = entries(rows);
        const QFont font = QApplication::font();
        // The long text goes in the last row, so a width taken from the first row alone would be
        // caught.
        if (textWidth > 0)
            list[rows - 1].text = textOfWidth(font, textWidth);
        SongContextMenuPopup* popup = open(available().topLeft() + QPoint(10, 10), list);
        QVERIFY(popup);
        // 44 px for each row and 28 px around them: 72 for one row, 160 for three.
        QCOMPARE(popup->height(), 44 * rows + 28);
        int widest = 0;
        for (const Entry& e : list)
            widest = qMax(widest, QFontMetrics(popup->font()).horizontalAdvance(e.text));
        // The text is measured in the popup's own font, which need not be the application font
        // used to build it.
        QCOMPARE(popup->width(), qBound(216, widest + 84, 296));
        QVERIFY(popup->width() >= minWidth && popup->width() <= maxWidth);
        QCOMPARE(popup->rows().size(), rows);
        popup->close();
    }

    // Near the bottom the popup opens upward, its bottom edge at the point;
    // near the right edge it moves left to end one pixel inside.
    void placement()
    {
        const QRect area = available();
        // Only 10 px remain below this point, far less than the 160 px of three rows.
        const QPoint low(area.left() + 30, area.bottom() - 10);
        QPointer<SongContextMenuPopup> up = open(low, entries(3));
        QVERIFY(up->opensUpward());
        QCOMPARE(up->y() + up->height(), low.y());
        QCOMPARE(up->x(), low.x());
        up->close();
        QTRY_VERIFY(!up);

        const QPoint right(area.right() - 5, area.top() + 20);
        QPointer<SongContextMenuPopup> side = open(right, entries(2));
        QVERIFY(!side->opensUpward());
        QCOMPARE(side->y(), right.y());
        // The last pixel column is x + width - 1. On an area ending at column 1919 the popup ends
        // at 1918.
        QCOMPARE(side->x() + side->width() - 1, area.right() - 1);
        side->close();
    }

    // A larger entry list makes the open popup taller; past the screen
    // bottom, the clamp moves it up.
    void setEntriesGrowsAndClamps()
    {
        const QRect area = available();
        const QPoint at(area.left() + 30, area.bottom() - 100); // 72 px fit below, 160 do not
        QPointer<SongContextMenuPopup> popup = open(at, entries(1));
        QVERIFY(!popup->opensUpward());
        QCOMPARE(popup->y(), at.y());
        // An empty list is ignored: the popup keeps the row it has.
        popup->setEntries({});
        QCOMPARE(popup->rows().size(), 1);

        popup->setEntries(entries(3));
        QCOMPARE(popup->height(), 160);
        QCOMPARE(popup->rows().size(), 3);
        // The direction chosen on opening stays. The popup is pushed up by the clamp, here from
        // 100 px above the area's bottom to 160 px, and does not flip to end at the point.
        QVERIFY(!popup->opensUpward());
        QCOMPARE(popup->y() + popup->height(), area.bottom());
        QCOMPARE(popup->x(), at.x());
        popup->close();
    }

    void rowClicks()
    {
        int enabled = 0;
        int disabled = 0;
        QList<Entry> list{entry(QStringLiteral("Off"), [&] { ++disabled; }, true),
                          entry(QStringLiteral("On"), [&] { ++enabled; })};
        QPointer<SongContextMenuPopup> popup = open(available().topLeft() + QPoint(20, 20), list);

        // Neither a disabled row nor a right click runs an action or closes the popup, so the same
        // popup serves all three clicks.
        press(popup, 0);
        QCOMPARE(disabled, 0);
        QVERIFY(popup && popup->isVisible());
        press(popup, 1, Qt::RightButton);
        QCOMPARE(enabled, 0);
        QVERIFY(popup && popup->isVisible());

        press(popup, 1);
        // The action has run by the time the click returns, while the popup's deletion may come
        // later and is waited for.
        QCOMPARE(enabled, 1);
        QTRY_VERIFY(!popup);
    }

    void plainTextEntries()
    {
        const QString markup = QStringLiteral("<b>Bold</b> & <i>playlist</i>");
        QPointer<SongContextMenuPopup> popup = open(available().topLeft() + QPoint(20, 20), {entry(markup)});
        auto* text = popup->rows().at(0)->findChild<QLabel*>(QStringLiteral("songContextMenuRowText"));
        QVERIFY(text);
        QCOMPARE(text->text(), markup);
        QCOMPARE(text->textFormat(), Qt::PlainText);
        // If the tags were interpreted, they would not be drawn and the label would ask for less
        // width than the raw string needs.
        QVERIFY(text->sizeHint().width() >= text->fontMetrics().horizontalAdvance(markup));
        popup->close();
    }

    // The action deletes the host, and with it the popup and the row.
    void actionDeletesTheHost()
    {
        bool ran = false;
        QList<Entry> list{entry(QStringLiteral("Delete host"), [&] {
            ran = true;
            m_host.reset();
        })};
        QPointer<SongContextMenuPopup> popup = open(available().topLeft() + QPoint(20, 20), list);
        press(popup, 0);
        QVERIFY(ran);
        // No waiting here: deleting the host deletes the popup inside the click, while the row's
        // handler is still on the stack.
        QVERIFY(!popup);
    }

    // The action runs a nested event loop in which the popup closes and is
    // deleted; returning from the action touches neither row nor popup.
    void popupClosesDuringTheAction()
    {
        // Declared before the list because the action captures it by reference; it is filled once
        // open() returns, before the action can run.
        QPointer<SongContextMenuPopup> popup;
        bool returned = false;
        QList<Entry> list{entry(QStringLiteral("Modal"), [&] {
            QEventLoop loop;
            connect(popup.data(), &QObject::destroyed, &loop, &QEventLoop::quit);
            // The timer fires only once loop.exec() is running, so the popup closes while the
            // action is still on the stack. Its destruction then ends the loop.
            QTimer::singleShot(0, popup.data(), [&] { popup->close(); });
            loop.exec();
            returned = true;
        })};
        popup = open(available().topLeft() + QPoint(20, 20), list);
        press(popup, 0);
        QVERIFY(returned);
        QVERIFY(!popup);
        QVERIFY(m_host);
    }

    void themeRestylesRows()
    {
        QPointer<SongContextMenuPopup> popup =
            open(available().topLeft() + QPoint(20, 20), {entry(QStringLiteral("A")),
                                                          entry(QStringLiteral("B"), {}, true)});
        // Looks the label up at each call, so no pointer is kept across the theme change.
        auto textOf = [&](int row) {
            return popup->rows().at(row)->findChild<QLabel*>(QStringLiteral("songContextMenuRowText"));
        };
        QVERIFY(textOf(0)->styleSheet().contains(QLatin1String("#F4F6FF")));
        QVERIFY(textOf(1)->styleSheet().contains(QLatin1String("rgba(244,246,255,0.45)")));
        Theme::ThemeManager::instance()->setMode(Theme::ThemeMode::Light);
        // Checked without returning to the event loop: the rows must be restyled by the time
        // setMode() returns.
        QVERIFY(textOf(0)->styleSheet().contains(QLatin1String("#182B45")));
        QVERIFY(textOf(1)->styleSheet().contains(QLatin1String("rgba(33,37,41,0.55)")));
        popup->close();
    }

    // The row the keyboard stands on is marked so that it is seen (3:1
    // against the menu at its edge), and a greyed entry's text still reads
    // (3:1), in either look.
    void currentRowAndGreyedTextRead_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void currentRowAndGreyedTextRead()
    {
        QFETCH(bool, dark);
        Theme::ThemeManager::instance()->setMode(dark ? Theme::ThemeMode::Dark : Theme::ThemeMode::Light);
        QPointer<SongContextMenuPopup> popup =
            open(available().topLeft() + QPoint(20, 20), {entry(QStringLiteral("A")),
                                                          entry(QStringLiteral("B"), {}, true)});
        QVERIFY(popup);
        // Moves the keyboard mark onto the first row, which is measured below.
        QTest::keyClick(popup, Qt::Key_Down);
        const QImage shot = popup->grab().toImage();
        QWidget* row = popup->rows().at(0);
        const QPoint at = row->mapTo(popup.data(), QPoint(0, row->height() / 2));
        // The menu's own colour is sampled 1 px into the row, just outside the square starting 3
        // px in where the mark is sought.
        const QColor menu = shot.pixelColor(at.x() + 1, at.y());
        const double edge = ColourContrast::strongestIn(shot, QRect(at.x() + 3, at.y() - 2, 4, 4), menu);
        QVERIFY2(edge >= 3.0, qPrintable(QStringLiteral("mark %1 on %2").arg(edge).arg(menu.name())));
        QLabel* greyed = popup->rows().at(1)->findChild<QLabel*>(QStringLiteral("songContextMenuRowText"));
        const QRect text(greyed->mapTo(popup.data(), QPoint(0, 0)), greyed->size());
        // The greyed colour is partly transparent, so its contrast can only be judged from
        // rendered pixels, not from the style sheet's values.
        const double ratio = ColourContrast::strongestIn(shot, text, menu);
        QVERIFY2(ratio >= 3.0, qPrintable(QStringLiteral("greyed %1 on %2").arg(ratio).arg(menu.name())));
        popup->close();
    }

    // With glass on, a popup that fits in the host window stays over it,
    // opens from collapsed, and closes with its animation after the action.
    void glassOpensAndClosesAnimated()
    {
        setGlass(true);
        const QRect window(m_host->mapToGlobal(QPoint(0, 0)), m_host->size());
        // Room on the screen to the right of the window, none inside it.
        const QPoint at(window.right() - 20, window.top() + 30);
        int ran = 0;
        QList<Entry> list{entry(QStringLiteral("Run"), [&] { ++ran; })};
        // Not through open(): waiting for exposure would let the animation advance, and the check
        // for a progress below 1.0 needs its start.
        QPointer<SongContextMenuPopup> popup = SongContextMenuPopup::showAt(m_host.get(), at, list, true);
        QVERIFY(popup);
        QVERIFY(window.contains(popup->geometry()));
        // The popup is held by the window's right edge, although the screen would have let it stay
        // at the point.
        QCOMPARE(popup->x() + popup->width() - 1, window.right() - 1);
        QVERIFY(popup->hasGlassBackdrop());
        QVERIFY(popup->glassProgress() < 1.0);
        QTRY_COMPARE(popup->glassProgress(), 1.0);
        QVERIFY(!popup->graphicsEffect()); // effects removed once open

        press(popup, 0);
        QCOMPARE(ran, 1);
        // The action has already run, yet the popup must still exist to play its closing
        // animation.
        QVERIFY(popup);
        QVERIFY(popup->isClosing());
        QTRY_VERIFY(!popup);
    }

    // Without a window under it the panel gets no glass: it shows at once.
    void glassOffShowsAtOnce()
    {
        QPointer<SongContextMenuPopup> popup = open(available().topLeft() + QPoint(20, 20), entries(2));
        QVERIFY(!popup->hasGlassBackdrop());
        QCOMPARE(popup->glassProgress(), 1.0);
        popup->close();
        QTRY_VERIFY(!popup);
    }
};

// Supplies main() with a QApplication. The moc file is included below because the Q_OBJECT class
// is defined in this source file.
QTEST_MAIN(TestSongContextMenuPopup)
#include "tst_songcontextmenupopup.moc"
