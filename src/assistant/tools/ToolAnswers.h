#pragma once

#include "assistant/McpToolHost.h"

#include <QJsonArray>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QVariantMap>

// What several tool families answer alike: the failures, the track page with
// the service's total, and the lists of ids an assistant sends.
class ToolAnswers
{
public:
    ToolAnswers() = delete;

    // A fixed failure text, whatever the service said.
    static void fail(const McpToolHost::ResultCallback& answer, const QString& text);
    // The service client's message when it has one, else `fallback`.
    static void failWithMessage(const McpToolHost::ResultCallback& answer, const QString& message,
                                const QString& fallback);
    // The failure of a tool that needs the service client while the bridge
    // has none: "接口不可用".
    static void failNoClient(const McpToolHost::ResultCallback& answer);
    // A tool that changes a setting refuses while the settings cannot be
    // saved: answers why and where, and gives true; false when they can be.
    static bool refusedUnsavedSetting(const McpToolHost::ResultCallback& answer);
    // After a change of a setting: when its save failed (the change waits to
    // be saved), answers that it holds for this run only, why and where, and
    // gives true; false when it was saved.
    static bool unsavedSettingAfterChange(const McpToolHost::ResultCallback& answer);
    // The searches' wording of that failure: "搜索接口不可用".
    static QString noSearchClientText();
    // A page of track rows: the text counts the service's total when it is
    // above 0, else the usable rows; "total" is the service's as received.
    // `text` has one %1.
    static void trackPage(const McpToolHost::ResultCallback& answer, const QString& text, int total,
                          const QList<QVariantMap>& rows);
    // The same from the reply's own JSON elements.
    static void trackPage(const McpToolHost::ResultCallback& answer, const QString& text, int total,
                          const QJsonArray& rows);
    // The elements of a JSON array that are whole numbers within 32 bits and
    // above 0, in order, repeats kept; a value that is not an array gives none.
    static QList<int> positiveIds(const QJsonValue& value);
    // Why the library refused its latest write and where it lives, e.g.
    // "资料库不可写入：<path>", for the failure of a tool whose change was
    // not kept.
    static QString libraryRefusal();
};
