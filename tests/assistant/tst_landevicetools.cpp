// The LAN device tools on the bridge harness, reading LAN device managers of
// their own that talk only to each other over 127.0.0.1: a stopped manager,
// nothing selected, two devices with the second selected, a mirrored queue
// of 12 at index 4, and the selection table.

#include "assistant/McpBridge.h"
#include "library/PlaylistDatabase.h"
#include "playback/PlaylistManager.h"
#include "sharing/LanDeviceManager.h"
#include "support/BridgeHarness.h"
#include "support/LanTestClient.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

const QHostAddress kLoopback(QHostAddress::LocalHost);

// Track i gets id 100 + i and title "曲 i", counted from 1, so the entry at list index n has id 101
// + n. tracks(3) gives 101, 102 and 103, and index 4 of tracks(12) is 105. The expected ids
// further down rest on this rule.
QList<MusicInfo> tracks(int count)
{
    QList<MusicInfo> list;
    for (int i = 1; i <= count; ++i)
        list.append(BridgeHarness::track(100 + i, QStringLiteral("曲 %1").arg(i)));
    return list;
}

// Client "aaaa" (the bridge's) hears "bbbb" and "cccc"; they hear it.
struct Lan
{
    // All three ports are chosen before the first client is built, because each client needs its
    // peers' ports as well as its own. "bbbb" and "cccc" are given only the port of "aaaa", so
    // they don't hear each other. Signing in happens here, but no manager is started, which is
    // what stopped() needs.
    Lan()
        : portA(LanTestClient::freeUdpPort())
        , portB(LanTestClient::freeUdpPort())
        , portC(LanTestClient::freeUdpPort())
        , a(QStringLiteral("aaaa"), portA, {{kLoopback, portB}, {kLoopback, portC}})
        , b(QStringLiteral("bbbb"), portB, {{kLoopback, portA}})
        , c(QStringLiteral("cccc"), portC, {{kLoopback, portA}})
    {
        for (LanTestClient* client : {&a, &b, &c})
            client->signIn();
    }
    // Starts all three and waits until "aaaa" lists both others.
    bool discover()
    {
        // Nothing is listed until the managers run, so tests that need devices call this after
        // filling the queues.
        for (LanTestClient* client : {&a, &b, &c})
            client->manager->start();
        // Runs the event loop while waiting, up to 10 seconds, and returns false on a timeout, so
        // callers must check the result. Only the list of "aaaa" is waited for; whether the other
        // two have listed it yet is not known here.
        return QTest::qWaitFor([this] { return a.manager->devices().size() == 2; }, 10000);
    }
    // The ports must stay declared above the clients: members are initialised in declaration
    // order, and the clients' constructor arguments read them.
    quint16 portA;
    quint16 portB;
    quint16 portC;
    LanTestClient a;
    LanTestClient b;
    LanTestClient c;
};

// The full answer of get_remote_queue when nothing is mirrored; only the selected id varies. It is
// compared as a whole object, so a missing, extra or differently typed field fails the test. The
// index is -1 here, while the answer's text counts from 1 and so shows 0.
QJsonObject resetQueue(const QString& selected)
{
    return QJsonObject{{QStringLiteral("selected_device_id"), selected}, {QStringLiteral("revision"), 0},
                       {QStringLiteral("current_index"), -1},           {QStringLiteral("is_playing"), false},
                       {QStringLiteral("play_mode"), QStringLiteral("list")}, {QStringLiteral("tracks"), QJsonArray()}};
}

} // namespace

// Each test builds its own harness and its own Lan, then hands the manager of "aaaa" to the
// bridge. The tools are called through the harness and their answers compared with that manager's
// state and with the queues put into "bbbb" and "cccc".
class TestLanDeviceTools : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs once, before the first test. The names come before init() because Qt derives an
    // application's standard data and settings locations from them.
    void initTestCase()
    {
        QCoreApplication::setOrganizationName(QStringLiteral("VezoRivev"));
        QCoreApplication::setApplicationName(QStringLiteral("VezoRivev"));
        QVERIFY(PlaylistDatabase::instance()->init());
    }

    // A stopped manager: nothing listed, nothing selected, the reset queue.
    void stopped()
    {
        BridgeHarness h({.service = false});
        Lan lan;
        h.bridge().setLanManager(lan.a.manager.get());
        BridgeHarness::Answer a = h.call(QStringLiteral("list_lan_devices"));
        QVERIFY(a.ok && a.beforeReturn);
        QCOMPARE(a.text, QStringLiteral("发现 0 台局域网设备"));
        QCOMPARE(a.structured, args(R"({"devices":[],"selected_device_id":""})"));
        a = h.call(QStringLiteral("get_remote_queue"));
        QVERIFY(a.ok && a.beforeReturn);
        QCOMPARE(a.text, QStringLiteral("远程队列 0 首，当前第 0 首"));
        QCOMPARE(a.structured, resetQueue(QString()));
    }

    // Two devices in the manager's order, the second selected, its mirrored
    // queue of 12 at index 4.
    void twoDevicesSecondSelected()
    {
        BridgeHarness h({.service = false});
        Lan lan;
        h.bridge().setLanManager(lan.a.manager.get());
        // The queues are filled before discovery, so the device entries read below can be expected
        // to carry their counts and current tracks: 3 and id 101 for "bbbb", 12 and id 105 for
        // "cccc".
        lan.b.queue->replacePlaylist(tracks(3), 0);
        lan.c.queue->replacePlaylist(tracks(12), 4);
        QVERIFY(lan.discover());

        BridgeHarness::Answer a = h.call(QStringLiteral("list_lan_devices"));
        QCOMPARE(a.text, QStringLiteral("发现 2 台局域网设备"));
        // The order of the two devices is the manager's own, so the test takes whichever is second
        // instead of assuming an id.
        const QList<LanDeviceInfo> devices = lan.a.manager->devices();
        const QString second = devices.at(1).deviceId;
        a = h.call(QStringLiteral("select_lan_device"), QJsonObject{{QStringLiteral("device_id"), second}});
        QVERIFY(a.ok && a.beforeReturn);
        QCOMPARE(a.text, QStringLiteral("已选择设备 %1").arg(second));
        QCOMPARE(a.structured, QJsonObject({{QStringLiteral("selected_device_id"), second}}));

        // The first listing was made before the selection, so only this one can show the selected
        // id and mark.
        a = h.call(QStringLiteral("list_lan_devices"));
        QCOMPARE(a.structured.value(QStringLiteral("selected_device_id")).toString(), second);
        const QJsonArray listed = a.structured.value(QStringLiteral("devices")).toArray();
        QCOMPARE(listed.size(), 2);
        for (int i = 0; i < 2; ++i) {
            const LanDeviceInfo& d = devices.at(i);
            const QJsonObject expected{{QStringLiteral("device_id"), d.deviceId}, {QStringLiteral("device_name"), d.deviceName},
                                       {QStringLiteral("platform"), d.platform},  {QStringLiteral("host"), QStringLiteral("127.0.0.1")},
                                       {QStringLiteral("port"), int(d.port)},     {QStringLiteral("account_tag"), d.accountTag},
                                       {QStringLiteral("queue_count"), d.deviceId == QLatin1String("cccc") ? 12 : 3},
                                       {QStringLiteral("current_music_id"), d.deviceId == QLatin1String("cccc") ? 105 : 101},
                                       {QStringLiteral("selected"), i == 1}};
            QCOMPARE(listed.at(i).toObject(), expected);
        }

        // Select the device with 12 entries and read its mirror.
        a = h.call(QStringLiteral("select_lan_device"), args(R"({"device_id":"cccc"})"));
        // The mirror arrives over the link after the selection has been answered, so it is polled
        // for before the queue is read. If "cccc" was already the second device, this merely
        // selects it again.
        QTRY_COMPARE(lan.a.manager->remoteSnapshot().items.size(), 12);
        a = h.call(QStringLiteral("get_remote_queue"));
        QVERIFY(a.ok);
        QCOMPARE(a.text, QStringLiteral("远程队列 12 首，当前第 5 首"));
        QCOMPARE(a.structured.value(QStringLiteral("selected_device_id")).toString(), QStringLiteral("cccc"));
        QCOMPARE(a.structured.value(QStringLiteral("current_index")).toInt(), 4);
        QCOMPARE(a.structured.value(QStringLiteral("play_mode")).toString(), QStringLiteral("list"));
        // The test sets no exact revision, so it is compared with the manager's snapshot. The
        // check for a value above 0 tells a real mirror from the reset queue, whose revision is 0.
        QCOMPARE(a.structured.value(QStringLiteral("revision")).toInteger(), lan.a.manager->remoteSnapshot().revision);
        QVERIFY(a.structured.value(QStringLiteral("revision")).toInteger() > 0);
        const QJsonArray mirrored = a.structured.value(QStringLiteral("tracks")).toArray();
        QCOMPARE(mirrored.size(), 12);
        // Checks order as well as content: i = 0 is id 101 with "曲 1", i = 11 is id 112 with "曲
        // 12".
        for (int i = 0; i < 12; ++i) {
            QCOMPARE(mirrored.at(i).toObject().value(QStringLiteral("id")).toInt(), 101 + i);
            QCOMPARE(mirrored.at(i).toObject().value(QStringLiteral("title")).toString(), QStringLiteral("曲 %1").arg(i + 1));
        }
    }

    // Ids as given: the answer never depends on the outcome.
    void select_data()
    {
        QTest::addColumn<QByteArray>("arguments");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<bool>("linked"); // the link to "bbbb" stays up
        // Plain literals become QString in a data row, so only the QByteArray column needs its
        // type spelled out.
        QTest::newRow("empty") << QByteArray(R"({"device_id":""})") << "已切回本机队列登录" << "" << false;
        QTest::newRow("absent") << QByteArray("{}") << "已切回本机队列登录" << "" << false;
        // A number is not turned into the text "7"; it counts as no id and goes back to the local
        // queue.
        QTest::newRow("not a text") << QByteArray(R"({"device_id":7})") << "已切回本机队列登录" << "" << false;
        // An id that no device has is still accepted and kept as the selection.
        QTest::newRow("unknown") << QByteArray(R"({"device_id":"zzzz"})") << "已选择设备 zzzz" << "zzzz" << false;
        QTest::newRow("repeated") << QByteArray(R"({"device_id":"bbbb"})") << "已选择设备 bbbb" << "bbbb" << true;
        // The id is not trimmed, so " bbbb " is a different device from "bbbb" and the link drops.
        // The double space in the text is one from the sentence and one from the id.
        QTest::newRow("blank-padded") << QByteArray(R"({"device_id":" bbbb "})") << "已选择设备  bbbb " << " bbbb " << false;
    }

    // Every row starts with "bbbb" selected and its two tracks mirrored, so both keeping and
    // losing the link can be seen.
    void select()
    {
        QFETCH(QByteArray, arguments);
        QFETCH(QString, text);
        QFETCH(QString, selected);
        QFETCH(bool, linked);
        BridgeHarness h({.service = false});
        Lan lan;
        h.bridge().setLanManager(lan.a.manager.get());
        lan.b.queue->replacePlaylist(tracks(2), 1);
        QVERIFY(lan.discover());
        lan.a.manager->selectDevice(QStringLiteral("bbbb"));
        QTRY_COMPARE(lan.a.manager->remoteSnapshot().items.size(), 2);

        // The spy is attached only once the mirror is complete. Attached earlier, it would also
        // record the link coming up, and the repeated row's count of 0 would fail.
        QSignalSpy link(lan.a.manager.get(), &LanDeviceManager::remoteConnectionChanged);
        const BridgeHarness::Answer a = h.call(QStringLiteral("select_lan_device"), args(arguments));
        QVERIFY(a.ok && a.beforeReturn);
        QCOMPARE(a.text, text);
        QCOMPARE(a.structured, QJsonObject({{QStringLiteral("selected_device_id"), selected}}));
        QCOMPARE(lan.a.manager->selectedDeviceId(), selected);
        // Selecting the same device again must not touch the link: no signal at all, not even a
        // quick drop and reconnect, and the mirror keeps its two tracks.
        if (linked) {
            QCOMPARE(link.size(), 0);
            QCOMPARE(lan.a.manager->remoteSnapshot().items.size(), 2);
            return;
        }
        // Looks for an emission whose single argument is false, whatever else was emitted. There
        // is no wait, so the drop must have been signalled by the time the call is back.
        QVERIFY(link.contains(QVariantList{false}));
        const BridgeHarness::Answer queue = h.call(QStringLiteral("get_remote_queue"));
        QCOMPARE(queue.text, QStringLiteral("远程队列 0 首，当前第 0 首"));
        // The mirrored tracks are gone, but the selected id stays as given, even for a device that
        // does not exist.
        QCOMPARE(queue.structured, resetQueue(selected));
    }
};

// The .moc include below is needed because the Q_OBJECT class is declared in this .cpp and not in
// a header.
QTEST_MAIN(TestLanDeviceTools)
#include "tst_landevicetools.moc"
