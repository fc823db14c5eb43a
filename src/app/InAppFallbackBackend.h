#pragma once

#include "app/AppShortcuts.h"

#include <QKeySequence>
#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>

class QShortcut;
class QWidget;

// The in-window replacement for system-wide shortcuts: one application-wide
// QShortcut per supported action on the host widget, which owns this object.
class InAppFallbackBackend : public QObject
{
    Q_OBJECT
public:
    using ActionHandler = std::function<void(AppShortcuts::Action)>;

    explicit InAppFallbackBackend(QWidget* host);
    ~InAppFallbackBackend() override;

    // Replaces every installed shortcut by one per action's current sequence.
    void install(const ActionHandler& handler);
    // Binds one sequence; skipped when it is empty or the action unsupported.
    void addShortcut(const QKeySequence& sequence, AppShortcuts::Action action, const ActionHandler& handler);
    // Deletes the installed shortcuts.
    void clear();

    const QList<QPointer<QShortcut>>& shortcuts() const { return m_shortcuts; }
    bool isEmpty() const { return m_shortcuts.isEmpty(); }

private:
    QWidget* m_host;
    QList<QPointer<QShortcut>> m_shortcuts;
};
