#include "app/AppearanceSettings.h"

#include <QSettings>
#include <QVariantAnimation>
#include <QtTest>

namespace {
const QString kKey = QStringLiteral("appearance/liquidGlass");

// Every signal in the order it came, as text: "glass true", "progress 0.25".
QStringList* record(AppearanceSettings& settings, QObject* context)
{
    auto* log = new QStringList;
    QObject::connect(&settings, &AppearanceSettings::liquidGlassChanged, context,
                     [log](bool on) { log->append(QStringLiteral("glass %1").arg(on ? "true" : "false")); });
    QObject::connect(&settings, &AppearanceSettings::liquidGlassProgressChanged, context,
                     [log](double p) { log->append(QStringLiteral("progress %1").arg(p)); });
    QObject::connect(context, &QObject::destroyed, [log] { delete log; });
    return log;
}
} // namespace

class TestAppearanceSettings : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QCoreApplication::setOrganizationName(QStringLiteral("VezoRivev"));
        QCoreApplication::setApplicationName(QStringLiteral("VezoRivev"));
    }

    void init() { QSettings().clear(); }

    void startsAtTheStoredState_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("absent") << QVariant() << false;
        QTest::newRow("true") << QVariant(true) << true;
        QTest::newRow("false") << QVariant(false) << false;
        QTest::newRow("text true") << QVariant(QStringLiteral("true")) << true;
    }

    void startsAtTheStoredState()
    {
        QFETCH(QVariant, stored);
        QFETCH(bool, enabled);
        if (stored.isValid())
            QSettings().setValue(kKey, stored);
        AppearanceSettings settings;
        QCOMPARE(settings.liquidGlassEnabled(), enabled);
        QCOMPARE(settings.liquidGlassProgress(), enabled ? 1.0 : 0.0);
    }

    void durations_data()
    {
        QTest::addColumn<double>("from");
        QTest::addColumn<double>("to");
        QTest::addColumn<int>("ms");
        QTest::newRow("full on") << 0.0 << 1.0 << 260;
        QTest::newRow("full off") << 1.0 << 0.0 << 320;
        QTest::newRow("on again at 0.4") << 0.4 << 1.0 << 156;
        QTest::newRow("off at 0.5") << 0.5 << 0.0 << 160;
        QTest::newRow("short on hits the floor") << 0.6 << 1.0 << 120;
        QTest::newRow("short off hits the floor") << 0.3 << 0.0 << 120;
        QTest::newRow("162.5 ms rounds away from zero") << 0.5078125 << 0.0 << 163;
    }

    void durations()
    {
        QFETCH(double, from);
        QFETCH(double, to);
        QFETCH(int, ms);
        QCOMPARE(AppearanceSettings::transitionDurationMs(from, to), ms);
    }

    void switchingOnEasesToOne()
    {
        AppearanceSettings settings;
        QObject context;
        QStringList* log = record(settings, &context);
        QSignalSpy progress(&settings, &AppearanceSettings::liquidGlassProgressChanged);

        settings.setLiquidGlassEnabled(true);
        QCOMPARE(QSettings().value(kKey).toBool(), true); // written at once
        QCOMPARE(log->value(0), QStringLiteral("glass true"));
        auto* animation = settings.findChild<QVariantAnimation*>();
        QVERIFY(animation);
        QCOMPARE(animation->duration(), 260);
        QCOMPARE(animation->easingCurve().type(), QEasingCurve::InOutCubic);

        QTRY_COMPARE(settings.liquidGlassProgress(), 1.0);
        QCOMPARE(log->constLast(), QStringLiteral("progress 1"));
        double last = 0.0;
        for (const QList<QVariant>& args : std::as_const(progress)) {
            QVERIFY(args.at(0).toDouble() >= last);
            last = args.at(0).toDouble();
        }
        QCOMPARE(log->count(QStringLiteral("glass true")), 1);
    }

    void reversingMidwayStartsFromTheProgressReached()
    {
        AppearanceSettings settings;
        settings.setLiquidGlassEnabled(true);
        auto* animation = settings.findChild<QVariantAnimation*>();
        animation->setCurrentTime(130); // half way, where InOutCubic is at 0.5
        QCOMPARE(settings.liquidGlassProgress(), 0.5);
        settings.setLiquidGlassEnabled(false);
        QCOMPARE(animation->startValue().toDouble(), 0.5);
        QCOMPARE(animation->endValue().toDouble(), 0.0);
        QCOMPARE(animation->duration(), 160);
        QTRY_COMPARE(settings.liquidGlassProgress(), 0.0);
        QCOMPARE(animation->state(), QAbstractAnimation::Stopped);
    }

    void onThenOffBeforeAnyProgress()
    {
        AppearanceSettings settings;
        QObject context;
        QStringList* log = record(settings, &context);
        settings.setLiquidGlassEnabled(true);
        settings.setLiquidGlassEnabled(false);
        const QStringList expected = {QStringLiteral("glass true"), QStringLiteral("glass false"),
                                      QStringLiteral("progress 0")};
        QCOMPARE(*log, expected);
        QCOMPARE(settings.findChild<QVariantAnimation*>()->state(), QAbstractAnimation::Stopped);
        QCOMPARE(QSettings().value(kKey).toBool(), false);
        QTest::qWait(0);
        QCOMPARE(*log, expected);
    }

    void sameValueDoesNothing()
    {
        AppearanceSettings settings;
        QObject context;
        QStringList* log = record(settings, &context);
        settings.setLiquidGlassEnabled(false);
        QVERIFY(log->isEmpty());
        QVERIFY(!QSettings().contains(kKey));
    }

    // Runs last: the shared instance is left mid-animation while the process
    // exits; tearing it down after the application must not touch freed
    // animation timers.
    void zzSharedInstanceLeftAnimatingAtExit()
    {
        AppearanceSettings* shared = AppearanceSettings::instance();
        QVERIFY(!shared->liquidGlassEnabled());
        shared->setLiquidGlassEnabled(true);
        QVERIFY(shared->liquidGlassEnabled());
    }
};

QTEST_MAIN(TestAppearanceSettings)
#include "tst_appearancesettings.moc"
