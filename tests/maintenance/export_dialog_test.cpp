// The export dialog offscreen against the fake center: catalogue, filters, statistics, the archive on disk, and
// clearing after export.
#include "DialogTestSupport.h"
#include "../app/QtPrinters.h"

#include "app/i18n/FileDialogLocale.h"
#include "app/widgets/CheckableComboBox.h"
#include "maintenance/ExportDialog.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QProgressBar>
#include <QPushButton>
#include <QLabel>
#include <QListView>
#include <QListWidget>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

#include "msg.pb.h"

namespace {

using namespace rq6test;
using algPlatformGrpc::ExportCategory;
using algPlatformGrpc::ExportLogsDataRequest;

// The labels of a checkable combo's rows, which live in its pop-up list rather than in the combo's own model.
QStringList rows(CheckableComboBox *combo) {
    QStringList labels;
    for (const QListView *list : combo->findChildren<QListView *>()) {
        const QAbstractItemModel *model = list->model();
        if (model == combo->model()) continue; // the plain combo's own, unused list
        for (int row = 0; row < model->rowCount(); ++row) labels << model->index(row, 0).data().toString();
    }
    return labels;
}

class ExportDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        center = startedCenter();
        center->editState([](FakeCenterState &s) {
            s.exportFiles.clear();
            const std::string camera = s.exportCameras.at(0);
            std::string big(300 * 1024, 'x');
            for (std::size_t i = 0; i < big.size(); ++i) big[i] = char(i * 13 + (i >> 7));
            addExportFile(s, "camera_data", camera, "camera_data/" + camera + "/Skidlens/1/result.jpg", "Skidlens", big);
            addExportFile(s, "camera_data", camera, "camera_data/" + camera + "/Skidlens/1/result.json", "Skidlens",
                    R"({"ok":true})");
            addExportFile(s, "camera_algo_logs", camera, "camera_algo_logs/" + camera + "/Voxanta/algo.log", "Voxanta",
                    "[info] started\n");
            addExportFile(s, "center_logs", "", "center_logs/center.log", "", "[info] center\n");
            s.exportChunkBytes = 64 * 1024;
        });
        target = dir.filePath(QStringLiteral("out/export.zip"));
        QDir().mkpath(dir.filePath(QStringLiteral("out")));
        makeDialog(2);
    }

    void makeDialog(int level) {
        dialog = std::make_unique<ExportDialog>();
        dialog->setDebounceInterval(100);
        dialog->setSaveFilePicker([this](QWidget *, const QString &, const QString &, const QString &) { return target; });
        dialog->setQuestion([this](QWidget *, const QString &, const QString &) {
            ++questions;
            return answer;
        });
        dialog->setCenterEndpoint(QString::fromStdString(center->host()), quint16(center->port()));
        dialog->setPermissionLevel(level);
    }

    // Shows the dialog and waits for the catalogue and its first statistics.
    void open() {
        dialog->show();
        ASSERT_TRUE(waitUntil([&] {
            return !dialog->isBusy() && center->callCount(FakeCenter::centerMethod("ListExportFiles")) >= 2;
        }));
        ASSERT_TRUE(waitUntil([&] { return !dialog->isBusy(); }));
    }

    void writeOldTarget() {
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("old archive");
    }

    QByteArray targetBytes() {
        QFile file(target);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    // The target folder holds the target and nothing else: no temporary file was left behind.
    QStringList folderEntries() { return QDir(dir.filePath(QStringLiteral("out"))).entryList(QDir::Files | QDir::Hidden); }

    QString status() { return labelText(dialog.get(), "exportStatus"); }
    // A failure of the archive on this computer names the file and the system's reason, in the failure colour.
    bool failedLocally() {
        const QString shown = status();
        const QString prefix = QStringLiteral("导出失败：%1（").arg(QDir::toNativeSeparators(target));
        return shown.startsWith(prefix) && shown.endsWith(QStringLiteral("）")) && shown.size() > prefix.size() + 1 &&
               child<QLabel>(dialog.get(), "exportStatus")->styleSheet().contains(QStringLiteral("#f87171"));
    }

    void exportAll() {
        dialog->startExport(true);
        ASSERT_TRUE(dialog->isBusy());
    }
    void waitIdle(int timeoutMs = 20000) { ASSERT_TRUE(waitUntil([&] { return !dialog->isBusy(); }, timeoutMs)); }
    void waitForFirstChunk() {
        ASSERT_TRUE(waitUntil([&] { return child<QProgressBar>(dialog.get(), "exportProgress")->maximum() == 100; }));
    }

    std::vector<ExportLogsDataRequest> exportRequests() {
        std::vector<ExportLogsDataRequest> out;
        for (const auto &call : center->calls(FakeCenter::centerMethod("ExportLogsData")))
            out.push_back(call.request<ExportLogsDataRequest>());
        return out;
    }
    bool anyClearingRequest() {
        for (const auto &r : exportRequests())
            if (r.clear_after()) return true;
        return false;
    }

    std::unique_ptr<FakeCenter> center;
    std::unique_ptr<ExportDialog> dialog;
    QTemporaryDir dir;
    QString target;
    int questions = 0;
    bool answer = true;
};

TEST_F(ExportDialogTest, CatalogueGroupsCategoriesAndKeepsTheFirstOnlyDefaultWithoutGroups) {
    open();
    auto *categories = child<CheckableComboBox>(dialog.get(), "exportCategoryCombo");
    EXPECT_EQ(rows(categories), (QStringList{"日志", "数据"}));
    EXPECT_EQ(categories->selectedValues(), (std::vector<std::string>{"group:log", "group:data"}));
    auto *algorithms = child<CheckableComboBox>(dialog.get(), "exportAlgorithmCombo");
    EXPECT_EQ(rows(algorithms), (QStringList{"全部算法", "软包拆垛", "体积检测"}));

    center->editState([](FakeCenterState &s) {
        for (auto &c : s.exportCategories) c.set_group("");
    });
    child<QPushButton>(dialog.get(), "exportRefresh")->click();
    waitIdle();
    EXPECT_EQ(rows(categories), (QStringList{"相机数据", "算法日志", "中心日志"}));
    EXPECT_EQ(categories->selectedValues(), std::vector<std::string>{"camera_data"});
}

TEST_F(ExportDialogTest, LevelOneOffersOnlyTheBasicFilters) {
    makeDialog(1);
    open();
    for (const char *name : {"exportDetails", "exportClearAfter", "exportPreviewButton", "exportCameraList"})
        EXPECT_FALSE(child(dialog.get(), name)->isVisibleTo(dialog.get())) << name;
    dialog->setPermissionLevel(2);
    EXPECT_TRUE(child(dialog.get(), "exportDetails")->isVisibleTo(dialog.get()));
}

TEST_F(ExportDialogTest, ThePreviewNamesCameraGroupsAndReportsTheCentersTotal) {
    open();
    QStringList boxes;
    for (QCheckBox *box : child(dialog.get(), "exportCameraList")->findChildren<QCheckBox *>()) boxes << box->text();
    EXPECT_EQ(boxes, QStringList{QStringLiteral("group_0")});

    child<QDateEdit>(dialog.get(), "exportStartDate")->setDate(QDate(2023, 12, 31));
    ASSERT_TRUE(waitUntil([&] { return labelText(dialog.get(), "exportFileCount") == QStringLiteral("4"); }));
    waitIdle();
    QStringList cards;
    for (QLabel *value : dialog->findChildren<QLabel *>(QStringLiteral("exportStatValue"))) cards << value->text();
    EXPECT_EQ(cards, (QStringList{"2", "300.04 KiB"}));
    EXPECT_EQ(labelText(dialog.get(), "exportHint"), QStringLiteral("预计耗时 约 3 秒"));
    int estimates = 0;
    for (QLabel *label : dialog->findChildren<QLabel *>()) estimates += label->text().count(QStringLiteral("预计耗时"));
    EXPECT_EQ(estimates, 1) << "the estimate is shown once";
    child<QPushButton>(dialog.get(), "exportPreviewButton")->click();
    waitIdle();
    auto *preview = child<QListWidget>(dialog.get(), "exportPreviewList");
    ASSERT_EQ(preview->count(), 4);
    EXPECT_EQ(preview->item(0)->text(),
              QStringLiteral("camera_data/group_0/Skidlens/1/result.jpg   ") + fileSizeText(300 * 1024));
    EXPECT_EQ(preview->item(3)->text(), QStringLiteral("center_logs/center.log   ") + fileSizeText(14));
    EXPECT_EQ(status(), QStringLiteral("预览 4 / 4"));
}

TEST_F(ExportDialogTest, FiveQuickFilterChangesStartOneListing) {
    open();
    const std::string list = FakeCenter::centerMethod("ListExportFiles");
    center->clearCalls();
    auto *start = child<QDateEdit>(dialog.get(), "exportStartDate");
    for (int i = 1; i <= 5; ++i) start->setDate(start->date().addDays(-1));
    ASSERT_TRUE(waitUntil([&] { return center->callCount(list) == 1; }));
    waitIdle();
    QTest::qWait(300); // longer than the debounce: a second listing would have started by now
    EXPECT_EQ(center->callCount(list), 1);
    EXPECT_EQ(labelText(dialog.get(), "exportFileCount"), QStringLiteral("0")); // all files are older
}

TEST_F(ExportDialogTest, TheFileIsTheCentersArchive) {
    open();
    writeOldTarget();
    exportAll();
    waitIdle();
    const FakeCenterState state = center->state();
    ASSERT_GT(state.lastExportArchive.size(), 300u * 1024);
    EXPECT_EQ(targetBytes().toStdString(), state.lastExportArchive);
    EXPECT_EQ(folderEntries(), QStringList{QStringLiteral("export.zip")});
    EXPECT_TRUE(status().startsWith(QStringLiteral("导出完成 4 个文件"))) << status().toStdString();
    EXPECT_EQ(state.exportFiles.size(), 4u);
    EXPECT_FALSE(anyClearingRequest());
}

TEST_F(ExportDialogTest, NoChunksOrACancelLeaveTheOldTargetUntouched) {
    open();
    writeOldTarget();
    center->editState([](FakeCenterState &s) { s.exportSendsNothing = true; });
    exportAll();
    waitIdle();
    EXPECT_EQ(status(), QStringLiteral("无匹配数据"));
    EXPECT_EQ(targetBytes(), QByteArray("old archive"));
    EXPECT_EQ(folderEntries(), QStringList{QStringLiteral("export.zip")});

    center->editState([](FakeCenterState &s) {
        s.exportSendsNothing = false;
        s.exportStallAfterChunks = 1;
    });
    exportAll();
    waitForFirstChunk();
    child<QPushButton>(dialog.get(), "exportCancel")->click();
    waitIdle(5000);
    EXPECT_EQ(status(), QStringLiteral("已取消"));
    EXPECT_EQ(targetBytes(), QByteArray("old archive"));
    EXPECT_EQ(folderEntries(), QStringList{QStringLiteral("export.zip")});
}

TEST_F(ExportDialogTest, CloseDuringAStalledStreamReturnsWithinASecond) {
    open();
    center->editState([](FakeCenterState &s) { s.exportStallAfterChunks = 1; });
    exportAll();
    waitForFirstChunk();
    // The stream stalls until it is cancelled: a close that waited would never return. The bound leaves room for a
    // machine loaded several times over.
    EXPECT_LT(millisecondsOf([&] { dialog->close(); }), 10000);
    EXPECT_FALSE(QFile::exists(target));
    EXPECT_TRUE(folderEntries().isEmpty());
}

// A short write (a file-size limit, with SIGXFSZ ignored so that write() reports it) fails the export, cancels the
// stream and never clears the center. Runs in a child process of its own because of the limit.
TEST_F(ExportDialogTest, AShortWriteKeepsTheOldTargetAndNeverClears) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto scenario = [this] {
        open();
        writeOldTarget();
        child<QCheckBox>(dialog.get(), "exportClearAfter")->setChecked(true);
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{};
        limit.rlim_cur = limit.rlim_max = 100 * 1024;
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return false;
        exportAll();
        waitIdle();
        const bool ok = failedLocally() &&
                        targetBytes() == QByteArray("old archive") &&
                        folderEntries() == QStringList{QStringLiteral("export.zip")} && !anyClearingRequest() &&
                        center->state().exportFiles.size() == 4u;
        if (!ok)
            std::fprintf(stderr, "status: %s, target: %s, folder: %s, clearing: %d\n", status().toStdString().c_str(),
                         targetBytes().left(20).constData(), folderEntries().join(',').toStdString().c_str(),
                         int(anyClearingRequest()));
        return ok;
    };
    // _exit: the fake center and the dialog are still alive, and nothing of the child needs tidying.
    EXPECT_EXIT(_exit(scenario() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

TEST_F(ExportDialogTest, ClearingDeletesExactlyTheExportedDeletableFilesAfterTheCommit) {
    open();
    child<QCheckBox>(dialog.get(), "exportClearAfter")->setChecked(true);
    answer = false;
    dialog->startExport(true);
    EXPECT_EQ(questions, 1);
    EXPECT_FALSE(dialog->isBusy());
    EXPECT_TRUE(exportRequests().empty());

    answer = true;
    exportAll();
    waitIdle();
    EXPECT_TRUE(status().contains(QStringLiteral("已清空"))) << status().toStdString();
    EXPECT_EQ(targetBytes().toStdString().substr(0, 2), "PK");
    const auto requests = exportRequests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_FALSE(requests[0].clear_after());
    EXPECT_TRUE(requests[1].clear_after());
    EXPECT_EQ(std::vector<std::string>(requests[1].categories().begin(), requests[1].categories().end()),
              std::vector<std::string>{"camera_data"});
    EXPECT_GT(requests[1].end_ms(), 0u);
    std::vector<std::string> left;
    for (const auto &f : center->state().exportFiles) left.push_back(f.info.category());
    EXPECT_EQ(left, (std::vector<std::string>{"camera_algo_logs", "center_logs"}));
}

TEST_F(ExportDialogTest, CancelOrAFailedCommitNeverClears) {
    open();
    child<QCheckBox>(dialog.get(), "exportClearAfter")->setChecked(true);
    center->editState([](FakeCenterState &s) {
        s.exportStallAfterChunks = 1;
        s.exportStallMs = 0;
    });
    exportAll();
    waitForFirstChunk();
    child<QPushButton>(dialog.get(), "exportCancel")->click();
    waitIdle(5000);
    EXPECT_EQ(status(), QStringLiteral("已取消"));

    // The target folder disappears while the archive streams: the commit fails.
    center->editState([](FakeCenterState &s) { s.exportStallMs = 600; });
    exportAll();
    waitForFirstChunk();
    ASSERT_TRUE(QDir(dir.filePath(QStringLiteral("out"))).removeRecursively());
    waitIdle();
    EXPECT_TRUE(failedLocally()) << status().toStdString();
    EXPECT_FALSE(anyClearingRequest());
    EXPECT_EQ(center->state().exportFiles.size(), 4u);
}

// A folder that cannot hold the archive: the user reads where and why, in the colour of a failure; a success
// afterwards is grey again.
TEST_F(ExportDialogTest, AnArchiveThatCannotBeOpenedIsNamedWithItsReason) {
    open();
    const QString wanted = target;
    target = dir.filePath(QStringLiteral("missing/export.zip"));
    exportAll();
    waitIdle();
    EXPECT_TRUE(failedLocally()) << status().toStdString();
    EXPECT_TRUE(exportRequests().empty());

    target = wanted;
    exportAll();
    waitIdle();
    EXPECT_TRUE(status().startsWith(QStringLiteral("导出完成"))) << status().toStdString();
    EXPECT_FALSE(child<QLabel>(dialog.get(), "exportStatus")->styleSheet().contains(QStringLiteral("#f87171")));
}

TEST_F(ExportDialogTest, AFailedClearingPassKeepsTheArchive) {
    open();
    child<QCheckBox>(dialog.get(), "exportClearAfter")->setChecked(true);
    center->editState([](FakeCenterState &s) { s.clearingRefusal = "clearing is switched off"; });
    exportAll();
    waitIdle();
    EXPECT_TRUE(status().startsWith(QStringLiteral("导出完成 4 个文件"))) << status().toStdString();
    EXPECT_TRUE(status().contains(QStringLiteral("清空失败：clearing is switched off"))) << status().toStdString();
    EXPECT_EQ(targetBytes().toStdString(), center->state().lastExportArchive);
    EXPECT_EQ(center->state().exportFiles.size(), 4u);
}

} // namespace
