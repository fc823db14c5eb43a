#pragma once

#include <QMenu>

class QAction;

// The themed drop-down menu of the pages' more buttons and of the batch bar's
// action menu: 18 px icons tinted for the look. The style is chosen once, by
// the look at construction. GUI thread only.
class HeaderActionMenu : public QMenu
{
    Q_OBJECT
public:
    static constexpr int kIconSize = 18;

    explicit HeaderActionMenu(QWidget* parent = nullptr);

    // A new action owned by the menu; no icon for a null or empty name.
    QAction* addHeaderAction(const QString& text, const char* iconName, bool enabled);
};
