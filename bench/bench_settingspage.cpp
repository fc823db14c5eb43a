// Times the settings page as the user meets it in the main window: building
// the whole page (five cards, their controls and texts) inside an open window
// with the application style sheet until it is laid out and painted, and one
// language switch picked in the language combo, which re-texts every control
// in place. Goals: at most 150 ms to build, at most 30 ms for a switch.
//
//   ./dev.sh bench                                   (all benchmarks)
//   build/bench/bin/bench_settingspage [rounds]      (this one alone)

#include "account/GeneralSettingsCard.h"
#include "account/SettingsPage.h"
#include "app/ThemeManager.h"
#include "support/BenchFigures.h"

#include <QApplication>
#include <QComboBox>
#include <QPointer>
#include <QSettings>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>

namespace {

constexpr double kBuildGoalMs = 150.0;
constexpr double kSwitchGoalMs = 30.0;

// An open window standing in for the main window's page stack.
struct Window
{
    QWidget widget;
    QVBoxLayout* layout = new QVBoxLayout(&widget);
    QPointer<SettingsPage> page;

    Window()
    {
        layout->setContentsMargins(0, 0, 0, 0);
        widget.resize(1100, 800);
        widget.show();
        QCoreApplication::processEvents();
    }
    // Builds a page into the window and lets it lay out and paint.
    void build()
    {
        page = new SettingsPage(nullptr, &widget);
        layout->addWidget(page);
        page->show();
        QCoreApplication::processEvents();
    }
    void drop()
    {
        delete page;
        QCoreApplication::processEvents();
    }
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("VezoRivev"));
    QCoreApplication::setApplicationName(QStringLiteral("VezoRivev"));
    const int rounds = argc > 1 ? std::max(3, QByteArray(argv[1]).toInt()) : 30;
    app.setStyleSheet(Theme::ThemeManager::instance()->currentStyleSheet());

    Window window;
    // Warm-up: text tables, icons and fonts are built once per process.
    window.build();
    window.drop();

    QList<double> builds;
    for (int i = 0; i < rounds; ++i) {
        builds << BenchFigures::measure(1, [&] { window.build(); }).median;
        window.drop(); // torn down outside the clock
    }

    window.build();
    QComboBox* combo = window.page->generalCard()->languageCombo();
    int round = 0;
    const BenchFigures change = BenchFigures::measure(rounds, [&] {
        const int index = round++ % 2 == 0 ? 2 : 0; // English, then Chinese
        combo->setCurrentIndex(index);
        Q_EMIT combo->activated(index);
        QCoreApplication::processEvents();
    });

    bool ok = BenchFigures::report("build the page (laid out, painted)", BenchFigures::of(builds), kBuildGoalMs);
    ok = BenchFigures::report("language switch (re-texted, laid out)", change, kSwitchGoalMs) && ok;
    std::printf("%s\n", ok ? "all within the goal" : "some figures are OVER the goal");
    QSettings().clear();
    return 0;
}
