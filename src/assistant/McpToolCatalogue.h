#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

// The builders of the tool catalogue's entries. A tool object has exactly
// "name", "description" and "inputSchema"; an input schema has "type"
// "object", "properties" and, only when something is required, "required".
// Numbers are advertised as "number"; no schema carries bounds or defaults.
namespace McpToolCatalogue {

// {"type": type, "description": description}
QJsonObject schemaProperty(const QString& type, const QString& description);
// A "string" property with "enum" holding `values` in their order.
QJsonObject enumProperty(const QString& description, const QStringList& values);
// An "array" property whose "items" is {"type": itemType}.
QJsonObject arrayProperty(const QString& itemType, const QString& description);
// "music_id" beside other arguments.
QJsonObject trackIdProperty();
void appendTool(QJsonArray& catalogue, const QString& name, const QString& description,
                const QJsonObject& properties, const QJsonArray& required);
// A tool whose only argument is the required "music_id".
void appendTrackIdTool(QJsonArray& catalogue, const QString& name, const QString& description);

} // namespace McpToolCatalogue
