// A model upload through the model library dialog of the main window (the window's pool, the center-client lock, one
// queued progress-bar update per chunk) against a bare `uploadAlgorithmModel` with an empty progress callback, in
// the same run and to the same fake center: one 1 GiB file, and 10 000 small files. While the dialog's upload runs
// a 10 ms timer on the GUI thread records the longest gap between its ticks. Counters: road_s, bare_s, ratio
// (road / bare; the goal is at most 1.10) and gui_gap_ms (the goal is at most 50).
#include "app/ModelLibraryQuestions.h"
#include "app/Rq6MainWindow.h"
#include "app/Theme.h"
#include "app/i18n/LanguageManager.h"
#include "client/CenterClient.h"
#include "live/LiveConnection.h"
#include "support/FakeCenter.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QElapsedTimer>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace {

// Runs the GUI event loop by hand until `done` holds, and returns false on timeout. Timers and
// queued calls of the GUI thread fire only inside processEvents(), which does not wait when
// nothing is pending, so this loop polls without sleeping.
bool waitUntil(const std::function<bool()> &done, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// The environment both benchmarks share: fake center, main window, bare client and test files. The
// order of the steps matters, since the environment variables and settings path have to be in
// place before the objects that read them are made.
struct Setup {
    Setup() {
        // Qt picks its platform plugin when QApplication is constructed, so this has to come
        // first; a value set from outside wins.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        QStandardPaths::setTestModeEnabled(true);
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, root.filePath(QStringLiteral("settings")));
        // QApplication keeps references to argc and argv, so they must live as long as it does;
        // hence static.
        static int argc = 1;
        static char name[] = "bench_model_upload";
        static char *argv[] = {name, nullptr};
        app = std::make_unique<QApplication>(argc, argv);
        QCoreApplication::setOrganizationName(QStringLiteral("Tarnel-bench"));
        QCoreApplication::setApplicationName(QStringLiteral("model upload bench"));
        rq6ui::applyDarkTheme(*app);
        LanguageManager::instance().initialize(QStringLiteral("zh-CN"));

        center = std::make_unique<rq6test::FakeCenter>();
        if (!center->start()) throw std::runtime_error("fake center did not start");
        // The port is known only once the center has started, and the window is created after
        // these are set.
        qputenv("RQ6_CENTER_HOST_OVERRIDE", "127.0.0.1");
        qputenv("RQ6_CENTER_PORT_OVERRIDE", QByteArray::number(center->port()));
        qputenv("RQ6_PERMISSION_LEVEL_OVERRIDE", "3");
        window = std::make_unique<rq6ui::Rq6MainWindow>();
        window->resize(1366, 728);
        window->show();
        if (!waitUntil([&] { return window->liveConnection().cameraConnected; }, 30000))
            throw std::runtime_error("window did not connect");
        rq6ui::ModelLibraryQuestions q;
        // Reads `directory` when the dialog asks, not now, so dialogUpload() can choose the folder
        // for each upload. Both answers come without a modal dialog, which would stall the run.
        q.chooseDirectory = [this](QWidget *, const QString &) { return directory; };
        q.confirm = [](QWidget *, const QString &, const QString &) { return true; };
        window->setModelLibraryQuestions(q);
        bare.connect("127.0.0.1", static_cast<uint16_t>(center->port()));

        const std::string big = root.filePath(QStringLiteral("large")).toStdString();
        std::filesystem::create_directories(big);
        {
            std::ofstream out(big + "/weights.bin", std::ios::binary);
            std::string block(1024 * 1024, '\x11');
            // 1024 blocks of 1 MiB make the 1 GiB file.
            for (int i = 0; i < 1024; ++i) out.write(block.data(), static_cast<std::streamsize>(block.size()));
        }
        const std::string small = root.filePath(QStringLiteral("small")).toStdString();
        std::filesystem::create_directories(small);
        const std::string bytes(4096, '\x22');
        // 10 000 files of 4096 bytes are only about 39 MiB, so the cost per file weighs far more
        // here than in the large case.
        for (int i = 0; i < 10000; ++i) std::ofstream(small + "/f" + std::to_string(i) + ".bin", std::ios::binary) << bytes;
    }
    // Built on the first call, which upload() makes before its timed loop, so creating the files
    // and connecting the window are not measured.
    static Setup &get() {
        static Setup setup;
        return setup;
    }

    // Members are destroyed in reverse order: the bare client and the window go before the center
    // they talk to, the window before the QApplication, and the folder last.
    QTemporaryDir root;
    std::unique_ptr<QApplication> app;
    std::unique_ptr<rq6test::FakeCenter> center;
    std::unique_ptr<rq6ui::Rq6MainWindow> window;
    algPlatformGrpc::CenterClient bare;
    QString directory;
};

// Seconds of one upload through the dialog, and the longest gap of a 10 ms GUI timer meanwhile.
double dialogUpload(Setup &s, const QString &dir, double &gapMs) {
    s.directory = dir;
    s.window->openModelLibraryDialog();
    auto *dialog = s.window->findChild<QDialog *>(QStringLiteral("algorithmModelManager"));
    if (!dialog || !waitUntil([&] { return !dialog->property("busy").toBool(); }, 10000))
        throw std::runtime_error("model library did not list");
    QElapsedTimer sinceTick;
    qint64 longest = 0;
    QTimer ticks;
    ticks.setInterval(10);
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        // restart() returns the milliseconds since the previous tick and begins the next gap.
        // Ticks at 10, 21 and 64 ms give a longest gap of 43. The 10 ms interval is part of the
        // value, so a smooth GUI reads about 10, not 0.
        longest = std::max(longest, sinceTick.restart());
    });
    QElapsedTimer clock;
    clock.start();
    dialog->findChild<QPushButton *>(QStringLiteral("modelManagerUpload"))->click();
    // Started after click() returns, so time spent inside the click handler counts in the seconds
    // but not in the gap.
    sinceTick.start();
    ticks.start();
    // This wait also drives the tick timer and the progress updates, as all of them run on this
    // thread.
    if (!waitUntil([&] { return !s.window->modelOperationRunning(); }, 600000))
        throw std::runtime_error("upload did not finish");
    const double seconds = clock.nsecsElapsed() / 1e9;
    ticks.stop();
    gapMs = static_cast<double>(longest);
    dialog->close();
    // The condition never holds, so this simply handles events for 50 ms, giving those queued by
    // close() time to run before the next upload.
    waitUntil([] { return false; }, 50);
    return seconds;
}

double bareUpload(Setup &s, const QString &dir) {
    QElapsedTimer clock;
    clock.start();
    std::string modelPath;
    uint64_t received = 0, fileCount = 0;
    // The progress callback does nothing and the cancel query always says no, which leaves the
    // client's own upload as the baseline.
    const auto status = s.bare.uploadAlgorithmModel(dir.toStdString(), "bare", true, modelPath, received, fileCount,
                                                    [](uint64_t, uint64_t) {}, [] { return false; }, 1);
    // Throwing keeps a failed upload, which may end early, from passing as a fast one.
    if (status.code != 0) throw std::runtime_error("bare upload failed: " + status.message);
    return clock.nsecsElapsed() / 1e9;
}

void upload(benchmark::State &state, const char *folder) {
    Setup &s = Setup::get();
    const QString dir = s.root.filePath(QString::fromLatin1(folder));
    double road = 0, bare = 0, gap = 0;
    for (auto _ : state) {
        double g = 0, r = 0;
        // Alternate the order so that neither always finds the other's warm caches.
        const bool roadFirst = (state.iterations() % 2) == 0;
        if (roadFirst) r = dialogUpload(s, dir, g);
        bare += bareUpload(s, dir);
        if (!roadFirst) r = dialogUpload(s, dir, g);
        road += r;
        // The worst gap over the iterations, not an average, so one stall is enough to show.
        gap = std::max(gap, g);
        // With UseManualTime() the reported time is this value alone: the dialog's upload, without
        // the bare one or the closing of the dialog.
        state.SetIterationTime(r);
        s.center->clearCalls();
    }
    state.counters["road_s"] = road / static_cast<double>(state.iterations());
    state.counters["bare_s"] = bare / static_cast<double>(state.iterations());
    // The ratio of the summed times: 4.4 s through the dialog against 4.0 s bare gives 1.10.
    state.counters["ratio"] = road / bare;
    state.counters["gui_gap_ms"] = gap;
}

void LargeFile(benchmark::State &state) { upload(state, "large"); }
void SmallFiles(benchmark::State &state) { upload(state, "small"); }

// A fixed count keeps the library from choosing its own. Each iteration uploads the folder twice,
// so the large case sends 4 GiB in all.
BENCHMARK(LargeFile)->Iterations(2)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(SmallFiles)->Iterations(2)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace
