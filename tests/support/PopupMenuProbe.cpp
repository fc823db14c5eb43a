/*
 * Drives popup menus from a timer, because a menu run by a click holds up the caller until it
 * closes. open() starts the timer, clicks, and lets a tick read the entries and then choose one or
 * close the menu. next() keeps the same watch for a menu that something else opens.
 */
#include "support/PopupMenuProbe.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QTest>
#include <QTimer>

QList<PopupMenuProbe::Item> PopupMenuProbe::open(QAbstractButton* button, const QString& choose)
{
    QList<Item> items;
    QTimer timer;
    timer.setInterval(10);
    QElapsedTimer waited;
    waited.start();
    QObject::connect(&timer, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) {
            if (waited.elapsed() > 5000)
                timer.stop();
            return;
        }
        timer.stop();
        for (QAction* a : menu->actions())
            items.append({a->isSeparator() ? QString() : a->text(), a->isEnabled(), a->isSeparator()});
        // The menu is closed when the wanted entry is missing or disabled; otherwise it would stay
        // open and the click would not return.
        if (choose.isEmpty() || !PopupMenuProbe::choose(menu, choose))
            menu->close();
    });
    // Started before the click: the ticks come from the event loop that the open menu runs inside
    // mouseClick().
    timer.start();
    QTest::mouseClick(button, Qt::LeftButton);
    timer.stop();
    return items;
}

QStringList PopupMenuProbe::describe(const QList<Item>& items)
{
    QStringList out;
    for (const Item& i : items)
        out << (i.separator ? QStringLiteral("-") : i.enabled ? i.text : i.text + QStringLiteral(" (disabled)"));
    return out;
}

QTimer* PopupMenuProbe::next(QObject* context, std::function<void(QMenu*)> answer)
{
    auto* timer = new QTimer(context);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, answer] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            timer->stop();
            timer->deleteLater();
            answer(menu);
        }
    });
    timer->start();
    return timer;
}

bool PopupMenuProbe::choose(QMenu* menu, const QString& text)
{
    for (QAction* a : menu->actions()) {
        if (!a->isSeparator() && a->isEnabled() && a->text() == text) {
            // Return triggers the active entry, so it has to be made active first.
            menu->setActiveAction(a);
            QTest::keyClick(menu, Qt::Key_Return);
            return true;
        }
    }
    return false;
}
