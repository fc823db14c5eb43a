/*
 * Records each tool call, looks up the script for its name and answers through the callback as the
 * mode says. Later calls with a negative delay queue up until answerPending() takes them, oldest
 * first.
 */
#include "support/ScriptedToolHost.h"

#include <QTimer>

ScriptedToolHost::ScriptedToolHost(QObject* parent)
    : QObject(parent)
{
}

void ScriptedToolHost::callTool(const QString& name, const QJsonObject& arguments, ResultCallback callback)
{
    m_calls.append({name, arguments});
    // Copied before the signal, so a slot that rescripts the tool affects later calls only.
    const Script script = m_scripts.value(name);
    emit called(name);
    switch (script.mode) {
    case Mode::Now:
        callback(script.ok, script.text, script.structured);
        return;
    case Mode::Twice:
        callback(script.ok, script.text, script.structured);
        callback(script.ok, script.text, script.structured);
        return;
    case Mode::Never:
        return;
    case Mode::Later:
        if (script.delayMs >= 0) {
            QTimer::singleShot(script.delayMs, this, [script, callback] {
                callback(script.ok, script.text, script.structured);
            });
        } else {
            m_pending.append({script, callback});
        }
        return;
    }
}

bool ScriptedToolHost::answerPending()
{
    if (m_pending.isEmpty())
        return false;
    // Removed before its callback runs, so a callback that calls answerPending() again gets the
    // next entry.
    const Pending pending = m_pending.takeFirst();
    pending.callback(pending.script.ok, pending.script.text, pending.script.structured);
    return true;
}
