/*
 * Takes a VirtualCameraCreateDialog through its steps against a fake center: load the registered
 * cameras, search the network, register the ticked cameras that are new, then create a group from
 * the camera ids. The group request comes last, so a test proves that an earlier step stopped the
 * job by finding no CreateVirtualCamera call. Inputs are set through child widgets found by object
 * name, and results are read from the requests the fake recorded, the status label and the
 * dialog's signals. Rows must be loaded before anything can be ticked, which is why most tests
 * begin with openLoaded.
 */
#include "LiveTestSupport.h"

#include "devices/VirtualCameraCreateDialog.h"
#include "msg.pb.h"
#include "support/FakeCenter.h"
#include "support/FakeCenterState.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

using namespace rq6ui;
using rq6test::FakeCenter;

namespace {

const std::string kCreateGroup = FakeCenter::centerMethod("CreateVirtualCamera");
const std::string kRegister = FakeCenter::centerMethod("CreateBaseCamera");

// A creation dialog on a fake center of one group with one registered camera (cam_0) and three cameras on the
// network. The dialog is given no host, so it works on 127.0.0.1, where the fake listens.
struct CreateFixture : ::testing::Test {
    FakeCenter center;
    QPointer<VirtualCameraCreateDialog> dialog;

    void SetUp() override { ASSERT_TRUE(center.start()); }
    void TearDown() override { delete dialog.data(); }

    // Returns while the first load may still be running. The pointer is simply overwritten, so a
    // test that opens several dialogs deletes each one before the next.
    VirtualCameraCreateDialog &open() {
        dialog = new VirtualCameraCreateDialog(QString(), quint16(center.port()), {});
        return *dialog;
    }
    // Uses EXPECT because the fatal ASSERT macros of GoogleTest only compile in functions that
    // return void.
    VirtualCameraCreateDialog &openLoaded() {
        open();
        EXPECT_TRUE(waitUntil([&] { return !dialog->rows().empty() && !dialog->isBusy(); }));
        return *dialog;
    }
    // Four rows are the registered camera plus the three on the network.
    void search() {
        dialog->searchNetwork();
        EXPECT_TRUE(waitUntil([&] { return dialog->rows().size() == 4 && !dialog->isBusy(); }));
    }
    QString status() const { return dialog->findChild<QLabel *>(QStringLiteral("statusLabel"))->text(); }
    // Walks only the rows now in the table, so a row hidden by the filter is not reached. The
    // match is by prefix: K_SERIES-0 picks the registered camera and leaves K_SERIES-101 alone.
    void tick(const QString &nameStart) {
        QTableWidget *t = dialog->table();
        for (int r = 0; r < t->rowCount(); ++r)
            if (t->item(r, 1)->text().startsWith(nameStart)) t->item(r, 0)->setCheckState(Qt::Checked);
    }
    // Looks the entry up by the type stored in it, not by its position in the box.
    void setAlgorithm(int type) {
        auto *combo = dialog->findChild<QComboBox *>(QStringLiteral("algorithmComboBox"));
        combo->setCurrentIndex(combo->findData(type));
    }
    // Reads the first group request and at(0) needs one to exist, so call it only after the
    // created signal has arrived.
    std::vector<std::string> sentIds() const {
        const auto r = center.calls(kCreateGroup).at(0).request<algPlatformGrpc::CreateVirtualCameraRequest>();
        return {r.base_camera_ids().begin(), r.base_camera_ids().end()};
    }
};

} // namespace

TEST_F(CreateFixture, LoadFillsManagedRowsAndDefaultsThatAvoidTheGroups) {
    // Set before the dialog opens, since the defaults are worked out from what the load reads. The
    // name is in capitals while the suggestion is in small letters, so virt_2 shows number 1
    // passed over whatever the case.
    center.editState([](rq6test::FakeCenterState &s) { s.groups[0].info.set_display_name("VIRT_1"); });
    VirtualCameraCreateDialog &d = openLoaded();
    EXPECT_EQ(d.findChild<QLineEdit *>(QStringLiteral("centerHostEdit"))->text(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(d.findChild<QLineEdit *>(QStringLiteral("virtualCameraNameEdit"))->text(), QStringLiteral("virt_2"));
    EXPECT_EQ(status(), QStringLiteral("已读取基础相机 1 台；默认名称和端口已避开现有相机组"));
    ASSERT_EQ(d.table()->rowCount(), 1);
    EXPECT_EQ(d.table()->item(0, 4)->text(), QStringLiteral("running"));
}

TEST_F(CreateFixture, CreationSendsTheConfigurationByteForByte) {
    VirtualCameraCreateDialog &d = openLoaded();
    // The spy is attached before the click so that the signal cannot be missed.
    QSignalSpy created(&d, &VirtualCameraCreateDialog::virtualCameraCreated);
    tick(QStringLiteral("K_SERIES-0"));
    d.findChild<QLineEdit *>(QStringLiteral("virtualCameraNameEdit"))->setText(QStringLiteral("virt_2"));
    // Port 0 leaves no port key in the JSON expected below.
    d.findChild<QSpinBox *>(QStringLiteral("virtualCameraPortSpinBox"))->setValue(0);
    setAlgorithm(5);
    d.onCreateClicked();
    ASSERT_TRUE(waitUntil([&] { return created.count() == 1; }));
    const auto request = center.calls(kCreateGroup).at(0).request<algPlatformGrpc::CreateVirtualCameraRequest>();
    // Compares the whole text, so key order and the absence of spaces count too: the keys stand in
    // alphabetical order at both levels. The two raw strings are joined by the compiler into one.
    EXPECT_EQ(request.config_json(), R"({"alg_params":[{"detection_interval_ms":1000,"enabled":true,)"
                                     R"("name":"Tallyform","trigger_only":false,"type":5}],"camera_name":"virt_2"})");
    EXPECT_EQ(sentIds(), std::vector<std::string>{"cam_0"});
    EXPECT_EQ(created.at(0).at(1).toString(), QStringLiteral("virt_2"));
    EXPECT_EQ(created.at(0).at(2).toInt(), 5);
}

TEST_F(CreateFixture, ARegistrationReplyInAnotherOrderIsPairedAndHiddenTickedRowsAreSent) {
    // Turns the reply round: devices sent as 1, 2, 3 come back as cam_3, cam_2, cam_1. Pairing by
    // position would give the first device the id of the third.
    center.setReplyEditor(kRegister, [](google::protobuf::Message &m) {
        auto &reply = static_cast<algPlatformGrpc::CreateBaseCameraResponse &>(m);
        std::reverse(reply.mutable_cameras()->begin(), reply.mutable_cameras()->end());
    });
    VirtualCameraCreateDialog &d = openLoaded();
    search();
    EXPECT_EQ(d.table()->item(1, 4)->text(), QStringLiteral("未连接（待注册）"));
    // The filter leaves one of four rows in the table, yet all four cameras have to be sent.
    d.findChild<QLineEdit *>(QStringLiteral("baseCameraFilterEdit"))->setText(QStringLiteral("V_SERIES"));
    ASSERT_EQ(d.table()->rowCount(), 1);
    d.toggleSelectAll(); // ticks the hidden rows as well
    QSignalSpy created(&d, &VirtualCameraCreateDialog::virtualCameraCreated);
    d.onCreateClicked();
    ASSERT_TRUE(waitUntil([&] { return created.count() == 1; }));

    // The center numbers new cameras in request order; each device must get its own back.
    const auto registered = center.calls(kRegister).at(0).request<algPlatformGrpc::CreateBaseCameraRequest>();
    ASSERT_EQ(registered.cameras_size(), 3);
    // cam_0 was registered already, so it is missing from the registration request but leads the
    // group's ids. Pairing by position would have produced cam_0, cam_3, cam_2, cam_1.
    std::vector<std::string> expected = {"cam_0"};
    for (int i = 0; i < 3; ++i) expected.push_back("cam_" + std::to_string(i + 1));
    EXPECT_EQ(sentIds(), expected);
    // Entry 0 is cam_0, so the new cameras start at i + 1. This ties each new entry to the device
    // address that was sent for it.
    const auto state = center.state();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(state.baseCameras[std::size_t(i + 1)].device.ip(), registered.cameras(i).ip());
}

TEST_F(CreateFixture, AnIdentityMismatchCreatesNoGroupAndReportsTheRegisteredCount) {
    center.setReplyEditor(kRegister, [](google::protobuf::Message &m) {
        auto &reply = static_cast<algPlatformGrpc::CreateBaseCameraResponse &>(m);
        // Both returned cameras claim to be the first device.
        auto copy = reply.cameras(0);
        // The ids stay different, so the only thing wrong with the reply is that two entries
        // describe one device.
        copy.set_camera_id(reply.cameras(1).camera_id());
        *reply.mutable_cameras(1) = copy;
    });
    VirtualCameraCreateDialog &d = openLoaded();
    search();
    tick(QStringLiteral("K_SERIES-101"));
    tick(QStringLiteral("V_SERIES-102"));
    QSignalSpy registered(&d, &VirtualCameraCreateDialog::baseCamerasCreated);
    d.onCreateClicked();
    ASSERT_TRUE(waitUntil([&] { return registered.count() == 1; }));
    // The center did register both cameras, so the count is reported although no group follows.
    EXPECT_EQ(registered.at(0).at(0).toInt(), 2);
    EXPECT_TRUE(status().startsWith(QStringLiteral("创建相机组失败: 基础相机注册结果与所选设备不一致（192.168.1.10")))
        << status().toStdString();
    EXPECT_EQ(center.callCount(kCreateGroup), 0);
    EXPECT_EQ(d.result(), 0); // not accepted: it stays open with its inputs
}

TEST_F(CreateFixture, RequestChecksShowWhyNothingIsSent) {
    VirtualCameraCreateDialog &d = openLoaded();
    auto *name = d.findChild<QLineEdit *>(QStringLiteral("virtualCameraNameEdit"));
    struct Case {
        QString name;
        bool tickFirst;
        QString status;
    };
    // Each case spoils one input and keeps the other valid, so the status can only come from the
    // check meant.
    const Case cases[] = {
        {QStringLiteral("a/b"), true, QStringLiteral("相机组名称不能包含路径分隔符、控制字符或 : * ? \" < > |")},
        {QStringLiteral("ok"), false, QStringLiteral("请至少勾选一台真实相机")},
    };
    for (const Case &c : cases) {
        name->setText(c.name);
        d.table()->item(0, 0)->setCheckState(c.tickFirst ? Qt::Checked : Qt::Unchecked);
        d.onCreateClicked();
        // Read right after the click without waiting, because these checks finish before any job
        // starts.
        EXPECT_EQ(status(), c.status);
    }
    EXPECT_EQ(center.callCount(kCreateGroup), 0);
    // The center's English message is matched whatever its case and outer spaces, and the name is
    // carried over into the translated text.
    EXPECT_EQ(VirtualCameraCreateDialog::createErrorText(" Virtual Camera Name Already Exists: dock "),
              QStringLiteral("相机组名称已存在: dock"));
}

// The call under test is held for 3000 ms while deleting the dialog must take less than 1000, so a
// destructor that waited for the reply would fail.
TEST_F(CreateFixture, ClosingDuringAnyJobReturnsAtOnceAndSendsNoGroup) {
    struct Case {
        const char *method;
        std::function<void(CreateFixture &)> start;
    };
    // Each start function leaves the dialog with the named call under way. Only that method is
    // held, so the steps before it finish normally.
    const Case cases[] = {
        {"GetBaseCameraStatus", [](CreateFixture &f) { f.open(); }},
        {"SearchBaseCameras", [](CreateFixture &f) { f.openLoaded(); f.dialog->searchNetwork(); }},
        {"CreateBaseCamera",
         [](CreateFixture &f) {
             f.openLoaded();
             f.search();
             f.tick(QStringLiteral("K_SERIES-101"));
             f.dialog->onCreateClicked();
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.method);
        // Calls from the previous round would otherwise satisfy the wait for this one at once.
        center.clearCalls();
        center.injectFailure(FakeCenter::centerMethod(c.method), {0, "", 3000, false, 0, -1});
        c.start(*this);
        ASSERT_TRUE(waitUntil([&] { return center.callCount(FakeCenter::centerMethod(c.method)) >= 1; }));
        QElapsedTimer timer;
        timer.start();
        delete dialog.data();
        EXPECT_LT(timer.elapsed(), 1000);
        waitUntil([] { return false; }, 50); // a closure posted by the job would run here, on a dead dialog
        EXPECT_EQ(center.callCount(kCreateGroup), 0);
        // Needed before the next round: a hold left on GetBaseCameraStatus would also stall the
        // load in openLoaded.
        center.clearFailures();
    }
}

// A name the user typed is not closed away unasked: Cancel, Escape and the close button ask, and keeping it (the
// default) leaves the dialog open. The default name asks nothing.
TEST_F(CreateFixture, ClosingOverATypedNameAsksAndKeepsTheDialogByDefault) {
    for (const bool typed : {false, true})
        for (const bool closeAnyway : {false, true}) {
            SCOPED_TRACE(std::string(typed ? "typed" : "default") + (closeAnyway ? ", close" : ", keep"));
            VirtualCameraCreateDialog &d = openLoaded();
            int asked = 0;
            // The hook captures locals of this loop pass by reference, so the dialog has to be
            // deleted before the pass ends, as it is below.
            d.confirmDiscardName = [&](QWidget *, const QString &, const QString &text) {
                ++asked;
                EXPECT_TRUE(text.contains(QStringLiteral("VIRT_X")));
                return closeAnyway;
            };
            // The dialog must be shown first, or the later isVisible check would be false in every
            // case.
            d.show();
            auto *name = d.findChild<QLineEdit *>(QStringLiteral("virtualCameraNameEdit"));
            if (typed) {
                name->selectAll();
                // Key events count as the user's edit, while setText leaves a QLineEdit
                // unmodified. Selecting all first makes the typed name replace the default instead
                // of extending it.
                QTest::keyClicks(name, QStringLiteral("VIRT_X"));
            }
            QTest::keyClick(&d, Qt::Key_Escape);
            EXPECT_EQ(asked, typed ? 1 : 0);
            // Only a typed name together with the answer to keep it leaves the dialog on screen.
            EXPECT_EQ(d.isVisible(), typed && !closeAnyway);
            delete dialog.data();
        }
}
