/*
 * Binds each action's key sequence to a QShortcut on the host and passes activations to the
 * handler. install() clears first, since Qt reports two enabled shortcuts with the same keys as
 * ambiguous instead of activating either.
 */
#include "app/InAppFallbackBackend.h"

#include <QShortcut>
#include <QWidget>

InAppFallbackBackend::InAppFallbackBackend(QWidget* host)
    : QObject(host)
    , m_host(host)
{
}

InAppFallbackBackend::~InAppFallbackBackend()
{
    clear();
}

void InAppFallbackBackend::install(const ActionHandler& handler)
{
    clear();
    AppShortcuts* shortcuts = AppShortcuts::instance();
    for (int i = 0; i < AppShortcuts::ActionCount; ++i) {
        const auto action = static_cast<AppShortcuts::Action>(i);
        addShortcut(shortcuts->sequence(action), action, handler);
    }
}

void InAppFallbackBackend::addShortcut(const QKeySequence& sequence, AppShortcuts::Action action,
                                       const ActionHandler& handler)
{
    if (sequence.isEmpty() || !AppShortcuts::isActionSupported(action))
        return;
    auto* shortcut = new QShortcut(sequence, m_host);
    shortcut->setContext(Qt::ApplicationShortcut);
    // The lambda holds its own copy of the handler, so the caller's may go away after install().
    connect(shortcut, &QShortcut::activated, this, [handler, action] { handler(action); });
    m_shortcuts.append(shortcut);
}

void InAppFallbackBackend::clear()
{
    // The host may already have deleted its children (the pointers are then null).
    for (const QPointer<QShortcut>& shortcut : std::as_const(m_shortcuts))
        delete shortcut.data();
    // isEmpty() counts entries, dead pointers included, so the list must be emptied too.
    m_shortcuts.clear();
}
