// The data set steps of the dialog: capture, checks and their continuation, deletion, reset, settings and the
// coverage card, on temporary directories and a latched backend.
#include "CalibrationTestSupport.h"

#include "app/i18n/LanguageManager.h"
#include "calibration/CalibrationDataSet.h"
#include "calibration/CalibrationQuestions.h"
#include "calibration/CalibrationSettingsDialog.h"
#include "calibration/WorkDirectoryClaims.h"

#include "calib/Coverage.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTableWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace calibtest;
using namespace rq6ui;

namespace {

// The dialog reports the outcome of its steps in this one label, so the text read here is that of
// the latest step.
QString banner(Dialog *d) { return d->findChild<QLabel *>("algorithmStatus")->text(); }

// Records what reached the library and answers with a report listing the given cameras.
class RecordingBackend : public LatchBackend {
public:
    // The arguments are stored before the call is handed to the base class, so they are known even
    // while the latch holds the answer back.
    trivance::PoseCheckReport checkPose(const std::string &dir, const std::string &params) override {
        lastParams = params;
        lastPose = dir;
        return LatchBackend::checkPose(dir, params);
    }
    trivance::CoverageReport checkCoverage(const std::string &dir, const std::string &params,
                                           const std::vector<std::string> &cams) override {
        // Both checks write the same lastParams. After a capture that is followed by a coverage
        // check it holds the text of the coverage call, whereas lastPose changes with pose checks
        // only.
        lastParams = params;
        ++coverageCalls;
        return LatchBackend::checkCoverage(dir, params, cams);
    }
    std::string lastParams, lastPose;
    // This only counts up during a test, so compare it with a value taken before the step in
    // question.
    int coverageCalls = 0;
};

// Each tuple is camera name, detected frames and usable frames. {"SN-L", 2, 0} is a camera that
// found the board but gave nothing usable. Passing ok as false clears file_written as well.
trivance::PoseCheckReport reportOf(std::vector<std::tuple<std::string, int, int>> cams, bool ok = true) {
    trivance::PoseCheckReport r;
    r.ok = ok;
    r.file_written = ok;
    for (const auto &[name, detected, usable] : cams) {
        trivance::PoseCheckCameraReport c;
        c.camera = name;
        c.total_frames = 1;
        c.detected = detected;
        c.usable = usable;
        r.cameras.push_back(c);
    }
    return r;
}

// The fixture runs the real dialog on a temporary folder, with the library replaced by the
// recording backend and the questions answered from members. A test sets poseCheck, answer or
// deleteSingle before the step that reads them, then calls settle() before looking at the outcome.
struct DataSetDialogTest : ::testing::Test {
    void SetUp() override {
        resetStoredState(2);
        ASSERT_TRUE(tmp.isValid());
        root = tmp.filePath("data");
        backend = std::make_shared<RecordingBackend>();
        // Checks answer at once by default. A test that needs a check to hang sets the latch
        // itself and opens it later.
        backend->latched = false;
        // The backend and the questions are in place before the dialog is opened, so nothing it
        // does can reach the real library or show a real message box.
        scope = std::make_unique<BackendScope>(backend);
        CalibrationQuestions q;
        // The lambdas read the members at the time of the question, so a test can change its
        // answer between two steps.
        q.confirm = [this](QWidget *, const QString &, const QString &) { ++asked; return answer; };
        q.deleteSingleCameraPose = [this](QWidget *) { ++askedSingle; return deleteSingle; };
        q.warning = [this](QWidget *, const QString &, const QString &text) { warnings << text; };
        setCalibrationQuestions(q);
        dialog = openDialog();
        dialog->findChild<QLineEdit *>("dataDirEdit")->setText(root);
        dialog->refreshWorkDirectory(false);
        dialog->setCameras(threeCameras());
        // Keys 0 to 2 are the camera indices. Each camera needs a cloud with points in it, because
        // a capture with an empty one is refused.
        Dialog::CloudMap clouds;
        for (int i = 0; i < 3; ++i) clouds[i] = gridCloud(30, float(i));
        dialog->setLatestClouds(clouds);
    }
    void TearDown() override {
        // Opening the latch comes first. A check still held there would keep its worker thread
        // busy, and waitForDone() would use up its 20 seconds.
        backend->open();
        QThreadPool::globalInstance()->waitForDone(20000);
        QCoreApplication::processEvents();
        // The dialog goes before the questions and the backend scope, so it never outlives what it
        // may still call. The test guards against a dialog that is already gone, in which case the
        // QPointer is null.
        if (dialog) delete dialog.data();
        // The questions set up earlier capture this fixture, so they must be replaced before it is
        // destroyed.
        setCalibrationQuestions({});
        scope.reset();
    }
    // The second wait covers the coverage check that a delivered pose check may start. Without it
    // a test could read the banner or the call counter halfway through the chain.
    void settle() {
        ASSERT_TRUE(waitUntil([&] { return !dialog->isBusy(); }));
        QThreadPool::globalInstance()->waitForDone(20000);
        QCoreApplication::processEvents();
        ASSERT_TRUE(waitUntil([&] { return !dialog->isBusy(); }));
    }
    QString at(const QString &rel) const { return QDir(root).filePath(rel); }
    QTableWidget *poseTable() const { return dialog->findChild<QTableWidget *>("poseTable"); }

    QTemporaryDir tmp;
    QString root;
    std::shared_ptr<RecordingBackend> backend;
    std::unique_ptr<BackendScope> scope;
    QPointer<Dialog> dialog;
    bool answer = true;
    bool deleteSingle = false;
    int asked = 0, askedSingle = 0;
    QStringList warnings;
};

} // namespace

// Each row captures pose_001 afresh and follows the check to its end: deletion, the single-camera
// question, a coverage check or nothing.
TEST_F(DataSetDialogTest, CaptureContinuationTable) {
    struct Case {
        const char *name;
        trivance::PoseCheckReport report;
        bool deleteSingle;
        // Whether the pose folder is still on disk once everything has settled.
        bool kept;
        // How often the single-camera question must have been asked, which is 1 only where exactly
        // one camera is usable.
        int single;
        QString banner;
        QString coverage; // the coverage line where no coverage check follows; empty: the check's own answer
    };
    // In the second row SN-L and SN-M found the board, so the banner names C1 and C2 as 2 of 3.
    // Only SN-L is usable, so the question comes up once, and the answer no keeps the pose.
    const std::vector<Case> cases = {
        {"no usable camera", reportOf({{"SN-L", 2, 0}, {"SN-M", 0, 0}}), false, false, 0, "未识别到标定板，点位未保存。",
         "共视覆盖尚未检查"},
        {"one usable, keep", reportOf({{"SN-L", 1, 1}, {"SN-M", 2, 0}}), false, true, 1,
         "已采集 pose_001：识别 C1、C2（2/3 路），可用 1 路。", ""},
        {"one usable, delete", reportOf({{"SN-L", 1, 1}}), true, false, 1, "单相机点位已删除，请调整标定板后重新采集。",
         "单相机点位已删除，请调整后重新采集。"},
        {"three usable", reportOf({{"SN-L", 1, 1}, {"SN-M", 1, 1}, {"SN-R", 1, 1}}), false, true, 0,
         "已采集 pose_001：识别 C1、C2、C3（3/3 路），可用 3 路。", ""},
        {"failed check", reportOf({}, false), false, true, 0, "标定板检查失败，请重试。", "共视覆盖尚未检查"},
    };
    for (const auto &c : cases) {
        backend->poseCheck = c.report;
        deleteSingle = c.deleteSingle;
        askedSingle = 0;
        // Taken anew for each row, because the counter carries on from the rows before.
        const int coverageBefore = backend->coverageCalls;
        dialog->capturePose();
        settle();
        EXPECT_EQ(QFileInfo(at("pose_001")).exists(), c.kept) << c.name;
        EXPECT_EQ(askedSingle, c.single) << c.name;
        EXPECT_EQ(banner(dialog), c.banner) << c.name;
        const QString coverageLine = dialog->findChild<QLabel *>("coverageLabel")->text();
        // The interim text must give way in every branch, also where the pose is deleted and no
        // coverage check comes along to overwrite it.
        EXPECT_NE(coverageLine, "已新增点位，正在更新共视覆盖。") << c.name;
        if (!c.coverage.isEmpty()) {
            EXPECT_EQ(coverageLine, c.coverage) << c.name;
        }
        // Being kept is not enough: the pose of the failed check stays on disk, yet there is no
        // valid report on which to build a coverage check.
        const bool coverage = c.kept && c.report.ok;
        EXPECT_EQ(backend->coverageCalls > coverageBefore, coverage) << c.name;
        EXPECT_EQ(QFileInfo(backend->lastPose.c_str()).fileName(), "pose_001") << c.name;
        // Removing the folder and reading the directory again frees number 1, so the next row
        // captures under the same name.
        QDir(at("pose_001")).removeRecursively();
        dialog->refreshWorkDirectory(false);
    }
}

// The cameras that found the board are named as a list of the window's language, not with the Chinese list comma.
TEST_F(DataSetDialogTest, CaptureNamesTheCamerasWithTheLanguagesListSeparator) {
    const std::pair<const char *, const char *> cases[] = {
        {"en-US", "Captured pose_001: found by C1, C2, C3 (3/3), usable 3."},
        {"ja-JP", "pose_001 を取得：検出 C1、C2、C3（3/3 台）、使用可 3 台。"},
    };
    backend->poseCheck = reportOf({{"SN-L", 1, 1}, {"SN-M", 1, 1}, {"SN-R", 1, 1}});
    for (const auto &[language, shown] : cases) {
        // The language changes while the dialog is open, so the banner must be put together in the
        // language current at the capture.
        LanguageManager::instance().setLanguage(QString::fromLatin1(language));
        dialog->capturePose();
        settle();
        EXPECT_EQ(banner(dialog), QString::fromUtf8(shown)) << language;
        QDir(at("pose_001")).removeRecursively();
        dialog->refreshWorkDirectory(false);
    }
    // The language manager is shared by the whole process, and the other tests here compare
    // Chinese texts, so the language is set back.
    LanguageManager::instance().setLanguage(QStringLiteral("zh-CN"));
}

TEST_F(DataSetDialogTest, CaptureWritesEveryCameraAndNumbersByTheSmallestGap) {
    backend->poseCheck = reportOf({{"SN-L", 1, 1}, {"SN-M", 1, 1}, {"SN-R", 1, 1}});
    // Folders 1 and 3 leave a gap at 2, which the capture must fill. Neither folder has a
    // pose_check.json, so neither appears in the table and the row count below is 1.
    QDir().mkpath(at("pose_001/SN-L"));
    QDir().mkpath(at("pose_003/SN-L"));
    dialog->capturePose();
    settle();
    for (const char *cam : {"SN-L", "SN-M", "SN-R"})
        EXPECT_EQ(QDir(at(QString("pose_002/") + cam)).entryList({"frame_*.pcd"}, QDir::Files).size(), 1) << cam;
    EXPECT_EQ(poseTable()->rowCount(), 1) << "only checked poses are listed";
    EXPECT_EQ(poseTable()->item(0, 1)->text(), "C1 / C2 / C3");
    // With 1 to 3 now taken, the smallest free number is 4.
    EXPECT_EQ(dialog->findChild<QLineEdit *>("poseNameEdit")->text(), "pose_004");

    // A missing cloud refuses with the camera's label; nothing is written.
    Dialog::CloudMap clouds{{0, gridCloud(30)}, {1, gridCloud(0)}, {2, gridCloud(30)}};
    dialog->setLatestClouds(clouds);
    // There is no settle() here, because the refusal comes before any background work starts and
    // the banner is already set on return.
    dialog->capturePose();
    EXPECT_EQ(banner(dialog), "缺少点云：C2。");
    EXPECT_FALSE(QFileInfo(at("pose_004")).exists());

    // A file and a link named like the next pose folders do not block the capture; it takes the first free name.
    {
        QFile file(at("pose_004"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // The link leads to a real pose folder. A capture that accepted the name would write its
    // frames into pose_001.
    ASSERT_TRUE(QFile::link(at("pose_001"), at("pose_005")));
    Dialog::CloudMap all;
    for (int i = 0; i < 3; ++i) all[i] = gridCloud(30, float(i));
    dialog->setLatestClouds(all);
    dialog->capturePose();
    settle();
    EXPECT_EQ(QDir(at("pose_006/SN-L")).entryList({"frame_*.pcd"}, QDir::Files).size(), 1) << banner(dialog).toStdString();
    EXPECT_EQ(dialog->findChild<QLineEdit *>("poseNameEdit")->text(), "pose_007");
}

TEST_F(DataSetDialogTest, AFailedWriteFailsOneCameraAndAllFailingRemovesThePose) {
    backend->poseCheck = reportOf({{"SN-L", 1, 1}, {"SN-R", 1, 1}});
    // The writer can fail in two ways: by throwing, as for SN-M, or by a return value other than
    // 0. The camera is told by its folder name in the path.
    dialog->setPcdWriter([](const std::string &path, const tarNel::ColorCloud &) -> int {
        if (path.find("SN-M") != std::string::npos) throw std::runtime_error("cannot open");
        QFile f(QString::fromStdString(path));
        return f.open(QIODevice::WriteOnly) ? 0 : -1;
    });
    dialog->capturePose();
    settle();
    // One failing camera does not undo the others: the pose stays with what SN-L and SN-R wrote.
    EXPECT_TRUE(QFileInfo(at("pose_001/SN-L")).isDir());
    dialog->setPcdWriter([](const std::string &, const tarNel::ColorCloud &) { return -1; });
    dialog->capturePose();
    // Read without settle(), as the writing is done before capturePose() returns and with no file
    // written there is no check to wait for.
    EXPECT_EQ(banner(dialog), "当前姿态没有成功写入 PCD 文件。");
    EXPECT_FALSE(QFileInfo(at("pose_002")).exists());
}

TEST_F(DataSetDialogTest, AStaleCheckChangesNothing) {
    backend->latched = true;
    // A report without a usable camera would normally delete the pose, so the folder surviving at
    // the end shows that the verdict was dropped.
    backend->poseCheck = reportOf({{"SN-L", 0, 0}});
    dialog->capturePose();
    // The check must have reached the backend before the results are invalidated. Otherwise the
    // test would not cover an answer that arrives for a state already left behind.
    ASSERT_TRUE(waitUntil([&] { return backend->started() == 1; }));
    dialog->invalidateResults();
    backend->open();
    settle();
    EXPECT_EQ(banner(dialog), "相机组或数据已变化，请重新检查点位。");
    EXPECT_TRUE(QFileInfo(at("pose_001")).exists()) << "a stale verdict deletes nothing";
}

TEST_F(DataSetDialogTest, DeletionAndResetStayInTheDataSet) {
    backend->poseCheck = reportOf({{"SN-L", 1, 1}, {"SN-M", 1, 1}});
    dialog->capturePose();
    settle();
    ASSERT_EQ(poseTable()->rowCount(), 1);
    // Refused are the data set itself, a camera folder one level too deep and the directory above
    // the data set. Only a direct child can be a pose.
    for (const QString &bad : {root, at("pose_001/SN-L"), tmp.path()}) {
        dialog->deletePose(bad);
        EXPECT_EQ(banner(dialog), "请选择工作目录内的有效采集点位。") << bad.toStdString();
    }
    // With the confirmation declined the folder must stay, and the same call with a yes then
    // removes it.
    answer = false;
    dialog->deletePose(at("pose_001"));
    EXPECT_TRUE(QFileInfo(at("pose_001")).exists());
    answer = true;
    const auto generation = dialog->generation();
    dialog->deletePose(at("pose_001"));
    EXPECT_FALSE(QFileInfo(at("pose_001")).exists());
    // Deleting a pose changes the data, so the generation has to move on. Reading the same
    // directory again does not move it.
    EXPECT_GT(dialog->generation(), generation);
    EXPECT_EQ(poseTable()->rowCount(), 0);

    // The unnamed QFile creates an empty file and closes it at the end of the statement.
    // result.json belongs to the data set, while notes.txt does not and must survive the reset.
    QFile(at("result.json")).open(QIODevice::WriteOnly);
    QFile(at("notes.txt")).open(QIODevice::WriteOnly);
    dialog->resetWorkspace();
    EXPECT_EQ(banner(dialog), "拼接已初始化，可以重新采集点位。");
    EXPECT_FALSE(QFileInfo(at("result.json")).exists());
    EXPECT_TRUE(QFileInfo(at("notes.txt")).exists());
    // Only notes.txt is left, and it does not count, so the second reset finds nothing to do.
    dialog->resetWorkspace();
    EXPECT_EQ(banner(dialog), "当前拼接已经处于初始状态。");

    // A directory held by another task refuses every step that writes into it.
    auto claim = tryClaimWorkDirectory(root);
    // The claim lives until the end of the test, so both the reset and the capture below run while
    // the directory is held.
    ASSERT_TRUE(claim);
    QFile(at("result.json")).open(QIODevice::WriteOnly);
    dialog->resetWorkspace();
    EXPECT_EQ(banner(dialog), "另一个标定窗口的任务仍在使用此数据目录，请等它结束后再试。");
    EXPECT_TRUE(QFileInfo(at("result.json")).exists());
    dialog->capturePose();
    // pose_001 was deleted further up and its number is free, so a capture that went ahead would
    // have created this folder.
    EXPECT_FALSE(QFileInfo(at("pose_001")).exists());
}

TEST_F(DataSetDialogTest, SettingsKeepOrDropPoseChecksAndNeverPassDebugKeys) {
    // The check file is written by hand so that the refresh lists the pose without asking the
    // backend. It is closed first, so its bytes are on disk when the dialog reads it.
    QDir().mkpath(at("pose_001"));
    QFile check(at("pose_001/pose_check.json"));
    ASSERT_TRUE(check.open(QIODevice::WriteOnly));
    check.write(R"({"ok":true,"cameras":[{"camera":"SN-L","detected":1,"usable":1}]})");
    check.close();
    dialog->refreshWorkDirectory(false);
    EXPECT_EQ(poseTable()->rowCount(), 1);

    auto run = [&](const QString &params) {
        settle(); // the quiet coverage check that follows a refresh holds the dialog busy for a moment
        // The hook only fills in the text. Accepting is put off by a zero timer, so it runs from
        // the event loop after the hook has returned.
        dialog->settingsOpened = [&](CalibrationSettingsDialog *s) {
            s->findChild<QPlainTextEdit *>("settingsParamsEdit")->setPlainText(params);
            QTimer::singleShot(0, s, [s] { s->validateSettingsAndAccept(); });
        };
        dialog->openSettingsDialog();
    };
    run("   ");
    // Blank input is stored as an empty object and counts as no change, which is why the existing
    // check survives.
    EXPECT_EQ(dialog->detectionParamsText(), "{}");
    EXPECT_TRUE(QFileInfo(at("pose_001/pose_check.json")).exists()) << "unchanged parameters keep the checks";
    run(R"({"debug_dir":"/tmp/elsewhere","debug_level":4})");
    // A check made with other parameters no longer holds, so its file goes as soon as the text
    // really differs.
    EXPECT_FALSE(QFileInfo(at("pose_001/pose_check.json")).exists());
    EXPECT_EQ(dialog->detectionParamsText(), R"({"debug_dir":"/tmp/elsewhere","debug_level":4})")
        << "the stored text stays as typed";
    dialog->findChild<QTableWidget *>("poseTable");
    backend->poseCheck = reportOf({{"SN-L", 1, 1}, {"SN-M", 1, 1}});
    dialog->capturePose();
    settle();
    // The backend sees neither the debug_dir that was typed nor the level 4, which is forced to 0.
    // The stored text above still has both.
    EXPECT_EQ(backend->lastParams.find("debug_dir"), std::string::npos);
    EXPECT_NE(backend->lastParams.find("\"debug_level\":0"), std::string::npos);

    // The settings dialog itself: an array is refused, a large file is refused as unreadable.
    CalibrationSettingsDialog settings(root, "[]", dialog);
    settings.validateSettingsAndAccept();
    // A QDialog reports Rejected before it is ever closed, so the warning checked next is what
    // shows that the array was refused.
    EXPECT_EQ(settings.result(), QDialog::Rejected);
    ASSERT_FALSE(warnings.isEmpty());
    EXPECT_TRUE(warnings.last().startsWith("参数必须是 JSON 对象：")) << warnings.last().toStdString();
    const QString big = tmp.filePath("big.json");
    QFile file(big);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // One byte more than 1 MiB, 1048577 in all. The content is only spaces, but the message shows
    // that the file is turned away as unreadable, before any parsing.
    file.write(QByteArray(1024 * 1024 + 1, ' '));
    file.close();
    // Starting from the current questions replaces only the file chooser, so warnings still land
    // in the fixture's list.
    CalibrationQuestions q = calibrationQuestions();
    q.chooseFile = [&](QWidget *, const QString &, const QString &) { return big; };
    setCalibrationQuestions(q);
    settings.loadParamsFromFile();
    EXPECT_EQ(warnings.last(), "无法打开参数文件：" + big);
    // A refused file leaves the text in the editor as it was.
    EXPECT_EQ(settings.paramsText(), "[]");
}

TEST(CoverageCard, SixCamerasInThreeGroups) {
    trivance::CoverageReport r;
    r.ok = true;
    r.pose_count = 5;
    // Groups of 3, 1 and 2 cameras give each kind of line: the largest sets the headline's 3 of 6,
    // the single one is listed as isolated, and the pair keeps its place in the list and is called
    // group 3.
    r.groups = {{"c1", "c2", "c3"}, {"c4"}, {"c5", "c6"}};
    r.cameras.resize(6);
    // Turns a name into its label by dropping the first letter: "c4" becomes "C4".
    auto label = [](const std::string &n) { return QString("C%1").arg(QString::fromStdString(n).mid(1)); };
    const CoverageCard card = coverageCardFor(r, 6, true, label, {});
    EXPECT_EQ(card.headline.text(), "标定板联通 · 部分联通（3/6 路）");
    EXPECT_EQ(card.role, "bannerWarn");
    EXPECT_EQ(card.details, (QStringList{"主子图（3 路）  C1 · C2 · C3", "其他子图", "子图 3（2 路）  C5 · C6", "孤立相机  C4"}));

    trivance::CoverageReport empty; // ok false, no error: not a failure
    // The same empty report reads as waiting or as no data, depending on the third argument alone.
    EXPECT_EQ(coverageCardFor(empty, 3, true, label, {}).headline.text(), "标定板联通 · 等待更新");
    EXPECT_EQ(coverageCardFor(empty, 3, false, label, {}).headline.text(), "标定板联通 · 暂无数据（0/3 路）");
    // An error text, not the missing ok, is what turns the card into a failure.
    empty.error = "boom";
    EXPECT_EQ(coverageCardFor(empty, 3, true, label, {}).role, "bannerErr");
    // The error is still set here, so having too few cameras takes precedence over it.
    EXPECT_EQ(coverageCardFor(empty, 1, true, label, {}).headline.text(), "标定板联通 · 相机不足");
    r.all_connected = true;
    r.groups = {{"c1", "c2"}};
    // The caller's lines follow the fixed sentence, each on its own line.
    EXPECT_EQ(coverageCardFor(r, 6, true, label, {"C1 = c1"}).tooltip,
              "标定板联通子图根据各点位中的有效共视结果计算。\nC1 = c1");
}

TEST_F(DataSetDialogTest, ADirectoryThatDiffersOnlyInCaseIsAnotherDataSet) {
    // The folder names differ only in the case of one letter, so this needs a file system that
    // tells them apart. The lower-case one is the fixture's own root.
    const QString upper = tmp.filePath("Data");
    const QString lower = tmp.filePath("data");
    auto *edit = dialog->findChild<QLineEdit *>("dataDirEdit");
    edit->setText(upper);
    dialog->refreshWorkDirectory(false);
    // Taken after the switch to Data, so the next refresh is measured against a directory that is
    // already current.
    const auto generation = dialog->generation();
    edit->setText(upper);
    dialog->refreshWorkDirectory(false);
    EXPECT_EQ(dialog->generation(), generation) << "the same directory again changes nothing";
    edit->setText(lower);
    dialog->refreshWorkDirectory(false);
    EXPECT_GT(dialog->generation(), generation) << "Data and data are two folders here";
    EXPECT_EQ(dialog->workDirectory(), lower);
}
