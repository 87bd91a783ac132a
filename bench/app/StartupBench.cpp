// From constructing the main window to its first painted frame, against an empty QMainWindow of the same size in
// the same run. Runs on the offscreen platform unless QT_QPA_PLATFORM says otherwise (xcb under Xvfb, for example).
#include "app/Rq6MainWindow.h"
#include "app/Theme.h"
#include "app/i18n/LanguageManager.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEvent>
#include <QMainWindow>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// Nothing answers on this port: the first connection fails at once and costs the window nothing.
constexpr const char *kNoCenterPort = "1";

struct App {
    App() {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        qputenv("RQ6_CENTER_HOST_OVERRIDE", "127.0.0.1");
        qputenv("RQ6_CENTER_PORT_OVERRIDE", kNoCenterPort);
        QStandardPaths::setTestModeEnabled(true);
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, root.filePath(QStringLiteral("settings")));
        static int argc = 1;
        static char name[] = "bench_startup";
        static char *argv[] = {name, nullptr};
        app = std::make_unique<QApplication>(argc, argv);
        QCoreApplication::setOrganizationName(QStringLiteral("Tarnel-bench"));
        QCoreApplication::setApplicationName(QStringLiteral("startup bench"));
        rq6ui::applyDarkTheme(*app);
        LanguageManager::instance().initialize(QStringLiteral("zh-CN"));
    }
    QTemporaryDir root;
    std::unique_ptr<QApplication> app;
};

App &app() {
    static App instance;
    return instance;
}

struct PaintSeen : QObject {
    bool painted = false;
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::Paint) painted = true;
        return false;
    }
};

// Shows the window and runs the event loop until its first paint.
void showUntilPainted(QWidget &window) {
    PaintSeen seen;
    window.installEventFilter(&seen);
    window.show();
    const QDeadlineTimer deadline(30000);
    while (!seen.painted && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    window.removeEventFilter(&seen);
}

QSize mainWindowSize() {
    static const QSize size = [] {
        rq6ui::Rq6MainWindow window;
        return window.size();
    }();
    return size;
}

void BM_MainWindowToFirstFrame(benchmark::State &state) {
    app();
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        auto window = std::make_unique<rq6ui::Rq6MainWindow>();
        showUntilPainted(*window);
        state.SetIterationTime(clock.nsecsElapsed() / 1e9);
        state.PauseTiming();
        window.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_MainWindowToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_EmptyMainWindowToFirstFrame(benchmark::State &state) {
    app();
    const QSize size = mainWindowSize();
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        auto window = std::make_unique<QMainWindow>();
        window->resize(size);
        showUntilPainted(*window);
        state.SetIterationTime(clock.nsecsElapsed() / 1e9);
        window.reset();
    }
}
BENCHMARK(BM_EmptyMainWindowToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace
