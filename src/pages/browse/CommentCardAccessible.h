#pragma once

#include <QAccessibleWidget>
#include <QHash>

class CommentCardFrame;

// What assistive tools see of a comment card: the card with its child
// widgets, followed by its actions ("回复" and "删除" of every part, in
// reading order), each a push button named by its text that can be pressed
// and focused. The action the keyboard is on is the card's focus child.
class CommentCardAccessible : public QAccessibleWidget
{
public:
    explicit CommentCardAccessible(CommentCardFrame* card);
    ~CommentCardAccessible() override;

    // Makes comment cards answer with this interface; once per process.
    static void install();
    // The interface of one action of `card`, null when it has none.
    static QAccessibleInterface* actionInterface(CommentCardFrame* card, int action);

    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* focusChild() const override;
    QAccessibleInterface* childAt(int x, int y) const override;

private:
    class Action;

    CommentCardFrame* card() const;
    QAccessibleInterface* action(int action) const;

    // The action interfaces handed out so far, by action; they live in
    // QAccessible's registry until this interface goes with its card.
    mutable QHash<int, QAccessible::Id> m_actions;
};
