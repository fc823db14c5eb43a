/*
 * Turns the JSON arguments of a tool call into C++ values, with jsonInt deciding what counts as an
 * integer and optionalText what counts as text. The required readers build on these two and write
 * their output only on success; the optional ones replace an unusable value instead of failing.
 */
#include "assistant/tools/ToolArguments.h"

#include <algorithm>
#include <cmath>

bool ToolArguments::requiredPositiveInt(const QJsonObject& arguments, const QString& name, int& value, QString& error)
{
    const QJsonValue v = arguments.value(name);
    if (v.isUndefined() || v.isNull()) {
        error = QStringLiteral("缺少参数 %1").arg(name);
        return false;
    }
    int n = -1;
    if (!jsonInt(v, n))
        n = -1;
    // The number 3.0 passes as 3, while 2.5, the text "3", 0 and -4 all end in the same message.
    if (n >= 1) {
        value = n;
        return true;
    }
    error = QStringLiteral("参数 %1 必须是正整数").arg(name);
    return false;
}

bool ToolArguments::requiredText(const QJsonObject& arguments, const QString& name, QString& value, QString& error)
{
    const QString text = optionalText(arguments, name);
    if (!text.isEmpty()) {
        value = text;
        return true;
    }
    error = QStringLiteral("缺少参数 %1").arg(name);
    return false;
}

int ToolArguments::optionalInt(const QJsonObject& arguments, const QString& name, int fallback, int low, int high)
{
    int value = fallback;
    if (!jsonInt(arguments.value(name), value))
        value = fallback;
    // Needs low <= high, as std::clamp does. A fallback of 0 with a low of 1 gives 1.
    return std::clamp(value, low, high);
}

bool ToolArguments::flag(const QJsonObject& arguments, const QString& name)
{
    const QJsonValue v = arguments.value(name);
    return v.isBool() && v.toBool();
}

QString ToolArguments::optionalText(const QJsonObject& arguments, const QString& name)
{
    return arguments.value(name).toString().trimmed();
}

bool ToolArguments::jsonInt(const QJsonValue& value, int& out)
{
    if (!value.isDouble())
        return false;
    const double d = value.toDouble();
    // The range is tested on the double, because converting one outside int's range is undefined:
    // 2147483648.0 is refused here.
    if (!std::isfinite(d) || std::trunc(d) != d || d < double(std::numeric_limits<int>::min())
        || d > double(std::numeric_limits<int>::max()))
        return false;
    out = int(d);
    return true;
}
