/*
 * Answers the three video render tools by checking the arguments, then the service client, and
 * then handing the job to that client with a callback that turns its reply into the tool's answer.
 * rows() ties each tool's name and schema to its handler. A download has one more step before the
 * request: confinedPath settles the target file or refuses it, so a refused path starts no
 * transfer.
 */
#include "assistant/tools/VideoRenderTools.h"

#include "assistant/McpBridge.h"
#include "assistant/McpToolCatalogue.h"
#include "assistant/tools/ToolAnswers.h"
#include "assistant/tools/ToolArguments.h"
#include "service/ApiClient.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

using namespace McpToolCatalogue;
using Answer = McpToolHost::ResultCallback;

namespace {

// The job id as part of a file name: letters, digits, "-" and "_" only.
QString fileSafe(const QString& jobId)
{
    // Dropping the other characters turns "a/b.1" into "ab1", so an id cannot add folders to the
    // default name. Two ids may end up with the same name; the existing-file check in confinedPath
    // then refuses the second download.
    QString kept;
    for (const QChar c : jobId) {
        if (c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('_'))
            kept.append(c);
    }
    return kept;
}

// `path` (absolute, clean) with its deepest existing folder resolved through
// symbolic links; the parts below it do not exist yet.
QString resolvedPath(const QString& path)
{
    // Walks up until a folder exists, moving each missing name to the front of `rest`. For
    // /dl/a/b.mp4 with only /dl present, `rest` grows from b.mp4 to a/b.mp4; if /dl links to
    // /mnt/d, the result is /mnt/d/a/b.mp4.
    QString existing = QFileInfo(path).absolutePath();
    QString rest = QFileInfo(path).fileName();
    while (!QFileInfo::exists(existing)) {
        const QFileInfo up(existing);
        rest = up.fileName() + QLatin1Char('/') + rest;
        const QString parent = up.absolutePath();
        // A root is its own parent, so the walk would not end if the root itself does not exist.
        if (parent == existing)
            return path;
        existing = parent;
    }
    const QString canonical = QFileInfo(existing).canonicalFilePath();
    return QDir::cleanPath((canonical.isEmpty() ? existing : canonical) + QLatin1Char('/') + rest);
}

bool inside(const QString& path, const QString& folder)
{
    // The closing slash keeps /dl-old/x.mp4 from passing as inside /dl, and a root folder that
    // already ends in one does not get a second. The size test excludes the folder itself.
    const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    return path.startsWith(prefix) && path.size() > prefix.size();
}

void createVideoRender(McpBridge& bridge, const QJsonObject& arguments, Answer answer)
{
    int musicId = 0;
    QString error;
    if (!ToolArguments::requiredPositiveInt(arguments, QStringLiteral("music_id"), musicId, error))
        return ToolAnswers::fail(answer, error);
    // Arguments are checked first, so a bad music_id is reported as such even while there is no
    // client.
    if (!bridge.apiClient())
        return ToolAnswers::failNoClient(answer);
    const QJsonValue start = arguments.value(QStringLiteral("start_sec"));
    // A negative start or a value that is not a number becomes 0 rather than a failure.
    const double startSec = start.isDouble() ? qMax(0.0, start.toDouble()) : 0.0;
    const QJsonValue mark = arguments.value(QStringLiteral("watermarked"));
    // ToolArguments::flag would read a missing value as false; here anything but a JSON boolean
    // means watermarked.
    const bool watermarked = mark.isBool() ? mark.toBool() : true;
    bridge.apiClient()->createVideoRenderJob(musicId, startSec, watermarked,
                                             [answer](bool ok, const QString& message, const QVariantMap& job) {
                                                 if (!ok)
                                                     return ToolAnswers::failWithMessage(answer, message, QStringLiteral("创建视频渲染任务失败"));
                                                 answer(true, QStringLiteral("视频渲染任务已创建"), QJsonObject::fromVariantMap(job));
                                             });
}

void getVideoRenderStatus(McpBridge& bridge, const QJsonObject& arguments, Answer answer)
{
    QString jobId;
    QString error;
    if (!ToolArguments::requiredText(arguments, QStringLiteral("job_id"), jobId, error))
        return ToolAnswers::fail(answer, error);
    if (!bridge.apiClient())
        return ToolAnswers::failNoClient(answer);
    // This callback brings no message on failure, so the fixed text is used. `answer` is captured
    // by copy and stays usable if the reply comes after this function has returned.
    bridge.apiClient()->fetchVideoRenderStatus(jobId, [answer](bool ok, const QVariantMap& status) {
        if (!ok)
            return ToolAnswers::fail(answer, QStringLiteral("查询视频渲染状态失败"));
        answer(true, QStringLiteral("视频渲染状态：%1").arg(status.value(QStringLiteral("status")).toString()),
               QJsonObject::fromVariantMap(status));
    });
}

void downloadVideoRender(McpBridge& bridge, const QJsonObject& arguments, Answer answer)
{
    QString jobId;
    QString error;
    if (!ToolArguments::requiredText(arguments, QStringLiteral("job_id"), jobId, error))
        return ToolAnswers::fail(answer, error);
    if (!bridge.apiClient())
        return ToolAnswers::failNoClient(answer);
    // `error` is filled by confinedPath whenever the path comes back empty, which is how a refusal
    // is told from a usable path.
    const QString path =
        VideoRenderTools::confinedPath(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation), jobId,
                                       ToolArguments::optionalText(arguments, QStringLiteral("save_path")), error);
    if (path.isEmpty())
        return ToolAnswers::fail(answer, error);
    bridge.apiClient()->downloadVideoRenderFile(jobId, path, [answer, path](bool ok, const QString& message) {
        if (!ok)
            return ToolAnswers::failWithMessage(answer, message, QStringLiteral("下载渲染视频失败"));
        answer(true, QStringLiteral("视频已保存到 %1").arg(path), QJsonObject{{QStringLiteral("save_path"), path}});
    });
}

} // namespace

QString VideoRenderTools::confinedPath(const QString& folder, const QString& jobId, const QString& savePath,
                                       QString& error)
{
    const QString outside = QStringLiteral("保存路径必须位于下载目录内");
    // Made absolute and clean so that the prefix comparison below works on plain text, without "."
    // or ".." parts.
    const QString root = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    QString chosen = savePath.isEmpty() ? QStringLiteral("VezoRivev_%1.mp4").arg(fileSafe(jobId)) : savePath;
    // Added before the checks, so that the name tested is the name written: "clip" becomes
    // "clip.mp4", while "clip.MP4" stays.
    if (!chosen.endsWith(QLatin1String(".mp4"), Qt::CaseInsensitive))
        chosen += QLatin1String(".mp4");
    // cleanPath folds ".." away before the comparison: "../x.mp4" under /home/u/dl becomes
    // /home/u/x.mp4 and is refused. An absolute path is accepted too, provided it lies inside the
    // root.
    const QString path = QDir::cleanPath(QDir::isAbsolutePath(chosen) ? chosen : root + QLatin1Char('/') + chosen);
    // Compared as written and as the file system resolves it (symbolic links).
    const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
    // Both tests are needed: the first stops paths that leave the folder by name, the second those
    // that leave it through a linked subfolder. A root that does not exist yet has no canonical
    // form and is compared as written.
    if (!inside(path, root) || !inside(resolvedPath(path), canonicalRoot.isEmpty() ? root : canonicalRoot)) {
        error = outside;
        return QString();
    }
    const QFileInfo target(path);
    // exists() follows links and is false for one whose target is missing, so isSymLink() is asked
    // as well.
    if (target.exists() || target.isSymLink()) {
        error = QStringLiteral("文件已存在：%1").arg(path);
        return QString();
    }
    return path;
}

QList<McpToolRow> VideoRenderTools::rows()
{
    // Each row holds the catalogue position, the tool name, the function that appends its schema
    // and the handler. The handlers read arguments by the same names as the schemas, so a rename
    // has to be made in both.
    return {
        {89, QStringLiteral("create_video_render"),
         [](QJsonArray& c, const QString& n) {
             // The defaults told here, 0 and true, are applied in createVideoRender and must stay
             // in step with it.
             appendTool(c, n, QStringLiteral("创建分享视频渲染任务（需登录且有额度）。"),
                        QJsonObject{{QStringLiteral("music_id"), trackIdProperty()},
                                    {QStringLiteral("start_sec"), schemaProperty(QStringLiteral("number"), QStringLiteral("起始秒数，默认 0"))},
                                    {QStringLiteral("watermarked"),
                                     schemaProperty(QStringLiteral("boolean"), QStringLiteral("是否加水印，默认 true"))}},
                        QJsonArray{QStringLiteral("music_id")});
         },
         &createVideoRender},
        {90, QStringLiteral("get_video_render_status"),
         [](QJsonArray& c, const QString& n) {
             appendTool(c, n, QStringLiteral("查询视频渲染任务状态。"),
                        QJsonObject{{QStringLiteral("job_id"), schemaProperty(QStringLiteral("string"), QStringLiteral("任务 ID"))}},
                        QJsonArray{QStringLiteral("job_id")});
         },
         &getVideoRenderStatus},
        {91, QStringLiteral("download_video_render"),
         [](QJsonArray& c, const QString& n) {
             appendTool(c, n, QStringLiteral("下载渲染完成的视频到本地。"),
                        QJsonObject{{QStringLiteral("job_id"), schemaProperty(QStringLiteral("string"), QStringLiteral("任务 ID"))},
                                    {QStringLiteral("save_path"),
                                     schemaProperty(QStringLiteral("string"), QStringLiteral("保存路径，缺省存到下载目录"))}},
                        QJsonArray{QStringLiteral("job_id")});
         },
         &downloadVideoRender},
    };
}
