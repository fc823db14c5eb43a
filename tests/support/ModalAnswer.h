#pragma once

#include <QApplication>
#include <QObject>
#include <QTimer>

#include <functional>

// Answers the next modal dialog of type T as soon as it is the active modal
// widget (looked for every 10 ms): `answer` runs once with it. The watch ends
// with `context`, so one that never fires does not leak into later tests.
class ModalAnswer
{
public:
    ModalAnswer() = delete;

    template <typename T> static QTimer* next(QObject* context, std::function<void(T*)> answer)
    {
        auto* timer = new QTimer(context);
        timer->setInterval(10);
        QObject::connect(timer, &QTimer::timeout, timer, [timer, answer] {
            if (auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget())) {
                timer->stop();
                timer->deleteLater();
                answer(dialog);
            }
        });
        timer->start();
        return timer;
    }
};
