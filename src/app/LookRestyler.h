#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

class QWidget;

// Switches the windows that hold both looks' sheet (ThemeManager::
// windowStyleSheet, where each rule holds only for a widget whose look
// property names its look) between the dark and the light look.
//
// Every widget takes the look of the moment as its property when it is first
// polished. A switch restyles each widget shown at that moment once, and any
// other when it is next shown: hidden pages, closed drawers and dialogs wait
// for their turn. Setting a window's sheet instead would restyle every widget
// in it twice over, shown or not. A widget that a receiver of themeChanged
// restyled itself (a sheet of its own for the new look) is not restyled again.
class LookRestyler : public QObject
{
    Q_OBJECT
public:
    // Gives `window` the sheet of both looks. The restyler of the process is
    // made on the first call, before any widget of such a window is polished,
    // and follows the theme manager from then on.
    static void adopt(QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static LookRestyler* instance();
    LookRestyler();
    void beginSwitch(bool dark);
    void finishSwitch();
    void restyle(QWidget* widget);

    QString m_look;
    // From lookSwitching to lookSwitched: the widgets shown when the switch
    // began, and those restyled meanwhile.
    bool m_switching = false;
    QList<QPointer<QWidget>> m_shown;
    QSet<const QObject*> m_restyledMeanwhile;
};
