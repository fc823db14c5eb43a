#pragma once

#include "assistant/McpToolHost.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

class McpBridge;

// One tool of a family: where it stands in the catalogue, its name, how its
// catalogue entry is built and what runs when it is called. The bridge's
// catalogue and its name lookup are both built from these rows, so they
// cannot disagree.
struct McpToolRow
{
    // Appends the tool's entry (built with the McpToolCatalogue helpers) under `name`.
    using Entry = void (*)(QJsonArray& catalogue, const QString& name);
    // Runs one call; answers exactly once through `answer`.
    using Handler = void (*)(McpBridge& bridge, const QJsonObject& arguments, McpToolHost::ResultCallback answer);

    int position = -1;
    QString name;
    Entry entry = nullptr;
    Handler handler = nullptr;
};
