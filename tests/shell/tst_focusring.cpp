#include "account/AboutSettingsCard.h"
#include "account/AccountSection.h"
#include "account/SettingsPage.h"
#include "app/LegalConsentDialog.h"
#include "app/ThemeManager.h"
#include "i18n/I18n.h"
#include "pages/browse/SearchPage.h"
#include "pages/browse/SongListWidget.h"
#include "pages/browse/SongPageScaffold.h"
#include "pages/library/RecentPage.h"
#include "player/PlayerBar.h"
#include "shell/FocusRing.h"
#include "shell/KeyboardFocus.h"
#include "shell/MainWindow.h"
#include "shell/PageNavigator.h"
#include "shell/Sidebar.h"
#include "shell/TitleBar.h"
#include "shell/ToggleSwitch.h"
#include "shell/Toast.h"
#include "support/FakeMusicService.h"
#include "support/LayoutSettle.h"
#include "support/TestSession.h"
#include "support/TestWindow.h"
#include "support/WindowKeys.h"

#include <QApplication>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QLineEdit>
#include <QPainterPath>
#include <QScopeGuard>
#include <QStackedWidget>
#include <QtTest>

#include <algorithm>
#include <memory>

namespace {

bool near(const QColor& a, const QColor& b, int tolerance)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
           && std::abs(a.blue() - b.blue()) <= tolerance;
}

bool clearlyDifferent(const QColor& a, const QColor& b)
{
    return !near(a, b, 48);
}

} // namespace

// The focus ring as the window shows it: one whole ring around the focused
// control, outside it (never over its glyph or text) and never cut by a
// tight parent, in both looks.
class TestFocusRing : public QObject
{
    Q_OBJECT

    FakeMusicService m_service;
    std::unique_ptr<MainWindow> m_window;

    MainWindow& window() { return *m_window; }

    // Shows the window at 1200 x 800 in the dark or light look; the look of
    // before comes back when the returned guard goes.
    [[nodiscard]] auto showInLook(bool dark)
    {
        Theme::ThemeManager* theme = Theme::ThemeManager::instance();
        const Theme::ThemeMode before = theme->currentMode();
        theme->setMode(dark ? Theme::ThemeMode::Dark : Theme::ThemeMode::Light);
        window().resize(1200, 800);
        window().show();
        return qScopeGuard([theme, before] { theme->setMode(before); });
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_service.listen());
        QVERIFY(TestWindow::prepare(m_service));
    }

    void init() { m_window = WindowKeys::signedInWindow(m_service); }

    void cleanup() { m_window.reset(); }

    // Each control reached by the keyboard, in each look: the ring's colour
    // lies in the few pixels just outside every side of the control, and the
    // control itself looks as it did without the focus.
    void ringIsWholeAndOutside_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<bool>("dark");
        for (const bool dark : {false, true}) {
            for (const char* control : {"add to playlist", "listen together", "queue", "play all", "sign-in link",
                                        "repository link", "sidebar entry", "search box", "toggle", "consent link",
                                        "consent agree"})
                QTest::addRow("%s, %s", control, dark ? "dark" : "light") << QString::fromLatin1(control) << dark;
        }
    }

    void ringIsWholeAndOutside()
    {
        QFETCH(QString, control);
        QFETCH(bool, dark);
        auto restore = showInLook(dark);
        QVERIFY(QTest::qWaitForWindowActive(&window()));

        // The control the ring goes round, the one that takes the focus (the
        // field inside the search box) and the window they lie in.
        QWidget* target = nullptr;
        QWidget* focusOn = nullptr;
        QWidget* top = &window();
        std::unique_ptr<LegalConsentDialog> consent;
        if (control == u"add to playlist") {
            window().playerBar()->setCurrentMusicId(101);
            target = window().playerBar()->findChild<QWidget*>(QStringLiteral("pbAddToPlaylistBtn"));
        } else if (control == u"listen together") {
            target = window().playerBar()->findChild<QWidget*>(QStringLiteral("pbTogetherBtn"));
        } else if (control == u"queue") {
            target = window().playerBar()->findChild<QWidget*>(QStringLiteral("pbPlaylistBtn"));
        } else if (control == u"play all") {
            QVERIFY(WindowKeys::search(window(), m_service, QStringLiteral("song"), 3));
            target = window().searchPage()->scaffold()->playAllButton();
        } else if (control == u"sign-in link") {
            QVERIFY(WindowKeys::openSettingsTab(window(), 0));
            target = window().settingsPage()->accountSection()->signInButton();
        } else if (control == u"repository link") {
            QVERIFY(WindowKeys::openSettingsTab(window(), 3));
            target = window().settingsPage()->aboutCard()->repositoryButton();
        } else if (control == u"sidebar entry") {
            for (QPushButton* b : window().sidebar()->findChildren<QPushButton*>(QStringLiteral("sbNavItem"))) {
                if (b->property("navKey").toString() == u"recent")
                    target = b;
            }
        } else if (control == u"search box") {
            target = window().titleBar()->findChild<QWidget*>(QStringLiteral("tbSearchWrap"));
            focusOn = window().titleBar()->findChild<QWidget*>(QStringLiteral("tbSearchInner"));
        } else if (control == u"toggle") {
            QVERIFY(WindowKeys::openSettingsTab(window(), 0));
            QTRY_VERIFY(LayoutSettle::wait(&window()));
            for (ToggleSwitch* toggle : window().settingsPage()->findChildren<ToggleSwitch*>()) {
                if (!target && toggle->isVisible() && toggle->isEnabled())
                    target = toggle;
            }
            // Its knob at rest where its state puts it.
            QVERIFY(target);
            QTRY_COMPARE(target->property("knob").toDouble(),
                         static_cast<ToggleSwitch*>(target)->isChecked() ? 1.0 : 0.0);
        } else if (control.startsWith(u"consent")) {
            consent = std::make_unique<LegalConsentDialog>();
            consent->show();
            QVERIFY(QTest::qWaitForWindowActive(consent.get()));
            top = consent.get();
            target = consent->findChild<QWidget*>(control == u"consent link" ? QStringLiteral("legalViewPrivacy")
                                                                              : QStringLiteral("legalAgree"));
        }
        QVERIFY(target);
        if (!focusOn)
            focusOn = target;
        QTRY_VERIFY(target->isVisible() && target->isEnabled());
        QVERIFY(LayoutSettle::wait(top));
        for (Toast* toast : window().findChildren<Toast*>())
            toast->hide();

        // The control in view, then once without the focus and once reached
        // by the keyboard (Tab back and forth, as a user comes to it).
        focusOn->setFocus(Qt::TabFocusReason);
        QVERIFY(LayoutSettle::wait(top));
        top->setFocus(Qt::OtherFocusReason);
        QCoreApplication::processEvents();
        const QImage plain = top->grab().toImage();
        focusOn->setFocus(Qt::TabFocusReason);
        QTest::keyClick(focusOn, Qt::Key_Backtab);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), focusOn);
        QVERIFY(KeyboardFocus::instance());
        QCOMPARE(KeyboardFocus::instance()->ringTarget(), target);
        QVERIFY(LayoutSettle::wait(top));
        const QImage focused = top->grab().toImage();
        QCOMPARE(focused.size(), plain.size());

        const QRect r(target->mapTo(top, QPoint(0, 0)), target->size());
        QVERIFY(QRect(QPoint(0, 0), focused.size()).contains(r.adjusted(-4, -4, 4, 4)));
        const QColor ring = FocusRing::colour(dark);
        const int out = FocusRing::kOutset;
        // Along the middle third of each side, the ring's colour within the
        // band just outside the control.
        auto ringAt = [&](int x, int y, int dx, int dy) {
            for (int step = 1; step <= out + 1; ++step) {
                if (near(focused.pixelColor(x + dx * step, y + dy * step), ring, 40))
                    return true;
            }
            return false;
        };
        // ...and no second mark on the control's own edge there.
        auto markOnEdge = [&](int x, int y, int dx, int dy) {
            for (int step = 0; step < 3; ++step) {
                if (clearlyDifferent(plain.pixelColor(x - dx * step, y - dy * step),
                                     focused.pixelColor(x - dx * step, y - dy * step)))
                    return true;
            }
            return false;
        };
        struct Side
        {
            const char* name;
            int missing = 0;
            int length = 0;
            int marked = 0;
        };
        Side sides[4] = {{"top"}, {"bottom"}, {"left"}, {"right"}};
        for (int x = r.left() + r.width() / 3; x <= r.right() - r.width() / 3; ++x) {
            sides[0].length++;
            sides[1].length++;
            sides[0].missing += ringAt(x, r.top(), 0, -1) ? 0 : 1;
            sides[1].missing += ringAt(x, r.bottom(), 0, 1) ? 0 : 1;
            sides[0].marked += markOnEdge(x, r.top(), 0, -1) ? 1 : 0;
            sides[1].marked += markOnEdge(x, r.bottom(), 0, 1) ? 1 : 0;
        }
        for (int y = r.top() + r.height() / 3; y <= r.bottom() - r.height() / 3; ++y) {
            sides[2].length++;
            sides[3].length++;
            sides[2].missing += ringAt(r.left(), y, -1, 0) ? 0 : 1;
            sides[3].missing += ringAt(r.right(), y, 1, 0) ? 0 : 1;
            sides[2].marked += markOnEdge(r.left(), y, -1, 0) ? 1 : 0;
            sides[3].marked += markOnEdge(r.right(), y, 1, 0) ? 1 : 0;
        }
        for (const Side& side : sides)
            QVERIFY2(side.missing == 0, qPrintable(QStringLiteral("%1: no ring at %2 of %3 px of the %4 side")
                                                       .arg(control)
                                                       .arg(side.missing)
                                                       .arg(side.length)
                                                       .arg(QString::fromLatin1(side.name))));
        for (const Side& side : sides)
            QVERIFY2(side.marked == 0, qPrintable(QStringLiteral("%1: a second mark at %2 of %3 px of the %4 edge")
                                                      .arg(control)
                                                      .arg(side.marked)
                                                      .arg(side.length)
                                                      .arg(QString::fromLatin1(side.name))));

        // Nothing of the ring on the control's glyph or text: the pixels of
        // the control that stand out from its ground (its commonest colour)
        // and from what lies around it (seen in its rect's corners beyond a
        // rounded shape) stay as they were.
        QHash<QRgb, int> counts;
        for (int y = r.top(); y <= r.bottom(); ++y) {
            for (int x = r.left(); x <= r.right(); ++x)
                ++counts[plain.pixel(x, y) & 0xFFF0F0F0];
        }
        QRgb commonest = 0;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
            if (it.value() > counts.value(commonest))
                commonest = it.key();
        }
        const QColor ground = QColor::fromRgb(commonest);
        const QColor around[2] = {plain.pixelColor(r.center().x(), r.top() - out - 3),
                                  plain.pixelColor(r.left() - out - 3, r.center().y())};
        int glyph = 0;
        int covered = 0;
        int gap = std::max(r.width(), r.height());
        // A field's text cursor blinks on its own: not the ring's doing.
        QRect caret;
        if (auto* edit = qobject_cast<QLineEdit*>(focusOn)) {
            const QRect at = edit->inputMethodQuery(Qt::ImCursorRectangle).toRect();
            caret = QRect(edit->mapTo(top, at.topLeft()), at.size()).adjusted(-2, -2, 2, 2);
        }
        // Where the control has no ground of its own (a link on its card),
        // what stands out from the card is its text.
        const bool unfilled = !clearlyDifferent(ground, around[0]);
        // The control's shape two pixels in, round corners and all.
        QPainterPath inner;
        const qreal radius = std::max(0.0, FocusRing::radiusFor(target) - 2.0);
        inner.addRoundedRect(QRectF(r.adjusted(2, 2, -2, -2)), radius, radius);
        for (int y = r.top(); y <= r.bottom(); ++y) {
            for (int x = r.left(); x <= r.right(); ++x) {
                if (caret.contains(x, y))
                    continue;
                const QColor was = plain.pixelColor(x, y);
                if (!clearlyDifferent(was, ground) || !clearlyDifferent(was, around[0])
                    || !clearlyDifferent(was, around[1]))
                    continue;
                ++glyph;
                if (unfilled)
                    gap = std::min({gap, x - r.left(), r.right() - x, y - r.top(), r.bottom() - y});
                // The outermost pixels of a rounded control blend with what lies
                // around it: the edge checks above look after them.
                if (inner.contains(QPointF(x + 0.5, y + 0.5)))
                    covered += clearlyDifferent(plain.pixelColor(x, y), focused.pixelColor(x, y)) ? 1 : 0;
            }
        }
        QVERIFY2(glyph > 0, qPrintable(control));
        QVERIFY2(covered == 0, qPrintable(QStringLiteral("%1: the ring changed %2 of the %3 px of the glyph")
                                              .arg(control)
                                              .arg(covered)
                                              .arg(glyph)));
        // ...and the ring stays clear of the text of a control without a
        // ground of its own: the text keeps off the edge the ring runs along.
        QVERIFY2(gap >= 2, qPrintable(QStringLiteral("%1: the glyph comes within %2 px of the ring").arg(control).arg(gap)));
    }

    // A click marks nothing: the control that holds the focus after a plain
    // click (a sidebar entry clicked at a fresh start; the sidebar entry
    // that takes the focus from "batch manage" as a click hides it) looks
    // just as it does without the focus, in both looks.
    void aClickMarksNothing_data()
    {
        QTest::addColumn<QString>("road");
        QTest::addColumn<bool>("dark");
        for (const bool dark : {false, true}) {
            for (const char* road : {"sidebar entry", "batch manage"})
                QTest::addRow("%s, %s", road, dark ? "dark" : "light") << QString::fromLatin1(road) << dark;
        }
    }

    void aClickMarksNothing()
    {
        QFETCH(QString, road);
        QFETCH(bool, dark);
        auto restore = showInLook(dark);
        QVERIFY(QTest::qWaitForWindowActive(&window()));
        // A fresh start: the keyboard not used yet (a click ends any use).
        QTest::mouseClick(window().pageStack(), Qt::LeftButton, {}, QPoint(4, 4));
        QVERIFY(LayoutSettle::wait(&window()));

        if (road == u"sidebar entry") {
            QPushButton* recent = nullptr;
            for (QPushButton* b : window().sidebar()->findChildren<QPushButton*>(QStringLiteral("sbNavItem"))) {
                if (b->property("navKey").toString() == u"recent")
                    recent = b;
            }
            QVERIFY(recent);
            QTest::mouseClick(recent, Qt::LeftButton);
            QTRY_COMPARE(window().pageStack()->currentWidget(), static_cast<QWidget*>(window().recentPage()));
        } else {
            QVERIFY(WindowKeys::search(window(), m_service, QStringLiteral("song"), 3));
            QPushButton* manage = nullptr;
            for (QPushButton* b : window().searchPage()->scaffold()->actionRow()->findChildren<QPushButton*>()) {
                if (b->text() == I18n::text("batchManage"))
                    manage = b;
            }
            QVERIFY(manage);
            QVERIFY(LayoutSettle::wait(&window()));
            QTest::mouseClick(manage, Qt::LeftButton);
            QTRY_VERIFY(!manage->isVisible());
        }
        QTRY_VERIFY(!window().navigator()->isSwitching());
        for (Toast* toast : window().findChildren<Toast*>())
            toast->hide();
        QVERIFY(LayoutSettle::wait(&window()));
        QWidget* focus = QApplication::focusWidget();
        QVERIFY(focus && focus->isVisible() && focus != &window());
        QVERIFY(!KeyboardFocus::instance() || !KeyboardFocus::instance()->ringTarget());

        const QRect r = QRect(focus->mapTo(&window(), QPoint(0, 0)), focus->size()).adjusted(-4, -4, 4, 4);
        const QImage withFocus = window().grab(r).toImage();
        window().setFocus(Qt::OtherFocusReason);
        QCoreApplication::processEvents();
        const QImage without = window().grab(r).toImage();
        QCOMPARE(withFocus.size(), without.size());
        int marked = 0;
        for (int y = 0; y < withFocus.height(); ++y) {
            for (int x = 0; x < withFocus.width(); ++x)
                marked += clearlyDifferent(withFocus.pixelColor(x, y), without.pixelColor(x, y)) ? 1 : 0;
        }
        QVERIFY2(marked == 0, qPrintable(QStringLiteral("%1 px of %2 (%3) mark the focus a click gave it")
                                             .arg(marked)
                                             .arg(focus->objectName(),
                                                  QString::fromLatin1(focus->metaObject()->className()))));
    }
};

QTEST_MAIN(TestFocusRing)
#include "tst_focusring.moc"
