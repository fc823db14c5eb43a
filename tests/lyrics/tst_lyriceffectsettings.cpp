/*
 * Checks how LyricEffectSettings loads, clamps, migrates, saves and signals its values. Most cases
 * give it an INI file in a temporary directory, sometimes filled by store() first, and then
 * compare its values with the defaults plus some expected differences, or read the file back
 * through a separate QSettings. The tables at the top drive this: kAllKeys and values() pair keys
 * with getters by position, and setters() supplies one change per setting. init() picks and clears
 * the file before each row, so no row sees what an earlier one saved. The last case works on the
 * application's own store instead.
 */
#include "lyrics/LyricEffectSettings.h"
#include "support/TestFiles.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

namespace {

// The order matters, because values() pairs the key at position i with the getter at position i. A
// new setting needs an entry here, in values(), in kDefaults and in setters(); the size of this
// list is also the number of keys a full save is expected to write.
const QStringList kAllKeys = {
    "lyricEffects/fontScale",       "lyricEffects/lineSpacing",
    "lyricEffects/alignPosition",   "lyricEffects/inactiveScale",
    "lyricEffects/distanceBlur",    "lyricEffects/blurStrength",
    "lyricEffects/wordSweep",       "lyricEffects/wordFloat",
    "lyricEffects/emphasisGlow",    "lyricEffects/springStrength",
    "lyricEffects/springDamping",   "lyricEffects/amllBackground/enabled",
    "lyricEffects/amllBackground/flowSpeed", "lyricEffects/amllBackground/bassReactivity",
    "lyricEffects/amllBackground/scrimStrength",
};

// Every value by its key, as the settings hold them.
QVariantMap values(const LyricEffectSettings& s)
{
    // Must follow kAllKeys one for one. Two getters swapped here would report a value under the
    // wrong key, and a list shorter than kAllKeys would send v.at(i) out of range.
    const QVariantList v = {s.fontScale(),      s.lineSpacing(),         s.alignPosition(),
                            s.inactiveScale(),  s.distanceBlur(),        s.blurStrength(),
                            s.wordSweep(),      s.wordFloat(),           s.emphasisGlow(),
                            s.springStrength(), s.springDamping(),       s.backgroundEnabled(),
                            s.backgroundFlowSpeed(), s.backgroundBassReactivity(), s.backgroundScrimStrength()};
    QVariantMap out;
    for (int i = 0; i < kAllKeys.size(); ++i)
        out.insert(kAllKeys.at(i), v.at(i));
    return out;
}

// Needs an entry for each key in kAllKeys: loads() lays a row's expected differences over this
// map, and the reset test compares it whole with the result of values().
const QVariantMap kDefaults = {
    {"lyricEffects/fontScale", 1.0},
    {"lyricEffects/lineSpacing", 1.0},
    {"lyricEffects/alignPosition", 0.35},
    {"lyricEffects/inactiveScale", 0.97},
    {"lyricEffects/distanceBlur", true},
    {"lyricEffects/blurStrength", 1.0},
    {"lyricEffects/wordSweep", true},
    {"lyricEffects/wordFloat", true},
    {"lyricEffects/emphasisGlow", true},
    {"lyricEffects/springStrength", 1.0},
    {"lyricEffects/springDamping", 1.0},
    {"lyricEffects/amllBackground/enabled", true},
    {"lyricEffects/amllBackground/flowSpeed", 1.0},
    {"lyricEffects/amllBackground/bassReactivity", 1.0},
    {"lyricEffects/amllBackground/scrimStrength", 0.68},
};

// The name only labels the test row. The signal is the short word that record() logs, so "layout"
// stands for layoutChanged.
struct Setter
{
    const char* name;
    std::function<void(LyricEffectSettings&)> change;
    const char* signal;
};

// One change of every field away from its default, with the signal it must raise.
const QList<Setter>& setters()
{
    // Each value here must differ from its default, or the first call would count as no change and
    // raise no signal. The list is static, so references to its elements stay valid for the whole
    // run.
    static const QList<Setter> list = {
        {"fontScale", [](LyricEffectSettings& s) { s.setFontScale(1.5); }, "layout"},
        {"lineSpacing", [](LyricEffectSettings& s) { s.setLineSpacing(1.5); }, "layout"},
        {"alignPosition", [](LyricEffectSettings& s) { s.setAlignPosition(0.5); }, "layout"},
        {"inactiveScale", [](LyricEffectSettings& s) { s.setInactiveScale(0.9); }, "effects"},
        {"distanceBlur", [](LyricEffectSettings& s) { s.setDistanceBlur(false); }, "effects"},
        {"blurStrength", [](LyricEffectSettings& s) { s.setBlurStrength(2.0); }, "effects"},
        {"wordSweep", [](LyricEffectSettings& s) { s.setWordSweep(false); }, "effects"},
        {"wordFloat", [](LyricEffectSettings& s) { s.setWordFloat(false); }, "effects"},
        {"emphasisGlow", [](LyricEffectSettings& s) { s.setEmphasisGlow(false); }, "effects"},
        {"springStrength", [](LyricEffectSettings& s) { s.setSpringStrength(2.0); }, "effects"},
        {"springDamping", [](LyricEffectSettings& s) { s.setSpringDamping(2.0); }, "effects"},
        {"backgroundEnabled", [](LyricEffectSettings& s) { s.setBackgroundEnabled(false); }, "background"},
        {"backgroundFlowSpeed", [](LyricEffectSettings& s) { s.setBackgroundFlowSpeed(2.0); }, "background"},
        {"backgroundBassReactivity", [](LyricEffectSettings& s) { s.setBackgroundBassReactivity(2.0); },
         "background"},
        {"backgroundScrimStrength", [](LyricEffectSettings& s) { s.setBackgroundScrimStrength(0.5); },
         "background"},
    };
    return list;
}

// The signals in the order they came.
QStringList* record(LyricEffectSettings& s)
{
    // The log is on the heap because the connected lambdas outlive this call. It is deleted when s
    // emits destroyed, so callers must not delete it and may use the pointer only while s is
    // alive.
    auto* log = new QStringList;
    QObject::connect(&s, &LyricEffectSettings::layoutChanged, &s, [log] { log->append("layout"); });
    QObject::connect(&s, &LyricEffectSettings::effectsChanged, &s, [log] { log->append("effects"); });
    QObject::connect(&s, &LyricEffectSettings::backgroundChanged, &s, [log] { log->append("background"); });
    QObject::connect(&s, &QObject::destroyed, [log] { delete log; });
    return log;
}

} // namespace

class TestLyricEffectSettings : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Set by init() before each row; the helpers below and the tests all go through this path.
    QString m_file;

    // A missing key comes back as an invalid QVariant, which converts to 0 or false. Tests that
    // must tell "absent" from "stored as false" ask storeHas() instead.
    QVariant stored(const QString& key) const { return QSettings(m_file, QSettings::IniFormat).value(key); }
    bool storeHas(const QString& key) const { return QSettings(m_file, QSettings::IniFormat).contains(key); }
    void store(const QVariantMap& entries) const
    {
        // The entries reach the file at the latest when this local object is destroyed, which is
        // before the caller builds the settings under test.
        QSettings s(m_file, QSettings::IniFormat);
        for (auto it = entries.begin(); it != entries.end(); ++it)
            s.setValue(it.key(), it.value());
    }

private Q_SLOTS:
    // Qt Test calls this before each data row, not just once per test function.
    void init()
    {
        QVERIFY(m_dir.isValid());
        // The name comes from the test function alone, so the rows of one function share a path.
        // That is why the file left by the previous row has to be removed next; if there is none,
        // remove() just returns false.
        m_file = m_dir.filePath(QStringLiteral("%1.ini").arg(QTest::currentTestFunction()));
        QFile::remove(m_file);
    }

    void loads_data()
    {
        QTest::addColumn<QVariantMap>("store");
        // Holds only the keys that should differ from kDefaults, so an empty map means that the
        // defaults are expected throughout.
        QTest::addColumn<QVariantMap>("expected");
        QTest::newRow("empty store gives the defaults") << QVariantMap() << QVariantMap();
        QTest::newRow("above the range") << QVariantMap{{"lyricEffects/fontScale", 5}}
                                         << QVariantMap{{"lyricEffects/fontScale", 2.2}};
        QTest::newRow("below the range") << QVariantMap{{"lyricEffects/amllBackground/scrimStrength", -1}}
                                         << QVariantMap{{"lyricEffects/amllBackground/scrimStrength", 0.2}};
        QTest::newRow("inside the range") << QVariantMap{{"lyricEffects/springDamping", 0.45}}
                                          << QVariantMap{{"lyricEffects/springDamping", 0.45}};
        // Both texts convert to 0, and then each key's own range applies: font scale rises to its
        // minimum 0.6, while blur strength may stay at 0.
        QTest::newRow("non-numeric text is 0, clamped")
            << QVariantMap{{"lyricEffects/fontScale", "big"}, {"lyricEffects/blurStrength", "much"}}
            << QVariantMap{{"lyricEffects/fontScale", 0.6}, {"lyricEffects/blurStrength", 0.0}};
        // "nan" would parse as a real NaN, which compares false with both limits and could slip
        // through a plain clamp. It has to count as 0 first and then rise to the minimum 0.65.
        QTest::newRow("not a number is 0, clamped") << QVariantMap{{"lyricEffects/lineSpacing", "nan"}}
                                                    << QVariantMap{{"lyricEffects/lineSpacing", 0.65}};
        QTest::newRow("flags from text") << QVariantMap{{"lyricEffects/wordFloat", "false"},
                                                        {"lyricEffects/amllBackground/enabled", "0"}}
                                         << QVariantMap{{"lyricEffects/wordFloat", false},
                                                        {"lyricEffects/amllBackground/enabled", false}};
        // The switch forces inactiveScale to 1.0 even though 0.9 is stored, and turns distanceBlur
        // and wordSweep off. wordFloat is false here only because the store says so; the switch
        // does not touch it.
        QTest::newRow("legacy switch off overrides three keys")
            << QVariantMap{{"lyricEffects/enabled", false}, {"lyricEffects/inactiveScale", 0.9},
                           {"lyricEffects/wordFloat", false}}
            << QVariantMap{{"lyricEffects/inactiveScale", 1.0}, {"lyricEffects/distanceBlur", false},
                           {"lyricEffects/wordSweep", false}, {"lyricEffects/wordFloat", false}};
        QTest::newRow("legacy switch on changes nothing")
            << QVariantMap{{"lyricEffects/enabled", true}, {"lyricEffects/inactiveScale", 0.9}}
            << QVariantMap{{"lyricEffects/inactiveScale", 0.9}};
    }

    void loads()
    {
        QFETCH(QVariantMap, store);
        QFETCH(QVariantMap, expected);
        // The fetched variable hides the member function of the same name, so the call needs
        // this->.
        this->store(store);
        LyricEffectSettings settings(m_file);
        // Inserting the second map overwrites the defaults that share a key with it. The
        // comparison then covers all keys, so a stored value that leaks into another setting is
        // caught too.
        QVariantMap want = kDefaults;
        want.insert(expected);
        const QVariantMap got = values(settings);
        for (const QString& key : kAllKeys)
            QVERIFY2(got.value(key) == want.value(key),
                     qPrintable(QStringLiteral("%1: %2 != %3").arg(key, got.value(key).toString(),
                                                                    want.value(key).toString())));
    }

    void loadLeavesTheStoreUntilTheNextSave()
    {
        // Clamping happens in memory only: the object reports 2.2 while the file still holds 5,
        // and no key that was absent gets written.
        store({{"lyricEffects/fontScale", 5}});
        LyricEffectSettings settings(m_file);
        QCOMPARE(settings.fontScale(), 2.2);
        QCOMPARE(stored("lyricEffects/fontScale").toDouble(), 5.0);
        QVERIFY(!storeHas("lyricEffects/lineSpacing"));
    }

    void legacySwitchIsMigratedAndRemoved_data()
    {
        QTest::addColumn<bool>("legacy");
        QTest::newRow("false") << false;
        QTest::newRow("true") << true;
    }

    void legacySwitchIsMigratedAndRemoved()
    {
        QFETCH(bool, legacy);
        store({{"lyricEffects/enabled", legacy}, {"lyricEffects/inactiveScale", 0.9}});
        LyricEffectSettings settings(m_file);
        // The constructor alone must have done the migration, since no setter or reset has run by
        // now.
        QVERIFY(!storeHas("lyricEffects/enabled"));
        // With true, only the switch itself goes and the stored 0.9 stays. With false, the three
        // overridden values are written out, because once the switch is gone nothing else would
        // keep them for the next load.
        if (legacy) {
            QCOMPARE(stored("lyricEffects/inactiveScale").toDouble(), 0.9);
            QVERIFY(!storeHas("lyricEffects/distanceBlur"));
            QVERIFY(!storeHas("lyricEffects/wordSweep"));
        } else {
            QCOMPARE(stored("lyricEffects/inactiveScale").toDouble(), 1.0);
            QCOMPARE(stored("lyricEffects/distanceBlur").toBool(), false);
            QCOMPARE(stored("lyricEffects/wordSweep").toBool(), false);
        }
        QVERIFY(!storeHas("lyricEffects/fontScale")); // only the migrated keys are written
        // A second load finds no switch any more.
        LyricEffectSettings again(m_file);
        QCOMPARE(again.inactiveScale(), legacy ? 0.9 : 1.0);
    }

    void eachChangeSignalsItsGroupAndWritesAllKeys_data()
    {
        QTest::addColumn<int>("index");
        // The row carries an index rather than the Setter, so the struct needs no registration as
        // a metatype.
        for (int i = 0; i < setters().size(); ++i)
            QTest::newRow(setters().at(i).name) << i;
    }

    void eachChangeSignalsItsGroupAndWritesAllKeys()
    {
        QFETCH(int, index);
        const Setter& setter = setters().at(index);
        LyricEffectSettings settings(m_file);
        // Recording starts after construction, so only signals caused by the setter are counted.
        QStringList* log = record(settings);
        setter.change(settings);
        QCOMPARE(*log, QStringList{setter.signal});
        QSettings file(m_file, QSettings::IniFormat);
        // The file was empty before, so one change must have written the other settings as well,
        // at their current values.
        QCOMPARE(file.allKeys().size(), kAllKeys.size());
        const QVariantMap now = values(settings);
        for (const QString& key : kAllKeys) {
            QVERIFY2(file.contains(key), qPrintable(key));
            // An INI file gives its values back as text, so both sides are compared as strings.
            QCOMPARE(file.value(key).toString(), now.value(key).toString());
        }
        // Guards the table: a setter whose value equals the default would prove nothing about
        // saving.
        QVERIFY(now != kDefaults);
        // The same value again changes nothing.
        setter.change(settings);
        QCOMPARE(log->size(), 1);
    }

    void equalValuesChangeNothing_data()
    {
        QTest::addColumn<QVariantMap>("store");
        // 0 means setFontScale() and any other value setBlurStrength(); the number is not looked
        // up in setters().
        QTest::addColumn<int>("index");
        QTest::addColumn<double>("value");
        QTest::addColumn<bool>("changes");
        QTest::newRow("clamped to the current maximum") << QVariantMap{{"lyricEffects/fontScale", 2.2}} << 0 << 3.0
                                                        << false;
        // A purely relative comparison would call 1e-15 and 0 different, however small the gap.
        // With one added to both, 1 + 1e-15 and 1 lie well within the tolerance.
        QTest::newRow("1e-15 against 0 after the shift by one")
            << QVariantMap{{"lyricEffects/blurStrength", 1e-15}} << 5 << 0.0 << false;
        QTest::newRow("within 1e-12 relative") << QVariantMap() << 0 << 1.0 + 1e-13 << false;
        QTest::newRow("beyond it") << QVariantMap() << 0 << 1.0 + 1e-9 << true;
        // NaN becomes 0, which differs from the default blur strength of 1.0, so this row does
        // count as a change.
        QTest::newRow("not a number is 0, clamped") << QVariantMap() << 5 << qQNaN() << true;
    }

    void equalValuesChangeNothing()
    {
        QFETCH(QVariantMap, store);
        QFETCH(int, index);
        QFETCH(double, value);
        QFETCH(bool, changes);
        this->store(store);
        LyricEffectSettings settings(m_file);
        QStringList* log = record(settings);
        // Taken after construction, so that anything the constructor might write is not mistaken
        // for the setter's work.
        const QByteArray before = TestFiles::read(m_file);
        if (index == 0)
            settings.setFontScale(value);
        else
            settings.setBlurStrength(value);
        // Signal and save go together: either both happen or neither does.
        QCOMPARE(log->size(), changes ? 1 : 0);
        QCOMPARE(TestFiles::read(m_file) == before, !changes);
        if (index == 5 && changes)
            QCOMPARE(settings.blurStrength(), 0.0);
    }

    void resetAlwaysSavesAndSignalsThreeTimes()
    {
        LyricEffectSettings settings(m_file);
        QStringList* log = record(settings);
        // Nothing differs from the defaults yet, but reset makes no such check: it raises the
        // three signals in this fixed order and writes the full set of keys.
        settings.resetToDefaults();
        const QStringList three{"layout", "effects", "background"};
        QCOMPARE(*log, three);
        QCOMPARE(QSettings(m_file, QSettings::IniFormat).allKeys().size(), kAllKeys.size());

        // One change from each signal group. The log is cleared afterwards, so only the signals of
        // the second reset remain in it.
        settings.setFontScale(2.0);
        settings.setWordFloat(false);
        settings.setBackgroundScrimStrength(0.9);
        log->clear();
        settings.resetToDefaults();
        QCOMPARE(*log, three);
        QCOMPARE(values(settings), kDefaults);
        // A new object reads the file, which shows that the reset was saved and not just applied
        // in memory.
        QCOMPARE(values(LyricEffectSettings(m_file)), kDefaults);
    }

    void savedValuesLoadAgain()
    {
        QVariantMap saved;
        {
            // The inner scope destroys this object before the file is loaded again, so the values
            // can only come from the store.
            LyricEffectSettings settings(m_file);
            for (const Setter& s : setters())
                s.change(settings);
            saved = values(settings);
        }
        // Without this, setters that did nothing would let the test pass by comparing defaults
        // with defaults.
        QVERIFY(saved != kDefaults);
        QCOMPARE(values(LyricEffectSettings(m_file)), saved);
    }

    void instanceUsesTheApplicationStore()
    {
        // QSettings() without arguments finds its store through these two names, so they must be
        // set before the first use of it or of instance().
        QCoreApplication::setOrganizationName(QStringLiteral("VezoRivev"));
        QCoreApplication::setApplicationName(QStringLiteral("VezoRivev"));
        // Has to be stored before the first instance() call, since the test expects the shared
        // object to have loaded it.
        QSettings().setValue("lyricEffects/fontScale", 1.25);
        LyricEffectSettings* one = LyricEffectSettings::instance();
        QCOMPARE(one, LyricEffectSettings::instance());
        QCOMPARE(one->fontScale(), 1.25);
        one->setLineSpacing(1.5);
        QCOMPARE(QSettings().value("lyricEffects/lineSpacing").toDouble(), 1.5);
    }
};

// Runs the tests under a QCoreApplication, without a GUI. The moc include below is needed because
// the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestLyricEffectSettings)
#include "tst_lyriceffectsettings.moc"
