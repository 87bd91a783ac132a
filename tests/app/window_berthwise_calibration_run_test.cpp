// The near/far run itself: a start, the near and the far capture matched to the buffered depth frames, the
// solve and the apply, refusals and their banners, and the panel and footer that say each step.
#include "BerthwiseCalibrationWindow.h"

#include <gtest/gtest.h>

using namespace rq6test;

TEST_F(CalibrationWindow, RunsFromStartToAppliedWithTheRigsTruth) {
    const std::uint64_t generation = window->globalExtrinsicGeneration();
    const qint64 requests = window->resultsState().berthwiseRequestGeneration;
    runToNearRequested();
    EXPECT_GT(window->resultsState().berthwiseRequestGeneration, requests);
    EXPECT_EQ(cameraCalls(), (std::vector<std::string>{"get", "set", "get"})) << "read, capture settings, readback";
    const auto temporary = sets().at(0);
    EXPECT_EQ(globalOf(temporary), std::vector<float>(6, 0.0f));
    EXPECT_EQ(dockingOf(temporary)["save"], false);
    EXPECT_EQ(temporary.params(0).param_json().find('\n'), std::string::npos) << "written compactly";
    EXPECT_EQ(window->globalExtrinsicGeneration(), generation + 1);
    EXPECT_EQ(center->callCount(kTrigger), 0) << "continuous results need no trigger";

    deliver(false);
    ASSERT_TRUE(waitState(S::ReadyFar)) << banner().toStdString();
    EXPECT_TRUE(banner().startsWith(QStringLiteral("近端已保存。"))) << banner().toStdString();
    emit editor()->calibrateRequested();
    deliver(true);
    ASSERT_TRUE(waitState(S::Solved)) << banner().toStdString();
    EXPECT_TRUE(banner().startsWith(QStringLiteral("待应用：RX="))) << banner().toStdString();
    EXPECT_FALSE(window->close()) << "a candidate waits";

    emit editor()->calibrateRequested();
    ASSERT_TRUE(waitState(S::Applied)) << banner().toStdString();
    EXPECT_EQ(banner(), QStringLiteral("近远端标定完成。旋转和平移已下发并回读确认。"));
    EXPECT_TRUE(log().contains(QStringLiteral("[INFO] 托盘近远端标定已完成")));
    EXPECT_EQ(window->globalExtrinsicGeneration(), generation + 2) << "one per verified deploy";

    const auto applied = sets().back();
    const json docking = dockingOf(applied);
    EXPECT_EQ(docking["save"], true);
    std::vector<float> pose = globalOf(applied);
    ASSERT_EQ(pose.size(), 6u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(pose[static_cast<std::size_t>(i)], 0.0f) << "the global pose carries the rotation only";
        pose[static_cast<std::size_t>(i)] = docking["common"]["t"][i].get<float>();
    }
    const Transform4 actual = poseToTransform(pose, extrinsicWireUsesRadians());
    const auto &r = rig.cameraToVehicle;
    const rq6test::Vec3 p = rig.pallet(false).reference;
    const Transform4 truth = composeTransform(r, {-(r[0] * p[0] + r[1] * p[1] + r[2] * p[2]), 0.0, -kDistance});
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(actual(i, j), truth(i, j), 1e-4 * 3.14159265358979 / 180.0);
        EXPECT_NEAR(actual(i, 3), truth(i, 3), 0.01);
    }
    // The editor and the cache follow the readback; the window may close again.
    EXPECT_EQ(json::parse(editor()->buildParamsJson().toStdString())["common"]["t"], docking["common"]["t"]);
    EXPECT_EQ(window->liveConnection().globalExtrinsic, globalOf(applied));
    EXPECT_TRUE(window->close());
}

// The docking frame queue: only the selected camera's frames while docking is current, the newest result checked
// against them; a request that no matching result answers times out back to the operator.
TEST_F(CalibrationWindow, ResultsMatchBufferedFramesOrTimeOut) {
    runToNearRequested();
    const LiveViewState &live = window->liveViewState();
    ASSERT_TRUE(processEventsUntil([&] { return live.dockingFrames.size() >= 2; }));
    EXPECT_LE(live.dockingFrames.size(), DockingFrameQueue::kMaxFrames);

    // A result whose time stamp matches no buffered frame is not this capture's sample.
    algPlatformGrpc::AlgoResult stray;
    stray.set_algorithm_type(3);
    stray.set_timestamp(7);
    stray.set_result_json(rq6test::berthwiseV3Document(rig.pallet(false), "p3d_mask").dump());
    const std::uint64_t results = live.dockingResultCount;
    center->editState([&](rq6test::FakeCenterState &s) { s.groups[0].scriptedResults.push_back(stray); });
    ASSERT_TRUE(processEventsUntil([&] { return live.dockingResultCount > results; }));
    processEventsFor(200);
    EXPECT_EQ(state(), S::NearRequested);

    ASSERT_FALSE(timers.empty());
    timers.back()();
    EXPECT_EQ(state(), S::ReadyNear);
    EXPECT_EQ(banner(), QStringLiteral("等待本端有效数据超时，请检查识别结果后重采。"));
    emit editor()->calibrateRequested();
    EXPECT_EQ(state(), S::NearRequested);
    deliver(false);
    EXPECT_TRUE(waitState(S::ReadyFar)) << banner().toStdString();
}

// A pure-3D near capture from a camera that reports no floor is refused, and the log and the footer say why as the
// panel does, in the operator's words; the checks' own sentence goes only to the program's record.
TEST_F(CalibrationWindow, AnInvalidCaptureIsLoggedInTheOperatorsWords) {
    serveP3dDocking();
    ASSERT_FALSE(HasFailure());
    runToNearRequested();
    deliver(false, "p3d_mask");
    ASSERT_TRUE(processEventsUntil([&] { return banner().startsWith(QStringLiteral("本次采集无效")); }));
    const QString reason = QStringLiteral("P3D ground diagnostics are missing; update the device software");
    const QString said = QStringLiteral("本次采集无效，请停稳后重采：") + localizeCalibrationError(reason);
    EXPECT_EQ(banner(), said);
    EXPECT_TRUE(log().contains(QStringLiteral("[WARN] ") + said)) << log().toStdString();
    EXPECT_FALSE(log().contains(QStringLiteral("Berthwise calibration:"))) << log().toStdString();
    EXPECT_EQ(state(), S::ReadyNear);
}

// A refused start, or a near sample refused during a run, leaves a red banner that belongs to the group it was
// refused on: whichever way the selected group changes, the page then speaks of the group it shows now. A running
// calibration keeps the selector and the algorithm, so only the center and the connection move it.
TEST_F(CalibrationWindow, ARefusedNearCalibrationsBannerGoesWithTheGroup) {
    const QString startRefusal = QStringLiteral("%1 %2").arg(
        QString::fromUtf8(kCameraExtrinsicsNotIdentity), kResetOffer);
    const auto refuseStart = [&] {
        start();
        ASSERT_EQ(banner(), startRefusal);
        EXPECT_EQ(state(), S::Idle);
        EXPECT_TRUE(center->calls(kSet).empty()) << "a refused start sends nothing";
    };
    const auto refuseNearSample = [&] {
        runToNearRequested();
        deliver(false, "p3d_mask", 1); // the camera reports a failed run
        ASSERT_TRUE(processEventsUntil([&] { return banner().startsWith(QStringLiteral("本次采集无效")); }));
        EXPECT_EQ(state(), S::ReadyNear);
    };
    const auto selectedId = [this] {
        const LiveConnection &c = window->liveConnection();
        return c.cameraGroups.at(std::size_t(c.currentCameraGroupIndex)).camera_id;
    };
    const auto reselect = [this](const std::string &id) {
        return processEventsUntil([&] {
            const LiveConnection &c = window->liveConnection();
            return c.cameraConnected && c.currentCameraGroupIndex >= 0 &&
                   c.cameraGroups[std::size_t(c.currentCameraGroupIndex)].camera_id == id;
        }) && dockingLoaded();
    };
    const auto anotherGroup = [&](const std::string &) {
        window->selectCamera(1);
        ASSERT_TRUE(reselect(center->state().groups.at(1).info.camera_id()));
    };
    const auto groupGoesAway = [&](const std::string &refusedOn) {
        LiveConnection &c = window->liveConnection();
        c.heartbeatTimer.setInterval(100);
        c.groupCheckAfterMs = 300;
        c.groupCheckEveryMs = 300;
        const bool wasRunning = run().berthwiseCalibrationRunning;
        center->editState([&](rq6test::FakeCenterState &s) {
            s.groups.erase(std::remove_if(s.groups.begin(), s.groups.end(),
                                          [&](const auto &g) { return g.info.camera_id() == refusedOn; }),
                           s.groups.end());
        });
        ASSERT_TRUE(processEventsUntil([&] { return log().contains(QStringLiteral("[WARN] 中台已不再提供相机组")); }));
        // A running calibration is not carried over to the remaining group: the window lets the group go instead.
        if (wasRunning) {
            ASSERT_TRUE(processEventsUntil([&] { return c.currentCameraGroupIndex < 0 && !c.cameraConnected; }));
            EXPECT_FALSE(run().berthwiseCalibrationRunning);
        } else {
            ASSERT_TRUE(reselect(center->state().groups.at(0).info.camera_id()));
        }
    };
    const auto reconnect = [&](const std::string &refusedOn) {
        window->disconnectCenter();
        window->connectCenter(QString::fromStdString(center->host()), quint16(center->port()),
                              QString::fromStdString(refusedOn));
        ASSERT_TRUE(reselect(refusedOn));
    };
    const auto algorithmAndBack = [&](const std::string &refusedOn) {
        window->switchAlgorithm(1);
        ASSERT_TRUE(processEventsUntil([&] { return window->algorithmType() == 1; }));
        window->switchAlgorithm(3);
        ASSERT_TRUE(reselect(refusedOn));
    };
    struct Path {
        const char *name;
        bool refusesStart;
        std::function<void()> refuse;
        std::function<void(const std::string &refusedOn)> change;
    };
    const std::vector<Path> paths{
        {"refused start, another docking group from the selector", true, refuseStart, anotherGroup},
        {"refused start, the group goes away at the center", true, refuseStart, groupGoesAway},
        {"refused start, a reconnect to the same group", true, refuseStart, reconnect},
        {"refused start, another algorithm and back", true, refuseStart, algorithmAndBack},
        {"refused near sample, the group goes away at the center", false, refuseNearSample, groupGoesAway},
        {"refused near sample, a reconnect to the same group", false, refuseNearSample, reconnect},
    };
    for (const Path &path : paths) {
        SCOPED_TRACE(path.name);
        TearDown();
        // The start is refused for a camera pose the docking calibration cannot work under.
        firstGroupCameraPose.clear();
        if (path.refusesStart) firstGroupCameraPose = {10.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
        SetUp();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_EQ(window->liveConnection().currentCameraGroupIndex, 0);
        const std::string refusedOn = selectedId();
        path.refuse();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_EQ(editor()->ui().calibrationStatus->property("role").toString(), QStringLiteral("bannerErr"));

        path.change(refusedOn);
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_NE(editor()->ui().calibrationStatus->property("role").toString(), QStringLiteral("bannerErr"))
            << banner().toStdString();
        EXPECT_FALSE(banner().startsWith(QStringLiteral("本次采集无效"))) << banner().toStdString();
        EXPECT_NE(banner(), startRefusal);
    }
}

// The operator clicks the panel's buttons: each step disables or hides the button that has the focus, and the page
// must not jump away from the panel when the focus moves on.
TEST_F(CalibrationWindow, ThePageStaysOnThePanelThroughTheSteps) {
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(processEventsUntil([&] { return window->isActiveWindow(); }));
    auto *scroll = window->findChild<QScrollArea *>(QStringLiteral("berthwiseScroll"));
    ASSERT_TRUE(scroll);
    window->ui()->expBtn->click();
    window->ui()->expertTabs->setCurrentWidget(scroll->parentWidget());
    ASSERT_TRUE(processEventsUntil([&] { return editor()->ui().calibrateButton->isVisible(); }));
    editor()->ui().rotationCenterDistance->setValue(kDistance);
    window->ui()->chipDepthCloud->setChecked(false); // the run turns the depth view on, which moves the layout
    // The start question is a real modal box: closing it hands the window its focus back.
    window->berthwiseCalibration().questions.confirmStart = [](QWidget *parent, const QString &title,
                                                               const QString &text) {
        QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No, parent);
        QTimer::singleShot(0, &box, [&box] { box.button(QMessageBox::Yes)->click(); });
        return box.exec() == QMessageBox::Yes;
    };
    // Scrolled down to the button as far as the page goes, so that the top of the page is out of view.
    const auto click = [&](QPushButton *button) {
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        scroll->ensureWidgetVisible(button);
        ASSERT_GT(scroll->verticalScrollBar()->value(), 0);
        button->setFocus(Qt::MouseFocusReason); // as a real click gives it
        QTest::mouseClick(button, Qt::LeftButton);
    };
    const auto panelInView = [&] {
        QLabel *panel = editor()->ui().calibrationStatus;
        const QRect shown(panel->mapTo(scroll->viewport(), QPoint(0, 0)), panel->size());
        return scroll->verticalScrollBar()->value() > 0 && scroll->viewport()->rect().contains(shown);
    };
    click(editor()->ui().calibrateButton);
    ASSERT_TRUE(waitState(S::NearRequested)) << banner().toStdString();
    EXPECT_TRUE(panelInView()) << "after starting";
    const int fetched = log().count(QStringLiteral("[INFO] 已获取参数:"));
    click(editor()->ui().calibrationCancelButton);
    ASSERT_TRUE(processEventsUntil([&] { return state() == S::Ended && !run().berthwiseCalibrationRunning; }));
    // The fetch that follows a proven restore reloads the page.
    ASSERT_TRUE(processEventsUntil([&] { return log().count(QStringLiteral("[INFO] 已获取参数:")) > fetched; }));
    EXPECT_TRUE(panelInView()) << "after the restore";
}

// Camera extrinsics other than the identity refuse a near/far calibration. Where the level may deploy extrinsics the
// refusal offers their reset, which asks first (No by default), sends the group's record with every camera extrinsic
// at the identity and the rest as held, and says so; the calibration then starts. Below that level the refusal names
// who may reset them.
TEST_F(CalibrationWindow, CameraExtrinsicsInTheWayAreResetFromTheRefusal) {
    // The window's cache is clean, the group's own record is not: the readback at the start refuses.
    firstGroupCameraPose = {150.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    serveDocking(deviceDocument());
    const json ownDocking = dockingOf(groupRecord());
    QPushButton *reset = editor()->ui().calibrationResetCameraExtrinsicsButton;
    start();
    ASSERT_TRUE(processEventsUntil([&] { return state() == S::Ended; })) << banner().toStdString();
    EXPECT_EQ(banner(), QStringLiteral("%1 %2").arg(QString::fromUtf8(kCameraExtrinsicsReadBackNotIdentity), kResetOffer));
    EXPECT_FALSE(reset->isHidden());

    bool yes = false;
    QStringList asked;
    WindowQuestions q;
    q.warning = [](QWidget *, const QString &, const QString &) {};
    q.information = [](QWidget *, const QString &, const QString &) {};
    q.confirm = [&](QWidget *, const QString &title, const QString &, bool defaultNo) {
        asked << title + (defaultNo ? "|No" : "|Yes");
        return yes;
    };
    window->setWindowQuestions(q);
    center->clearCalls();
    reset->click();
    EXPECT_EQ(asked, QStringList{QStringLiteral("重置相机外参|No")});
    EXPECT_TRUE(center->calls(kSet).empty()) << "No sends nothing";

    yes = true;
    reset->click();
    ASSERT_TRUE(processEventsUntil(
        [&] { return banner() == QStringLiteral("相机外参已重置为单位矩阵并下发，可以开始近远端标定。"); }))
        << banner().toStdString();
    EXPECT_TRUE(reset->isHidden());
    const auto held = groupRecord();
    ASSERT_EQ(held.extrinsics_size(), 1);
    EXPECT_EQ(std::vector<float>(held.extrinsics(0).matrix().begin(), held.extrinsics(0).matrix().end()),
              std::vector<float>(6, 0.0f));
    EXPECT_EQ(globalOf(held), originalPose) << "the global installation extrinsics stay";
    EXPECT_EQ(dockingOf(held), ownDocking);
    EXPECT_TRUE(log().contains(QStringLiteral("[INFO] 相机外参已重置为单位矩阵并下发")));
    runToNearRequested();
    ASSERT_FALSE(HasFatalFailure());

    // An operator is told who may do it; the window's own cache refuses before anything is read.
    TearDown();
    level = "1";
    SetUp();
    ASSERT_FALSE(HasFatalFailure());
    start();
    EXPECT_EQ(banner(), QStringLiteral("%1 %2").arg(
                            QString::fromUtf8(kCameraExtrinsicsNotIdentity),
                            fillPlaceholders(QStringLiteral("重置相机外参需要%1或更高权限，请联系管理员。"),
                                             {permissionLevelName(2)})));
    EXPECT_TRUE(editor()->ui().calibrationResetCameraExtrinsicsButton->isHidden());
    EXPECT_TRUE(center->calls(kSet).empty());
}

// Each answer of the docking calibration panel reaches the footer as well, marked with its level: the refused
// calibration pallet save, the near capture's verdict (invalid, then saved) and the refused near/far start.
TEST_F(CalibrationWindow, ThePanelsAnswersReachTheFooterWithTheirMark) {
    const auto footer = [&] { return window->ui()->statusLog->property("rq6_status_full_text").toString(); };
    emit editor()->calibrationSettingsDeployRequested(); // the group runs the AI pipeline: no pure 3D original
    const QString noOriginal = QStringLiteral("未获取有效的纯 3D 原参数，未下发标定设置。");
    ASSERT_TRUE(processEventsUntil([&] { return banner() == noOriginal; })) << banner().toStdString();
    EXPECT_EQ(footer(), QStringLiteral("[WARN] ") + noOriginal);

    runToNearRequested();
    ASSERT_FALSE(HasFatalFailure());
    deliver(false, "coarse"); // a pose too rough to calibrate from
    ASSERT_TRUE(waitState(S::ReadyNear)) << banner().toStdString();
    EXPECT_TRUE(banner().startsWith(QStringLiteral("本次采集无效，请停稳后重采："))) << banner().toStdString();
    EXPECT_EQ(footer(), QStringLiteral("[WARN] ") + banner());
    emit editor()->calibrateRequested();
    deliver(false);
    ASSERT_TRUE(waitState(S::ReadyFar)) << banner().toStdString();
    EXPECT_TRUE(banner().startsWith(QStringLiteral("近端已保存。"))) << banner().toStdString();
    EXPECT_EQ(footer(), QStringLiteral("[INFO] ") + banner());
    emit editor()->calibrationCancelRequested();
    expectRestored(QStringLiteral("已取消近远端标定。"));
    EXPECT_EQ(footer(), QStringLiteral("[INFO] 已取消近远端标定。"));

    // A camera extrinsic other than the identity in the group's record refuses the start.
    firstGroupCameraPose = {150.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    serveDocking(deviceDocument());
    start();
    ASSERT_TRUE(processEventsUntil([&] { return state() == S::Ended && banner().endsWith(kResetOffer); }))
        << banner().toStdString();
    EXPECT_EQ(footer(), QStringLiteral("[WARN] ") + banner());
}

// A group switch refused during a near/far calibration leaves the selected card on the group the window shows, and
// puts the refusal where the operator looks: the footer and the banner.
TEST_F(CalibrationWindow, ARefusedGroupSwitchKeepsTheCardOfTheGroupShown) {
    runToNearRequested();
    ASSERT_FALSE(HasFatalFailure());
    QListWidget *list = window->ui()->camList;
    const auto cardOf = [list](int index) -> QListWidgetItem * {
        for (int row = 0; row < list->count(); ++row) {
            const QVariant data = list->item(row)->data(kCameraIndexRole);
            if (data.isValid() && data.toInt() == index) return list->item(row);
        }
        return nullptr;
    };
    QListWidgetItem *shown = cardOf(0);
    QListWidgetItem *other = cardOf(1);
    ASSERT_TRUE(shown && other);
    ASSERT_EQ(list->currentItem(), shown);

    list->setCurrentItem(other); // what a click on the other card does
    EXPECT_EQ(window->liveConnection().currentCameraGroupIndex, 0);
    EXPECT_EQ(state(), S::NearRequested);
    EXPECT_EQ(list->currentItem(), shown);
    EXPECT_EQ(list->itemWidget(shown)->styleSheet(), cameraCardStyleSheet(kCameraCardHighlight));
    EXPECT_EQ(list->itemWidget(other)->styleSheet(), cameraCardStyleSheet(kCameraCardPlain));
    const QString refusal = QStringLiteral("标定正在进行，请先应用或取消标定再切换相机或算法。");
    EXPECT_EQ(window->ui()->statusLog->property("rq6_status_full_text").toString(), QStringLiteral("[WARN] ") + refusal);
    EXPECT_EQ(window->ui()->banner->text(), refusal);
}

// After a switch to another docking group the panel asks to wait for the group's parameters, and once they came it
// says what the operator can do now.
TEST_F(CalibrationWindow, AfterAGroupSwitchThePanelSaysWhenTheParametersCame) {
    const int fetched = log().count(QStringLiteral("[INFO] 已获取参数:"));
    window->selectCamera(1);
    EXPECT_EQ(banner(), QStringLiteral("相机已切换，请等待参数回读后再执行标定。"));
    ASSERT_TRUE(processEventsUntil([&] {
        return log().count(QStringLiteral("[INFO] 已获取参数:")) > fetched && window->liveConnection().cameraConnected;
    }));
    ASSERT_TRUE(dockingLoaded());
    EXPECT_EQ(banner(), QStringLiteral("等待采集近端；托盘需居中摆正，保持门架不变。"));
}
