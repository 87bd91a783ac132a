// The parameter road in the whole window against a fake center in this process: fetch, deploy, the raw road, the
// catalogue and the version label, and answers that arrive after another camera group was selected.
#include "../app/WindowTestEnvironment.h"

#include "app/OperationLog.h"
#include "app/Rq6MainWindow.h"
#include "app/Rq6MainWindowForm.h"
#include "app/WindowQuestions.h"
#include "app/i18n/LanguageManager.h"
#include "devices/VirtualCameraCreateDialog.h"
#include "live/LiveConnection.h"
#include "live/ResultsState.h"
#include "pages/docking/Rq6BerthwiseParams.h"
#include "pages/docking/Rq6SkidlensParams.h"
#include "params/AlgorithmCatalog.h"
#include "params/ParameterSeams.h"
#include "support/FakeCenter.h"
#include "support/FakeCenterState.h"
#include "support/ParamFixtures.h"

#include "msg.pb.h"

#include <QCheckBox>
#include <QComboBox>
#include <QApplication>
#include <QDoubleSpinBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTest>
#include <QWindow>

#include <nlohmann/json.hpp>

#include <QSignalBlocker>

#include <gtest/gtest.h>

#include <optional>

using namespace rq6ui;
using nlohmann::json;
using rq6test::FakeCenter;

namespace {

const std::string kGet = FakeCenter::cameraMethod("GetParamWithPose");
const std::string kSet = FakeCenter::cameraMethod("SetParamWithPose");

bool waitFor(const std::function<bool()> &done, int timeoutMs = 60000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

void settle(int ms) {
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Two camera groups running depalletizing; group k's document carries "group": k.
struct ParamsWindow : ::testing::Test {
    std::unique_ptr<FakeCenter> center;
    std::unique_ptr<Rq6MainWindow> window;
    std::vector<int> groups;

    void SetUp() override {
        clearWindowSettings();
        rq6test::FakeCenterOptions o;
        o.groups = 2;
        o.stream.intervalMs = 200;
        center = std::make_unique<FakeCenter>(o);
        ASSERT_TRUE(center->start());
        groups = center->groupIndices();
        center->editState([](rq6test::FakeCenterState &s) {
            for (std::size_t k = 0; k < s.groups.size(); ++k) {
                auto *params = s.groups[k].info.mutable_param_with_pose()->mutable_params(0);
                json doc = json::parse(params->param_json());
                doc["group"] = k;
                params->set_param_json(doc.dump());
            }
        });
        window = openWindowOnCenter(center->host(), center->port(), &warnings);
        ASSERT_TRUE(waitFor([&] { return fetchedLines() >= 1; }));
    }
    void TearDown() override { window.reset(); }

    QStringList warnings;
    LiveConnection &c() { return window->liveConnection(); }
    Ui::Rq6MainWindow &ui() { return *window->ui(); }
    QString log() const { return window->ui()->logView->recordText(); }
    int count(const QString &text) const { return log().count(text); }
    int fetchedLines() const { return count(QStringLiteral("[INFO] 已获取参数:")); }
    json cached(int type) { return json::parse(c().paramsByAlgorithm.value(type).toStdString()); }
    bool busyShown() {
        auto *busy = window->findChild<QProgressDialog *>();
        return busy && busy->isVisible();
    }
};

} // namespace

TEST_F(ParamsWindow, FetchFillsTheCachePagesNamesAndVersion) {
    SCOPED_TRACE(log().toStdString());
    json expected = json::parse(rq6test::fixtureParams(1));
    expected["group"] = 0;
    EXPECT_EQ(cached(1), expected) << "unknown keys, 64-bit and null values as the center sent them";
    EXPECT_EQ(json::parse(ui().rawJson->toPlainText().toStdString()), expected);
    EXPECT_EQ(window->algorithmType(), 1);
    EXPECT_EQ(ui().algoName->text(), QStringLiteral("软包拆垛")) << "the client's name, not the catalogue's \"拆垛\"";
    EXPECT_EQ(window->algorithmDisplayName(6), QStringLiteral("体积检测"));
    EXPECT_EQ(ui().algoSwitchCombo->count(), 7);
    EXPECT_EQ(ui().resultFilterCombo->count(), 8);
    EXPECT_TRUE(log().contains(QStringLiteral("[INFO] 已获取参数:软包拆垛")));
    EXPECT_TRUE(waitFor([&] { return ui().algoVersionLabel->text() == QStringLiteral("算法版本:1.0.1"); }));
    EXPECT_TRUE(window->resultsState().run.enabled.value(1));
    const QString cardText = ui().camList->item(0)->text();
    EXPECT_TRUE(cardText.contains(QStringLiteral("软包拆垛"))) << cardText.toStdString();

    // The depalletizing result names its bags (the fake center's scene holds three).
    EXPECT_TRUE(waitFor([&] { return ui().resultView->toPlainText().startsWith(QStringLiteral("共 3 个软包")); }))
        << ui().resultView->toPlainText().toStdString();

    // A version answer for an algorithm that is no longer current leaves the label alone.
    window->onAlgorithmVersionReceived({0, "ok"}, 2, "9.9");
    EXPECT_EQ(ui().algoVersionLabel->text(), QStringLiteral("算法版本:1.0.1"));

    // Not connected, the fetch says why.
    c().cameraConnected = false;
    window->fetchParams();
    EXPECT_TRUE(log().contains(QStringLiteral("[WARN] 相机未连接,无法获取参数")));
}

// The catalogue names its algorithms otherwise in Chinese and English ("拆垛", "Volume measurement"): the title, the
// status bar, the switch, the section head and the card all read the client's own name in each language.
TEST_F(ParamsWindow, AlgorithmNamesFollowTheLanguage) {
    struct Case {
        const char *language;
        QString current; // depalletizing, the running algorithm, as the title shows it
        QString volume;
    };
    for (const char *language : {"en-US", "ja-JP", "zh-CN"}) {
        LanguageManager::instance().setLanguage(QString::fromLatin1(language));
        const Case k{language, LanguageManager::translate(QStringLiteral("软包拆垛")),
                     LanguageManager::translate(QStringLiteral("体积检测"))};
        EXPECT_EQ(window->algorithmDisplayName(6), k.volume) << k.language;
        EXPECT_EQ(ui().algoName->text(), k.current) << k.language;
        EXPECT_EQ(ui().statusAlgo->property("rq6_status_footer_full_text").toString(), k.current)
            << k.language;
        EXPECT_EQ(ui().algoSwitchCombo->itemText(ui().algoSwitchCombo->findData(6)), k.volume)
            << k.language;
        // The camera list's section head and the card name the group's algorithm too.
        const QString head = ui().camList->item(0)->text();
        EXPECT_TRUE(head.startsWith(k.current)) << k.language << ": " << head.toStdString();
        QStringList cardTexts;
        for (QLabel *label : ui().camList->itemWidget(ui().camList->item(1))->findChildren<QLabel *>())
            cardTexts << label->toolTip() + label->text();
        EXPECT_TRUE(cardTexts.join(QLatin1Char('|')).contains(k.current))
            << k.language << ": " << cardTexts.join(QLatin1Char('|')).toStdString();
    }
}

// The camera-group creation dialog names the catalogue's algorithms as the window does: the client's own name for a
// type it knows, the catalogue's (English in English and where the language has no translation) for another.
TEST_F(ParamsWindow, TheGroupCreationDialogNamesAlgorithmsInTheLanguage) {
    algPlatform::GrpcTypes::AlgorithmDescriptor safety;
    safety.algorithm_id = 2;
    safety.key = "Orvale";
    safety.name_zh = "人员安全";
    safety.name_en = "People safety";
    algPlatform::GrpcTypes::AlgorithmDescriptor stacking; // a type the client does not know
    stacking.algorithm_id = 9;
    stacking.key = "Stackwise";
    stacking.name_zh = "码垛";
    stacking.name_en = "Palletizing";
    VirtualCameraCreateDialog dialog(QString(), quint16(center->port()), {safety, stacking});
    auto *combo = dialog.findChild<QComboBox *>(QStringLiteral("algorithmComboBox"));
    ASSERT_NE(combo, nullptr);
    struct Case {
        const char *language;
        const char *stacking;
    };
    for (const Case &k : {Case{"en-US", "Palletizing (9)"}, Case{"ja-JP", "Palletizing (9)"}, Case{"zh-CN", "码垛 (9)"}}) {
        LanguageManager::instance().setLanguage(QString::fromLatin1(k.language));
        EXPECT_EQ(combo->itemText(combo->findData(2)), LanguageManager::translate(QStringLiteral("人体安全")) + " (2)")
            << k.language;
        EXPECT_EQ(combo->itemText(combo->findData(9)), QString::fromUtf8(k.stacking)) << k.language;
    }
}

TEST_F(ParamsWindow, EveryAlgorithmSwitchedToBringsItsOwnDocumentAndTheVolumePageWaitsForIt) {
    SCOPED_TRACE(log().toStdString());
    // Before the group has a volume document the panel's values are the form's own: greyed out, not the center's.
    QWidget *volumePage = ui().regionVoxanta;
    auto *volumeState = volumePage->findChild<QLabel *>(QStringLiteral("vxParamStateLabel"));
    ASSERT_NE(volumeState, nullptr);
    EXPECT_TRUE(volumeState->isVisibleTo(volumePage));
    EXPECT_EQ(volumeState->text(), QStringLiteral("未获取"));
    EXPECT_FALSE(ui().vxBoxMinX->isEnabled());

    const auto switchTo = [&](int type, const QString &fetchedLine) {
        const int before = count(fetchedLine);
        window->switchAlgorithm(type);
        return waitFor([&] { return window->algorithmType() == type && count(fetchedLine) > before; });
    };

    // The group never ran docking: switching to it still finds a docking document, so its editor can deploy.
    ASSERT_TRUE(switchTo(3, QStringLiteral("[INFO] 已获取参数:托盘对接")));
    EXPECT_FALSE(c().paramsByAlgorithm.value(3).isEmpty());
    auto *docking = window->findChild<Rq6BerthwiseParams *>();
    ASSERT_NE(docking, nullptr);
    EXPECT_TRUE(docking->hasLoadedParams());
    const int sets = center->callCount(kSet);
    ASSERT_TRUE(window->deployParameters(true, false));
    ASSERT_TRUE(waitFor([&] { return log().contains(QStringLiteral("[INFO] 参数下发成功")); }));
    ASSERT_GT(center->callCount(kSet), sets);
    const auto sent = center->calls(kSet).back().request<algPlatformGrpc::ParamWithPose>();
    ASSERT_EQ(sent.params_size(), 1);
    EXPECT_EQ(sent.params(0).algorithm_type(), 3);
    EXPECT_FALSE(warnings.join('\n').contains(QStringLiteral("尚未获取托盘对接参数")));

    // Volume: the panel shows the group's document once it has one.
    ASSERT_TRUE(switchTo(6, QStringLiteral("[INFO] 已获取参数:体积检测")));
    ASSERT_TRUE(waitFor([&] { return !volumeState->isVisibleTo(volumePage); }));
    EXPECT_TRUE(ui().vxBoxMinX->isEnabled());
    const json volume = cached(6);
    ASSERT_TRUE(volume.contains("regions") && !volume["regions"].empty());
    EXPECT_DOUBLE_EQ(ui().vxBoxMinX->value(), volume["regions"].begin().value()["box_min"][0].get<double>());

    // Back to depalletizing: the document it was left with, not a default.
    ASSERT_TRUE(switchTo(1, QStringLiteral("[INFO] 已获取参数:软包拆垛")));
    EXPECT_EQ(cached(1)["group"], 0);
}

// A read asked before the user switched algorithms may reach the window after the switch was applied (its worker
// held up between the center's answer and the hand-over): the algorithm it names is the one the switch left. The
// window keeps the user's switch; the read the switch asked for is the one that counts.
TEST_F(ParamsWindow, AReadAskedBeforeASwitchAndAnsweredAfterItDoesNotTakeTheSwitchBack) {
    std::optional<ParamFetchAnswer> late;
    c().fetchParams([&](const ParamFetchAnswer &answer) { late = answer; });
    ASSERT_TRUE(waitFor([&] { return late.has_value(); }));
    ASSERT_EQ(late->status.code, 0);

    const QString depalletizing = QStringLiteral("[INFO] 已获取参数:软包拆垛");
    const QString volume = QStringLiteral("[INFO] 已获取参数:体积检测");
    const int depalletizingLines = count(depalletizing);
    const int volumeLines = count(volume);
    window->switchAlgorithm(6);
    ASSERT_TRUE(waitFor([&] { return window->algorithmType() == 6 && count(volume) > volumeLines; }));

    window->onParamsFetched(*late, 0, LogOrigin::Program);
    EXPECT_EQ(window->algorithmType(), 6);
    EXPECT_EQ(count(depalletizing), depalletizingLines) << log().toStdString();
}

TEST_F(ParamsWindow, AFailedFetchLogsItsReasonAndKeepsTheCache) {
    const json before = cached(1);
    center->injectFailure(kGet, {14, "peer gone", 0, false, 0, 1});
    window->fetchParams();
    ASSERT_TRUE(waitFor([&] { return log().contains(QStringLiteral("[ERR] 获取参数失败:")); }));
    EXPECT_EQ(cached(1), before);
}

TEST_F(ParamsWindow, AHeldFetchAnsweredAfterAnotherGroupChangesNothing) {
    center->holdReplies(kGet);
    window->fetchParams();
    ASSERT_TRUE(waitFor([&] { return center->heldReplies(kGet) == 1; }));
    const int before = fetchedLines();
    window->selectCamera(1);
    EXPECT_TRUE(c().paramsByAlgorithm.isEmpty()) << "the previous group's documents are gone at once";
    // Group B connects once the camera client is free again, and asks for its own.
    center->releaseReplies(kGet);
    ASSERT_TRUE(waitFor([&] { return fetchedLines() == before + 1; }));
    settle(300);
    EXPECT_EQ(fetchedLines(), before + 1) << "group A's answer was dropped";
    EXPECT_EQ(cached(1)["group"], 1);
}

TEST_F(ParamsWindow, DeployFailureRefetchesAndSuccessLeavesOneTypeEnabled) {
    center->injectFailure(kSet, {14, "peer gone", 0, false, 0, 1});
    const int gets = center->callCount(kGet);
    std::function<void()> delayPassed;
    window->setBusyDialogTimer([&delayPassed](int, std::function<void()> fired) { delayPassed = std::move(fired); });
    ASSERT_TRUE(window->deployParameters(true, false));
    EXPECT_FALSE(busyShown()) << "not before its delay";
    ASSERT_TRUE(waitFor([&] { return log().contains(QStringLiteral("[ERR] 参数下发失败:")); }));
    ASSERT_TRUE(delayPassed);
    delayPassed();
    EXPECT_FALSE(busyShown()) << "the failure came within the delay";
    EXPECT_TRUE(waitFor([&] { return center->callCount(kGet) > gets; })) << "a failure fetches again";

    window->resultsState().run.enabled.insert(5, true);
    ASSERT_TRUE(window->deployParameters(true, false));
    ASSERT_TRUE(waitFor([&] { return log().contains(QStringLiteral("[INFO] 参数下发成功")); }));
    int enabled = 0;
    for (bool on : window->resultsState().run.enabled) enabled += on;
    EXPECT_EQ(enabled, 1);
    const auto sent = center->calls(kSet).back().request<algPlatformGrpc::ParamWithPose>();
    ASSERT_EQ(sent.params_size(), 1);
    ASSERT_EQ(sent.switches_size(), 1);
    EXPECT_EQ(json::parse(sent.params(0).param_json())["enable"], true);
    EXPECT_EQ(sent.extrinsics_size(), 0) << "the extrinsic switch is off";
}

TEST_F(ParamsWindow, ADeployQueuedBehindAnotherCallNeverReachesTheNextGroup) {
    center->holdReplies(kGet);
    window->fetchParams();
    ASSERT_TRUE(waitFor([&] { return center->heldReplies(kGet) == 1; }));
    ASSERT_TRUE(window->deployParameters(true, false)); // waits for the camera client behind the fetch
    EXPECT_TRUE(waitFor([&] { return busyShown(); })) << "shown once its delay passed";
    window->selectCamera(1);
    const QString logBefore = log();
    center->releaseReplies(kGet);
    ASSERT_TRUE(waitFor([&] { return !busyShown(); }));
    ASSERT_TRUE(waitFor([&] { return fetchedLines() >= 2; }));
    settle(300);
    EXPECT_EQ(center->callCount(kSet), 0);
    EXPECT_FALSE(log().contains(QStringLiteral("参数下发成功")));
    EXPECT_FALSE(log().contains(QStringLiteral("参数下发失败")));
}

// With the depth cloud view on, the depth slot reports its cost once a second, and a deploy from the text is followed
// by the program's own fetch: neither takes the deploy's answer out of the footer. Once the answer has been there for
// its time, the program's own lines take the footer again; the figures never do.
TEST_F(ParamsWindow, TheDeploysAnswerStaysInTheFooterBesideTheFiguresAndTheFetchThatFollows) {
    qint64 now = 0;
    window->setOperationLogClock([&now] { return now; });
    const auto footer = [&] { return ui().statusLog->property("rq6_status_full_text").toString(); };
    // The view keeps the depth slot's newest line only; its time stamp tells one report from the next.
    const auto figures = [&] {
        const QStringList lines = log().split(QLatin1Char('\n')).filter(QStringLiteral("[PERF] "));
        return lines.isEmpty() ? QString() : lines.last();
    };
    ui().chipDepthCloud->setChecked(true);
    ASSERT_TRUE(waitFor([&] { return !figures().isEmpty(); })) << "the depth slot reported no cost";
    EXPECT_FALSE(footer().startsWith(QStringLiteral("[PERF]"))) << footer().toStdString();

    const int fetched = fetchedLines();
    ASSERT_TRUE(window->deployRawJson());
    ASSERT_TRUE(waitFor([&] { return fetchedLines() > fetched; })) << "no fetch followed the deploy";
    const QString shownFigures = figures();
    ASSERT_TRUE(waitFor([&] { return figures() != shownFigures; }));
    const QString answer = QStringLiteral("[INFO] 参数下发成功");
    EXPECT_EQ(footer(), answer);
    EXPECT_EQ(ui().statusLog->toolTip(), QStringLiteral("最近操作：%1").arg(answer));

    now += OperationLog::kAnswerHoldMs;
    const QString laterFigures = figures();
    ASSERT_TRUE(waitFor([&] { return figures() != laterFigures; }));
    EXPECT_EQ(footer(), answer) << "figures never take the footer";
    EXPECT_EQ(count(QStringLiteral("[PERF] ")), 1) << "the view keeps the newest figures only";
    window->fetchParams();
    EXPECT_TRUE(waitFor([&] { return footer().startsWith(QStringLiteral("[INFO] 已获取参数:")); })) << footer().toStdString();
}

// After a deploy the keyboard types into the field the user clicks next, whether the center answered at once (the
// busy dialog never showed) or late (it showed and hid): the keyboard is where the user left it, never with a hidden
// dialog.
TEST_F(ParamsWindow, AfterADeployTheKeyboardTypesIntoTheClickedField) {
    std::vector<std::function<void()>> delays;
    window->setBusyDialogTimer([&delays](int, std::function<void()> fired) { delays.push_back(std::move(fired)); });
    QDoubleSpinBox *safety = ui().skParams->form().safeDistSpin;
    QDoubleSpinBox *obstacle = ui().skParams->form().obstacleSpin;
    window->resize(1366, 728);
    window->show();
    ui().rightStack->setCurrentIndex(1);
    ui().expertTabs->setCurrentWidget(ui().tabSkidlens);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    const auto click = [&](QWidget *widget) {
        ui().skidlensScroll->ensureWidgetVisible(widget);
        QTest::mouseClick(widget, Qt::LeftButton);
    };
    // As a keyboard types: to the window that has the keyboard, and there to its focus widget.
    const auto type = [](const char *text) {
        QWindow *focused = QGuiApplication::focusWindow();
        if (!focused) return;
        QTest::keyClick(focused, Qt::Key_A, Qt::ControlModifier);
        for (const char *c = text; *c; ++c) QTest::keyClick(focused, *c);
    };
    const QString answer = QStringLiteral("[INFO] 参数下发成功");

    for (const bool late : {false, true}) {
        SCOPED_TRACE(late ? "answered late" : "answered at once");
        click(safety);
        type("12");
        ASSERT_EQ(safety->text(), QStringLiteral("12")) << "the keyboard types before the deploy";
        const int answers = count(answer);
        const std::size_t delaysBefore = delays.size();
        if (late) center->holdReplies(kSet);
        click(ui().skDeployBtn);
        ASSERT_EQ(delays.size(), delaysBefore + 1) << "the deploy started";
        if (late) {
            ASSERT_TRUE(waitFor([&] { return center->heldReplies(kSet) == 1; }));
            delays.back()(); // the delay passes with the answer still out
            ASSERT_TRUE(busyShown());
            center->releaseReplies(kSet);
        }
        ASSERT_TRUE(waitFor([&] { return count(answer) > answers; }));
        if (!late) {
            delays.back()();
            EXPECT_FALSE(busyShown()) << "an answer within the delay shows no dialog";
        }
        EXPECT_FALSE(busyShown());
        // A window manager may focus a dialog it mapped late, after the dialog hid; a dialog that has hidden keeps no
        // window for it to focus, so the keys cannot go to a hidden window.
        EXPECT_TRUE(waitFor([&] { return !window->findChild<QProgressDialog *>(); })) << "the hidden dialog keeps its window";
        EXPECT_TRUE(waitFor([&] { return QGuiApplication::focusWindow() == window->windowHandle(); }, 10000))
            << "the keyboard is with " << (QGuiApplication::focusWindow() ? "another window" : "no window");

        click(obstacle);
        type("77");
        EXPECT_EQ(QApplication::focusWidget(), obstacle);
        EXPECT_EQ(obstacle->text(), QStringLiteral("77"));
    }
}

TEST_F(ParamsWindow, RawRoadSendsTheTextAsTyped) {
    ui().rawJson->setPlainText(QStringLiteral("{}"));
    EXPECT_FALSE(window->deployRawJson());
    // A refusal reads as a warning in the footer, not as information.
    EXPECT_EQ(ui().statusLog->property("rq6_status_full_text").toString(),
              QStringLiteral("[WARN] 请输入有效的非空 JSON 对象后再下发。"));
    const QString typed = QStringLiteral("{\"b\" : 2,\"a\":1 }");
    ui().rawJson->setPlainText(QStringLiteral("  ") + typed);
    ASSERT_TRUE(window->deployRawJson());
    ASSERT_TRUE(waitFor([&] { return log().contains(QStringLiteral("[INFO] 参数下发成功")); }));
    const auto sent = center->calls(kSet).back().request<algPlatformGrpc::ParamWithPose>();
    EXPECT_EQ(QString::fromStdString(sent.params(0).param_json()), typed);
    EXPECT_EQ(sent.switches_size(), 1) << "the enable state of the type is known";
    EXPECT_FALSE(sent.has_global_matrix() && sent.global_matrix().matrix_size() > 0);
}

TEST_F(ParamsWindow, AStorageDeployHandsTheSentTextToTheSlotPage) {
    window->applyAlgorithmType(5, true);
    // The storage page fetches its document when it becomes current, and that answer fills the cache: wait for it,
    // so that what the deploy leaves is compared with the cache as the fetch left it.
    auto *storagePage = window->findChild<QWidget *>(QStringLiteral("stockGlobalPage"));
    ASSERT_TRUE(storagePage);
    ASSERT_TRUE(waitFor([&] {
        const QVariant pending = storagePage->property("requestPending");
        return pending.isValid() && !pending.toBool();
    }));
    QByteArray saved;
    QByteArray cachedAtDeploy;
    bool kept = false;
    window->parameterSeams().storageDeploySource = [](bool) { return std::optional<QByteArray>(QByteArray()); };
    window->parameterSeams().storageDeployed = [&](const QByteArray &sent, bool keep) {
        saved = sent;
        kept = keep;
        // Taken as the deploy hands over: the page's refresh that follows may fill the cache anew.
        cachedAtDeploy = c().paramsByAlgorithm.value(5);
    };
    c().globalExtrinsic = {1, 2, 3, 4, 5, 6};
    {
        // The raw text as the deploy reads it, not an edit that the text handler would load into the slot pages.
        const QSignalBlocker quiet(ui().rawJson);
        ui().rawJson->setPlainText(QStringLiteral(R"({"storage_targets":{"A9":{}}})"));
    }
    const QByteArray cachedBefore = c().paramsByAlgorithm.value(5);
    ASSERT_TRUE(window->deployParameters(true, true));
    ASSERT_TRUE(waitFor([&] { return !saved.isEmpty(); }));
    EXPECT_TRUE(kept);
    EXPECT_TRUE(json::parse(saved.toStdString())["storage_targets"].contains("A9"));
    EXPECT_EQ(cachedAtDeploy, cachedBefore) << "keeping the deployed slots leaves the cache";
    const auto sent = center->calls(kSet).back().request<algPlatformGrpc::ParamWithPose>();
    EXPECT_EQ(sent.global_matrix().matrix_size(), 0) << "storage slots never send poses";
    EXPECT_EQ(sent.switches(0).detection_interval_ms(), 1000u);
}

TEST_F(ParamsWindow, CatalogueFailuresReachLogAlarmsAndBadge) {
    std::vector<algPlatform::GrpcTypes::AlgorithmDescriptor> list(1);
    list[0].algorithm_id = 1;
    list[0].registration_failed = true;
    const int alarms = ui().alarmList->count();
    window->applyAlgorithmCatalog(list);
    EXPECT_TRUE(log().contains(QStringLiteral("[ERR] 算法未注册:软包拆垛 — 算法插件加载失败")));
    ASSERT_GT(ui().alarmList->count(), alarms);
    EXPECT_FALSE(ui().alarmList->findItems(QStringLiteral("算法未注册 · 软包拆垛 — 算法插件加载失败"), Qt::MatchContains).isEmpty());
    EXPECT_TRUE(ui().algoBadge->text().contains(QStringLiteral("未注册")));
    EXPECT_EQ(ui().resultFilterCombo->count(), 2);
}

TEST_F(ParamsWindow, TheVolumeTabRefetchesOnlyForTheVolumeAlgorithm) {
    auto *page = window->findChild<QTabWidget *>(QStringLiteral("volumeExpertPage"));
    ASSERT_TRUE(page);
    EXPECT_EQ(ui().expertTabs->indexOf(page), -1) << "depalletizing is current";
    window->applyAlgorithmType(6, true);
    ui().expertTabs->setCurrentWidget(ui().tabParam);
    settle(300);
    const int gets = center->callCount(kGet);
    ui().expertTabs->setCurrentWidget(page);
    EXPECT_TRUE(waitFor([&] { return center->callCount(kGet) > gets; }));
}
