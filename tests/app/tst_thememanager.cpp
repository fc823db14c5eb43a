/*
 * Storing the theme mode, following the system's scheme and composing the style sheet are tested
 * on short-lived ThemeManager objects. These share state through the default QSettings and the
 * SystemColorScheme singleton, so init() clears the first and overrides the second before each
 * test. A manager reads its mode when it is built, so a test stores a value first and constructs
 * afterwards, and a second manager stands for a restart.
 */
#include "app/SystemColorScheme.h"
#include "app/ThemeManager.h"
#include "support/FileSizeLimit.h"

#include <QApplication>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QtTest>

using Theme::ThemeManager;
using Theme::ThemeMode;
using Scheme = SystemColorScheme::Scheme;

namespace {
// Names that the shared sheet carries between two @ signs. A name listed here but absent from the
// sheet fails sharedSheetUsesEveryToken(); one left unfilled is caught by the pattern in
// composedSheetFollowsTheLook().
const QStringList kTokens = {
    QStringLiteral("INK"),      QStringLiteral("SECONDARY"), QStringLiteral("MUTED"),  QStringLiteral("ACCENT"),
    QStringLiteral("ACCENTLINE"), QStringLiteral("LINE"),    QStringLiteral("SURFACE"), QStringLiteral("HOVER"),
    QStringLiteral("SELECTED"), QStringLiteral("POPUP"),     QStringLiteral("SCROLL"), QStringLiteral("CTA"),
    QStringLiteral("CTATEXT"),
};
} // namespace

class TestThemeManager : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // QSettings() without arguments finds its file by these names, so they must be set before
        // the first use.
        QCoreApplication::setOrganizationName(QStringLiteral("VezoRivev"));
        QCoreApplication::setApplicationName(QStringLiteral("VezoRivev"));
    }

    void init()
    {
        QSettings().clear();
        // Keeps the real desktop's scheme out of the results; in system mode Unknown counts as
        // light.
        SystemColorScheme::instance()->setOverride(Scheme::Unknown);
    }

    void loadsStoredMode_data()
    {
        QTest::addColumn<QVariant>("stored"); // invalid: key absent
        QTest::addColumn<ThemeMode>("mode");
        QTest::newRow("absent") << QVariant() << ThemeMode::System;
        QTest::newRow("0") << QVariant(0) << ThemeMode::System;
        QTest::newRow("1") << QVariant(1) << ThemeMode::Dark;
        QTest::newRow("2") << QVariant(2) << ThemeMode::Light;
        // Settings kept in INI form come back as text, so a number in a string has to load like
        // the number.
        QTest::newRow("text 2") << QVariant(QStringLiteral("2")) << ThemeMode::Light;
        // 3 and -1 lie just outside the range 0 to 2; both fall back to System instead of being
        // cast to a mode that does not exist.
        QTest::newRow("3") << QVariant(3) << ThemeMode::System;
        QTest::newRow("-1") << QVariant(-1) << ThemeMode::System;
        QTest::newRow("not a number") << QVariant(QStringLiteral("dark")) << ThemeMode::System;
    }

    void loadsStoredMode()
    {
        QFETCH(QVariant, stored);
        QFETCH(ThemeMode, mode);
        if (stored.isValid())
            QSettings().setValue(QStringLiteral("themeMode"), stored);
        ThemeManager manager;
        QCOMPARE(manager.currentMode(), mode);
        // Loading writes nothing back.
        QCOMPARE(QSettings().value(QStringLiteral("themeMode")), stored);
    }

    void setModeStoresAndSignalsOnlyChanges()
    {
        ThemeManager manager;
        QSignalSpy spy(&manager, &ThemeManager::themeChanged);

        // System is already the mode after a start with empty settings, so this is no change: no
        // signal and no key.
        manager.setMode(ThemeMode::System);
        QCOMPARE(spy.count(), 0);
        QVERIFY(!QSettings().contains(QStringLiteral("themeMode")));

        manager.setMode(ThemeMode::Dark);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).value<ThemeMode>(), ThemeMode::Dark);
        QCOMPARE(QSettings().value(QStringLiteral("themeMode")).toInt(), 1);
        QVERIFY(manager.isDarkMode());

        manager.setMode(ThemeMode::Dark);
        QCOMPARE(spy.count(), 1);

        manager.setMode(ThemeMode::Light);
        QCOMPARE(spy.count(), 2);
        QCOMPARE(QSettings().value(QStringLiteral("themeMode")).toInt(), 2);
        QVERIFY(!manager.isDarkMode());

        // Built from the settings alone, so the mode can only come from what was stored.
        ThemeManager reloaded;
        QCOMPARE(reloaded.currentMode(), ThemeMode::Light);
    }

    // A mode change when the disk has room for Qt's lock file and no more:
    // the settings file stays whole, byte for byte, and the program keeps
    // reading every other setting.
    void aModeChangeOnAFullDiskLeavesTheSettingsFileWhole()
    {
        QSettings seed;
        seed.setValue(QStringLiteral("network/apiBase"), QStringLiteral("http://127.0.0.1:9/api"));
        // Makes the file longer than the 256 set further down, so the settings cannot be written
        // in full under that limit.
        seed.setValue(QStringLiteral("mcp/token"), QString(400, QLatin1Char('t')));
        // 2 is Light, which makes the later switch to Dark a real change that tries to save.
        seed.setValue(QStringLiteral("themeMode"), 2);
        // Puts the seed on disk, since the bytes are read from the file directly and not through
        // QSettings.
        seed.sync();
        QFile file(seed.fileName());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray before = file.readAll();
        file.close();
        QVERIFY(before.size() > 400);

        ThemeManager manager;
        {
            // Lives in a block of its own, so that it is gone before the file is read back.
            FileSizeLimit full(256);
            // Without a working limit the save would succeed, and the test would say nothing about
            // a full disk.
            QVERIFY(full.active());
            manager.setMode(ThemeMode::Dark);
            QCoreApplication::processEvents(); // a deferred save runs here
            QSettings().sync();
        }
        // Opens the path anew, so a file put in the old one's place would be read too.
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), before);
        QCOMPARE(QSettings().value(QStringLiteral("network/apiBase")).toString(),
                 QStringLiteral("http://127.0.0.1:9/api"));
    }

    void onlySystemModeFollowsTheScheme()
    {
        ThemeManager manager;
        QSignalSpy spy(&manager, &ThemeManager::themeChanged);
        auto* scheme = SystemColorScheme::instance();

        // Unknown -> Light: same darkness, still announced.
        scheme->setOverride(Scheme::Light);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).value<ThemeMode>(), ThemeMode::System);
        QVERIFY(!manager.isDarkMode());

        scheme->setOverride(Scheme::Dark);
        QCOMPARE(spy.count(), 2);
        QVERIFY(manager.isDarkMode());

        manager.setMode(ThemeMode::Light);
        // Drops the signal from the mode change itself, so that the count covers only the scheme
        // changes after it.
        spy.clear();
        // The scheme was Dark before, so this override and the next are both real changes that
        // system mode would announce.
        scheme->setOverride(Scheme::Light);
        scheme->setOverride(Scheme::Dark);
        QCOMPARE(spy.count(), 0);
        QVERIFY(!manager.isDarkMode());

        manager.setMode(ThemeMode::Dark);
        spy.clear();
        // In system mode Unknown would turn the look light; an explicit Dark must not follow.
        scheme->setOverride(Scheme::Unknown);
        QCOMPARE(spy.count(), 0);
        QVERIFY(manager.isDarkMode());
    }

    void paletteDecidesWithoutPortal()
    {
        // The tests run without a session bus, so the palette is the source.
        SystemColorScheme scheme;
        QSignalSpy spy(&scheme, &SystemColorScheme::colorSchemeChanged);
        // The palette belongs to the whole application, so it is put back at the end for the tests
        // that follow.
        const QPalette original = QGuiApplication::palette();

        QPalette dark = original;
        dark.setColor(QPalette::Window, QColor(20, 22, 30));
        QGuiApplication::setPalette(dark);
        // Waits for the first change to be noticed before making the second; otherwise the two
        // might be seen as one.
        QTRY_COMPARE(scheme.scheme(), Scheme::Dark);
        QPalette light = original;
        light.setColor(QPalette::Window, QColor(240, 240, 240));
        QGuiApplication::setPalette(light);
        QTRY_COMPARE(scheme.scheme(), Scheme::Light);
        QCOMPARE(spy.count(), 2);

        // An unrelated palette change is not a scheme change.
        light.setColor(QPalette::Text, Qt::red);
        QGuiApplication::setPalette(light);
        QCoreApplication::processEvents();
        QCOMPARE(spy.count(), 2);
        QGuiApplication::setPalette(original);
    }

    void sharedSheetUsesEveryToken()
    {
        const QString shared = ThemeManager().loadStyleSheet(QStringLiteral(":/style-modern.qss"));
        for (const QString& token : kTokens)
            QVERIFY2(shared.contains(QLatin1Char('@') + token + QLatin1Char('@')), qPrintable(token));
    }

    void composedSheetFollowsTheLook_data()
    {
        QTest::addColumn<ThemeMode>("mode");
        QTest::addColumn<Scheme>("scheme");
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("ink");
        QTest::addColumn<QString>("popup");
        // The scheme is the opposite of the mode here and in the next row, so a manager that
        // followed the scheme would choose the wrong sheet.
        QTest::newRow("dark") << ThemeMode::Dark << Scheme::Light << QStringLiteral(":/style.qss")
                              << QStringLiteral("#EAF0FA") << QStringLiteral("#19243A");
        QTest::newRow("light") << ThemeMode::Light << Scheme::Dark << QStringLiteral(":/style-light.qss")
                               << QStringLiteral("#182B45") << QStringLiteral("#F7FAFF");
        QTest::newRow("system dark") << ThemeMode::System << Scheme::Dark << QStringLiteral(":/style.qss")
                                     << QStringLiteral("#EAF0FA") << QStringLiteral("#19243A");
        QTest::newRow("system unknown is light") << ThemeMode::System << Scheme::Unknown
                                                 << QStringLiteral(":/style-light.qss")
                                                 << QStringLiteral("#182B45") << QStringLiteral("#F7FAFF");
    }

    void composedSheetFollowsTheLook()
    {
        QFETCH(ThemeMode, mode);
        QFETCH(Scheme, scheme);
        QFETCH(QString, base);
        QFETCH(QString, ink);
        QFETCH(QString, popup);
        SystemColorScheme::instance()->setOverride(scheme);
        ThemeManager manager;
        manager.setMode(mode);

        const QString baseText = manager.loadStyleSheet(base);
        // A sheet that cannot be found reads as empty, and an empty text would make the prefix
        // check below nearly meaningless.
        QVERIFY(!baseText.isEmpty());
        const QString sheet = manager.currentStyleSheet();
        QVERIFY(sheet.startsWith(baseText + QLatin1Char('\n')));
        // Skips the base and its newline, so the checks that follow look only at the part whose
        // tokens were replaced; a base of 100 characters makes it start at 100 + 1.
        const QString filled = sheet.mid(baseText.size() + 1);
        QVERIFY2(!filled.contains(QRegularExpression(QStringLiteral("@[A-Z]+@"))), "placeholder left");
        QVERIFY(filled.contains(QStringLiteral("* { color: %1; }").arg(ink)));
        QVERIFY(filled.contains(QStringLiteral("QMenu { background: %1;").arg(popup)));

        // Qt parses the whole sheet: applying it warns about nothing.
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
        qApp->setStyleSheet(sheet);
        QPushButton button(QStringLiteral("x"));
        // Named before polishing, so that rules selecting by this id can match it.
        button.setObjectName(QStringLiteral("dialogBtn"));
        button.ensurePolished();
        // The sheet is application-wide and would otherwise carry over into the next row.
        qApp->setStyleSheet(QString());
    }

    void missingSheetsReadAsEmpty()
    {
        QCOMPARE(ThemeManager().loadStyleSheet(QStringLiteral(":/no-such.qss")), QString());
    }
};

QTEST_MAIN(TestThemeManager)
#include "tst_thememanager.moc"
