/*
 * Finds out on a pool thread whether this program is the default player, then offers to make it
 * so. maybePromptDefaultMusicPlayer starts the query, onAnswer continues on the object's own
 * thread, and finished is emitted on both of its paths.
 */
#include "shell/DefaultPlayerPrompt.h"

#include "app/AppSettings.h"
#include "app/DefaultMusicAppChecker.h"
#include "app/DefaultMusicPlayerDialog.h"

#include <QDebug>
#include <QFutureWatcher>
#include <QSettings>
#include <QtConcurrent/QtConcurrentRun>

namespace {

bool skipPrompt()
{
    return QSettings().value(QLatin1String(DefaultPlayerPrompt::kSkipKey), false).toBool();
}

} // namespace

DefaultPlayerPrompt::DefaultPlayerPrompt(QWidget* window, QObject* parent)
    : QObject(parent)
    , m_window(window)
{
    m_seams.isDefault = [] { return DefaultMusicAppChecker::isDefaultMusicPlayer(); };
    m_seams.makeDefault = [] { DefaultMusicAppChecker::trySetAsDefaultMusicPlayer(); };
    m_seams.ask = [](QWidget* parent, bool* dontAskAgain) {
        DefaultMusicPlayerDialog dialog(parent);
        const bool accepted = dialog.exec() == QDialog::Accepted;
        *dontAskAgain = dialog.dontAskAgain();
        return accepted;
    };
}

void DefaultPlayerPrompt::maybePromptDefaultMusicPlayer()
{
    // A skipped prompt or a second call during the query returns without emitting finished.
    if (skipPrompt() || m_running)
        return;
    m_running = true;
    auto* watcher = new QFutureWatcher<bool>(this);
    connect(watcher, &QFutureWatcher<bool>::finished, this, [this, watcher] {
        // deleteLater waits for the event loop, so the result can still be read on the next line.
        watcher->deleteLater();
        onAnswer(watcher->result());
    });
    watcher->setFuture(QtConcurrent::run(m_seams.isDefault));
}

void DefaultPlayerPrompt::onAnswer(bool isDefault)
{
    m_running = false;
    // The skip setting and the window are looked at again, as both may have changed while the
    // query ran.
    if (isDefault || skipPrompt() || !m_window) {
        emit finished(isDefault, false);
        return;
    }
    bool dontAskAgain = false;
    const bool accepted = m_seams.ask(m_window, &dontAskAgain);
    // Stored whether the offer was accepted or not.
    if (dontAskAgain) {
        AppSettings settings;
        settings.setValue(QLatin1String(kSkipKey), true);
    }
    if (accepted) {
        qDebug() << "[默认播放器] 设为默认音乐播放器";
        (void)QtConcurrent::run(m_seams.makeDefault);
    }
    emit finished(false, true);
}
