/*
 * Shows the devices found on the local network, selects one of them and reads the queue of the
 * selected one. All three tools work on the bridge's device manager and answer before they return,
 * from what the manager holds at that moment. The selection lives in the manager, so
 * select_lan_device affects what later calls to the other two report.
 */
#include "assistant/tools/LanDeviceTools.h"

#include "assistant/McpBridge.h"
#include "assistant/McpToolCatalogue.h"
#include "sharing/LanDeviceManager.h"

using namespace McpToolCatalogue;
using Answer = McpToolHost::ResultCallback;

namespace {

// The selected id is passed in, so all entries of one list are compared with the same value. While
// it is empty, no device with an id is marked as selected.
QJsonObject deviceJson(const LanDeviceInfo& device, const QString& selectedId)
{
    return QJsonObject{{QStringLiteral("device_id"), device.deviceId},
                       {QStringLiteral("device_name"), device.deviceName},
                       {QStringLiteral("platform"), device.platform},
                       {QStringLiteral("host"), device.address},
                       {QStringLiteral("port"), int(device.port)},
                       {QStringLiteral("account_tag"), device.accountTag},
                       {QStringLiteral("queue_count"), device.queueCount},
                       {QStringLiteral("current_music_id"), device.currentMusicId},
                       {QStringLiteral("selected"), device.deviceId == selectedId}};
}

void listLanDevices(McpBridge& bridge, const QJsonObject&, Answer answer)
{
    const LanDeviceManager* manager = bridge.lanManager();
    // Read once and used for both the marks on the devices and the separate field, so the two
    // agree.
    const QString selected = manager->selectedDeviceId();
    QJsonArray devices;
    for (const LanDeviceInfo& device : manager->devices())
        devices.append(deviceJson(device, selected));
    answer(true, QStringLiteral("发现 %1 台局域网设备").arg(devices.size()),
           QJsonObject{{QStringLiteral("devices"), devices}, {QStringLiteral("selected_device_id"), selected}});
}

void selectLanDevice(McpBridge& bridge, const QJsonObject& arguments, Answer answer)
{
    // Exactly as given: blanks are part of the id.
    const QString id = arguments.value(QStringLiteral("device_id")).toString();
    // The id is not compared with the list of found devices here, so the answer repeats the id
    // that was given and does not confirm that such a device is present.
    bridge.lanManager()->selectDevice(id);
    answer(true, id.isEmpty() ? QStringLiteral("已切回本机队列登录") : QStringLiteral("已选择设备 %1").arg(id),
           QJsonObject{{QStringLiteral("selected_device_id"), id}});
}

void getRemoteQueue(McpBridge& bridge, const QJsonObject&, Answer answer)
{
    const LanDeviceManager* manager = bridge.lanManager();
    const LanQueueSnapshotInfo& snapshot = manager->remoteSnapshot();
    // The index counts from 0 and the text from 1: index 2 reads "当前第 3 首", and -1 would read 0.
    // The JSON keeps the index as it is, so it can be used directly on the "tracks" array.
    answer(true, QStringLiteral("远程队列 %1 首，当前第 %2 首").arg(snapshot.items.size()).arg(snapshot.currentIndex + 1),
           QJsonObject{{QStringLiteral("selected_device_id"), manager->selectedDeviceId()},
                       {QStringLiteral("revision"), snapshot.revision},
                       {QStringLiteral("current_index"), snapshot.currentIndex},
                       {QStringLiteral("is_playing"), snapshot.isPlaying},
                       {QStringLiteral("play_mode"), snapshot.playMode},
                       {QStringLiteral("tracks"), McpBridge::tracksJson(snapshot.items)}});
}

} // namespace

QList<McpToolRow> LanDeviceTools::rows()
{
    return {
        {69, QStringLiteral("list_lan_devices"),
         [](QJsonArray& c, const QString& n) { appendTool(c, n, QStringLiteral("列出局域网内发现的其他客户端设备。"), {}, {}); },
         &listLanDevices},
        {70, QStringLiteral("select_lan_device"),
         [](QJsonArray& c, const QString& n) {
             // device_id is marked as required although it may be empty, so going back to the
             // local queue is asked for explicitly.
             appendTool(c, n, QStringLiteral("选择要同步/查看的局域网设备（device_id 传空串表示切回本机）。"),
                        QJsonObject{{QStringLiteral("device_id"), schemaProperty(QStringLiteral("string"), QStringLiteral("设备 ID，空串=本机"))}},
                        QJsonArray{QStringLiteral("device_id")});
         },
         &selectLanDevice},
        {71, QStringLiteral("get_remote_queue"),
         [](QJsonArray& c, const QString& n) { appendTool(c, n, QStringLiteral("获取所选局域网设备的远程播放队列快照。"), {}, {}); },
         &getRemoteQueue},
    };
}
