#pragma once

#include "assistant/McpToolHost.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>

// A tool host whose tools answer as a test scripts them: at once, later (by
// answerPending() or after a delay), twice, or never. Unscripted tools answer
// at once with ok and the text "ok". Every call is recorded.
class ScriptedToolHost : public QObject, public McpToolHost
{
    Q_OBJECT
public:
    enum class Mode { Now, Later, Twice, Never };
    struct Script
    {
        Mode mode = Mode::Now;
        bool ok = true;
        QString text = QStringLiteral("ok");
        QJsonObject structured;
        int delayMs = -1; // Later: answer by itself after this many ms; -1: wait for answerPending()
    };
    struct Call
    {
        QString name;
        QJsonObject arguments;
    };

    explicit ScriptedToolHost(QObject* parent = nullptr);

    void setTools(const QJsonArray& tools) { m_tools = tools; }
    void script(const QString& name, const Script& script) { m_scripts.insert(name, script); }

    QJsonArray listTools() const override { return m_tools; }
    void callTool(const QString& name, const QJsonObject& arguments, ResultCallback callback) override;

    QList<Call> calls() const { return m_calls; }
    int pendingCount() const { return int(m_pending.size()); }
    // Answers the oldest waiting call as scripted; false when none waits.
    bool answerPending();

Q_SIGNALS:
    void called(const QString& name);

private:
    struct Pending
    {
        Script script;
        ResultCallback callback;
    };

    QJsonArray m_tools;
    QHash<QString, Script> m_scripts;
    QList<Call> m_calls;
    QList<Pending> m_pending;
};
