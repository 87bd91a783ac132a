/*
 * Reads a check's wishes from environment variables, compares them on a timer with the program's
 * state, and ends in one numeric outcome. Each tick takes a fresh state from a hook; the first
 * that passes stops the timer and leads, by way of optional typing, to a delayed picture and then
 * to finish. The hooks are the only way to the window, so the decisions can be run without one.
 * The flag done is set once and never cleared, so one object gives one verdict.
 */
#include "app/SelfCheck.h"
#include "app/SavedFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace rq6ui {

namespace {
const QString kRgb = QStringLiteral("rgb");
const QString kDepth = QStringLiteral("depth");
const QString kAlgorithm = QStringLiteral("algorithm");
const QString kResultRgb = QStringLiteral("result_rgb");
const QString kResultCloud = QStringLiteral("result_cloud");
} // namespace

SelfCheckConfig readSelfCheckConfig(const std::function<QString(const char *)> &env) {
    SelfCheckConfig c;
    c.snapshotPath = env("RQ6_E2E_SNAPSHOT_PATH").trimmed();
    // The path alone arms the check; the other variables are read either way.
    c.armed = !c.snapshotPath.isEmpty();
    bool ok = false;
    c.expectType = env("RQ6_E2E_EXPECT_ALGORITHM_TYPE").toInt(&ok, 10);
    // Missing or non-numeric text leaves this false, and selfCheckPassed then takes whatever type
    // is current.
    c.expectTypeGiven = ok;
    if (!ok) c.expectType = 0;
    c.expectCode = env("RQ6_E2E_EXPECT_RESULT_CODE").toInt(&ok, 10);
    if (!ok) c.expectCode = 0;
    c.rightPage = env("RQ6_E2E_RIGHT_PAGE").trimmed().toLower();
    // " RGB, depth;" becomes "rgb" and "depth". A word no test knows still counts as a channel, so
    // it keeps the default below from applying.
    c.channels = env("RQ6_E2E_REQUIRED_CHANNELS")
                     .toLower()
                     .split(QRegularExpression(QStringLiteral("[\\s,;]+")), Qt::SkipEmptyParts);
    if (c.channels.isEmpty()) c.channels = QStringList{kRgb, kDepth, kAlgorithm};
    c.autoExit = env("RQ6_E2E_AUTO_EXIT") == QLatin1String("1");
    c.textsPath = env("RQ6_E2E_TEXTS_PATH").trimmed();
    const QString digits = env("RQ6_E2E_TYPE_AFTER_DEPLOY").trimmed();
    // Text that is not all digits leaves the field empty, which means no typing rather than an
    // error.
    if (QRegularExpression(QStringLiteral("^[0-9]+$")).match(digits).hasMatch()) c.typeAfterDeploy = digits;
    const QString name = env("RQ6_E2E_TYPE_TEMPLATE_NAME").trimmed();
    // Case is not folded here: "abc1" is taken, "Abc1" is dropped.
    if (QRegularExpression(QStringLiteral("^[a-z0-9]+$")).match(name).hasMatch()) c.templateName = name;
    return c;
}

SelfCheckConfig readSelfCheckConfigFromEnvironment() {
    return readSelfCheckConfig([](const char *name) {
        return qEnvironmentVariableIsSet(name) ? qEnvironmentVariable(name) : QString();
    });
}

bool selfCheckPassed(const SelfCheckConfig &c, const SelfCheckState &s) {
    const bool wantsImage = c.channels.contains(kResultRgb);
    const bool wantsCloud = c.channels.contains(kResultCloud);
    // With only "rgb" and "depth" asked for, neither a result nor an algorithm type matters.
    const bool needsResult = wantsImage || wantsCloud || c.channels.contains(kAlgorithm);
    const int expectedType = c.expectTypeGiven ? c.expectType : s.currentAlgorithmType;
    const bool resultOk = !needsResult || (s.hasResult && s.result.algorithmType == expectedType &&
                                           s.result.code == c.expectCode && (!wantsImage || s.result.hasImage) &&
                                           (!wantsCloud || s.result.hasCloud));
    const bool rgbOk = !c.channels.contains(kRgb) || s.hasRgbFrame;
    const bool depthOk = !c.channels.contains(kDepth) || s.hasDepthFrame;
    // With no type given the equality holds by itself, so what remains is that some algorithm is
    // current. With type 3 given, a result of type 3 does not pass while type 4 is current.
    const bool typeOk = !needsResult || (expectedType > 0 && expectedType == s.currentAlgorithmType);
    return s.centerConnected && s.cameraConnected && typeOk && resultOk && rgbOk && depthOk;
}

QStringList selfCheckChips(const SelfCheckConfig &c) {
    QStringList chips;
    if (c.channels.contains(kDepth)) chips << QStringLiteral("chipDepthCloud");
    if (c.channels.contains(kResultRgb)) chips << QStringLiteral("chipResultRgb");
    if (c.channels.contains(kResultCloud)) chips << QStringLiteral("chipResultCloud");
    return chips;
}

bool saveSnapshotPng(const QString &path, const QImage &image, QString *error) {
    const auto fail = [error](const QString &why) {
        if (error) *error = why;
        return false;
    };
    if (image.isNull()) return fail(QStringLiteral("empty picture"));
    const QString folder = QFileInfo(path).absolutePath();
    SaveFailure failure;
    if (!makeFolders(folder, &failure)) return fail(failure.record);
    const QByteArray png = encodedImage(image, "PNG");
    if (png.isEmpty()) return fail(QStringLiteral("cannot encode PNG"));
    if (!saveFileWhole(path, png, &failure)) return fail(failure.record);
    return true;
}

bool saveTextLines(const QString &path, const QStringList &texts) {
    if (!makeFolders(QFileInfo(path).absolutePath())) return false;
    QStringList lines;
    // The loop variable is a copy, so the caller's texts keep their line breaks while the file
    // gets one line for each text.
    for (QString text : texts) lines << text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return saveFileWhole(path, lines.join(QLatin1Char('\n')).toUtf8());
}

SelfCheck::SelfCheck(SelfCheckConfig c, Hooks h, QObject *parent)
    : QObject(parent), config(std::move(c)), hooks(std::move(h)) {
    // finish calls this hook without testing it, so it must be filled here.
    if (!hooks.exit) hooks.exit = [](int code) { QCoreApplication::exit(code); };
    connect(&timer, &QTimer::timeout, this, &SelfCheck::tick);
}

void SelfCheck::start(int intervalMs) {
    timer.start(intervalMs);
}

void SelfCheck::tick() {
    if (done) return;
    const SelfCheckState state = hooks.state ? hooks.state() : SelfCheckState{};
    // Repeated on each tick until the check passes, so the hook must bear being called for a chip
    // that is already on.
    if (config.autoExit && state.cameraConnected && state.currentAlgorithmType > 0 && hooks.switchChipOn) {
        for (const QString &chip : selfCheckChips(config)) hooks.switchChipOn(chip);
    }
    if (selfCheckPassed(config, state)) {
        // Set before any hook runs, so a further tick, from the timer or a direct call, cannot
        // start a second picture.
        done = true;
        timer.stop();
        // When both texts are set, the digits win and the template name is not typed.
        const bool digits = !config.typeAfterDeploy.isEmpty();
        const auto &type = digits ? hooks.typeAfterDeploy : hooks.typeTemplateName;
        const QString text = digits ? config.typeAfterDeploy : config.templateName;
        if (text.isEmpty()) {
            showAndSnapshot();
            return;
        }
        if (!type) {
            finish(5);
            return;
        }
        // The hook must call back once, while this object lives: the timer has stopped, so only
        // the callback leads on to finish.
        type(text, [this, text](bool arrived, const QString &why) {
            if (arrived) {
                showAndSnapshot();
                return;
            }
            qWarning("self-check: \"%s\" typed did not arrive: %s", qUtf8Printable(text), qUtf8Printable(why));
            finish(5);
        });
        return;
    }
    // Counted after the test, so the last allowed tick can still pass. By default 150 ticks of 200
    // ms give about 30 seconds.
    if (++ticks >= tickLimit) {
        done = true;
        timer.stop();
        finish(4);
    }
}

void SelfCheck::showAndSnapshot() {
    if (hooks.showRightPage) hooks.showRightPage(config.rightPage);
    // A short pause lets the page switch and the dock fit reach the screen before the picture.
    QTimer::singleShot(kSnapshotDelayMs, this, &SelfCheck::takeSnapshot);
}

void SelfCheck::takeSnapshot() {
    const QImage image = hooks.grab ? hooks.grab() : QImage();
    // A missing grab hook gives a null image, which is refused here and ends as 3. The texts are
    // written only after the picture, and their failure gives 3 too.
    bool saved = saveSnapshotPng(config.snapshotPath, image, nullptr);
    if (saved && !config.textsPath.isEmpty())
        saved = saveTextLines(config.textsPath, hooks.visibleTexts ? hooks.visibleTexts() : QStringList());
    finish(saved ? 0 : 3);
}

void SelfCheck::finish(int code) {
    // Emitted before the exit hook, so directly connected listeners hear the code first. Without
    // auto exit the signal is the whole outcome and the program runs on.
    emit finished(code);
    if (config.autoExit) hooks.exit(code);
}

} // namespace rq6ui
