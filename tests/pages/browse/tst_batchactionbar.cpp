/*
 * Exercises the bar that acts on selected songs in its three forms: a row of buttons, a single
 * button that opens a menu, and a compact button that only asks its owner for actions. A fresh,
 * shown bar is built for each test, which then sets mode, capabilities and count, clicks, and
 * checks signals, visibility and texts. Expected texts come from the same translations the bar
 * uses, so the language is set before the bar is built. The last test covers the entries of
 * HeaderActionMenu by themselves.
 */
#include "i18n/I18n.h"
#include "pages/browse/BatchActionBar.h"
#include "pages/browse/HeaderActionMenu.h"

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

QString textOf(const char* key)
{
    return I18n::instance()->tr(QString::fromLatin1(key));
}

// Fills the placeholder by plain replacement, so the result follows the current language and a
// text without %1 comes back unchanged.
QString withCount(const char* key, int n)
{
    return textOf(key).replace(QLatin1String("%1"), QString::number(n));
}

// Goes by visibility, because a closed menu may still be a child of the bar. Gives null when none
// is open.
HeaderActionMenu* openMenu(BatchActionBar* bar)
{
    const QList<HeaderActionMenu*> menus = bar->findChildren<HeaderActionMenu*>();
    for (HeaderActionMenu* m : menus) {
        if (m->isVisible())
            return m;
    }
    return nullptr;
}

QStringList entryTexts(const QMenu* menu)
{
    QStringList out;
    // Separators appear as "|", so one comparison covers both the order of the entries and where
    // they are divided.
    for (QAction* a : menu->actions())
        out.append(a->isSeparator() ? QStringLiteral("|") : a->text());
    return out;
}

} // namespace

class TestBatchActionBar : public QObject
{
    Q_OBJECT

    std::unique_ptr<BatchActionBar> m_bar;

private Q_SLOTS:
    void init()
    {
        // Set for every test, because one of them switches to Chinese and the language is shared
        // by the whole process.
        I18n::instance()->setLanguage(I18n::EnUS);
        m_bar = std::make_unique<BatchActionBar>();
        m_bar->resize(900, 40);
        m_bar->show();
        // Visibility checks and clicks need the bar to be on screen first.
        QVERIFY(QTest::qWaitForWindowExposed(m_bar.get()));
    }

    // Modes, overrides and open menus go with the bar, so nothing carries over to the next test.
    void cleanup() { m_bar.reset(); }

    void countEnablesActions()
    {
        QCOMPARE(m_bar->countLabel()->text(), withCount("batchSelected", 0));
        // A negative count is stored as 0, so the label and the disabled actions stay as they were
        // at the start.
        m_bar->setSelectedCount(-3);
        QCOMPARE(m_bar->selectedCount(), 0);
        QCOMPARE(m_bar->countLabel()->text(), withCount("batchSelected", 0));
        QVERIFY(!m_bar->addToQueueButton()->isEnabled());
        QVERIFY(m_bar->selectAllButton()->isEnabled());
        QVERIFY(m_bar->exitButton()->isEnabled());
        // The later click on the queue button relies on this: a disabled button would swallow it
        // and its spy would stay empty.
        m_bar->setSelectedCount(2);
        QCOMPARE(m_bar->countLabel()->text(), withCount("batchSelected", 2));
        QVERIFY(m_bar->addToQueueButton()->isEnabled());

        // Normal mode: one button per offered action, each emitting its signal.
        QVERIFY(!m_bar->actionsButton());
        QVERIFY(m_bar->addToQueueButton()->isVisible());
        QVERIFY(m_bar->downloadButton()->isVisible());
        // With no call to setCapabilities(), a new bar offers queue and download but not adding to
        // a playlist.
        QVERIFY(!m_bar->addToPlaylistButton()->isVisible());
        QSignalSpy queue(m_bar.get(), &BatchActionBar::addToQueueRequested);
        QSignalSpy all(m_bar.get(), &BatchActionBar::selectAllToggled);
        QSignalSpy exit(m_bar.get(), &BatchActionBar::exitRequested);
        QTest::mouseClick(m_bar->addToQueueButton(), Qt::LeftButton);
        QTest::mouseClick(m_bar->selectAllButton(), Qt::LeftButton);
        QTest::mouseClick(m_bar->exitButton(), Qt::LeftButton);
        QCOMPARE(queue.size(), 1);
        QCOMPARE(all.size(), 1);
        QCOMPARE(exit.size(), 1);
    }

    void actionMenu_data()
    {
        // The flags stand for add to playlist, add to queue, download, unfavorite and remove from
        // playlist, in the order setCapabilities() takes them.
        QTest::addColumn<QList<bool>>("offers");
        QTest::addColumn<QStringList>("entries");
        const QString sep = QStringLiteral("|");
        QTest::newRow("four without a separator")
            << QList<bool>{true, true, true, true, false}
            << QStringList{textOf("batchAddToPlaylist"), textOf("batchAddToQueue"), textOf("batchDownload"), textOf("batchUnfavorite")};
        QTest::newRow("remove only: no separator")
            << QList<bool>{false, false, false, false, true} << QStringList{textOf("batchRemoveFromPlaylist")};
        // The separator sets removal apart from the entries before it. Alone, or without removal,
        // there is nothing to divide.
        QTest::newRow("queue and remove: separator")
            << QList<bool>{false, true, false, false, true}
            << QStringList{textOf("batchAddToQueue"), sep, textOf("batchRemoveFromPlaylist")};
        QTest::newRow("nothing offered: no menu") << QList<bool>{false, false, false, false, false} << QStringList{};
    }

    void actionMenu()
    {
        QFETCH(QList<bool>, offers);
        QFETCH(QStringList, entries);
        m_bar->setActionMenuMode(true);
        m_bar->setCapabilities(offers[0], offers[1], offers[2], offers[3], offers[4]);
        QVERIFY(m_bar->actionsButton());
        QVERIFY(m_bar->actionsButton()->isVisible());
        QVERIFY(m_bar->selectAllButton()->isVisible());
        QVERIFY(m_bar->exitButton()->isVisible());
        QVERIFY(!m_bar->addToQueueButton()->isVisible());
        QCOMPARE(m_bar->actionsButton()->text(), textOf("batchActions"));

        // The click returns with the menu still open, so the bar has to show it without waiting
        // for a choice.
        QTest::mouseClick(m_bar->actionsButton(), Qt::LeftButton);
        HeaderActionMenu* menu = openMenu(m_bar.get());
        if (entries.isEmpty()) {
            QVERIFY(!menu);
            // With nothing to offer, no menu is created at all, not even a hidden one.
            QVERIFY(m_bar->findChildren<HeaderActionMenu*>().isEmpty());
            return;
        }
        QVERIFY(menu);
        QCOMPARE(entryTexts(menu), entries);
        for (QAction* a : menu->actions())
            QVERIFY(a->isSeparator() || !a->isEnabled()); // greyed at count 0
        // Closed before the second click, or openMenu() could return this greyed menu instead of
        // the new one.
        menu->close();

        // The count changes while no menu is open, and the next one has to show its entries
        // enabled.
        m_bar->setSelectedCount(3);
        QTest::mouseClick(m_bar->actionsButton(), Qt::LeftButton);
        menu = openMenu(m_bar.get());
        QVERIFY(menu);
        QSignalSpy remove(m_bar.get(), &BatchActionBar::removeFromPlaylistRequested);
        QSignalSpy queue(m_bar.get(), &BatchActionBar::addToQueueRequested);
        for (QAction* a : menu->actions()) {
            if (!a->isSeparator()) {
                QVERIFY(a->isEnabled());
                // Triggered directly, so the menu stays open and all entries can run in one pass.
                // Each offered action must emit exactly once: the row with queue and remove gives
                // 1 and 1, the row of four gives 0 for remove.
                a->trigger();
            }
        }
        QCOMPARE(remove.size(), offers[4] ? 1 : 0);
        QCOMPARE(queue.size(), offers[1] ? 1 : 0);
        menu->close();
    }

    void compactMode()
    {
        m_bar->setActionMenuMode(true);
        m_bar->setSelectedCount(4);
        // Compact takes over from action menu mode, which is why the mode set above reads as off
        // afterwards.
        m_bar->setCompactTrigger(true);
        QVERIFY(m_bar->isCompact());
        QVERIFY(!m_bar->isActionMenuMode());
        QCOMPARE(m_bar->actionsButton()->text(), withCount("batchActionsCount", 4));
        QCOMPARE(m_bar->actionsButton()->height(), 32);
        QVERIFY(!m_bar->selectAllButton()->isVisible());
        QVERIFY(!m_bar->exitButton()->isVisible());
        QSignalSpy asked(m_bar.get(), &BatchActionBar::actionsRequested);
        QTest::mouseClick(m_bar->actionsButton(), Qt::LeftButton);
        QCOMPARE(asked.size(), 1);
        // A compact click opens nothing itself and leaves showing the actions to whoever handles
        // the signal.
        QVERIFY(!openMenu(m_bar.get()));

        // Turning the mode off again removes the actions button.
        QPointer<QPushButton> actions = m_bar->actionsButton();
        m_bar->setCompactTrigger(false);
        QVERIFY(!m_bar->actionsButton());
        // The accessor is null at once, but the widget is deleted later by the event loop, hence
        // the retry.
        QTRY_VERIFY(!actions);
        QVERIFY(m_bar->selectAllButton()->isVisible());
    }

    void allSelectedText()
    {
        m_bar->setAllSelected(true);
        QCOMPARE(m_bar->selectAllButton()->text(), textOf("batchCancelSelectAll"));
        // Translating again must keep the state and not fall back to the "select all" text.
        m_bar->retranslate();
        QCOMPARE(m_bar->selectAllButton()->text(), textOf("batchCancelSelectAll"));
        m_bar->setAllSelected(false);
        QCOMPARE(m_bar->selectAllButton()->text(), textOf("batchSelectAll"));
    }

    // An override outlives a language switch and names the menu entry too.
    void overrideSurvivesLanguageSwitch()
    {
        const QString custom = QStringLiteral("Save offline");
        // The override is stored under the action's translation key, so it applies to the button
        // and to the menu entry alike.
        m_bar->setActionText("batchDownload", custom);
        QCOMPARE(m_bar->downloadButton()->text(), custom);
        I18n::instance()->setLanguage(I18n::ZhCN);
        m_bar->retranslate();
        QCOMPARE(m_bar->downloadButton()->text(), custom);
        // The other texts follow the new language, which proves that the switch took place.
        QCOMPARE(m_bar->addToQueueButton()->text(), textOf("batchAddToQueue"));
        QCOMPARE(m_bar->countLabel()->text(), withCount("batchSelected", 0));

        m_bar->setActionMenuMode(true);
        m_bar->setCapabilities(false, false, true, false, false);
        QTest::mouseClick(m_bar->actionsButton(), Qt::LeftButton);
        HeaderActionMenu* menu = openMenu(m_bar.get());
        QVERIFY(menu);
        QCOMPARE(entryTexts(menu), QStringList{custom});
        menu->close();
    }

    void headerMenuEntries_data()
    {
        QTest::addColumn<QByteArray>("icon");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("hasIcon");
        QTest::newRow("icon, enabled") << QByteArray("Download") << true << true;
        // Empty and null names reach the menu as different pointers, one to an empty string and
        // one null. Both must give an entry without an icon.
        QTest::newRow("empty icon name") << QByteArray("") << true << false;
        QTest::newRow("null icon name") << QByteArray() << true << false;
        QTest::newRow("disabled") << QByteArray("Delete") << false << true;
    }

    // Pages run the menu modally; its actions are triggered directly here.
    void headerMenuEntries()
    {
        QFETCH(QByteArray, icon);
        QFETCH(bool, enabled);
        QFETCH(bool, hasIcon);
        HeaderActionMenu menu;
        QAction* action =
            menu.addHeaderAction(QStringLiteral("Entry"), icon.isNull() ? nullptr : icon.constData(), enabled);
        // The menu is the parent of the action and so deletes it.
        QCOMPARE(action->parent(), &menu);
        QCOMPARE(action->text(), QStringLiteral("Entry"));
        QCOMPARE(action->isEnabled(), enabled);
        QCOMPARE(!action->icon().isNull(), hasIcon);
        QSignalSpy triggered(action, &QAction::triggered);
        action->trigger();
        // A disabled action ignores trigger(), so nothing is emitted.
        QCOMPARE(triggered.size(), enabled ? 1 : 0);
    }
};

QTEST_MAIN(TestBatchActionBar)
#include "tst_batchactionbar.moc"
