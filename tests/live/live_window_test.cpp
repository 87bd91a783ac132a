#include "../app/WindowTestEnvironment.h"

#include "app/Rq6MainWindow.h"
#include "app/Rq6MainWindowForm.h"
#include "live/LiveConnection.h"
#include "live/LiveViewState.h"
#include "support/FakeCenter.h"

#include <QCheckBox>
#include <QTest>

#include <gtest/gtest.h>

using namespace rq6ui;

// The whole live road inside the window: start-up connect from the environment, group selection, streams, the
// depth worker on its thread and the routing back to the view.
TEST(LiveWindow, EveryCameraOfTheGroupReachesTheDepthView) {
    rq6test::FakeCenterOptions options;
    options.groups = 1;
    options.camerasPerGroup = 2;
    options.stream.intervalMs = 33;
    rq6test::FakeCenter center(options);
    ASSERT_TRUE(center.start());
    clearWindowSettings();
    qputenv("RQ6_CENTER_PORT_OVERRIDE", QByteArray::number(center.port()));
    Rq6MainWindow window;
    qunsetenv("RQ6_CENTER_PORT_OVERRIDE");
    window.ui()->chipDepthCloud->setChecked(true);

    const LiveConnection &connection = window.liveConnection();
    ASSERT_TRUE(QTest::qWaitFor([&] { return connection.cameraConnected; }, 20000));
    const LiveViewState &live = window.liveViewState();
    EXPECT_TRUE(QTest::qWaitFor([&] { return live.rawCloudByCamera.size() == 2; }, 20000));
    ASSERT_TRUE(live.latestShownCloud);
    EXPECT_EQ(connection.centerPort, center.port());

    // Turning the view off stops the depth stream; the GUI thread only records the wish.
    window.ui()->chipDepthCloud->setChecked(false);
    const int group = center.groupIndices().front();
    EXPECT_TRUE(QTest::qWaitFor([&] { return center.streamsActive(group, rq6test::StreamKind::Depth) == 0; }, 20000));
}
