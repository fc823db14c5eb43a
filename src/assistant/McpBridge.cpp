/*
 * Fills a table of tool handlers from the registry rows and routes each call to its handler by
 * name. The constructor builds the table, so calls can be made as soon as the object exists. The
 * tool listing is built from the registry rows, not from the table, so a handler added through
 * registerHandler alone can be called but is not listed. The queue, room and LAN getters choose
 * between an object that was set and the process-wide one.
 */
#include "assistant/McpBridge.h"

#include "assistant/McpToolCatalogue.h"
#include "assistant/McpToolRegistry.h"
#include "assistant/tools/ExternalImportStream.h"
#include "assistant/tools/ToolAnswers.h"
#include "playback/PlaylistManager.h"
#include "sharing/LanDeviceManager.h"
#include "sharing/TogetherRoomClient.h"

#include <memory>

McpBridge::McpBridge(PlayerEngine* engine, ApiClient* apiClient, QObject* parent)
    : QObject(parent)
    , m_engine(engine)
    , m_apiClient(apiClient)
    , m_importStream(new ExternalImportStream(this))
{
    initHandlers();
}

McpBridge::~McpBridge() = default;

void McpBridge::initHandlers()
{
    for (const McpToolRow& row : McpToolRegistry::rows()) {
        const McpToolRow::Handler run = row.handler;
        registerHandler(row.name, [this, run](const QJsonObject& arguments, McpToolHost::ResultCallback callback) {
            run(*this, arguments, std::move(callback));
        });
    }
}

void McpBridge::registerHandler(const QString& name, ToolHandler handler)
{
    // Replacing a handler keeps the name at its first position, so the list holds no duplicates.
    if (!m_handlers.contains(name))
        m_toolNames.append(name);
    m_handlers.insert(name, std::move(handler));
}

QJsonArray McpBridge::listTools() const
{
    QJsonArray catalogue;
    for (const McpToolRow& row : McpToolRegistry::rows())
        row.entry(catalogue, row.name);
    return catalogue;
}

void McpBridge::callTool(const QString& name, const QJsonObject& arguments, ResultCallback callback)
{
    if (!callback)
        return;
    const auto it = m_handlers.constFind(name);
    if (it == m_handlers.constEnd()) {
        ToolAnswers::fail(callback, QStringLiteral("未知工具：%1").arg(name));
        return;
    }
    // The first answer counts; the guard and its copies share the flag.
    auto answered = std::make_shared<bool>(false);
    ResultCallback guard = [answered, callback = std::move(callback)](bool ok, const QString& text,
                                                                      const QJsonObject& structured) {
        // The flag is set before the callback runs, so a second answer made from inside that
        // callback is dropped too.
        if (*answered)
            return;
        *answered = true;
        callback(ok, text, structured);
    };
    it.value()(arguments, std::move(guard));
}

PlaylistManager* McpBridge::playQueue() const
{
    // A QPointer turns null when its object is destroyed, so a queue deleted elsewhere leads back
    // to the process-wide one instead of a dangling pointer. The room and LAN getters work the
    // same way.
    return m_queue ? m_queue.data() : PlaylistManager::instance();
}

void McpBridge::setPlayQueue(PlaylistManager* queue)
{
    m_queue = queue;
}

void McpBridge::setRoomClient(TogetherRoomClient* room)
{
    m_room = room;
}

TogetherRoomClient* McpBridge::roomClient() const
{
    return m_room ? m_room.data() : TogetherRoomClient::instance();
}

LanDeviceManager* McpBridge::lanManager() const
{
    return m_lan ? m_lan.data() : LanDeviceManager::instance();
}

void McpBridge::setLanManager(LanDeviceManager* manager)
{
    m_lan = manager;
}

bool McpBridge::inRoom() const
{
    return !roomClient()->roomId().isEmpty();
}
