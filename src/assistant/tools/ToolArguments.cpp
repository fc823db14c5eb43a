#include "assistant/tools/ToolArguments.h"

#include "assistant/McpBridge.h"

#include <algorithm>

int ToolArguments::optionalInt(const QJsonObject& arguments, const QString& name, int fallback, int low, int high)
{
    int value = fallback;
    if (!McpBridge::jsonInt(arguments.value(name), value))
        value = fallback;
    return std::clamp(value, low, high);
}

bool ToolArguments::flag(const QJsonObject& arguments, const QString& name)
{
    const QJsonValue v = arguments.value(name);
    return v.isBool() && v.toBool();
}

QString ToolArguments::text(const QJsonObject& arguments, const QString& name)
{
    return arguments.value(name).toString().trimmed();
}
