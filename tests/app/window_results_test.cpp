// Results, run state, footer, health and the camera-group list as the window applies them, offscreen.
#include "WindowTestEnvironment.h"

#include "app/Rq6MainWindow.h"
#include "app/Rq6MainWindowForm.h"
#include "app/i18n/LanguageManager.h"
#include "devices/CameraCards.h"
#include "live/LiveConnection.h"
#include "live/LiveViewState.h"
#include "live/ResultsState.h"
#include "pages/docking/BerthwiseTexts.h"
#include "pages/docking/Rq6BerthwiseMonitor.h"

#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QTime>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>

#include <functional>

#include <gtest/gtest.h>

using namespace rq6ui;
namespace gt = algPlatform::GrpcTypes;

namespace {

// Expected texts go through the same lookup as the window's own, so the checks hold in whichever
// language is active. Placeholders such as %n come back unfilled, and the tests replace them
// themselves.
QString tr(const char *source) {
    return LanguageManager::translate(QString::fromUtf8(source));
}

// The id doubles as the display name, and each base camera gets nothing but its id, which is what
// the health tests use to say which camera of which group is down.
gt::VirtualCameraInfo groupOf(const std::string &id, std::vector<std::string> cameraIds) {
    gt::VirtualCameraInfo g;
    g.camera_id = id;
    g.display_name = id;
    for (const std::string &c : cameraIds) {
        gt::DeviceInfo d;
        d.id = c;
        g.base_cameras.push_back(d);
    }
    return g;
}

gt::BaseCameraStatus baseStatus(const std::string &id, int state, const std::string &text = {}) {
    gt::BaseCameraStatus s;
    s.camera_id = id;
    s.state = state;
    s.state_text = text;
    return s;
}

// A window whose connection reads as connected to group 0 of the local center, with `type` current.
struct ConnectedWindow {
    // The connection fields are written directly instead of being reached by connecting to a
    // center. The groups are filled in before refreshCameraList, because the camera cards are made
    // from them, and the algorithm is applied last, once group 0 is current.
    explicit ConnectedWindow(int type) {
        window = std::make_unique<Rq6MainWindow>();
        LiveConnection &c = window->liveConnection();
        c.centerConnected = true;
        c.cameraConnected = true;
        c.currentCenterKey = "local:50051";
        c.cameraGroups = {groupOf("A", {"a1", "a2"}), groupOf("B", {"b1"})};
        window->refreshCameraList();
        c.currentCameraGroupIndex = 0;
        window->applyAlgorithmType(type);
    }
    Ui::Rq6MainWindow &ui() { return *window->ui(); }
    // Hands a result straight to the window, past the stream. The type is not taken from the
    // current algorithm, so a test passes the one it built the window with.
    void show(int type, const std::string &json, int code = 0) {
        gt::AlgoResult r;
        r.algorithm_type = type;
        r.result_json = json;
        r.ret_code = code;
        window->displayAlgorithmResult(r);
    }
    std::unique_ptr<Rq6MainWindow> window;
};

TEST(WindowResults, DepalletizingResultsReachViewBannerAndAlarms) {
    ConnectedWindow w(1);
    // An empty list is still a result: the view states a count of 0 and the banner reads as
    // normal.
    w.show(1, R"({"results":[]})");
    EXPECT_EQ(w.ui().resultView->toPlainText(), tr("共 %n 个软包").replace("%n", "0"));
    EXPECT_EQ(w.ui().banner->text(), tr("运行正常"));
    // An alarm is added when the code changes to a failure, not for each failing result. The first
    // 7 adds a row, the second 7 repeats it and adds none, 0 ends the failure, and the last 7 adds
    // the second row.
    for (int code : {7, 7, 0, 7}) w.show(1, "{}", code);
    EXPECT_EQ(w.ui().alarmList->count(), 2);
    EXPECT_EQ(w.window->bannerOwner(), kBannerOwnerResults);

    // a selection forgets the alarm code: the same code alarms again for the new group
    w.window->selectCamera(1);
    // The test runs no center that could complete the connection of the newly selected group, so
    // the connected flag and the algorithm are set again by hand before the next result.
    w.window->liveConnection().cameraConnected = true;
    w.window->applyAlgorithmType(1);
    w.show(1, "{}", 7);
    EXPECT_EQ(w.ui().alarmList->count(), 3);
}

TEST(WindowResults, DockingResultsBecomeCardsBannerAndBadge) {
    ConnectedWindow w(3);
    auto *monitor = w.window->findChild<Rq6BerthwiseMonitor *>(QStringLiteral("berthwiseMonitor"));
    ASSERT_NE(monitor, nullptr);
    // isVisibleTo answers whether the widget would show if the window did, so the check works
    // although the window is not on the screen.
    EXPECT_TRUE(monitor->isVisibleTo(w.window.get()));
    EXPECT_FALSE(w.ui().resultView->isVisibleTo(w.window.get()));

    w.show(3, R"({"result":{"pallets":[{"instance_id":0,"ret_code":0,"camera_pose":{"x":1}},
                                      {"instance_id":1,"ret_code":-21,"error_str":"too far"}]}})");
    EXPECT_NE(w.window->findChild<QFrame *>(QStringLiteral("berthwiseResultCard_0")), nullptr);
    EXPECT_NE(w.window->findChild<QFrame *>(QStringLiteral("berthwiseResultCard_1")), nullptr);
    // One good pallet and one with code -21 give level 1 for the whole result. Both have a card,
    // named after the instance id, and the window's banner repeats the monitor's summary.
    EXPECT_EQ(monitor->statusLevel(), 1);
    EXPECT_EQ(w.ui().banner->text(), monitor->summaryText());

    // The badge explains the docking algorithm's own return code.
    w.window->resultsState().run.enabled[3] = true;
    gt::AlgorithmRuntimeStatus runtime;
    runtime.algorithm_type = 3;
    runtime.created = runtime.initialized = true;
    runtime.last_error_code = 4;
    runtime.last_error = "algorithm run failed";
    w.window->resultsState().algorithmRuntimeStatus[3] = runtime;
    w.window->updateAlgorithmStatusBadge();
    EXPECT_TRUE(w.ui().algoBadge->toolTip().contains(berthwiseAlgorithmCodeText(4))) << w.ui().algoBadge->toolTip().toStdString();

    w.window->applyAlgorithmType(1);
    EXPECT_FALSE(monitor->isVisibleTo(w.window.get()));
}

TEST(WindowResults, VolumeTableRowsAndColours) {
    ConnectedWindow w(6);
    // Region 1 has three boxes and region 2 has one, which makes 3 + 1 = 4 rows. The only box of
    // region 2 is therefore row 3, numbered from 1 again within its region.
    w.show(6, R"({"1":{"VX":[[0,0,0,1,2,3],[0,0,0,1,1,1],[0,0,0,2,2,2]]},"2":{"VX":[[0,0,0,5,5,5]]}})");
    QTableWidget *table = w.ui().volTable;
    ASSERT_EQ(table->rowCount(), 4);
    EXPECT_EQ(table->item(3, 0)->text(), tr("区域 %1 / #%2").replace("%1", "2").replace("%2", "1"));
    // The first box spans 1 by 2 by 3 from the origin, so its volume is 6. It is read as a number
    // from the item's data, which keeps the check apart from how the cell formats it.
    EXPECT_EQ(table->item(0, 4)->data(Qt::UserRole).toDouble(), 6.0);
    // Pixel (7, 7) is in the middle of the 14 by 14 icon, away from the edges, where smoothing
    // could change the colour.
    EXPECT_EQ(table->item(3, 0)->icon().pixmap(14, 14).toImage().pixelColor(7, 7), QColor("#FF2040"));
    // The first six characters come before the placeholders, so the comparison needs no filled-in
    // counts.
    EXPECT_TRUE(w.ui().banner->text().startsWith(tr("体积检测结果：区域 %1 个，物体 %2 个").left(6)));
}

TEST(WindowResults, ConnectionResetClearsTheViews) {
    ConnectedWindow w(1);
    w.show(1, R"({"results":[]})");
    // Only the flags change here; the views follow when refreshConnectionState reads them. It also
    // sets the algorithm back to 0, so a later connection does not start with the old one.
    w.window->liveConnection().cameraConnected = false;
    w.window->liveConnection().centerConnected = false;
    w.window->refreshConnectionState();
    EXPECT_EQ(w.ui().statusCam->text(), QStringLiteral("—"));
    EXPECT_EQ(w.ui().banner->text(), tr("未连接中台"));
    EXPECT_TRUE(w.ui().resultView->toPlainText().isEmpty());
    EXPECT_EQ(w.window->algorithmType(), 0);
    EXPECT_EQ(w.ui().algoBadge->text(), QStringLiteral("● —"));
    EXPECT_TRUE(w.ui().algoBadge->toolTip().endsWith(tr("未连接相机")));
    EXPECT_FALSE(w.ui().algoDisableBtn->isEnabled());
}

TEST(WindowResults, FooterWarnsAfterThreeZeroBeats) {
    ConnectedWindow w(1);
    gt::CameraPingInfo ping;
    ping.camera_running = true;
    ping.server_time_ms = 1000;
    ping.status_list.resize(1);
    ping.status_list[0].last_update_ms = 1000;
    // The same ping is given three times with its frame rates left at their defaults, which show
    // as 0.0. The camera still counts as running, so the rate field warns while the camera field
    // says online.
    for (int i = 0; i < 3; ++i) w.window->updateAcquisitionFooter(ping);
    EXPECT_EQ(w.ui().statusFps->property("state").toString(), QStringLiteral("warn"));
    EXPECT_EQ(w.ui().statusFps->property("rq6_status_footer_full_text").toString(),
              QStringLiteral("RGB 0.0 | Depth 0.0 | All 0.0 fps"));
    EXPECT_TRUE(w.ui().statusCam->property("rq6_status_footer_full_text").toString().endsWith(tr("在线")));
    // The reset has to take back the warning state as well as the text, or the dash would still be
    // shown as a warning.
    w.window->resetStatusFooter();
    EXPECT_EQ(w.ui().statusFps->property("state").toString(), QStringLiteral("normal"));
    EXPECT_EQ(w.ui().statusFps->text(), QStringLiteral("—"));
}

TEST(WindowResults, HealthMarksTheCardsOfTheConnectedCenterOnly) {
    ConnectedWindow w(1);
    const gt::BaseCameraStatus up = baseStatus("a1", 1);
    // One of the group's two cameras is down, so the card of group A reads offline and the footer
    // counts 1. The status text carries markup on purpose, for the tooltip check below.
    w.window->updateCameraHealth({up, baseStatus("a2", 3, "<b>offline</b>")});
    QListWidget *list = w.ui().camList;
    QLabel *pill = nullptr;
    for (int row = 0; row < list->count(); ++row) {
        // The card is found by the group id stored in its item, not by its row, so the order of
        // the list does not matter.
        if (list->item(row)->data(kCameraGroupIdRole).toString() == QStringLiteral("A"))
            pill = list->itemWidget(list->item(row))->findChild<QLabel *>(QStringLiteral("cameraHealthPill"));
    }
    ASSERT_TRUE(pill);
    EXPECT_EQ(pill->text(), tr("掉线"));
    // Qt shows a tooltip that looks like HTML as rich text, so the tags must arrive escaped to be
    // read as plain characters.
    EXPECT_TRUE(pill->toolTip().contains(QStringLiteral("&lt;b&gt;offline"))) << pill->toolTip().toStdString();
    EXPECT_EQ(w.window->bannerOwner(), kBannerOwnerHealth);
    EXPECT_TRUE(w.ui().statusCam->property("rq6_status_footer_full_text").toString().endsWith(
        tr("%n 路基础相机掉线").replace("%n", "1")));
    EXPECT_EQ(w.ui().statusCam->textFormat(), Qt::PlainText);

    // The banner still belongs to the health report, so recovery may replace it with the waiting
    // text.
    w.window->updateCameraHealth({up, baseStatus("a2", 1)});
    EXPECT_EQ(w.ui().banner->text(), tr("运行中 · 等待结果"));
}

} // namespace

namespace {

TEST(WindowResults, HealthRecoveryKeepsABannerItDidNotSet) {
    ConnectedWindow w(1);
    const gt::BaseCameraStatus other = baseStatus("a2", 1);
    w.window->updateCameraHealth({baseStatus("a1", 3), other});
    ASSERT_EQ(w.window->bannerOwner(), kBannerOwnerHealth);
    // selecting the group again: the connection writes "正在连接相机…" as a general banner
    w.window->selectCamera(0);
    EXPECT_EQ(w.window->bannerOwner(), kBannerOwnerGeneral);
    const QString connecting = w.ui().banner->text();
    // The recovery finds a banner that now belongs to the general owner, so it must leave the text
    // alone, although a health report had set the one before.
    w.window->updateCameraHealth({baseStatus("a1", 1), other});
    EXPECT_EQ(w.ui().banner->text(), connecting);
}

} // namespace

// Once the stream stops the results panel still lists the last result, and says that it is the last one received
// and when it came; the mark goes when the link is back, and a new result replaces both.
TEST(WindowResults, TheLastResultIsMarkedAsSuchWhileTheStreamIsDown) {
    ConnectedWindow w(1);
    w.show(1, R"({"results":[]})");
    const QString result = w.ui().resultView->toPlainText();
    ASSERT_FALSE(result.isEmpty());
    LiveConnection &c = w.window->liveConnection();
    // Marking the center as gone changes the connection state; the notice is written by
    // refreshViewNotices.
    c.markCenterGone();
    w.window->refreshViewNotices();
    const QStringList lines = w.ui().resultView->toPlainText().split(QLatin1Char('\n'));
    ASSERT_GE(lines.size(), 2);
    const QString mark = tr("最后收到的结果（%1），之后未再收到新结果");
    EXPECT_TRUE(lines[0].startsWith(mark.left(mark.indexOf(QStringLiteral("%1"))))) << lines[0].toStdString();
    // The line equals the template up to %1, so the placeholder's position in the template is also
    // where the time begins in the line. Eight characters are the length of HH:mm:ss.
    EXPECT_TRUE(QTime::fromString(lines[0].mid(mark.indexOf(QStringLiteral("%1")), 8), QStringLiteral("HH:mm:ss")).isValid())
        << lines[0].toStdString();
    EXPECT_EQ(lines.mid(1).join(QLatin1Char('\n')), result);
    // A second refresh in the same state must recognise the mark and not put another one on top.
    w.window->refreshViewNotices();
    EXPECT_EQ(w.ui().resultView->toPlainText().count(mark.left(4)), 1) << "marked once";

    // The connection is still marked as gone here, yet the new result appears without the mark.
    w.show(1, R"({"results":[]})");
    EXPECT_EQ(w.ui().resultView->toPlainText(), result) << "a new result is current";
}

// A picture drawn again (a storage slot picked on the monitor redraws its outlines on the kept frame, a camera chosen
// shows its kept frame) is as old as the frame it was drawn from, not as old as the drawing.
TEST(WindowResults, ARedrawnPictureKeepsTheAgeOfItsFrame) {
    ConnectedWindow w(5);
    LiveConnection &c = w.window->liveConnection();
    qint64 now = 1000;
    // The clock reads the local variable by reference, so assigning to it later moves the time for
    // the connection.
    c.clock = [&now] { return now; };
    c.streamEpoch = 7;
    c.streaming = true;
    gt::RGBFrame frame;
    frame.intr.width = 4;
    frame.intr.height = 2;
    frame.format = "bgr8";
    // bgr8 takes three bytes a pixel, so a picture of 4 by 2 needs 24 bytes.
    frame.data.assign(4 * 2 * 3, '\x40');
    LiveViewState &live = w.window->liveViewState();
    live.acceptRgbFrame(frame, 7);
    ASSERT_EQ(live.frameAges.shownCount(0), 1u);

    now = 50000;
    const std::pair<const char *, std::function<void()>> redraws[] = {
        {"a slot picked on the monitor", [&] { w.window->onMonitorSlotActivated(QStringLiteral("A1")); }},
        {"the camera chosen again", [&] { w.window->showCachedRgbFrame(0); }},
    };
    for (const auto &[what, redraw] : redraws) {
        const auto before = live.frameAges.shownCount(0);
        redraw();
        // Without a new drawing the age check below would pass for the wrong reason, so the count
        // has to rise first.
        ASSERT_GT(live.frameAges.shownCount(0), before) << what << ": the picture was drawn again";
        // The frame came at 1000 ms and the clock stands at 50000 ms, which is 49 s. A redraw that
        // stamped the picture anew would give 0.
        EXPECT_EQ(live.frameAges.staleSeconds(0, now), 49) << what;
    }
    c.streaming = false;
}
