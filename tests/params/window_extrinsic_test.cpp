// The extrinsic pages and the pose road in the whole window against a fake center: the tabs of each algorithm, the
// pages' reactions, what the depth worker is given, and pose deploys with their stale answers.
#include "../app/WindowTestEnvironment.h"

#include "app/Rq6MainWindow.h"
#include "app/Rq6MainWindowForm.h"
#include "app/WindowQuestions.h"
#include "app/i18n/LanguageManager.h"
#include "app/widgets/Rq6ToggleSwitch.h"
#include "live/LiveConnection.h"
#include "pages/docking/Rq6BerthwiseParams.h"
#include "params/ExtrinsicRoad.h"
#include "params/Rq6ExtrinsicPage.h"
#include "support/FakeCenter.h"
#include "support/FakeCenterState.h"
#include "support/ParamFixtures.h"

#include "msg.pb.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDoubleSpinBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <limits>

using namespace rq6ui;
using nlohmann::json;
using rq6test::FakeCenter;
namespace gt = algPlatform::GrpcTypes;

namespace {

// Keys under which the fake center counts, records and holds calls; tests compare counts taken
// before and after an action.
const std::string kGet = FakeCenter::cameraMethod("GetParamWithPose");
const std::string kSet = FakeCenter::cameraMethod("SetParamWithPose");

// Runs the event loop of this thread while waiting, because replies and signals reach the window
// only through it. The condition is called many times and once more at the end, so it must have no
// side effects; that last call also counts a success that arrived in the final round.
bool waitFor(const std::function<bool()> &done, int timeoutMs = 60000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// Always spends the full time. It serves checks that something does not happen, where there is no
// condition to wait for.
void settle(int ms) {
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Two camera groups of two base cameras each, the first running depalletizing.
struct ExtrinsicWindow : ::testing::Test {
    // Declared before the window so that the center is destroyed after it, even if SetUp stops
    // early.
    std::unique_ptr<FakeCenter> center;
    std::unique_ptr<Rq6MainWindow> window;
    // Read each time a question is asked, so a test can change the answer between two clicks.
    bool answerYes = true;
    int questions = 0;

    void SetUp() override {
        clearWindowSettings();
        rq6test::FakeCenterOptions o;
        o.groups = 2;
        o.camerasPerGroup = 2;
        o.stream.intervalMs = 200;
        center = std::make_unique<FakeCenter>(o);
        ASSERT_TRUE(center->start());
        // The center must have started before its host and port are passed on. The two addresses
        // are needed only while the window is constructed and are removed right after, whereas the
        // permission level stays until TearDown because tests load it again.
        qputenv("RQ6_CENTER_HOST_OVERRIDE", QByteArray::fromStdString(center->host()));
        qputenv("RQ6_CENTER_PORT_OVERRIDE", QByteArray::number(center->port()));
        qputenv("RQ6_PERMISSION_LEVEL_OVERRIDE", "3");
        window = std::make_unique<Rq6MainWindow>();
        qunsetenv("RQ6_CENTER_HOST_OVERRIDE");
        qunsetenv("RQ6_CENTER_PORT_OVERRIDE");
        WindowQuestions q;
        // Real message boxes would wait for a user and block the test, so these two do nothing and
        // the confirm below answers by itself.
        q.warning = [](QWidget *, const QString &, const QString &) {};
        q.information = [](QWidget *, const QString &, const QString &) {};
        // The comma expression counts the question first and then returns the current answerYes.
        q.confirm = [this](QWidget *, const QString &, const QString &, bool) { return ++questions, answerYes; };
        window->setWindowQuestions(q);
        // The window fetches on its own after connecting. Waiting for that first log line gives
        // every test a window that already holds the first group's parameters.
        ASSERT_TRUE(waitFor([&] { return fetchedLines() >= 1; }));
    }
    void TearDown() override {
        // The window goes first, while the center it is connected to still exists.
        window.reset();
        qunsetenv("RQ6_PERMISSION_LEVEL_OVERRIDE");
    }

    LiveConnection &c() { return window->liveConnection(); }
    Ui::Rq6MainWindow &ui() { return *window->ui(); }
    Rq6ExtrinsicPage &page() { return *window->extrinsicPage(); }
    QString log() const { return window->ui()->logView->recordText(); }
    // Log lines accumulate over a test, so waiting for a new event means comparing counts, not
    // looking for the text.
    int count(const QString &text) const { return log().count(text); }
    int fetchedLines() const { return count(QStringLiteral("[INFO] 已获取参数:")); }
    QList<QWidget *> tabs() {
        QList<QWidget *> out;
        for (int i = 0; i < ui().expertTabs->count(); ++i) out << ui().expertTabs->widget(i);
        return out;
    }
    // Looks up by object name and gives nullptr when nothing matches, so callers that dereference
    // it should assert first.
    QTabWidget *tabWidget(const char *name) { return window->findChild<QTabWidget *>(QLatin1String(name)); }

    // The first group runs `type` with its fixture document, then the window fetches it.
    void run(int type, bool withDocument = true) {
        center->editState([type, withDocument](rq6test::FakeCenterState &s) {
            // Old documents and switches are cleared first, which leaves `type` as the only
            // algorithm the group has enabled.
            auto *pose = s.groups[0].info.mutable_param_with_pose();
            pose->clear_params();
            pose->clear_switches();
            if (withDocument) {
                auto *p = pose->add_params();
                p->set_algorithm_type(algPlatformGrpc::AlgorithmType(type));
                p->set_param_json(rq6test::fixtureParams(type));
            }
            auto *sw = pose->add_switches();
            sw->set_algorithm_type(algPlatformGrpc::AlgorithmType(type));
            sw->set_enable(true);
        });
        // A fetch ends in one of two log lines, with or without a document, so both are counted.
        // The count is taken before fetchParams; otherwise the line from SetUp could pass for the
        // new one.
        const int before = fetchedLines() + count(QStringLiteral("[WARN] 未获取到算法参数"));
        window->fetchParams();
        ASSERT_TRUE(waitFor([&] {
            return fetchedLines() + count(QStringLiteral("[WARN] 未获取到算法参数")) > before;
        }));
        ASSERT_EQ(window->algorithmType(), type);
    }
    // back() needs at least one recorded call, so wait for the deploy to arrive before using this.
    algPlatformGrpc::ParamWithPose lastSent() {
        return center->calls(kSet).back().request<algPlatformGrpc::ParamWithPose>();
    }
};

} // namespace

TEST_F(ExtrinsicWindow, TabsFollowLevelAndType) {
    // There is a single log page, and it moves into the host of whichever algorithm is applied.
    QWidget *log = ui().tabExport;
    struct Case {
        int type;
        const char *host;
        int pageType;
    } cases[] = {{1, "skidlensExpertPage", 1}, {6, "volumeExpertPage", 6}, {5, "stockParameterPage", 5},
                 {2, "genericExpertPage", 0},  {4, "genericExpertPage", 0}, {0, "genericExpertPage", 0}};
    // Types 2, 4 and 0 share one host and the extrinsic page filed under 0; types 1, 6 and 5 each
    // have their own.
    for (const Case &k : cases) {
        SCOPED_TRACE(k.type);
        window->applyAlgorithmType(k.type, true);
        QTabWidget *host = tabWidget(k.host);
        ASSERT_TRUE(host);
        // SetUp sets level 3, where the deploy tab comes first and the algorithm's host second.
        EXPECT_EQ(tabs(), (QList<QWidget *>{ui().tabParam, host}));
        EXPECT_EQ(ui().expertTabs->currentWidget(), host) << "a new algorithm selects its host";
        EXPECT_EQ(host->indexOf(log) >= 0, true) << "the log page sits in the host";
        EXPECT_EQ(window->extrinsicPage(), window->extrinsicPageOfType(k.pageType));
        EXPECT_EQ(host->tabText(host->indexOf(window->extrinsicPageOfType(k.pageType))), QStringLiteral("外参标定"));
        EXPECT_EQ(ui().expertTabs->tabText(1), window->algorithmDisplayName(k.type));
    }
    // Docking has a tab of its own in place of a host, yet extrinsicPage() still returns a page
    // and not nullptr.
    window->applyAlgorithmType(3, true);
    EXPECT_EQ(tabs(), (QList<QWidget *>{ui().tabParam, window->findChild<QWidget *>(QStringLiteral("tabBerthwise"))}));
    EXPECT_EQ(window->extrinsicPage(), window->extrinsicPageOfType(0)) << "docking keeps the generic page, hidden";

    // The same type again keeps the tab the engineer chose.
    window->applyAlgorithmType(6, true);
    // Goes to the deploy tab by hand; applying type 6 again must not jump back to the host as a
    // change of type does.
    ui().expertTabs->setCurrentIndex(0);
    window->applyAlgorithmType(6, true);
    EXPECT_EQ(ui().expertTabs->currentIndex(), 0);

    // Level 2: no deploy page for storage slots; level 1: only the host and no tab bar.
    qputenv("RQ6_PERMISSION_LEVEL_OVERRIDE", "2");
    // Two steps are needed after changing the variable: the first reads the level, the second
    // rebuilds the tabs from it.
    window->loadPermissionLevel();
    window->applyPermissionLevel();
    window->applyAlgorithmType(5, true);
    EXPECT_EQ(tabs(), QList<QWidget *>{tabWidget("stockParameterPage")});
    // Type 6 still has the deploy tab at level 2, so its absence above belongs to type 5 and not
    // to the level alone.
    window->applyAlgorithmType(6, true);
    EXPECT_EQ(tabs().first(), ui().tabParam);
    qputenv("RQ6_PERMISSION_LEVEL_OVERRIDE", "1");
    window->loadPermissionLevel();
    window->applyPermissionLevel();
    EXPECT_EQ(tabs(), QList<QWidget *>{tabWidget("volumeExpertPage")});
    // The fixture never shows the window, so isVisible would be false in any case. isVisibleTo
    // tells whether the bar would appear if the window did.
    EXPECT_FALSE(ui().expertTabs->tabBar()->isVisibleTo(window.get()));
    window->applyAlgorithmType(1, true);
    // With a single tab and no bar the user cannot switch, so the new type has to bring its host
    // forward itself.
    EXPECT_EQ(ui().expertTabs->currentWidget(), tabWidget("skidlensExpertPage"));
}

TEST_F(ExtrinsicWindow, OnlyTheCurrentPageActs) {
    ASSERT_EQ(window->algorithmType(), 1);
    // A copy, not a reference, so the comparison below is against the values from before the edit.
    const std::vector<float> global = c().globalExtrinsic;
    Rq6ExtrinsicPage *volume = window->extrinsicPageOfType(6);
    volume->extTx->setValue(321);
    // Reset normally asks first. The question count of 0 below shows that a page that is not
    // current stops before asking.
    volume->extResetBtn->click();
    EXPECT_EQ(c().globalExtrinsic, global) << "a page that is not current does nothing";
    EXPECT_EQ(questions, 0);

    // Scope 1 offers one item per base camera of the group and shows that camera's pose.
    page().extTypeCombo->setCurrentIndex(1);
    EXPECT_TRUE(page().extCamCombo->isEnabled());
    ASSERT_EQ(page().extCamCombo->count(), 2);
    // The item data carries the camera index, which stays usable whatever text the item shows.
    EXPECT_EQ(page().extCamCombo->itemData(1).toInt(), 1);
    page().extCamCombo->setCurrentIndex(1);
    EXPECT_DOUBLE_EQ(page().extTx->value(), 150.0) << "the fake center's second camera sits 150 mm away";
    // Going back to the global scope disables the camera box, since there is no camera to choose.
    page().extTypeCombo->setCurrentIndex(0);
    EXPECT_FALSE(page().extCamCombo->isEnabled());

    // Under docking even the generic page does nothing.
    window->applyAlgorithmType(3, true);
    const std::vector<float> before = c().globalExtrinsic;
    page().extTx->setValue(77);
    EXPECT_EQ(c().globalExtrinsic, before);
    EXPECT_FALSE(page().extTypeCombo->isEnabled()) << "docking has one global pose";

    // The generic page serves docking and the types after it alike: leaving docking gives the scope back.
    for (int type : {2, 4, 0}) {
        SCOPED_TRACE(type);
        // Docking is entered again in each round, so every type is tested as the one that directly
        // follows it.
        window->applyAlgorithmType(3, true);
        window->applyAlgorithmType(type, true);
        ASSERT_EQ(window->extrinsicPage(), window->extrinsicPageOfType(0));
        EXPECT_TRUE(page().extTypeCombo->isEnabled());
        EXPECT_FALSE(page().extCamCombo->isEnabled()) << "the scope docking left is the global one";
        page().extTypeCombo->setCurrentIndex(1);
        EXPECT_TRUE(page().extCamCombo->isEnabled());
        page().extTypeCombo->setCurrentIndex(0);
    }
}

TEST_F(ExtrinsicWindow, TheDepthWorkerFollowsEveryEdit) {
    // After construction and the fetch: the group's camera poses, no global pose.
    ExtrinsicSnapshot s = window->extrinsicSnapshot();
    EXPECT_TRUE(s.enabled);
    EXPECT_EQ(s.perCamera.size(), 2u);

    // Values such as 12.5 are exact in a float, so the spin box's double and the stored float
    // agree. This edit also creates the global pose that was absent before.
    page().extTx->setValue(12.5);
    s = window->extrinsicSnapshot();
    ASSERT_TRUE(s.hasDefault);
    EXPECT_FLOAT_EQ(s.defaultPose.x, 12.5f);

    page().extTypeCombo->setCurrentIndex(1);
    page().extCamCombo->setCurrentIndex(1);
    // Changes only the pose of camera 1; the next two checks show that the global x of 12.5 is
    // left alone.
    page().extRz->setValue(30);
    EXPECT_FLOAT_EQ(window->extrinsicSnapshot().perCamera.at(1).rz, 30.0f);
    // Changing scope or camera loads new values into the spin boxes. If that counted as an edit,
    // the selected camera's x would overwrite the global 12.5.
    EXPECT_FLOAT_EQ(window->extrinsicSnapshot().defaultPose.x, 12.5f) << "the scope change stored nothing";

    answerYes = false;
    page().extResetBtn->click();
    EXPECT_EQ(questions, 1);
    EXPECT_FLOAT_EQ(window->extrinsicSnapshot().perCamera.at(1).rz, 30.0f) << "No changes nothing";
    answerYes = true;
    // Camera 1 started with x 150 and only its rz was edited, so x turning 0 shows that the reset
    // clears more than the edited value.
    page().extResetBtn->click();
    s = window->extrinsicSnapshot();
    EXPECT_FLOAT_EQ(s.perCamera.at(1).rz, 0.0f);
    EXPECT_FLOAT_EQ(s.perCamera.at(1).x, 0.0f);
    EXPECT_DOUBLE_EQ(page().extRz->value(), 0.0);
    // Edits and resets reach the depth worker's snapshot at once, but the device only through a
    // deploy.
    EXPECT_EQ(center->callCount(kSet), 0) << "nothing is deployed";
}

// The zero question is the real box here: Return answers its default, No, and the pose stays.
TEST_F(ExtrinsicWindow, ReturnOnTheZeroQuestionKeepsThePose) {
    // Brings back the real confirm box in place of the fixture's automatic answer; only the
    // warning stays silent.
    WindowQuestions q = defaultWindowQuestions();
    q.warning = [](QWidget *, const QString &, const QString &) {};
    window->setWindowQuestions(q);
    page().extTx->setValue(12.5);
    page().extRz->setValue(30);

    QMessageBox::StandardButton pressed = QMessageBox::NoButton;
    // Has to be prepared before the click, because the click does not return until the box is
    // closed.
    pressReturnInNextMessageBox(&pressed);
    page().extResetBtn->click();
    EXPECT_EQ(pressed, QMessageBox::No);
    const ExtrinsicSnapshot s = window->extrinsicSnapshot();
    ASSERT_TRUE(s.hasDefault);
    EXPECT_FLOAT_EQ(s.defaultPose.x, 12.5f);
    EXPECT_FLOAT_EQ(s.defaultPose.rz, 30.0f);
    EXPECT_DOUBLE_EQ(page().extTx->value(), 12.5);
}

TEST_F(ExtrinsicWindow, APerCameraVolumeDeploySendsThatCamera) {
    run(6);
    const std::vector<float> global = c().globalExtrinsic;
    // The scope is chosen before the camera, and both before the values, since each choice reloads
    // the spin boxes.
    page().extTypeCombo->setCurrentIndex(1);
    page().extCamCombo->setCurrentIndex(1);
    page().extTx->setValue(5);
    page().extRx->setValue(10);
    // Counted before the click, so the wait below ends only on the call this click causes.
    const int sets = center->callCount(kSet);
    page().extApplyBtn->click();
    ASSERT_TRUE(center->waitForCalls(kSet, sets + 1, 20000));
    const auto sent = lastSent();
    EXPECT_EQ(sent.global_matrix().matrix_size(), 0) << "the global pose is untouched";
    ASSERT_EQ(sent.extrinsics_size(), 1);
    EXPECT_EQ(sent.extrinsics(0).camera_index(), 1);
    // The pose is sent as x, y, z, rx, ry, rz: index 0 holds the 5 typed into extTx and index 3
    // the 10 typed into extRx.
    EXPECT_FLOAT_EQ(sent.extrinsics(0).matrix(0), 5.0f);
    EXPECT_FLOAT_EQ(sent.extrinsics(0).matrix(3), 10.0f);
    ASSERT_EQ(sent.params_size(), 1);
    EXPECT_EQ(sent.params(0).algorithm_type(), 6);
    // The deploy marks the algorithm as enabled in two places, inside the parameter document and
    // in the list of switches.
    EXPECT_TRUE(json::parse(sent.params(0).param_json())["enable"].get<bool>());
    ASSERT_EQ(sent.switches_size(), 1);
    EXPECT_EQ(sent.switches(0).algorithm_type(), 6);
    EXPECT_TRUE(page().extEnableSwitch->isChecked()) << "a deploy turns the switch on";
    // The center records the call before the window has handled the answer, so this line needs its
    // own wait.
    EXPECT_TRUE(waitFor([&] { return log().contains(QStringLiteral("[INFO] 外参已下发到中台")); }));
    EXPECT_EQ(window->globalExtrinsicGeneration(), 0u) << "per camera is no global change";
    EXPECT_TRUE(log().contains(QStringLiteral("[INFO] 正在下发外参…")));
}

TEST_F(ExtrinsicWindow, ADockingGlobalDeployWritesCommonT) {
    run(3);
    const int gets = center->callCount(kGet);
    // 99 stands for "no answer yet"; the wait below ends as soon as the callback replaces it.
    gt::Status answer{99, ""};
    window->deployExtrinsic({40, 50, 60, 1, 2, 3}, false, [&](const gt::Status &s) { answer = s; });
    ASSERT_TRUE(waitFor([&] { return answer.code != 99; }));
    EXPECT_EQ(answer.code, 0) << answer.message;
    // Docking keeps its translation inside the algorithm's document, so the deploy reads that
    // document, changes it and sends it back.
    EXPECT_GT(center->callCount(kGet), gets) << "the device's document is read first";
    const auto sent = lastSent();
    ASSERT_EQ(sent.global_matrix().matrix_size(), 6);
    // The pose {40, 50, 60, 1, 2, 3} is split. The global matrix gets zeros for the translation
    // and keeps the rotation, so index 4 holds 2, while 40, 50, 60 go to common.t.
    EXPECT_EQ(sent.global_matrix().matrix(0), 0.0f);
    EXPECT_EQ(sent.global_matrix().matrix(2), 0.0f);
    EXPECT_EQ(sent.global_matrix().matrix(4), 2.0f);
    ASSERT_EQ(sent.params_size(), 1);
    const json doc = json::parse(sent.params(0).param_json());
    EXPECT_EQ(doc["common"]["t"], json::parse("[40.0, 50.0, 60.0]"));
    // Unlike the volume deploy, this one sends no switches.
    EXPECT_EQ(sent.switches_size(), 0);
    EXPECT_TRUE(log().contains(QStringLiteral("[INFO] 正在下发托盘对接外参：R→全局，t→算法…")));
    EXPECT_TRUE(log().contains(QStringLiteral("[INFO] 托盘对接 R 已下发到全局，t 已写入算法")));
    auto *editor = window->findChild<Rq6BerthwiseParams *>();
    ASSERT_TRUE(editor);
    // The editor reloads what was sent (and the refetch that follows may sanitise it again).
    EXPECT_EQ(json::parse(editor->buildParamsJson().toStdString())["common"]["t"], doc["common"]["t"]);
    // Docking changes the global rotation, so it counts as a global change, which a per-camera
    // deploy does not.
    EXPECT_EQ(window->globalExtrinsicGeneration(), 1u);
}

TEST_F(ExtrinsicWindow, ADockingDeployWithoutTheDevicesDocumentFails) {
    run(3);
    // Cleared after run(), so the window has already fetched a document that the device no longer
    // has. The deploy must go by the device and fail.
    center->editState([](rq6test::FakeCenterState &s) { s.groups[0].info.mutable_param_with_pose()->clear_params(); });
    const int sets = center->callCount(kSet);
    gt::Status answer{99, ""};
    window->deployExtrinsic({40, 50, 60, 1, 2, 3}, false, [&](const gt::Status &s) { answer = s; });
    ASSERT_TRUE(waitFor([&] { return answer.code != 99; }));
    EXPECT_EQ(answer.message, "Berthwise device parameters are missing or invalid");
    EXPECT_TRUE(log().contains(QStringLiteral("[ERR] 外参下发失败:")));
    // The failure comes after the read and before any write, so the device is left as it was.
    EXPECT_EQ(center->callCount(kSet), sets);
    EXPECT_EQ(window->globalExtrinsicGeneration(), 0u);
}

TEST_F(ExtrinsicWindow, RefusalsAndStaleAnswers) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<gt::Status> answers;
    const auto done = [&](const gt::Status &s) { answers.push_back(s); };
    const std::vector<float> global = c().globalExtrinsic;
    // The NaN sits in z. The refusal calls done before deployExtrinsic returns, which is why the
    // size is asserted without waiting.
    window->deployExtrinsic({0, 0, nan, 0, 0, 0}, false, done);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].message, "invalid extrinsic");
    EXPECT_TRUE(log().contains(QStringLiteral("[WARN] 外参无效,未下发")));
    EXPECT_EQ(c().globalExtrinsic, global) << "nothing changes";

    window->applyAlgorithmType(0, true);
    // The button and the direct call are refused alike under type 0; the button shows it in the
    // log, the call through its callback.
    page().extApplyBtn->click();
    EXPECT_TRUE(log().contains(QStringLiteral("[WARN] 相机未连接/未知算法,无法下发外参")));
    // An all-zero pose is valid, so this refusal is due to the algorithm alone.
    window->deployExtrinsic({0, 0, 0, 0, 0, 0}, false, done);
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[1].message, "camera disconnected or algorithm unknown");

    // A held answer that arrives after group B was selected: no log line, no done.
    window->applyAlgorithmType(1, true);
    // The hold must be in place before the deploy, or the answer could arrive before the camera
    // changes.
    center->holdReplies(kSet);
    const int sets = center->callCount(kSet);
    window->deployExtrinsic({1, 2, 3, 0, 0, 0}, false, done);
    // Waits until the request has reached the center, so the selection below falls between request
    // and answer.
    ASSERT_TRUE(waitFor([&] { return center->heldReplies(kSet) == 1; }));
    window->selectCamera(1);
    center->releaseReplies(kSet);
    // Gives the released answer time to arrive; without it the checks for missing log lines would
    // pass too early.
    settle(1500);
    // The request went out exactly once, so it is the answer that was dropped, not the deploy.
    EXPECT_EQ(center->callCount(kSet), sets + 1);
    EXPECT_EQ(answers.size(), 2u);
    EXPECT_FALSE(log().contains(QStringLiteral("[INFO] 外参已下发到中台")));
    EXPECT_FALSE(log().contains(QStringLiteral("[ERR] 外参下发失败")));
}

TEST_F(ExtrinsicWindow, ALanguageChangeTranslatesItemsAndTitlesButNotCameras) {
    QStringList cameras;
    for (int i = 0; i < page().extCamCombo->count(); ++i) cameras << page().extCamCombo->itemText(i);
    ASSERT_FALSE(cameras.isEmpty());
    // Selects the second item so that the check below can tell a kept selection from one that fell
    // back to 0.
    page().extTypeCombo->setCurrentIndex(1);
    LanguageManager::instance().setLanguage(QStringLiteral("en-US"));
    EXPECT_EQ(page().extTypeCombo->itemText(0), QStringLiteral("Global extrinsics"));
    EXPECT_EQ(page().extTypeCombo->currentIndex(), 1);
    QStringList after;
    for (int i = 0; i < page().extCamCombo->count(); ++i) after << page().extCamCombo->itemText(i);
    EXPECT_EQ(after, cameras) << "camera entries are data";
    QTabWidget *host = tabWidget("skidlensExpertPage");
    EXPECT_EQ(host->tabText(host->indexOf(&page())), QStringLiteral("Extrinsics"));
    EXPECT_EQ(host->tabText(host->indexOf(ui().tabExport)), QStringLiteral("Logs / export"));
    // The language manager is one object for the whole process, and other tests look for Chinese
    // log lines, so the language must be set back. Only EXPECT checks stand between the two
    // changes, so a failed one does not skip this.
    LanguageManager::instance().setLanguage(QStringLiteral("zh-CN"));
    EXPECT_EQ(page().extTypeCombo->itemText(0), QStringLiteral("全局外参"));
    EXPECT_EQ(host->tabText(host->indexOf(&page())), QStringLiteral("外参标定"));
}
