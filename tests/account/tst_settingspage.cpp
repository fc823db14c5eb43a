/*
 * Builds the settings page, works its controls as a user would and checks the widgets, the
 * singletons behind them and the values in QSettings. The singletons outlive a test, so init()
 * sets them back and then empties the store; a test that needs stored values writes them before it
 * builds a page, which reads them while it is constructed. Page shows the settings page as its own
 * window, while ShownPage puts it in a window with the theme's style sheet for checks of pixels
 * and text widths. The free functions imitate choosing, capturing keys and typing.
 */
#include "account/AboutSettingsCard.h"
#include "account/AccountSection.h"
#include "account/AppearanceSettingsCard.h"
#include "account/BackdropSection.h"
#include "account/GeneralSettingsCard.h"
#include "account/LyricEffectSection.h"
#include "account/McpSettingsCard.h"
#include "account/MicSyncSection.h"
#include "account/MusicSourceSection.h"
#include "account/SettingsKit.h"
#include "account/SettingsPage.h"
#include "account/ShortcutSettingsCard.h"
#include "app/AppShortcuts.h"
#include "app/AppearanceSettings.h"
#include "app/ShellBackdropSettings.h"
#include "app/ThemeManager.h"
#include "app/UserManager.h"
#include "app/VeskSmoothScrollFilter.h"
#include "assistant/McpServer.h"
#include "assistant/McpToolRegistry.h"
#include "i18n/I18n.h"
#include "i18n/I18nTables.h"
#include "lyrics/LyricEffectSettings.h"
#include "playback/MicSyncController.h"
#include "shell/ShortcutCaptureButton.h"
#include "shell/Toast.h"
#include "shell/ToggleSwitch.h"
#include "shell/glass/GlassWidget.h"
#include "support/BrowserUrlRecorder.h"
#include "support/ColourContrast.h"
#include "support/LayoutSettle.h"
#include "support/TestFiles.h"

#include <QAbstractItemView>
#include <QBuffer>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QSlider>
#include <QStackedWidget>
#include <QStyleOptionComboBox>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QWheelEvent>
#include <QtTest>

namespace {

// Looks the key up in the language set at the moment of the call, so an expected text must be
// fetched after a language switch, not before. Placeholders such as %1 are still in the result.
QString text(const char* key)
{
    return I18n::instance()->tr(QString::fromLatin1(key));
}

// Toasts and hints show key names in the platform's own spelling. Converting the portable name the
// same way keeps the expected texts valid on each platform.
QString native(const char* portable)
{
    return QKeySequence(QString::fromLatin1(portable)).toString(QKeySequence::NativeText);
}

// The texts of the toasts on the widget's window.
QStringList toasts(QWidget* widget)
{
    // Toasts are looked for in the whole window because they need not be children of the widget
    // passed in. A text appears once for each toast that still exists, so tests can count repeats.
    QStringList out;
    for (Toast* toast : widget->window()->findChildren<Toast*>()) {
        if (auto* label = toast->findChild<QLabel*>(QStringLiteral("toastText")))
            out << label->text();
    }
    return out;
}

// Picks item `index` in the combo's popup with the keyboard, as a user
// would; this also works for the item already shown.
void choose(QComboBox* combo, int index)
{
    // Setting the index on the combo itself would not emit activated(), the signal for a user's
    // choice. Pressing Return in the popup's view does, also when the item is the one already
    // shown.
    combo->showPopup();
    QAbstractItemView* view = combo->view();
    QTRY_VERIFY(view->isVisible());
    view->setCurrentIndex(combo->model()->index(index, 0));
    QTest::keyClick(view, Qt::Key_Return);
    QTRY_VERIFY(!view->isVisible());
}

// Clicks the capture button and presses `key` with `modifiers` in it.
void capture(ShortcutCaptureButton* button, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    // A click puts the button into capture mode. That is checked first, because without it the key
    // would not be taken as a shortcut and the test would fail later for a less clear reason.
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(button->isCapturing());
    QTest::keyClick(button, key, modifiers);
}

// A click on the box itself (a wide check box takes clicks only there and on its text).
void tick(QCheckBox* box)
{
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
}

// Types through key events instead of setText(), so the field's validator and its signals for
// edits take part. Return at the end finishes the edit, which a line edit reports only if its text
// passes the validator; incompletePortKeepsTheStoredPort() depends on that. An empty value just
// clears the field.
void replaceText(QLineEdit* edit, const QString& value)
{
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    if (!value.isEmpty())
        QTest::keyClicks(edit, value);
    QTest::keyClick(edit, Qt::Key_Return);
}

// The picture is encoded in memory so that a caller can also cut the bytes short and get a damaged
// file from a good one.
QByteArray pngBytes(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(200, 40, 90));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// One settings page in its own window, shown.
struct Page
{
    SettingsPage page{nullptr};
    explicit Page(const QSize& size = QSize(900, 700))
    {
        page.resize(size);
        page.show();
        // Clicks, focus and sizes can be relied on only once the window is on screen, so a Page is
        // not handed to the test before that.
        QVERIFY(QTest::qWaitForWindowExposed(&page));
    }
    GeneralSettingsCard* general() { return page.generalCard(); }
    LyricEffectSection* lyrics() { return page.appearanceCard()->lyricEffects(); }
    BackdropSection* backdrop() { return page.appearanceCard()->backdrop(); }
    ShortcutSettingsCard* shortcuts() { return page.shortcutsCard(); }
    McpSettingsCard* mcp() { return page.mcpCard(); }
};

// Qt's lightness runs from 0 for black to 255 for white; cardsFollowTheThemeMode() sets its limits
// on that scale.
int lightness(const QImage& image, int x, int y)
{
    return image.pixelColor(x, y).lightness();
}

// Rows of a test run in both looks: "dark" true, then false.
void addBothLooks()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("dark") << true;
    QTest::newRow("light") << false;
}

// A settings page filling a window that carries the look's style sheet,
// shown at the given size.
struct ShownPage
{
    QWidget host;
    SettingsPage* page = nullptr;

    explicit ShownPage(const QSize& size)
    {
        show(size);
    }
    // The same in the given look.
    ShownPage(const QSize& size, Theme::ThemeMode look)
    {
        // The look must be set before show(), which reads the style sheet of the current mode.
        Theme::ThemeManager::instance()->setMode(look);
        show(size);
    }

private:
    void show(const QSize& size)
    {
        // The sheet is on the window before the page is made, so the page's widgets have it from
        // the start. No layout manages the page, so its size is copied from the window by hand; a
        // later resize of the window would not carry over.
        host.setStyleSheet(Theme::ThemeManager::instance()->currentStyleSheet());
        page = new SettingsPage(nullptr, &host);
        host.resize(size);
        page->resize(host.size());
        host.show();
    }
};

} // namespace

class TestSettingsPage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // These two names decide which file a plain QSettings() opens. They are set before the
        // first test so that the tests, the page and the singletons share one store.
        QCoreApplication::setOrganizationName(QStringLiteral("VezoRivev"));
        QCoreApplication::setApplicationName(QStringLiteral("VezoRivev"));
    }

    void init()
    {
        I18n::instance()->setLanguage(I18n::ZhCN);
        Theme::ThemeManager::instance()->setMode(Theme::ThemeMode::System);
        AppearanceSettings::instance()->setLiquidGlassEnabled(false);
        LyricEffectSettings::instance()->resetToDefaults();
        AppShortcuts::instance()->resetAllAndSave();
        ShellBackdropSettings::instance()->resetToDefaultImage();
        ShellBackdropSettings::instance()->setSolidColor(QColor(QStringLiteral("#1a1a22")));
        MicSyncController::instance()->setEnabled(false);
        // Cleared after the setters above, so whatever they save is gone as well and the test
        // starts with an empty store.
        QSettings settings;
        settings.clear();
        settings.sync();
    }

    // ---- frame and tabs ----

    void storedTab_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<int>("shown");
        // A stored number outside the range goes to the nearest tab: -3 to 0 and 9 to 4, the last
        // one. An invalid QVariant stands for a key that was never written.
        QTest::newRow("none") << QVariant() << 0;
        QTest::newRow("below the range") << QVariant(-3) << 0;
        QTest::newRow("above the range") << QVariant(9) << 4;
        QTest::newRow("shortcuts") << QVariant(2) << 2;
    }

    void storedTab()
    {
        QFETCH(QVariant, stored);
        QFETCH(int, shown);
        if (stored.isValid())
            QSettings().setValue(QStringLiteral("settings/pageTab"), stored);
        Page p;
        QCOMPARE(p.page.stack()->currentIndex(), shown);
        for (int i = 0; i < SettingsPage::kTabCount; ++i)
            QCOMPARE(p.page.tabButton(i)->isChecked(), i == shown);
        // The corrected index is written back, so a stored 9 becomes 4 when the page opens.
        QCOMPARE(QSettings().value(QStringLiteral("settings/pageTab")).toInt(), shown);

        // The next tab, wrapping round at the end: from 4 it is (4 + 1) % 5 = 0. The click must
        // move the stack, the checked button and the stored value together.
        const int other = (shown + 1) % SettingsPage::kTabCount;
        QTest::mouseClick(p.page.tabButton(other), Qt::LeftButton);
        QCOMPARE(p.page.stack()->currentIndex(), other);
        for (int i = 0; i < SettingsPage::kTabCount; ++i)
            QCOMPARE(p.page.tabButton(i)->isChecked(), i == other);
        QCOMPARE(QSettings().value(QStringLiteral("settings/pageTab")).toInt(), other);
    }

    void clickOnTheShownTabKeepsItAndScrollsUp()
    {
        QSettings().setValue(QStringLiteral("settings/pageTab"), 1);
        Page p(QSize(900, 500));
        QScrollBar* bar = p.page.scrollArea()->verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 200);
        bar->setValue(200);
        // With the key gone, its return after the click proves that a click on the current tab
        // still stores it.
        QSettings().remove(QStringLiteral("settings/pageTab"));

        QTest::mouseClick(p.page.tabButton(1), Qt::LeftButton);
        QVERIFY(p.page.tabButton(1)->isChecked());
        QCOMPARE(p.page.stack()->currentIndex(), 1);
        QCOMPARE(QSettings().value(QStringLiteral("settings/pageTab")).toInt(), 1);
        QCOMPARE(bar->value(), 0);

        // Unlike a stored number, an index outside the range passed in code is ignored: neither 5
        // nor -1 moves the page away from tab 1.
        p.page.setActiveSettingsTab(5);
        p.page.setActiveSettingsTab(-1);
        QCOMPARE(p.page.stack()->currentIndex(), 1);
    }

    void aShortCardIsNotStretchedToTheLongestOne()
    {
        QSettings().setValue(QStringLiteral("settings/pageTab"), SettingsPage::AppearanceTab);
        Page p;
        QWidget* appearance = p.page.stack()->currentWidget();
        // Appearance is the long card. Its height is settled first, as the stack must not hand it
        // on to the next card.
        QTRY_VERIFY(appearance->height() > 1000);
        QTest::mouseClick(p.page.tabButton(SettingsPage::GeneralTab), Qt::LeftButton);
        QWidget* general = p.page.stack()->currentWidget();
        // A stacked widget normally takes the size of its largest page. The General card has to
        // get exactly the height it needs for its width, which the next line shows to be less than
        // half of what Appearance needs.
        QTRY_COMPARE(general->height(), general->heightForWidth(general->width()));
        QVERIFY(general->height() < appearance->heightForWidth(general->width()) / 2);
    }

    void tabBarFollowsTheViewportWidth_data()
    {
        QTest::addColumn<int>("viewport");
        QTest::addColumn<bool>("narrow");
        // The two rows lie on either side of the limit: a viewport of 683 px still gets the narrow
        // bar, 684 px the wide one.
        QTest::newRow("683 narrow") << 683 << true;
        QTest::newRow("684 wide") << 684 << false;
    }

    void tabBarFollowsTheViewportWidth()
    {
        QFETCH(int, viewport);
        QFETCH(bool, narrow);
        // Tall enough that the General card needs no vertical scroll bar.
        Page p(QSize(viewport, 2400));
        // The limit is measured on the viewport, not the window. A vertical scroll bar could take
        // some of that width and push the 684 row over to the narrow side.
        QTRY_COMPARE(p.page.scrollArea()->viewport()->width(), viewport);
        for (int i = 0; i < SettingsPage::kTabCount; ++i) {
            QPushButton* button = p.page.tabButton(i);
            QCOMPARE(button->minimumWidth(), narrow ? 104 : 118);
            QCOMPARE(button->sizePolicy().horizontalPolicy(), narrow ? QSizePolicy::Fixed : QSizePolicy::Preferred);
            QTRY_VERIFY(button->width() >= (narrow ? 104 : 118));
        }
        // In the narrow look the bar holds a minimum of 560 px, more than the 520 px of five
        // buttons at 104 px. In the wide look it sets none.
        QCOMPARE(p.page.tabBar()->minimumWidth(), narrow ? 560 : 0);
    }

    // ---- General ----

    void emptyStoreOpensGeneralInChineseWithNotificationsOn()
    {
        Page p;
        QCOMPARE(p.page.stack()->currentIndex(), 0);
        QCOMPARE(p.general()->languageCombo()->currentIndex(), 0);
        QCOMPARE(p.general()->languageCombo()->currentData().toInt(), int(I18n::ZhCN));
        ToggleSwitch* notify = p.general()->notificationToggle();
        QVERIFY(notify->isChecked());
        QTest::mouseClick(notify, Qt::LeftButton);
        // The switch writes its value as soon as it is clicked; there is no separate apply step on
        // this card.
        QCOMPARE(QSettings().value(QStringLiteral("notifications/system")).toBool(), false);
    }

    void storedLanguagePicksItsItem_data()
    {
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("search");
        // The stored number is not the place in the list: 1 is item 0, 0 is item 1 and 2 is item
        // 2, and numbers outside the range fall back to item 0. The expected words are taken
        // straight from the tables, so a wrong current language cannot make both sides agree.
        QTest::newRow("Chinese") << 1 << 0 << buildZhCNTable().value(QStringLiteral("search"));
        QTest::newRow("Nya") << 0 << 1 << buildNyaCNTable().value(QStringLiteral("search"));
        QTest::newRow("English") << 2 << 2 << buildEnUSTable().value(QStringLiteral("search"));
        QTest::newRow("outside the range") << 7 << 0 << buildZhCNTable().value(QStringLiteral("search"));
        QTest::newRow("negative") << -1 << 0 << buildZhCNTable().value(QStringLiteral("search"));
    }

    void storedLanguagePicksItsItem()
    {
        QFETCH(int, stored);
        QFETCH(int, index);
        QFETCH(QString, search);
        QSettings().setValue(QStringLiteral("language"), stored);
        // The page is never shown here: building it is enough to apply the stored language.
        SettingsPage page(nullptr);
        QCOMPARE(page.generalCard()->languageCombo()->currentIndex(), index);
        // The item shown is the language the texts come in.
        QCOMPARE(text("search"), search);
    }

    void languageChangedOnlyForTheUsersChoice()
    {
        Page p;
        QSignalSpy changed(&p.page, &SettingsPage::languageChanged);
        QComboBox* combo = p.general()->languageCombo();
        // setCurrentIndex() moves the combo without activated(), so the page must not report a
        // choice. The index goes back to 0 afterwards, so that the choice below is a real change.
        combo->setCurrentIndex(2);
        QCOMPARE(changed.count(), 0);
        combo->setCurrentIndex(0);

        choose(combo, 2);
        QCOMPARE(changed.count(), 1);
        // The signal carries the stored language number as text, not the item's name.
        QCOMPARE(changed.at(0).at(0).toString(), QStringLiteral("2"));
        QCOMPARE(I18n::instance()->language(), I18n::EnUS);
        QCOMPARE(QSettings().value(QStringLiteral("language")).toInt(), 2);

        const I18nTable en = buildEnUSTable();
        // One text from several parts of the page is compared with the English table, including
        // tabs that are not showing, so a card left out of the retranslation is noticed.
        auto* title = p.page.findChild<QLabel*>(QStringLiteral("settingsTitle"));
        QCOMPARE(title->text(), en.value(QStringLiteral("settings")));
        QCOMPARE(p.page.tabButton(SettingsPage::McpTab)->text(), en.value(QStringLiteral("settingsTabMcp")));
        QCOMPARE(p.mcp()->applyButton()->text(), en.value(QStringLiteral("mcpApply")));
        QCOMPARE(combo->itemText(0), en.value(QStringLiteral("languageChinese")));
        QCOMPARE(p.shortcuts()->resetAllButton()->text(), en.value(QStringLiteral("shortcutResetAll")));

        // The language already shown, chosen again, still counts.
        choose(combo, 2);
        QCOMPARE(changed.count(), 2);
        QCOMPARE(QSettings().value(QStringLiteral("language")).toInt(), 2);
    }

    // A language switch changes words only: after Chinese, English and
    // Chinese again the account block and the music-source line show what
    // they showed, in the same place, and in English they said the same in
    // English. The membership line follows the session's membership as it
    // changes, not at the next switch.
    void languageRoundTripChangesWordsOnly()
    {
        // The session is shared and init() does not end it, so the guard signs out even when a
        // check below fails and returns early.
        const auto signOut = qScopeGuard([] { UserManager::instance()->logout(); });
        UserManager::instance()->setLoginInfo(QStringLiteral("tk"),
                                              {{QStringLiteral("nickname"), QStringLiteral("Ann")},
                                               {QStringLiteral("email"), QStringLiteral("ann@example.org")},
                                               {QStringLiteral("createdAt"), QStringLiteral("2024-03-05T10:20:30Z")}},
                                              QString());
        ShownPage onScreen(QSize(1000, 760));
        QVERIFY(QTest::qWaitForWindowExposed(&onScreen.host));
        SettingsPage* page = onScreen.page;
        AccountSection* account = page->accountSection();
        MusicSourceSection* source = page->musicSourceSection();

        // The session learns of a membership after the page was built.
        UserManager::instance()->updateVipStatus(true, QStringLiteral("2099-12-31 00:00:00"));
        // The page was built before the membership was known, so this line can be right only if it
        // follows the session. Of "2099-12-31 00:00:00" only the date is shown.
        QCOMPARE(account->membership()->text(),
                 text("vipStatusActive") + QStringLiteral(" · ") + text("vipStatusExpires").arg("2099-12-31"));
        // A verification the user started and that said something.
        replaceText(source->addressField(), QStringLiteral("ftp://example.org"));
        QTest::mouseClick(source->verifyButton(), Qt::LeftButton);
        // An ftp address is refused on the spot, without a request to wait for. This leaves a
        // message on the line that the language switches below have to translate and bring back.
        QCOMPARE(source->statusLine()->text(), text("musicSourceInvalid"));

        // Takes a snapshot of the texts, of the membership line's x and of the caption widths.
        // Positions are included because longer English captions could push the column aside and
        // leave it there after the switch back.
        const auto shown = [&] {
            QStringList out{account->nickname()->text(), account->email()->text(), account->membership()->text(),
                            account->registered()->text(), source->statusLine()->text()};
            out << QString::number(account->membership()->mapTo(page, QPoint(0, 0)).x());
            for (QLabel* caption : account->captions())
                out << QString::number(caption->width());
            return out;
        };
        const QStringList before = shown();
        // The captions share the width of the widest in the font they show.
        int widest = 0;
        // The expected width is worked out from the fonts in use: if the widest caption needs 60
        // px, each caption is 72 px wide. Equal widths keep the values beside them in one column.
        for (QLabel* caption : account->captions())
            widest = std::max(widest, QFontMetrics(caption->font()).horizontalAdvance(caption->text()));
        for (QLabel* caption : account->captions())
            QCOMPARE(caption->width(), widest + 12);

        QComboBox* combo = page->generalCard()->languageCombo();
        choose(combo, 2);
        QCOMPARE(account->membership()->text(),
                 text("vipStatusActive") + QStringLiteral(" · ") + text("vipStatusExpires").arg("2099-12-31"));
        // The message is compared in English too, so a line that simply kept its first text would
        // fail before the round trip ends.
        QCOMPARE(source->statusLine()->text(), text("musicSourceInvalid"));
        choose(combo, 0);
        QCOMPARE(shown(), before);
    }

    // The language combo shows its whole item in each language, also after
    // a switch lengthened the items.
    void languageComboShowsItsWholeItem()
    {
        ShownPage onScreen(QSize(900, 700));
        QVERIFY(QTest::qWaitForWindowExposed(&onScreen.host));
        SettingsPage* page = onScreen.page;
        QComboBox* combo = page->generalCard()->languageCombo();
        // Starts away from item 0, the one shown at first, so each of the three steps is a real
        // change and the last one returns to Chinese.
        for (int index : {1, 2, 0}) {
            choose(combo, index);
            // The layout catches up through the event loop after the items change, so the width is
            // polled before the text is measured.
            QTRY_VERIFY(combo->width() >= combo->sizeHint().width());
            // The style tells how much of the combo is left for text once frame and arrow are
            // taken off. Comparing with the combo's full width would miss a text cut off at the
            // arrow.
            QStyleOptionComboBox option;
            option.initFrom(combo);
            option.currentText = combo->currentText();
            const QRect field = combo->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                               QStyle::SC_ComboBoxEditField, combo);
            const int needed = QFontMetrics(combo->font()).horizontalAdvance(combo->currentText());
            QVERIFY2(field.width() >= needed, qPrintable(QStringLiteral("\"%1\": %2 px of text in %3 px")
                                                             .arg(combo->currentText())
                                                             .arg(needed)
                                                             .arg(field.width())));
        }
    }

    // The verify button looks like the live main action of its row in both
    // looks: filled with a colour that stands out from the card, its text
    // readable on it, and unlike its own disabled look.
    void verifyButtonLooksLive_data() { addBothLooks(); }
    void verifyButtonLooksLive()
    {
        QFETCH(bool, dark);
        ShownPage onScreen(QSize(900, 700), dark ? Theme::ThemeMode::Dark : Theme::ThemeMode::Light);
        QVERIFY(QTest::qWaitForWindowExposed(&onScreen.host));
        QWidget& host = onScreen.host;
        SettingsPage* page = onScreen.page;
        QPushButton* verify = page->musicSourceSection()->verifyButton();
        QVERIFY(verify->isEnabled());
        // Positions in the picture come from the widgets' geometry, so the layout has to be at
        // rest before they are used. The button must also be scrolled into view, because grab()
        // shows only what the viewport shows.
        QVERIFY(LayoutSettle::wait(&host));
        page->findChild<QScrollArea*>(QStringLiteral("settingsScroll"))->ensureWidgetVisible(verify);
        // Takes a new picture on each call, since the button's look changes between calls. The
        // point is 6 px in from the left at half height, on the fill and beside the text.
        const auto fillOf = [&] {
            const QImage shot = host.grab().toImage();
            const QPoint at = verify->mapTo(&host, QPoint(6, verify->height() / 2));
            return shot.pixelColor(at);
        };
        const QImage shot = host.grab().toImage();
        // 6 px above the button lies the card it stands on, in the same picture.
        const QColor card = shot.pixelColor(verify->mapTo(&host, QPoint(verify->width() / 2, -6)));
        const QColor fill = fillOf();
        QVERIFY2(ColourContrast::ratio(fill, card) >= 2.0,
                 qPrintable(QStringLiteral("fill %1 on card %2").arg(fill.name(), card.name())));
        QVERIFY2(fill.hsvSaturation() >= 90, qPrintable(fill.name()));
        // Antialiased letters blend with the fill along their edges, so most text pixels have less
        // contrast than the text colour itself. The strongest pixel stands for the text; 1.0 is
        // the ratio of a colour with itself. The margins keep the button's border from being
        // counted.
        double strongest = 1.0;
        const QRect face(verify->mapTo(&host, QPoint(0, 0)), verify->size());
        for (int y = face.top() + 4; y < face.bottom() - 4; ++y) {
            for (int x = face.left() + 10; x < face.right() - 10; ++x)
                strongest = std::max(strongest, ColourContrast::ratio(fill, shot.pixelColor(x, y)));
        }
        QVERIFY2(strongest >= 4.5, qPrintable(QString::number(strongest)));
        // The same point is sampled again in the disabled look, and the two fills must differ by a
        // ratio of 1.5.
        verify->setEnabled(false);
        const QColor disabled = fillOf();
        QVERIFY2(ColourContrast::ratio(fill, disabled) >= 1.5,
                 qPrintable(QStringLiteral("enabled %1, disabled %2").arg(fill.name(), disabled.name())));
        verify->setEnabled(true);
    }

    // "检查更新" reads on its gradient in both looks: its text stands out
    // (4.5:1) from either end of the fill.
    void updateButtonReads_data() { addBothLooks(); }
    void updateButtonReads()
    {
        QFETCH(bool, dark);
        ShownPage onScreen(QSize(900, 700), dark ? Theme::ThemeMode::Dark : Theme::ThemeMode::Light);
        QVERIFY(QTest::qWaitForWindowExposed(&onScreen.host));
        QWidget& host = onScreen.host;
        SettingsPage* page = onScreen.page;
        // The button is on the About tab, so that tab has to be current before the button can be
        // scrolled to and grabbed.
        page->setActiveSettingsTab(SettingsPage::AboutTab);
        QPushButton* update = page->aboutCard()->updateButton();
        page->findChild<QScrollArea*>(QStringLiteral("settingsScroll"))->ensureWidgetVisible(update);
        QTRY_VERIFY(update->isVisible());
        const QImage shot = host.grab().toImage();
        const QRect face(update->mapTo(&host, QPoint(0, 0)), update->size());
        const QFontMetrics metrics(update->font());
        // The text rectangle from the font metrics starts at the baseline, not at the button.
        // Moving its centre onto the button's centre gives the area where the text is drawn.
        const QRect textArea = metrics.boundingRect(update->text()).translated(
            face.center() - metrics.boundingRect(update->text()).center());
        // The fill is a gradient, so one sample would not do: the text must reach 4.5 against the
        // colour near the left end and against the one near the right end.
        for (const QPoint end : {QPoint(face.left() + 4, face.center().y()), QPoint(face.right() - 4, face.center().y())}) {
            const QColor fill = shot.pixelColor(end);
            const double ratio = ColourContrast::strongestIn(shot, textArea.intersected(face), fill);
            QVERIFY2(ratio >= 4.5, qPrintable(QStringLiteral("%1 on %2").arg(ratio).arg(fill.name())));
        }
    }

    // The assistant tab's hint gives the number of tools the catalogue has.
    void assistantHintCountsTheCatalogue_data()
    {
        QTest::addColumn<int>("language");
        QTest::newRow("Chinese") << int(I18n::ZhCN);
        QTest::newRow("English") << int(I18n::EnUS);
        QTest::newRow("Nya") << int(I18n::Nya);
    }
    void assistantHintCountsTheCatalogue()
    {
        QFETCH(int, language);
        I18n::instance()->setLanguage(static_cast<I18n::Language>(language));
        SettingsPage page(nullptr);
        page.retranslate();
        const QString hint = page.mcpCard()->hintLabel()->text();
        const qsizetype tools = McpToolRegistry::rows().size();
        QVERIFY(tools > 0);
        // The spaces around the number make it match as a whole: with 12 tools, 112 in the text
        // would not count. The checks below rule out an unfilled placeholder and the numbers one
        // below and one above.
        QVERIFY2(hint.contains(QStringLiteral(" %1 ").arg(tools)), qPrintable(hint));
        QVERIFY2(!hint.contains(QLatin1String("%1")), qPrintable(hint));
        for (qsizetype other : {tools - 1, tools + 1})
            QVERIFY(!hint.contains(QStringLiteral(" %1 ").arg(other)));
    }

    // ---- Appearance ----

    void lyricControlsStartAtTheDefaults()
    {
        Page p;
        QList<int> positions;
        QStringList labels;
        for (QSlider* slider : p.lyrics()->sliders())
            positions << slider->value();
        for (QLabel* label : p.lyrics()->valueLabels())
            labels << label->text();
        // Slider positions are whole percent. Most labels repeat them, but those at index 5 and 6
        // show a factor, so position 100 reads ×1.00. Other tests address the sliders by these
        // indexes.
        QCOMPARE(positions, (QList<int>{100, 100, 35, 97, 100, 100, 100, 100, 100, 68}));
        QCOMPARE(labels, (QStringList{"100%", "100%", "35%", "97%", "100%", "×1.00", "×1.00", "100%", "100%", "68%"}));
        for (ToggleSwitch* toggle : p.lyrics()->switches())
            QVERIFY(toggle->isChecked());
        for (QSlider* slider : p.lyrics()->sliders())
            QVERIFY(slider->isEnabled());
    }

    // Turning the wheel over the lyric sliders while reading down the page
    // scrolls the page and leaves the settings alone.
    void wheelOverTheLyricSlidersScrollsThePage()
    {
        // The filter must be on the application to see wheel events before the slider does. The
        // guard deletes it, which also takes it off the application, so later tests run without
        // it.
        auto* filter = new VeskSmoothScrollFilter(qApp);
        qApp->installEventFilter(filter);
        const auto remove = qScopeGuard([filter] { delete filter; });
        Page p(QSize(900, 500));
        p.page.setActiveSettingsTab(SettingsPage::AppearanceTab);
        QScrollBar* bar = p.page.scrollArea()->verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 200);
        QSlider* fontSize = p.lyrics()->sliders().at(0);
        QVERIFY(!fontSize->hasFocus());
        const double scale = LyricEffectSettings::instance()->fontScale();

        // Three notches of -120, one standard step each, go straight to the slider, as if the
        // pointer rested on it. Its centre is used both as local and as global position, so the
        // two agree.
        for (int notch = 0; notch < 3; ++notch) {
            const QPointF at(fontSize->width() / 2.0, fontSize->height() / 2.0);
            QWheelEvent wheel(at, fontSize->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
            QApplication::sendEvent(fontSize, &wheel);
        }
        // The page scrolls smoothly over time, so its position is polled. After that neither the
        // slider nor the setting behind it may have moved.
        QTRY_VERIFY(bar->value() > 100);
        QCOMPARE(fontSize->value(), 100);
        QCOMPARE(LyricEffectSettings::instance()->fontScale(), scale);
    }

    void lyricSwitchesGreyOutTheirSliders()
    {
        Page p;
        const QList<QSlider*> sliders = p.lyrics()->sliders();
        const QList<ToggleSwitch*> switches = p.lyrics()->switches();
        QSlider* blur = sliders.at(4);
        blur->setFocus();
        // One key step is one percent: 100 becomes 99, stored as 0.99.
        QTest::keyClick(blur, Qt::Key_Left);
        QCOMPARE(LyricEffectSettings::instance()->blurStrength(), 0.99);

        QTest::mouseClick(switches.at(0), Qt::LeftButton); // distance blur
        QVERIFY(!LyricEffectSettings::instance()->distanceBlur());
        QVERIFY(!blur->isEnabled());
        // Switching the effect off disables the slider but keeps its value, so the user's setting
        // is still there when the effect is switched on again.
        QCOMPARE(blur->value(), 99);

        QTest::mouseClick(switches.at(4), Qt::LeftButton); // background
        QVERIFY(!LyricEffectSettings::instance()->backgroundEnabled());
        // The background switch governs sliders 7, 8 and 9. Slider 4 is missing from both lists
        // because the distance blur switch has already disabled it.
        for (int i : {7, 8, 9})
            QVERIFY(!sliders.at(i)->isEnabled());
        for (int i : {0, 1, 2, 3, 5, 6})
            QVERIFY(sliders.at(i)->isEnabled());
    }

    void lyricResetRestoresWithoutSecondRoundOfSetters()
    {
        Page p;
        LyricEffectSettings* settings = LyricEffectSettings::instance();
        QSlider* spring = p.lyrics()->sliders().at(5);
        spring->setFocus();
        // A page step is ten percent: 100 becomes 110, shown as ×1.10.
        QTest::keyClick(spring, Qt::Key_PageUp);
        QCOMPARE(p.lyrics()->valueLabels().at(5)->text(), QStringLiteral("×1.10"));
        QTest::mouseClick(p.lyrics()->switches().at(1), Qt::LeftButton); // word sweep
        QVERIFY(!settings->wordSweep());

        QSignalSpy layout(settings, &LyricEffectSettings::layoutChanged);
        QSignalSpy effects(settings, &LyricEffectSettings::effectsChanged);
        QSignalSpy background(settings, &LyricEffectSettings::backgroundChanged);
        QTest::mouseClick(p.lyrics()->resetButton(), Qt::LeftButton);
        // Each group of settings is announced once. If the sliders and switches, moved back by the
        // reset, called the setters again, the counts would be higher.
        QCOMPARE(layout.count(), 1);
        QCOMPARE(effects.count(), 1);
        QCOMPARE(background.count(), 1);
        QCOMPARE(spring->value(), 100);
        QCOMPARE(p.lyrics()->valueLabels().at(5)->text(), QStringLiteral("×1.00"));
        QVERIFY(p.lyrics()->switches().at(1)->isChecked());
    }

    void themeComboAndThemeManagerFollowEachOther()
    {
        Page p;
        QComboBox* combo = p.page.appearanceCard()->themeCombo();
        // The items stand in the order System, Dark, Light, so index 0 matches the mode set by
        // init().
        QCOMPARE(combo->currentIndex(), 0);
        choose(combo, 1);
        QCOMPARE(Theme::ThemeManager::instance()->currentMode(), Theme::ThemeMode::Dark);
        choose(combo, 2);
        QCOMPARE(Theme::ThemeManager::instance()->currentMode(), Theme::ThemeMode::Light);

        // Changed elsewhere (the assistant's set_theme_mode): the box follows.
        QSignalSpy activated(combo, &QComboBox::activated);
        // The box has to follow without activated(). If it reported a choice here, a change made
        // elsewhere would be treated as one by the user and sent back to the theme manager.
        Theme::ThemeManager::instance()->setMode(Theme::ThemeMode::Dark);
        QCOMPARE(combo->currentIndex(), 1);
        QCOMPARE(combo->currentText(), text("themeDark"));
        Theme::ThemeManager::instance()->setMode(Theme::ThemeMode::System);
        QCOMPARE(combo->currentIndex(), 0);
        QCOMPARE(activated.count(), 0);
    }

    void liquidGlassSwitchFollowsChangesMadeElsewhere()
    {
        Page p;
        ToggleSwitch* toggle = p.page.appearanceCard()->liquidGlassToggle();
        QCOMPARE(toggle->objectName(), QStringLiteral("liquidGlassToggle"));
        QCOMPARE(toggle->accessibleName(), text("liquidGlass"));
        QSignalSpy toggled(toggle, &ToggleSwitch::toggled);
        QSignalSpy changed(AppearanceSettings::instance(), &AppearanceSettings::liquidGlassChanged);

        AppearanceSettings::instance()->setLiquidGlassEnabled(true);
        QVERIFY(toggle->isChecked());
        // The switch moves silently, so the outside change is announced once and is not echoed by
        // the switch. The user's click below then adds exactly one more change.
        QCOMPARE(toggled.count(), 0);
        QCOMPARE(changed.count(), 1);

        QTest::mouseClick(toggle, Qt::LeftButton);
        QVERIFY(!AppearanceSettings::instance()->liquidGlassEnabled());
        QCOMPARE(changed.count(), 2);
    }

    void backdropKindsAndVisibility()
    {
        Page p;
        BackdropSection* b = p.backdrop();
        ShellBackdropSettings* settings = ShellBackdropSettings::instance();
        QCOMPARE(b->pathLabel()->text(), text("shellBackdropUsingDefault"));
        // isHidden() is used instead of isVisible() because Appearance is not the current tab: its
        // rows count as invisible there even when they are meant to show.
        QVERIFY(!b->imageRow()->isHidden());
        QVERIFY(b->colorRow()->isHidden());
        QVERIFY(!b->resetImageButton()->isEnabled());

        choose(b->combo(), 1);
        // The kind can be chosen before any file is: the label then says that there is no custom
        // image, and reset becomes available as the way back.
        QCOMPARE(settings->kind(), ShellBackdropSettings::CustomImage);
        QCOMPARE(b->pathLabel()->text(), text("shellBackdropNoCustomImage"));
        QVERIFY(b->resetImageButton()->isEnabled());

        choose(b->combo(), 2);
        QCOMPARE(settings->kind(), ShellBackdropSettings::SolidColor);
        QVERIFY(b->imageRow()->isHidden());
        QVERIFY(b->pathLabel()->isHidden());
        QVERIFY(!b->colorRow()->isHidden());
        QVERIFY(b->swatch()->styleSheet().contains(QStringLiteral("background: #1a1a22;")));

        int asked = 0;
        QColor answer;
        // The pickers replace the system dialogs, which would block the test. The lambda refers to
        // `answer`, so changing that variable decides what the next click returns.
        BackdropSection::Pickers pickers;
        pickers.color = [&](QWidget*, const QColor& initial, const QString& title) {
            ++asked;
            // QCOMPARE leaves its function with a plain return on failure, which does not compile
            // in a lambda that returns a colour. The inner lambda returns nothing, so the checks
            // can be made there.
            [&] {
                QCOMPARE(initial, QColor(QStringLiteral("#1a1a22")));
                QCOMPARE(title, text("shellBackdropPickColor"));
            }();
            return answer;
        };
        b->setPickers(pickers);
        QTest::mouseClick(b->pickColorButton(), Qt::LeftButton); // cancelled
        QCOMPARE(asked, 1);
        // `answer` is still an invalid QColor, which is how a cancelled dialog reports itself, so
        // the old colour stays.
        QCOMPARE(settings->solidColor(), QColor(QStringLiteral("#1a1a22")));
        answer = QColor(10, 200, 30);
        QTest::mouseClick(b->pickColorButton(), Qt::LeftButton);
        QCOMPARE(settings->solidColor(), answer);
        // The swatch shows the picked colour in hex: 10, 200, 30 is #0ac81e. The whole sheet is
        // compared, so a change to the border has to be made here too.
        QCOMPARE(b->swatch()->styleSheet(),
                 QStringLiteral("#settingsColorSwatch { background: #0ac81e; border: 1px solid "
                                "rgba(255,255,255,0.2); border-radius: 6px; }"));
    }

    void backdropImagePickChecksTheFile()
    {
        QTemporaryDir dir;
        const QByteArray png = pngBytes(640, 480);
        const QString good = dir.filePath(QStringLiteral("good.png"));
        const QString truncated = dir.filePath(QStringLiteral("truncated.png"));
        const QString notImage = dir.filePath(QStringLiteral("notes.jpg"));
        QVERIFY(TestFiles::write(good, png));
        // 80 bytes reach past the PNG signature and its header chunk, 8 + 25 bytes, so the size
        // can still be read while the pixels are incomplete. A check of the header alone would
        // accept this file.
        QVERIFY(TestFiles::write(truncated, png.left(80)));
        // The name ends in .jpg but the content is plain text, so the file name must not decide
        // either.
        QVERIFY(TestFiles::write(notImage, "just text, not a picture"));

        Page p;
        BackdropSection* b = p.backdrop();
        ShellBackdropSettings* settings = ShellBackdropSettings::instance();
        QString next;
        QString filter;
        BackdropSection::Pickers pickers;
        pickers.imageFile = [&](QWidget*, const QString&, const QString& f) {
            filter = f;
            return next;
        };
        b->setPickers(pickers);

        // A refused file leaves both the setting and the combo as they were and shows a toast, so
        // after two bad files the same text is found twice.
        for (const QString& bad : {truncated, notImage}) {
            next = bad;
            QTest::mouseClick(b->pickImageButton(), Qt::LeftButton);
            QCOMPARE(settings->kind(), ShellBackdropSettings::DefaultImage);
            QCOMPARE(b->combo()->currentIndex(), 0);
        }
        QCOMPARE(filter, QStringLiteral("Images (*.png *.jpg *.jpeg *.bmp *.webp)"));
        QCOMPARE(toasts(&p.page).count(text("shellBackdropImageInvalid")), 2);

        next = good;
        QTest::mouseClick(b->pickImageButton(), Qt::LeftButton);
        QCOMPARE(settings->kind(), ShellBackdropSettings::CustomImage);
        QCOMPARE(settings->customImagePath(), good);
        QCOMPARE(b->combo()->currentIndex(), 1);
        QCOMPARE(b->pathLabel()->text(), text("shellBackdropCurrentFile") + QStringLiteral(": ") + good);

        next = truncated; // a damaged file later keeps the picked one
        QTest::mouseClick(b->pickImageButton(), Qt::LeftButton);
        QCOMPARE(settings->customImagePath(), good);
        next.clear(); // cancelled
        QTest::mouseClick(b->pickImageButton(), Qt::LeftButton);
        QCOMPARE(settings->customImagePath(), good);

        QTest::mouseClick(b->resetImageButton(), Qt::LeftButton);
        QCOMPARE(settings->kind(), ShellBackdropSettings::DefaultImage);
        // The reset also forgets the file, so choosing the custom kind later does not bring the
        // old picture back.
        QVERIFY(settings->customImagePath().isEmpty());
        QCOMPARE(b->combo()->currentIndex(), 0);
        QCOMPARE(b->pathLabel()->text(), text("shellBackdropUsingDefault"));
    }

    void cardsFollowTheThemeMode()
    {
        Page p;
        // Dark comes twice, so the way back from light is covered as well as the first switch.
        for (bool dark : {true, false, true}) {
            Theme::ThemeManager::instance()->setMode(dark ? Theme::ThemeMode::Dark : Theme::ThemeMode::Light);
            // The look is on the scroll bars; the scroll areas' own sheets stay
            // as they are, so a switch does not restyle the page inside them.
            for (QScrollArea* area : {p.page.scrollArea(), p.page.tabScroller()}) {
                QCOMPARE(area->verticalScrollBar()->styleSheet(), SettingsPage::scrollbarStyleSheet(dark));
                QCOMPARE(area->horizontalScrollBar()->styleSheet(), SettingsPage::scrollbarStyleSheet(dark));
                QVERIFY(!area->styleSheet().contains(QStringLiteral("QScrollBar")));
            }
            QVERIFY(p.page.scrollArea()->verticalScrollBar()->styleSheet().contains(dark ? "184,70)" : "184,82)"));
            for (int tab = 0; tab < SettingsPage::kTabCount; ++tab) {
                p.page.setActiveSettingsTab(tab);
                auto* card = qobject_cast<GlassWidget*>(p.page.stack()->currentWidget());
                QVERIFY(card);
                QTRY_VERIFY(card->height() > 40);
                // The grey under the card has lightness 128, between the limits 100 and 190. A
                // card that paints nothing would therefore fail in both looks instead of passing
                // in one.
                QImage image(card->size(), QImage::Format_ARGB32_Premultiplied);
                image.fill(QColor(128, 128, 128));
                card->render(&image);
                // Sampled near the top edge in the middle of the card, where the same spot can be
                // used on all tabs.
                const int l = lightness(image, card->width() / 2, 8);
                QVERIFY2(dark ? l < 100 : l > 190, qPrintable(QStringLiteral("tab %1 lightness %2").arg(tab).arg(l)));
            }
        }
    }

    // ---- Shortcuts and microphone sync ----

    void shortcutConflictsAreRefused()
    {
        Page p;
        AppShortcuts* shortcuts = AppShortcuts::instance();
        QSignalSpy changed(shortcuts, &AppShortcuts::shortcutsChanged);
        ShortcutCaptureButton* next = p.shortcuts()->editor(AppShortcuts::NextTrack);
        ShortcutCaptureButton* play = p.shortcuts()->editor(AppShortcuts::PlayPause);

        capture(next, Qt::Key_P, Qt::ControlModifier);
        // Ctrl+P belongs to PlayPause by default. The refusal must leave the stored sequence
        // alone, put the old one back on the button and name the keys in a toast.
        QCOMPARE(changed.count(), 0);
        QCOMPARE(shortcuts->sequence(AppShortcuts::NextTrack), QKeySequence(QStringLiteral("Ctrl+Alt+Right")));
        QCOMPARE(next->keySequence(), QKeySequence(QStringLiteral("Ctrl+Alt+Right")));
        QVERIFY(toasts(&p.page).contains(text("shortcutConflict").arg(native("Ctrl+P"))));

        // The sequence an action already has: nothing is sent.
        capture(play, Qt::Key_P, Qt::ControlModifier);
        QCOMPARE(changed.count(), 0);

        // Two cleared actions never conflict.
        capture(play, Qt::Key_Backspace);
        capture(next, Qt::Key_Delete);
        // Both actions now have an empty sequence. If empty sequences were compared like others,
        // clearing the second would have been refused.
        QCOMPARE(changed.count(), 2);
        QVERIFY(shortcuts->sequence(AppShortcuts::PlayPause).isEmpty());
        QVERIFY(shortcuts->sequence(AppShortcuts::NextTrack).isEmpty());
        QCOMPARE(play->text(), text("shortcutNotSet"));

        // A reset into a sequence another action holds is refused as well.
        capture(next, Qt::Key_P, Qt::ControlModifier);
        // Ctrl+P is free since PlayPause was cleared, so the capture refused at the start of the
        // test now succeeds.
        QCOMPARE(shortcuts->sequence(AppShortcuts::NextTrack), QKeySequence(QStringLiteral("Ctrl+P")));
        const int toastsBefore = toasts(&p.page).size();
        QTest::mouseClick(p.shortcuts()->resetButton(AppShortcuts::PlayPause), Qt::LeftButton);
        // The default of PlayPause is Ctrl+P, which NextTrack now holds. The reset is refused like
        // a typed conflict: PlayPause stays empty and one more toast appears.
        QVERIFY(shortcuts->sequence(AppShortcuts::PlayPause).isEmpty());
        QVERIFY(play->keySequence().isEmpty());
        QCOMPARE(toasts(&p.page).size(), toastsBefore + 1);

        QTest::mouseClick(p.shortcuts()->resetAllButton(), Qt::LeftButton);
        // Resetting all at once works although NextTrack holds the default of PlayPause at that
        // moment. Setting and button are both compared for each row.
        for (AppShortcuts::Action action : ShortcutSettingsCard::rowOrder()) {
            QCOMPARE(shortcuts->sequence(action), AppShortcuts::defaultSequence(action));
            QCOMPARE(p.shortcuts()->editor(action)->keySequence(), AppShortcuts::defaultSequence(action));
        }
    }

    // Here the feature is missing: the hint says so and no more, and there is
    // no driver to offer.
    void micSyncSaysItIsNotSupported_data()
    {
        // The sentences are written out here instead of being fetched with text(), so a wrong or
        // longer text in the language tables is noticed.
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("hint");
        QTest::newRow("English") << int(I18n::EnUS) << QStringLiteral("Microphone sync is not supported on this platform.");
        QTest::newRow("Chinese") << int(I18n::ZhCN) << QStringLiteral("当前平台暂不支持麦克风同步。");
        QTest::newRow("Nya") << int(I18n::Nya) << QStringLiteral("这个平台还不支持麦克风同步喵~");
    }

    void micSyncSaysItIsNotSupported()
    {
        QFETCH(int, language);
        QFETCH(QString, hint);
        // Stored before the page is built, so that the hint is in this language from the start.
        QSettings().setValue(QStringLiteral("language"), language);
        Page p;
        MicSyncSection* mic = p.general()->micSync();
        // General has to be the current tab: on any other the button would be invisible anyway and
        // the checks below would prove nothing.
        p.page.setActiveSettingsTab(SettingsPage::GeneralTab);
        QCOMPARE(mic->hint()->text(), hint);
        QVERIFY(!mic->installButton()->isVisible());
        // Setting the texts again must not bring the button back.
        p.page.retranslate();
        QVERIFY(!mic->installButton()->isVisible());
    }

    void micSyncHintNamesTheCurrentShortcut()
    {
        Page p;
        MicSyncSection* mic = p.general()->micSync();
        // Makes the section use the ordinary hint with its placeholders instead of the one for an
        // unsupported platform, so the device name and the shortcut can be checked here.
        mic->setHintKeySource([] { return QStringLiteral("micSyncHint"); });
        const QString device = MicSyncController::instance()->deviceName();
        QCOMPARE(mic->hint()->text(), text("micSyncHint").replace("%1", device).replace("%2", native("Ctrl+F2")));
        // The shortcut is changed on its own card while the page is open, and the hint on the
        // General card has to take over the new keys without being rebuilt.
        capture(p.shortcuts()->editor(AppShortcuts::MicSync), Qt::Key_F6, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(mic->hint()->text(),
                 text("micSyncHint").replace("%1", device).replace("%2", native("Ctrl+Shift+F6")));
    }

    void micSyncSwitchReturnsOffWithTheControllersMessage()
    {
        Page p;
        MicSyncSection* mic = p.general()->micSync();
        // The test depends on a platform without the feature; where it is supported, switching on
        // need not fail.
        QVERIFY(!MicSyncController::isSupported());
        QSignalSpy failed(MicSyncController::instance(), &MicSyncController::failed);
        QTest::mouseClick(mic->toggle(), Qt::LeftButton);
        // The controller refuses within the click, so nothing is polled. The switch goes back by
        // itself, and the toast repeats the message that the signal carried.
        QCOMPARE(failed.count(), 1);
        QVERIFY(!mic->toggle()->isChecked());
        QVERIFY(!MicSyncController::instance()->isEnabled());
        QVERIFY(toasts(&p.page).contains(failed.at(0).at(0).toString()));
    }

    // ---- About ----

    void aboutCardLinksAndUpdateButton()
    {
        // The public links, not the test runner's stand-in for outside hosts.
        const QByteArray outside = qgetenv("VESK_OUTSIDE_HOSTS");
        qunsetenv("VESK_OUTSIDE_HOSTS");
        // Puts the variable back even when a check fails, because the tests share one process
        // environment.
        auto restore = qScopeGuard([outside] { qputenv("VESK_OUTSIDE_HOSTS", outside); });
        Page p;
        AboutSettingsCard* about = p.page.aboutCard();
        QCOMPARE(about->versionLabel()->text(), I18n::instance()->version() + QStringLiteral(": 2026.1124.74"));
        QVERIFY(about->systemLabel()->text().startsWith(I18n::instance()->system() + QStringLiteral(": ")));
        // Takes the addresses that would be opened in a browser, so the clicks can be checked by
        // order and content without leaving the test.
        BrowserUrlRecorder browser;
        p.page.setActiveSettingsTab(SettingsPage::AboutTab);
        QTest::mouseClick(about->repositoryButton(), Qt::LeftButton);
        QTest::mouseClick(about->apiDocsButton(), Qt::LeftButton);
        QCOMPARE(browser.urls, (QList<QUrl>{AboutSettingsCard::repositoryUrl(), AboutSettingsCard::apiDocsUrl()}));
        QCOMPARE(browser.urls.at(0).scheme(), QStringLiteral("https"));

        QSignalSpy update(&p.page, &SettingsPage::checkForUpdatesRequested);
        QTest::mouseClick(about->updateButton(), Qt::LeftButton);
        // The button asks for the check through a signal of the page; the test looks at no more
        // than that one signal.
        QCOMPARE(update.count(), 1);
    }

    // ---- assistant server ----

    void copiedClientConfig_data()
    {
        QTest::addColumn<QString>("typedToken");
        QTest::addColumn<QString>("authorization");
        // A token of blanks counts as none, and blanks around a real token are dropped before it
        // goes into the header.
        QTest::newRow("no token") << QString() << QString();
        QTest::newRow("blank token") << QStringLiteral("   ") << QString();
        QTest::newRow("token trimmed") << QStringLiteral("  s3cret  ") << QStringLiteral("Bearer s3cret");
    }

    void copiedClientConfig()
    {
        QFETCH(QString, typedToken);
        QFETCH(QString, authorization);
        Page p;
        McpSettingsCard* mcp = p.mcp();
        // Shortens the time the confirmation stays, so its disappearance can be awaited at the end
        // of the test.
        mcp->setCopyFeedbackMs(50);
        // setText() does not finish an edit, so the store keeps its port while the copied text has
        // to use the one in the field.
        mcp->portEdit()->setText(QStringLiteral("9123")); // typed, not applied
        mcp->tokenEdit()->setText(typedToken);
        QTest::mouseClick(mcp->copyButton(), Qt::LeftButton);

        const QJsonObject root = QJsonDocument::fromJson(QGuiApplication::clipboard()->text().toUtf8()).object();
        const QJsonObject server = root.value("mcpServers").toObject().value("vezorivev").toObject();
        QCOMPARE(server.value("url").toString(), QStringLiteral("http://127.0.0.1:9123/mcp"));
        // Without a token the "headers" key must be missing altogether, not present with an empty
        // value.
        QCOMPARE(server.contains("headers"), !authorization.isEmpty());
        QCOMPARE(server.value("headers").toObject().value("Authorization").toString(), authorization);
        // A line break followed by four spaces shows that the JSON is indented for reading and not
        // written on one line.
        QVERIFY(QGuiApplication::clipboard()->text().contains(QStringLiteral("\n    ")));
        QCOMPARE(mcp->copyFeedback()->text(), text("mcpCopied"));
        QTRY_VERIFY(mcp->copyFeedback()->text().isEmpty());
    }

    void generateStoresAllFourKeysOnce()
    {
        Page p;
        McpSettingsCard* mcp = p.mcp();
        QSignalSpy changed(&p.page, &SettingsPage::mcpSettingsChanged);
        QTest::mouseClick(mcp->generateButton(), Qt::LeftButton);
        QCOMPARE(changed.count(), 1);
        const QString token = mcp->tokenEdit()->text();
        // The usual text form of a UUID without braces: 32 hex digits and 4 dashes make 36
        // characters.
        QCOMPARE(token.size(), 36);
        QCOMPARE(token.count(QLatin1Char('-')), 4);
        const QSettings settings;
        QCOMPARE(settings.value("mcp/token").toString(), token);
        // Generating a token saves the whole group, so the other three keys are written with their
        // defaults although nobody touched them. The page reports this as one change, not four.
        QCOMPARE(settings.value("mcp/enabled").toBool(), false);
        QCOMPARE(settings.value("mcp/port").toInt(), 7788);
        QCOMPARE(settings.value("mcp/allowRemote").toBool(), false);

        QTest::mouseClick(mcp->enableToggle(), Qt::LeftButton);
        QCOMPARE(changed.count(), 2);
        QCOMPARE(QSettings().value("mcp/enabled").toBool(), true);
    }

    void statusLine_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("server"); // none, running, portTaken
        QTest::addColumn<QString>("expected"); // stopped, running, error
        // The user's switch comes first: while it is off the line says stopped, whether the server
        // runs or has failed. Only with the switch on does the state of the server count.
        QTest::newRow("off, running") << false << "running" << "stopped";
        QTest::newRow("on, no server") << true << "none" << "stopped";
        QTest::newRow("on, running") << true << "running" << "running";
        QTest::newRow("on, port taken") << true << "portTaken" << "error";
        QTest::newRow("off, port taken") << false << "portTaken" << "stopped";
    }

    void statusLine()
    {
        QFETCH(bool, enabled);
        QFETCH(QString, server);
        QFETCH(QString, expected);
        QSettings().setValue("mcp/enabled", enabled);
        Page p;
        McpServer mcpServer;
        QTcpServer squatter;
        if (server == QLatin1String("running")) {
            // Port 0 lets the system pick a free port, so the test cannot collide with another
            // program.
            QVERIFY(mcpServer.start(0, QString(), false));
        } else if (server == QLatin1String("portTaken")) {
            // The plain TCP server takes a port first, so starting the real one on that port has
            // to fail and leave an error text.
            QVERIFY(squatter.listen(QHostAddress::LocalHost, 0));
            QVERIFY(!mcpServer.start(squatter.serverPort(), QString(), false));
            QVERIFY(!mcpServer.errorString().isEmpty());
        }
        // Attached after it was started, so the line has to read the server's present state and
        // cannot wait for the next signal.
        if (server != QLatin1String("none"))
            p.page.attachMcpServer(&mcpServer);

        QString want = text("mcpStatusStopped");
        if (expected == QLatin1String("running"))
            want = text("mcpStatusRunning").arg(mcpServer.endpointUrl());
        else if (expected == QLatin1String("error"))
            want = text("mcpStatusError").arg(mcpServer.errorString());
        QCOMPARE(p.mcp()->statusLabel()->text(), want);

        if (server == QLatin1String("none"))
            return;
        // The line follows the server's later starts and stops.
        QVERIFY(mcpServer.start(0, QString(), false));
        // This holds for each start, also after the failed one: a successful start replaces the
        // error, and with the switch off the line still says stopped.
        QCOMPARE(p.mcp()->statusLabel()->text(),
                 enabled ? text("mcpStatusRunning").arg(mcpServer.endpointUrl()) : text("mcpStatusStopped"));
        mcpServer.stop();
        QCOMPARE(p.mcp()->statusLabel()->text(), text("mcpStatusStopped"));
        // Switching off shows "stopped" at once.
        if (enabled) {
            QVERIFY(mcpServer.start(0, QString(), false));
            QTest::mouseClick(p.mcp()->enableToggle(), Qt::LeftButton);
            // The server is still running at this point, so the line must follow the switch
            // without waiting for the server to stop.
            QCOMPARE(p.mcp()->statusLabel()->text(), text("mcpStatusStopped"));
        }
    }

    void incompletePortKeepsTheStoredPort_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::newRow("empty") << QString();
        // 80 is a number but lies below the lowest port accepted here, 1024, so the field treats
        // it as not finished, like an empty one.
        QTest::newRow("below 1024") << QStringLiteral("80");
    }

    void incompletePortKeepsTheStoredPort()
    {
        QFETCH(QString, typed);
        QSettings().setValue("mcp/port", 8123);
        Page p;
        McpSettingsCard* mcp = p.mcp();
        p.page.setActiveSettingsTab(SettingsPage::McpTab);
        QCOMPARE(mcp->portEdit()->text(), QStringLiteral("8123"));
        QSignalSpy changed(&p.page, &SettingsPage::mcpSettingsChanged);
        replaceText(mcp->portEdit(), typed);
        QCOMPARE(changed.count(), 0); // not a whole port: the edit is not finished

        QTest::mouseClick(mcp->copyButton(), Qt::LeftButton);
        // With no usable port in the field the copied address falls back to the stored 8123.
        QVERIFY(QGuiApplication::clipboard()->text().contains(QStringLiteral("http://127.0.0.1:8123/mcp")));

        // Apply saves even though the port was not finished, but it keeps the stored number and
        // writes it back into the field.
        QTest::mouseClick(mcp->applyButton(), Qt::LeftButton);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(QSettings().value("mcp/port").toInt(), 8123);
        QCOMPARE(mcp->portEdit()->text(), QStringLiteral("8123"));

        // A whole port is saved by Return alone; Apply is not needed for it.
        replaceText(mcp->portEdit(), QStringLiteral("9001"));
        QCOMPARE(changed.count(), 2);
        QCOMPARE(QSettings().value("mcp/port").toInt(), 9001);
    }

    void allowRemoteNeedsAToken()
    {
        Page p;
        McpSettingsCard* mcp = p.mcp();
        p.page.setActiveSettingsTab(SettingsPage::McpTab);
        QSignalSpy changed(&p.page, &SettingsPage::mcpSettingsChanged);
        // The tick is refused as long as there is no token: the box goes back, the key is not even
        // written and no change is reported.
        tick(mcp->allowRemoteBox());
        QVERIFY(!mcp->allowRemoteBox()->isChecked());
        QVERIFY(!QSettings().contains("mcp/allowRemote"));
        QCOMPARE(changed.count(), 0);
        QVERIFY(toasts(&p.page).contains(text("mcpAllowRemoteNeedsToken")));

        replaceText(mcp->tokenEdit(), QStringLiteral("  tok  "));
        // The token is trimmed before it is stored, so the blanks typed around it do not become
        // part of it.
        QCOMPARE(QSettings().value("mcp/token").toString(), QStringLiteral("tok"));
        tick(mcp->allowRemoteBox());
        QVERIFY(mcp->allowRemoteBox()->isChecked());
        QCOMPARE(QSettings().value("mcp/allowRemote").toBool(), true);

        replaceText(mcp->tokenEdit(), QString());
        // Removing the token takes remote access away with it, in the box and in the store, so the
        // rule holds whichever of the two changes last.
        QVERIFY(!mcp->allowRemoteBox()->isChecked());
        QCOMPARE(QSettings().value("mcp/allowRemote").toBool(), false);
        QCOMPARE(QSettings().value("mcp/token").toString(), QString());

        // A stored pair from elsewhere with remote access but no token shows unticked.
        QSettings().setValue("mcp/allowRemote", true);
        Page again;
        QVERIFY(!again.mcp()->allowRemoteBox()->isChecked());
    }

    void settingsFileStaysPrivateOnceItHoldsAToken()
    {
        const QString path = QSettings().fileName();
        // Writing and syncing one value makes sure that the file exists before its permissions are
        // changed.
        QSettings().setValue("themeMode", 0); // an existing file readable by others
        QSettings().sync();
        QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                                | QFileDevice::ReadOther));
        // 0644 lets group and others read. Checking it first proves that the 0600 below comes from
        // saving the token and was not there before.
        QCOMPARE(TestFiles::mode(path), 0644);

        Page p;
        QTest::mouseClick(p.mcp()->generateButton(), Qt::LeftButton);
        QCOMPARE(TestFiles::mode(path), 0600);
        // The token really is in this file, so the mode was checked on the right one.
        QVERIFY(TestFiles::read(path).contains(p.mcp()->tokenEdit()->text().toUtf8()));

        // A later save elsewhere replaces the file and keeps its mode.
        Theme::ThemeManager::instance()->setMode(Theme::ThemeMode::Dark);
        // Written through plain QSettings, without the settings page, as other parts of the
        // program save their values.
        QSettings().setValue("language", 2);
        QSettings().sync();
        QCOMPARE(TestFiles::mode(path), 0600);
        QVERIFY(TestFiles::read(path).contains("language=2"));

        // A first save into a store that has no file yet.
        QVERIFY(QFile::remove(path));
        // There is no file whose mode could be kept now, so the save has to give the new one 0600
        // itself.
        QTest::mouseClick(p.mcp()->generateButton(), Qt::LeftButton);
        QCOMPARE(TestFiles::mode(path), 0600);
    }
};

QTEST_MAIN(TestSettingsPage)
#include "tst_settingspage.moc"
