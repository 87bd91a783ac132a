// Velmora: the operator and engineering client. Answers "--version" without touching Qt (it must work without a
// display), otherwise sets up the application and runs the one main window.
#include "app/DataFolder.h"
#include "app/EndSignals.h"
#include "app/Rq6MainWindow.h"
#include "app/SettingsStore.h"
#include "app/Theme.h"
#include "app/Version.h"
#include "app/i18n/LanguageManager.h"
#include "client/Logger.h"
#include "outside/CheckedNumbers.h"
#include "protocols/ProtocolConfigButtonBinder.h"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QScreen>

#include <cstdio>
#include <cstring>

// The protocol button binder registers its start-up hook from a static library; referring to it here keeps that
// object file, and with it the hook, in the program.
void (*volatile rq6ProtocolButtonHook)(int) = &rq6protocols::bindProtocolConfigButtons;

namespace {

// The window's first size suits a large desktop. On a smaller screen (a 1366x768 panel PC) it opens maximized in
// the screen's free area instead of reaching past the edges; without a window manager to maximize it, the size
// alone keeps it inside.
void showWithinScreen(QWidget &window) {
    const QScreen *screen = window.screen();
    const QSize free = screen ? screen->availableGeometry().size() : QSize();
    if (free.isEmpty() || (window.width() <= free.width() && window.height() <= free.height())) {
        window.show();
        return;
    }
    window.resize(window.size().boundedTo(free));
    window.showMaximized();
}

} // namespace

int main(int argc, char *argv[]) {
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("%s\n", rq6ui::versionString().c_str());
        return 0;
    }

    QApplication::setAttribute(Qt::AA_DisableWindowContextHelpButton, true);
    QApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
    QApplication::setAttribute(Qt::AA_UseHighDpiPixmaps, true);
    QApplication app(argc, argv);
    rq6ui::initThemeResources();
    QApplication::setOrganizationName(QStringLiteral("Tarnel"));
    QApplication::setApplicationName(QStringLiteral("RQ6 Viewer"));
    QApplication::setApplicationVersion(QString::fromStdString(rq6ui::versionString()));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/res/rq6_logo.png")));
    // Before the first log line: the logger opens logs/ below the folder chosen here.
    const QString started = QDir::currentPath();
    const QString dataFolder = rq6ui::enterDataFolder();
    if (dataFolder != started)
        rq6log::getDefaultLogger()->info("[data] {} cannot be written; files go to {}", started.toStdString(),
                                         dataFolder.toStdString());

    // The theme goes first so that the first frame shown after the language loads is already styled.
    rq6ui::applyDarkTheme(app);
    // For translators: every interface text the run showed without a translation goes to the log once.
    if (!qEnvironmentVariableIsEmpty("RQ6_I18N_LOG_MISSES")) {
        LanguageManager::setMissRecorder([](const QString &language, const QString &text) {
            rq6log::getDefaultLogger()->warn("[i18n] no {} translation: \"{}\"", language.toStdString(),
                                             text.toStdString());
        });
    }
    // Values a reader had to drop or hold in range are worth a line for whoever reads a strange document later.
    rq6outside::setDroppedValueSink([](const std::string &line) { rq6log::getDefaultLogger()->warn("[outside] {}", line); });
    // Copies of the stores that an older version's killed save left in a shared scratch place.
    rq6ui::removeAbandonedScratchFolders();
    // A store found damaged is kept aside before anything reads it; the window tells the user.
    for (const auto &[organization, application] :
         {std::pair{QStringLiteral("Tarnel"), QStringLiteral("RQ6 Viewer")},
          std::pair{QStringLiteral("tarnel"), QStringLiteral("brisk_lynx")}})
        if (const auto setAside = rq6ui::setAsideDamagedStore(rq6ui::settingsStorePath(organization, application)))
            rq6log::getDefaultLogger()->warn("[settings] {} could not be read; kept as {}",
                                             setAside->path.toStdString(), setAside->keptAs.toStdString());
    LanguageManager::instance().initialize(QString());
    rq6ui::applyUiFont(LanguageManager::instance().currentLanguage());
    app.installEventFilter(new rq6ui::Rq6WheelGuard(&app));

    // The window lives in its own scope: it is destroyed (streams, tasks and threads stopped) before the application.
    int code = 0;
    {
        rq6ui::Rq6MainWindow window;
        rq6ui::closeOnEndSignals(&window, [&window](int signal) { window.endOnSignal(signal); });
        showWithinScreen(window);
        code = app.exec();
    }
    return code;
}
