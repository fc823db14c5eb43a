/*
 * Runs a dialog's nested loop and detects through a QPointer whether it survived.
 */
#include "app/ModalRun.h"

#include <QDialog>
#include <QPointer>

std::optional<int> ModalRun::exec(QDialog* dialog)
{
    const QPointer<QDialog> alive(dialog);
    const int result = dialog->exec();
    if (!alive)
        return std::nullopt;
    dialog->deleteLater();
    return result;
}
