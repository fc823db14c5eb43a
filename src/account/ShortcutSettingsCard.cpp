/*
 * Builds the shortcut rows and keeps their buttons in step with AppShortcuts, which holds the
 * sequences in force. A newly captured sequence and a row's reset both pass through
 * applyShortcutChange, which either stores the sequence or puts the stored one back on the button.
 * Resetting everything goes straight to AppShortcuts, so the buttons must be refreshed from it
 * afterwards.
 */
#include "account/ShortcutSettingsCard.h"

#include "account/SettingsKit.h"
#include "shell/ShortcutCaptureButton.h"
#include "shell/Toast.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

const QList<AppShortcuts::Action>& ShortcutSettingsCard::rowOrder()
{
    static const QList<AppShortcuts::Action> order = {AppShortcuts::PlayPause, AppShortcuts::PreviousTrack,
                                                      AppShortcuts::NextTrack, AppShortcuts::MicSync,
                                                      AppShortcuts::ToggleDesktopLyrics};
    return order;
}

const char* ShortcutSettingsCard::captionKey(AppShortcuts::Action action)
{
    switch (action) {
    case AppShortcuts::PlayPause:
        return "shortcutPlayPause";
    case AppShortcuts::NextTrack:
        return "shortcutNextTrack";
    case AppShortcuts::PreviousTrack:
        return "shortcutPreviousTrack";
    case AppShortcuts::MicSync:
        return "shortcutMicSync";
    case AppShortcuts::ToggleDesktopLyrics:
        return "shortcutToggleDesktopLyrics";
    // ActionCount is listed and there is no default branch, so that a compiler can warn when a new
    // action has no caption key.
    case AppShortcuts::ActionCount:
        break;
    }
    return "";
}

ShortcutSettingsCard::ShortcutSettingsCard(SettingsKit* kit, QVBoxLayout* layout, QWidget* parent, QObject* owner)
    : QObject(owner)
    , m_kit(kit)
{
    layout->addWidget(kit->createCaption("shortcuts", parent));
    for (AppShortcuts::Action action : rowOrder()) {
        QLabel* caption = nullptr;
        ShortcutCaptureButton* editor = nullptr;
        QPushButton* reset = nullptr;
        setupShortcutRow(layout, parent, action, &caption, &editor, &reset);
    }
    m_resetAll = SettingsKit::createLinkButton(SettingsKit::text("shortcutResetAll"), parent);
    layout->addWidget(m_resetAll, 0, Qt::AlignLeft);
    connect(m_resetAll, &QPushButton::clicked, this, [this] {
        // The store changes first, because the refresh reads every row's sequence back from it.
        AppShortcuts::instance()->resetAllAndSave();
        refreshShortcutEditors();
    });
    layout->addStretch(1);
}

void ShortcutSettingsCard::setupShortcutRow(QVBoxLayout* layout, QWidget* parent, AppShortcuts::Action action,
                                            QLabel** caption, ShortcutCaptureButton** editor, QPushButton** reset)
{
    Row row;
    row.action = action;
    QLabel* label = m_kit->createCaption(captionKey(action), parent);
    row.editor = new ShortcutCaptureButton(parent);
    row.editor->setKeySequence(AppShortcuts::instance()->sequence(action));
    row.reset = SettingsKit::createLinkButton(SettingsKit::text("shortcutResetDefault"), parent);
    QHBoxLayout* line = SettingsKit::addRow(layout, label, row.editor);
    line->addWidget(row.reset);

    // The lambdas capture this pointer by value, since `row` is a local that ends with the method.
    ShortcutCaptureButton* button = row.editor;
    connect(button, &ShortcutCaptureButton::keySequenceChanged, this,
            [this, action, button](const QKeySequence& sequence) { applyShortcutChange(action, sequence, button); });
    connect(row.reset, &QPushButton::clicked, this, [this, action, button] {
        const QKeySequence fallback = AppShortcuts::defaultSequence(action);
        // The default is shown first and then checked like a typed sequence. If NextTrack has
        // meanwhile taken PlayPause's default, resetting PlayPause is refused and its button
        // returns to the sequence it had.
        button->setKeySequence(fallback);
        applyShortcutChange(action, fallback, button);
    });
    m_rows.append(row);

    if (caption)
        *caption = label;
    if (editor)
        *editor = row.editor;
    if (reset)
        *reset = row.reset;
}

void ShortcutSettingsCard::applyShortcutChange(AppShortcuts::Action action, const QKeySequence& sequence,
                                               ShortcutCaptureButton* editor)
{
    AppShortcuts* shortcuts = AppShortcuts::instance();
    // An empty sequence skips the search, so several actions can be without a shortcut at the same
    // time.
    if (!sequence.isEmpty()) {
        for (int other = AppShortcuts::PlayPause; other < AppShortcuts::ActionCount; ++other) {
            if (other == action)
                continue;
            if (shortcuts->sequence(static_cast<AppShortcuts::Action>(other)) != sequence)
                continue;
            // Nothing has been stored yet, so AppShortcuts still has the action's previous
            // sequence. If PlayPause holds Ctrl+P and the user enters Ctrl+P for NextTrack, the
            // search stops at PlayPause, NextTrack's button shows its old sequence again and the
            // return below skips the store.
            if (editor)
                editor->setKeySequence(shortcuts->sequence(action));
            // Without an editor the toast is attached to the reset-all button, so a caller may
            // pass null.
            Toast::show(editor ? static_cast<QWidget*>(editor) : m_resetAll, SettingsKit::text("shortcutConflict").arg(sequence.toString(QKeySequence::NativeText)),
                        Toast::Error, kToastMs);
            return;
        }
    }
    shortcuts->setSequence(action, sequence);
}

void ShortcutSettingsCard::refreshShortcutEditors()
{
    for (const Row& row : m_rows)
        row.editor->setKeySequence(AppShortcuts::instance()->sequence(row.action));
}

void ShortcutSettingsCard::retranslate()
{
    m_resetAll->setText(SettingsKit::text("shortcutResetAll"));
    for (const Row& row : m_rows) {
        // The reset buttons were created with finished text rather than a key, so their text has
        // to be looked up again here.
        row.reset->setText(SettingsKit::text("shortcutResetDefault"));
        row.editor->updateLabel();
    }
    refreshShortcutEditors();
}

ShortcutCaptureButton* ShortcutSettingsCard::editor(AppShortcuts::Action action) const
{
    for (const Row& row : m_rows) {
        if (row.action == action)
            return row.editor;
    }
    // An action without a row gives null, which callers must expect.
    return nullptr;
}

QPushButton* ShortcutSettingsCard::resetButton(AppShortcuts::Action action) const
{
    for (const Row& row : m_rows) {
        if (row.action == action)
            return row.reset;
    }
    return nullptr;
}
