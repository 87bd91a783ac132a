/*
 * Exercises the dialogs for devices, group configuration, camera addresses and camera templates
 * against a fake center. DeviceDialogs opens each dialog and hands out its form, whose widgets the
 * tests fill in and read directly; clicks or direct slot calls then send requests whose content is
 * checked at the center. The hooks stand in for the window by giving the permission level,
 * answering questions, supplying presets and counting list refreshes. Requests run in the
 * background, so the tests wait for a log line, a count or a widget's state before they compare. A
 * form belongs to its open dialog and is fetched again after each opening.
 */
#include "DeviceTestSupport.h"

#include "app/BackgroundRunner.h"
#include "devices/BaseCameraPanel.h"
#include "devices/CenterControl.h"
#include "devices/CenterDiscoveryService.h"
#include "devices/DeviceDialogs.h"
#include "live/ConnectionTexts.h"
#include "live/LiveConnection.h"
#include "support/FakeCenter.h"
#include "support/FakeCenterState.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSettings>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace rq6ui;
using rq6test::FakeCenter;
namespace gt = algPlatform::GrpcTypes;
using nlohmann::json;

namespace {

struct DialogFixture : ::testing::Test {
    // Comes first because the runner takes its address, so it is also destroyed after the runner.
    QWidget window;
    BackgroundRunner runner{&window, {}};
    QStringList lines;
    int level = 3;
    bool answer = true;
    QStringList questions;
    int refreshes = 0;
    // The hook reads this when presets are loaded, so a test fills it before it opens the template
    // dialog.
    QVector<SdkPreset> presets;
    std::unique_ptr<FakeCenter> fake;
    std::unique_ptr<LiveConnection> connection;
    std::unique_ptr<CenterDiscoveryService> discovery;
    std::unique_ptr<CenterControl> control;
    std::unique_ptr<DeviceDialogs> dialogs;

    void SetUp() override {
        QSettings().clear();
        rq6test::FakeCenterOptions o;
        o.groups = 1;
        // Two cameras let the template test leave one out and still have one to send to.
        o.camerasPerGroup = 2;
        fake = std::make_unique<FakeCenter>(o);
        ASSERT_TRUE(fake->start());
        LiveConnection::Hooks lh;
        lh.appendLog = [this](const QString &l) { lines << l; };
        // As the window forwards it.
        lh.centerStatusLabel = [this](bool connected, const QString &text, bool) {
            // The connection exists before the dialogs are built and after they are gone, so a
            // status change at either time has to be passed over.
            if (dialogs) dialogs->updateCenterStatusLabel(dialogs->centerStatusLabel(), connected, text);
        };
        connection = std::make_unique<LiveConnection>(runner, lh);
        CenterDiscoveryService::Hooks dh;
        dh.appendLog = lh.appendLog;
        discovery = std::make_unique<CenterDiscoveryService>(runner, dh);
        discovery->probe = [](const algPlatformGrpc::CenterDiscoveryOptions &, std::vector<gt::CenterInfo> &) {
            return false; // never broadcast from a test
        };
        // Has no hooks, as no test here restarts or shuts down a center.
        control = std::make_unique<CenterControl>(*connection, runner, CenterControl::Hooks{});
        DeviceDialogs::Hooks h;
        h.appendLog = lh.appendLog;
        h.permissionLevel = [this] { return level; };
        h.requireSuperAdmin = [this](const QString &) { return level >= 3; };
        // Keeps the titles, so a test can tell which question was asked as well as how many.
        h.askYesNo = [this](QWidget *, const QString &title, const QString &, bool) {
            questions << title;
            return answer;
        };
        // The text is logged here and the runner is given an empty one, because this runner was
        // built without hooks to report it.
        h.runBackground = [this](const QString &text, std::function<void()> task) {
            if (!text.isEmpty()) lines << text;
            runner.runBackground(QString(), std::move(task));
        };
        // Counts the request without fetching anything. The configuration test uses the count as
        // the sign that an update has come to its end.
        h.refreshCameraIndexMap = [this](bool) { ++refreshes; };
        h.loadPresets = [this] { return presets; };
        // Calls back into dialogs, so it may run only once that pointer is set; this holds because
        // the panel is added when the device dialog opens, not while DeviceDialogs is being
        // constructed.
        h.setUpBaseCameraPanel = [this](QDialog *, DeviceDialogForm &form) {
            BaseCameraPanelHooks p;
            p.permissionLevel = [this] { return level; };
            dialogs->addBaseCameraPanel(form, runner, std::move(p));
        };
        dialogs = std::make_unique<DeviceDialogs>(&window, *connection, *discovery, *control, h);
        // The window was passed as parent, but the unique_ptr owns the object; without the parent
        // there is a single owner.
        dialogs->setParent(nullptr);
    }
    // Calls and tasks are ended first. The dialogs go next because they were built on the control,
    // the discovery and the connection, and the connection goes last because the control was built
    // on it.
    void TearDown() override {
        connection->cancelCalls();
        runner.shutdown();
        dialogs.reset();
        control.reset();
        discovery.reset();
        connection.reset();
    }
    // Gives false when the connect does not succeed in time. A test that leaves this call out runs
    // with no center connected.
    bool connect() {
        connection->connectCenter(QStringLiteral("127.0.0.1"), quint16(fake->port()), QString());
        return waitUntil([&] { return connection->centerConnected; });
    }
    // Compares the beginning of a line, so a message is found whatever details follow it.
    int count(const QString &prefix) const {
        int n = 0;
        for (const QString &l : lines) n += l.startsWith(prefix);
        return n;
    }
    // The state is read anew on each call, and at(0) throws if the center has no group left.
    std::string groupId() const { return fake->state().groups.at(0).info.camera_id(); }
};

} // namespace

TEST_F(DialogFixture, DeviceDialogHoldsTheBaseCameraPanelWhoseButtonsOpenTheAddressAndTemplateDialogs) {
    ASSERT_TRUE(connect());
    dialogs->openDeviceConnect();
    QDialog *d = dialogs->deviceDialog();
    ASSERT_TRUE(d);
    // One table and one template button: the panel's own.
    EXPECT_EQ(d->findChildren<QTableWidget *>(QStringLiteral("baseCamTable")).size(), 1);
    EXPECT_EQ(d->findChildren<QPushButton *>(QStringLiteral("tplDispatchBtn")).size(), 1);
    // The panel comes from the hook in SetUp; finding exactly one shows that the dialog brings no
    // second panel of its own.
    const auto panels = d->findChildren<BaseCameraPanel *>();
    ASSERT_EQ(panels.size(), 1);
    BaseCameraPanel *panel = panels[0];
    EXPECT_TRUE(panel->isVisibleTo(d));

    const auto cameras = fake->state().baseCameras;
    ASSERT_GE(cameras.size(), 2u);
    // The rows arrive from the center after the dialog has opened, so reading the table at once
    // could find it empty.
    ASSERT_TRUE(waitUntil([&] { return panel->rows().size() == cameras.size(); }));
    for (std::size_t i = 0; i < cameras.size(); ++i)
        EXPECT_EQ(panel->table()->item(int(i), 2)->text().toStdString(), cameras[i].device.ip());

    // Column 5 holds the edit button of a row. The second row is used because a dialog that took
    // the first camera whatever the row would pass with the first.
    auto *edit = qobject_cast<QPushButton *>(panel->table()->cellWidget(1, 5));
    ASSERT_TRUE(edit);
    edit->click();
    ASSERT_TRUE(dialogs->cameraIpDialog());
    EXPECT_EQ(dialogs->cameraIpForm()->ipEdit->text().toStdString(), cameras[1].device.ip());

    d->findChild<QPushButton *>(QStringLiteral("tplDispatchBtn"))->click();
    EXPECT_TRUE(dialogs->cameraTemplateDialog());
}

// With the longest texts of the shipped languages the dialog, at the width it opens with, keeps every field and button
// in view: its rows of buttons wrap instead of pushing the port field and "Connect" past the edge.
TEST_F(DialogFixture, DeviceDialogKeepsEveryButtonInViewAtItsOpeningWidth) {
    ASSERT_TRUE(connect());
    dialogs->openDeviceConnect();
    QDialog *d = dialogs->deviceDialog();
    ASSERT_TRUE(d);
    // Each pair is a button's object name and its English label. A button renamed in the dialog
    // stops the test with that name instead of going unmeasured.
    const std::pair<const char *, const char *> english[] = {
        {"broadcastBtn", "Broadcast search"},          {"shutdownCenterBtn", "Shut down center directly"},
        {"restartCenterBtn", "Restart current center"}, {"disconnectBtn", "Disconnect"},
        {"connectBtn", "Connect"},                     {"addBaseBtn", "Add real camera"},
        {"replaceBaseBtn", "Replace real camera"},     {"deleteBaseBtn", "Remove real camera"},
        {"tplDispatchBtn", "Dispatch base camera template"}, {"refreshBaseBtn", "Refresh status"},
        {"searchBaseBtn", "Search base cameras"},
    };
    for (const auto &[name, text] : english) {
        auto *button = d->findChild<QPushButton *>(QLatin1String(name));
        ASSERT_NE(button, nullptr) << name;
        button->setText(QString::fromLatin1(text));
    }
    // The padding the program's theme gives every button of a feature dialog.
    d->setStyleSheet(QStringLiteral("QPushButton { padding: 6px 12px; min-height: 18px; }"));
    // The layout gives widgets their sizes when the dialog is shown, after the new texts and
    // padding are in place; measuring earlier would use old sizes.
    d->show();
    auto *body = d->findChild<QScrollArea *>(QStringLiteral("deviceBodyScroll"));
    ASSERT_NE(body, nullptr);
    // Waits until the body is no wider than the visible part of its scroll area, that is, until
    // nothing has to be reached by scrolling sideways.
    ASSERT_TRUE(waitUntil([&] { return body->widget()->width() <= body->viewport()->width(); }))
        << body->widget()->width() << " in " << body->viewport()->width() << " of a dialog " << d->width() << " wide";
    // The rows wrap: the body could narrow to well under the dialog's width and still cut nothing.
    EXPECT_LE(body->widget()->minimumSizeHint().width(), d->width() * 2 / 3);
    const QRect view = body->viewport()->rect();
    // The port field is added by hand because the list of labels names buttons alone.
    QList<QWidget *> fields{dialogs->deviceForm()->portSpin};
    for (const auto &[name, text] : english) fields << d->findChild<QPushButton *>(QLatin1String(name));
    for (QWidget *field : fields) {
        // A button hidden in the present state has no place in the layout to measure.
        if (!field->isVisibleTo(d)) continue;
        // The field's corner is mapped to the viewport, so that it and the visible rectangle are
        // in the same coordinates.
        const QRect at(field->mapTo(body->viewport(), QPoint(0, 0)), field->size());
        // Only the right edge counts, since the body may scroll up and down.
        EXPECT_LE(at.right(), view.right()) << field->objectName().toStdString();
        // A field inside the edge could still be squeezed, so it must also be as wide as its text
        // asks for.
        EXPECT_GE(field->width(), field->sizeHint().width()) << field->objectName().toStdString();
    }
}

TEST_F(DialogFixture, DeviceDialogOpensOnceWithTheConnectionAndTheSavedDiscoverySettings) {
    ASSERT_TRUE(connect());
    // Saved before the dialog opens, as opening is when the fields take their values from the
    // settings.
    QSettings().setValue(QStringLiteral("discovery/address"), QStringLiteral("10.0.0.255"));
    QSettings().setValue(QStringLiteral("discovery/port"), 50062);
    dialogs->openDeviceConnect();
    QDialog *d = dialogs->deviceDialog();
    ASSERT_TRUE(d);
    // A second opening has to bring back the dialog that is there; two would give two forms for
    // one connection.
    dialogs->openDeviceConnect();
    EXPECT_EQ(window.findChildren<QDialog *>().size(), 1);
    const DeviceDialogForm &f = *dialogs->deviceForm();
    EXPECT_EQ(f.centerStatus->text(), QStringLiteral("状态：已连接 127.0.0.1:%1").arg(fake->port()));
    EXPECT_EQ(f.portSpin->value(), fake->port());
    EXPECT_EQ(f.discAddrEdit->text(), "10.0.0.255");
    EXPECT_EQ(f.discPortSpin->value(), 50062);
    // isVisibleTo tells whether the button would show along with the dialog, so the answer does
    // not depend on the dialog being on screen.
    EXPECT_TRUE(f.shutdownCenterBtn->isVisibleTo(d));
    EXPECT_FALSE(f.advPanel->isVisibleTo(d));
    f.advToggle->click();
    EXPECT_TRUE(f.advPanel->isVisibleTo(d));
    f.advToggle->click();
    EXPECT_FALSE(f.advPanel->isVisibleTo(d));

    // A center found without a port fills in the default one; the connected center's row says so.
    gt::CenterInfo a{"a", 1, "10.0.0.7", 0, "1", 0};
    // This entry has the address and port of the center in use, by which its row is recognised as
    // the connected one.
    gt::CenterInfo b{"b", 0, "127.0.0.1", fake->port(), "2", 0};
    // The rows keep the order given here: row 0 is the connected center and row 1 is the one with
    // port 0, whose selection fills in 50051.
    dialogs->onCentersDiscovered({b, a});
    EXPECT_EQ(f.centerTable->item(0, 0)->text(), "已连接");
    f.centerTable->selectRow(1);
    EXPECT_EQ(f.hostEdit->text(), "10.0.0.7");
    EXPECT_EQ(f.portSpin->value(), 50051);
    EXPECT_FALSE(f.discoveryResult->isVisibleTo(d));
    // An empty result is a valid outcome: it hides the table and puts the advice into the dialog.
    dialogs->onCentersDiscovered({});
    EXPECT_EQ(count("[WARN] 未搜索到中台"), 1);
    EXPECT_FALSE(f.centerTable->isVisibleTo(d));
    // Said in the dialog too, not only in the footer; a search that finds one takes it back.
    EXPECT_TRUE(f.discoveryResult->isVisibleTo(d));
    EXPECT_EQ(f.discoveryResult->text(), QStringLiteral("未搜索到中台，请检查广播地址和端口，或手动填写 IP/端口"));
    dialogs->onCentersDiscovered({a});
    EXPECT_FALSE(f.discoveryResult->isVisibleTo(d));

    d->close();
    // The dialog goes away some time after close(). From here on f belongs to the closed dialog
    // and must not be used; the next form is fetched through deviceForm().
    ASSERT_TRUE(waitUntil([&] { return !dialogs->deviceDialog(); }));
    dialogs->onCentersDiscovered({a}); // a late result touches nothing
    level = 1;
    dialogs->openDeviceConnect();
    // The button was visible at level 3 above; the level is read again at this opening.
    EXPECT_FALSE(dialogs->deviceForm()->shutdownCenterBtn->isVisibleTo(dialogs->deviceDialog()));
}

// Return in the port field (or the address field) connects to the typed center, the dialog's main action; it never
// starts a broadcast search.
TEST_F(DialogFixture, ReturnInTheAddressFieldsConnectsAndSearchesNothing) {
    dialogs->openDeviceConnect();
    QDialog *d = dialogs->deviceDialog();
    ASSERT_TRUE(d);
    const DeviceDialogForm &f = *dialogs->deviceForm();
    // Key presses depend on the focus, which a field can take only in an active window.
    d->activateWindow();
    // The casts give both fields one type, which a braced list in a range loop needs.
    for (QWidget *field : {static_cast<QWidget *>(f.portSpin), static_cast<QWidget *>(f.hostEdit)}) {
        // The first round leaves a connection behind. Without cutting it the second field would
        // pass even if its Return key did nothing.
        if (connection->centerConnected) connection->disconnectCenter();
        ASSERT_TRUE(waitUntil([&] { return !connection->centerConnected && !connection->centerConnecting; }));
        f.hostEdit->setText(QStringLiteral("127.0.0.1"));
        f.portSpin->setValue(fake->port());
        field->setFocus();
        QTest::keyClick(field, Qt::Key_Return);
        EXPECT_TRUE(waitUntil([&] { return connection->centerConnected; })) << field->objectName().toStdString();
    }
    // A search would have logged this line, so zero shows that Return did not press the search
    // button.
    EXPECT_EQ(count("[INFO] 正在广播搜索中台"), 0);
    EXPECT_TRUE(d->isVisible()) << "Return connects; it does not close the dialog";
}

TEST_F(DialogFixture, SearchTableFollowsTheConnection) {
    ASSERT_TRUE(connect());
    dialogs->openDeviceConnect();
    const DeviceDialogForm &f = *dialogs->deviceForm();
    const quint16 port = quint16(fake->port());
    dialogs->onCentersDiscovered({gt::CenterInfo{"b", 0, "127.0.0.1", port, "2", 0}});
    ASSERT_EQ(f.centerTable->item(0, 0)->text(), "已连接");
    // Stopping the center is not enough for the test; the connect attempt that follows makes the
    // client find out that it is gone.
    fake->stop();
    connection->connectCenter(QStringLiteral("127.0.0.1"), port, QString());
    ASSERT_TRUE(waitUntil([&] { return !connection->centerConnecting && !connection->centerConnected; }));
    // The row stays in the table, but its state goes from connected back to merely found.
    EXPECT_TRUE(waitUntil([&] { return f.centerTable->item(0, 0)->text() == "发现"; }));
    // The state, then why, as a sentence of its own.
    const QString said = f.centerStatus->text();
    // The prefix has 7 characters, so a size above 8 means that at least two more follow as the
    // reason.
    EXPECT_TRUE(said.startsWith(QStringLiteral("状态：未连接。")) && said.size() > 8) << said.toStdString();
}

TEST_F(DialogFixture, ConfigurationShownWithoutHiddenKeysAndAppliedWithTheName) {
    // Of these five keys the editor shows grpc_bind alone. The camera name moves to its own field,
    // and the other three are held back.
    fake->editState([](rq6test::FakeCenterState &s) {
        s.groups[0].info.set_config_json(
            R"({"camera_id":"x","camera_name":"入口","grpc_bind":"0.0.0.0:1","alg_params":{},"work_dir":"/srv"})");
    });
    ASSERT_TRUE(connect());
    // Shortens the time the apply button stays locked, so the wait for it further down is brief.
    dialogs->vcamBusyMs = 50;
    dialogs->openVcamConfigDialog(QString::fromStdString(groupId()));
    const VcamConfigForm &f = *dialogs->vcamConfigForm();
    // The configuration is fetched from the center, so the editor is empty at first.
    ASSERT_TRUE(waitUntil([&] { return !f.vcJsonEdit->toPlainText().isEmpty(); }));
    EXPECT_EQ(f.vcDisplayNameEdit->text(), "入口");
    // Parsed before comparing, so spacing and the order of keys do not matter.
    EXPECT_EQ(json::parse(f.vcJsonEdit->toPlainText().toStdString()), json::parse(R"({"grpc_bind":"0.0.0.0:1"})"));

    const std::string update = FakeCenter::centerMethod("UpdateVirtualCamera");
    // Names the center cannot store and documents that are no object send nothing.
    for (const char *name : {"a/b", " "}) {
        const_cast<QLineEdit *>(f.vcDisplayNameEdit)->setText(QString::fromUtf8(name));
        dialogs->onApplyVcamConfigClicked();
    }
    const_cast<QLineEdit *>(f.vcDisplayNameEdit)->setText(QStringLiteral("入口"));
    const_cast<QPlainTextEdit *>(f.vcJsonEdit)->setPlainText(QStringLiteral("[1]"));
    dialogs->onApplyVcamConfigClicked();
    // One warning for each refused attempt: the name "a/b", the blank name, and the document
    // "[1]", which is an array.
    EXPECT_EQ(count("[WARN]"), 3);
    // Input is checked before the question, so nobody is asked to confirm something that cannot be
    // sent.
    EXPECT_TRUE(questions.isEmpty());

    // Adds a key that the editor does not accept. It is left out of the request with a warning,
    // while the rest is still applied.
    const_cast<QPlainTextEdit *>(f.vcJsonEdit)->setPlainText(QStringLiteral(R"({"grpc_bind":"0.0.0.0:1","log_dir":"/x"})"));
    dialogs->onApplyVcamConfigClicked();
    ASSERT_TRUE(waitUntil([&] { return refreshes == 1; }));
    EXPECT_EQ(questions, QStringList{"虚拟相机重开"});
    const auto calls = fake->calls(update);
    // The three refused attempts have sent nothing, so this is the first and only call.
    ASSERT_EQ(calls.size(), 1u);
    const auto request = calls[0].request<algPlatformGrpc::UpdateVirtualCameraRequest>();
    // The name field is written back into the document as camera_name before it is sent.
    EXPECT_EQ(json::parse(request.config_json()), json::parse(R"({"camera_name":"入口","grpc_bind":"0.0.0.0:1"})"));
    EXPECT_EQ(count("[WARN] 配置键 log_dir"), 1);
    EXPECT_EQ(count("[INFO] 虚拟相机「入口」已重开"), 1);
    ASSERT_TRUE(waitUntil([&] { return f.applyBtn->isEnabled(); }));

    dialogs->deployVcamConfig(QString()); // restart only: an empty document
    ASSERT_TRUE(waitUntil([&] { return refreshes == 2; }));
    // The empty document goes out as it is, without a camera_name added.
    EXPECT_TRUE(fake->calls(update).back().request<algPlatformGrpc::UpdateVirtualCameraRequest>().config_json().empty());
}

TEST_F(DialogFixture, AddressChangeModesAndTheRightDeviceOfTwoAtOneAddress) {
    // Two devices answer at one address; the change must reach the one whose row was edited.
    fake->editState([](rq6test::FakeCenterState &s) {
        // After this the address no longer tells the two devices apart, so the change has to find
        // its target by the identity fields.
        for (auto &d : s.foundDevices) {
            d.set_ip("192.168.1.50");
            d.set_ip_change_allowed(true);
        }
    });
    ASSERT_TRUE(connect());
    const auto devices = fake->state().foundDevices;
    // The row being edited: the identity of the second device with the address that both share.
    // Choosing the second makes a lookup that stops at the first match fail.
    gt::DeviceInfo second;
    second.id = devices[1].id();
    second.serial = devices[1].serial();
    second.mac = devices[1].mac();
    second.handle = devices[1].handle();
    second.ip = "192.168.1.50";
    second.netmask = "255.255.255.0";
    second.gateway = "192.168.1.1";
    second.ip_change_allowed = true;

    const std::string method = FakeCenter::centerMethod("SetBaseCameraIp");
    // Pairs the status of a reply with the start of its log line and the role of the notice. Code
    // -8 stands for an address that was changed but not saved, so it warns instead of reporting an
    // error.
    struct Case {
        int code;
        const char *log;
        const char *role;
    } cases[] = {{0, "[INFO] 基础相机 IP 已修改为", "bannerOk"},
                 {-8, "[WARN] 基础相机 IP 已修改但配置保存失败", "bannerWarn"},
                 {13, "[ERR] 基础相机 IP 修改失败", "bannerWarn"}};
    int n = 0;
    for (const auto &c : cases) {
        fake->setReplyStatus(method, c.code, c.code ? "save failed" : "");
        dialogs->openCameraIpEditor(second);
        const CameraIpForm &f = *dialogs->cameraIpForm();
        // Gives .60, .61 and .62 in turn, so a round cannot pass on the address of the one before.
        const QString newIp = QStringLiteral("192.168.1.%1").arg(60 + n++);
        const_cast<QLineEdit *>(f.ipEdit)->setText(newIp);
        ASSERT_TRUE(f.applyBtn->isEnabled());
        dialogs->onApplyCameraIpClicked();
        ASSERT_TRUE(waitUntil([&] { return count(QString::fromUtf8(c.log)) == 1; })) << c.code;
        EXPECT_EQ(f.notice->property("role").toString(), c.role);
        // Once an outcome is in, the dialog is locked whatever the code, so the same change cannot
        // be sent twice from it.
        EXPECT_FALSE(f.applyBtn->isEnabled());
        EXPECT_TRUE(f.ipEdit->isReadOnly());
        const auto state = fake->state().foundDevices;
        EXPECT_EQ(state[0].ip(), "192.168.1.50"); // the other device is untouched
        // The fake center makes the change and then replies with the status that was set, so the
        // new address is there even for code 13.
        EXPECT_EQ(state[1].ip(), newIp.toStdString());
        // Puts back the shared address, because the next round again names .50 as the current one.
        fake->editState([](rq6test::FakeCenterState &s) { s.foundDevices[1].set_ip("192.168.1.50"); });
        dialogs->cameraIpDialog()->close();
        // Waits until the dialog is gone, so that the next round opens a new, unlocked one.
        ASSERT_TRUE(waitUntil([&] { return !dialogs->cameraIpDialog(); }));
    }
    const auto sent = fake->calls(method).back().request<algPlatformGrpc::SetBaseCameraIpRequest>();
    EXPECT_EQ(sent.device_id(), second.id);
    EXPECT_EQ(sent.current_ip(), "192.168.1.50");

    // Closed while the call runs: the outcome is still logged.
    fake->clearReplyEdits();
    // Holds the reply for 600 ms, so the dialog is closed before the outcome arrives.
    fake->injectFailure(method, {0, "", 600, false, 0, 1});
    dialogs->openCameraIpEditor(second);
    const_cast<QLineEdit *>(dialogs->cameraIpForm()->ipEdit)->setText(QStringLiteral("192.168.1.99"));
    dialogs->onApplyCameraIpClicked();
    dialogs->cameraIpDialog()->close();
    EXPECT_TRUE(waitUntil([&] { return count("[INFO] 基础相机 IP 已修改为 192.168.1.99") == 1; }));

    level = 2; // below super administrator: no dialog at all
    dialogs->openCameraIpEditor(second);
    EXPECT_FALSE(dialogs->cameraIpDialog());
}

TEST_F(DialogFixture, TemplateDispatchSendsOneEntryPerCheckedTargetAsTyped) {
    SdkPreset p;
    p.name = "k";
    // The parameters are JSON held as a string inside JSON. The dialog unpacks the inner text
    // {"exposure":5} into the editor and takes the reset box from the flag beside it.
    p.json = R"({"base_params":[{"reset":false,"param_json":"{\"exposure\":5}"}]})";
    presets = {p};
    ASSERT_TRUE(connect());
    // Shortens the lock on the dispatch button after a send, which the test waits out below.
    dialogs->templateCooldownMs = 100;
    dialogs->openCameraTemplateDialog();
    const CameraTemplateForm &f = *dialogs->cameraTemplateForm();
    EXPECT_FALSE(f.tplResetCheck->isChecked());
    EXPECT_EQ(json::parse(f.tplJsonEdit->toPlainText().toStdString()), json::parse(R"({"exposure":5})"));
    ASSERT_TRUE(waitUntil([&] { return f.tplTargetList->count() == 2; }));
    EXPECT_EQ(count("[INFO] 已拉取目标基础相机 2 台"), 1);
    // One target of two stays checked, so the request must hold one entry, for the second camera.
    f.tplTargetList->item(0)->setCheckState(Qt::Unchecked);
    dialogs->fetchTemplateTargets(); // a refresh keeps the unchecked state
    // Waits for the second such line, as the first one comes from the fetch at opening.
    ASSERT_TRUE(waitUntil([&] { return count("[INFO] 已拉取目标基础相机 2 台") == 2; }));
    EXPECT_EQ(f.tplTargetList->item(0)->checkState(), Qt::Unchecked);

    // An array with blanks around it: the text is trimmed at both ends but otherwise sent as
    // typed, with the inner space kept, and it need not be an object.
    const QString typed = QStringLiteral(" [1, 2] ");
    const_cast<QPlainTextEdit *>(f.tplJsonEdit)->setPlainText(typed);
    dialogs->onDispatchBaseTemplateClicked();
    EXPECT_FALSE(f.tplDispatchBtn->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return count("[INFO] 基础相机模板下发成功(1 台)") == 1; }));
    const auto calls = fake->calls(FakeCenter::centerMethod("SetBaseCameraParams"));
    ASSERT_EQ(calls.size(), 1u);
    const auto req = calls[0].request<algPlatformGrpc::BaseCameraParamsRequest>();
    ASSERT_EQ(req.base_params_size(), 1);
    EXPECT_EQ(req.base_params(0).param_json(), "[1, 2]");
    EXPECT_FALSE(req.base_params(0).reset());
    // The list item keeps the camera id in the role after Qt::UserRole, apart from the text it
    // displays.
    EXPECT_EQ(req.base_params(0).camera_id(), f.tplTargetList->item(1)->data(Qt::UserRole + 1).toString().toStdString());
    EXPECT_TRUE(waitUntil([&] { return f.tplDispatchBtn->isEnabled(); })); // the cool-down ends

    // Setting a document with this key checks the reset box by itself, which had been unchecked
    // since the preset was loaded.
    const_cast<QPlainTextEdit *>(f.tplJsonEdit)->setPlainText(QStringLiteral(R"({"qds":{}})"));
    EXPECT_TRUE(f.tplResetCheck->isChecked());

    // A failed fetch is an error, not an empty center: the list stays.
    fake->injectFailure(FakeCenter::centerMethod("GetBaseCameraStatus"), {14, "down", 0, false, 0, 1});
    dialogs->fetchTemplateTargets();
    ASSERT_TRUE(waitUntil([&] { return count("[ERR] 拉取目标基础相机失败") == 1; }));
    // Emptying the list on an error would also lose which targets the user had unchecked.
    EXPECT_EQ(f.tplTargetList->count(), 2);
    EXPECT_EQ(count("[INFO] 已拉取目标基础相机 0 台"), 0);

    level = 1;
    dialogs->onDispatchBaseTemplateClicked();
    // The level is checked again at dispatch, so a dialog opened at a higher level sends nothing
    // after the level drops; the count stays at the one earlier call.
    EXPECT_EQ(fake->calls(FakeCenter::centerMethod("SetBaseCameraParams")).size(), 1u);
    dialogs->cameraTemplateDialog()->close();
    ASSERT_TRUE(waitUntil([&] { return !dialogs->cameraTemplateDialog(); }));
    dialogs->openCameraTemplateDialog();
    // At level 1 the dialog is not opened at all.
    EXPECT_FALSE(dialogs->cameraTemplateDialog());
}

TEST_F(DialogFixture, NoPresetsGiveTheEmptyTemplate) {
    dialogs->openCameraTemplateDialog();
    const CameraTemplateForm &f = *dialogs->cameraTemplateForm();
    // The single entry is a placeholder text, not a preset that could be chosen.
    EXPECT_EQ(f.tplPresetCombo->count(), 1);
    EXPECT_EQ(f.tplPresetCombo->itemText(0), "无可用模板");
    EXPECT_EQ(f.tplJsonEdit->toPlainText(), "{}");
    // This test makes no connection, so there is nothing to dispatch to and the button starts out
    // disabled.
    EXPECT_FALSE(f.tplDispatchBtn->isEnabled()); // not connected at open
}
