// The background tasks on a backend held open by a latch: stale results, closed dialogs, exceptions and the
// work directories that a running task holds.
#include "CalibrationTestSupport.h"

#include "calibration/WorkDirectoryClaims.h"

#include <QDir>
#include <QLabel>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace calibtest;

namespace {

// The dialog's status line is looked up by object name, so renaming the "algorithmStatus" label
// makes findChild return null here.
QString banner(Dialog *d) { return d->findChild<QLabel *>("algorithmStatus")->text(); }

// Each test starts with a latched backend installed through scope. A task that reaches it waits
// there until the test calls open(), which lets a test change or destroy the dialog at a known
// point in the middle of a task.
struct TaskFixture : ::testing::Test {
    void SetUp() override {
        resetStoredState(2);
        ASSERT_TRUE(root.isValid());
        backend = std::make_shared<LatchBackend>();
        scope = std::make_unique<BackendScope>(backend);
    }
    void TearDown() override {
        // Open the latch before waiting for the pool: a worker still held by it could not finish,
        // and the wait would run its full 20 seconds.
        backend->open();
        QThreadPool::globalInstance()->waitForDone(20000);
        // Deliver what the workers posted to this thread while the dialog and the backend still
        // exist.
        QCoreApplication::processEvents();
        // A test may already have destroyed its dialog. The QPointer is null then, which prevents
        // a second delete.
        if (dialog) delete dialog.data();
        // The backend is swapped out last, once the pool has drained and the dialog is gone.
        scope.reset();
    }
    QTemporaryDir root;
    std::shared_ptr<LatchBackend> backend;
    std::unique_ptr<BackendScope> scope;
    QPointer<Dialog> dialog;
};

} // namespace

TEST_F(TaskFixture, StaleResultsAreDroppedWithTheirBannerAndBusyCleared) {
    dialog = openDialog();
    dialog->setCameras(threeCameras());
    // The backend would report success, so a stale result applied by mistake shows up below as a
    // good coverage or a formal calibration.
    backend->coverage.ok = true;
    backend->coverage.all_connected = true;
    backend->calibration.status = "success";

    // start launches one kind of task with the generation read at that moment; banner is the text
    // expected once its result is found stale.
    struct Case {
        const char *name;
        std::function<bool()> start;
        QString banner;
    };
    const std::vector<Case> cases = {
        {"coverage", [&] { return dialog->runCoverageTask(root.path(), "{}", {"SN-L"}, false, dialog->generation()); },
         "数据已变化，请重新检查共视覆盖。"},
        {"calibration",
         [&] { return dialog->runCalibrationTask(root.path(), "{}", "", {"SN-L"}, dialog->generation()); },
         "数据已变化，本次标定结果已忽略。"},
        {"pose check",
         [&] {
             // A pose check carries its generation inside the context, whereas the other two tasks
             // take it as an argument.
             Dialog::PoseCheckContext context;
             context.poseDir = root.filePath("pose_001");
             context.generation = dialog->generation();
             return dialog->runPoseCheckTask(context.poseDir, "{}", context);
         },
         "相机组或数据已变化，请重新检查点位。"},
    };
    for (const auto &c : cases) {
        // A new latch for each case starts closed and counts from zero, so started() == 1 means
        // this case's task and no earlier one.
        auto latch = std::make_shared<LatchBackend>();
        latch->coverage = backend->coverage;
        latch->calibration = backend->calibration;
        BackendScope local(latch);
        dialog->setBusyState(true, "…");
        ASSERT_TRUE(c.start()) << c.name;
        // Wait until the task is inside the backend. The invalidation then falls between its start
        // and its result, which is the moment under test.
        ASSERT_TRUE(waitUntil([&] { return latch->started() == 1; })) << c.name;
        dialog->invalidateResults();
        latch->open();
        // Dropping the result must still end the busy state, or the dialog would stay blocked with
        // no later result to free it.
        ASSERT_TRUE(waitUntil([&] { return !dialog->isBusy(); })) << c.name;
        EXPECT_EQ(banner(dialog), c.banner) << c.name;
        EXPECT_FALSE(dialog->lastCoverage().ok) << c.name;
        EXPECT_FALSE(dialog->hasFormalCalibration()) << c.name;
        // Let the worker finish before local goes out of scope and takes this case's backend away.
        QThreadPool::globalInstance()->waitForDone(20000);
    }
    // A quiet coverage check drops its stale result without a word.
    auto latch = std::make_shared<LatchBackend>();
    BackendScope local(latch);
    // A known banner makes any text written by the quiet check visible.
    dialog->setStatusBanner("unchanged", "bannerMuted");
    dialog->setBusyState(true, "…");
    ASSERT_TRUE(dialog->runCoverageTask(root.path(), "{}", {}, true, dialog->generation()));
    ASSERT_TRUE(waitUntil([&] { return latch->started() == 1; }));
    dialog->invalidateResults();
    latch->open();
    ASSERT_TRUE(waitUntil([&] { return !dialog->isBusy(); }));
    EXPECT_EQ(banner(dialog), "unchanged");
}

TEST_F(TaskFixture, ThrowsBecomeFailedRecords) {
    dialog = openDialog();
    dialog->setCameras(threeCameras());
    // With the latch off, calls run straight through and the test never has to open it.
    backend->latched = false;
    // Standard is an exception whose own message must reach the record. Other has no message to
    // read, so a fixed text stands in for it.
    for (auto kind : {LatchBackend::Throw::Standard, LatchBackend::Throw::Other}) {
        backend->throwKind = kind;
        const std::string text = kind == LatchBackend::Throw::Standard ? "disk on fire" : "unknown backend exception";
        dialog->setBusyState(true, "…");
        ASSERT_TRUE(dialog->runCalibrationTask(root.path(), "{}", "", {"SN-L"}, dialog->generation()));
        ASSERT_TRUE(waitUntil([&] { return !dialog->isBusy(); }));
        EXPECT_EQ(dialog->lastCalibration().status, "failed");
        // Both kinds of exception give the same code; only the message tells them apart.
        EXPECT_EQ(dialog->lastCalibration().error_code, 113);
        EXPECT_EQ(dialog->lastCalibration().error_msg, text);
        EXPECT_TRUE(dialog->hasFormalCalibration()) << "a failure is a result too";
        EXPECT_TRUE(dialog->matrices().empty());

        dialog->setBusyState(true, "…");
        // The check runs quiet, yet its error must still be stored in lastCoverage().
        ASSERT_TRUE(dialog->runCoverageTask(root.path(), "{}", {}, true, dialog->generation()));
        ASSERT_TRUE(waitUntil([&] { return !dialog->isBusy(); }));
        EXPECT_FALSE(dialog->lastCoverage().ok);
        EXPECT_EQ(dialog->lastCoverage().error, text);

        dialog->setBusyState(true, "…");
        dialog->runVerificationTask({}, {}, "{}");
        ASSERT_TRUE(waitUntil([&] { return !dialog->isBusy(); }));
        EXPECT_FALSE(dialog->lastVerification().ok);
        EXPECT_EQ(dialog->lastVerification().error, text);
    }
}

TEST_F(TaskFixture, ADialogClosedMidTaskDropsTheResult) {
    dialog = openDialog();
    dialog->setCameras(threeCameras());
    backend->calibration.status = "success";
    dialog->setBusyState(true, "…");
    ASSERT_TRUE(dialog->runCalibrationTask(root.path(), "{}", "", {"SN-L"}, dialog->generation()));
    dialog->runVerificationTask({}, {}, "{}");
    // Both tasks have to be inside the backend before the dialog closes, so that neither result
    // can arrive while it is open.
    ASSERT_TRUE(waitUntil([&] { return backend->started() == 2; }));
    dialog->close();
    // close() must lead to destruction by itself: the QPointer turns null while both tasks are
    // still held.
    ASSERT_TRUE(waitUntil([&] { return dialog.isNull(); }));
    backend->open();
    ASSERT_TRUE(waitUntil([&] { return backend->finished() == 2; }));
    // finished() counts backend calls; the pool wait also covers what the workers do after their
    // call returns.
    QThreadPool::globalInstance()->waitForDone(20000);
    QCoreApplication::processEvents(); // the posted results find no dialog; a sanitizer build catches any touch
    // The claim on the directory ends with the task, even though the dialog that started it is
    // gone.
    EXPECT_FALSE(rq6ui::isWorkDirectoryBusy(root.path()));
}

TEST_F(TaskFixture, ADirectoryHeldByAClosedDialogsTaskRefusesThenFrees) {
    // Kept apart from the fixture's dialog, which is assigned only after this one has been
    // deleted.
    QPointer<Dialog> first = openDialog();
    first->setBusyState(true, "…");
    ASSERT_TRUE(first->runCoverageTask(root.path(), "{}", {}, false, first->generation()));
    ASSERT_TRUE(waitUntil([&] { return backend->started() == 1; }));
    // The worker is still held by the latch, so its claim on root has to outlive the dialog.
    delete first.data();

    dialog = openDialog();
    // The same directory, spelled another way, is the same data set.
    const QString alias = root.path() + "/./";
    EXPECT_TRUE(rq6ui::isWorkDirectoryBusy(alias));
    dialog->setBusyState(true, "…");
    EXPECT_FALSE(dialog->runCalibrationTask(alias, "{}", "", {}, dialog->generation()));
    // No task started, so no result will come to clear the busy state set above; the refusal has
    // to clear it.
    EXPECT_FALSE(dialog->isBusy());
    EXPECT_EQ(banner(dialog), "另一个标定窗口的任务仍在使用此数据目录，请等它结束后再试。");
    EXPECT_EQ(backend->started(), 1) << "the refused step never reached the library";

    // Another directory is free meanwhile.
    QTemporaryDir other;
    backend->latched = false;
    dialog->setBusyState(true, "…");
    EXPECT_TRUE(dialog->runCoverageTask(other.path(), "{}", {}, true, dialog->generation()));
    ASSERT_TRUE(waitUntil([&] { return !dialog->isBusy(); }));

    backend->open();
    // The claim goes when the held task ends, and the same directory is then accepted again.
    ASSERT_TRUE(waitUntil([&] { return !rq6ui::isWorkDirectoryBusy(root.path()); }));
    dialog->setBusyState(true, "…");
    EXPECT_TRUE(dialog->runCalibrationTask(root.path(), "{}", "", {}, dialog->generation()));
    ASSERT_TRUE(waitUntil([&] { return !dialog->isBusy(); }));
}
