// The top-view editor road in the whole window against a fake center: waiting for a cloud, opening on the world
// points, and writing the result back into the document current at OK.
#include "../app/WindowTestEnvironment.h"

#include "app/Rq6MainWindow.h"
#include "app/Rq6MainWindowForm.h"
#include "app/WindowQuestions.h"
#include "editors/OverheadAnnotateDialog.h"
#include "live/LiveConnection.h"
#include "live/LiveViewState.h"
#include "support/FakeCenter.h"
#include "support/FakeCenterState.h"

#include "msg.pb.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QPlainTextEdit>

#include <nlohmann/json.hpp>
#include <pcl/point_cloud.h>
#include <pcl/point_types.h>

#include <gtest/gtest.h>

using namespace rq6ui;
using nlohmann::json;
using rq6test::FakeCenter;

namespace {

bool waitFor(const std::function<bool()> &done, int timeoutMs = 60000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

const char *kVolumeDoc = R"({"regions": {"1": {"box_min": [0, 0, 100], "box_max": [500, 400, 900], "filter": "a"}}})";
const char *kStorageDoc = R"({"storage_targets": {
    "A": {"rule": 1, "coord3d": [0, 100, 0, 100, 0, 50], "coord2d": [1, 2, 3, 4]},
    "P": {"rule": 0, "coord2d": [5, 6, 7, 8]}}})";

struct OverheadWindow : ::testing::Test {
    std::unique_ptr<FakeCenter> center;
    std::unique_ptr<Rq6MainWindow> window;
    std::vector<std::function<void()>> timers;

    void SetUp() override {
        clearWindowSettings();
        rq6test::FakeCenterOptions o;
        o.groups = 2;
        o.camerasPerGroup = 2;
        o.stream.intervalMs = 200;
        center = std::make_unique<FakeCenter>(o);
        ASSERT_TRUE(center->start());
        qputenv("RQ6_CENTER_HOST_OVERRIDE", QByteArray::fromStdString(center->host()));
        qputenv("RQ6_CENTER_PORT_OVERRIDE", QByteArray::number(center->port()));
        qputenv("RQ6_PERMISSION_LEVEL_OVERRIDE", "3");
        window = std::make_unique<Rq6MainWindow>();
        qunsetenv("RQ6_CENTER_HOST_OVERRIDE");
        qunsetenv("RQ6_CENTER_PORT_OVERRIDE");
        WindowQuestions q;
        q.warning = [](QWidget *, const QString &, const QString &) {};
        q.information = [](QWidget *, const QString &, const QString &) {};
        q.confirm = [](QWidget *, const QString &, const QString &) { return true; };
        window->setWindowQuestions(q);
        window->overheadWaitTimer = [this](int, std::function<void()> call) { timers.push_back(std::move(call)); };
        ASSERT_TRUE(waitFor([&] { return count(QStringLiteral("[INFO] 已获取参数:")) >= 1; }));
    }
    void TearDown() override {
        window.reset();
        qunsetenv("RQ6_PERMISSION_LEVEL_OVERRIDE");
    }

    QString log() const { return window->ui()->logView->toPlainText(); }
    int count(const QString &text) const { return log().count(text); }
    LiveConnection &c() { return window->liveConnection(); }

    void run(int type, const char *doc) {
        center->editState([type, doc](rq6test::FakeCenterState &s) {
            auto *pose = s.groups[0].info.mutable_param_with_pose();
            pose->clear_params();
            pose->clear_switches();
            auto *p = pose->add_params();
            p->set_algorithm_type(algPlatformGrpc::AlgorithmType(type));
            p->set_param_json(doc);
            auto *sw = pose->add_switches();
            sw->set_algorithm_type(algPlatformGrpc::AlgorithmType(type));
            sw->set_enable(true);
        });
        const int before = count(QStringLiteral("[INFO] 已获取参数:"));
        window->fetchParams();
        ASSERT_TRUE(waitFor([&] { return count(QStringLiteral("[INFO] 已获取参数:")) > before; }));
        ASSERT_EQ(window->algorithmType(), type);
    }
    void giveCloud() {
        auto cloud = std::make_shared<tarNel::ColorCloud>();
        for (int i = 0; i < 50; ++i) {
            pcl::PointXYZRGB p;
            p.x = float(i * 10);
            p.y = float(i * 7);
            p.z = 1000.0f;
            cloud->points.push_back(p);
        }
        window->liveViewState().rawCloudByCamera[0] = cloud;
        window->liveViewState().latestRawCloud = cloud;
        window->liveViewState().latestRawCamera = 0;
    }
    OverheadAnnotateDialog *open() {
        window->openOverhead();
        return window->openOverheadDialog();
    }
    json cached(int type) { return json::parse(c().paramsByAlgorithm.value(type).toStdString()); }
};

} // namespace

TEST_F(OverheadWindow, WaitsForACloudOnceAndTimesOut) {
    run(6, kVolumeDoc);
    window->liveViewState().rawCloudByCamera.clear();
    window->liveViewState().latestRawCloud.reset();
    window->openOverhead();
    EXPECT_TRUE(window->overheadWaiting());
    EXPECT_EQ(count(QStringLiteral("首帧到达后将自动打开俯视画框")), 1);
    window->openOverhead();  // a second call only logs
    EXPECT_EQ(count(QStringLiteral("[INFO] 正在等待深度点云，请稍候")), 1);
    ASSERT_EQ(timers.size(), 1u);
    timers[0]();
    EXPECT_FALSE(window->overheadWaiting());
    EXPECT_EQ(count(QStringLiteral("[WARN] 等待深度点云超时")), 1);

    // A request served by a cloud: the later timer of the same values has nothing left to end.
    window->openOverhead();
    giveCloud();
    window->serveWaitingOverhead();
    EXPECT_TRUE(waitFor([&] { return window->openOverheadDialog() != nullptr; }, 10000));
    timers.back()();
    EXPECT_EQ(count(QStringLiteral("[WARN] 等待深度点云超时")), 1);
    window->openOverheadDialog()->reject();
}

TEST_F(OverheadWindow, VolumeResultTrimsIdsAndKeepsSettings) {
    run(6, kVolumeDoc);
    giveCloud();
    OverheadAnnotateDialog *dialog = open();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(count(QStringLiteral("全局坐标系")), 1);
    ASSERT_EQ(dialog->boxes.size(), 1u);
    EXPECT_EQ(dialog->boxes[0].zMin, 20.0);  // standing on the install height, 80 mm below box_min
    OverheadBox added = dialog->boxes[0];
    added.name = QStringLiteral(" 3 ");
    added.zMin = 40.0;
    dialog->boxes.push_back(added);
    dialog->accept();
    const json regions = cached(6)["regions"];
    ASSERT_TRUE(regions.contains("3"));
    EXPECT_EQ(regions["3"]["filter"], "a");
    EXPECT_EQ(regions["3"]["install_height"].get<double>(), 40.0);
    EXPECT_EQ(count(QStringLiteral("[INFO] 已更新 2 个体积检测区域")), 1);
    EXPECT_EQ(window->openOverheadDialog(), nullptr);
}

TEST_F(OverheadWindow, ReselectWhileOpenWritesNothing) {
    run(6, kVolumeDoc);
    giveCloud();
    OverheadAnnotateDialog *dialog = open();
    ASSERT_TRUE(dialog);
    const QByteArray before = c().paramsByAlgorithm.value(6);
    const std::vector<float> pose = c().globalExtrinsic;
    dialog->boxes[0].xMax = 4000.0;
    dialog->correction.rz = 5.0;
    c().streamEpoch.fetch_add(1);  // what a reselect of the group does to the stream
    dialog->accept();
    EXPECT_EQ(c().paramsByAlgorithm.value(6), before);
    EXPECT_EQ(c().globalExtrinsic, pose);
}

TEST_F(OverheadWindow, StorageRenameKeepsTheSlotsOtherKeys) {
    run(5, kStorageDoc);
    giveCloud();
    OverheadAnnotateDialog *dialog = open();
    ASSERT_TRUE(dialog);
    ASSERT_EQ(dialog->boxes.size(), 1u);
    EXPECT_EQ(dialog->takenNames, QStringList{QStringLiteral("P")});
    dialog->boxes[0].name = QStringLiteral("B");
    dialog->accept();
    const json targets = cached(5)["storage_targets"];
    EXPECT_FALSE(targets.contains("A"));
    ASSERT_TRUE(targets.contains("B"));
    EXPECT_EQ(targets["B"]["coord2d"], json::parse("[1, 2, 3, 4]"));
    EXPECT_EQ(targets["P"]["rule"], 0);
}

TEST_F(OverheadWindow, ParameterTextThatIsNoObjectIsRefused) {
    run(6, kVolumeDoc);
    giveCloud();
    c().paramsByAlgorithm.insert(6, QByteArray("[1, 2]"));
    window->ui()->rawJson->setPlainText(QStringLiteral("[1, 2]"));
    window->openOverhead();
    EXPECT_EQ(window->openOverheadDialog(), nullptr);
    EXPECT_GE(count(QStringLiteral("[WARN] 当前参数不是 JSON 对象")), 1);
}
