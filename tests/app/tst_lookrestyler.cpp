#include "app/LookRestyler.h"
#include "app/ThemeManager.h"
#include "support/RestyleCounter.h"

#include <QLabel>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

namespace {

// The text colour of the look's sheet ("* { color: … }").
QColor inkOf(const QWidget* widget)
{
    return widget->palette().color(QPalette::WindowText);
}

} // namespace

// A window holding both looks' sheet: a switch restyles what is shown once,
// what is hidden when it shows, and what a receiver restyled itself not again.
class TestLookRestyler : public QObject
{
    Q_OBJECT

    Theme::ThemeManager* theme() { return Theme::ThemeManager::instance(); }

    struct Window {
        std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
        QLabel* shown = nullptr;
        QStackedWidget* stack = nullptr;
        QLabel* onHiddenPage = nullptr;
        QLabel* spare = nullptr;
    };

    // Built and shown in the dark look: a label, and a stack whose second
    // page (with a label) is hidden.
    Window darkWindow()
    {
        theme()->setMode(Theme::ThemeMode::Dark);
        Window w;
        LookRestyler::adopt(w.window.get());
        auto* layout = new QVBoxLayout(w.window.get());
        w.shown = new QLabel(QStringLiteral("shown"));
        layout->addWidget(w.shown);
        w.stack = new QStackedWidget;
        layout->addWidget(w.stack);
        w.stack->addWidget(new QLabel(QStringLiteral("first page")));
        auto* page = new QWidget;
        w.onHiddenPage = new QLabel(QStringLiteral("second page"), page);
        w.stack->addWidget(page);
        w.window->show();
        if (!QTest::qWaitForWindowExposed(w.window.get()))
            qWarning("window not exposed");
        return w;
    }

    QColor darkInk;
    QColor lightInk;

private Q_SLOTS:
    void initTestCase()
    {
        // The inks of both looks, from widgets built in each.
        for (const bool dark : {true, false}) {
            theme()->setMode(dark ? Theme::ThemeMode::Dark : Theme::ThemeMode::Light);
            QWidget window;
            LookRestyler::adopt(&window);
            auto* label = new QLabel(&window);
            window.show();
            (dark ? darkInk : lightInk) = inkOf(label);
        }
        QVERIFY(darkInk != lightInk);
    }

    void cleanup() { theme()->setMode(Theme::ThemeMode::Dark); }

    void shownNowHiddenWhenShown()
    {
        Window w = darkWindow();
        QCOMPARE(inkOf(w.onHiddenPage), darkInk);
        RestyleCounter restyles;
        theme()->setMode(Theme::ThemeMode::Light);
        QCOMPARE(inkOf(w.shown), lightInk);
        QCOMPARE(restyles.of(w.shown), 1);
        QCOMPARE(restyles.of(w.window.get()), 1);
        QCOMPARE(restyles.of(w.onHiddenPage), 0);

        w.stack->setCurrentIndex(1);
        QCOMPARE(inkOf(w.onHiddenPage), lightInk);
        QCOMPARE(restyles.of(w.onHiddenPage), 1);
        // Shown again in the same look: nothing to do.
        w.stack->setCurrentIndex(0);
        w.stack->setCurrentIndex(1);
        QCOMPARE(restyles.of(w.onHiddenPage), 1);
    }

    // A receiver of themeChanged that restyles a widget itself sees it in the
    // new look and it is not restyled once more; one that hides a widget
    // leaves it to be restyled when it is shown again.
    void whatReceiversDoMeanwhile()
    {
        Window w = darkWindow();
        auto* other = new QLabel(QStringLiteral("other"));
        w.window->layout()->addWidget(other);
        QTRY_VERIFY(other->isVisible());
        QColor seenByReceiver;
        const auto connection = connect(theme(), &Theme::ThemeManager::themeChanged, this, [&] {
            w.shown->setStyleSheet(QStringLiteral("font-weight: 700;"));
            seenByReceiver = inkOf(w.shown);
            other->hide();
        });
        auto disconnect = qScopeGuard([&] { QObject::disconnect(connection); });
        RestyleCounter restyles;
        theme()->setMode(Theme::ThemeMode::Light);
        QCOMPARE(seenByReceiver, lightInk);
        QCOMPARE(restyles.of(w.shown), 1);
        QCOMPARE(restyles.of(other), 0);
        other->show();
        QCOMPARE(inkOf(other), lightInk);
    }

    // A widget polished elsewhere before the switch and moved into a shown
    // window after it takes the look when it shows.
    void aWidgetMovedInAfterTheSwitch()
    {
        Window w = darkWindow();
        QWidget elsewhere;
        LookRestyler::adopt(&elsewhere);
        auto* moved = new QLabel(QStringLiteral("moved"), &elsewhere);
        moved->ensurePolished();
        QCOMPARE(inkOf(moved), darkInk);
        theme()->setMode(Theme::ThemeMode::Light);
        w.window->layout()->addWidget(moved);
        moved->show();
        QCOMPARE(inkOf(moved), lightInk);
    }
};

QTEST_MAIN(TestLookRestyler)
#include "tst_lookrestyler.moc"
