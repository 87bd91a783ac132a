// fake-center: serves the fake center until SIGINT or SIGTERM, so that the client can be tried without a real one.
#include "support/BoardScene.h"
#include "support/FakeCenter.h"
#include "support/FakeCenterState.h"
#include "support/FakeDiscovery.h"
#include "support/PalletScene.h"
#include "support/ProtocolSample.h"

#include "app/PoseConversions.h"

#include <Eigen/Core>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

// Runs a fake center as a command-line program. The command line goes partly into the
// FakeCenterOptions that the center is built from and partly into the file-scope variables below,
// which main reads later. installScene must run between parsing and building the center, because
// it changes those options and keeps the scene for the terminal messages. main then starts the
// center, adjusts its state, starts discovery and the helper threads, and waits for a stop signal.
// The helper threads are detached and share the scene with the streams, so what the terminal says
// and what clients see come from one object.
const char *kUsage = R"(usage: fake-center [options]
  --port N            port of CenterService (default 50051; 0 picks a free one)
  --host ADDR         address to listen on (default 127.0.0.1)
  --groups K          camera groups (default 1)
  --cameras C         base cameras per group (default 1)
  --interval-ms MS    period of the live streams (default 100)
  --size WxH          image size of the streams (default 640x480)
  --depth-format F    depth16, depth32f, 16uc1, mono16, 32fc1 or any other name (default depth16)
  --float-depth       float metres under a format name that does not say (for example an empty one)
  --rgb-format F      bgr8, rgb8, bgra8, rgba8, mono8, jpeg, png (default bgr8)
  --result-mode M     whole, chunked or alternate (default alternate)
  --algorithm T       algorithm type of the groups, 0 to 6 (default 1)
  --protocol-config F stored protocol configuration read from file F, with the sample protocol catalogue
  --discovery-port N  answer discovery probes on UDP port N of --host (loopback addresses only)
  --announce-to H:P   send an announcement to loopback address H, UDP port P ...
  --announce-ms MS    ... every MS milliseconds (default 1000)
  --restart-down-ms MS after RestartCenter, stay unreachable for MS milliseconds, then listen on the same port again
  --group-ports P1,P2,... serve the camera groups, in list order, on these ports (0: a free one), so that a center
                      started again serves them where they were; groups beyond the list get free ports
  --answer-late M:MS  calls of method M (of either service, for example SetParamWithPose) take effect at once and
                      are answered MS milliseconds later, as a busy center answers; may be given more than once
  --stall-after-ms MS after MS milliseconds, stop answering with every socket left open: the process stops itself
                      (SIGSTOP) as a hung center would; `kill -CONT <pid>` lets it go on
  --scene S           board: the calibration board seen by a rig of --cameras 3 or 4 cameras with known poses
                      (depth and colour streams of every group), moving to its next placement every --dwell-ms;
                      pallet: a docking camera (algorithm 3 unless --algorithm says otherwise) before a pallet that
                      stands near, then far after a straight retreat, in turn every --dwell-ms, with the docking
                      results of each; the camera starts on pure 3D positioning (pipeline p3d, with the floor it
                      detects) and follows the work-mode switch; see README, "trying the calibrations"
  --board-poses F     the board's placements from file F, one a line: anchor distance tilt tilt_axis spin
                      offset_x offset_y (camera index, mm and degrees); '#' starts a comment line
  --dwell-ms MS       how long a scene stays at each placement or distance (default 8000); 0: the board moves
                      to its next placement, or the pallet to its other distance, each time Enter is pressed here
                      (a line on standard input), so that a capture never falls on a move; the pallet scene says
                      here each time the pallet stands near or far
On one machine the client's announcement listener takes its UDP port on every address: give the responder and the
announcements different ports (for example --discovery-port 50062 --announce-to 127.0.0.1:50052, and 50062 in the
client's discovery port field for a search), or the listener and the responder cannot both bind.
Each camera group serves CameraService on a port of its own, reported by GetCameraIndexMap.
)";

// Accepts a decimal number only when the whole text is used up and the value lies in low..high;
// out is left as it was on failure. "80x" fails because end stops at the x, and an empty text
// fails on its first character. The range is checked on the long, before the cast, so a number too
// big for int is refused and not cut down.
bool parseInt(const char *text, int low, int high, int &out) {
    char *end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (!text[0] || *end || value < low || value > high) return false;
    out = static_cast<int>(value);
    return true;
}

// With --protocol-config: the sample protocol catalogue and this file's text as the stored configuration.
std::string protocolConfigFile;
// 0 means that probes are not answered. The option itself accepts 1 to 65535 only, so 0 cannot
// come from the command line; announcePort follows the same rule.
int discoveryPort = 0;
std::string announceHost;
int announcePort = 0;
int announceMs = 1000;
// 0 leaves the center's own setting as it is: main copies the value into the state only when it is
// above 0.
int restartDownMs = 0;
// Off is -1 here because 0 is a valid request: stall as soon as the start-up messages are out.
int stallAfterMs = -1;
std::string sceneName;
std::string boardPosesFile;
int dwellMs = 8000;
// Remembers that the option was typed, whatever its value. The board scene needs this to tell a
// missing --cameras, which it replaces by 3, from an explicit --cameras 1, which it refuses.
// algorithmGiven does the same for the pallet scene.
bool camerasGiven = false;
bool algorithmGiven = false;
std::vector<std::pair<std::string, int>> lateAnswers; // method name, delay in ms

// "P1,P2,...", each a port 0..65535.
bool parsePorts(const char *text, std::vector<int> &ports) {
    ports.clear();
    std::string item;
    const std::string all = text;
    // Runs one step past the last character so that the end of the text closes an item just as a
    // comma does. "8000,0" gives 8000 at i = 4 and 0 at i = 6.
    for (std::size_t i = 0; i <= all.size(); ++i) {
        if (i < all.size() && all[i] != ',') {
            item += all[i];
            continue;
        }
        int port = 0;
        // An empty item, as in "1,,2" or after a trailing comma, is refused here because parseInt
        // takes no empty text. The ports read so far stay in the list, so a caller must not use it
        // after false.
        if (!parseInt(item.c_str(), 0, 65535, port)) return false;
        ports.push_back(port);
        item.clear();
    }
    // 64 is also the most that --groups accepts, so a list can name a port for each group but not
    // more.
    return !ports.empty() && ports.size() <= 64;
}

// Returns false for --help, for a missing value and for a bad one; main answers all three with the
// usage text and exit code 2. Defaults that differ from those of FakeCenterOptions are set first
// so that an option can replace them. When an option is repeated the later value wins, except for
// --answer-late, which collects.
bool parseArguments(int argc, char **argv, rq6test::FakeCenterOptions &o) {
    o.port = 50051;
    o.stream.width = 640;
    o.stream.height = 480;
    o.stream.resultMode = rq6test::FakeStreamConfig::ResultMode::Alternate;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") return false;
        // The one option without a value has to be handled before the next argument is taken as a
        // value; further down it would swallow the option after it, or be refused as the last
        // argument.
        if (arg == "--float-depth") {
            o.stream.floatDepth = true;
            continue;
        }
        if (i + 1 >= argc) return false;
        // Moving i here makes the loop go on behind the value. Whatever follows an option is its
        // value, even when it starts with dashes.
        const char *value = argv[++i];
        bool ok = true;
        if (arg == "--port")
            ok = parseInt(value, 0, 65535, o.port);
        else if (arg == "--host")
            o.host = value;
        else if (arg == "--groups")
            ok = parseInt(value, 0, 64, o.groups);
        else if (arg == "--cameras") {
            ok = parseInt(value, 1, 16, o.camerasPerGroup);
            camerasGiven = true;
        } else if (arg == "--scene")
            sceneName = value;
        else if (arg == "--board-poses")
            boardPosesFile = value;
        else if (arg == "--dwell-ms")
            ok = parseInt(value, 0, 3600000, dwellMs);
        else if (arg == "--interval-ms")
            ok = parseInt(value, 1, 60000, o.stream.intervalMs);
        else if (arg == "--depth-format")
            o.stream.depthFormat = value;
        else if (arg == "--rgb-format")
            o.stream.rgbFormat = value;
        else if (arg == "--algorithm") {
            ok = parseInt(value, 0, 6, o.stream.algorithmType);
            algorithmGiven = true;
        }
        else if (arg == "--protocol-config")
            protocolConfigFile = value;
        else if (arg == "--discovery-port")
            ok = parseInt(value, 1, 65535, discoveryPort);
        else if (arg == "--announce-ms")
            ok = parseInt(value, 1, 3600000, announceMs);
        else if (arg == "--restart-down-ms")
            ok = parseInt(value, 0, 3600000, restartDownMs);
        else if (arg == "--group-ports")
            ok = parsePorts(value, o.groupPorts);
        else if (arg == "--stall-after-ms")
            ok = parseInt(value, 0, 3600000, stallAfterMs);
        else if (arg == "--answer-late") {
            const std::string item = value;
            const auto colon = item.rfind(':');
            int delay = 0;
            // The delay is what follows the last colon, and the name in front must not be empty.
            // "SetParamWithPose:500" splits at 16 into the method name and 500 ms. The order of
            // the tests matters: without a colon, the pointer sum must not be formed.
            ok = colon != std::string::npos && colon > 0 && parseInt(item.c_str() + colon + 1, 1, 3600000, delay);
            if (ok) lateAnswers.emplace_back(item.substr(0, colon), delay);
        }
        else if (arg == "--announce-to") {
            const std::string target = value;
            const auto colon = target.rfind(':');
            ok = colon != std::string::npos && parseInt(target.c_str() + colon + 1, 1, 65535, announcePort);
            // Without a colon, substr(0, npos) would hand back the whole text as the host, so the
            // length is forced to 0. In that case ok is already false and parsing ends below.
            announceHost = target.substr(0, colon == std::string::npos ? 0 : colon);
        }
        else if (arg == "--size") {
            // Both numbers must be read, so "640" alone is refused, and each side must lie in
            // 1..8192.
            ok = std::sscanf(value, "%dx%d", &o.stream.width, &o.stream.height) == 2 && o.stream.width > 0 &&
                 o.stream.height > 0 && o.stream.width <= 8192 && o.stream.height <= 8192;
        } else if (arg == "--result-mode") {
            const std::string mode = value;
            using Mode = rq6test::FakeStreamConfig::ResultMode;
            if (mode == "whole")
                o.stream.resultMode = Mode::Whole;
            else if (mode == "chunked")
                o.stream.resultMode = Mode::Chunked;
            else if (mode == "alternate")
                o.stream.resultMode = Mode::Alternate;
            else
                ok = false;
        } else
            ok = false;
        // One place reports every refused value and every unknown name. An unknown name in last
        // position does not get here: it has already been turned away for having no value.
        if (!ok) {
            std::fprintf(stderr, "fake-center: bad option %s %s\n", arg.c_str(), value);
            return false;
        }
    }
    return true;
}

// ok says whether the file could be opened. An empty file gives an empty text with ok true, so
// callers must look at the flag and not at the text.
std::string readFile(const std::string &path, bool &ok) {
    std::ifstream file(path, std::ios::binary);
    ok = bool(file);
    return ok ? std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>()) : std::string();
}

// The extrinsics a correct calibration must reach, as the extrinsic page shows them: each camera in the frame of
// camera C1 (the reference), millimetres and Z-Y-X degrees through the window's own conversion.
void printExpectedExtrinsics(const rq6test::BoardScene &scene) {
    std::printf("fake-center: board scene: a correct calibration reaches these extrinsics (in C1's frame, mm and "
                "degrees, as the extrinsic page shows them):\n");
    for (int c = 0; c < scene.cameraCount(); ++c) {
        const Eigen::Matrix4f t = scene.truth(c, 0);
        double r[9];
        // Copies only the rotation part, row by row: element (1, 2) lands at index 5. The
        // conversion below expects this flat array, while the translation is read straight from
        // the fourth column of t.
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) r[3 * i + j] = double(t(i, j));
        double rx = 0.0, ry = 0.0, rz = 0.0;
        rotationToEulerZyxDeg(r, rx, ry, rz);
        // Rounding noise of the reference camera's identity would print as "-0.00".
        const auto shown = [](double v, double step) { return std::fabs(v) < step / 2 ? 0.0 : v; };
        // Each value is passed with the step it is printed in, 0.1 for mm and 0.01 for degrees. A
        // y of -0.03 is under half of 0.1 and becomes 0.0, while -0.07 stays and prints as -0.1.
        // Changing a format's decimals means changing its step too.
        std::printf("fake-center:   C%d  x %.1f  y %.1f  z %.1f  rx %.2f  ry %.2f  rz %.2f\n", c + 1,
                    shown(t(0, 3), 0.1), shown(t(1, 3), 0.1), shown(t(2, 3), 0.1), shown(rx, 0.01), shown(ry, 0.01),
                    shown(rz, 0.01));
    }
}

// The placement is printed counting from 1. The flush is needed because stdout is buffered in
// blocks when it goes to a pipe or a file, and the message would otherwise show up long after the
// board moved.
void printPlacement(const rq6test::BoardScene &scene) {
    std::printf("fake-center: board at placement %d of %d\n", scene.placement() + 1, scene.placementCount());
    std::fflush(stdout);
}

// Without a dwell the board moves only when the person trying the calibration says so: a line on standard input.
// Ends quietly when standard input does (a center started in the background).
void stepBoardOnEnter(std::shared_ptr<rq6test::BoardScene> scene) {
    // The thread is detached because it sits in getline, and nothing could wake it for a join when
    // the program stops. It holds its own shared_ptr, so the scene lives as long as the thread
    // uses it. What is typed on the line does not matter.
    std::thread([scene] {
        std::string line;
        while (std::getline(std::cin, line)) {
            scene->advance();
            printPlacement(*scene);
        }
    }).detach();
}

// Set by installScene and null otherwise; at most one of the two is set. They keep the concrete
// scene type, whose placement or distance main and the helper threads print.
std::shared_ptr<rq6test::BoardScene> boardScene;
std::shared_ptr<rq6test::PalletScene> palletScene;

// Whoever tries the near/far calibration sees in this terminal where the pallet stands: the window shows only depth
// and the monitor's numbers, and a capture must fall on the right distance.
void printPalletDistance(const rq6test::PalletScene &scene, bool far) {
    // The far distance is the near one plus the retreat: a rig with 1000 mm and 500 mm would print
    // 1500 mm ahead.
    const rq6test::BerthwiseRig &rig = scene.rig();
    if (far)
        std::printf("fake-center: pallet FAR (%.0f mm ahead, after the %.0f mm retreat)\n",
                    rig.nearDistanceMm + rig.retreatMm, rig.retreatMm);
    else
        std::printf("fake-center: pallet NEAR (%.0f mm ahead)\n", rig.nearDistanceMm);
    std::fflush(stdout);
}

// Says each change of distance as it happens; with no dwell, a line on standard input moves the pallet to the other
// distance, as Enter moves the board.
void followPalletDistance(std::shared_ptr<rq6test::PalletScene> scene, bool stepOnEnter) {
    // Said once before any thread starts, so that the starting distance is known in both modes.
    printPalletDistance(*scene, scene->far());
    if (stepOnEnter) {
        std::thread([scene] {
            std::string line;
            while (std::getline(std::cin, line)) {
                // The new side is worked out from the scene itself and handed on to the message,
                // so the line printed matches what was just set.
                const bool far = !scene->far();
                scene->setFar(far);
                printPalletDistance(*scene, far);
            }
        }).detach();
        return;
    }
    std::thread([scene] {
        // Keeps the side last seen, so that the loop speaks only when it changes. The scene is
        // polled every 100 ms, which makes a message up to about that much late. The loop has no
        // end of its own and stops with the process.
        bool shown = scene->far();
        for (;;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            const bool far = scene->far();
            if (far != shown) printPalletDistance(*scene, far);
            shown = far;
        }
    }).detach();
}

// Gives the groups' streams the scene that --scene names; false (with a message) when it cannot be made.
bool installScene(rq6test::FakeCenterOptions &o) {
    // Without a scene name the options stay as parsed and this counts as success. It needs the
    // complete command line, since --scene may stand before --cameras, --size or --dwell-ms.
    if (sceneName.empty()) return true;
    if (sceneName == "board") {
        if (!camerasGiven) o.camerasPerGroup = 3;
        // Checked after the default is filled in, so only a count typed by the user can fail:
        // --cameras 2 is refused, no --cameras gives 3.
        if (o.camerasPerGroup < 3 || o.camerasPerGroup > 4) {
            std::fprintf(stderr, "fake-center: --scene board needs --cameras 3 or 4\n");
            return false;
        }
        std::vector<calibtest::Placement> placements = rq6test::BoardScene::defaultPlacements(o.camerasPerGroup);
        if (!boardPosesFile.empty()) {
            bool read = false;
            const std::string text = readFile(boardPosesFile, read);
            std::string error;
            // The file is parsed only if it could be read. That keeps error empty on a read
            // failure, and the message below chooses its text by the read flag.
            if (!read || !rq6test::BoardScene::parsePlacements(text, o.camerasPerGroup, placements, error)) {
                std::fprintf(stderr, "fake-center: %s: %s\n", boardPosesFile.c_str(),
                             read ? error.c_str() : "cannot read");
                return false;
            }
        }
        auto scene = std::make_shared<rq6test::BoardScene>(o.camerasPerGroup, o.stream.width, o.stream.height,
                                                           std::move(placements));
        scene->setDwellMs(dwellMs);
        // The streams and boardScene point to the same object, so a step made by pressing Enter
        // moves the board that the clients see.
        o.stream.scene = scene;
        boardScene = scene;
        return true;
    }
    if (sceneName == "pallet") {
        if (!algorithmGiven) o.stream.algorithmType = 3;
        // Unlike the board, this scene is made without the stream's size or camera count, so
        // --size and --cameras do not reach it here.
        auto scene = std::make_shared<rq6test::PalletScene>();
        scene->setDwellMs(dwellMs);
        o.stream.scene = scene;
        palletScene = scene;
        return true;
    }
    std::fprintf(stderr, "fake-center: unknown scene %s\n", sceneName.c_str());
    return false;
}

} // namespace

// Exit code 2 stands for a bad command line or scene, 1 for something that could not be opened or
// bound after that, and 0 for a stop by signal.
int main(int argc, char **argv) {
    rq6test::FakeCenterOptions options;
    if (!parseArguments(argc, argv, options)) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    if (!installScene(options)) return 2;

    // Block the stop signals before any server thread exists, so that only sigwait below receives them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // Threads inherit the mask of the thread that creates them, which is why this stands before
    // the center is built. With the signals unblocked, their default action would end the process
    // and the stop calls at the end would not run.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    rq6test::FakeCenter center(options);
    if (!center.start()) {
        std::fprintf(stderr, "fake-center: cannot listen on %s:%d\n", options.host.c_str(), options.port);
        return 1;
    }
    if (!protocolConfigFile.empty()) {
        std::ifstream file(protocolConfigFile, std::ios::binary);
        if (!file) {
            std::fprintf(stderr, "fake-center: cannot read %s\n", protocolConfigFile.c_str());
            return 1;
        }
        // The extra parentheses around the first iterator are needed: without them the line would
        // declare a function called text.
        const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        center.editState([&text](rq6test::FakeCenterState &s) {
            // The sample goes in first and the file's text after it, so that the text is what
            // stands as the stored configuration.
            rq6test::installProtocolSample(s);
            s.protocol.set_config_json(text);
        });
    }
    // The pallet scene is served as a center with both docking pipelines, starting on pure 3D positioning, whose
    // calibration needs the floor and the `p3d` object that the 2D pipeline does not report.
    if (palletScene && options.stream.algorithmType == 3) center.editState(rq6test::PalletScene::servePureThreeD);
    // The option gives a bare method name without its service, so the delay is set on the path of
    // that name in both services. A name that only one service has simply leaves the other path
    // without calls.
    for (const auto &[method, delayMs] : lateAnswers) {
        rq6test::InjectedFailure late;
        late.delayAfterMs = delayMs;
        center.injectFailure(rq6test::FakeCenter::centerMethod(method), late);
        center.injectFailure(rq6test::FakeCenter::cameraMethod(method), late);
        std::printf("fake-center: %s is answered %d ms after it takes effect\n", method.c_str(), delayMs);
    }
    if (restartDownMs > 0) center.editState([](rq6test::FakeCenterState &s) { s.restartDownMs = restartDownMs; });
    rq6test::FakeCenterAnnouncement self;
    self.ip = options.host;
    // Asked from the running center and not from the options: with --port 0 the real port is known
    // only after start, and clients must be told that one.
    self.grpcPort = center.port();
    rq6test::FakeDiscoveryResponder responder(self);
    // Responder and announcer are both built in any case but started only when a port was given. A
    // failed start ends the program, as a test that relies on discovery would otherwise wait in
    // vain.
    if (discoveryPort > 0) {
        if (!responder.start(options.host, discoveryPort)) {
            std::fprintf(stderr, "fake-center: cannot answer probes on %s UDP %d\n", options.host.c_str(), discoveryPort);
            return 1;
        }
        std::printf("fake-center: discovery probes answered on %s UDP %d\n", options.host.c_str(), discoveryPort);
    }
    rq6test::FakeAnnouncer announcer(self);
    if (announcePort > 0) {
        if (!announcer.start(announceHost, announcePort, announceMs)) {
            std::fprintf(stderr, "fake-center: cannot announce to %s UDP %d\n", announceHost.c_str(), announcePort);
            return 1;
        }
        std::printf("fake-center: announcing to %s UDP %d every %d ms\n", announceHost.c_str(), announcePort, announceMs);
    }
    std::printf("fake-center: CenterService on %s\n", center.address().c_str());
    // Addresses are looked up by each group's camera index, not by its position in the list.
    for (const auto &group : center.state().groups) {
        std::printf("fake-center: camera group %d (%s) on %s\n", group.info.camera_index(),
                    group.info.camera_id().c_str(), center.groupAddress(group.info.camera_index()).c_str());
    }
    if (palletScene && options.stream.algorithmType == 3) {
        std::printf("fake-center: pallet scene: docking runs pure 3D positioning (pipeline p3d) with the floor "
                    "estimated %.0f mm below the camera; the work-mode switch selects 2D semantic positioning (ai)\n",
                    palletScene->floorBelowCameraMm());
    }
    // The hint about Enter comes before the call, because the call prints the first distance at
    // once.
    if (palletScene) {
        if (dwellMs == 0) std::printf("fake-center: press Enter here to move the pallet to the other distance\n");
        followPalletDistance(palletScene, dwellMs == 0);
    }
    if (boardScene) {
        printExpectedExtrinsics(*boardScene);
        // Prints the starting placement. With a dwell time the later moves are not announced; only
        // the Enter thread prints them.
        printPlacement(*boardScene);
        if (dwellMs == 0) {
            std::printf("fake-center: press Enter here to move the board to its next placement\n");
            stepBoardOnEnter(boardScene);
        }
    }
    // Brings the addresses out before the main thread goes to sleep, for a script that reads this
    // output through a pipe to learn where to connect.
    std::fflush(stdout);
    // The delay counts from here, after start-up, and not from the start of the process.
    if (stallAfterMs >= 0) {
        std::thread([] {
            std::this_thread::sleep_for(std::chrono::milliseconds(stallAfterMs));
            std::printf("fake-center: stalling (SIGSTOP)\n");
            std::fflush(stdout);
            // SIGSTOP cannot be caught or blocked and halts every thread at once, while the kernel
            // keeps the sockets open. The flush above has to come first, as nothing is written
            // after this until SIGCONT.
            kill(getpid(), SIGSTOP);
        }).detach();
    }

    int signal = 0;
    // Takes the blocked signal as an ordinary return value, so the stopping below runs as normal
    // code on the main thread and not inside a signal handler.
    sigwait(&stopSignals, &signal);
    std::printf("fake-center: stopping on signal %d\n", signal);
    // The announcements and probe answers end first, so that nobody is pointed to a center that
    // has stopped listening.
    announcer.stop();
    responder.stop();
    center.stop();
    return 0;
}
