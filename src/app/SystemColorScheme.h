#pragma once

#include <QDBusVariant>
#include <QObject>

#include <optional>

// The desktop's light or dark preference. Read from the freedesktop settings
// portal ("org.freedesktop.appearance" / "color-scheme") when a session bus
// answers, else guessed from the lightness of the application palette's window
// colour and read again whenever the palette changes.
class SystemColorScheme : public QObject
{
    Q_OBJECT
public:
    // Same values as Qt's own colour-scheme enumeration.
    enum class Scheme { Unknown = 0, Light = 1, Dark = 2 };
    Q_ENUM(Scheme)

    static SystemColorScheme* instance();

    // Asks the portal once, with a short timeout, and follows its change signal.
    // Without an answering portal it follows the palette.
    explicit SystemColorScheme(QObject* parent = nullptr);

    Scheme scheme() const;

    // Tests (and nothing else) pin the scheme; std::nullopt gives the real
    // source back. Emits colorSchemeChanged when the effective scheme changes.
    void setOverride(std::optional<Scheme> scheme);

    // The portal's color-scheme value: 1 prefers dark, 2 prefers light, anything
    // else (0, "no preference") is unknown.
    static Scheme fromPortalValue(uint value);

Q_SIGNALS:
    void colorSchemeChanged(SystemColorScheme::Scheme scheme);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private Q_SLOTS:
    void onPortalSettingChanged(const QString& nameSpace, const QString& key, const QDBusVariant& value);

private:
    bool connectPortal();
    Scheme paletteScheme() const;
    void setSourceScheme(Scheme scheme);

    Scheme m_source = Scheme::Unknown;
    bool m_fromPortal = false;
    std::optional<Scheme> m_override;
};
