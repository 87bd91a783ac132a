// The calibration pallet settings deployed for a while: they hold back only their own group's parameters and go
// back before any other work on that group, from the panel or the close question.
#include "BerthwiseCalibrationWindow.h"

#include "pages/docking/Rq6BerthwiseP3dParams.h"
#include "pages/docking/Rq6P3dTemplateDialog.h"

#include <QLineEdit>

#include <gtest/gtest.h>

#include <csignal>

using namespace rq6test;

// Temporary P3D calibration settings stay on the camera group until other work needs the group's own parameters:
// the fetch, the parameter deploy and the work-mode switch each restore the original first, and a restore that
// fails keeps the settings pending and the work undone.
TEST_F(CalibrationWindow, TemporaryP3dSettingsAreRestoredBeforeOtherWork) {
    const json document = serveP3dDocking();
    ASSERT_FALSE(HasFailure());
    struct Row {
        const char *work;
        std::function<void()> start;
        std::vector<std::string> calls;
    };
    const Row rows[] = {
        {"fetch", [&] { window->fetchParams(); }, {"set", "get", "get"}},
        {"deploy", [&] { window->deployParameters(true, false); }, {"set", "get", "set"}},
        {"work-mode switch", [&] { emit editor()->pipelineSwitchRequested(QStringLiteral("ai")); },
         {"set", "get", "get", "set"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.work);
        const json own = dockingOf(groupRecord());
        deployPalletSettings();
        row.start();
        ASSERT_TRUE(processEventsUntil([&] { return cameraCalls().size() >= row.calls.size(); }, 20000))
            << banner().toStdString();
        processEventsFor(300);
        EXPECT_EQ(cameraCalls(), row.calls);
        EXPECT_FALSE(run().temporaryCalibrationSettingsActive);
        EXPECT_EQ(dockingOf(sets().front())["p3d"], own["p3d"]) << "the original goes back first";
    }

    serveDocking(document.dump());
    window->fetchParams();
    ASSERT_TRUE(processEventsUntil([&] { return editor()->pipelineMode() == QLatin1String("p3d"); }));
    deployPalletSettings();
    rq6test::InjectedFailure refused;
    refused.code = 14;
    refused.message = "peer gone";
    refused.times = 1;
    center->injectFailure(kSet, refused);
    window->fetchParams();
    ASSERT_TRUE(processEventsUntil([&] { return banner().contains(QStringLiteral("恢复未完成")); }))
        << banner().toStdString();
    processEventsFor(300);
    EXPECT_EQ(cameraCalls(), (std::vector<std::string>{"set"})) << "no fetch after a failed restore";
    EXPECT_TRUE(run().temporaryCalibrationSettingsActive);
    EXPECT_TRUE(run().calibrationOriginalSaved);
}

// Temporary pallet settings on the connected camera: what the banner and the close question ask for is what the panel
// offers now (its restore button), never a reconnect or a result that does not exist.
TEST_F(CalibrationWindow, TemporaryPalletSettingsAreNamedAsWhatWaits) {
    serveP3dDocking();
    ASSERT_FALSE(HasFailure());
    deployPalletSettings();
    ASSERT_FALSE(HasFailure());
    editor()->ui().rotationCenterDistance->setValue(kDistance + 100);
    emit editor()->calibrationReferenceChanged();
    // No near data was taken yet: nothing to take again.
    EXPECT_EQ(banner(), QStringLiteral("先近端，后远端。 标定托盘设置仍为临时下发；点击“恢复原配置”可恢复。"));
    EXPECT_EQ(editor()->ui().calibrationCancelButton->text(), QStringLiteral("恢复原配置"));
    EXPECT_FALSE(window->close());
    EXPECT_EQ(closeText, QStringLiteral("标定托盘设置仍为临时下发；请先恢复原配置，再关闭窗口。"));
    EXPECT_TRUE(closeRestoreOffered);

    // Away from the group the same settings wait for a reconnect.
    window->disconnectCenter();
    emit editor()->calibrationReferenceChanged();
    EXPECT_TRUE(banner().endsWith(QStringLiteral(" 标定托盘设置仍为临时下发；重新连接原相机组后点击“恢复原配置”。")))
        << banner().toStdString();
    closeAnyway = true;
}

// Temporary pallet settings on group A hold back only A's own parameters: group B, selected meanwhile, loads its own
// on connecting and on every fetch, and nothing is deployed to either group.
TEST_F(CalibrationWindow, AnotherGroupFetchesWhileTemporarySettingsWaitOnTheFirst) {
    json document = json::parse(deviceDocument());
    document["pipeline"] = "p3d";
    document["p3d"] = {{"ground_y", 100}};
    json other = document;
    other["common"]["t"] = {1.0, 2.0, 3.0};
    serveDocking(document.dump());
    center->editState([&](rq6test::FakeCenterState &s) {
        s.groups.at(1).info.mutable_param_with_pose()->mutable_params(0)->set_param_json(other.dump());
    });
    window->fetchParams();
    ASSERT_TRUE(processEventsUntil([&] { return editor()->pipelineMode() == QLatin1String("p3d"); }));
    emit editor()->calibrationSettingsDeployRequested();
    ASSERT_TRUE(processEventsUntil([&] { return !run().berthwiseCalibrationRunning; }));
    ASSERT_EQ(banner(), QStringLiteral("标定托盘设置已临时下发。"));

    center->clearCalls();
    const std::string otherId = center->state().groups.at(1).info.camera_id();
    const auto &groups = window->liveConnection().cameraGroups;
    for (int k = 0; k < int(groups.size()); ++k)
        if (groups[std::size_t(k)].camera_id == otherId) window->selectCamera(k);
    const auto showsOther = [&] {
        const std::vector<float> pose = editor()->extrinsicPose();
        return window->liveConnection().cameraConnected && pose[0] == 1.0f && pose[1] == 2.0f && pose[2] == 3.0f;
    };
    ASSERT_TRUE(processEventsUntil(showsOther)) << log().toStdString();

    editor()->setExtrinsicPose({7, 7, 7, 0, 0, 0});
    const int fetched = log().count(QStringLiteral("[INFO] 已获取参数:"));
    window->fetchParams();
    ASSERT_TRUE(processEventsUntil([&] { return log().count(QStringLiteral("[INFO] 已获取参数:")) > fetched; }));
    EXPECT_TRUE(showsOther());
    EXPECT_EQ(center->callCount(kSet), 0);
    EXPECT_TRUE(run().temporaryCalibrationSettingsActive) << "A's original still waits for its restore";
}

// Temporary calibration pallet settings keep the window open until the original is back: the panel offers the
// restore, and so does the close question, which closes once the readback confirmed it. A restore that fails there
// leaves the window open with its reason, and the next close question offers to close anyway as well.
TEST_F(CalibrationWindow, TemporaryPalletSettingsAreRestoredFromThePanelOrTheCloseQuestion) {
    serveP3dDocking();
    ASSERT_FALSE(HasFailure());
    const json own = dockingOf(groupRecord());
    QPushButton *restore = editor()->ui().calibrationCancelButton;
    EXPECT_TRUE(restore->isHidden());

    deployPalletSettings();
    ASSERT_FALSE(HasFailure());
    EXPECT_FALSE(restore->isHidden());
    EXPECT_TRUE(restore->isEnabled());
    EXPECT_EQ(restore->text(), QStringLiteral("恢复原配置"));
    EXPECT_FALSE(window->close());
    EXPECT_EQ(closeBoxes, 1);
    EXPECT_TRUE(closeRestoreOffered);
    EXPECT_FALSE(closeBoxOffered) << "the restore can go from here";

    const int fetched = log().count(QStringLiteral("[INFO] 已获取参数:"));
    restore->click();
    ASSERT_TRUE(processEventsUntil([&] { return log().count(QStringLiteral("[INFO] 已获取参数:")) > fetched; }))
        << banner().toStdString();
    EXPECT_EQ(banner(), QStringLiteral("原配置已恢复并回读确认。")) << "the withdrawal is done, not under way";
    EXPECT_FALSE(run().temporaryCalibrationSettingsActive);
    EXPECT_EQ(dockingOf(groupRecord())["p3d"], own["p3d"]);
    EXPECT_TRUE(restore->isHidden());
    EXPECT_TRUE(run().mayClose());

    deployPalletSettings();
    ASSERT_FALSE(HasFailure());
    rq6test::InjectedFailure refused;
    refused.code = 14;
    refused.message = "peer gone";
    refused.times = 1;
    center->injectFailure(kSet, refused);
    restoreAndClose = true;
    EXPECT_FALSE(window->close());
    ASSERT_TRUE(processEventsUntil([&] { return banner().contains(QStringLiteral("恢复未完成")); }))
        << banner().toStdString();
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(run().temporaryCalibrationSettingsActive);

    EXPECT_FALSE(window->close()) << "closed only once the restore is confirmed";
    EXPECT_EQ(closeBoxes, 3);
    EXPECT_TRUE(closeBoxOffered) << "after a failed restore closing anyway is offered too";
    EXPECT_TRUE(closeRestoreOffered);
    ASSERT_TRUE(processEventsUntil([&] { return !window->isVisible(); })) << banner().toStdString();
    EXPECT_FALSE(run().temporaryCalibrationSettingsActive);
    EXPECT_EQ(dockingOf(groupRecord())["p3d"], own["p3d"]);
}

// The window closed (by a session, or its own restore-then-close) while the pallet template editor runs over a typed
// name: the editor asks, and its "No" keeps the editor and the window, its "Yes" lets both go.
TEST_F(CalibrationWindow, ThePalletTemplateEditorsAnswerOnTheWindowsCloseIsHonoured) {
    serveP3dDocking();
    ASSERT_FALSE(HasFailure());
    Rq6BerthwiseP3dParams &templates = *editor()->p3dParams();
    for (const bool closeAnyway : {false, true}) {
        SCOPED_TRACE(closeAnyway);
        window->show();
        int asked = 0;
        window->setWindowQuestions(replaceTypedEditsQuestions(closeAnyway, asked));
        bool closed = !closeAnyway;
        bool editorOpen = closeAnyway;
        templates.runDialog = [&](QDialog &dialog) {
            QTimer::singleShot(0, &dialog, [&] {
                static_cast<Rq6P3dTemplateDialog &>(dialog).nameEdit()->setText(QStringLiteral("wide"));
                closed = window->close();
                editorOpen = dialog.isVisible();
                if (editorOpen) dialog.done(QDialog::Rejected);
            });
            return dialog.exec();
        };
        EXPECT_FALSE(templates.openTemplateDialog(true, false));
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(closed, closeAnyway);
        EXPECT_EQ(editorOpen, !closeAnyway);
        EXPECT_EQ(window->isVisible(), !closeAnyway);
    }
}

// An end signal over temporary pallet settings asks nothing: the settings go back when the center answers within the
// end's bound, and are named as not restored when it does not answer in time or a second signal stops the wait; the
// window closes in each case.
struct EndSignalWindow : CalibrationWindow {
    int ends = 0;
    QString unrestored;
    json own;
    void SetUp() override {
        CalibrationWindow::SetUp();
        if (HasFatalFailure()) return;
        own = serveP3dDocking();
        deployPalletSettings();
        unrestored = QStringLiteral("[WARN] 窗口已关闭，相机组 %1 的原配置尚未恢复")
                         .arg(QString::fromStdString(center->state().groups.at(0).info.camera_id()));
        window->endEventLoops = [this] { ++ends; };
    }
    void expectClosedUnasked() {
        EXPECT_EQ(closeBoxes, 0);
        EXPECT_FALSE(window->isVisible());
    }
};

TEST_F(EndSignalWindow, TheCenterAnsweringInTimeGetsItsSettingsBack) {
    window->endOnSignal(SIGTERM);
    ASSERT_TRUE(processEventsUntil([&] { return ends > 0; }, 30000));
    expectClosedUnasked();
    EXPECT_FALSE(run().temporaryCalibrationSettingsActive);
    EXPECT_EQ(dockingOf(groupRecord())["p3d"], own["p3d"]) << "the center holds its own settings again";
    EXPECT_FALSE(log().contains(unrestored)) << log().toStdString();
}

TEST_F(EndSignalWindow, ACenterThatDoesNotAnswerInTimeIsNamed) {
    center->holdReplies(kSet);
    window->endRestoreBoundMs = 300;
    window->endOnSignal(SIGTERM);
    ASSERT_TRUE(processEventsUntil([&] { return ends > 0; }, 30000));
    EXPECT_EQ(center->heldReplies(kSet), 1) << "the restore was sent";
    expectClosedUnasked();
    EXPECT_TRUE(log().contains(unrestored)) << log().toStdString();
    center->releaseReplies(kSet);
}

TEST_F(EndSignalWindow, ASecondSignalStopsTheWait) {
    center->holdReplies(kSet);
    window->endRestoreBoundMs = 3600000; // only the second signal ends this wait
    window->endOnSignal(SIGTERM);
    ASSERT_TRUE(processEventsUntil([&] { return center->heldReplies(kSet) == 1; }));
    EXPECT_EQ(ends, 0) << "the first signal waits for the center's answer";
    window->endOnSignal(SIGINT);
    EXPECT_EQ(ends, 1);
    expectClosedUnasked();
    EXPECT_TRUE(log().contains(unrestored)) << log().toStdString();
    center->releaseReplies(kSet);
}
