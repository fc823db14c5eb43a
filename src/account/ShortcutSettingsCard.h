#pragma once

#include "app/AppShortcuts.h"

#include <QKeySequence>
#include <QList>
#include <QObject>

class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;
class SettingsKit;
class ShortcutCaptureButton;

// The Shortcuts tab's card: one row per action of AppShortcuts with a capture
// button and a reset button, and a reset of all five. A sequence another
// action holds is refused with a toast; AppShortcuts stores accepted changes.
class ShortcutSettingsCard : public QObject
{
    Q_OBJECT
public:
    // The actions in the order of their rows.
    static const QList<AppShortcuts::Action>& rowOrder();
    // The caption key of an action; empty outside 0..4.
    static const char* captionKey(AppShortcuts::Action action);

    static constexpr int kToastMs = 3000;

    ShortcutSettingsCard(SettingsKit* kit, QVBoxLayout* layout, QWidget* parent, QObject* owner = nullptr);

    // Appends one row and hands out its parts.
    void setupShortcutRow(QVBoxLayout* layout, QWidget* parent, AppShortcuts::Action action, QLabel** caption,
                          ShortcutCaptureButton** editor, QPushButton** reset);
    // Stores `sequence` for `action` unless another action holds it; then the
    // button shows the stored sequence again and a toast names the conflict.
    // An empty sequence is always accepted.
    void applyShortcutChange(AppShortcuts::Action action, const QKeySequence& sequence, ShortcutCaptureButton* editor);
    void refreshShortcutEditors();
    void retranslate();

    ShortcutCaptureButton* editor(AppShortcuts::Action action) const;
    QPushButton* resetButton(AppShortcuts::Action action) const;
    QPushButton* resetAllButton() const { return m_resetAll; }

private:
    struct Row
    {
        AppShortcuts::Action action = AppShortcuts::PlayPause;
        ShortcutCaptureButton* editor = nullptr;
        QPushButton* reset = nullptr;
    };

    QList<Row> m_rows;
    QPushButton* m_resetAll = nullptr;
    SettingsKit* m_kit = nullptr;
};
