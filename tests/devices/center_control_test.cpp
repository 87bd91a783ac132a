/*
 * Tests restarting and shutting down a center, from the click through the question, the cut
 * connection and the request to the reply and, after a restart, the timed reconnects. Hooks
 * replace the window: they answer questions, give the permission level and collect log lines and
 * status texts. SetUp leaves a connected camera with a running depth stream and an empty log, so
 * counts in a test begin at zero. Several checks are about something that must not happen, and
 * these run the event loop for a fixed time before they compare.
 */
#include "DeviceTestSupport.h"

#include "app/BackgroundRunner.h"
#include "devices/CenterControl.h"
#include "live/LiveConnection.h"
#include "support/FakeCenter.h"
#include "support/FakeCenterState.h"

#include <gtest/gtest.h>

using namespace rq6ui;
using rq6test::FakeCenter;
using rq6test::StreamKind;

namespace {

struct ControlFixture : ::testing::Test {
    QObject context;
    BackgroundRunner runner{&context, {}};
    QStringList lines;
    QStringList statusTexts;
    // The level and answer below are read when a hook is called, so a test can change them between
    // two clicks.
    int level = 3;
    bool answer = true;
    int questions = 0;
    // Values typed into the pages wait for a deploy; the edits questions asked, by their source text.
    bool typedEdits = false;
    QStringList editQuestions;
    int groupsCleared = 0;
    std::unique_ptr<LiveConnection> connection;
    std::unique_ptr<CenterControl> control;
    // TearDown does not reset the fake center, so it outlives the connection that talks to it.
    std::unique_ptr<FakeCenter> fake;

    void SetUp() override {
        rq6test::FakeCenterOptions o;
        o.stream.intervalMs = 33;
        fake = std::make_unique<FakeCenter>(o);
        ASSERT_TRUE(fake->start());
        LiveConnection::Hooks lh;
        lh.appendLog = [this](const QString &line) { lines << line; };
        lh.wantedStreams = [] {
            StreamWants w;
            w.depth = true;
            return w;
        };
        connection = std::make_unique<LiveConnection>(runner, lh);
        CenterControl::Hooks h;
        h.appendLog = [this](const QString &line) { lines << line; };
        // The comma counts the question first and then returns the prepared answer.
        h.askYesNo = [this](const QString &, const QString &) { return ++questions, answer; };
        h.holdsTypedEdits = [this] { return typedEdits; };
        // Without typed values this agrees at once and counts nothing, which leaves the plain
        // question to askYesNo. With them it keeps the question's text and counts it in the same
        // counter, so asking twice for one click would show.
        h.mayDropTypedEdits = [this](const char *question) {
            if (!typedEdits) return true;
            editQuestions << QString::fromUtf8(question);
            return ++questions, answer;
        };
        h.permissionLevel = [this] { return level; };
        h.setStatusText = [this](const QString &text) { statusTexts << text; };
        h.clearCameraGroups = [this] { ++groupsCleared; };
        control = std::make_unique<CenterControl>(*connection, runner, h);
        connection->connectCenter(QStringLiteral("127.0.0.1"), quint16(fake->port()), QString());
        ASSERT_TRUE(waitUntil([&] { return connection->cameraConnected; }));
        // The stream tests need a stream that really runs, so a connected camera alone is not
        // enough.
        ASSERT_TRUE(waitUntil([&] { return fake->streamsActive(0, StreamKind::Depth) >= 1; }));
        // Drops the lines of this first connect; they would otherwise be counted as reconnects.
        lines.clear();
    }
    // Calls and background tasks end before the control goes, and the connection it was built on
    // goes last.
    void TearDown() override {
        connection->cancelCalls();
        runner.shutdown();
        control.reset();
        connection.reset();
    }
    // Counts lines by their beginning, since many go on with details such as an address or an
    // error. A tag such as [INFO] is part of the line and has to be in the prefix if the line has
    // one.
    int count(const QString &prefix) const {
        int n = 0;
        for (const QString &l : lines) n += l.startsWith(prefix);
        return n;
    }
};

} // namespace

TEST_F(ControlFixture, RestartWithTheCenterDownAWhileReconnectsOnTheSecondDelayAndThenIdles) {
    fake->editState([](rq6test::FakeCenterState &s) { s.restartDownMs = 2500; });
    // The center is down for 2500 ms, so the try at 700 ms fails and the one at 4500 ms succeeds.
    // The delays count from one common start: 4500 plus the 2500 ms waited below is 7000, past the
    // third delay of 6500.
    control->reconnectDelaysMs = {700, 4500, 6500};
    control->onRestartCenterClicked();
    // The connection is cut within the click, before the center has replied.
    EXPECT_FALSE(connection->centerConnected);
    EXPECT_FALSE(connection->cameraGroups.empty()); // groups and cards stay during a restart
    EXPECT_EQ(statusTexts.value(0), "正在请求中台重启...");
    ASSERT_TRUE(waitUntil([&] { return count("中台已接收重启请求") == 1; }));
    // The first attempt meets the stopped center, the second one finds it back.
    ASSERT_TRUE(waitUntil([&] { return count("[ERR] 连接中台失败") == 1; }));
    ASSERT_TRUE(waitUntil([&] { return connection->centerConnected; }));
    // The condition never holds, so this just runs the event loop for the given time, and its
    // result is ignored on purpose.
    waitUntil([] { return false; }, 2500); // past the third delay
    // Two attempts and not three: the success has called off the third delay.
    EXPECT_EQ(count("[INFO] 正在连接中台"), 2);
    EXPECT_EQ(fake->state().restartCount, 1);
}

TEST_F(ControlFixture, RestartStopsTheStreamsUnlessAGroupWasSelectedMeanwhile) {
    // An empty list means no reconnect, which would open streams again and blur the counts.
    control->reconnectDelaysMs = {};
    const std::string restart = FakeCenter::centerMethod("RestartCenter");
    control->onRestartCenterClicked();
    ASSERT_TRUE(waitUntil([&] { return count("中台已接收重启请求") == 1; }));
    EXPECT_TRUE(waitUntil([&] { return fake->streamsActive(0, StreamKind::Depth) == 0; }));

    // Again, with a slow reply: the user selects the group before the reply, and its new streams stay.
    connection->connectCenter(QStringLiteral("127.0.0.1"), quint16(fake->port()), QString());
    ASSERT_TRUE(waitUntil([&] { return connection->cameraConnected; }));
    // The reply takes 1500 ms, which leaves time to select the group between the click and the
    // reply. The stop that comes with the reply must then spare the newly selected streams.
    fake->injectFailure(restart, {0, "", 1500, false, 0, 1});
    control->onRestartCenterClicked();
    connection->selectCamera(0);
    ASSERT_TRUE(waitUntil([&] { return fake->streamsActive(0, StreamKind::Depth) >= 1; }, 8000))
        << lines.join("\n").toStdString();
    waitUntil([] { return false; }, 400); // the connect settles its subscriptions
    const int opened = fake->streamsOpened(0, StreamKind::Depth);
    ASSERT_TRUE(waitUntil([&] { return count("中台已接收重启请求") == 2; }));
    // Gives a stop that follows the reply time to show before the streams are counted.
    waitUntil([] { return false; }, 500);
    // Stopped and started again would count as another opening.
    EXPECT_EQ(fake->streamsOpened(0, StreamKind::Depth), opened) << lines.join("\n").toStdString();
    EXPECT_GE(fake->streamsActive(0, StreamKind::Depth), 1);
}

TEST_F(ControlFixture, ShutdownIsRefusedAtLevelOneAndClearsTheGroupsOtherwise) {
    // Level 1 is turned away before any question is asked; level 2 is enough to shut down.
    level = 1;
    control->onShutdownCenterClicked();
    EXPECT_EQ(count("关闭中台需要管理员权限"), 1);
    EXPECT_EQ(questions, 0);
    EXPECT_TRUE(connection->centerConnected);

    level = 2;
    answer = false;
    control->onShutdownCenterClicked();
    EXPECT_EQ(questions, 1);
    EXPECT_TRUE(connection->centerConnected);
    // The one line is the refusal at level 1.
    EXPECT_EQ(lines.size(), 1); // a No changes nothing and logs nothing

    answer = true;
    // With a delay of 10 ms, a reconnect started by mistake would show well within the 300 ms
    // waited below.
    control->reconnectDelaysMs = {10};
    control->onShutdownCenterClicked();
    EXPECT_FALSE(connection->centerConnected);
    EXPECT_TRUE(connection->cameraGroups.empty());
    EXPECT_EQ(groupsCleared, 1);
    ASSERT_TRUE(waitUntil([&] { return count("中台已接收关闭请求") == 1; }));
    EXPECT_EQ(statusTexts.last(), "状态:未连接");
    EXPECT_EQ(fake->state().shutdownCount, 1);
    waitUntil([] { return false; }, 300);
    EXPECT_EQ(count("[INFO] 正在连接中台"), 0); // no reconnect after a shutdown
}

// Over typed values a restart or a shutdown asks one question, and it names both the lost edits and the cut
// connection; going on takes no second answer.
TEST_F(ControlFixture, OverTypedValuesRestartAndShutdownAskOneQuestionNamingBoth) {
    typedEdits = true;
    control->reconnectDelaysMs = {10};
    control->onRestartCenterClicked();
    EXPECT_EQ(questions, 1);
    ASSERT_EQ(editQuestions.size(), 1);
    EXPECT_TRUE(editQuestions[0].contains("重启中台会丢失这些修改") && editQuestions[0].contains("中断"))
        << editQuestions[0].toStdString();
    ASSERT_TRUE(waitUntil([&] { return count("中台已接收重启请求") == 1; }));
    EXPECT_EQ(fake->state().restartCount, 1);
    // The shutdown needs a connected center, so the restart's reconnect has to finish first.
    ASSERT_TRUE(waitUntil([&] { return connection->centerConnected; }));

    control->onShutdownCenterClicked();
    EXPECT_EQ(questions, 2);
    ASSERT_EQ(editQuestions.size(), 2);
    EXPECT_TRUE(editQuestions[1].contains("关闭中台会丢失这些修改") && editQuestions[1].contains("中断"))
        << editQuestions[1].toStdString();
    ASSERT_TRUE(waitUntil([&] { return count("中台已接收关闭请求") == 1; }));
}

TEST_F(ControlFixture, NotConnectedOrAFailedReply) {
    fake->setReplyStatus(FakeCenter::centerMethod("RestartCenter"), 13, "internal");
    control->reconnectDelaysMs = {};
    control->onRestartCenterClicked();
    // The connection was cut at the click and stays cut when the reply is an error.
    ASSERT_TRUE(waitUntil([&] { return count("中台重启请求返回异常") == 1; }));
    const int asked = questions;
    // Both slots now stop at the missing connection, before they ask anything.
    control->onRestartCenterClicked();
    control->onShutdownCenterClicked();
    EXPECT_EQ(questions, asked);
    EXPECT_EQ(count("请先连接要重启的中台"), 1);
    EXPECT_EQ(count("请先连接要关闭的中台"), 1);
}
