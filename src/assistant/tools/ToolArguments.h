#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <limits>

// The arguments of the tool families. Optional ones are read leniently: a
// value of the wrong JSON type counts as absent and falls back to the
// default. Required ones fail with the text the assistant is answered.
class ToolArguments
{
public:
    ToolArguments() = delete;

    // A required integer of at least 1: false with "缺少参数 <name>" when absent
    // or null, "参数 <name> 必须是正整数" for anything else that is not one.
    // `value` is left alone on failure.
    static bool requiredPositiveInt(const QJsonObject& arguments, const QString& name, int& value, QString& error);
    // A required text, trimmed: false with "缺少参数 <name>" when blank or not
    // a JSON text. `value` is left alone on failure.
    static bool requiredText(const QJsonObject& arguments, const QString& name, QString& value, QString& error);

    // A whole 32-bit JSON number clamped to [low, high]; `fallback` (also
    // clamped) when absent or anything else.
    static int optionalInt(const QJsonObject& arguments, const QString& name, int fallback,
                           int low = std::numeric_limits<int>::min(), int high = std::numeric_limits<int>::max());
    // True only for JSON true.
    static bool flag(const QJsonObject& arguments, const QString& name);
    // The value's text, trimmed; empty when absent or not a JSON text.
    static QString optionalText(const QJsonObject& arguments, const QString& name);

    // A JSON number that is a whole number within 32 bits; `out` is left
    // alone otherwise.
    static bool jsonInt(const QJsonValue& value, int& out);
};
