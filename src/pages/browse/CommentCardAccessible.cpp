/*
 * Shows assistive tools the painted buttons of a card, which are no widgets and have no QObject to
 * stand for them. Qt asks the installed factory for a card's interface; lookups by index, focus or
 * position then go through action(), which creates an Action on first use and registers it, so
 * that a button keeps one interface and one id. An Action holds a guarded card pointer and an
 * index and asks the card for its text, place and focus when called.
 */
#include "pages/browse/CommentCardAccessible.h"

#include "pages/browse/CommentCardFrame.h"

#include <QPointer>
#include <QWidget>
#include <QWindow>

#include <utility>

// One action of a card.
class CommentCardAccessible::Action : public QAccessibleInterface, public QAccessibleActionInterface
{
public:
    Action(CommentCardFrame* card, int action)
        : m_card(card)
        , m_action(action)
    {
    }

    // The guarded pointer turns null when the card is destroyed, so an interface a tool still
    // holds then reports itself invalid instead of reaching into a dead card.
    bool isValid() const override { return m_card && m_action < m_card->actionCount(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_card ? m_card->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(m_card.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text t) const override
    {
        return isValid() && t == QAccessible::Name ? m_card->actionText(m_action) : QString();
    }
    void setText(QAccessible::Text, const QString&) override {}

    QRect rect() const override
    {
        if (!isValid())
            return QRect();
        const QRect r = m_card->actionRect(m_action);
        // The card answers in its own coordinates, while assistive tools expect screen
        // coordinates.
        return QRect(m_card->mapToGlobal(r.topLeft()), r.size());
    }

    QAccessible::Role role() const override { return QAccessible::Button; }

    QAccessible::State state() const override
    {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        s.focusable = true;
        s.focused = m_card->focusedAction() == m_action;
        s.invisible = !m_card->isVisible();
        return s;
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // The cast selects the second base, whose address differs from that of the first; a bare
        // `this` passed as void* would make the caller use the wrong one.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }

    QStringList actionNames() const override { return {pressAction(), setFocusAction()}; }

    void doAction(const QString& name) override
    {
        if (!isValid())
            return;
        if (name == pressAction())
            m_card->triggerAction(m_action);
        else if (name == setFocusAction())
            m_card->focusAction(m_action);
    }

    QStringList keyBindingsForAction(const QString&) const override { return {}; }

    const CommentCardFrame* card() const { return m_card; }
    int index() const { return m_action; }

private:
    QPointer<CommentCardFrame> m_card;
    int m_action = 0;
};

namespace {

QAccessibleInterface* cardFactory(const QString&, QObject* object)
{
    if (auto* card = dynamic_cast<CommentCardFrame*>(object))
        return new CommentCardAccessible(card);
    // Null lets Qt go on to its other factories for objects that are no comment card.
    return nullptr;
}

} // namespace

CommentCardAccessible::CommentCardAccessible(CommentCardFrame* card)
    : QAccessibleWidget(card, QAccessible::Grouping)
{
}

CommentCardAccessible::~CommentCardAccessible()
{
    // The registry owns the registered interfaces; deleting by id destroys them and takes them out
    // of it.
    for (const QAccessible::Id id : std::as_const(m_actions))
        QAccessible::deleteAccessibleInterface(id);
}

void CommentCardAccessible::install()
{
    // The card constructor calls this for each card, and the static makes the calls after the
    // first do nothing.
    static const bool installed = [] {
        QAccessible::installFactory(cardFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

QAccessibleInterface* CommentCardAccessible::actionInterface(CommentCardFrame* card, int action)
{
    auto* iface = dynamic_cast<CommentCardAccessible*>(QAccessible::queryAccessibleInterface(card));
    return iface ? iface->action(action) : nullptr;
}

CommentCardFrame* CommentCardAccessible::card() const
{
    return static_cast<CommentCardFrame*>(widget());
}

QAccessibleInterface* CommentCardAccessible::action(int action) const
{
    if (action < 0 || action >= card()->actionCount())
        return nullptr;
    // A known action is answered from the registry, so a tool asking twice gets the same object.
    const auto known = m_actions.constFind(action);
    if (known != m_actions.constEnd())
        return QAccessible::accessibleInterface(known.value());
    auto* iface = new Action(card(), action);
    m_actions.insert(action, QAccessible::registerAccessibleInterface(iface));
    return iface;
}

int CommentCardAccessible::childCount() const
{
    return QAccessibleWidget::childCount() + card()->actionCount();
}

QAccessibleInterface* CommentCardAccessible::child(int index) const
{
    // Widgets come first: with one text label and two actions, index 0 is the label and indices 1
    // and 2 are actions 0 and 1. The count is taken anew because a card gains labels while in use,
    // which shifts its actions.
    const int widgets = QAccessibleWidget::childCount();
    return index < widgets ? QAccessibleWidget::child(index) : action(index - widgets);
}

int CommentCardAccessible::indexOfChild(const QAccessibleInterface* child) const
{
    // An Action of another card, or one that is no longer valid, is not a child here and gives -1.
    if (const auto* a = dynamic_cast<const Action*>(child))
        return a->card() == card() && a->isValid() ? QAccessibleWidget::childCount() + a->index() : -1;
    return QAccessibleWidget::indexOfChild(child);
}

QAccessibleInterface* CommentCardAccessible::focusChild() const
{
    const int focused = card()->focusedAction();
    return focused >= 0 ? action(focused) : QAccessibleWidget::focusChild();
}

QAccessibleInterface* CommentCardAccessible::childAt(int x, int y) const
{
    const QPoint at = card()->mapFromGlobal(QPoint(x, y));
    // The actions are painted on the card itself, so the search among child widgets would not find
    // them.
    for (int i = 0; i < card()->actionCount(); ++i) {
        if (card()->actionRect(i).contains(at))
            return action(i);
    }
    return QAccessibleWidget::childAt(x, y);
}
