#pragma once

#include <QJsonObject>
#include <QString>

#include <limits>

// Optional arguments of the tool families, read leniently: a value of the
// wrong JSON type counts as absent and falls back to the default.
class ToolArguments
{
public:
    ToolArguments() = delete;

    // A whole 32-bit JSON number clamped to [low, high]; `fallback` (also
    // clamped) when absent or anything else.
    static int optionalInt(const QJsonObject& arguments, const QString& name, int fallback,
                           int low = std::numeric_limits<int>::min(), int high = std::numeric_limits<int>::max());
    // True only for JSON true.
    static bool flag(const QJsonObject& arguments, const QString& name);
    // The value's text, trimmed; empty when absent or not a JSON text.
    static QString text(const QJsonObject& arguments, const QString& name);
};
