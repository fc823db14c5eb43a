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
        QAction* chosen = nullptr;
        for (QAction* a : menu->actions()) {
            items.append({a->isSeparator() ? QString() : a->text(), a->isEnabled(), a->isSeparator()});
            if (!choose.isEmpty() && !a->isSeparator() && a->text() == choose)
                chosen = a;
        }
        if (chosen && chosen->isEnabled()) {
            menu->setActiveAction(chosen);
            QTest::keyClick(menu, Qt::Key_Return);
        } else {
            menu->close();
        }
    });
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
