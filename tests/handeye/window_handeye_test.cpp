// The hand-eye tool in the whole window against a fake center in this process: the tool's signals, the feed and the
// overlays, the received result with its tilt check, and the apply that writes the active template and deploys.
#include "../app/WindowTestEnvironment.h"

#include "app/Rq6MainWindow.h"
#include "app/Rq6MainWindowForm.h"
#include "app/WindowQuestions.h"
#include "handeye/Brisklynx.h"
#include "handeye/BrisklynxForm.h"
#include "live/LiveConnection.h"
#include "live/LiveViewState.h"
#include "live/StreamDisplayPanel.h"
#include "pages/docking/Rq6SkidlensParams.h"
#include "support/FakeCenter.h"
#include "support/FakeCenterState.h"

#include "msg.pb.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>

#include <QSignalBlocker>

#include <gtest/gtest.h>

using namespace rq6ui;
using nlohmann::json;
using rq6test::FakeCenter;

namespace {

// The call that deploys parameters, counted in the tests below to see whether and how often
// something was sent.
const std::string kSet = FakeCenter::cameraMethod("SetParamWithPose");

// Waits by running the event loop, because the window's replies, timers and queued signals are
// handled on this same thread and a plain sleep would hold them up.
bool waitFor(const std::function<bool()> &done, int timeoutMs = 60000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Asks once more, so a condition met by the last round of events still counts after the
    // deadline.
    return done();
}

// Lays the points out row by row at a fixed depth: with a width of 10, point 23 gets x = 3 and y =
// 2. The tests pick sizes with different totals and tell the clouds apart by their point count.
tarNel::ColorCloudPtr gridCloud(std::uint32_t width, std::uint32_t height) {
    auto cloud = std::make_shared<tarNel::ColorCloud>();
    cloud->width = width;
    cloud->height = height;
    cloud->points.resize(std::size_t(width) * height);
    for (std::size_t i = 0; i < cloud->size(); ++i) {
        cloud->points[i].x = float(i % width);
        cloud->points[i].y = float(i / width);
        cloud->points[i].z = 1000.0f;
    }
    return cloud;
}

// The rotation goes in as raw text, so a test can pass an array that is too short or holds strings
// while the rest stays valid.
QString resultWithR(const QString &r) {
    return QStringLiteral("{\"transf\": {\"R\": %1, \"t\": [10.5, -20.0, 1200.0], \"is_lefthand\": false}, "
                          "\"tool\": {\"R\": [0.0, 0.0, 0.0], \"t\": [0.0, 0.0, 0.0]}}")
        .arg(r);
}

// The center is declared before the window, so the window is also destroyed first if a test ends
// early.
struct HandEyeWindow : ::testing::Test {
    std::unique_ptr<FakeCenter> center;
    std::unique_ptr<Rq6MainWindow> window;
    QStringList warnings;

    // The old settings have to be gone before the window reads them. The wait for the log line
    // matters as well: the tests work on the cached parameters, which are there only after the
    // center has answered.
    void SetUp() override {
        clearWindowSettings();
        rq6test::FakeCenterOptions o;
        o.groups = 2;
        o.stream.intervalMs = 200;
        center = std::make_unique<FakeCenter>(o);
        ASSERT_TRUE(center->start());
        // Warnings are collected in the list as "title|text" instead of opening boxes that would
        // block the test.
        window = openWindowOnCenter(center->host(), center->port(), &warnings);
        ASSERT_TRUE(waitFor([&] { return log().contains(QStringLiteral("[INFO] 已获取参数:")); }));
    }
    // Closes the window while the center is still running, so it does not have to deal with a lost
    // connection on the way out.
    void TearDown() override { window.reset(); }

    LiveConnection &c() { return window->liveConnection(); }
    Ui::Rq6MainWindow &ui() { return *window->ui(); }
    QString log() const { return window->ui()->logView->recordText(); }
    int count(const QString &text) const { return log().count(text); }
    // Parsing throws when nothing is cached for this type, which ends the test instead of
    // comparing an empty document.
    json cached(int type) { return json::parse(c().paramsByAlgorithm.value(type).toStdString()); }
    // The window keeps the tool, so the pointer is only good while the window lives. The events
    // are run once to let the opening finish.
    Brisklynx *openTool() {
        window->openHandEyeTool();
        QCoreApplication::processEvents();
        return window->handEyeTool();
    }
};

} // namespace

TEST_F(HandEyeWindow, AResultIsKeptShownAndCheckedForTilt) {
    // The tilt comes from Rx and Ry, while the turn about z plays no part. For 178 and -1 the
    // deviations from looking straight down are 2 and 1 degrees, together about 2.24; for 175 and
    // 3 they are 5 and 3, about 5.83. Only the second is large enough for a warning. An R with too
    // few entries or with a string gives no angle, so neither line nor warning appears.
    const struct {
        const char *r;
        const char *logged; // nullptr: no tilt line
        const char *warned; // nullptr: no warning
    } cases[] = {
        {"[178, -1, 30]", "[INFO] 相机与地面法向夹角 2.24°", nullptr},
        {"[175, 3, 0]", "[INFO] 相机与地面法向夹角 5.83°", "相机倾斜风险|检测到相机可能倾斜(与地面法向约 5.8°),请确认后再使用标定结果。"},
        {"[180, 0, 0]", "[INFO] 相机与地面法向夹角 0.00°", nullptr},
        {"[12]", nullptr, nullptr},
        {"[\"a\", 1, 2]", nullptr, nullptr},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.r);
        warnings.clear();
        // The log grows through the loop, so the new lines are found by comparing with the counts
        // from before.
        const int received = count(QStringLiteral("[INFO] 收到手眼标定结果"));
        const int tilts = count(QStringLiteral("相机与地面法向夹角"));
        const QString json = resultWithR(QString::fromLatin1(k.r));
        window->onHandEyeResult(json);
        // The text is kept exactly as received, also when no tilt can be read from it.
        EXPECT_EQ(window->handEyeResult(), json);
        EXPECT_EQ(ui().handeyeResult->toPlainText(), json);
        EXPECT_EQ(count(QStringLiteral("[INFO] 收到手眼标定结果")), received + 1);
        if (k.logged) {
            EXPECT_TRUE(log().contains(QString::fromUtf8(k.logged))) << log().right(300).toStdString();
        } else {
            EXPECT_EQ(count(QStringLiteral("相机与地面法向夹角")), tilts);
        }
        EXPECT_EQ(warnings, k.warned ? QStringList{QString::fromUtf8(k.warned)} : QStringList());
    }
}

TEST_F(HandEyeWindow, ApplyWritesTheActiveTemplateAndDeploysOnce) {
    ASSERT_EQ(window->algorithmType(), 1);
    const QString name = ui().skParams->currentTemplateName();
    ASSERT_FALSE(name.isEmpty());
    const json before = cached(1);
    window->onHandEyeResult(resultWithR(QStringLiteral("[178.5, -1.25, 30.0]")));
    // The second round applies the same values again. It must deploy once more, although the
    // document no longer changes.
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        const int sets = center->callCount(kSet);
        window->applyHandEyeResult();
        // Waits for exactly one more call, so a deploy that was sent twice would be noticed here
        // as a count that is passed over or in the next round.
        ASSERT_TRUE(waitFor([&] { return center->callCount(kSet) == sets + 1; })) << log().right(400).toStdString();
        const json doc = cached(1);
        const json &entry = doc["templates"][name.toStdString()];
        EXPECT_EQ(entry["transf"]["R"], json::parse("[178.5, -1.25, 30.0]"));
        EXPECT_EQ(entry["transf"]["t"], json::parse("[10.5, -20.0, 1200.0]"));
        EXPECT_EQ(doc["active_template"], name.toStdString());
        // Everything else stays as it was.
        json rest = doc, restBefore = before;
        // Takes the two members that applying may change out of both documents; whatever is left
        // has to be equal, including the other fields of the same template.
        rest["templates"][name.toStdString()].erase("transf");
        restBefore["templates"][name.toStdString()].erase("transf");
        rest.erase("active_template");
        restBefore.erase("active_template");
        EXPECT_EQ(rest, restBefore);
        // The editor holds the document with its members sorted and two blanks; the deploy then caches what it sent.
        const QString text = ui().rawJson->toPlainText();
        EXPECT_EQ(json::parse(text.toStdString()), doc);
        // nlohmann's json keeps object members sorted by key, so writing the parsed text again
        // gives the expected form, and even a difference in blanks shows up.
        EXPECT_EQ(text.toStdString(), json::parse(text.toStdString()).dump(2, ' ', false));
        // The request itself is opened, because a correct cache does not prove that the same
        // values were sent.
        const auto sent = center->calls(kSet).back().request<algPlatformGrpc::ParamWithPose>();
        ASSERT_EQ(sent.params_size(), 1);
        EXPECT_EQ(json::parse(sent.params(0).param_json())["templates"][name.toStdString()]["transf"]["t"][2], 1200.0);
        EXPECT_EQ(sent.extrinsics_size(), 0) << "without extrinsics";
        // The round ends only when the success line is there. Otherwise the next apply could start
        // while this deploy is still under way.
        ASSERT_TRUE(waitFor([&] { return count(QStringLiteral("[INFO] 参数下发成功")) >= round; }));
    }
    EXPECT_EQ(window->handEyeResult().isEmpty(), false) << "applying keeps the result";
}

TEST_F(HandEyeWindow, ApplyRefusals) {
    const int sets = center->callCount(kSet);
    // No result has arrived in this window yet, which is a refusal of its own.
    window->applyHandEyeResult();
    EXPECT_TRUE(log().contains(QStringLiteral("[WARN] 暂无标定结果可应用")));

    // Each case spoils one condition and repairs it afterwards, so the cases after it fail for
    // their own reason. Arrays that are too short have their own message; a missing "transf",
    // broken JSON and a string among the numbers all end in the parse error.
    const struct {
        const char *name;
        QString result;
        std::function<void()> arrange;
        std::function<void()> undo;
        QString logged;
    } cases[] = {
        {"short arrays", QStringLiteral("{\"transf\": {\"R\": [1, 2], \"t\": [1, 2, 3]}}"), {}, {},
         QStringLiteral("[ERR] 标定结果 t/R 数组长度不足")},
        {"no transf", QStringLiteral("{\"tool\": {}}"), {}, {}, QStringLiteral("[ERR] 解析标定结果失败: ")},
        {"not json", QStringLiteral("{\"transf\""), {}, {}, QStringLiteral("[ERR] 解析标定结果失败: ")},
        {"a string in R", QStringLiteral("{\"transf\": {\"R\": [1, \"2\", 3], \"t\": [1, 2, 3]}}"), {}, {},
         QStringLiteral("[ERR] 解析标定结果失败: ")},
        {"template missing", resultWithR(QStringLiteral("[1, 2, 3]")),
         // Shown without the edit reaching the cache and the editor: the raw text alone lacks the template.
         [this] {
             const QSignalBlocker quiet(ui().rawJson);
             ui().rawJson->setPlainText(QStringLiteral("{\"templates\": {\"other\": {}}}"));
         },
         [this] {
             // Puts the cached document back without telling the window of an edit, just as it was
             // taken away.
             const QSignalBlocker quiet(ui().rawJson);
             ui().rawJson->setPlainText(QString::fromUtf8(c().paramsByAlgorithm.value(1)));
         },
         QStringLiteral("请先选择拆垛算法模板")},
        {"disconnected", resultWithR(QStringLiteral("[1, 2, 3]")), [this] { c().cameraConnected = false; },
         [this] { c().cameraConnected = true; }, QStringLiteral("[WARN] 相机组未连接，无法应用手眼标定结果")},
        {"another algorithm", resultWithR(QStringLiteral("[1, 2, 3]")), [this] { window->applyAlgorithmType(2, true); },
         [this] { window->applyAlgorithmType(1, true); }, QStringLiteral("手眼标定结果仅适用于拆垛算法")},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.name);
        window->onHandEyeResult(k.result);
        if (k.arrange) k.arrange();
        // Counted after the arrangement, so a line that the arrangement itself writes is not taken
        // for the refusal.
        const int before = count(k.logged);
        // Taken at the same point for the same reason: switching the algorithm may touch the
        // parameters, but applying must not.
        const QByteArray cache = c().paramsByAlgorithm.value(1);
        window->applyHandEyeResult();
        EXPECT_EQ(count(k.logged), before + 1) << log().right(300).toStdString();
        EXPECT_EQ(c().paramsByAlgorithm.value(1), cache);
        if (k.undo) k.undo();
    }
    // Lets queued work run first, so a deploy that was only put off would have its chance before
    // the calls are counted.
    QCoreApplication::processEvents();
    EXPECT_EQ(center->callCount(kSet), sets) << "nothing deployed";
}

TEST_F(HandEyeWindow, TheFeedTakesTheChosenCamerasCloudAndKeepsOverlaysOnDeliveries) {
    Brisklynx *tool = openTool();
    ASSERT_TRUE(tool && tool->isVisible());
    EXPECT_TRUE(ui().chipDepthCloud->isChecked());
    EXPECT_TRUE(ui().depthColorizeCheck->isChecked());
    LiveViewState &view = window->liveViewState();
    // Both clouds are set anew for each call: 100 points for camera 0 and 200 for camera 1, so the
    // count in the status text tells which one was taken.
    const auto fed = [&] {
        view.rawCloudByCamera = {{0, gridCloud(10, 10)}, {1, gridCloud(20, 10)}};
        window->sendCloudToHandEyeTool();
        return ui().handeyeStatus->text();
    };
    view.selectedRgbCamera = 1;
    EXPECT_EQ(fed(), QStringLiteral("已送入最新彩色点云,点数: 200"));
    view.selectedRgbCamera = 7;
    EXPECT_EQ(fed(), QStringLiteral("已送入最新彩色点云,点数: 100")) << "the first camera when the chosen one has none";
    view.rawCloudByCamera.clear();
    window->sendCloudToHandEyeTool();
    EXPECT_EQ(ui().handeyeStatus->text(), QStringLiteral("暂无可用彩色点云,请先勾选深度点云面板并等待取云"));

    // The tool's clouds: one at a time under its name, listed with the window's overlays.
    ASSERT_TRUE(ui().display->cloudEngine(2)) << "the depth view has an engine, a null one without OpenGL";
    // A cloud without a name is listed under the tool's own default name. The named one after it
    // replaces it, so the tool has one overlay at a time.
    emit tool->sigShowCloud(gridCloud(10, 10), QString());
    EXPECT_TRUE(view.overlayCloudNames.contains(QStringLiteral("brisklynx_cloud")));
    emit tool->sigShowCloud(gridCloud(10, 10), QStringLiteral("corners"));
    EXPECT_TRUE(view.overlayCloudNames.contains(QStringLiteral("corners")));
    EXPECT_FALSE(view.overlayCloudNames.contains(QStringLiteral("brisklynx_cloud")));

    // Depth deliveries feed the tool and leave the overlay.
    view.selectedRgbCamera = 0;
    // The epoch is the view's current one, so the delivery belongs to what is shown now. Its 300
    // points differ from the earlier clouds, which proves that the tool was fed from this
    // delivery.
    view.onPointCloudReady(gridCloud(30, 10), gridCloud(30, 10), 0, view.depthDisplayEpoch);
    EXPECT_EQ(ui().handeyeStatus->text(), QStringLiteral("已送入最新彩色点云,点数: 300"));
    EXPECT_TRUE(view.overlayCloudNames.contains(QStringLiteral("corners")));
    // The button takes them away.
    ui().feedCloudBtn->click();
    EXPECT_FALSE(view.overlayCloudNames.contains(QStringLiteral("corners")));

    // So does another camera group, also after new render settings refreshed the views in between.
    emit tool->sigShowCloud(gridCloud(10, 10), QStringLiteral("hand_eye"));
    EXPECT_TRUE(view.overlayCloudNames.contains(QStringLiteral("hand_eye")));
    bool accepted = false;
    // The settings dialog runs its own event loop and would block the test. The timer is queued
    // beforehand, fires inside that loop and accepts the dialog.
    QTimer::singleShot(0, window.get(), [&] {
        if (auto *settings = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
            accepted = true;
            settings->accept();
        }
    });
    window->openCloudRenderSettings();
    // If no dialog had been accepted, the views would not have been refreshed and the next check
    // would prove nothing.
    ASSERT_TRUE(accepted);
    EXPECT_TRUE(view.overlayCloudNames.contains(QStringLiteral("hand_eye"))) << "still in the view, still listed";
    // The center was started with two groups, so index 1 is a group other than the first.
    window->selectCamera(center->groupIndices().at(1));
    EXPECT_FALSE(view.overlayCloudNames.contains(QStringLiteral("hand_eye")));

    // A hidden tool is not fed.
    tool->hide();
    // A marker text, since an unchanged status is the only visible sign that nothing was fed.
    ui().handeyeStatus->setText(QStringLiteral("x"));
    window->sendCloudToHandEyeTool();
    EXPECT_EQ(ui().handeyeStatus->text(), QStringLiteral("x"));
}

TEST_F(HandEyeWindow, ToolMessagesAndImages) {
    Brisklynx *tool = openTool();
    ASSERT_TRUE(tool);
    // The same message comes in two forms. The finished line goes to the log with the tool's name
    // in front, and the translated one drives the status text and the warning, so a message sent
    // in both forms opens one box.
    emit tool->sigShowMessage(QStringLiteral("未检测到Apriltag"), 1);
    EXPECT_TRUE(log().contains(QStringLiteral("[Brisklynx] 未检测到Apriltag")));
    EXPECT_TRUE(warnings.isEmpty()) << "the finished line alone opens no box";
    emit tool->sigShowTranslatedMessage(QStringLiteral("未检测到Apriltag"), {}, 1);
    EXPECT_EQ(warnings, QStringList{QStringLiteral("手眼标定|标定失败，未识别到二维码!")});
    EXPECT_EQ(ui().handeyeStatus->text(), QStringLiteral("未检测到Apriltag"));
    // The window puts the arguments into the text itself, and an ordinary report like this one
    // adds no warning to the one already there.
    emit tool->sigShowTranslatedMessage(QStringLiteral("标定组数：%1"), {QStringLiteral("4")}, 1);
    EXPECT_EQ(ui().handeyeStatus->text(), QStringLiteral("标定组数：4"));
    EXPECT_EQ(warnings.size(), 1);

    // Starts with the raw view off, so that its being switched on shows that an image was taken.
    ui().chipRaw->setChecked(false);
    // Three channels as expected, but of floats; the image accepted below has 8-bit channels.
    cv::Mat wrong(4, 4, CV_32FC3);
    emit tool->sigShowImage(wrong);
    EXPECT_FALSE(ui().chipRaw->isChecked()) << "an image of another type is not shown";
    cv::Mat image(40, 60, CV_8UC3, cv::Scalar(0, 0, 255));
    emit tool->sigShowImage(image);
    EXPECT_TRUE(ui().chipRaw->isChecked());

    // The tool's own result button reaches the window.
    tool->setCameraToRobot(Eigen::Affine3f(Eigen::Translation3f(1.0f, 2.0f, 3.0f)));
    // Sends the text as the tool builds it, and the window has to keep it without writing it anew,
    // down to the number format.
    emit tool->sigSendTransRes(QString::fromStdString(tool->buildResultJson()));
    EXPECT_EQ(window->handEyeResult().toStdString(), tool->buildResultJson());
}
