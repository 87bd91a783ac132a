// What a language switch of the main window costs: the widget-tree walk alone, the whole switch (both walks, the
// runtime text pass and the events it posts), and, as the reference, setting the same texts directly.
#include "app/Rq6MainWindow.h"
#include "app/Rq6MainWindowForm.h"
#include "app/Theme.h"
#include "app/i18n/LanguageManager.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMainWindow>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

const char *const kTextProperties[] = {"text", "title", "toolTip", "placeholderText", "windowTitle"};

struct TextSlot {
    QObject *object;
    const char *property;
    QString chinese;
    QString english;
};

// One application and a translation for every text of the form; each benchmark shows a window of its own, since a
// switch walks every window there is.
struct Bench {
    Bench() {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        QStandardPaths::setTestModeEnabled(true);
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, root.filePath(QStringLiteral("settings")));
        static int argc = 1;
        static char name[] = "bench_window_language";
        static char *argv[] = {name, nullptr};
        app = std::make_unique<QApplication>(argc, argv);
        QCoreApplication::setOrganizationName(QStringLiteral("Tarnel-bench"));
        QCoreApplication::setApplicationName(QStringLiteral("window language bench"));
        rq6ui::applyDarkTheme(*app);

        writeTranslations();
        QDir::setCurrent(root.path());
        LanguageManager::instance().initialize(QStringLiteral("zh-CN"));
    }

    // Every text of the form gets an English text of similar length.
    void writeTranslations() {
        QMainWindow formWindow;
        Ui::Rq6MainWindow form;
        form.setupUi(&formWindow);
        QJsonObject texts;
        for (QObject *object : formWindow.findChildren<QObject *>()) {
            for (const char *property : kTextProperties) {
                const QString text = object->property(property).toString();
                if (!text.isEmpty())
                    texts.insert(text, QJsonObject{{QStringLiteral("zh-CN"), text},
                                                   {QStringLiteral("en-US"), QStringLiteral("EN ") + text}});
            }
        }
        QDir(root.path()).mkpath(QStringLiteral("i18n"));
        QFile file(root.filePath(QStringLiteral("i18n/bench.json")));
        file.open(QIODevice::WriteOnly);
        file.write(QJsonDocument(QJsonObject{{QStringLiteral("source_texts"), texts}}).toJson());
        translationCount = texts.size();
    }

    QTemporaryDir root;
    std::unique_ptr<QApplication> app;
    int translationCount = 0;
};

Bench &bench() {
    static Bench instance;
    return instance;
}

std::unique_ptr<rq6ui::Rq6MainWindow> shownWindow() {
    bench();
    auto window = std::make_unique<rq6ui::Rq6MainWindow>();
    window->show();
    QCoreApplication::processEvents();
    return window;
}

// The texts the window shows in each language, to set them directly.
std::vector<TextSlot> collectTextSlots(QWidget *window) {
    std::vector<TextSlot> textSlots;
    LanguageManager &languages = LanguageManager::instance();
    std::vector<QObject *> objects{window};
    for (QObject *child : window->findChildren<QObject *>()) objects.push_back(child);
    for (QObject *object : objects) {
        for (const char *property : kTextProperties) {
            const QVariant value = object->property(property);
            if (value.isValid() && !value.toString().isEmpty())
                textSlots.push_back({object, property, value.toString(), {}});
        }
    }
    languages.setLanguage(QStringLiteral("en-US"));
    QCoreApplication::processEvents();
    for (TextSlot &slot : textSlots) slot.english = slot.object->property(slot.property).toString();
    languages.setLanguage(QStringLiteral("zh-CN"));
    QCoreApplication::processEvents();
    return textSlots;
}

// Alternates between two languages, so every switch changes every text.
QString nextLanguage() {
    return LanguageManager::instance().currentLanguage() == QLatin1String("zh-CN") ? QStringLiteral("en-US")
                                                                                   : QStringLiteral("zh-CN");
}

// The switch with no window at all: saving the choice and announcing it. Subtracted from the walk below.
void SwitchAlone(benchmark::State &state) {
    bench();
    for (auto _ : state) LanguageManager::instance().setLanguage(nextLanguage());
    LanguageManager::instance().setLanguage(QStringLiteral("zh-CN"));
}

// The manager's walk over the window with the window's own reactions disconnected: the widget tree translated.
void TreeWalk(benchmark::State &state) {
    auto window = shownWindow();
    QObject::disconnect(&LanguageManager::instance(), nullptr, window.get(), nullptr);
    for (auto _ : state) LanguageManager::instance().setLanguage(nextLanguage());
    LanguageManager::instance().setLanguage(QStringLiteral("zh-CN"));
    state.counters["widgets"] = double(window->findChildren<QWidget *>().size());
    state.counters["translations"] = bench().translationCount;
}

// What the user waits for: both walks, the window's runtime pass and the events they post.
void WholeSwitch(benchmark::State &state) {
    auto window = shownWindow();
    for (auto _ : state) {
        LanguageManager::instance().setLanguage(nextLanguage());
        QCoreApplication::processEvents();
    }
    LanguageManager::instance().setLanguage(QStringLiteral("zh-CN"));
    QCoreApplication::processEvents();
}

// The reference: the same texts written straight into the same widgets.
void DirectTexts(benchmark::State &state) {
    auto window = shownWindow();
    const std::vector<TextSlot> textSlots = collectTextSlots(window.get());
    bool english = false;
    for (auto _ : state) {
        english = !english;
        for (const TextSlot &slot : textSlots)
            slot.object->setProperty(slot.property, english ? slot.english : slot.chinese);
        QCoreApplication::processEvents();
    }
    state.counters["texts"] = double(textSlots.size());
}

BENCHMARK(SwitchAlone)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(TreeWalk)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(WholeSwitch)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(DirectTexts)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace
