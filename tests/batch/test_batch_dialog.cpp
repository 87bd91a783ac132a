/*
 * Drives the batch dialog through its own widgets and checks rows, labels, log lines and the calls
 * that fake centers on the loopback interface received. A typical test builds the dialog, fills in
 * targets and a template or files, clicks start and waits for the run to end. Runs work on threads
 * of their own and hand results to the window through the event queue, so a test has to process
 * events before it reads them. Scripted prompts stand in for message and file boxes: they supply
 * the answers and record the warnings, and they must outlive the dialog using them.
 */
#include "DialogTestSupport.h"

#include "app/i18n/FileDialogLocale.h"

#include "params/SdkPresets.h"
#include "support/FakeCenter.h"
#include "support/FakeCenterState.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <system_error>

using namespace rq6batch;
using namespace rq6batch::test;
using rq6test::FakeCenter;

namespace {

std::string str(const QString &s) {
    return s.toStdString();
}

std::string cell(const QTableWidget *table, int row, int column) {
    const auto *item = table->item(row, column);
    return item ? item->text().toStdString() : std::string("<none>");
}

void writeFile(const QString &path, const QByteArray &content) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(content);
}

// The application object is requested in SetUp, before a test body creates its first widget. The
// prompts belong to the fixture, so they are still there when a dialog local to the test body is
// destroyed.
class BatchDialog : public ::testing::Test {
protected:
    void SetUp() override { qtApp(); }
    // The default page 3 is the camera template page; 0 is parameters, 1 upgrade and 2 protocol
    // files.
    std::unique_ptr<BatchCenterUpgradeDialog> make(int page = 3) {
        return std::make_unique<BatchCenterUpgradeDialog>(page, nullptr, prompts.prompts());
    }
    ScriptedPrompts prompts;
    QTemporaryDir dir;
};

// Holds the first thread it is asked for (the run's coordinator) until released.
struct GatedStarter {
    // Guards open and started, which are touched by the test's thread and by the threads of the
    // run.
    std::mutex mutex;
    std::condition_variable cv;
    bool open = false;
    int started = 0;
    // The first request sees started at 0 and gets a thread that waits at the gate before running
    // its body; later requests run at once. The returned function keeps a pointer to this object,
    // so the gate has to outlive the threads started through it.
    ThreadStarter starter() {
        return [this](std::function<void()> body) {
            std::lock_guard lock(mutex);
            if (started++ > 0) return std::thread(std::move(body));
            return std::thread([this, body = std::move(body)] {
                {
                    std::unique_lock wait(mutex);
                    // The predicate also covers a release that comes before the thread begins to
                    // wait; without it that notification would be lost and the run would hang.
                    cv.wait(wait, [this] { return open; });
                }
                body();
            });
        };
    }
    // The gate stays open afterwards, so one release is enough for the whole run.
    void release() {
        std::lock_guard lock(mutex);
        open = true;
        cv.notify_all();
    }
};

} // namespace

TEST(BatchDialogGeometry, SizeFollowsTheAvailableArea) {
    const auto large = batchDialogGeometry(QSize(1000, 700));
    // The window takes the available area less 48 in each direction, giving 952 by 652 here. That
    // is held between a floor and a cap: 800 by 600 would leave 752 by 552 and is raised to 900 by
    // 640, even though this exceeds the area, and a very large area stops at 1180 by 780.
    EXPECT_EQ(large.size, QSize(952, 652));
    EXPECT_EQ(large.minimum, QSize(920, 640));
    const auto small = batchDialogGeometry(QSize(800, 600));
    EXPECT_EQ(small.size, QSize(900, 640));
    EXPECT_EQ(small.minimum, QSize(900, 640));
    EXPECT_EQ(batchDialogGeometry(QSize(3000, 2000)).size, QSize(1180, 780));
}

TEST_F(BatchDialog, OpensOnTheClampedPage) {
    // Pairs of requested and shown page: numbers beyond either end go to the nearest page, 7 to 3
    // and -2 to 0.
    for (auto [asked, shown] : {std::pair{7, 3}, {-2, 0}, {2, 2}}) {
        QPointer<QWidget> widget = createBatchManagerDialog(nullptr, asked);
        auto *dialog = dynamic_cast<BatchCenterUpgradeDialog *>(widget.data());
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->pageTabs->currentIndex(), shown);
        EXPECT_EQ(str(dialog->windowTitle()), "RQ6 批量工具");
        EXPECT_EQ(str(dialog->objectName()), "batchManagerDialog");
        EXPECT_TRUE(dialog->testAttribute(Qt::WA_DeleteOnClose));
        dialog->show();
        dialog->close();
        // Deletion on close is deferred to the event loop, so events must run before the guarded
        // pointer turns null.
        EXPECT_TRUE(waitUntil([&] { return widget.isNull(); }, 5000));
    }
}

TEST_F(BatchDialog, TheMainWindowShowsOneToolAndANewOneAfterClosing) {
    QWidget window;
    QPointer<QWidget> first = showBatchManager(&window);
    auto *dialog = dynamic_cast<BatchCenterUpgradeDialog *>(first.data());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->pageTabs->currentIndex(), 3);
    EXPECT_TRUE(dialog->isVisible());
    dialog->pageTabs->setCurrentIndex(1);
    // A second request while the tool is open returns the same window and leaves the tab the user
    // had chosen; the page argument counts just for a new one.
    EXPECT_EQ(showBatchManager(&window), first.data());
    EXPECT_EQ(dialog->pageTabs->currentIndex(), 1);
    dialog->close();
    ASSERT_TRUE(waitUntil([&] { return first.isNull(); }, 5000));
    auto *second = dynamic_cast<BatchCenterUpgradeDialog *>(showBatchManager(&window));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->pageTabs->currentIndex(), 3);
}

TEST_F(BatchDialog, ButtonsFollowTheTabAndTheFileChoice) {
    auto d = make(0);
    // A widget in a window that is not shown reports itself as invisible, so the visibility checks
    // below need the dialog on screen.
    d->show();
    const char *startTexts[] = {"扫描参数", "开始批量升级", "上传协议文件", "批量下发相机参数"};
    for (int tab = 0; tab < 4; ++tab) {
        d->pageTabs->setCurrentIndex(tab);
        EXPECT_EQ(str(d->startButton->text()), startTexts[tab]);
        EXPECT_EQ(d->applyButton->isVisible(), tab == 0);
        EXPECT_EQ(d->rollbackButton->isVisible(), tab == 0);
        EXPECT_FALSE(d->applyButton->isEnabled());
        EXPECT_FALSE(d->rollbackButton->isEnabled());
        // The protocol page alone cannot start yet, because no file has been chosen. The other
        // pages check their inputs when start is pressed.
        EXPECT_EQ(d->startButton->isEnabled(), tab != 2) << tab;
        EXPECT_FALSE(d->cancelButton->isVisible());
    }
    // A valid choice enables the start; an invalid one later keeps the previous selection.
    writeFile(dir.path() + "/good.json", R"({"id": "g"})");
    writeFile(dir.path() + "/bad.json", "[]");
    prompts.files = QStringList{dir.path() + "/good.json"};
    d->chooseProtocolFilesButton->click();
    EXPECT_TRUE(d->startButton->isEnabled());
    // The file holds 11 bytes, so its size text must match that of 11; the full path follows on
    // the second line.
    EXPECT_EQ(d->protocolFilesView->toPlainText(),
              QStringLiteral("good.json  ·  %1\n%2/good.json").arg(fileSizeText(11), dir.path()));
    prompts.files = QStringList{dir.path() + "/bad.json"};
    d->chooseProtocolFilesButton->click();
    ASSERT_EQ(prompts.warnings.size(), 1u);
    EXPECT_EQ(str(prompts.warnings[0].first), "协议文件无效");
    EXPECT_EQ(d->protocolFiles, QStringList{dir.path() + "/good.json"});
    EXPECT_TRUE(d->startButton->isEnabled());
}

TEST_F(BatchDialog, CommonKeysFillTheKeyAndItsHint) {
    auto d = make(0);
    EXPECT_EQ(d->keyCombo->count(), 8);
    EXPECT_EQ(d->keyCombo->currentIndex(), -1);
    EXPECT_EQ(str(d->keyCombo->itemText(0)), "最小点数量（3d_pt_count_thresh）");
    EXPECT_EQ(str(d->algorithmCombo->currentText()), "库位检测 Tallyform (5)");
    // Qt sends this signal for a choice by the user and not for an index set by code, so the test
    // emits it itself. The display text must then give way to the bare key in the brackets, since
    // the combo's text is what gets used as the key.
    emit d->keyCombo->activated(0);
    EXPECT_EQ(str(d->keyCombo->currentText()), "3d_pt_count_thresh");
    EXPECT_EQ(str(d->commonKeyHint->text()), "深度点数判定阈值；-1=关闭，默认 50");
    d->keyCombo->setEditText("custom_key");
    EXPECT_EQ(str(d->commonKeyHint->text()), "自定义参数名；将精确匹配并递归查找对象和数组。");
    EXPECT_EQ(str(d->summaryLabel->text()), "待机") << "before any scan no preview went stale";
    EXPECT_EQ(str(d->valuePreviewLabel->text()), "值类型：字符串  ·  \"\"");
    d->valueEdit->setText(" 3.50 ");
    // The blanks around the number are dropped and the rest is read as a decimal, so the user sees
    // the value and type that 3.50 stands for.
    EXPECT_EQ(str(d->valuePreviewLabel->text()), "值类型：小数  ·  3.5");
}

// The Details column is cut to its width: a cell's tool tip holds its whole text, then what the program underneath
// said, whichever of the two arrives first; a row without such output has its text alone.
TEST_F(BatchDialog, ADetailCellsToolTipHoldsItsWholeTextAndTheOutputAfterIt) {
    auto d = make(0);
    BatchTarget device{QStringLiteral("10.0.0.5"), "10.0.0.5", 22};
    BatchTarget center{QStringLiteral("10.0.0.6"), "10.0.0.6", 50051};
    d->resetTargetRows({device, center});
    const QString refused = QStringLiteral("设备拒绝了 SSH 连接（SSH 服务未开启或端口被防火墙拦截）");
    const QString output = QStringLiteral("FATAL ERROR: Network error: Connection refused");
    // Row 0 gets the program output before its detail text and row 1 the other way round; both
    // must end with the detail first and the output after a blank line.
    d->postRowToolTip(0, output);
    d->postRow(0, QStringLiteral("失败"), 0, refused);
    d->postRow(1, QStringLiteral("失败"), 0, QStringLiteral("枚举虚拟相机失败：对端不可达"));
    // The posted updates are queued, so the cells do not change until events are processed.
    QCoreApplication::processEvents();
    ASSERT_TRUE(d->targetTable->item(0, 3) && d->targetTable->item(1, 3));
    EXPECT_EQ(str(d->targetTable->item(0, 3)->toolTip()), str(refused + "\n\n" + output));
    EXPECT_EQ(str(d->targetTable->item(1, 3)->toolTip()), "枚举虚拟相机失败：对端不可达");
    d->postRowToolTip(1, QStringLiteral("failed to connect to all addresses"));
    QCoreApplication::processEvents();
    EXPECT_EQ(str(d->targetTable->item(1, 3)->toolTip()), "枚举虚拟相机失败：对端不可达\n\nfailed to connect to all addresses");
    // A reset must also drop the stored output. Otherwise row 0 would show the refusal of the
    // previous run beneath the text of the new one.
    d->resetTargetRows({device});
    d->postRow(0, QStringLiteral("等待"), 0, QStringLiteral("等待开始"));
    QCoreApplication::processEvents();
    EXPECT_EQ(str(d->targetTable->item(0, 3)->toolTip()), "等待开始") << "a new run forgets the last run's output";
}

// The dropped preview is a matter of the parameter page: the other pages, which have no preview, keep showing the
// summary the notice covered, whether the inputs changed while the parameter page or another page was in front.
TEST_F(BatchDialog, TheDroppedPreviewNoticeShowsOnlyOnTheParameterPage) {
    const std::string notice = "参数条件已变化，请重新扫描预览";
    auto d = make(0);
    // Hands over a finished scan directly, without a center. The notice needs an earlier scan:
    // before one, changing the key leaves the summary as it is.
    d->finishParameterScan(ParameterScanResult{}); // a scan that found nothing: its preview is empty
    // This is the text the notice will cover, and the one the other pages have to show again.
    d->summaryLabel->setText(QStringLiteral("待机"));
    d->keyCombo->setEditText("custom_key");
    ASSERT_EQ(str(d->summaryLabel->text()), notice);
    for (int tab : {1, 2, 3}) {
        d->pageTabs->setCurrentIndex(tab);
        EXPECT_EQ(str(d->summaryLabel->text()), "待机") << "tab " << tab;
    }
    // The last tab of the loop is still in front, so this change is made from a page without a
    // preview. It must not bring the notice up there, but going back to the parameter page must.
    d->targetsEdit->setPlainText(QStringLiteral("127.0.0.1"));
    EXPECT_EQ(str(d->summaryLabel->text()), "待机");
    d->pageTabs->setCurrentIndex(0);
    EXPECT_EQ(str(d->summaryLabel->text()), notice);
}

TEST_F(BatchDialog, RowsClampTheirPercentAndTheCurrentBarIsTheMean) {
    auto d = make();
    d->resetTargetRows(parseBatchTargetText("10.0.0.1-3", 50051));
    ASSERT_EQ(d->targetTable->rowCount(), 3);
    EXPECT_EQ(cell(d->targetTable, 0, 0), "10.0.0.1");
    EXPECT_EQ(cell(d->targetTable, 2, 1), "等待");
    EXPECT_EQ(cell(d->targetTable, 2, 2), "0%");
    EXPECT_EQ(cell(d->targetTable, 2, 3), "等待开始");
    d->updateTargetRow(0, "成功", 140, "done");
    EXPECT_EQ(cell(d->targetTable, 0, 2), "100%");
    EXPECT_EQ(d->rowPercents[0], 100);
    // 140 is stored as 100, and the mean of 100, 0 and 0 is 33 after dropping the fraction.
    EXPECT_EQ(d->currentBar->value(), 33);
    d->updateTargetRow(1, "x", -5, "y");
    EXPECT_EQ(cell(d->targetTable, 1, 2), "0%");
    // Three rows exist, so 3 and -1 lie just outside either end; such updates are ignored and
    // change neither a row nor the mean.
    for (int bad : {3, -1}) d->updateTargetRow(bad, "z", 50, "z");
    EXPECT_EQ(cell(d->targetTable, 2, 1), "等待");
    EXPECT_EQ(d->currentBar->value(), 33);
}

// One center answers and two refuse: a parameter scan and a protocol upload end at the same progress, every
// target's work being over.
TEST_F(BatchDialog, ProgressCountsEndedTargetsForEveryRunKind) {
    FakeCenter center;
    ASSERT_TRUE(center.start());
    writeFile(dir.path() + "/r.json", R"({"id": "r"})");
    for (int tab : {0, 2}) {
        auto d = make(tab);
        d->targetsEdit->setPlainText(QStringLiteral("127.0.0.1:%1\n127.0.0.1:1\n127.0.0.1:2").arg(center.port()));
        // The key and value serve the parameter scan and the file choice serves the upload. Both
        // are filled in on each pass so that the two kinds of run share one body.
        d->keyCombo->setEditText("k");
        d->valueEdit->setText("7");
        prompts.files = QStringList{dir.path() + "/r.json"};
        d->chooseProtocolFilesButton->click();
        d->startButton->click();
        ASSERT_TRUE(d->isRunning()) << tab;
        ASSERT_TRUE(waitUntil([&] { return !d->isRunning(); }));
        // A target that failed counts as ended just like one that succeeded, so the bars reach
        // their end although two of the three addresses refuse.
        EXPECT_EQ(str(d->overallBar->format()), "3 / 3") << tab;
        EXPECT_EQ(d->currentBar->value(), 100) << tab;
        for (int r = 0; r < 3; ++r) EXPECT_EQ(cell(d->targetTable, r, 2), "100%") << tab << r;
    }
}

TEST_F(BatchDialog, LogLinesCarryTheTimeAndTheOldestDropOut) {
    auto d = make();
    // A fixed clock makes the time stamp predictable.
    d->setClock([] { return QTime(14, 3, 7); });
    for (int i = 0; i < 3001; ++i) d->logMessage(QStringLiteral("line %1").arg(i));
    const QStringList lines = d->logView->recordText().split('\n');
    ASSERT_EQ(lines.size(), 3000);
    EXPECT_EQ(str(lines.front()), "[14:03:07] line 1");
    EXPECT_EQ(str(lines.back()), "[14:03:07] line 3000");
}

TEST_F(BatchDialog, TemplatesLoadImportAndTheQdsKeyTurnsTheResetOn) {
    auto d = make();
    d->loadCameraTemplate(R"({"base_params": [{"param_json": "{\"sdk\": {\"calls\": [1]}}", "reset": false}]})");
    // The template's own reset value reaches the check box, here switching it off.
    EXPECT_FALSE(d->resetStreamCheck->isChecked());
    EXPECT_EQ(str(d->cameraTemplateEdit->toPlainText()), "{\n  \"sdk\": {\n    \"calls\": [\n      1\n    ]\n  }\n}");
    d->cameraTemplateEdit->setPlainText(R"({"qds": {}})");
    // A qds key switches the reset on by itself. The change to a cmd template below does not
    // switch it off again, so the setting is sticky in that direction.
    EXPECT_TRUE(d->resetStreamCheck->isChecked());
    d->cameraTemplateEdit->setPlainText(R"({"cmd": {}})");
    EXPECT_TRUE(d->resetStreamCheck->isChecked());

    d->loadCameraTemplate("{}");
    ASSERT_EQ(prompts.warnings.size(), 1u);
    EXPECT_EQ(str(prompts.warnings[0].first), "模板无效");
    // A refused template leaves the editor's text as it was.
    EXPECT_EQ(str(d->cameraTemplateEdit->toPlainText()), R"({"cmd": {}})");

    // Exactly 3 MiB is read; one byte more is refused before parsing.
    const QByteArray head = R"({"cmd": {}, "pad": ")";
    // The padding is the limit less the head and the two closing characters, so the file is valid
    // JSON of exactly 3145728 bytes. The added blank in the second file would be valid JSON too,
    // which leaves size as the reason for its refusal.
    const QByteArray full = head + QByteArray(3145728 - head.size() - 2, 'x') + "\"}";
    ASSERT_EQ(full.size(), 3145728);
    writeFile(dir.path() + "/max.json", full);
    writeFile(dir.path() + "/over.json", full + " ");
    // The entries that hold a template (without presets the list says so in an entry that holds none).
    const auto templates = [&] {
        int n = 0;
        for (int i = 0; i < d->cameraPresetCombo->count(); ++i) n += d->cameraPresetCombo->itemData(i).isValid();
        return n;
    };
    const int before = templates();
    prompts.file = dir.path() + "/over.json";
    d->importCameraTemplate();
    EXPECT_EQ(str(prompts.warnings.back().second), "模板不可读或超过 3 MB");
    EXPECT_EQ(templates(), before);
    prompts.file = dir.path() + "/max.json";
    d->importCameraTemplate();
    ASSERT_EQ(templates(), before + 1);
    // Without presets the list held one placeholder entry. It must disappear with the first
    // import, so the total equals the number of templates again.
    ASSERT_EQ(d->cameraPresetCombo->count(), before + 1);
    EXPECT_EQ(str(d->cameraPresetCombo->currentText()), "max.json");
    EXPECT_EQ(d->cameraPresetCombo->itemData(before, Qt::ToolTipRole).toString(), dir.path() + "/max.json");
    EXPECT_TRUE(d->cameraTemplateEdit->toPlainText().startsWith("{\n  \"cmd\": {},\n  \"pad\": \"xxx"));
}

// No preset ships with the program: the list says so instead of standing empty, and a start with the empty
// template says the template is empty.
TEST_F(BatchDialog, WithoutPresetsTheListSaysSoAndAnEmptyTemplateIsNamed) {
    // The result depends on the machine: where presets are installed the list is not empty and
    // this case cannot be tested.
    if (!rq6ui::loadSdkPresets().isEmpty()) GTEST_SKIP() << "presets are installed where the tool looks for them";
    auto d = make();
    ASSERT_EQ(d->cameraPresetCombo->count(), 1);
    EXPECT_EQ(str(d->cameraPresetCombo->currentText()), "没有相机参数预设");
    EXPECT_FALSE(d->cameraPresetCombo->currentData().isValid());
    EXPECT_TRUE(d->cameraTemplateEdit->toPlainText().isEmpty());
    EXPECT_TRUE(prompts.warnings.empty());
    // The address is well-formed, so the empty template is what has to stop the start.
    d->targetsEdit->setPlainText(QStringLiteral("127.0.0.1:1"));
    d->startButton->click();
    EXPECT_FALSE(d->isRunning());
    ASSERT_EQ(prompts.warnings.size(), 1u);
    EXPECT_EQ(str(prompts.warnings[0].first), "模板无效");
    EXPECT_EQ(str(prompts.warnings[0].second), "模板为空");
}

TEST_F(BatchDialog, CameraRunOverTwoCentersEndsWithEveryRowFinal) {
    FakeCenter a, b;
    ASSERT_TRUE(a.start());
    ASSERT_TRUE(b.start());
    auto d = make();
    d->targetsEdit->setPlainText(QStringLiteral("127.0.0.1:%1\n127.0.0.1:%2").arg(a.port()).arg(b.port()));
    d->cameraTypeCombo->setCurrentIndex(2); // every base camera
    d->cameraTemplateEdit->setPlainText(R"({"cmd": {"x": 1}})");
    d->startButton->click();
    EXPECT_TRUE(d->isRunning());
    // The dialog is not shown in this test, so visibility is asked relative to it; a plain
    // isVisible would be false whatever the button's state.
    EXPECT_TRUE(d->cancelButton->isVisibleTo(d.get()));
    EXPECT_FALSE(d->pageTabs->isEnabled());
    d->startButton->click(); // ignored while running
    ASSERT_TRUE(waitUntil([&] { return !d->isRunning(); }));
    EXPECT_EQ(str(d->statusValueLabel->text()), "批次已完成");
    EXPECT_EQ(str(d->summaryLabel->text()), "成功 2 台，失败 0 台");
    EXPECT_EQ(str(d->overallBar->format()), "2 / 2");
    for (int r = 0; r < 2; ++r) EXPECT_EQ(cell(d->targetTable, r, 1), "完成");
    EXPECT_TRUE(d->logView->recordText().contains("开始批量设置相机参数：2 台中台，类型 全部基础相机，相机 ID 全部匹配。"));
    EXPECT_FALSE(d->cancelButton->isVisibleTo(d.get()));
    EXPECT_TRUE(d->pageTabs->isEnabled());
    // The fake center gets one call for its base camera; a second run from the ignored click would
    // have added another.
    EXPECT_EQ(a.callCount(FakeCenter::centerMethod("SetBaseCameraParams")), 1);
    EXPECT_TRUE(prompts.warnings.empty());
}

TEST_F(BatchDialog, CancelBeforeAnyTargetMarksEveryRowAndLogsOncePerPress) {
    writeFile(dir.path() + "/r.json", R"({"id": "r"})");
    for (int tab : {2, 3}) {
        auto d = make(tab);
        GatedStarter gate;
        // Holding the coordinator makes the outcome certain: both presses take place before the
        // run can reach its first target, and the gate opens afterwards.
        d->setThreadStarter(gate.starter());
        // The range expands to five targets, all on port 1.
        d->targetsEdit->setPlainText("127.0.0.1-5:1"); // nothing listens there; nothing is called either
        prompts.files = QStringList{dir.path() + "/r.json"};
        d->chooseProtocolFilesButton->click();
        d->cameraTemplateEdit->setPlainText(R"({"cmd": {}})");
        d->startButton->click();
        ASSERT_TRUE(d->isRunning()) << tab;
        d->cancelButton->click();
        d->cancelButton->click();
        gate.release();
        ASSERT_TRUE(waitUntil([&] { return !d->isRunning(); }));
        for (int r = 0; r < 5; ++r) {
            EXPECT_EQ(cell(d->targetTable, r, 1), "已取消");
            EXPECT_EQ(cell(d->targetTable, r, 2), "0%");
            EXPECT_EQ(cell(d->targetTable, r, 3), "未开始");
        }
        EXPECT_EQ(str(d->statusValueLabel->text()), "批次已取消");
        EXPECT_EQ(str(d->summaryLabel->text()), "成功 0 台，失败 0 台，取消 5 台");
        // Targets that were not started do not count as ended, so the total stays at 0 of 5
        // although the batch is over.
        EXPECT_EQ(str(d->overallBar->format()), "0 / 5");
        const QString cancelText =
            tab == 2 ? "已请求取消，当前协议文件保存完成后停止；已经成功上传的文件不会自动撤销。"
                     : "已请求取消，当前调用结束后停止；已下发参数不会自动撤销，超时调用需到设备端核对。";
        // The count is 2 because each press writes its own line, even when the cancel has already
        // been requested.
        EXPECT_EQ(d->logView->recordText().count(cancelText), 2) << tab;
    }
}

TEST_F(BatchDialog, ARefusedCoordinatorLeavesTheDialogIdle) {
    auto d = make();
    // Throws the error std::thread itself throws when the system has no thread to give. Start has
    // already begun to switch the dialog to running by then, so operation, buttons and tabs must
    // all be back to idle.
    d->setThreadStarter([](std::function<void()>) -> std::thread {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    });
    d->targetsEdit->setPlainText("127.0.0.1:1");
    d->cameraTemplateEdit->setPlainText(R"({"cmd": {}})");
    d->startButton->click();
    EXPECT_FALSE(d->isRunning());
    EXPECT_EQ(d->currentOperation(), BatchOperation::None);
    ASSERT_EQ(prompts.warnings.size(), 1u);
    EXPECT_EQ(str(prompts.warnings[0].first), "无法启动");
    EXPECT_TRUE(d->startButton->isEnabled());
    EXPECT_TRUE(d->pageTabs->isEnabled());
    EXPECT_FALSE(d->cancelButton->isVisibleTo(d.get()));
}

TEST_F(BatchDialog, WarningsStopTheStartBeforeAnythingRuns) {
    auto d = make();
    d->cameraTemplateEdit->setPlainText(R"({"cmd": {}})");
    // A comment line yields no target, so the list counts as empty although the box has text.
    d->targetsEdit->setPlainText("# none");
    d->startButton->click();
    ASSERT_EQ(prompts.warnings.size(), 1u);
    EXPECT_EQ(str(prompts.warnings[0].first), "地址无效");
    EXPECT_EQ(str(prompts.warnings[0].second), "请至少填写一个中台 IP");
    EXPECT_FALSE(d->isRunning());
    // A protocol upload the user declines starts nothing either.
    writeFile(dir.path() + "/r.json", R"({"id": "r"})");
    prompts.files = QStringList{dir.path() + "/r.json"};
    d->pageTabs->setCurrentIndex(2);
    d->chooseProtocolFilesButton->click();
    d->targetsEdit->setPlainText("127.0.0.1:1");
    prompts.answerYes = false;
    d->startButton->click();
    EXPECT_EQ(prompts.questions, 1);
    EXPECT_FALSE(d->isRunning());
    // A file that went bad since it was chosen is checked again at the start.
    writeFile(dir.path() + "/r.json", "");
    prompts.answerYes = true;
    d->startButton->click();
    // Still one question in total: the files are checked again before the user is asked, so nobody
    // confirms an upload that cannot start.
    EXPECT_EQ(prompts.questions, 1);
    EXPECT_EQ(str(prompts.warnings.back().second), "协议文件为空：r.json");
}

TEST_F(BatchDialog, ClosingDuringARunDoesNotBlockAndClosesWhenTheRunEnds) {
    FakeCenter center;
    ASSERT_TRUE(center.start());
    rq6test::InjectedFailure slow;
    // The delay holds the first save open long enough for the close to fall into the middle of it.
    slow.delayMs = 6000;
    center.injectFailure(FakeCenter::centerMethod("SaveProtocolRule"), slow);
    writeFile(dir.path() + "/a.json", R"({"id": "a"})");
    writeFile(dir.path() + "/b.json", R"({"id": "b"})");
    prompts.files = QStringList{dir.path() + "/a.json", dir.path() + "/b.json"};
    // Created with plain new because the dialog deletes itself when it closes; an owning pointer
    // would delete it a second time.
    auto *d = new BatchCenterUpgradeDialog(2, nullptr, prompts.prompts());
    d->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<BatchCenterUpgradeDialog> alive(d);
    d->show();
    d->chooseProtocolFilesButton->click();
    d->targetsEdit->setPlainText(QStringLiteral("127.0.0.1:%1").arg(center.port()));
    d->startButton->click();
    ASSERT_TRUE(d->isRunning());
    // Closing before the first save has reached the center could cancel the run with nothing in
    // flight, which is a different case.
    ASSERT_TRUE(center.waitForCalls(FakeCenter::centerMethod("SaveProtocolRule"), 1, 20000));

    QElapsedTimer timer;
    timer.start();
    d->close();
    EXPECT_LT(timer.elapsed(), 3000); // the call in flight still has most of its 6 s to go
    // Close has been turned into a cancel request: the window stays, shows that it is stopping,
    // and goes away once the run has ended.
    ASSERT_FALSE(alive.isNull());
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(str(d->statusValueLabel->text()), "正在停止…");
    EXPECT_TRUE(
        d->logView->recordText().contains("已请求取消，当前协议文件保存完成后停止；已经成功上传的文件不会自动撤销。"));

    EXPECT_TRUE(waitUntil([&] { return alive.isNull(); }));
    // The file in flight was saved; the second one was never sent.
    EXPECT_EQ(center.callCount(FakeCenter::centerMethod("SaveProtocolRule")), 1);
}

TEST_F(BatchDialog, DestroyingDuringARunJoinsEveryThread) {
    FakeCenter center;
    ASSERT_TRUE(center.start());
    rq6test::InjectedFailure slow;
    // Keeps the first status query open, so the dialog is destroyed while the run's threads are
    // still at work.
    slow.delayMs = 300;
    center.injectFailure(FakeCenter::centerMethod("GetBaseCameraStatus"), slow);
    auto d = make();
    // The same center under two host names makes two targets, so more than one worker can be in
    // flight.
    d->targetsEdit->setPlainText(QStringLiteral("127.0.0.1:%1\nlocalhost:%1").arg(center.port()));
    d->cameraTemplateEdit->setPlainText(R"({"cmd": {}})");
    d->startButton->click();
    ASSERT_TRUE(center.waitForCalls(FakeCenter::centerMethod("GetBaseCameraStatus"), 1, 20000));
    d.reset(); // must return once the calls in flight end, leaving no thread behind to post into a dead dialog
    // Delivers whatever the run had queued before it ended; none of it may reach the destroyed
    // dialog.
    QCoreApplication::processEvents();
    EXPECT_LE(center.callCount(FakeCenter::centerMethod("SetBaseCameraParams")), 2);
}
