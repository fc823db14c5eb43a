/*
 * Runs one update check at a time: checkForUpdates makes a fresh UpdateChecker, connects its
 * outcomes and starts it last. A found version creates the dialog, wires it to the same checker
 * and hands it to m_showDialog, which by default blocks in exec until the dialog closes.
 */
#include "shell/UpdateCheckFlow.h"

#include "account/UpdateChecker.h"
#include "account/UpdateDialog.h"
#include "i18n/I18n.h"

#include <QDebug>

UpdateCheckFlow::UpdateCheckFlow(const QString& version, QWidget* window, QObject* parent)
    : QObject(parent)
    , m_version(version)
    , m_window(window)
{
    m_showDialog = [](UpdateDialog* dialog) { dialog->exec(); };
}

UpdateChecker* UpdateCheckFlow::checker() const
{
    return m_checker;
}

UpdateDialog* UpdateCheckFlow::dialog() const
{
    return m_dialog;
}

void UpdateCheckFlow::checkForUpdates(bool manual)
{
    // exec keeps the event loop running, so another check can be asked for meanwhile. Replacing
    // the checker then would take the changelog and download away from the open dialog.
    if (m_checker && m_dialog && m_dialog->isVisible())
        return;
    if (m_checker)
        m_checker->deleteLater();
    auto* checker = new UpdateChecker(m_version, m_window ? static_cast<QObject*>(m_window) : this);
    m_checker = checker;
    // The hook runs before the check starts, so what it sets already applies to this check.
    if (m_prepareChecker)
        m_prepareChecker(checker);

    QPointer<UpdateCheckFlow> self(this);
    connect(checker, &UpdateChecker::updateAvailable, this, [self, checker](const UpdateInfo& info) {
        // A replaced checker lives on until its deferred deletion and may still report; its result
        // is ignored.
        if (!self || self->m_checker != checker)
            return;
        qDebug() << "[更新] 发现新版本:" << info.version << "下载链接:" << info.downloadUrl;
        auto* dialog = new UpdateDialog(checker->currentVersion(), info.version, info.downloadUrl, info.installKind,
                                        self->m_window);
        self->m_dialog = dialog;
        connect(checker, &UpdateChecker::changelogReady, dialog, &UpdateDialog::setChangelog);
        connect(checker, &UpdateChecker::changelogFailed, dialog,
                [dialog](const QString& version, const QString&) { dialog->setChangelogFailed(version); });
        // The fetch is started before the dialog is shown, because showing it may block until it
        // is closed.
        checker->fetchChangelog(info.version);
        if (info.installKind == UpdateInstallKind::DownloadInstaller) {
            connect(dialog, &UpdateDialog::downloadRequested, checker, &UpdateChecker::downloadUpdate);
            connect(checker, &UpdateChecker::downloadProgress, dialog, &UpdateDialog::showDownloadProgress);
            connect(checker, &UpdateChecker::downloadFinished, dialog, &UpdateDialog::showDownloadFinished);
            connect(checker, &UpdateChecker::downloadFailed, dialog, &UpdateDialog::showDownloadFailed);
        }
        // The flow, or the dialog along with its parent window, may be destroyed while the
        // dialog's event loop runs, so both are looked at through guarded pointers afterwards.
        QPointer<UpdateDialog> shown(dialog);
        self->m_showDialog(dialog);
        if (shown)
            shown->deleteLater();
        if (self)
            self->m_dialog = nullptr;
    });
    connect(checker, &UpdateChecker::noUpdate, this, [this, manual] {
        qDebug() << "[更新] 已是最新版本";
        // The 2 is Toast::Info.
        if (manual)
            emit toastRequested(I18n::text("isLatest"), 2);
    });
    connect(checker, &UpdateChecker::checkFailed, this,
            [](const QString& error) { qDebug() << "[更新] 检查失败:" << error; });
    checker->checkForUpdates();
}
