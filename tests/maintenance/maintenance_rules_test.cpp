// Tables of the widget-free rules behind the export, upgrade and result dialogs.
#include "app/i18n/FileDialogLocale.h"
#include "maintenance/ExportFilters.h"
#include "maintenance/ResultPaths.h"
#include "maintenance/TransferFormat.h"
#include "maintenance/UpgradePackage.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace gt = algPlatform::GrpcTypes;

namespace {

std::string s(const QString &text) {
    return text.toStdString();
}

TEST(MaintenanceRules, PackageVersions) {
    const std::pair<const char *, const char *> cases[] = {
        {"rq6-upgrade-linux-arm64-files-2.4.1.tar.gz", "2.4.1"},
        {"RQ6-UPGRADE-LINUX-ARM64-FILES-2.4.1.TAR.GZ", "2.4.1"},
        {"/tmp/pkgs/rq6-upgrade-linux-x86_64-center-tallyform-3.0.0-rc1.tgz", "3.0.0-rc1"},
        {"rq6-upgrade-linux-amd64-brinmoor-1.2.zip", "1.2"},
        {"rq6-upgrade-linux-amd64-other-1.2.zip", ""},
        {"pkg-1.0-to-1.1.zip", "1.1"},
        {"dir-to-9.9/update.tar.gz", ""}, // only the file name counts
        {"update.tar.gz", ""},
        {"pkg-1.0-to-1.1.rar", ""},
    };
    for (const auto &[path, version] : cases)
        EXPECT_EQ(s(targetVersionFromPackageName(QString::fromUtf8(path))), version) << path;
}

TEST(MaintenanceRules, SpeedsAndDurations) {
    // A speed is a size a second, written as every size is.
    EXPECT_EQ(s(formatTransferSpeed(2 << 20, 1000)), "2.00 MiB/s");
    EXPECT_EQ(formatTransferSpeed(1000, 3000), fileSizeText(333) + QStringLiteral("/s"));
    EXPECT_EQ(s(formatTransferSpeed(0, 1000)), "");
    EXPECT_EQ(s(formatTransferSpeed(1000, 0)), "");

    struct Remaining {
        uint64_t done, total;
        int64_t elapsed;
        const char *text;
    };
    const Remaining remaining[] = {
        {1000, 62000, 1000, "约 2 分钟"}, // 61 s left
        {1000, 61000, 1000, "约 1 分钟"}, // 60 s left
        {1000, 60000, 1000, "约 59 秒"},  {1000, 1500, 1000, "约 1 秒"},  {0, 100, 1000, "--"},
        {100, 0, 1000, "--"},             {100, 100, 1000, "--"},        {10, 100, 0, "--"},
        // Sizes a center may send: more seconds than an integer holds, and just below that.
        {1, UINT64_MAX, INT64_MAX, "--"},
        {1, 1ull << 62, 1000, "约 76861433640456466 分钟"},
    };
    for (const auto &r : remaining)
        EXPECT_EQ(s(formatRemainingTime(r.done, r.total, r.elapsed)), r.text) << r.done << "/" << r.total;

    const uint64_t perSecond = 8ull << 20;
    const std::pair<uint64_t, const char *> durations[] = {
        {0, "--"},
        {1, "约 3 秒"},
        {perSecond, "约 3 秒"},
        {perSecond + 1, "约 4 秒"},
        {58 * perSecond, "约 1 分钟"},
        {59 * perSecond, "约 1 分 1 秒"},
    };
    for (const auto &[n, text] : durations) EXPECT_EQ(s(formatExportDuration(n)), text) << n;
}

TEST(MaintenanceRules, SuggestedJsonNameIsAPlainName) {
    struct Case {
        const char *image;
        std::string json;
        const char *name;
    };
    const Case cases[] = {
        {"camera_data/a/x/1.jpg", "camera_data/a/x/1.json", "1.json"},
        {"camera_data/a/x/1.jpg", "", "1.json"},
        {"camera_data/a/x\\..\\evil.jpg", "", "evil.json"},
        {"camera_data/a/x/1.jpg", "camera_data/a\\b\\c.json", "c.json"},
        {"camera_data/a/x/1.jpg", std::string("camera_data/a/r\0es\nult.json", 27), "result.json"},
        {"camera_data/a/x/...jpg", "", "result.json"},
        {"camera_data/a/x/1.jpg", "camera_data/a/..", "result"},
        {"camera_data/a/x/1.jpg", "camera_data/a/", "result"},
    };
    for (const Case &c : cases) {
        const QString name = suggestedJsonName(QString::fromUtf8(c.image), QString::fromUtf8(c.json.data(), int(c.json.size())));
        EXPECT_EQ(s(name), c.name) << c.image << " " << c.json;
        EXPECT_FALSE(name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) || name.contains(QChar(0)));
    }
}

TEST(MaintenanceRules, TimeRanges) {
    const QDate day(2024, 5, 1);
    uint64_t from = 0, to = 0;
    EXPECT_FALSE(timeRangeMs(day, QTime(10, 0), day, QTime(9, 59), from, to));
    EXPECT_FALSE(timeRangeMs(QDate(), QTime(10, 0), day, QTime(10, 0), from, to));
    EXPECT_FALSE(timeRangeMs(day, QTime(25, 0), day, QTime(10, 0), from, to));

    ASSERT_TRUE(timeRangeMs(day, QTime(10, 0), day, QTime(10, 0), from, to));
    const auto tenOClock = static_cast<uint64_t>(QDateTime(day, QTime(10, 0), Qt::LocalTime).toMSecsSinceEpoch());
    EXPECT_EQ(from, tenOClock);
    EXPECT_EQ(to, tenOClock + 59999);

    ASSERT_TRUE(timeRangeMs(day, QTime(10, 0), day.addDays(1), QTime(9, 30), from, to));
    EXPECT_EQ(to - from, (23 * 60 + 31) * 60000ull - 1);
}

TEST(MaintenanceRules, AlgorithmsAndPaths) {
    const std::pair<const char *, const char *> folders[] = {
        {"camera_data/vc_1/Skidlens/1704067200000/result.jpg", "Skidlens"},
        {"camera_data/vc_1/Skidlens/result.jpg", "Skidlens"},
        {"camera_data/vc_1/result.jpg", ""},
        {"camera_data//Orvale/x", "Orvale"},
        {"", ""},
    };
    for (const auto &[path, key] : folders) EXPECT_EQ(s(algorithmFromRelPath(QString::fromUtf8(path))), key) << path;

    EXPECT_EQ(s(exportAlgorithmKey(0)), "Kestrune");
    EXPECT_EQ(s(exportAlgorithmKey(3)), "Berthwise");
    EXPECT_EQ(s(exportAlgorithmKey(7)), "");
    EXPECT_EQ(s(algorithmDisplayName("Berthwisf")), "托盘对接");
    EXPECT_EQ(s(algorithmDisplayName("Other")), "Other");

    const QString root = QStringLiteral("(根)");
    struct Label {
        const char *path, *label;
    };
    const Label labels[] = {
        {"camera_data/vc_1/Skidlens/1/result.jpg", "Skidlens"},
        {"camera_data/vc_1/result.jpg", "(根)"},
        {"camera_data/vc_2/Skidlens/result.jpg", "(根)"},
        {"other/vc_1/Skidlens/result.jpg", "(根)"},
    };
    for (const auto &l : labels)
        EXPECT_EQ(s(algorithmFolderLabel(QStringLiteral("vc_1"), QString::fromUtf8(l.path))), l.label) << l.path;

    EXPECT_EQ(s(resultFileExtension("a/b/c.JPG")), "jpg");
    EXPECT_EQ(s(resultFileExtension("a/b.d/c")), "");
    EXPECT_EQ(s(pathWithoutExtension("a/b/c.tar.gz")), "a/b/c.tar");
    EXPECT_EQ(s(pathWithoutExtension("a/b.d/c")), "a/b.d/c");

    EXPECT_EQ(s(withCameraShown("camera_data/vc_1/x.jpg", "vc_1", "Dock")), "camera_data/Dock/x.jpg");
    EXPECT_EQ(s(withCameraShown("camera_data/vc_1", "vc_1", "Dock")), "camera_data/vc_1");
    EXPECT_EQ(s(withCameraShown("camera_data/vc_2/x.jpg", "vc_1", "Dock")), "camera_data/vc_2/x.jpg");
}

TEST(ResultPaths, AnAlgorithmFolderWithAnEmptyNameGetsAPlaceholderLabel) {
    for (const char *path : {"camera_data/vc_1//x.jpg", "camera_data/vc_1///x.jpg", "camera_data/vc_1//Skidlens/x.jpg"})
        EXPECT_EQ(algorithmFolderLabel(QStringLiteral("vc_1"), QString::fromUtf8(path)),
                  QStringLiteral("未命名 #%1").arg(3))
            << path;
    EXPECT_EQ(algorithmFolderLabel(QStringLiteral(""), QStringLiteral("camera_data//Skidlens/x.jpg")),
              QStringLiteral("Skidlens"));
}

gt::ExportCategoryInfo category(const char *key, const char *zh, const char *group, bool deletable) {
    gt::ExportCategoryInfo c;
    c.key = key;
    c.name_zh = zh;
    c.group = group;
    c.deletable = deletable;
    return c;
}

TEST(MaintenanceRules, CategoryFilter) {
    const std::vector<gt::ExportCategoryInfo> grouped = {category("camera_data", "相机数据", "data", true),
                                                         category("algo_logs", "算法日志", "log", false),
                                                         category("center_logs", "", "log", true)};
    std::vector<QString> defaults;
    FilterItems items = exportCategoryItems(grouped, defaults);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0], std::make_pair(QStringLiteral("日志"), QStringLiteral("group:log")));
    EXPECT_EQ(items[1], std::make_pair(QStringLiteral("数据"), QStringLiteral("group:data")));
    EXPECT_EQ(defaults, (std::vector<QString>{"group:log", "group:data"}));
    EXPECT_EQ(expandCategorySelection({"group:log"}, grouped), (std::vector<std::string>{"algo_logs", "center_logs"}));
    EXPECT_EQ(expandCategorySelection({}, grouped),
              (std::vector<std::string>{"camera_data", "algo_logs", "center_logs"}));

    const std::vector<gt::ExportCategoryInfo> plain = {category("a", "甲", "", false), category("b", "", "x", false)};
    items = exportCategoryItems(plain, defaults);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[1], std::make_pair(QStringLiteral("b"), QStringLiteral("b")));
    EXPECT_EQ(defaults, std::vector<QString>{"a"});
    EXPECT_EQ(expandCategorySelection({"b"}, plain), std::vector<std::string>{"b"});
}

TEST(MaintenanceRules, TruncatedListingsScaleTheEstimate) {
    const ExportEstimate scaled = scaleExportEstimate(1000, 5000, true, 2ull << 30, 7);
    EXPECT_EQ(scaled.bytes, 10ull << 30);
    EXPECT_EQ(scaled.logs, 35u);
    EXPECT_EQ(QLocale(QLocale::English).toString(5000ull), QStringLiteral("5,000"));
    EXPECT_EQ(scaleExportEstimate(1000, 5000, false, 10, 1).bytes, 10u);
    EXPECT_EQ(scaleExportEstimate(0, 5000, true, 10, 1).bytes, 10u);
    EXPECT_EQ(scaleExportEstimate(2, UINT64_MAX, true, UINT64_MAX / 2, 1).bytes, UINT64_MAX);
}

TEST(MaintenanceRules, ClearPassOnlyReachesDeletableFilesThatWereThere) {
    const std::vector<gt::ExportCategoryInfo> categories = {category("camera_data", "", "data", true),
                                                            category("algo_logs", "", "log", false)};
    ExportRequest exported;
    exported.categories = {"camera_data", "algo_logs"};
    exported.cameras = {"vc_1"};
    ExportRequest clear;
    ASSERT_TRUE(clearPassRequest(exported, categories, 5000, clear));
    EXPECT_EQ(clear.categories, std::vector<std::string>{"camera_data"});
    EXPECT_EQ(clear.cameras, exported.cameras);
    EXPECT_EQ(clear.startMs, 0u);
    EXPECT_EQ(clear.endMs, 5000u);

    exported.startMs = 1000;
    exported.endMs = 9000;
    ASSERT_TRUE(clearPassRequest(exported, categories, 5000, clear));
    EXPECT_EQ(clear.startMs, 1000u);
    EXPECT_EQ(clear.endMs, 5000u);
    exported.endMs = 2000;
    ASSERT_TRUE(clearPassRequest(exported, categories, 5000, clear));
    EXPECT_EQ(clear.endMs, 2000u);

    exported.categories = {"algo_logs"};
    EXPECT_FALSE(clearPassRequest(exported, categories, 5000, clear));
}

TEST(MaintenanceRules, PackageDigest) {
    QTemporaryDir dir;
    const QString path = dir.filePath("p.tar.gz");
    QByteArray data(3 * 1024 * 1024 + 17, 'x');
    for (int i = 0; i < data.size(); ++i) data[i] = char(i * 7);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(data);
    file.close();
    EXPECT_EQ(packageSha256(path, {}), QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex()));

    int asked = 0;
    bool cancelled = false;
    EXPECT_TRUE(packageSha256(path, [&] { return ++asked == 2; }, &cancelled).isEmpty());
    EXPECT_TRUE(cancelled);
    EXPECT_TRUE(packageSha256(dir.filePath("missing"), {}, &cancelled).isEmpty());
    EXPECT_FALSE(cancelled);
}

} // namespace
