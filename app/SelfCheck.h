#pragma once

// The whole-program check that the environment can arm: once the window shows what the check asks for (both
// connections, the channels' frames and a result of the expected algorithm and code), it saves a picture of the
// window and, with auto exit, ends the program with 0; 3 when the picture cannot be saved, 4 when nothing good came
// within the tick limit. Asked to type after a deploy, it deploys first and types the digits through the display's
// keyboard into a field; 5 when they do not arrive there. Asked to type a template name, it opens the pallet
// template editor and types the name into it the same way, and takes the picture with the editor open.

#include <QImage>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>

namespace rq6ui {

struct SelfCheckConfig {
    bool armed = false;
    QString snapshotPath;
    bool expectTypeGiven = false;
    int expectType = 0;
    int expectCode = 0;
    QString rightPage; // "monitor", "expert" or anything else (left alone)
    QStringList channels;
    bool autoExit = false;
    // Where the texts shown at the moment of the picture go, one a line (line breaks inside a text as blanks);
    // empty: not written.
    QString textsPath;
    // Digits typed into a parameter field after a deploy, before the picture; empty: no typing.
    QString typeAfterDeploy;
    // Lower-case letters and digits typed as the name of a new pallet template, the editor left open; empty: none.
    QString templateName;
};

// `env` returns the variable's value, or a null text when it is not set.
SelfCheckConfig readSelfCheckConfig(const std::function<QString(const char *name)> &env);
SelfCheckConfig readSelfCheckConfigFromEnvironment();

struct SelfCheckResultView {
    int algorithmType = 0;
    int code = 0;
    bool hasImage = false;
    bool hasCloud = false;
};

struct SelfCheckState {
    bool centerConnected = false;
    bool cameraConnected = false;
    int currentAlgorithmType = 0;
    bool hasRgbFrame = false;
    bool hasDepthFrame = false;
    bool hasResult = false;
    SelfCheckResultView result;
};

bool selfCheckPassed(const SelfCheckConfig &config, const SelfCheckState &state);
// Object names of the view chips that the channels need switched on.
QStringList selfCheckChips(const SelfCheckConfig &config);

// Writes the PNG through a temporary file beside the target and a rename, making the folder first; a reader never
// sees half a picture. False with `error` filled when any step fails.
bool saveSnapshotPng(const QString &path, const QImage &image, QString *error);
// The shown texts the same way, UTF-8, one a line.
bool saveTextLines(const QString &path, const QStringList &texts);

class SelfCheck : public QObject {
    Q_OBJECT

public:
    struct Hooks {
        std::function<SelfCheckState()> state;
        std::function<void(const QString &chipName)> switchChipOn;
        // On success, before the picture: the right page the check asked for and the dock fit.
        std::function<void(const QString &rightPage)> showRightPage;
        std::function<QImage()> grab;
        // The texts shown now, for the texts file.
        std::function<QStringList()> visibleTexts;
        // Deploys, types `digits` into a field as the keyboard would and calls `done` with whether they arrived
        // there (and why not).
        std::function<void(const QString &digits, std::function<void(bool arrived, const QString &why)> done)>
            typeAfterDeploy;
        // Opens the pallet template editor and types `name` into its name field; `done` as above.
        std::function<void(const QString &name, std::function<void(bool arrived, const QString &why)> done)>
            typeTemplateName;
        // Ends the program; by default QCoreApplication::exit.
        std::function<void(int code)> exit;
    };

    static constexpr int kTickMs = 200;
    static constexpr int kTickLimit = 150;
    static constexpr int kSnapshotDelayMs = 150;

    SelfCheck(SelfCheckConfig config, Hooks hooks, QObject *parent = nullptr);

    // Starts the periodic ticks (the window does; tests call tick() themselves).
    void start(int intervalMs = kTickMs);
    void tick();
    void setTickLimit(int limit) { tickLimit = limit; }
    bool running() const { return timer.isActive(); }
    int tickCount() const { return ticks; }

signals:
    // The outcome: 0 saved, 3 not saved, 4 timed out, 5 the typed digits did not arrive.
    void finished(int code);

private:
    void showAndSnapshot();
    void takeSnapshot();
    void finish(int code);

    SelfCheckConfig config;
    Hooks hooks;
    QTimer timer;
    int ticks = 0;
    int tickLimit = kTickLimit;
    bool done = false;
};

} // namespace rq6ui
