/*
 * Assembles the JSON Schema objects that describe tools and their arguments. schemaProperty makes
 * the base of type and description, which the enum and array builders extend by one key.
 * appendTool wraps a set of properties in an object schema and adds the finished tool to the
 * caller's array.
 */
#include "assistant/McpToolCatalogue.h"

namespace McpToolCatalogue {

QJsonObject schemaProperty(const QString& type, const QString& description)
{
    return QJsonObject{{QStringLiteral("type"), type}, {QStringLiteral("description"), description}};
}

QJsonObject enumProperty(const QString& description, const QStringList& values)
{
    QJsonObject property = schemaProperty(QStringLiteral("string"), description);
    property.insert(QStringLiteral("enum"), QJsonArray::fromStringList(values));
    return property;
}

QJsonObject arrayProperty(const QString& itemType, const QString& description)
{
    QJsonObject property = schemaProperty(QStringLiteral("array"), description);
    property.insert(QStringLiteral("items"), QJsonObject{{QStringLiteral("type"), itemType}});
    return property;
}

QJsonObject trackIdProperty()
{
    return schemaProperty(QStringLiteral("number"), QStringLiteral("曲目 ID（可由 search_music / get_favorites 等获得）"));
}

void appendTool(QJsonArray& catalogue, const QString& name, const QString& description,
                const QJsonObject& properties, const QJsonArray& required)
{
    QJsonObject schema{{QStringLiteral("type"), QStringLiteral("object")}, {QStringLiteral("properties"), properties}};
    // With {} for both arguments the schema keeps "type" and an empty "properties" object, and has
    // no "required" key.
    if (!required.isEmpty())
        schema.insert(QStringLiteral("required"), required);
    catalogue.append(QJsonObject{{QStringLiteral("name"), name},
                                 {QStringLiteral("description"), description},
                                 {QStringLiteral("inputSchema"), schema}});
}

void appendTrackIdTool(QJsonArray& catalogue, const QString& name, const QString& description)
{
    // "music_id" stands twice, as property key and as required name; if the two differed, the
    // schema would demand an argument it does not describe.
    appendTool(catalogue, name, description,
               QJsonObject{{QStringLiteral("music_id"),
                            schemaProperty(QStringLiteral("number"), QStringLiteral("曲目 ID（可由 search_music 获得）"))}},
               QJsonArray{QStringLiteral("music_id")});
}

} // namespace McpToolCatalogue
