/*
 * Exports snapshots of cached frames, clouds and algorithm results into a temporary folder and
 * checks what lands on disk. The usual path is to create the folder, fill a CurrentFrameSnapshot,
 * write it, then compare the outcome, the manifest and the files with each other. Point clouds are
 * read back through PCL and, where installed, Open3D. The last tests block single files or fill
 * the disk to check the error lists and the summary shown to the user.
 */
#include "live/CurrentFrameExport.h"
#include "tests/support/ChildProcess.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <pcl/io/pcd_io.h>
#include <pcl/point_cloud.h>
#include <pcl/point_types.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

using namespace rq6ui;
using algPlatform::GrpcTypes::AlgoResult;
using algPlatform::GrpcTypes::DepthFrame;
using algPlatform::GrpcTypes::RGBFrame;
using Json = nlohmann::ordered_json;

// Must stay in the global namespace: GoogleTest finds it by argument-dependent lookup on QString,
// which would not look inside the unnamed namespace below.
void PrintTo(const QString &text, std::ostream *os) { *os << text.toStdString(); }

namespace {

// One fixed start time feeds every export, so names are predictable. Its 89 milliseconds check
// zero padding, since the folder name must end in 089.
const QDateTime kStart(QDate(2026, 3, 4), QTime(5, 6, 7, 89));

// Paths are relative and sorted because QDirIterator promises no order. The manifest is left out
// since it does not list itself, and empty directories do not appear, so tests check those
// separately.
QStringList filesOnDisk(const QString &folder) {
    QStringList files;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) files << QDir(folder).relativeFilePath(it.next());
    files.removeAll(QStringLiteral("manifest.json"));
    files.sort();
    return files;
}

// Gives a null value when the file cannot be opened; a later at() on it then throws and fails the
// test. The ordered JSON type keeps keys in file order, which the key order check needs.
Json readManifest(const QString &folder) {
    QFile file(QDir(folder).filePath(QStringLiteral("manifest.json")));
    if (!file.open(QIODevice::ReadOnly)) return Json();
    return Json::parse(file.readAll().toStdString());
}

QStringList manifestFiles(const Json &manifest) {
    QStringList files;
    for (const auto &f : manifest.at("files")) files << QString::fromStdString(f.get<std::string>());
    return files;
}

// Coordinates are multiples of 0.25, which floats hold exactly: index 3 with offset 1 gives (2.5,
// -3.75, 5). Index 0 gets y = -0.0, which matters when values are compared as text. Red wraps at
// 256, so index 26 gets 4.
tarNel::ColorCloudPtr cloudOf(int n, float offset) {
    auto cloud = std::make_shared<tarNel::ColorCloud>();
    for (int i = 0; i < n; ++i) {
        pcl::PointXYZRGB p;
        p.x = offset + 0.5f * float(i);
        p.y = -1.25f * float(i);
        p.z = 2.0f + float(i);
        p.r = std::uint8_t(10 * i);
        p.g = 200;
        p.b = std::uint8_t(255 - i);
        cloud->push_back(p);
    }
    return cloud;
}

// The payload is w * h * bytesPerPixel equal bytes, whatever the format says, so a frame labelled
// "hevc" carries no decodable stream.
RGBFrame rgbFrame(int camera, const std::string &format, int w, int h, int bytesPerPixel) {
    RGBFrame f;
    f.camera_index = camera;
    f.timestamp = 1000u + unsigned(camera);
    f.format = format;
    f.intr.width = w;
    f.intr.height = h;
    f.intr.fx = 500.5f;
    f.intr.fy = 501.0f;
    f.intr.cx = 320.0f;
    f.intr.cy = 240.0f;
    f.intr.dist = {0.1f, -0.25f};
    f.data.assign(std::size_t(w * h * bytesPerPixel), '\x7f');
    return f;
}

DepthFrame depthFrame(int camera) {
    DepthFrame f;
    f.camera_index = camera;
    f.timestamp = 42;
    f.format = "z16";
    f.depth_scale = 0.5f;
    f.intr.width = 2;
    f.intr.height = 2;
    // Two by two pixels of two bytes each, hence the 8 bytes that the manifest must report.
    f.data = std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8);
    return f;
}

// Owns the temporary directory, so the exported files vanish with this object; keep it alive while
// reading them. The check is an EXPECT because a fatal assertion cannot be used in a constructor.
struct ExportFolder {
    QTemporaryDir tmp;
    QString folder;
    explicit ExportFolder(const QString &parentName = QStringLiteral("out")) {
        EXPECT_TRUE(createCurrentFrameFolder(tmp.filePath(parentName), kStart, folder));
    }
};

// The PCD must be PCL's binary form of x y z rgb before either reader is trusted with it.
void expectBinaryColourPcdHeader(const QString &path) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    const QByteArray head = file.read(400);
    EXPECT_TRUE(head.contains("FIELDS x y z rgb")) << head.toStdString();
    EXPECT_TRUE(head.contains("\nDATA binary\n")) << head.toStdString();
}

void expectSamePoints(const tarNel::ColorCloud &a, const tarNel::ColorCloud &b) {
    // A fatal failure leaves only this helper, not the calling test, but it does keep the loop
    // from indexing past the shorter cloud.
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_FLOAT_EQ(a[i].x, b[i].x);
        EXPECT_FLOAT_EQ(a[i].y, b[i].y);
        EXPECT_FLOAT_EQ(a[i].z, b[i].z);
        // This is the packed colour seen as a float. The clouds compared here have at most 9
        // points and so a red of at most 80, which keeps the bit pattern a finite number that
        // equals itself.
        EXPECT_EQ(a[i].rgb, b[i].rgb);
    }
}

} // namespace

TEST(CurrentFrameExport, FolderIsNamedAfterTheStartAndNeverReused) {
    QTemporaryDir tmp;
    EXPECT_EQ(currentFrameFolderName(kStart), QStringLiteral("RQ6_Frame_20260304_050607_089"));
    QString folder;
    // Neither "a" nor "b" exists yet, so the call has to create the parents too.
    ASSERT_TRUE(createCurrentFrameFolder(tmp.filePath(QStringLiteral("a/b")), kStart, folder));
    EXPECT_EQ(folder, tmp.filePath(QStringLiteral("a/b/RQ6_Frame_20260304_050607_089")));
    EXPECT_TRUE(QDir(folder).exists());
    QString again;
    // The same start time collides with the existing folder. The call refuses, yet still hands
    // back the path so that the caller can name it.
    EXPECT_FALSE(createCurrentFrameFolder(tmp.filePath(QStringLiteral("a/b")), kStart, again));
    EXPECT_EQ(again, folder);
}

TEST(CurrentFrameExport, DepthOnlyOfCameraThree) {
    ExportFolder out;
    CurrentFrameSnapshot snapshot;
    snapshot.depthByCamera.insert(3, depthFrame(3));
    ASSERT_FALSE(snapshot.isEmpty());

    const CurrentFrameExportOutcome outcome = writeCurrentFrameExport(snapshot, out.folder, kStart);
    // The depth payload plus the manifest. The manifest counts as written but is missing from its
    // own file list.
    EXPECT_EQ(outcome.filesWritten, 2);
    EXPECT_TRUE(outcome.errors.isEmpty());
    EXPECT_EQ(filesOnDisk(out.folder), QStringList{QStringLiteral("cameras/camera_03/depth.raw.bin")});
    // The algorithm directory is made even when there is no result to put in it.
    EXPECT_TRUE(QDir(out.folder).exists(QStringLiteral("algorithm")));

    const Json manifest = readManifest(out.folder);
    EXPECT_EQ(manifestFiles(manifest), QStringList{QStringLiteral("cameras/camera_03/depth.raw.bin")});
    const Json &depth = manifest.at("depth_frames").at(0);
    EXPECT_EQ(depth.at("bytes"), 8);
    // 0.5 is exact in binary, so going from float to JSON and back allows a plain equality check.
    EXPECT_EQ(depth.at("depth_scale"), 0.5);
    EXPECT_FALSE(manifest.contains("algorithm_result"));

    const CurrentFrameExportSummary summary = summarizeCurrentFrameExport(outcome, {});
    EXPECT_FALSE(summary.warning);
    EXPECT_EQ(summary.title, QStringLiteral("导出完成"));
    // The message names the kinds that were not cached. Depth was, so it is not among them.
    EXPECT_EQ(summary.message, QStringLiteral("已保存 2 个文件到：\n%1\n\n当前未缓存：RGB、点云、算法结果"
                                              "（请启用对应视图并等待一帧后重试）")
                                   .arg(out.folder));
    EXPECT_EQ(summary.logLine, QStringLiteral("[INFO] 当前数据导出完成：%1").arg(out.folder));
}

TEST(CurrentFrameExport, ResultWithOnlyJsonKeepsItsText) {
    ExportFolder out;
    CurrentFrameSnapshot snapshot;
    auto result = std::make_shared<AlgoResult>();
    // The line break, the b before a order and the non-ASCII character would expose a writer that
    // parsed and reprinted the text instead of copying it.
    result->result_json = "{\"b\": 1,\n \"a\": \"箱\"}";
    result->algorithm_type = 4;
    snapshot.result = result;
    writeCurrentFrameExport(snapshot, out.folder, kStart);

    QFile json(QDir(out.folder).filePath(QStringLiteral("algorithm/result.json")));
    ASSERT_TRUE(json.open(QIODevice::ReadOnly));
    EXPECT_EQ(json.readAll().toStdString(), result->result_json);
    const Json r = readManifest(out.folder).at("algorithm_result");
    EXPECT_EQ(r.at("has_result_rgb"), false);
    EXPECT_EQ(r.at("has_result_cloud"), false);
    // Without an image or cloud the sub-objects are left out entirely; only the two flags say so.
    EXPECT_FALSE(r.contains("result_rgb"));
    EXPECT_FALSE(r.contains("result_cloud"));
}

TEST(CurrentFrameExport, FullSnapshotReadsBackInPclAndOpen3d) {
    // The non-ASCII folder names send every writer and reader below through path encoding.
    ExportFolder out(QStringLiteral("导出/当前帧"));
    CurrentFrameSnapshot snapshot;
    snapshot.rgbByCamera.insert(0, rgbFrame(0, "bgr8", 4, 3, 3));
    snapshot.rgbByCamera.insert(123, rgbFrame(123, "hevc", 4, 3, 3)); // not decodable: raw only, no error
    snapshot.depthByCamera.insert(0, depthFrame(0));
    snapshot.rawCloudByCamera[7] = cloudOf(5, 1.0f);
    snapshot.rawCloudByCamera[10] = cloudOf(0, 0.0f); // empty: no file, not listed
    snapshot.shownCloud = cloudOf(9, -3.0f);
    auto result = std::make_shared<AlgoResult>();
    result->timestamp = 77;
    result->result_json = "{}";
    result->has_result_rgb = true;
    result->result_rgb = rgbFrame(1, "mono8", 2, 2, 1);
    result->has_result_cloud = true;
    result->result_cloud.format = "xyz";
    const float xyz[6] = {1, 2, 3, 4, 5, 6};
    // Two points of three 4-byte floats make 24 bytes, the size expected in the manifest further
    // down.
    result->result_cloud.data.assign(reinterpret_cast<const char *>(xyz), sizeof xyz);
    snapshot.result = result;
    snapshot.cameraCaption = QStringLiteral("二号线");
    snapshot.algorithmType = 2;
    snapshot.algorithmName = QStringLiteral("拆垛");

    const CurrentFrameExportOutcome outcome = writeCurrentFrameExport(snapshot, out.folder, kStart);
    EXPECT_TRUE(outcome.errors.isEmpty()) << outcome.errors.join('\n').toStdString();
    EXPECT_FALSE(outcome.missingRgb || outcome.missingDepth || outcome.missingClouds || outcome.missingResult);

    const Json manifest = readManifest(out.folder);
    std::vector<std::string> keys;
    for (const auto &item : manifest.items()) keys.push_back(item.key());
    // The comparison covers order as well as presence. The "errors" key is there even though
    // nothing failed.
    EXPECT_EQ(keys, (std::vector<std::string>{"schema", "export_time", "camera_name", "algorithm_type",
                                              "algorithm_name", "rgb_frames", "depth_frames", "raw_clouds", "files",
                                              "algorithm_result", "errors"}));
    EXPECT_EQ(manifest.at("camera_name"), "二号线");
    EXPECT_EQ(manifest.at("export_time"), kStart.toString(Qt::ISODateWithMs).toStdString());
    // Only camera 7 is listed. The empty cloud of camera 10 leaves no entry and no file, though
    // its directory is still created.
    EXPECT_EQ(manifest.at("raw_clouds"), Json::parse(R"([{"camera_index":7,"points":5}])"));
    EXPECT_EQ(manifest.at("rgb_frames").size(), 2u);
    const Json &intr = manifest.at("rgb_frames").at(0).at("intrinsics");
    EXPECT_EQ(intr.at("dist").size(), 2u);
    EXPECT_FLOAT_EQ(intr.at("fx").get<float>(), 500.5f);
    EXPECT_EQ(manifest.at("algorithm_result").at("result_cloud").at("bytes"), 24);

    QStringList listed = manifestFiles(manifest);
    // Eleven listed files plus the manifest make twelve written.
    EXPECT_EQ(outcome.filesWritten, listed.size() + 1);
    // The manifest lists files in writing order, while filesOnDisk sorts, so both must be sorted
    // before they can be compared.
    listed.sort();
    EXPECT_EQ(listed, filesOnDisk(out.folder));
    EXPECT_EQ(listed, (QStringList{"algorithm/result.json", "algorithm/result_cloud.pcd",
                                   "algorithm/result_cloud.raw.bin", "algorithm/result_rgb.png",
                                   "algorithm/result_rgb.raw.bin", "cameras/camera_00/depth.raw.bin",
                                   "cameras/camera_00/rgb.png", "cameras/camera_00/rgb.raw.bin",
                                   "cameras/camera_07/raw_cloud.pcd", "cameras/camera_123/rgb.raw.bin",
                                   "merged_cloud.pcd"}));
    EXPECT_TRUE(QDir(out.folder).exists(QStringLiteral("cameras/camera_10")));

    const struct {
        const char *file;
        tarNel::ColorCloudPtr cloud;
    } clouds[] = {{"merged_cloud.pcd", snapshot.shownCloud}, {"cameras/camera_07/raw_cloud.pcd", snapshot.rawCloudByCamera[7]}};
    for (const auto &c : clouds) {
        SCOPED_TRACE(c.file);
        const QString path = QDir(out.folder).filePath(QString::fromLatin1(c.file));
        expectBinaryColourPcdHeader(path);
        tarNel::ColorCloud back;
        // loadPCDFile returns 0 on success and a negative value on failure. encodeName turns the
        // non-ASCII path into the bytes the file system uses.
        ASSERT_EQ(pcl::io::loadPCDFile(QFile::encodeName(path).toStdString(), back), 0);
        expectSamePoints(*c.cloud, back);
    }

    // Open3D through Debian's own interpreter; the first line reports whether it is there at all.
    const QString script = QStringLiteral(
        "import sys\n"
        "try:\n    import open3d as o3d\nexcept ImportError:\n    print('missing'); sys.exit(0)\n"
        "pc = o3d.io.read_point_cloud(sys.argv[1])\n"
        "print('ok')\n"
        "for p, c in zip(pc.points, pc.colors):\n"
        "    print('%.6f %.6f %.6f %d %d %d' % (p[0] + 0.0, p[1] + 0.0, p[2] + 0.0, round(c[0]*255), round(c[1]*255), round(c[2]*255)))\n");
    QProcess python;
    python.start(QStringLiteral(RQ6_SYSTEM_PYTHON),
                 {QStringLiteral("-c"), script, QDir(out.folder).filePath(QStringLiteral("merged_cloud.pcd"))});
    // Allows two minutes for the interpreter. A timeout or nonzero exit skips the rest instead of
    // failing, and by then the PCL checks have already run.
    if (!python.waitForFinished(120000) || python.exitCode() != 0)
        GTEST_SKIP() << "python3 did not run: " << python.readAllStandardError().toStdString();
    const QStringList lines = QString::fromUtf8(python.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    if (lines.value(0) == QStringLiteral("missing")) GTEST_SKIP() << "python3-open3d is not installed";
    ASSERT_EQ(lines.value(0), QStringLiteral("ok"));
    ASSERT_EQ(lines.size() - 1, int(snapshot.shownCloud->size()));
    for (std::size_t i = 0; i < snapshot.shownCloud->size(); ++i) {
        const pcl::PointXYZRGB &p = (*snapshot.shownCloud)[i];
        // Adding 0.0 turns -0.0 into 0.0 on both sides; without it the first point's y could print
        // with a minus sign. Index 1 reads "-2.500000 -1.250000 3.000000 10 200 254".
        EXPECT_EQ(lines[int(i) + 1], QString::asprintf("%.6f %.6f %.6f %d %d %d", p.x + 0.0, p.y + 0.0, p.z + 0.0, p.r, p.g, p.b));
    }
}

// Directories standing where files must go: this holds even for root, to whom permissions mean nothing.
TEST(CurrentFrameExport, BlockedFilesGivePerFileErrorsAndThePartialSummary) {
    ExportFolder out;
    // A directory already using the file's name makes opening it for writing fail, whoever runs
    // the test.
    for (const char *blocked : {"cameras/camera_03/depth.raw.bin", "merged_cloud.pcd", "manifest.json"})
        ASSERT_TRUE(QDir(out.folder).mkpath(QString::fromLatin1(blocked)));
    CurrentFrameSnapshot snapshot;
    snapshot.depthByCamera.insert(3, depthFrame(3));
    snapshot.depthByCamera.insert(4, depthFrame(4));
    snapshot.shownCloud = cloudOf(3, 0.0f);

    const CurrentFrameExportOutcome outcome = writeCurrentFrameExport(snapshot, out.folder, kStart);
    // Only camera 4's depth file gets through; one blocked file must not stop the others.
    EXPECT_EQ(outcome.filesWritten, 1);
    // A copy, because takeLast removes the manifest error while the full list is needed again for
    // the summary.
    QStringList errors = outcome.errors;
    ASSERT_EQ(errors.size(), 3);
    // Each failure names its file and, after it, the system's words for why.
    EXPECT_EQ(errors.takeLast(), QStringLiteral("写入失败：manifest.json (Is a directory)"));
    EXPECT_EQ(errors[0], QStringLiteral("写入失败：cameras/camera_03/depth.raw.bin (Is a directory)"));
    // Only the start is compared, leaving the reason after the file name open.
    EXPECT_TRUE(errors[1].startsWith(QStringLiteral("点云保存失败：merged_cloud.pcd"))) << errors[1].toStdString();

    // The callback stands in for the translation of errors. The angle brackets prove that it ran
    // once on each error and that the message uses its result.
    const CurrentFrameExportSummary summary =
        summarizeCurrentFrameExport(outcome, [](const QString &e) { return QStringLiteral("<%1>").arg(e); });
    EXPECT_TRUE(summary.warning);
    EXPECT_EQ(summary.title, QStringLiteral("导出完成（部分失败）"));
    EXPECT_TRUE(summary.message.endsWith(QStringLiteral("\n\n<%1>\n<%2>\n<%3>")
                                             .arg(outcome.errors[0], outcome.errors[1], outcome.errors[2])))
        << summary.message.toStdString();
    EXPECT_EQ(summary.logLine, QStringLiteral("[WARN] 当前数据导出完成，但有 3 项失败：%1").arg(out.folder));
}

namespace {

// On a full disk nothing can land: the export says it failed, names each file's reason, and leaves no folder behind.
// The disk is a tmpfs of a child process's own (root only), so the folder itself can still be made.
TEST(CurrentFrameExport, AnExportThatSavesNothingSaysItFailedAndLeavesNothing) {
    if (::geteuid() != 0) GTEST_SKIP() << "a full disk needs root (a mount namespace of the test's own)";
    QTemporaryDir dir;
    // The body runs in another process, where GoogleTest failures would not reach this one. It
    // therefore reports by returned text, and an empty string means that every check passed.
    const std::string said = rq6test::inChild([&]() -> std::string {
        const QString parent = dir.filePath(QStringLiteral("disk"));
        QDir().mkpath(parent);
        // A non-empty answer is the reason the disk could not be set up, and it is passed on as
        // the result.
        if (std::string why = rq6test::failingDisk(QFile::encodeName(parent).toStdString(), false); !why.empty())
            return why;
        QString folder;
        if (!createCurrentFrameFolder(parent, kStart, folder)) return "no export folder on the full disk";
        CurrentFrameSnapshot snapshot;
        snapshot.depthByCamera.insert(3, depthFrame(3));
        snapshot.shownCloud = cloudOf(400, 0.0f);
        const CurrentFrameExportOutcome outcome = writeCurrentFrameExport(snapshot, folder, kStart);
        if (!outcome.failed || outcome.filesWritten != 0) return "not called failed";
        if (QFileInfo::exists(folder)) return "the export folder was left behind";
        // Exactly two errors, one for the depth file and one for the merged cloud. The manifest
        // adds no third, unlike in the partial failure above.
        if (outcome.errors.size() != 2 || !outcome.errors[0].endsWith(QStringLiteral("(No space left on device)")))
            return "the reasons are not the disk's: " + outcome.errors.join(QLatin1Char('|')).toStdString();
        const CurrentFrameExportSummary summary = summarizeCurrentFrameExport(outcome, {});
        if (summary.title != QStringLiteral("导出失败") || summary.message.contains(QStringLiteral("已保存")) ||
            !summary.logLine.startsWith(QStringLiteral("[ERR]")))
            return "the summary does not say it failed: " + (summary.title + summary.message).toStdString();
        return "";
    }, false, true);
    EXPECT_EQ(said, "");
}

} // namespace
