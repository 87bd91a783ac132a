// The window's current-frame export command and its camera-groups opener, with the modal questions answered.
#include "WindowTestEnvironment.h"

#include "app/Rq6MainWindow.h"
#include "app/WindowQuestions.h"
#include "devices/CameraGroupsDialog.h"
#include "devices/DeviceDialogs.h"
#include "devices/VirtualCameraCreateDialog.h"
#include "live/LiveConnection.h"
#include "live/LiveViewState.h"
#include "support/FakeCenter.h"
#include "support/FakeCenterState.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QTableWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace rq6ui;

namespace {

// One message box the window would have shown. kind records which callback stored it, "info" or
// "warn"; title and text are stored exactly as the window passed them.
struct Shown {
    QString kind, title, text;
};

// The window's questions are swapped for callbacks that answer at once, so no modal box blocks the
// test. Messages collect in shown, directory requests are counted in asked, and confirm always
// answers no.
struct WindowCommands : ::testing::Test {
    QTemporaryDir tmp;
    std::vector<Shown> shown;
    // The answer to the directory question. It starts empty, which stands for a cancelled dialog;
    // a test sets a path to let the export go on.
    QString chosen;
    int asked = 0;
    // Declared last, so it is destroyed first: the callbacks it holds capture this fixture and
    // write to the members above.
    std::unique_ptr<Rq6MainWindow> window;

    void SetUp() override {
        // Runs before the window is built, so the constructor cannot pick up settings left by an
        // earlier test.
        clearWindowSettings();
        window = std::make_unique<Rq6MainWindow>();
        WindowQuestions q;
        q.chooseDirectory = [this](QWidget *, const QString &, const QString &) {
            ++asked;
            return chosen;
        };
        q.information = [this](QWidget *, const QString &t, const QString &x) { shown.push_back({"info", t, x}); };
        q.warning = [this](QWidget *, const QString &t, const QString &x) { shown.push_back({"warn", t, x}); };
        q.confirm = [](QWidget *, const QString &, const QString &, bool) { return false; };
        window->setWindowQuestions(q);
    }
    // Runs the event loop until a message is recorded or 30 s pass. It returns at once if shown
    // already holds an entry, so it only proves a new message when shown was empty before the
    // call.
    bool waitForBox() {
        QDeadlineTimer deadline(30000);
        while (shown.empty() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return !shown.empty();
    }
};

// A window that connects to `center` at start.
std::unique_ptr<Rq6MainWindow> windowOn(const rq6test::FakeCenter &center) {
    // The overrides exist only while the constructor runs, so the window has to read them there.
    // They are removed before returning so that a window built later in this process does not
    // connect to this center.
    qputenv("RQ6_CENTER_HOST_OVERRIDE", QByteArray::fromStdString(center.host()));
    qputenv("RQ6_CENTER_PORT_OVERRIDE", QByteArray::number(center.port()));
    auto window = std::make_unique<Rq6MainWindow>();
    qunsetenv("RQ6_CENTER_HOST_OVERRIDE");
    qunsetenv("RQ6_CENTER_PORT_OVERRIDE");
    return window;
}

// The whole window on a fake center of two groups.
struct WindowGroupsLive : ::testing::Test {
    std::unique_ptr<rq6test::FakeCenter> center;
    std::unique_ptr<Rq6MainWindow> window;

    void SetUp() override {
        clearWindowSettings();
        rq6test::FakeCenterOptions o;
        o.groups = 2;
        center = std::make_unique<rq6test::FakeCenter>(o);
        // The center must be running before windowOn asks it for its host and port. If this fails,
        // window stays null and the test body is skipped; TearDown still runs and resetting null
        // does nothing.
        ASSERT_TRUE(center->start());
        window = windowOn(*center);
    }
    // The window goes first, while the center it is connected to still exists.
    void TearDown() override { window.reset(); }
};

// Runs the event loop until done() holds or 60 s pass. The condition is evaluated once more at the
// end, so one that comes true in the last round still counts.
bool waitFor(const std::function<bool()> &done) {
    QDeadlineTimer deadline(60000);
    while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

} // namespace

TEST_F(WindowCommands, NothingCachedAsksNothing) {
    window->exportCurrentFrame();
    // Checked without running the event loop: the message has to be recorded before
    // exportCurrentFrame returns.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, QStringLiteral("当前数据导出"));
    EXPECT_EQ(shown[0].text, QStringLiteral("尚未收到可导出的帧数据，请先启动需要的 RGB、深度或结果视图。"));
    EXPECT_EQ(asked, 0);
}

TEST_F(WindowCommands, CancelWritesNothingAndKeepsTheParent) {
    // A known earlier value, so that a cancelled export which overwrote or removed the setting
    // would be noticed.
    QSettings().setValue("export/current_frame_parent", "/somewhere");
    algPlatform::GrpcTypes::DepthFrame depth;
    depth.camera_index = 3;
    depth.data = "abcd";
    // Placed straight into the live view state, so there is a frame to export without any center
    // or stream.
    window->liveViewState().latestDepthByCamera.insert(3, depth);
    window->exportCurrentFrame();
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(QSettings().value("export/current_frame_parent").toString(), QStringLiteral("/somewhere"));

    // The test never creates this folder, so the export has to. The second call then takes the
    // path that writes files and stores the new parent.
    chosen = tmp.filePath(QStringLiteral("新目录"));
    window->exportCurrentFrame();
    ASSERT_TRUE(waitForBox());
    EXPECT_EQ(shown[0].kind, QStringLiteral("info"));
    EXPECT_EQ(shown[0].title, QStringLiteral("导出完成"));
    // Only the start is compared, because the rest of the folder name after RQ6_Frame_ is not
    // known here.
    EXPECT_TRUE(shown[0].text.startsWith(QStringLiteral("已保存 2 个文件到：\n%1/RQ6_Frame_").arg(chosen)))
        << shown[0].text.toStdString();
    EXPECT_EQ(QSettings().value("export/current_frame_parent").toString(), chosen);
    const QStringList folders = QDir(chosen).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(folders.size(), 1);
    // Camera index 3 becomes camera_03, padded to two digits.
    EXPECT_TRUE(QFile::exists(QDir(chosen).filePath(folders[0] + "/cameras/camera_03/depth.raw.bin")));
}

TEST_F(WindowCommands, TheGroupsDialogIsOpenedOnceAndFollowsThePermissionLevel) {
    window->openCameraGroupsDialog();
    CameraGroupsDialog *dialog = window->cameraGroupsDialogInstance();
    ASSERT_NE(dialog, nullptr);
    window->openCameraGroupsDialog();
    EXPECT_EQ(window->cameraGroupsDialogInstance(), dialog);
    EXPECT_EQ(window->findChildren<CameraGroupsDialog *>().size(), 1);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("相机组"));
    // The level is read, not set: column 2, which holds the group's id, must be hidden at level 1
    // and shown at any other.
    const bool hidden = window->uiPermissionLevel() == 1;
    EXPECT_EQ(dialog->table()->isColumnHidden(2), hidden);
}

TEST_F(WindowCommands, NewOpensOneCreationDialog) {
    window->openCameraGroupsDialog();
    window->cameraGroupsDialogInstance()->findChild<QPushButton *>(QStringLiteral("newBtn"))->click();
    VirtualCameraCreateDialog *created = window->cameraGroupCreateDialogInstance();
    ASSERT_NE(created, nullptr);
    // Asking again while the dialog from the click exists must return that same dialog, not build
    // a second.
    window->openCameraGroupCreateDialog();
    EXPECT_EQ(window->cameraGroupCreateDialogInstance(), created);
    EXPECT_EQ(window->findChildren<VirtualCameraCreateDialog *>().size(), 1);
}

// Deleting the group on screen ends its connection and the first remaining card takes over.
TEST_F(WindowGroupsLive, DeletingTheCurrentGroupSelectsTheRemainingOne) {
    WindowQuestions q;
    q.confirm = [](QWidget *, const QString &, const QString &, bool) { return true; };
    window->setWindowQuestions(q);
    LiveConnection &c = window->liveConnection();
    // The index must be valid as well: it is used as a subscript next, and a negative one cast to
    // size_t would be far out of range.
    ASSERT_TRUE(waitFor([&] { return c.centerConnected && c.cameraGroups.size() == 2 && c.currentCameraGroupIndex >= 0; }));
    // A copy, because the list shrinks and its indexes shift once the group is gone.
    const std::string removed = c.cameraGroups[std::size_t(c.currentCameraGroupIndex)].camera_id;

    window->openCameraGroupsDialog();
    CameraGroupsDialog *dialog = window->cameraGroupsDialogInstance();
    // The row is found by id, so the table need not be in the same order as cameraGroups.
    for (int r = 0; r < dialog->table()->rowCount(); ++r)
        if (dialog->table()->item(r, 2)->text() == QString::fromStdString(removed)) dialog->table()->setCurrentCell(r, 1);
    dialog->onRemoveCameraGroupClicked();
    ASSERT_TRUE(waitFor([&] { return !c.removalInFlight && c.cameraGroups.size() == 1; }));
    ASSERT_TRUE(waitFor([&] { return c.currentCameraGroupIndex == 0; }));
    EXPECT_NE(c.cameraGroups[0].camera_id, removed);
    // Asks the center itself, which shows that the removal reached it and was not just a change to
    // the window's list.
    EXPECT_EQ(center->state().groups.size(), 1u);
    EXPECT_EQ(dialog->table()->rowCount(), 1);
}

// A group's "配置" opens the configuration dialog of that group.
TEST_F(WindowGroupsLive, ConfigureOpensTheConfigurationOfThatGroup) {
    LiveConnection &c = window->liveConnection();
    ASSERT_TRUE(waitFor([&] { return c.centerConnected && c.cameraGroups.size() == 2; }));

    window->openCameraGroupsDialog();
    CameraGroupsDialog *dialog = window->cameraGroupsDialogInstance();
    ASSERT_TRUE(waitFor([&] { return dialog->table()->rowCount() == 2; }));
    // The second row, so that a button which opened the first group regardless would fail.
    const QString id = dialog->table()->item(1, 2)->text();
    ASSERT_EQ(id.toStdString(), center->state().groups.at(1).info.camera_id());
    auto *configure = qobject_cast<QPushButton *>(dialog->table()->cellWidget(1, 5));
    ASSERT_TRUE(configure);
    EXPECT_EQ(configure->text(), QStringLiteral("配置"));
    configure->click();
    DeviceDialogs &dialogs = window->deviceDialogs();
    ASSERT_TRUE(dialogs.vcamConfigDialog());
    EXPECT_EQ(dialogs.vcamConfigForm()->vcNameVal->text(), id);
    EXPECT_TRUE(dialogs.vcamConfigDialog()->isVisible());
}

// The real question box, answered by Return: a question that must default to No is not answered Yes by a stray
// Enter; one without a stated default keeps Qt's choice.
TEST(WindowQuestionBox, ReturnGivesTheDefaultAnswer) {
    const WindowQuestions real = defaultWindowQuestions();
    // With defaultNo true, Return must press No and confirm gives false; with defaultNo false, it
    // must press Yes and confirm gives true.
    struct Case {
        bool defaultNo;
        bool answer;
        QMessageBox::StandardButton button;
    } cases[] = {{true, false, QMessageBox::No}, {false, true, QMessageBox::Yes}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.defaultNo);
        QMessageBox::StandardButton pressed = QMessageBox::NoButton;
        // Arranged beforehand because confirm blocks until its box is answered. pressed starts as
        // NoButton, so a box that was never answered shows up in the check below.
        pressReturnInNextMessageBox(&pressed);
        EXPECT_EQ(real.confirm(nullptr, QStringLiteral("确认外参归零"), QStringLiteral("?"), k.defaultNo), k.answer);
        EXPECT_EQ(pressed, k.button);
    }
}
