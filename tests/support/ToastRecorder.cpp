/*
 * Catches Show events through a filter on the application object, so a toast is seen whichever
 * widget creates it. Each record is taken at the moment of showing, and a toast shown twice is
 * recorded twice. The application object must exist before a recorder is built and until it is
 * destroyed.
 */
#include "support/ToastRecorder.h"

#include "shell/Toast.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>

namespace {

// A toast tells its kind by its accent colour only.
int typeOf(const Toast* toast)
{
    const QColor accent = toast->property("borderColor").value<QColor>();
    if (accent == QColor(0x4A, 0xDE, 0x80))
        return Toast::Success;
    if (accent == QColor(0xEF, 0x44, 0x44))
        return Toast::Error;
    if (accent == QColor(0x3B, 0x82, 0xF6))
        return Toast::Info;
    // An accent outside the three known colours is still recorded, with no kind.
    return -1;
}

} // namespace

ToastRecorder::ToastRecorder()
{
    QCoreApplication::instance()->installEventFilter(this);
}

ToastRecorder::~ToastRecorder()
{
    QCoreApplication::instance()->removeEventFilter(this);
}

QStringList ToastRecorder::texts() const
{
    QStringList list;
    for (const Shown& s : m_shown)
        list << s.text;
    return list;
}

bool ToastRecorder::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Show) {
        if (auto* toast = qobject_cast<Toast*>(watched)) {
            const auto* label = toast->findChild<QLabel*>(QStringLiteral("toastText"));
            // The values are copied, so a record stays valid after its toast is deleted.
            m_shown.append({label ? label->text() : QString(), typeOf(toast), toast->durationMs()});
        }
    }
    return QObject::eventFilter(watched, event);
}
