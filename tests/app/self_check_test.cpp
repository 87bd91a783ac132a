// The whole-program self-check: its reading of the environment, its decision, and its exits.
#include "TestCoreApplication.h"

#include "app/SelfCheck.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QImage>
#include <QMap>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace rq6ui;

namespace {

// Checks the self-check in three layers: how environment words become a configuration, how a
// configuration and a program state give pass or fail, and how a running check turns ticks into
// one exit code. The words come from a map instead of the real environment, and a name missing
// from it reads as an empty string. The running tests use a driver that supplies the state,
// records what the check asks for and collects exit codes instead of ending the process. A tick
// looks at the state once; the picture follows later through the event loop, so tests of the saved
// file must wait for the exit.
SelfCheckConfig configFrom(const QMap<QString, QString> &vars) {
    return readSelfCheckConfig([&vars](const char *name) { return vars.value(QString::fromLatin1(name)); });
}

TEST(SelfCheckConfig, ReadsTheEnvironmentWords) {
    // With nothing set the check is off; the snapshot path in the next configuration comes with it
    // being armed.
    SelfCheckConfig c = configFrom({});
    EXPECT_FALSE(c.armed);
    c = configFrom({{"RQ6_E2E_SNAPSHOT_PATH", "  /tmp/x.png "},
                    {"RQ6_E2E_REQUIRED_CHANNELS", " RGB,depth;;result_cloud  Algorithm"},
                    {"RQ6_E2E_EXPECT_ALGORITHM_TYPE", "3"},
                    {"RQ6_E2E_EXPECT_RESULT_CODE", "x"},
                    {"RQ6_E2E_RIGHT_PAGE", " Expert "},
                    {"RQ6_E2E_AUTO_EXIT", "1"}});
    EXPECT_TRUE(c.armed);
    EXPECT_EQ(c.snapshotPath, QStringLiteral("/tmp/x.png"));
    // Commas, semicolons and spaces all separate, empty pieces drop out and letters are lowered,
    // so the untidy list above gives exactly four names in their given order.
    EXPECT_EQ(c.channels, (QStringList{"rgb", "depth", "result_cloud", "algorithm"}));
    EXPECT_TRUE(c.expectTypeGiven);
    EXPECT_EQ(c.expectType, 3);
    // "x" is no number, so the expected result code stays at 0, its default.
    EXPECT_EQ(c.expectCode, 0);
    EXPECT_EQ(c.rightPage, QStringLiteral("expert"));
    EXPECT_TRUE(c.autoExit);

    c = configFrom({{"RQ6_E2E_SNAPSHOT_PATH", "a.png"}, {"RQ6_E2E_REQUIRED_CHANNELS", " ,; "},
                    {"RQ6_E2E_EXPECT_ALGORITHM_TYPE", "one"}, {"RQ6_E2E_AUTO_EXIT", "yes"}});
    // A list made of separators alone counts as not given and yields the three default channels,
    // not an empty list that would ask for nothing.
    EXPECT_EQ(c.channels, (QStringList{"rgb", "depth", "algorithm"}));
    // A type that is no number leaves the expectation off instead of expecting type 0.
    EXPECT_FALSE(c.expectTypeGiven);
    // Of the two words tried, "1" switches the automatic exit on and "yes" does not.
    EXPECT_FALSE(c.autoExit);
    EXPECT_TRUE(c.typeAfterDeploy.isEmpty());
    EXPECT_EQ(configFrom({{"RQ6_E2E_TYPE_AFTER_DEPLOY", " 77 "}}).typeAfterDeploy, QStringLiteral("77"));
    // One wrong character drops the whole value; it is not filtered down to its digits. Spaces
    // around it are trimmed, but one inside, as in "7 7", is refused. The last entry is a
    // full-width seven, which Unicode counts as a digit.
    for (const char *notDigits : {"7a", "-7", "7 7", "７"})
        EXPECT_TRUE(configFrom({{"RQ6_E2E_TYPE_AFTER_DEPLOY", notDigits}}).typeAfterDeploy.isEmpty()) << notDigits;
    // The display's keyboard types lower-case letters and digits only.
    EXPECT_EQ(configFrom({{"RQ6_E2E_TYPE_TEMPLATE_NAME", " wide2 "}}).templateName, QStringLiteral("wide2"));
    // Capitals are refused here, not lowered as in the channel list, and "ü" fails although it is
    // a lower-case letter.
    for (const char *notTypable : {"Wide", "a b", "a-b", "ü"})
        EXPECT_TRUE(configFrom({{"RQ6_E2E_TYPE_TEMPLATE_NAME", notTypable}}).templateName.isEmpty()) << notTypable;
    // The rgb channel has no chip to switch on, so four channels give three chips.
    EXPECT_EQ(selfCheckChips(configFrom({{"RQ6_E2E_REQUIRED_CHANNELS", "rgb depth result_rgb result_cloud"}})),
              (QStringList{"chipDepthCloud", "chipResultRgb", "chipResultCloud"}));
}

TEST(SelfCheckDecision, Table) {
    // The state in which everything is there: algorithm 1 is selected and its result has code 0,
    // an image and a cloud. The cases below change only what they are about.
    SelfCheckState all;
    all.centerConnected = all.cameraConnected = true;
    all.currentAlgorithmType = 1;
    all.hasRgbFrame = all.hasDepthFrame = all.hasResult = true;
    all.result = {1, 0, true, true};

    // Works on a copy, so one case's change cannot leak into the next.
    const auto with = [&all](auto change) {
        SelfCheckState s = all;
        change(s);
        return s;
    };
    // Asks for all five channels, so the result's image and cloud count as well.
    const SelfCheckConfig full = configFrom({{"RQ6_E2E_REQUIRED_CHANNELS", "rgb,depth,algorithm,result_rgb,result_cloud"}});
    // Asks for rgb, depth and algorithm, with expected code 0 and no expected type. A result with
    // code 3 therefore fails, while a missing result image passes.
    const SelfCheckConfig defaults = configFrom({});
    // Without the algorithm channel neither a result nor a selected algorithm is needed: type 0
    // passes here, but fails under the defaults even when the result's type is 0 too.
    const SelfCheckConfig depthOnly = configFrom({{"RQ6_E2E_REQUIRED_CHANNELS", "depth"}});
    // The expected type must match the selected algorithm as well as the result: with 1 selected
    // and a result of type 5 the check fails, with 5 in both it passes.
    const SelfCheckConfig expectFive = configFrom({{"RQ6_E2E_EXPECT_ALGORITHM_TYPE", "5"}});
    const SelfCheckConfig expectCode7 = configFrom({{"RQ6_E2E_EXPECT_RESULT_CODE", "7"}});

    struct Case {
        const char *name;
        SelfCheckConfig config;
        SelfCheckState state;
        bool passed;
    } cases[] = {
        {"everything there", full, all, true},
        {"no center", full, with([](SelfCheckState &s) { s.centerConnected = false; }), false},
        {"no camera", defaults, with([](SelfCheckState &s) { s.cameraConnected = false; }), false},
        {"no colour", defaults, with([](SelfCheckState &s) { s.hasRgbFrame = false; }), false},
        {"no depth", defaults, with([](SelfCheckState &s) { s.hasDepthFrame = false; }), false},
        {"no result", defaults, with([](SelfCheckState &s) { s.hasResult = false; }), false},
        {"result of another algorithm", defaults, with([](SelfCheckState &s) { s.result.algorithmType = 2; }), false},
        {"result with another code", defaults, with([](SelfCheckState &s) { s.result.code = 3; }), false},
        {"expected code met", expectCode7, with([](SelfCheckState &s) { s.result.code = 7; }), true},
        {"result image missing", full, with([](SelfCheckState &s) { s.result.hasImage = false; }), false},
        {"result image not asked", defaults, with([](SelfCheckState &s) { s.result.hasImage = false; }), true},
        {"result cloud missing", full, with([](SelfCheckState &s) { s.result.hasCloud = false; }), false},
        {"no algorithm selected", defaults,
         with([](SelfCheckState &s) { s.currentAlgorithmType = 0; s.result.algorithmType = 0; }), false},
        {"expected type differs from the shown one", expectFive,
         with([](SelfCheckState &s) { s.result.algorithmType = 5; }), false},
        {"expected type shown", expectFive,
         with([](SelfCheckState &s) { s.currentAlgorithmType = 5; s.result.algorithmType = 5; }), true},
        {"depth only needs no result or colour", depthOnly,
         with([](SelfCheckState &s) { s.hasResult = s.hasRgbFrame = false; s.currentAlgorithmType = 0; }), true},
        {"depth only still needs depth", depthOnly, with([](SelfCheckState &s) { s.hasDepthFrame = false; }), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(selfCheckPassed(c.config, c.state), c.passed);
    }
}

// Drives the check by hand: the state is whatever the test says, the exit is recorded.
struct Driven {
    // The hooks capture this object's address, so a Driven has to stay where it was built. With
    // ready false there is no depth frame, and as depth is required the check cannot pass.
    explicit Driven(const QString &path, bool ready) {
        application();
        config = configFrom({{"RQ6_E2E_SNAPSHOT_PATH", path}, {"RQ6_E2E_AUTO_EXIT", "1"},
                             {"RQ6_E2E_REQUIRED_CHANNELS", "depth,result_rgb"}, {"RQ6_E2E_RIGHT_PAGE", "monitor"}});
        state.centerConnected = state.cameraConnected = true;
        state.currentAlgorithmType = 1;
        state.hasDepthFrame = ready;
        state.hasResult = true;
        // The cloud is missing on purpose; the channels above ask only for depth and the result
        // image.
        state.result = {1, 0, true, false};
        // Reads the member at each call, so a test may change the state between ticks.
        hooks.state = [this] { return state; };
        hooks.switchChipOn = [this](const QString &chip) { chips << chip; };
        hooks.showRightPage = [this](const QString &page) { pages << page; };
        // A small picture with a single red pixel on grey, so that a test can tell from the file
        // that this very image was saved.
        hooks.grab = [] {
            QImage image(64, 48, QImage::Format_RGB32);
            image.fill(Qt::darkGray);
            image.setPixel(3, 3, qRgb(255, 0, 0));
            return image;
        };
        hooks.exit = [this](int code) { exits << code; };
        // Keeps the callback instead of answering, so the test decides when the typing ends and
        // whether it worked.
        hooks.typeAfterDeploy = [this](const QString &digits, std::function<void(bool, const QString &)> done) {
            typed << digits;
            typing = std::move(done);
        };
        make();
    }
    // Replaces the check with one built from the present config and hooks. Call it again after
    // changing config, as the constructor has already built one.
    void make() { check = std::make_unique<SelfCheck>(config, hooks); }
    // The picture is taken a moment after success; wait for the outcome through the event loop.
    void waitForExit() {
        // If the time runs out, this simply returns with no exit recorded, and the caller's
        // comparison of the exits fails.
        QDeadlineTimer deadline(10000);
        while (exits.isEmpty() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    SelfCheckConfig config;
    SelfCheckState state;
    SelfCheck::Hooks hooks;
    QStringList chips, pages, typed;
    // Empty until the check asks for typing; calling it before that would throw
    // std::bad_function_call.
    std::function<void(bool, const QString &)> typing;
    QList<int> exits;
    // Declared last, so it is destroyed first, while the lists and state its hooks refer to still
    // exist.
    std::unique_ptr<SelfCheck> check;
};

TEST(SelfCheckRun, SuccessSavesThePictureThroughARenameAndExitsZero) {
    QTemporaryDir dir;
    // Neither folder exists yet; the check has to create both before it can save.
    const QString path = dir.filePath(QStringLiteral("nested/deeper/shot.png"));
    Driven d(path, true);
    d.check->tick();
    // Chips and page are set within the tick itself, so they can be compared before waiting for
    // the exit.
    EXPECT_EQ(d.chips, (QStringList{"chipDepthCloud", "chipResultRgb"}));
    EXPECT_EQ(d.pages, QStringList{"monitor"});
    d.waitForExit();
    ASSERT_EQ(d.exits, QList<int>{0});
    const QImage saved(path);
    EXPECT_EQ(saved.size(), QSize(64, 48));
    EXPECT_EQ(saved.pixel(3, 3), qRgb(255, 0, 0));
    // Only the picture is left in the folder: no temporary file stays behind.
    EXPECT_EQ(QDir(dir.filePath(QStringLiteral("nested/deeper"))).entryList(QDir::Files), QStringList{"shot.png"});
    // A tick after the end must do nothing: a second exit would show up in the list.
    d.check->tick();
    EXPECT_EQ(d.exits.size(), 1);
}

// Asked to type after a deploy, the check types once everything came and takes the picture only when the digits
// arrived; otherwise it exits 5 without one.
TEST(SelfCheckRun, DigitsTypedAfterADeployMustArrive) {
    for (const bool arrived : {true, false}) {
        SCOPED_TRACE(arrived);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("shot.png"));
        Driven d(path, true);
        d.config.typeAfterDeploy = QStringLiteral("77");
        // Needed because the check built by the constructor was given a configuration without
        // digits.
        d.make();
        d.check->tick();
        // An assertion, because the callback called below exists only if the check asked for
        // typing.
        ASSERT_EQ(d.typed, QStringList{"77"});
        EXPECT_TRUE(d.pages.isEmpty()) << "the page stays until the typing is done";
        d.typing(arrived, QStringLiteral("focus elsewhere"));
        d.waitForExit();
        EXPECT_EQ(d.exits, QList<int>{arrived ? 0 : 5});
        EXPECT_EQ(QFile::exists(path), arrived);
        // The digits must not be typed twice, whether they arrived or not.
        d.check->tick();
        EXPECT_EQ(d.typed.size(), 1);
    }
}

TEST(SelfCheckRun, UnwritablePathExitsThree) {
    QTemporaryDir dir;
    // A plain file where a folder is needed stops root too, which a folder without write
    // permission would not.
    QFile blocker(dir.filePath(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The folder of the picture would have to be inside a plain file.
    Driven d(dir.filePath(QStringLiteral("file/shot.png")), true);
    d.check->tick();
    d.waitForExit();
    EXPECT_EQ(d.exits, QList<int>{3});
}

TEST(SelfCheckRun, TickLimitExitsFourAndOnlyWithAutoExit) {
    QTemporaryDir dir;
    Driven d(dir.filePath(QStringLiteral("shot.png")), false);
    // With a limit of 3, two ticks leave the check running, the third ends it with code 4, and a
    // fourth adds nothing.
    d.check->setTickLimit(3);
    d.check->tick();
    d.check->tick();
    EXPECT_TRUE(d.exits.isEmpty());
    d.check->tick();
    EXPECT_EQ(d.exits, QList<int>{4});
    d.check->tick();
    EXPECT_EQ(d.exits, QList<int>{4});
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("shot.png"))));

    // Without auto exit the window stays: the outcome is only signalled; chips are left alone.
    Driven quiet(dir.filePath(QStringLiteral("shot.png")), false);
    // The driver's own check is not ticked here. A second one is built from a copy of its
    // configuration, and its hooks write into the driver's lists.
    SelfCheckConfig c = quiet.config;
    c.autoExit = false;
    SelfCheck::Hooks hooks;
    hooks.state = [&quiet] { return quiet.state; };
    hooks.switchChipOn = [&quiet](const QString &chip) { quiet.chips << chip; };
    hooks.exit = [&quiet](int code) { quiet.exits << code; };
    SelfCheck check(c, hooks);
    // -1 stands for "not signalled", as 0 would look like success.
    int outcome = -1;
    // A lambda connected without a receiver object runs directly when the signal is emitted, so
    // the outcome can be read right after the tick.
    QObject::connect(&check, &SelfCheck::finished, [&outcome](int code) { outcome = code; });
    check.setTickLimit(1);
    check.tick();
    EXPECT_EQ(outcome, 4);
    EXPECT_TRUE(quiet.exits.isEmpty());
    EXPECT_TRUE(quiet.chips.isEmpty());
}

} // namespace
