#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QString>

#include <functional>

// What the assistant server reaches of the program: the catalogue of tools and
// a way to run one. A host answers every call through its callback at most
// once, at once or later, on the GUI thread.
class McpToolHost
{
public:
    // ok: the tool did what was asked; text: one human-readable line;
    // structured: the machine-readable result (empty on failure).
    using ResultCallback = std::function<void(bool ok, const QString& text, const QJsonObject& structured)>;

    virtual ~McpToolHost() = default;
    virtual QJsonArray listTools() const = 0;
    virtual void callTool(const QString& name, const QJsonObject& arguments, ResultCallback callback) = 0;
};

Q_DECLARE_INTERFACE(McpToolHost, "org.vezorivev.McpToolHost")
