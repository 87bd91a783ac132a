#pragma once

// The near/far docking calibration as the main window runs it: the widget-free run (BerthwiseCalibrationWorkflow)
// and what the window lends it: the camera client under its mutex with the stream-epoch check, the window's task
// pool, a single-shot timer, the docking editor's calibration panel and the operation log. The timer and the two
// boxes can be replaced, so that a test drives a 60 s step timeout or a refused close without waiting or clicking.

#include "pages/docking/BerthwiseCalibrationWorkflow.h"

#include <QString>

#include <functional>

class QWidget;

namespace rq6ui {

class Rq6MainWindow;

enum class CloseAnswer { Stay, RestoreThenClose, CloseAnyway };

struct BerthwiseCalibrationQuestions {
    // Yes and No, No the default; true for Yes.
    std::function<bool(QWidget *parent, const QString &title, const QString &text)> confirmStart;
    // The window stays open unless the operator chooses otherwise: with `offerRestore` the box offers to restore the
    // original configuration and close once that is confirmed, with `offerCloseAnyway` to close all the same. The
    // default button stays.
    std::function<CloseAnswer(QWidget *parent, const QString &title, const QString &text, bool offerRestore,
                              bool offerCloseAnyway)>
        refuseClose;
};

BerthwiseCalibrationQuestions defaultBerthwiseCalibrationQuestions();

class BerthwiseCalibrationWindowPort final : public BerthwiseCalibrationWorkflow::Port {
public:
    using Record = BerthwiseCalibrationWorkflow::Record;

    explicit BerthwiseCalibrationWindowPort(Rq6MainWindow &window);

    BerthwiseCalibrationWorkflow workflow{*this};
    BerthwiseCalibrationQuestions questions = defaultBerthwiseCalibrationQuestions();
    // Stands in for the window's single-shot timer when set.
    std::function<void(int milliseconds, std::function<void()> fired)> timer;

    void readConfig(std::function<void(BerthwiseCallStatus, Record)> done) override;
    void deployAndRead(const Record &sent,
                       std::function<void(BerthwiseCallStatus, bool accepted, Record)> done) override;
    void triggerOnce(std::function<void(BerthwiseCallStatus)> done) override;
    void runBackground(std::function<std::function<void()>()> work) override;
    void armTimer(int milliseconds, std::function<void()> fired) override;
    void banner(const std::string &text, BerthwiseBannerRole role) override;
    void log(const std::string &line) override;
    void record(const std::string &line) override;
    void controlsChanged() override;
    void configurationApplied(const Record &readback, bool finalApply) override;
    void originalLeftUnrestored() override;
    void parametersStale() override;
    void captureSettingsApplied() override;
    BerthwiseCalibrationWorkflow::Context context() override;
    std::string translate(const std::string &source) override;
    std::string localizeReason(const std::string &reason) override;
    void showInvalidCapture(const std::string &reason) override;
    void cameraExtrinsicsRefused(const std::string &refusal) override;

    // The panel's idle prompt: `message`, or the default one when empty, with the note of an unrestored original.
    void showPrompt(const QString &message);
    // The refusal for camera extrinsics other than the identity: who may reset them, and the reset where this level
    // may deploy extrinsics.
    void refuseForCameraExtrinsics(const QString &refusal);
    // Asks first, then deploys the group's record with every camera extrinsic at the identity and says so.
    void resetCameraExtrinsics();

private:
    Rq6MainWindow &window;
};

} // namespace rq6ui
