/*
 * Works out whether the desktop prefers dark or light and announces changes. The constructor
 * settles on one source for the object's life: the settings portal, asked once and then followed
 * by its D-Bus signal, or the application palette, watched through an event filter. Later changes
 * from either go through setSourceScheme(), while setOverride() lays a pinned value on top. A
 * signal goes out only when the combined result of scheme() changes.
 */
#include "app/SystemColorScheme.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QEvent>
#include <QGuiApplication>
#include <QPalette>

#include <memory>

namespace {
const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kPortalInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kAppearanceNamespace = QStringLiteral("org.freedesktop.appearance");
const QString kColorSchemeKey = QStringLiteral("color-scheme");
// Start-up waits at most this long for the portal.
constexpr int kPortalTimeoutMs = 300;

// The portal's Read wraps the value in one variant more than ReadOne and the
// change signal do; take off every layer.
QVariant unwrap(QVariant v)
{
    for (int i = 0; i < 3 && v.canConvert<QDBusVariant>() && v.metaType() == QMetaType::fromType<QDBusVariant>(); ++i)
        v = qvariant_cast<QDBusVariant>(v).variant();
    // A value that Qt has not unpacked yet arrives as a QDBusArgument; a variant inside it is
    // taken out and unwrapped from the start.
    if (v.metaType() == QMetaType::fromType<QDBusArgument>()) {
        const QDBusArgument arg = qvariant_cast<QDBusArgument>(v);
        if (arg.currentType() == QDBusArgument::VariantType) {
            QDBusVariant inner;
            arg >> inner;
            return unwrap(inner.variant());
        }
    }
    return v;
}
} // namespace

SystemColorScheme* SystemColorScheme::instance()
{
    static std::unique_ptr<SystemColorScheme> s(new SystemColorScheme);
    return s.get();
}

SystemColorScheme::SystemColorScheme(QObject* parent)
    : QObject(parent)
{
    m_fromPortal = connectPortal();
    if (!m_fromPortal) {
        // Needs the application object: without one the scheme stays Unknown and no filter is
        // installed.
        m_source = paletteScheme();
        if (qApp)
            qApp->installEventFilter(this);
    }
}

SystemColorScheme::Scheme SystemColorScheme::fromPortalValue(uint value)
{
    switch (value) {
    case 1:
        return Scheme::Dark;
    case 2:
        return Scheme::Light;
    default:
        return Scheme::Unknown;
    }
}

bool SystemColorScheme::connectPortal()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kPortalInterface,
                                                       QStringLiteral("Read"));
    call << kAppearanceNamespace << kColorSchemeKey;
    // Blocks without running the event loop. A missing portal or a timeout comes back as an error
    // message, which leads to the palette.
    const QDBusMessage reply = bus.call(call, QDBus::Block, kPortalTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        qInfo().noquote() << "[Theme] settings portal unavailable, following the palette:" << reply.errorName();
        return false;
    }
    const QVariant value = unwrap(reply.arguments().constFirst());
    bool ok = false;
    const uint v = value.toUInt(&ok);
    // An answer that is not a number still makes the portal the source: the scheme is Unknown and
    // the palette is not consulted.
    m_source = ok ? fromPortalValue(v) : Scheme::Unknown;
    // The SLOT text must match the slot's argument types, written without const and reference; a
    // mismatch shows only at run time.
    bus.connect(kPortalService, kPortalPath, kPortalInterface, QStringLiteral("SettingChanged"), this,
                SLOT(onPortalSettingChanged(QString, QString, QDBusVariant)));
    return true;
}

void SystemColorScheme::onPortalSettingChanged(const QString& nameSpace, const QString& key,
                                               const QDBusVariant& value)
{
    // The signal reports changes of other settings too.
    if (nameSpace != kAppearanceNamespace || key != kColorSchemeKey)
        return;
    bool ok = false;
    const uint v = unwrap(value.variant()).toUInt(&ok);
    setSourceScheme(ok ? fromPortalValue(v) : Scheme::Unknown);
}

SystemColorScheme::Scheme SystemColorScheme::paletteScheme() const
{
    if (!qGuiApp)
        return Scheme::Unknown;
    // Lightness runs from 0 to 255: a #202020 window has 32 and counts as dark, while 128 itself
    // is already light.
    const QColor window = QGuiApplication::palette().color(QPalette::Window);
    return window.lightness() < 128 ? Scheme::Dark : Scheme::Light;
}

bool SystemColorScheme::eventFilter(QObject* watched, QEvent* event)
{
    // A filter on the application object sees the events of other objects as well, so only those
    // sent to the application itself count.
    if (watched == qApp && !m_fromPortal
        && (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::ThemeChange))
        setSourceScheme(paletteScheme());
    return QObject::eventFilter(watched, event);
}

SystemColorScheme::Scheme SystemColorScheme::scheme() const
{
    return m_override.value_or(m_source);
}

void SystemColorScheme::setSourceScheme(Scheme scheme)
{
    // Compares effective schemes: under an override the new source is stored silently and shows
    // once the override is lifted.
    const Scheme before = this->scheme();
    m_source = scheme;
    if (this->scheme() != before)
        Q_EMIT colorSchemeChanged(this->scheme());
}

void SystemColorScheme::setOverride(std::optional<Scheme> scheme)
{
    // Lifting a Dark override over a Light source emits Light; over a Dark source it emits
    // nothing.
    const Scheme before = this->scheme();
    m_override = scheme;
    if (this->scheme() != before)
        Q_EMIT colorSchemeChanged(this->scheme());
}
