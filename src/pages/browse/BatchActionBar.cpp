/*
 * Shows how many songs are selected and offers actions on them, in one of three forms: a full row
 * of buttons, a compact trigger, or a button that opens a menu. The bar holds no songs; its owner
 * sets the count, the select-all state and the offered actions, and learns of clicks through
 * signals. Changes of form or of offered actions go through rebuildLayout, which lays out the row
 * afresh and then renews texts and styles. The action buttons live on while hidden, because the
 * menu takes its icons and text keys from them.
 */
#include "pages/browse/BatchActionBar.h"

#include "app/Icons.h"
#include "app/ThemeManager.h"
#include "app/ThemePalette.h"
#include "i18n/I18n.h"
#include "pages/browse/HeaderActionMenu.h"

#include <QAction>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLayoutItem>
#include <QPushButton>

namespace {

// Each button carries its icon name and text key as dynamic properties, so loops over the buttons
// can renew them without a separate table.
const char* const kIconProperty = "batchIcon";
const char* const kTextKeyProperty = "batchTextKey";

// Takes no dark flag: the filled button has the same colours in both themes.
QString primaryStyle()
{
    return QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 20px;"
                          " font-size: 14px; font-weight: 500; padding: 0px 20px; }"
                          "QPushButton:hover { background: %3; }"
                          "QPushButton:disabled { background: rgba(22, 119, 184, 0.35);"
                          " color: rgba(255, 255, 255, 0.6); }")
        .arg(ThemePalette::kButton, ThemePalette::kButtonText, ThemePalette::kButtonHover);
}

QString secondaryStyle(bool dark)
{
    // The hover rule is limited to enabled buttons, so a disabled one does not react to the
    // pointer.
    return QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 20px;"
                          " font-size: 14px; font-weight: 500; padding: 0px 20px; }"
                          "QPushButton:hover:enabled { background: rgba(22, 119, 184, 0.15); }"
                          "QPushButton:disabled { color: rgba(128, 128, 128, 0.8); }")
        .arg(ThemePalette::secondaryButton(dark), ThemePalette::pageText(dark));
}

QString compactStyle(bool dark)
{
    return QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 16px;"
                          " font-size: 13px; font-weight: 500; padding: 0px 14px; }"
                          "QPushButton:hover { background: rgba(22, 119, 184, 0.15); }")
        .arg(ThemePalette::secondaryButton(dark), ThemePalette::pageText(dark));
}

QColor secondaryIconColour(bool dark)
{
    return dark ? QColor(244, 246, 255, 200) : QColor(33, 37, 41, 200);
}

// Returns the bytes by value, so a constData() pointer holds only while the result lives: to the
// end of the full expression for a temporary, longer for a named variable.
QByteArray iconOf(const QPushButton* button)
{
    return button->property(kIconProperty).toByteArray();
}

QString keyOf(const QPushButton* button)
{
    return button->property(kTextKeyProperty).toString();
}

} // namespace

BatchActionBar::BatchActionBar(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("batchActionBar"));
    setFixedHeight(40);
    m_countLabel = new QLabel(this);
    m_countLabel->setObjectName(QStringLiteral("batchCountLabel"));
    // Plain text, so that characters which look like markup in a translation are shown as they
    // are.
    m_countLabel->setTextFormat(Qt::PlainText);
    m_selectAll = makeActionButton("PlaylistAddCheck", "batchSelectAll");
    m_addToPlaylist = makeActionButton("PlaylistAdd", "batchAddToPlaylist");
    m_addToQueue = makeActionButton("MusicList", "batchAddToQueue");
    m_download = makeActionButton("Download", "batchDownload");
    m_unfavorite = makeActionButton("HeartBroken", "batchUnfavorite");
    m_removeFromPlaylist = makeActionButton("Delete", "batchRemoveFromPlaylist");
    m_exit = makeActionButton("Close", "batchExit");
    connect(m_selectAll, &QPushButton::clicked, this, &BatchActionBar::selectAllToggled);
    connect(m_exit, &QPushButton::clicked, this, &BatchActionBar::exitRequested);
    connect(m_addToPlaylist, &QPushButton::clicked, this, &BatchActionBar::addToPlaylistRequested);
    connect(m_addToQueue, &QPushButton::clicked, this, &BatchActionBar::addToQueueRequested);
    connect(m_download, &QPushButton::clicked, this, &BatchActionBar::downloadRequested);
    connect(m_unfavorite, &QPushButton::clicked, this, &BatchActionBar::unfavoriteRequested);
    connect(m_removeFromPlaylist, &QPushButton::clicked, this, &BatchActionBar::removeFromPlaylistRequested);
    // Touches all five action buttons, so it has to follow their creation. They start out
    // disabled.
    setSelectedCount(0);
    rebuildLayout();
}

QPushButton* BatchActionBar::makeActionButton(const char* iconName, const char* textKey)
{
    // The bar is the parent and owner, so a button outlives any layout it is placed in. A child
    // added to a bar already on screen stays hidden until show() is called, which rebuildLayout
    // does.
    auto* button = new QPushButton(this);
    button->setCursor(Qt::PointingHandCursor);
    button->setFixedHeight(40);
    button->setProperty(kIconProperty, QByteArray(iconName));
    button->setProperty(kTextKeyProperty, QString::fromLatin1(textKey));
    return button;
}

void BatchActionBar::rebuildLayout()
{
    // Qt does not install a second layout on a widget that has one, so the old one is taken apart
    // and deleted first.
    if (QLayout* old = layout()) {
        // Deleting an item never deletes its widget: the label and the
        // buttons stay children of the bar.
        while (QLayoutItem* item = old->takeAt(0))
            delete item;
        delete old;
    }

    // The full row needs no trigger. It is hidden at once, but its deletion waits for the event
    // loop, since this can run inside the button's own click. The pointer is cleared right away so
    // that the texts and styles renewed below pass over it.
    if (!m_compact && !m_actionMenuMode) {
        if (m_actions) {
            m_actions->hide();
            m_actions->deleteLater();
            m_actions = nullptr;
        }
    } else if (!m_actions) {
        m_actions = makeActionButton("Menu", "batchActions");
        connect(m_actions, &QPushButton::clicked, this, [this] {
            // The form is looked up at the click and not fixed at creation, because the same
            // button is kept when the bar goes straight from compact to menu form or back.
            if (m_actionMenuMode)
                showActionMenu();
            else if (m_compact)
                Q_EMIT actionsRequested();
        });
    }

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    // The minimum width keeps the buttons from shifting while the count gains digits; the compact
    // form gives that space up.
    m_countLabel->setMinimumWidth(m_compact ? 0 : 96);
    row->addWidget(m_countLabel);
    m_countLabel->show();

    // The two arrays run in parallel: the same position means the same action in both. A new
    // action needs a place in each, and in the loop bound below.
    QPushButton* const actions[] = {m_addToPlaylist, m_addToQueue, m_download, m_unfavorite, m_removeFromPlaylist};
    const bool offered[] = {m_offerAddToPlaylist, m_offerAddToQueue, m_offerDownload, m_offerUnfavorite,
                            m_offerRemoveFromPlaylist};
    // In this form and the next m_actions is never null, as the block above has just created it if
    // needed.
    if (m_compact) {
        m_selectAll->hide();
        for (QPushButton* button : actions)
            button->hide();
        m_actions->setFixedHeight(32);
        row->addWidget(m_actions);
        m_actions->show();
    } else if (m_actionMenuMode) {
        row->addWidget(m_selectAll);
        m_selectAll->show();
        for (QPushButton* button : actions)
            button->hide();
        m_actions->setFixedHeight(40);
        row->addWidget(m_actions);
        m_actions->show();
    } else {
        row->addWidget(m_selectAll);
        m_selectAll->show();
        for (int i = 0; i < 5; ++i) {
            if (offered[i]) {
                row->addWidget(actions[i]);
                actions[i]->show();
            } else {
                actions[i]->hide();
            }
        }
    }
    // Takes up the free space, which pushes the exit button to the far end of the row.
    row->addStretch(1);
    if (m_compact) {
        // Without this button the bar still asks to be left when Escape reaches it.
        m_exit->hide();
    } else {
        row->addWidget(m_exit);
        m_exit->show();
    }
    // Both calls are needed here because the trigger may have just been created, with neither text
    // nor style.
    retranslate();
    applyTheme();
}

void BatchActionBar::setCapabilities(bool addToPlaylist, bool addToQueue, bool download, bool unfavorite,
                                     bool removeFromPlaylist)
{
    m_offerAddToPlaylist = addToPlaylist;
    m_offerAddToQueue = addToQueue;
    m_offerDownload = download;
    m_offerUnfavorite = unfavorite;
    m_offerRemoveFromPlaylist = removeFromPlaylist;
    rebuildLayout();
    setSelectedCount(m_count);
}

void BatchActionBar::setCompactTrigger(bool on)
{
    if (on == m_compact)
        return;
    m_compact = on;
    // The two short forms exclude each other. Turning one off leads to the full row, not back to
    // the form before it.
    if (on)
        m_actionMenuMode = false;
    rebuildLayout();
}

void BatchActionBar::setActionMenuMode(bool on)
{
    if (on == m_actionMenuMode)
        return;
    m_actionMenuMode = on;
    if (on)
        m_compact = false;
    rebuildLayout();
}

void BatchActionBar::setSelectedCount(int count)
{
    // Anything below 1 counts as no selection, so a negative count is shown as 0.
    m_count = count < 1 ? 0 : count;
    updateCountLabels();
    const bool enabled = m_count > 0;
    // Only the five actions depend on the selection. Select all, exit and the trigger stay usable
    // at 0, so the menu can still be opened, with its entries disabled.
    for (QPushButton* button : {m_addToPlaylist, m_addToQueue, m_download, m_unfavorite, m_removeFromPlaylist})
        button->setEnabled(enabled);
}

void BatchActionBar::setAllSelected(bool all)
{
    if (all == m_allSelected)
        return;
    m_allSelected = all;
    retranslate();
}

void BatchActionBar::setActionText(const char* key, const QString& text)
{
    if (!key)
        return;
    const QString k = QString::fromLatin1(key);
    // The text is kept by key, so it also survives a language change and reaches the menu, which
    // asks textFor each time it opens. The loop below only renews a button already showing the
    // key.
    m_textOverrides.insert(k, text);
    for (QPushButton* button : {m_addToPlaylist, m_addToQueue, m_download, m_unfavorite, m_removeFromPlaylist}) {
        if (keyOf(button) == k) {
            button->setText(text);
            break;
        }
    }
}

QString BatchActionBar::textFor(const QString& key) const
{
    // An override wins even when it is empty; the translation is used only for keys without one.
    const auto it = m_textOverrides.constFind(key);
    return it != m_textOverrides.cend() ? it.value() : I18n::instance()->tr(key);
}

void BatchActionBar::updateCountLabels()
{
    I18n* i18n = I18n::instance();
    // The number replaces the marker by plain substitution, so a translation without %1 is shown
    // unchanged.
    m_countLabel->setText(i18n->tr(QStringLiteral("batchSelected")).replace(QLatin1String("%1"), QString::number(m_count)));
    if (!m_actions)
        return;
    if (m_compact)
        m_actions->setText(
            i18n->tr(QStringLiteral("batchActionsCount")).replace(QLatin1String("%1"), QString::number(m_count)));
    else if (m_actionMenuMode)
        m_actions->setText(textFor(QStringLiteral("batchActions")));
}

void BatchActionBar::retranslate()
{
    I18n* i18n = I18n::instance();
    // Set apart from the loop below because its key depends on whether everything is selected.
    m_selectAll->setText(i18n->tr(m_allSelected ? QStringLiteral("batchCancelSelectAll")
                                                : QStringLiteral("batchSelectAll")));
    for (QPushButton* button :
         {m_addToPlaylist, m_addToQueue, m_download, m_unfavorite, m_removeFromPlaylist, m_exit, m_actions}) {
        // The trigger is null while the full row is shown.
        if (!button)
            continue;
        const QString key = keyOf(button);
        if (!key.isEmpty())
            button->setText(textFor(key));
    }
    // Has to follow the loop: that gave the trigger its plain label, which the compact form now
    // replaces with the one holding the count.
    updateCountLabels();
}

void BatchActionBar::showActionMenu()
{
    if (!m_actions)
        return;
    // A new menu is built for each opening, so it shows the current texts, offered actions and
    // enabled state. It deletes itself when closed.
    auto* menu = new HeaderActionMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose, true);
    menu->setMinimumWidth(m_actions->width());
    const bool enabled = m_count > 0;
    struct Item
    {
        bool offered;
        QPushButton* button;
        void (BatchActionBar::*signal)();
    };
    const Item items[] = {
        {m_offerAddToPlaylist, m_addToPlaylist, &BatchActionBar::addToPlaylistRequested},
        {m_offerAddToQueue, m_addToQueue, &BatchActionBar::addToQueueRequested},
        {m_offerDownload, m_download, &BatchActionBar::downloadRequested},
        {m_offerUnfavorite, m_unfavorite, &BatchActionBar::unfavoriteRequested},
        {m_offerRemoveFromPlaylist, m_removeFromPlaylist, &BatchActionBar::removeFromPlaylistRequested},
    };
    for (const Item& item : items) {
        if (!item.offered)
            continue;
        // Sets removal apart from the entries above it; when it is the only entry there is no
        // separator.
        if (item.button == m_removeFromPlaylist && !menu->actions().isEmpty())
            menu->addSeparator();
        const QByteArray icon = iconOf(item.button);
        // The menu keeps no pointer to the name: the icon is rendered at once.
        QAction* action = menu->addHeaderAction(textFor(keyOf(item.button)), icon.constData(), enabled);
        // Copied out because the item array is gone by the time the entry is chosen. The entry
        // then emits the same signal as a click on its button in the full row.
        const auto signal = item.signal;
        connect(action, &QAction::triggered, this, [this, signal] { Q_EMIT(this->*signal)(); });
    }
    if (menu->actions().isEmpty()) {
        // A menu that was never shown is never closed either, so it would not delete itself.
        delete menu;
        return;
    }
    // popup() returns at once, unlike exec(), and the menu lives on after this function. It opens
    // 4 pixels below the trigger, aligned with its left edge.
    menu->popup(m_actions->mapToGlobal(QPoint(0, m_actions->height() + 4)));
}

void BatchActionBar::setOnDarkBackdrop(bool on)
{
    if (on == m_onDarkBackdrop)
        return;
    m_onDarkBackdrop = on;
    applyTheme();
}

void BatchActionBar::applyTheme()
{
    // A dark backdrop forces the dark colours even while the program's theme is light.
    const bool dark = m_onDarkBackdrop || Theme::ThemeManager::instance()->isDarkMode();
    m_countLabel->setStyleSheet(
        QStringLiteral("QLabel { font-size: 14px; font-weight: 600; color: %1; }").arg(ThemePalette::pageText(dark)));
    const QColor iconColour = secondaryIconColour(dark);
    m_addToPlaylist->setStyleSheet(primaryStyle());
    // The icon is always white because the filled button keeps its colour in both themes; the
    // others take an icon colour that follows the theme.
    m_addToPlaylist->setIcon(QIcon(Icons::renderNamed(iconOf(m_addToPlaylist).constData(), 18, Qt::white)));
    m_addToPlaylist->setIconSize(QSize(18, 18));
    const QString secondary = secondaryStyle(dark);
    for (QPushButton* button : {m_selectAll, m_addToQueue, m_download, m_unfavorite, m_removeFromPlaylist, m_exit}) {
        button->setStyleSheet(secondary);
        button->setIcon(QIcon(Icons::renderNamed(iconOf(button).constData(), 18, iconColour)));
        button->setIconSize(QSize(18, 18));
    }
    if (m_actions) {
        // The compact trigger is 32 pixels high instead of 40, so its icon is smaller too.
        const int side = m_compact ? 16 : 18;
        m_actions->setStyleSheet(m_compact ? compactStyle(dark) : secondary);
        m_actions->setIcon(QIcon(Icons::renderNamed("Menu", side, iconColour)));
        m_actions->setIconSize(QSize(side, side));
    }
}

void BatchActionBar::keyPressEvent(QKeyEvent* event)
{
    // Key presses come here when the bar has the focus or a child leaves them unhandled. Escape
    // together with a modifier is passed on like any other key.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        Q_EMIT exitRequested();
        return;
    }
    QWidget::keyPressEvent(event);
}
