/*
 * Builds the widgets of the settings page and keeps a list of the labels whose text follows the
 * language. A bound label enters the list with its key when it is created; retranslate() later
 * walks the list and sets the texts anew. The builders outside that path are static and keep
 * nothing, so their callers must renew such texts themselves.
 */
#include "account/SettingsKit.h"

#include "app/ThemeManager.h"
#include "i18n/I18n.h"
#include "shell/glass/GlassPaint.h"
#include "shell/glass/GlassWidget.h"
#include "shell/glass/LiquidGlass.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

SettingsKit::SettingsKit(QObject* parent)
    : QObject(parent)
{
}

QString SettingsKit::text(const char* key)
{
    return I18n::text(key);
}

QString SettingsKit::text(const QString& key)
{
    return I18n::text(key);
}

GlassWidget* SettingsKit::createSettingsCard(QWidget* parent, QVBoxLayout** layout)
{
    auto* card = new GlassWidget(parent);
    card->setBorderRadius(22);
    // Painted for the mode at creation only; a later theme change has to apply the surface again.
    GlassPaint::applyFrostedSurface(card, Theme::ThemeManager::instance()->isDarkMode());
    // The layout sits on the card's content widget, so rows added to it must use that widget as
    // parent, not the card.
    auto* inner = new QVBoxLayout(card->contentWidget());
    inner->setContentsMargins(24, 20, 24, 20);
    inner->setSpacing(16);
    if (layout)
        *layout = inner;
    return card;
}

QLabel* SettingsKit::createBoundLabel(const char* key, QWidget* parent, const char* objectName)
{
    const QString k = QString::fromLatin1(key);
    auto* label = new QLabel(I18n::instance()->tr(k), parent);
    label->setObjectName(QString::fromLatin1(objectName));
    // The list does not own the label: the QPointer turns null when the label is deleted, and the
    // entry stays until the next retranslate().
    m_bound.append({QPointer<QLabel>(label), k});
    return label;
}

QLabel* SettingsKit::createCaption(const char* key, QWidget* parent)
{
    return createBoundLabel(key, parent, "settingsLabel");
}

QLabel* SettingsKit::createInfo(const char* key, QWidget* parent)
{
    QLabel* label = createBoundLabel(key, parent, "settingsInfo");
    label->setWordWrap(true);
    return label;
}

QString SettingsKit::boundKey(const QLabel* label) const
{
    for (const auto& entry : m_bound) {
        if (entry.first == label)
            return entry.second;
    }
    return QString();
}

void SettingsKit::retranslate()
{
    const I18n* i18n = I18n::instance();
    for (auto it = m_bound.begin(); it != m_bound.end();) {
        // The label is gone; erase() returns the next entry, so the iterator must not be advanced
        // again.
        if (!it->first) {
            it = m_bound.erase(it);
            continue;
        }
        it->first->setText(i18n->tr(it->second));
        ++it;
    }
}

QLabel* SettingsKit::createInfoLabel(QWidget* parent)
{
    auto* label = new QLabel(parent);
    // The same object name as createInfo() gives, so style sheet rules by name match both kinds of
    // label.
    label->setObjectName(QStringLiteral("settingsInfo"));
    label->setWordWrap(true);
    return label;
}

QPushButton* SettingsKit::createLinkButton(const QString& text, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QStringLiteral("settingsLinkBtn"));
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

QFrame* SettingsKit::createDivider(QWidget* parent)
{
    auto* divider = new QFrame(parent);
    divider->setObjectName(QStringLiteral("settingsDivider"));
    divider->setFrameShape(QFrame::HLine);
    return divider;
}

QComboBox* SettingsKit::createCombo(QWidget* parent)
{
    auto* combo = new QComboBox(parent);
    combo->setObjectName(QStringLiteral("settingsCombo"));
    // Its width follows its items, also when a language switch lengthens them.
    combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    LiquidGlass::installComboBox(combo);
    return combo;
}

QHBoxLayout* SettingsKit::addRow(QVBoxLayout* layout, QWidget* caption, QWidget* control)
{
    auto* row = new QHBoxLayout();
    row->addWidget(caption);
    // The stretch takes the spare width, so controls the caller adds to the returned row later
    // also line up at the right end.
    row->addStretch(1);
    // Without a control the row ends in the stretch, ready for the caller's own widgets.
    if (control)
        row->addWidget(control);
    layout->addLayout(row);
    return row;
}
