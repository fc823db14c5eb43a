/*
 * The colour scheme is read on a private session bus, first with no settings portal, then with a
 * fake one served from this process. The bus address goes into the environment before sessionBus()
 * is first used, because Qt keeps that connection once it is made. The order of the tests matters:
 * the first needs a bus without a portal, the second starts the portal, and the third uses it
 * again.
 */
#include "app/SystemColorScheme.h"
#include "support/PrivateSessionBus.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QProcess>
#include <QThread>
#include <QtTest>

#include <atomic>

using Scheme = SystemColorScheme::Scheme;

namespace {
const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");
} // namespace

// The settings portal's Read, answering from a thread of its own so that the
// blocking call made on the GUI thread can be served.
class FakeSettingsPortal : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    // Written by the test's thread while the portal's thread may be reading it, hence atomic.
    std::atomic<uint> colorScheme{0};

public Q_SLOTS:
    // Runs in the portal's thread. Any other setting gets an empty string in the same double
    // wrapping, so the reply keeps its shape.
    QDBusVariant Read(const QString& nameSpace, const QString& key)
    {
        if (nameSpace != QLatin1String("org.freedesktop.appearance") || key != QLatin1String("color-scheme"))
            return QDBusVariant(QVariant::fromValue(QDBusVariant(QString())));
        // Read answers a variant holding a variant.
        return QDBusVariant(QVariant::fromValue(QDBusVariant(uint(colorScheme))));
    }
};

class TestSystemColorScheme : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_bus.start());
        // Kept for startPortal(), which opens a second connection to the same bus.
        m_address = QString::fromUtf8(m_bus.address());
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_address.toUtf8());
        QVERIFY(QDBusConnection::sessionBus().isConnected());
    }

    void cleanupTestCase()
    {
        // The portal lives in this thread, so the thread has to end before the object is deleted
        // from here. If the portal was never started, the thread is not running and the delete
        // acts on null.
        if (m_portalThread.isRunning()) {
            m_portalThread.quit();
            m_portalThread.wait();
        }
        delete m_portal;
    }

    void busWithoutPortalFollowsThePalette()
    {
        QPalette dark = QGuiApplication::palette();
        dark.setColor(QPalette::Window, QColor(15, 15, 20));
        // Set before the scheme object exists, which tests the first reading; the light palette
        // further down tests a change during its life.
        QGuiApplication::setPalette(dark);
        SystemColorScheme scheme;
        QCOMPARE(scheme.scheme(), Scheme::Dark);
        QPalette light = dark;
        light.setColor(QPalette::Window, QColor(250, 250, 250));
        QGuiApplication::setPalette(light);
        QTRY_COMPARE(scheme.scheme(), Scheme::Light);
    }

    void portalAnswersAndItsChangesAreFollowed()
    {
        // The portal's values, as the checks below show: 1 is dark, 2 is light and 0 is unknown.
        startPortal(1);
        SystemColorScheme scheme;
        QCOMPARE(scheme.scheme(), Scheme::Dark);

        // With the portal answering, the palette no longer decides.
        QSignalSpy spy(&scheme, &SystemColorScheme::colorSchemeChanged);
        QPalette light = QGuiApplication::palette();
        light.setColor(QPalette::Window, QColor(250, 250, 250));
        QGuiApplication::setPalette(light);
        // Delivers the palette change, so that the next check does not pass merely because nothing
        // has arrived yet.
        QCoreApplication::processEvents();
        QCOMPARE(scheme.scheme(), Scheme::Dark);

        // Other settings are ignored; were they taken, "unknown" would show first.
        emitChange(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("accent-color"), 0);
        emitChange(QStringLiteral("org.example.other"), QStringLiteral("color-scheme"), 0);
        emitChange(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"), 2);
        QTRY_COMPARE(scheme.scheme(), Scheme::Light);
        // The three messages come over one connection in order, so the two foreign ones had been
        // handled before the third took effect.
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).value<Scheme>(), Scheme::Light);
        QCOMPARE(scheme.scheme(), Scheme::Light);

        emitChange(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"), 0);
        // Runs the event loop until the next signal and fails on a timeout.
        QVERIFY(spy.wait());
        QCOMPARE(scheme.scheme(), Scheme::Unknown);

        // An override wins over the portal and gives it back when lifted.
        scheme.setOverride(Scheme::Dark);
        QCOMPARE(scheme.scheme(), Scheme::Dark);
        scheme.setOverride(std::nullopt);
        QCOMPARE(scheme.scheme(), Scheme::Unknown);
    }

    void portalPreferenceForLight()
    {
        // Set before the scheme object is made and without any change signal, so Light can only
        // come from the first Read.
        m_portal->colorScheme = 2;
        SystemColorScheme scheme;
        QCOMPARE(scheme.scheme(), Scheme::Light);
    }

private:
    // Uses a named connection of its own, so that the code under test meets the portal over the
    // bus as it would another process. The object is registered before the service name, so
    // whoever sees the name also finds the object.
    void startPortal(uint value)
    {
        QDBusConnection portalBus = QDBusConnection::connectToBus(m_address, QStringLiteral("fake-portal"));
        QVERIFY(portalBus.isConnected());
        m_portal = new FakeSettingsPortal;
        m_portal->colorScheme = value;
        // Only possible because the object has no parent; from here on its slots run in that
        // thread.
        m_portal->moveToThread(&m_portalThread);
        m_portalThread.start();
        QVERIFY(portalBus.registerObject(kPath, m_portal, QDBusConnection::ExportAllSlots));
        QVERIFY(portalBus.registerService(kService));
    }

    // Sends over the connection that owns the service name, found again by its name. The value is
    // wrapped in one variant, unlike the two layers of Read. The portal's stored value does not
    // change, so a new scheme object would still read the old one.
    void emitChange(const QString& nameSpace, const QString& key, uint value)
    {
        QDBusMessage signal = QDBusMessage::createSignal(kPath, kInterface, QStringLiteral("SettingChanged"));
        signal << nameSpace << key << QVariant::fromValue(QDBusVariant(value));
        QVERIFY(QDBusConnection(QStringLiteral("fake-portal")).send(signal));
    }

    PrivateSessionBus m_bus;
    QString m_address;
    QThread m_portalThread;
    // Null until startPortal() runs; with no parent to delete it, cleanupTestCase() does.
    FakeSettingsPortal* m_portal = nullptr;
};

QTEST_MAIN(TestSystemColorScheme)
#include "tst_systemcolorscheme.moc"
