/*
 * Writes a snapshot of the current frames, clouds and algorithm result into a folder of its own
 * and words the outcome for the user. createCurrentFrameFolder comes first,
 * writeCurrentFrameExport then fills the folder, and summarizeCurrentFrameExport makes the title,
 * message and log line from what it returns. During the writing, ExportWriter keeps the manifest,
 * the error list and the file count together. A file that cannot be written does not stop the
 * others, and the manifest is written last so that it can list both the files that landed and the
 * errors.
 */
#include "live/CurrentFrameExport.h"

#include "app/SavedFiles.h"
#include "app/i18n/LanguageManager.h"
#include "app/i18n/Placeholders.h"
#include "app/i18n/TextForms.h"
#include "live/FrameDecoding.h"
#include "outside/FileWrite.h"
#include "pointcloud/PcdFile.h"

#include <nlohmann/json.hpp>
#include <pcl/point_cloud.h>
#include <pcl/point_types.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>

#include <algorithm>
#include <exception>

namespace rq6ui {
namespace {

using algPlatform::GrpcTypes::CameraIntrinsics;
using algPlatform::GrpcTypes::DepthFrame;
using algPlatform::GrpcTypes::RGBFrame;
using Json = nlohmann::ordered_json;

std::string utf8(const QString &text) { return text.toStdString(); }

// Json is the ordered variant, so the keys appear in the manifest in the order given here.
Json intrinsicsToJson(const CameraIntrinsics &intr) {
    Json dist = Json::array();
    for (float d : intr.dist) dist.push_back(double(d));
    return Json{{"width", intr.width}, {"height", intr.height}, {"fx", double(intr.fx)}, {"fy", double(intr.fy)},
                {"cx", double(intr.cx)}, {"cy", double(intr.cy)}, {"dist", dist}};
}

// Describes the frame without its pixels: "bytes" is the size of the raw payload as received, not
// of the PNG made from it, and may be 0.
Json rgbFrameToJson(const RGBFrame &frame) {
    return Json{{"camera_index", frame.camera_index}, {"timestamp", frame.timestamp}, {"format", frame.format},
                {"bytes", std::uint64_t(frame.data.size())}, {"intrinsics", intrinsicsToJson(frame.intr)}};
}

Json depthFrameToJson(const DepthFrame &frame) {
    return Json{{"camera_index", frame.camera_index}, {"timestamp", frame.timestamp}, {"format", frame.format},
                {"bytes", std::uint64_t(frame.data.size())}, {"depth_scale", double(frame.depth_scale)},
                {"intrinsics", intrinsicsToJson(frame.intr)}};
}

// The folder being written and what has happened so far.
class ExportWriter {
public:
    explicit ExportWriter(const QString &folder) : dir(folder) {}

    // The export's layout stands even where a folder stays empty; a folder that cannot be made is told with the
    // files that were to go into it.
    QString cameraExportFolder(int camera) {
        // Pads the index to two digits, so 3 gives cameras/camera_03 and 12 gives
        // cameras/camera_12. The path stays relative to the export folder, since the write methods
        // and the manifest both expect that form.
        const QString rel = QStringLiteral("cameras/camera_%1").arg(camera, 2, 10, QLatin1Char('0'));
        dir.mkpath(rel);
        return rel;
    }

    // Every file goes whole through the one writer; only a file that landed is counted and named in the manifest. Its
    // folder is asked for again, so that a failed file is told for its own reason (the folder's, when that could not
    // be made) rather than as a missing folder.
    bool writeExportBytes(const QString &rel, const std::string &bytes, const char *failedPrefix = "写入失败：") {
        const std::string path = QFile::encodeName(dir.filePath(rel)).toStdString();
        rq6outside::FileFailure failure;
        // The folder step runs before the write and stops it on failure, so the failure text
        // belongs to the step that went wrong. A path without a slash has no folder to make.
        const std::size_t slash = path.rfind('/');
        if ((slash == std::string::npos || rq6outside::makeFolders(path.substr(0, slash), &failure)) &&
            rq6outside::writeFileWhole(path, bytes, &failure)) {
            addExportedFile(rel);
            return true;
        }
        // All three values are filled in by one call, so a percent sign in a path or a system
        // message is not taken for another placeholder.
        errors << QStringLiteral("%1%2 (%3)").arg(QString::fromUtf8(failedPrefix), rel,
                                                 QString::fromLocal8Bit(failure.system.c_str()));
        return false;
    }

    bool saveExportImage(const QString &rel, const QImage &image) {
        // The image is encoded in memory first, so it can go through the same whole-file writer as
        // the raw data. An empty result means the encoding failed, which is recorded without a
        // system reason.
        const QByteArray png = encodedImage(image, "PNG");
        if (png.isEmpty()) {
            errors << QStringLiteral("图像保存失败：%1").arg(rel);
            return false;
        }
        return writeExportBytes(rel, png.toStdString(), "图像保存失败：");
    }

    bool saveExportCloud(const QString &rel, const tarNel::ColorCloudPtr &cloud) {
        // An absent or empty cloud returns false without an error, as there is nothing to save. A
        // failed write returns false too, but leaves an entry in errors.
        if (!cloud || cloud->empty()) return false;
        return writeExportBytes(rel, tarNel::encodeBinaryPcd(*cloud), "点云保存失败：");
    }

    // The one place where the file list and the count grow, which keeps them equal. Backslashes
    // become slashes so that manifest paths read the same on every platform.
    void addExportedFile(QString rel) {
        rel.replace(QLatin1Char('\\'), QLatin1Char('/'));
        manifest["files"].push_back(utf8(rel));
        ++count;
    }

    QDir dir;
    Json manifest = Json::object();
    QStringList errors;
    int count = 0;
};

void writeAll(ExportWriter &w, const CurrentFrameSnapshot &s, const QDateTime &exportTime) {
    w.dir.mkpath(QStringLiteral("cameras"));
    w.dir.mkpath(QStringLiteral("algorithm"));
    Json &m = w.manifest;
    m["schema"] = "rq6-current-frame-v1";
    m["export_time"] = utf8(exportTime.toString(Qt::ISODateWithMs));
    m["camera_name"] = utf8(s.cameraCaption);
    m["algorithm_type"] = s.algorithmType;
    m["algorithm_name"] = utf8(s.algorithmName);
    m["rgb_frames"] = Json::array();
    m["depth_frames"] = Json::array();
    m["raw_clouds"] = Json::array();
    // These arrays are created before any file is written: they then appear even when empty, and
    // setting "files" later would wipe the names already added.
    m["files"] = Json::array();

    for (auto it = s.rgbByCamera.cbegin(); it != s.rgbByCamera.cend(); ++it) {
        const QString folder = w.cameraExportFolder(it.key());
        // The description is recorded even when the frame has no data. The raw bytes and the PNG
        // are separate attempts, so a frame that cannot be decoded still leaves its raw file, and
        // a null image is not counted as an error.
        m["rgb_frames"].push_back(rgbFrameToJson(it.value()));
        if (!it.value().data.empty()) w.writeExportBytes(folder + QStringLiteral("/rgb.raw.bin"), it.value().data);
        const QImage image = decodeRgbFrameToImage(it.value());
        if (!image.isNull()) w.saveExportImage(folder + QStringLiteral("/rgb.png"), image);
    }
    for (auto it = s.depthByCamera.cbegin(); it != s.depthByCamera.cend(); ++it) {
        const QString folder = w.cameraExportFolder(it.key());
        // Depth is kept as raw bytes only; the format, scale and intrinsics needed to read them go
        // into the manifest.
        m["depth_frames"].push_back(depthFrameToJson(it.value()));
        if (!it.value().data.empty())
            w.writeExportBytes(folder + QStringLiteral("/depth.raw.bin"), it.value().data);
    }
    for (const auto &[camera, cloud] : s.rawCloudByCamera) {
        const QString folder = w.cameraExportFolder(camera);
        // Unlike the frame lists, raw_clouds names only the clouds whose file was written.
        if (w.saveExportCloud(folder + QStringLiteral("/raw_cloud.pcd"), cloud))
            m["raw_clouds"].push_back(Json{{"camera_index", camera}, {"points", std::uint64_t(cloud->size())}});
    }
    w.saveExportCloud(QStringLiteral("merged_cloud.pcd"), s.shownCloud);

    if (const auto &r = s.result) {
        Json result{{"timestamp", r->timestamp},
                    {"algorithm_type", r->algorithm_type},
                    {"algorithm_name", r->algorithm_name},
                    {"ret_code", r->ret_code},
                    {"error_str", r->error_str},
                    {"has_result_rgb", r->has_result_rgb},
                    {"has_result_cloud", r->has_result_cloud}};
        // The result text is written byte for byte without being parsed, so even malformed JSON
        // can be exported as it arrived.
        if (!r->result_json.empty()) w.writeExportBytes(QStringLiteral("algorithm/result.json"), r->result_json);
        if (r->has_result_rgb) {
            result["result_rgb"] = rgbFrameToJson(r->result_rgb);
            if (!r->result_rgb.data.empty())
                w.writeExportBytes(QStringLiteral("algorithm/result_rgb.raw.bin"), r->result_rgb.data);
            const QImage image = decodeRgbFrameToImage(r->result_rgb);
            if (!image.isNull()) w.saveExportImage(QStringLiteral("algorithm/result_rgb.png"), image);
        }
        if (r->has_result_cloud) {
            const auto &cloud = r->result_cloud;
            result["result_cloud"] = Json{{"camera_index", cloud.camera_index}, {"timestamp", cloud.timestamp},
                                          {"format", cloud.format}, {"bytes", std::uint64_t(cloud.data.size())}};
            if (!cloud.data.empty()) w.writeExportBytes(QStringLiteral("algorithm/result_cloud.raw.bin"), cloud.data);
            // The received bytes are already stored at this point; a cloud that decodes to nothing
            // simply gets no PCD file.
            w.saveExportCloud(QStringLiteral("algorithm/result_cloud.pcd"), decodeResultCloud(cloud, 0));
        }
        // Added as the last step. If an exception interrupts this block, the manifest has no
        // algorithm_result, while files already written remain in its file list.
        m["algorithm_result"] = std::move(result);
    }
}

} // namespace

// The shown cloud and the result count by their presence alone, so a shown cloud with no points
// still makes the snapshot non-empty. The caption and algorithm name do not count.
bool CurrentFrameSnapshot::isEmpty() const {
    return rgbByCamera.isEmpty() && depthByCamera.isEmpty() && rawCloudByCamera.empty() && !shownCloud && !result;
}

QString currentFrameFolderName(const QDateTime &start) {
    // The name goes down to the millisecond, so two exports started within the same second still
    // get different folders.
    return QStringLiteral("RQ6_Frame_%1").arg(start.toString(QStringLiteral("yyyyMMdd_HHmmss_zzz")));
}

bool createCurrentFrameFolder(const QString &parent, const QDateTime &start, QString &folder, SaveFailure *failure) {
    // The path is set before the attempt, so the caller has it for a message even when the folder
    // cannot be made.
    folder = QDir(parent).filePath(currentFrameFolderName(start));
    // The last level must be new, which is what keeps two exports apart.
    return makeNewFolder(folder, failure);
}

CurrentFrameExportOutcome writeCurrentFrameExport(const CurrentFrameSnapshot &snapshot, const QString &folder,
                                                 const QDateTime &exportTime) {
    CurrentFrameExportOutcome outcome;
    outcome.folder = folder;
    // These flags come from the snapshot alone and mean that nothing was cached; a cached item
    // whose file failed shows up in errors instead. Clouds are missing only when there is neither
    // a raw cloud nor a shown one.
    outcome.missingRgb = snapshot.rgbByCamera.isEmpty();
    outcome.missingDepth = snapshot.depthByCamera.isEmpty();
    outcome.missingClouds = snapshot.rawCloudByCamera.empty() && !snapshot.shownCloud;
    outcome.missingResult = !snapshot.result;

    // The writer lives outside the try block, so after an exception the files, names and errors
    // gathered so far are still there for the manifest.
    ExportWriter writer(folder);
    try {
        writeAll(writer, snapshot, exportTime);
    } catch (const std::exception &e) {
        writer.errors << QString::fromLocal8Bit(e.what());
    } catch (...) {
        writer.errors << QStringLiteral("unknown error");
    }
    outcome.filesWritten = writer.count;
    outcome.errors = writer.errors;
    // Both conditions are needed. A snapshot that offers nothing to write has a count of 0 but no
    // errors, so it goes on and gets a manifest.
    if (writer.count == 0 && !writer.errors.isEmpty()) {
        // Nothing landed: the export failed, and the folder it made for itself (empty folders only) goes again.
        outcome.failed = true;
        // The folders are listed completely before any is removed, so the iterator does not walk a
        // tree that is changing.
        QStringList folders;
        QDirIterator it(folder, QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext()) folders << it.next();
        // A subfolder's path is longer than its parent's, so sorting by falling length puts
        // cameras/camera_03 before cameras. That matters because rmdir removes empty folders only;
        // a folder that still holds something stays.
        std::sort(folders.begin(), folders.end(), [](const QString &a, const QString &b) { return a.size() > b.size(); });
        for (const QString &made : folders) QDir().rmdir(made);
        QDir().rmdir(folder);
        return outcome;
    }

    try {
        Json errors = Json::array();
        for (const QString &e : writer.errors) errors.push_back(utf8(e));
        writer.manifest["errors"] = std::move(errors);
        // The replace handler matters because the algorithm name and error text come in as raw
        // strings: invalid UTF-8 would make dump throw and cost the whole manifest.
        const std::string text = writer.manifest.dump(2, ' ', false, Json::error_handler_t::replace);
        // Whole or not at all: a reader never finds half a manifest.
        rq6outside::FileFailure failure;
        // The manifest is counted but does not list itself: with 5 data files, filesWritten
        // becomes 6 while "files" has 5 entries. Its own failure can be told only through the
        // outcome.
        if (rq6outside::writeFileWhole(QFile::encodeName(writer.dir.filePath(QStringLiteral("manifest.json"))).toStdString(),
                                       text, &failure))
            ++outcome.filesWritten;
        else
            outcome.errors << QStringLiteral("写入失败：manifest.json") +
                              QStringLiteral(" (%1)").arg(QString::fromLocal8Bit(failure.system.c_str()));
    } catch (...) {
        outcome.errors << QStringLiteral("写入失败：manifest.json");
    }
    return outcome;
}

CurrentFrameExportSummary summarizeCurrentFrameExport(const CurrentFrameExportOutcome &outcome,
                                                      const std::function<QString(const QString &)> &localizeError) {
    QStringList missing;
    if (outcome.missingRgb) missing << uiText("RGB");
    if (outcome.missingDepth) missing << uiText("深度");
    if (outcome.missingClouds) missing << uiText("点云");
    if (outcome.missingResult) missing << uiText("算法结果");

    CurrentFrameExportSummary summary;
    // Handled apart and first, since the texts below speak of saved files and of the folder, which
    // has been cleaned up in this case.
    if (outcome.failed) {
        QStringList shown;
        for (const QString &e : outcome.errors) shown << (localizeError ? localizeError(e) : e);
        summary.warning = true;
        summary.title = uiText("导出失败");
        summary.message = uiText("当前数据未能导出，没有保存任何文件。") + QStringLiteral("\n\n") +
                          shown.join(QLatin1Char('\n'));
        // The log gets the first error only; the message holds the full list.
        summary.logLine = uiText("[ERR] 当前数据未能导出，没有保存任何文件：%1").arg(shown.value(0));
        return summary;
    }
    summary.message = fillPlaceholders(
        translatePlural(QStringLiteral("已保存 %n 个文件到：\n%2"), outcome.filesWritten), {outcome.folder});
    // Kinds that were not cached are mentioned in the message but do not make it a warning; only
    // errors do.
    if (!missing.isEmpty())
        summary.message += uiText("\n\n当前未缓存：%1（请启用对应视图并等待一帧后重试）").arg(joinedList(missing));
    summary.warning = !outcome.errors.isEmpty();
    if (summary.warning) {
        QStringList shown;
        // Without a localizeError function the errors are shown as they were recorded.
        for (const QString &e : outcome.errors) shown << (localizeError ? localizeError(e) : e);
        summary.message += QStringLiteral("\n\n") + shown.join(QLatin1Char('\n'));
        summary.logLine = fillPlaceholders(
            translatePlural(QStringLiteral("[WARN] 当前数据导出完成，但有 %n 项失败：%2"), int(outcome.errors.size())),
            {outcome.folder});
        summary.title = uiText("导出完成（部分失败）");
    } else {
        summary.logLine = uiText("[INFO] 当前数据导出完成：%1").arg(outcome.folder);
        summary.title = uiText("导出完成");
    }
    return summary;
}

} // namespace rq6ui
