// The parameter page of the dialog: preview, backup before any write, and the buttons around them.
#include "DialogTestSupport.h"
#include "FakeDocuments.h"

#include "support/FakeCenter.h"
#include "support/FakeCenterState.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>

using namespace rq6batch;
using namespace rq6batch::test;
using rq6test::FakeCenter;
using json = nlohmann::json;

namespace {

std::string str(const QString &s) {
    return s.toStdString();
}

// The same method name serves to hook the write and to count it, so both look at the same call.
const std::string kSetParam = FakeCenter::cameraMethod("SetParamWithPose");

// Member order matters: base is built from dir, so dir must come first, and the dialog is declared
// last so that it is destroyed before the center and the prompts it uses.
class ParameterPage : public ::testing::Test {
protected:
    void SetUp() override {
        qtApp();
        ASSERT_TRUE(center.start());
        dialog = std::make_unique<BatchCenterUpgradeDialog>(0, nullptr, prompts.prompts());
        // Sends backups into the temporary folder instead of the user's documents. The lambda
        // reads base when it is called, not when it is set.
        dialog->setBackupBaseFolder([this] { return base; });
        dialog->targetsEdit->setPlainText(QStringLiteral("127.0.0.1:%1").arg(center.port()));
        dialog->keyCombo->setEditText("k");
        dialog->valueEdit->setText("7");
    }
    // Runs a scan to its end. A failed ASSERT leaves only this helper, so tests still check the
    // preview themselves.
    void scan() {
        dialog->startButton->click();
        ASSERT_TRUE(waitUntil([&] { return !dialog->isRunning(); }));
    }
    // A folder that does not exist lists as empty, so before the first backup this gives 0 entries
    // rather than an error.
    QStringList backups() const { return QDir(base + "/RQ6BatchManager/param_backups").entryList(QDir::Files); }
    FakeCenter center;
    ScriptedPrompts prompts;
    QTemporaryDir dir;
    QString base = dir.path() + "/documents";
    std::unique_ptr<BatchCenterUpgradeDialog> dialog;
};

} // namespace

TEST_F(ParameterPage, ThreeHundredMatchesListTwoHundredFiftyAndEditsDropThePreview) {
    json many = json::array();
    // Element i is {"k": i}, so match i has the pointer /i/k and the old value i, which lets any
    // table row be checked by its number.
    for (int i = 0; i < 300; ++i) many.push_back({{"k", i}});
    setDocuments(center, {{5, many.dump()}});
    // -1 equals none of the values 0 to 299, so all 300 are real changes; a value from that range
    // would already match one of them.
    dialog->valueEdit->setText("-1");
    scan();
    EXPECT_EQ(dialog->previewTable->rowCount(), 250);
    EXPECT_EQ(str(dialog->previewTable->item(0, 3)->text()), "/0/k");
    // Row 249 is the last one listed. The cap applies only to the table, as the summary still
    // counts all 300.
    EXPECT_EQ(str(dialog->previewTable->item(249, 4)->text()), "249");
    EXPECT_EQ(str(dialog->previewTable->item(0, 5)->text()), "-1");
    EXPECT_EQ(str(dialog->summaryLabel->text()), "1 台中台扫描完成，0 台异常；1 个 JSON 中 1 个有命中，共 300 处；表格显示 250 / 300 行");
    EXPECT_EQ(str(dialog->statusValueLabel->text()), "参数扫描已完成");
    EXPECT_TRUE(dialog->applyButton->isEnabled());
    dialog->concurrencySpin->setValue(2); // not part of the preview
    EXPECT_TRUE(dialog->applyButton->isEnabled());
    // The key is part of what was scanned, so editing it must drop the preview; otherwise apply
    // could write changes found for another key.
    dialog->keyCombo->setEditText("k2");
    EXPECT_FALSE(dialog->applyButton->isEnabled());
    EXPECT_EQ(dialog->previewTable->rowCount(), 0);
    EXPECT_EQ(str(dialog->summaryLabel->text()), "参数条件已变化，请重新扫描预览");
}

TEST_F(ParameterPage, ACancelledScanLeavesNoPreview) {
    setDocuments(center, {{5, R"({"k":1})"}});
    rq6test::InjectedFailure slow;
    // The delay keeps the scan inside a read while the cancel is clicked. Without it the scan
    // could finish first and leave a valid preview.
    slow.delayMs = 800;
    center.injectFailure(FakeCenter::centerMethod("GetCameraIndexMap"), slow);
    dialog->startButton->click();
    ASSERT_TRUE(dialog->isRunning());
    dialog->cancelButton->click();
    ASSERT_TRUE(waitUntil([&] { return !dialog->isRunning(); }));
    EXPECT_TRUE(dialog->previewItems.empty());
    EXPECT_FALSE(dialog->applyButton->isEnabled());
    EXPECT_EQ(str(dialog->statusValueLabel->text()), "参数扫描已取消");
    EXPECT_EQ(str(dialog->summaryLabel->text()), "未生成可下发预览");
    EXPECT_TRUE(dialog->logView->recordText().contains("已请求取消，正在运行的读取结束后停止；扫描不会修改设备。"));
}

TEST_F(ParameterPage, TheBackupIsOnDiskBeforeTheFirstWriteAndApplyThenRollsBack) {
    // The odd spacing is deliberate: parsing and writing the JSON again would lose it, so only a
    // copy of the raw text can pass the comparisons below.
    setDocuments(center, {{5, R"({ "k" : 1, "a": 2 })"}});
    scan();
    ASSERT_EQ(dialog->previewItems.size(), 1u);
    // -1 means that no write has been seen yet. It is atomic because the editor may run on a
    // thread of the fake center while the test thread waits.
    std::atomic<int> backupsAtFirstWrite{-1};
    // Counts the backup files at the first write only. Later calls, the rollback's write among
    // them, leave the number alone, so 1 proves that the file was there before anything was sent.
    center.setReplyEditor(kSetParam, [&](google::protobuf::Message &) {
        if (backupsAtFirstWrite.load() < 0) backupsAtFirstWrite = backups().size();
    });
    dialog->applyButton->click();
    ASSERT_TRUE(waitUntil([&] { return !dialog->isRunning(); }));
    EXPECT_EQ(backupsAtFirstWrite.load(), 1);
    ASSERT_EQ(backups().size(), 1);
    EXPECT_TRUE(backups()[0].startsWith("param-backup-"));
    QFile file(base + "/RQ6BatchManager/param_backups/" + backups()[0]);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    const json backup = json::parse(text.toStdString());
    EXPECT_EQ(backup["kind"], "rq6_batch_parameter_backup");
    EXPECT_EQ(backup["changes"][0]["original_json"], R"({ "k" : 1, "a": 2 })");
    // The number 7, not the text "7" that was typed: the backup holds the parsed value.
    EXPECT_EQ(backup["replacement"], 7);
    // The members come out in alphabetical order, so algorithm_type stands before changes and kind
    // before replacement.
    EXPECT_LT(text.indexOf("\"algorithm_type\""), text.indexOf("\"changes\""));
    EXPECT_LT(text.indexOf("\"kind\""), text.indexOf("\"replacement\""));
    EXPECT_EQ(str(dialog->statusValueLabel->text()), "参数下发已结束");
    EXPECT_EQ(str(dialog->summaryLabel->text()), "成功 1 台，失败 0 台，取消 0 台；可回滚 1 个 JSON");
    // Applying uses up the preview, so the same changes cannot be sent twice; rolling back is what
    // is offered next.
    EXPECT_TRUE(dialog->previewItems.empty());
    EXPECT_FALSE(dialog->applyButton->isEnabled());
    EXPECT_TRUE(dialog->rollbackButton->isEnabled());

    dialog->rollbackButton->click();
    ASSERT_TRUE(waitUntil([&] { return !dialog->isRunning(); }));
    EXPECT_EQ(str(dialog->statusValueLabel->text()), "参数回滚已结束");
    EXPECT_FALSE(dialog->rollbackButton->isEnabled());
    // The rollback restores the original text byte for byte, not merely an equal JSON value.
    EXPECT_EQ(center.state().groups[0].info.param_with_pose().params(0).param_json(), R"({ "k" : 1, "a": 2 })");
    // Two questions over scan, apply and rollback together.
    EXPECT_EQ(prompts.questions, 2);
}

TEST_F(ParameterPage, NoBackupNoWrite) {
    setDocuments(center, {{5, R"({"k":1})"}});
    scan();
    // A file where the backup folder should be: root ignores permissions, not this.
    QDir().mkpath(base);
    QFile blocker(base + "/RQ6BatchManager");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    prompts.warnings.clear();
    // Declared before the second dialog, whose prompt writes to it by reference, so it outlives
    // that dialog.
    std::vector<std::pair<QString, QString>> critical;
    BatchPrompts p = prompts.prompts();
    p.critical = [&](QWidget *, const QString &title, const QString &text) { critical.emplace_back(title, text); };
    // The prompts are handed over at construction, so a replaced critical handler needs a dialog
    // of its own. The other prompts still go to the scripted ones.
    auto other = std::make_unique<BatchCenterUpgradeDialog>(0, nullptr, p);
    other->setBackupBaseFolder([this] { return base; });
    other->targetsEdit->setPlainText(dialog->targetsEdit->toPlainText());
    other->keyCombo->setEditText("k");
    other->valueEdit->setText("7");
    other->startButton->click();
    ASSERT_TRUE(waitUntil([&] { return !other->isRunning(); }));
    ASSERT_FALSE(other->previewItems.empty());
    other->applyButton->click();
    // Checked straight after the click without waiting: the backup fails before any run starts.
    ASSERT_EQ(critical.size(), 1u);
    EXPECT_EQ(str(critical[0].first), "无法下发");
    // Only the beginning is compared, because the folder's path follows it and differs from run to
    // run.
    EXPECT_TRUE(critical[0].second.startsWith("参数备份失败，为避免无法恢复，本次未下发：无法创建备份目录："));
    EXPECT_FALSE(other->isRunning());
    EXPECT_EQ(center.callCount(kSetParam), 0);
    // The failure keeps the preview, which is why the second attempt below can click apply again
    // without a new scan.
    EXPECT_FALSE(other->previewItems.empty()); // nothing else changed

    // Neither a documents nor an application data folder.
    other->setBackupBaseFolder([] { return QString(); });
    other->applyButton->click();
    ASSERT_EQ(critical.size(), 2u);
    EXPECT_EQ(str(critical[1].second), "参数备份失败，为避免无法恢复，本次未下发：无法定位可写的文档目录");
    EXPECT_EQ(center.callCount(kSetParam), 0);
}
