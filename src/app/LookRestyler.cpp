#include "app/LookRestyler.h"

#include "app/ThemeManager.h"

#include <QApplication>
#include <QEvent>
#include <QStyle>
#include <QWidget>

namespace {

constexpr const char* kProperty = Theme::ThemeManager::kLookProperty;

bool styledWithLook(const QWidget* widget)
{
    return widget->testAttribute(Qt::WA_WState_Polished) && widget->testAttribute(Qt::WA_StyleSheet);
}

// The shown widgets of the shown windows, parents before their children.
QList<QPointer<QWidget>> shownWidgets()
{
    QList<QPointer<QWidget>> shown;
    QList<QWidget*> pending;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible())
            pending << window;
    }
    while (!pending.isEmpty()) {
        QWidget* widget = pending.takeLast();
        shown << widget;
        const QObjectList& children = widget->children();
        for (auto it = children.crbegin(); it != children.crend(); ++it) {
            if ((*it)->isWidgetType() && !static_cast<QWidget*>(*it)->isWindow()
                && static_cast<QWidget*>(*it)->isVisible())
                pending << static_cast<QWidget*>(*it);
        }
    }
    return shown;
}

} // namespace

LookRestyler* LookRestyler::instance()
{
    static QPointer<LookRestyler> restyler;
    if (!restyler)
        restyler = new LookRestyler;
    return restyler;
}

void LookRestyler::adopt(QWidget* window)
{
    instance();
    window->setStyleSheet(Theme::ThemeManager::instance()->windowStyleSheet());
}

LookRestyler::LookRestyler()
    : QObject(QCoreApplication::instance())
    , m_look(Theme::ThemeManager::lookName(Theme::ThemeManager::instance()->isDarkMode()))
{
    QCoreApplication::instance()->installEventFilter(this);
    auto* theme = Theme::ThemeManager::instance();
    connect(theme, &Theme::ThemeManager::lookSwitching, this, &LookRestyler::beginSwitch);
    connect(theme, &Theme::ThemeManager::lookSwitched, this, &LookRestyler::finishSwitch);
}

void LookRestyler::beginSwitch(bool dark)
{
    const QString look = Theme::ThemeManager::lookName(dark);
    if (look == m_look)
        return;
    m_look = look;
    // The shown widgets take the new look's property now, so that a receiver
    // of themeChanged that restyles one (a sheet of its own) restyles it in
    // the new look; the rest are restyled when the receivers are done.
    m_switching = true;
    m_restyledMeanwhile.clear();
    m_shown = shownWidgets();
    for (const QPointer<QWidget>& widget : std::as_const(m_shown)) {
        if (styledWithLook(widget))
            widget->setProperty(kProperty, m_look);
    }
}

void LookRestyler::finishSwitch()
{
    if (!m_switching)
        return;
    m_switching = false;
    const QList<QPointer<QWidget>> shown = std::exchange(m_shown, {});
    const QSet<const QObject*> restyled = std::exchange(m_restyledMeanwhile, {});
    for (const QPointer<QWidget>& widget : shown) {
        if (!widget || !styledWithLook(widget) || restyled.contains(widget.data()))
            continue;
        if (widget->isVisible())
            restyle(widget);
        else
            // Hidden meanwhile: restyled when shown again.
            widget->setProperty(kProperty, QVariant());
    }
}

void LookRestyler::restyle(QWidget* widget)
{
    widget->setProperty(kProperty, m_look);
    // As Qt restyles a widget for a new sheet: its rules worked out again,
    // then told that its style changed (metrics, layout, repaint).
    QStyle* style = widget->style();
    style->unpolish(widget);
    style->polish(widget);
    QEvent change(QEvent::StyleChange);
    QCoreApplication::sendEvent(widget, &change);
}

bool LookRestyler::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Polish:
        // Sent before the widget's style polishes it: it takes the look of now.
        if (watched->isWidgetType() && watched->property(kProperty).toString() != m_look)
            watched->setProperty(kProperty, m_look);
        break;
    case QEvent::Show:
        // Each widget of a subtree being shown gets its own show event.
        if (watched->isWidgetType()) {
            auto* widget = static_cast<QWidget*>(watched);
            if (styledWithLook(widget) && widget->property(kProperty).toString() != m_look)
                restyle(widget);
        }
        break;
    case QEvent::StyleChange:
        if (m_switching)
            m_restyledMeanwhile.insert(watched);
        break;
    default:
        break;
    }
    return false;
}
