// A run that ends before its apply: every road out of it (an editor change, a cancel, a lost connection, a close)
// puts the camera's original back and proves it by its readback, or keeps it flagged and says so.
#include "BerthwiseCalibrationWindow.h"

#include <gtest/gtest.h>

using namespace rq6test;

// Each of the docking editor's changes under a running calibration aborts it and restores the original.
TEST_F(CalibrationWindow, EditorChangesAbortAndRestore) {
    struct Row {
        const char *reason;
        std::function<void(Rq6BerthwiseParams &)> change;
    };
    const Row rows[] = {
        {"已取消近远端标定。", [](Rq6BerthwiseParams &e) { emit e.calibrationCancelRequested(); }},
        {"重新标定前先恢复原配置。", [](Rq6BerthwiseParams &e) { emit e.calibrationRestartRequested(); }},
        {"标定期间参数发生变化，请重新开始。", [](Rq6BerthwiseParams &e) { emit e.edited(); }},
        {"标定期间外参被修改，请重新开始。", [](Rq6BerthwiseParams &e) { emit e.extrinsicEdited(); }},
        {"安装偏移发生变化，请重新开始。", [](Rq6BerthwiseParams &e) { e.ui().rotationCenterDistance->setValue(90.0); }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.reason);
        runToNearRequested();
        const std::size_t before = sets().size();
        row.change(*editor());
        expectRestored(QString::fromUtf8(row.reason));
        ASSERT_EQ(sets().size(), before + 1);
        EXPECT_EQ(dockingOf(sets().back())["save"], false) << "a restore after capture settings is not saved";
        EXPECT_EQ(globalOf(sets().back()), originalPose);
    }
}

TEST_F(CalibrationWindow, CancelDuringTheCaptureSettingsWaitsForTheDeploy) {
    center->holdReplies(kSet);
    start();
    ASSERT_TRUE(processEventsUntil([&] { return center->heldReplies(kSet) == 1; }));
    emit editor()->calibrationCancelRequested();
    EXPECT_EQ(banner(), QStringLiteral("已取消近远端标定。 等待当前请求结束后恢复原配置…"));
    EXPECT_EQ(sets().size(), 1u) << "no second deploy while one is in flight";
    center->releaseReplies(kSet);
    expectRestored(QStringLiteral("已取消近远端标定。"));
    ASSERT_TRUE(center->waitForCalls(kGet, 4, 10000));
    EXPECT_EQ(cameraCalls(), (std::vector<std::string>{"get", "set", "get", "set", "get", "get"}))
        << "read, capture settings and readback, restore and readback, then the parameters again";
}

// The camera accepted the saved apply but reads back something else: the restore must be saved as well, or the
// device would come back with the rejected candidate at its next restart.
TEST_F(CalibrationWindow, ARestoreAfterAnAcceptedSavedApplyIsSaved) {
    runToCandidate();
    // The editor owns its count: the window reads the parameters again after the restore, and a read still under way
    // when this body returns runs the editor on the center's thread while the fixture closes the window, after the
    // locals here are gone.
    const auto readbacks = std::make_shared<std::atomic<int>>(0);
    center->setReplyEditor(kGet, [readbacks](google::protobuf::Message &reply) {
        if ((*readbacks)++ > 0) return;
        auto &record = static_cast<algPlatformGrpc::ParamWithPose &>(reply);
        record.mutable_global_matrix()->set_matrix(3, record.global_matrix().matrix(3) + 1.0f);
    });
    emit editor()->calibrateRequested();
    ASSERT_TRUE(processEventsUntil([&] { return state() == S::Ended; })) << banner().toStdString();
    EXPECT_TRUE(banner().startsWith(QStringLiteral("标定下发或回读失败："))) << banner().toStdString();
    EXPECT_TRUE(banner().endsWith(QStringLiteral(" 原配置已恢复并回读确认。"))) << banner().toStdString();
    EXPECT_EQ(dockingOf(sets().back())["save"], true);
    EXPECT_EQ(globalOf(groupRecord()), originalPose);
}

// A document without `pipeline` is the device's own: the restore sends it back as it was and is proven.
TEST_F(CalibrationWindow, ADeviceDocumentWithoutPipelineIsRestored) {
    json document = json::parse(deviceDocument());
    document.erase("pipeline");
    serveDocking(document.dump());
    window->fetchParams();
    ASSERT_TRUE(dockingLoaded());
    runToNearRequested();
    emit editor()->calibrationCancelRequested();
    expectRestored(QStringLiteral("已取消近远端标定。"));
    EXPECT_FALSE(dockingOf(groupRecord()).contains("pipeline"));
}

// The connection ends under a running calibration: the view resets without the camera, the original stays flagged
// and the window stays open; another group cannot start, and back on the original group a click restores it.
TEST_F(CalibrationWindow, ALostConnectionKeepsTheOriginalFlaggedUntilRestored) {
    runToNearRequested();
    closeAnyway = false;
    EXPECT_FALSE(window->close());
    EXPECT_EQ(closeBoxes, 1);
    EXPECT_FALSE(closeBoxOffered) << "the original group is connected: restore it from here";

    const std::size_t before = sets().size();
    window->disconnectCenter();
    EXPECT_EQ(state(), S::Idle);
    EXPECT_FALSE(run().berthwiseCalibrationRunning);
    EXPECT_TRUE(run().calibrationOriginalSaved);
    EXPECT_TRUE(banner().endsWith(QStringLiteral(" 原相机标定外参尚未恢复；重新连接原相机后点击恢复。")));
    EXPECT_TRUE(log().contains(QStringLiteral("[WARN] 相机未连接，请连接后再执行标定。")));
    EXPECT_FALSE(window->close());
    EXPECT_EQ(closeBoxes, 2);
    EXPECT_TRUE(closeBoxOffered) << "not connected to the original group: closing anyway is offered";
    EXPECT_TRUE(window->isVisible());

    const QString other = QString::fromStdString(center->state().groups.at(1).info.camera_id());
    window->connectCenter(QString::fromStdString(center->host()), quint16(center->port()), other);
    ASSERT_TRUE(processEventsUntil([&] {
        const LiveConnection &c = window->liveConnection();
        return c.cameraConnected && c.currentCameraGroupIndex >= 0 &&
               QString::fromStdString(c.cameraGroups[std::size_t(c.currentCameraGroupIndex)].camera_id) == other;
    }));
    ASSERT_TRUE(dockingLoaded());
    emit editor()->calibrateRequested();
    EXPECT_EQ(banner(), QStringLiteral("请先连接上一轮标定的原相机并恢复外参。"));
    EXPECT_EQ(sets().size(), before);

    const QString original = QString::fromStdString(run().calibrationCameraId);
    for (int k = 0; k < int(window->liveConnection().cameraGroups.size()); ++k)
        if (QString::fromStdString(window->liveConnection().cameraGroups[std::size_t(k)].camera_id) == original)
            window->selectCamera(k);
    ASSERT_TRUE(processEventsUntil([&] { return window->liveConnection().cameraConnected; }));
    ASSERT_TRUE(dockingLoaded());
    emit editor()->calibrateRequested();
    expectRestored(QStringLiteral("恢复上一轮标定前的配置。"));
    EXPECT_EQ(sets().size(), before + 1);
    EXPECT_TRUE(window->close());
    EXPECT_EQ(closeBoxes, 2);
}

TEST_F(CalibrationWindow, ClosingAnywayLogsTheUnrestoredOriginal) {
    runToNearRequested();
    window->disconnectCenter();
    closeAnyway = true;
    EXPECT_TRUE(window->close());
    const QString groupId = QString::fromStdString(center->state().groups.at(0).info.camera_id());
    EXPECT_TRUE(log().contains(QStringLiteral("[WARN] 窗口已关闭，相机组 %1 的原配置尚未恢复").arg(groupId)))
        << log().toStdString();
}

// A capture-settings deploy held 2 s while the connection ends: its late answer changes nothing.
TEST_F(CalibrationWindow, ALateDeployAnswerAfterTheConnectionEndedChangesNothing) {
    rq6test::InjectedFailure slow;
    slow.delayMs = 2000;
    slow.times = 1;
    center->injectFailure(kSet, slow);
    start();
    ASSERT_TRUE(processEventsUntil([&] { return center->callCount(kSet) == 1; }));
    const std::uint64_t generation = window->globalExtrinsicGeneration();
    window->disconnectCenter();
    ASSERT_TRUE(processEventsUntil(
        [&] { return log().contains(QStringLiteral("[WARN] 托盘标定：过期的下发结果已丢弃")); }, 10000));
    processEventsFor(300);
    EXPECT_EQ(state(), S::Idle);
    EXPECT_FALSE(run().berthwiseCalibrationRunning);
    EXPECT_FALSE(run().calibrationRequestBusy);
    EXPECT_TRUE(run().calibrationOriginalSaved);
    EXPECT_EQ(window->globalExtrinsicGeneration(), generation);
    EXPECT_EQ(center->callCount(kSet), 1);
}

// The center's own docking document, `common.R` as three angles and `save` included, goes back on a cancel and its
// readback proves it: the run ends restored and the window closes without a question.
TEST_F(CalibrationWindow, ACancelledRunRestoresTheDevicesOwnDocumentAndTheWindowCloses) {
    const json own = dockingOf(groupRecord());
    ASSERT_EQ(own["common"]["R"].size(), 3u);
    runToNearRequested();
    emit editor()->calibrationCancelRequested();
    expectRestored(QStringLiteral("已取消近远端标定。"));
    json restored = dockingOf(groupRecord());
    EXPECT_EQ(restored["common"]["R"], own["common"]["R"]);
    EXPECT_EQ(restored["common"]["t"], own["common"]["t"]);
    EXPECT_TRUE(window->close());
    EXPECT_EQ(closeBoxes, 0);
}

// A camera that reads back something else every time: each restore fails with the reason in the operator's words,
// the English sentence goes to the log, and the window may be closed all the same, which is logged.
TEST_F(CalibrationWindow, ARestoreThatKeepsFailingMayBeClosedAnyway) {
    runToNearRequested();
    center->setReplyEditor(kGet, [](google::protobuf::Message &reply) {
        auto &record = static_cast<algPlatformGrpc::ParamWithPose &>(reply);
        record.mutable_global_matrix()->set_matrix(3, record.global_matrix().matrix(3) + 1.0f);
    });
    const QString reason = QStringLiteral("calibration transform readback does not match the request");
    const QString failed = QStringLiteral(" 恢复未完成：%1。请点击恢复重试。").arg(localizeCalibrationError(reason));
    emit editor()->calibrationCancelRequested();
    ASSERT_TRUE(processEventsUntil([&] { return state() == S::Ended && !run().berthwiseCalibrationRunning; }));
    EXPECT_EQ(banner(), QStringLiteral("已取消近远端标定。") + failed);
    EXPECT_TRUE(log().contains(QStringLiteral("[WARN] Berthwise calibration: ") + reason)) << log().toStdString();
    EXPECT_FALSE(window->close());
    EXPECT_EQ(closeBoxes, 1);
    EXPECT_TRUE(closeBoxOffered) << "one failed restore is enough to offer closing anyway";

    emit editor()->calibrateRequested(); // the retry fails the same way
    EXPECT_FALSE(window->close());
    EXPECT_FALSE(closeBoxOffered) << "a retry under way gets its answer first";
    ASSERT_TRUE(processEventsUntil([&] { return !run().berthwiseCalibrationRunning; }));
    EXPECT_EQ(banner(), QStringLiteral("恢复上一轮标定前的配置。") + failed);
    EXPECT_TRUE(run().calibrationOriginalSaved);

    closeAnyway = true;
    EXPECT_TRUE(window->close());
    EXPECT_TRUE(closeBoxOffered);
    const QString groupId = QString::fromStdString(center->state().groups.at(0).info.camera_id());
    EXPECT_TRUE(log().contains(QStringLiteral("[WARN] 窗口已关闭，相机组 %1 的原配置尚未恢复").arg(groupId)))
        << log().toStdString();
}

// After a cancel, whether its restore was proven or not, a deploy sends the pose and translation the page shows,
// not the zero ones of the capture settings, and the page keeps showing them.
TEST_F(CalibrationWindow, ADeployAfterACancelSendsWhatThePageShows) {
    const std::vector<float> shown = editor()->extrinsicPose();
    ASSERT_EQ(shown[0], 12.5f);
    ASSERT_EQ(shown[2], 150.0f);
    for (const bool restoreProven : {true, false}) {
        SCOPED_TRACE(restoreProven ? "restored" : "restore failed");
        runToNearRequested();
        if (!restoreProven) {
            center->setReplyEditor(kGet, [](google::protobuf::Message &reply) {
                static_cast<algPlatformGrpc::ParamWithPose &>(reply).mutable_global_matrix()->set_matrix(5, 9.0f);
            });
        }
        const int fetched = log().count(QStringLiteral("[INFO] 已获取参数:"));
        emit editor()->calibrationCancelRequested();
        ASSERT_TRUE(processEventsUntil([&] { return state() == S::Ended && !run().berthwiseCalibrationRunning; }));
        ASSERT_EQ(banner().contains(QStringLiteral("恢复未完成")), !restoreProven) << banner().toStdString();
        center->clearReplyEdits();
        if (restoreProven) // a proven restore fetches the parameters again
            ASSERT_TRUE(processEventsUntil([&] { return log().count(QStringLiteral("[INFO] 已获取参数:")) > fetched; }));
        EXPECT_EQ(editor()->extrinsicPose(), shown);
        const LiveConnection &c = window->liveConnection();
        EXPECT_EQ(c.berthwiseTranslation, (std::array<float, 3>{shown[0], shown[1], shown[2]}));
        EXPECT_EQ(c.globalExtrinsic, originalPose);

        center->clearCalls();
        const int deployed = log().count(QStringLiteral("[INFO] 参数下发成功"));
        emit editor()->deployRequested();
        ASSERT_TRUE(center->waitForCalls(kSet, 1, 20000));
        const auto sent = sets().front();
        EXPECT_EQ(dockingOf(sent)["common"]["t"], json::array({12.5, -3.25, 150.0}));
        EXPECT_EQ(globalOf(sent), originalPose);
        ASSERT_TRUE(processEventsUntil([&] { return log().count(QStringLiteral("[INFO] 参数下发成功")) > deployed; }))
            << log().toStdString();
        EXPECT_EQ(editor()->extrinsicPose(), shown);
    }
}
