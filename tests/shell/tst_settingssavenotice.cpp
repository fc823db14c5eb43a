// What the user is told when the settings cannot be saved: once for each
// spell of trouble, in the interface's language, with the folder; and when
// saving works again.

#include "app/AppSettings.h"
#include "app/SettingsGuard.h"
#include "i18n/I18n.h"
#include "shell/SettingsSaveNotice.h"
#include "shell/Toast.h"
#include "support/FileSizeLimit.h"
#include "support/ToastRecorder.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QtTest>

class TestSettingsSaveNotice : public QObject
{
    Q_OBJECT

    QString m_folder;

private Q_SLOTS:
    void initTestCase()
    {
        QCoreApplication::setOrganizationName(QStringLiteral("VezoRivev"));
        QCoreApplication::setApplicationName(QStringLiteral("VezoRivev"));
        m_folder = QDir::toNativeSeparators(QFileInfo(QSettings().fileName()).absolutePath());
        AppSettings settings;
        settings.setValue(QStringLiteral("themeMode"), 2);
        QVERIFY(settings.save());
    }

    void cleanup()
    {
        SettingsGuard::instance()->reset();
        I18n::instance()->setLanguage(I18n::ZhCN);
    }

    void toldOnceInTheInterfaceLanguage_data()
    {
        QTest::addColumn<int>("language");
        QTest::newRow("Chinese") << int(I18n::ZhCN);
        QTest::newRow("English") << int(I18n::EnUS);
        QTest::newRow("Nya") << int(I18n::Nya);
    }

    // A failed save is told once, however many follow; a save that works
    // again says so.
    void toldOnceInTheInterfaceLanguage()
    {
        QFETCH(int, language);
        I18n::instance()->setLanguage(static_cast<I18n::Language>(language));
        QWidget window;
        window.resize(900, 600);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        new SettingsSaveNotice(&window);
        ToastRecorder toasts;
        {
            FileSizeLimit full(0);
            AppSettings().setValue(QStringLiteral("themeMode"), 1);
            AppSettings().setValue(QStringLiteral("player/volume"), 20);
        }
        QTRY_COMPARE(toasts.count(), 1);
        QCOMPARE(toasts.shown().at(0).text, I18n::text("settingsDiskFull").arg(m_folder));
        QVERIFY(toasts.shown().at(0).text.contains(m_folder));
        QCOMPARE(toasts.shown().at(0).type, int(Toast::Error));

        QVERIFY(SettingsGuard::instance()->retryNow());
        QTRY_COMPARE(toasts.count(), 2);
        QCOMPARE(toasts.shown().at(1).text, I18n::text("settingsSavedAgain"));
        QCOMPARE(toasts.shown().at(1).type, int(Toast::Success));
    }

    // The folder already refused the start-up check: the window says so
    // once it is up.
    void aTroubleFoundAtStartIsToldWhenTheWindowIsUp()
    {
        {
            FileSizeLimit full(0);
            QVERIFY(!SettingsGuard::instance()->canSave());
        }
        ToastRecorder toasts;
        QWidget window;
        window.resize(900, 600);
        new SettingsSaveNotice(&window);
        window.show();
        QTRY_COMPARE(toasts.count(), 1);
        QCOMPARE(toasts.shown().at(0).text, I18n::text("settingsDiskFull").arg(m_folder));
    }
};

QTEST_MAIN(TestSettingsSaveNotice)
#include "tst_settingssavenotice.moc"
