/*
 * Runs the main window through its navigation entries and then a few further pages and panels,
 * collecting a line of text for each poor tool tip. Each data row picks a language, a theme and
 * whether a session is signed in before the window is created. The size of a plain tip shown for
 * the window itself is measured first, because every later tip is compared with it. After each
 * page has settled, the whole window is scanned, and the faults are judged together at the end, so
 * one run lists them all.
 */
#include "account/GeneralSettingsCard.h"
#include "account/SettingsPage.h"
#include "app/ThemeManager.h"
#include "i18n/I18n.h"
#include "i18n/I18nTables.h"
#include "playback/PlayerEngine.h"
#include "shell/MainWindow.h"
#include "shell/PageNavigator.h"
#include "shell/Sidebar.h"
#include "support/FakeDemoService.h"
#include "support/LayoutSettle.h"
#include "support/TestSession.h"
#include "support/TestWindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFontInfo>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QSettings>
#include <QStackedWidget>
#include <QTextDocumentFragment>
#include <QToolTip>
#include <QtTest>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

// The words a tool tip shows: a rich one is read as the label reads it.
QString shownWords(const QString& toolTip)
{
    // simplified() turns line breaks and runs of spaces into single spaces, so a tip that differs
    // from a label only in wrapping still compares equal.
    const QString words =
        Qt::mightBeRichText(toolTip) ? QTextDocumentFragment::fromHtml(toolTip).toPlainText() : toolTip;
    return words.simplified();
}

// What a control shows of its own: a label's or a button's text (the
// mnemonic mark left out).
QString ownText(QWidget* widget)
{
    QString text;
    // A label set to plain text shows its tags as characters, so its text is taken literally;
    // other formats are read as a tip would be. Widgets that are neither label nor button give an
    // empty string.
    if (auto* label = qobject_cast<QLabel*>(widget))
        text = label->textFormat() == Qt::PlainText ? label->text() : shownWords(label->text());
    else if (auto* button = qobject_cast<QAbstractButton*>(widget))
        text = button->text().remove(QLatin1Char('&'));
    return text.simplified();
}

// The tool tip window as it shows `widget`'s tip.
QWidget* shownToolTip(QWidget* widget)
{
    // The widget is passed along so that the tip appears as it would for that widget, including a
    // style sheet that changes its font.
    QToolTip::showText(widget->mapToGlobal(widget->rect().center()), widget->toolTip(), widget);
    for (QWidget* top : QApplication::topLevelWidgets()) {
        // QTipLabel is private to Qt, so it can only be recognised by class name. Qt owns the
        // returned widget: read what is needed from it before hiding the tip.
        if (top->inherits("QTipLabel") && top->isVisible())
            return top;
    }
    return nullptr;
}

} // namespace

// Every tool tip the main window holds says something its control does not
// already show, in plain words at the tool tips' own size.
class TestMainWindowTooltips : public QObject
{
    Q_OBJECT

    FakeDemoService m_demo;

    // The faults of the tool tips of the shown widgets under `root`.
    QStringList faultsUnder(QWidget* root, int normalPixels, const QString& where)
    {
        // A letter must follow the bracket or slash, so "<b>" and "</b>" match while "a < 3" does
        // not.
        static const QRegularExpression tag(QStringLiteral("<\\s*/?\\s*[a-zA-Z][^>]*>"));
        // Our own Chinese texts that English does not share.
        static const QSet<QString> chineseTexts = [] {
            // Built once for all scans. Texts that read the same in both tables are subtracted,
            // since in English they are no sign of a missed translation.
            const I18nTable zh = buildZhCNTable();
            const I18nTable en = buildEnUSTable();
            return QSet<QString>(zh.cbegin(), zh.cend()).subtract(QSet<QString>(en.cbegin(), en.cend()));
        }();
        QStringList faults;
        // findChildren() leaves out the root, so it is put in front. When the root is itself a
        // window, the isWindow() test below drops it again.
        QList<QWidget*> widgets = root->findChildren<QWidget*>();
        widgets.prepend(root);
        for (QWidget* widget : std::as_const(widgets)) {
            // isVisible() is false for a child of a hidden page, so only the page now showing is
            // judged.
            if (!widget->isVisible() || widget->toolTip().isEmpty() || widget->isWindow())
                continue;
            const QString words = shownWords(widget->toolTip());
            const QString name = QStringLiteral("%1 %2 \"%3\"")
                                     .arg(where, widget->objectName().isEmpty()
                                                     ? QString::fromLatin1(widget->metaObject()->className())
                                                     : widget->objectName(),
                                          words.left(40));
            // Markup the tip shows as characters, where the control itself
            // shows none (a name holding "<b>" is shown as it is by both).
            const QRegularExpressionMatch markup = tag.match(words);
            if (markup.hasMatch() && !ownText(widget).contains(markup.captured()))
                faults << name + QStringLiteral(": shows markup");
            if (I18n::instance()->language() == I18n::EnUS && chineseTexts.contains(words))
                faults << name + QStringLiteral(": not in the interface's language");
            // Only an exact repeat counts; a tip that adds a word passes. The empty test keeps a
            // control without text from matching a tip without words.
            if (!ownText(widget).isEmpty() && words == ownText(widget))
                faults << name + QStringLiteral(": repeats the control's text");
            if (QWidget* tip = shownToolTip(widget)) {
                const int pixels = QFontInfo(tip->font()).pixelSize();
                // One pixel of difference is allowed: with a normal size of 12, a tip at 13 passes
                // and one at 14 is a fault. Smaller tips are not reported.
                if (pixels > normalPixels + 1)
                    faults << name + QStringLiteral(": %1 px text (tool tips: %2 px)").arg(pixels).arg(normalPixels);
            } else {
                faults << name + QStringLiteral(": no tool tip shows");
            }
            QToolTip::hideText();
        }
        return faults;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // A failure here keeps Qt Test from running the test functions.
        QVERIFY(m_demo.listen(0));
        QVERIFY(TestWindow::prepare(m_demo.service()));
    }

    void tooltipsAddToWhatIsShown_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("signedIn");
        QTest::newRow("Chinese, dark, signed out") << int(I18n::ZhCN) << true << false;
        QTest::newRow("English, light, signed in") << int(I18n::EnUS) << false << true;
        QTest::newRow("Chinese, light, signed in") << int(I18n::ZhCN) << false << true;
    }

    void tooltipsAddToWhatIsShown()
    {
        QFETCH(int, language);
        QFETCH(bool, dark);
        QFETCH(bool, signedIn);
        TestSession::signIn(signedIn ? QStringLiteral("demo-token") : QString());
        I18n* i18n = I18n::instance();
        Theme::ThemeManager* theme = Theme::ThemeManager::instance();
        // The old language and theme are captured before either is changed, and the guard also
        // runs when a failed check returns early. The window is declared later, so it is destroyed
        // before they are put back.
        const auto restore = qScopeGuard([i18n, theme, before = i18n->language(), look = theme->currentMode()] {
            i18n->setLanguage(before);
            QSettings().remove(QStringLiteral("language"));
            theme->setMode(look);
        });
        theme->setMode(dark ? Theme::ThemeMode::Dark : Theme::ThemeMode::Light);
        std::unique_ptr<MainWindow> window = TestWindow::create();
        // Chosen on the settings page, as a user switches.
        QComboBox* languages = window->settingsPage()->generalCard()->languageCombo();
        const int target = languages->findData(language);
        // Each key press moves one entry, so going from index 0 to 2 takes two Down presses. The
        // loop ends only at the target, so the box must hold the language as item data.
        while (languages->currentIndex() != target)
            QTest::keyClick(languages, languages->currentIndex() < target ? Qt::Key_Down : Qt::Key_Up);
        QCOMPARE(i18n->language(), I18n::Language(language));
        window->resize(1200, 800);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // The playlists arrive after the window is up, and first() further down needs a list that
        // is not empty.
        if (signedIn)
            QTRY_VERIFY(!window->sidebar()->playlists().isEmpty());

        // The tool tips' own size in the window: a tip shown for the window.
        window->setToolTip(QStringLiteral("tip"));
        QWidget* plainTip = shownToolTip(window.get());
        QVERIFY(plainTip);
        const int normalPixels = QFontInfo(plainTip->font()).pixelSize();
        QToolTip::hideText();
        window->setToolTip(QString());

        QStringList faults;
        window->navigator()->setTimings(1, PageNavigator::kWatchdogMs);
        QStackedWidget* stack = window->pageStack();
        for (QPushButton* entry : window->sidebar()->findChildren<QPushButton*>(QStringLiteral("sbNavItem"))) {
            const QString key = entry->property("navKey").toString();
            if (!entry->isVisible())
                continue;
            QTest::mouseClick(entry, Qt::LeftButton);
            // Only the page asked for shows.
            QTRY_COMPARE(window->sidebar()->activeNav(), key);
            // Waiting for exactly one visible page keeps the outgoing page's tips from being
            // reported under this key. The stack's children also include its layout, hence the
            // isWidgetType() test before the cast.
            QTRY_VERIFY(std::count_if(stack->children().cbegin(), stack->children().cend(), [](QObject* o) {
                            return o->isWidgetType() && static_cast<QWidget*>(o)->isVisible();
                        }) == 1);
            QVERIFY(LayoutSettle::wait(window.get()));
            faults << faultsUnder(window.get(), normalPixels, key);
        }
        // The pages and panels reached from the others.
        const int playlistId = signedIn ? window->sidebar()->playlists().first().id : 1;
        // The entries run in this order and nothing is closed between them, so a later scan also
        // covers whatever an earlier entry left visible.
        const QList<std::pair<QString, std::function<void()>>> others{
            {QStringLiteral("playlist"), [&] { window->showPlaylistDetailPage(playlistId); }},
            {QStringLiteral("hot list"), [&] { window->showMusicListPage(true); }},
            {QStringLiteral("queue drawer"), [&] { window->showPlaylistDrawer(); }},
            {QStringLiteral("now playing"),
             [&] {
                 // A track whose names the page cuts: their tips hold the rest.
                 MusicInfo track;
                 track.id = 9001;
                 // The repeats give a title of 72 characters, an artist of 40 and an album of 36.
                 // The track is set before the page opens.
                 track.title = QStringLiteral("夜色中的海边有一座整夜亮着灯的小城（慢板演示版）").repeated(3);
                 track.artist = QStringLiteral("很长很长的演唱者名字").repeated(4);
                 track.album = QStringLiteral("很长很长的专辑名字").repeated(4);
                 window->engine()->setCurrentMusic(track);
                 window->openPlayerPage();
             }},
        };
        for (const auto& [where, open] : others) {
            open();
            QVERIFY(LayoutSettle::wait(window.get()));
            faults << faultsUnder(window.get(), normalPixels, where);
        }
        // Each fault names the place it was found, so this merges only equal lines from the same
        // place, such as rows sharing a tip; a sidebar fault stays once per page.
        faults.removeDuplicates();
        for (const QString& fault : std::as_const(faults))
            qWarning().noquote() << fault;
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }
};

// Supplies the main() with a QApplication, which the widgets need. The moc include after it is
// required because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestMainWindowTooltips)
#include "tst_mainwindow_tooltips.moc"
