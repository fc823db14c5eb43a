#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class UpdateChecker;
class UpdateDialog;
class QWidget;

// The window's update check: silently at start-up and on the user's request.
// A newer version opens the update dialog with its changelog (and, for a
// downloadable installer, the download); a manual check that finds nothing
// newer says so; a failed check says nothing. A check is not started while
// the dialog of an earlier one is open.
class UpdateCheckFlow : public QObject
{
    Q_OBJECT
public:
    UpdateCheckFlow(const QString& version, QWidget* window, QObject* parent = nullptr);

    void checkForUpdates(bool manual);

    UpdateChecker* checker() const;
    UpdateDialog* dialog() const;

Q_SIGNALS:
    // type as Toast::Type.
    void toastRequested(const QString& text, int type);

private:
    friend class UpdateCheckFlowTestAccess;

    QString m_version;
    QPointer<QWidget> m_window;
    QPointer<UpdateChecker> m_checker;
    QPointer<UpdateDialog> m_dialog;
    // Runs on every checker right after it is made; empty in the program.
    std::function<void(UpdateChecker*)> m_prepareChecker;
    // Shows the dialog; the program runs it modally (exec).
    std::function<void(UpdateDialog*)> m_showDialog;
};
