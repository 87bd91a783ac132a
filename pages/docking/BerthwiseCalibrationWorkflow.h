#pragma once

// The near/far docking calibration run as the main window drives it, without widgets and without the network:
// start with the original configuration read back, the temporary capture settings, the two captures matched to
// buffered depth frames, the solve, the apply with readback, and the abort that restores the original. The camera
// calls, the background work, the step timer and the calibration panel are reached through `Port`, so the window
// (or a test) decides threads and texts. Every continuation carries the run id, the step generation and the camera
// epoch it was made under and is dropped when one of them changed. Texts handed to the port are the untranslated
// operator sentences passed through `Port::translate`, placeholders filled after translation.

#include "client/GrpcTypes.h"
#include "pages/docking/BerthwiseCalibration.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace rq6ui {

struct BerthwiseCallStatus {
    int code = 0;
    std::string message;
};

enum class BerthwiseBannerRole { Ok, Warn, Err, Muted };

// " 地面候选=… mm，检测使用=… mm；横梁参考：…。" for a pure 3D ground estimate, else empty; `translate` gives the
// operator's language of a fixed source sentence.
std::string berthwiseGroundText(const BerthwiseGroundInfo &ground,
                                const std::function<std::string(const std::string &)> &translate);

class BerthwiseCalibrationWorkflow {
public:
    using Record = algPlatform::GrpcTypes::ParamWithPose;

    // What the window knows at the moment of a call.
    struct Context {
        bool connected = false;
        bool dockingCurrent = false;
        int selectedIndex = -1;
        std::uint64_t cameraEpoch = 0;
        std::string cameraId;
        std::string centerKey;
        CaptureMark counters;
    };

    struct Port {
        virtual ~Port() = default;
        // The camera calls; `done` is run later on the calling thread, never from inside the call.
        virtual void readConfig(std::function<void(BerthwiseCallStatus, Record)> done) = 0;
        // setParamWithPose, then getParamWithPose when it was accepted.
        virtual void deployAndRead(const Record &sent,
                                   std::function<void(BerthwiseCallStatus, bool accepted, Record)> done) = 0;
        virtual void triggerOnce(std::function<void(BerthwiseCallStatus)> done) = 0;
        // Runs `work` away from the interface and its returned continuation back on it.
        virtual void runBackground(std::function<std::function<void()>()> work) = 0;
        virtual void armTimer(int milliseconds, std::function<void()> fired) = 0;
        virtual void banner(const std::string &text, BerthwiseBannerRole role) = 0;
        virtual void log(const std::string &line) = 0;
        // A line for the program's log file only: details a support engineer reads and the operator never sees.
        virtual void record(const std::string &line) { (void)line; }
        virtual void controlsChanged() = 0;
        // The configuration read back after a verified deploy; `finalApply` when the editor should reload it.
        virtual void configurationApplied(const Record &readback, bool finalApply) = 0;
        // The run reached an end that wants fresh parameters (after an apply or a restore).
        virtual void parametersStale() = 0;
        // The run ended with the original not restored (it failed, or the camera group is out of reach): whatever
        // the capture settings put into the window's extrinsic cache must give way to what the page shows.
        virtual void originalLeftUnrestored() {}
        // The capture settings took effect: frames and results buffered before them are dropped (the counters keep
        // their values) and the depth stream must run, since results are matched to buffered depth frames.
        virtual void captureSettingsApplied() {}
        virtual Context context() = 0;
        // The operator's language for a fixed source sentence (placeholders kept).
        virtual std::string translate(const std::string &source) { return source; }
        // The solve's English reason in the operator's language (the calibration panel's table).
        virtual std::string localizeReason(const std::string &reason) { return reason; }
        // An invalid sample: the panel shows "本次采集无效，请停稳后重采：%1" with the localised reason.
        virtual void showInvalidCapture(const std::string &reason) = 0;
        // The readback refused the start for camera extrinsics other than the identity; `refusal` is the banner
        // shown, to which the window adds how they are reset.
        virtual void cameraExtrinsicsRefused(const std::string &refusal) { (void)refusal; }
    };

    explicit BerthwiseCalibrationWorkflow(Port &port) : port(port) {}

    static constexpr int kStepTimeoutMs = 60000;

    // Start after the operator's confirmation: `startDocument` is the editor's sanitised document with `enable`
    // set, `calibrationSettings` its calibration pallet settings.
    void start(const std::string &startDocument, const nlohmann::json &calibrationSettings,
               float rotationCenterDistance, bool wireRadians);
    // A click in state 2, 5 (capture) or 8 (apply); other running states ignore it. Not running with an original
    // saved, it restores that original when the same camera group is selected.
    void click();
    // A docking result and the buffered frame it was computed from (none: not buffered, ignored).
    void handleResult(std::uint64_t resultTimestamp, int retCode,
                      const std::string &resultText, const CaptureArrival *frame);
    void abort(const std::string &reason, std::function<void()> continuation = {});
    // Restores the original when temporary settings are out, then runs `continuation`. The caller learns whether
    // it ran, waits for the restore, or was dropped (nothing went out; logged or shown).
    enum class Continuation { Ran, Waits, Dropped };
    Continuation restoreOriginalConfigThen(std::function<void()> continuation);
    void resetView();

    // Deploys the editor's calibration pallet settings (an object of `p3d` keys) on top of the original pure 3D
    // configuration, unsaved; the next fetch, deploy, pipeline switch or calibration restores the original first.
    void deployCalibrationSettings(const nlohmann::json &settings, bool wireRadians);

    // The docking editor's events. A view reset is reported through `viewReset` with its text (the window shows
    // the banner and appends the unrestored-original note).
    void cancelRequested();
    void restartRequested();
    void rotationCenterChanged();
    // Parameter and extrinsic edits: true when the window should go on with its own handling (not running).
    bool paramsEdited();
    bool extrinsicEdited();
    std::function<void(const std::string &text)> viewReset;
    // The window may close: nothing runs and no original waits.
    bool mayClose() const { return !berthwiseCalibrationRunning && !calibrationOriginalSaved; }
    // What closing the window does now. An original that cannot be restored from here (the window is not connected
    // to its camera group), or whose restore failed (a camera that keeps failing it), would otherwise keep the
    // window open for good, so the operator may close anyway.
    enum class CloseRule { Close, Refuse, RefuseOrCloseAnyway, RestoreFailedOrCloseAnyway };
    CloseRule closeRule() const;
    // The operator closes anyway: the unrestored state goes to the log.
    void closingUnrestored();
    // The saved original can be restored from here now: nothing runs, and the window shows its camera group with
    // docking current.
    bool canRestoreHere() const;
    // Restores the saved original (the configuration under temporary calibration pallet settings, or the one of a
    // stopped near/far calibration) and runs `then` once its readback confirmed it. False when the restore did not
    // start here.
    bool restoreSavedOriginalThen(std::function<void()> then);

    // The members the window forwards under their own names.
    bool berthwiseCalibrationRunning = false;
    std::uint64_t berthwiseCalibrationRunId = 0;
    std::uint64_t calibrationStepGeneration = 0;
    BerthwiseCalibrationState berthwiseCalibration;
    std::string calibrationNearJson, calibrationFarJson;
    std::vector<float> calibrationCandidatePose;
    Record calibrationOriginalConfig, calibrationTemporaryConfig, calibrationApplyBase;
    std::string calibrationCameraId, calibrationCenterKey;
    int calibrationCameraIndex = -1;
    std::uint64_t calibrationCameraEpoch = 0;
    bool calibrationOriginalSaved = false;
    bool temporaryCalibrationSettingsActive = false;
    bool calibrationRequestBusy = false;
    std::string pendingCalibrationAbort;
    int calibrationOrientation = 0;
    float calibrationRotationCenterDistance = 0.0f;
    double calibrationReferenceHeight = 0.0;
    bool calibrationWritesReferenceHeight = false;
    // The camera accepted a saved apply: a restore must be saved too.
    bool calibrationSavedApplyAccepted = false;
    // The last restore of the saved original failed; a successful one, or a new original, clears it.
    bool calibrationRestoreFailed = false;

private:
    bool sameCamera(const Context &context) const;
    void armCalibrationTimeout();
    void onCalibrationStepTimeout(std::uint64_t runId, std::uint64_t generation, std::int32_t state);
    void deployCalibrationConfig(const Record &config, std::function<void(const BerthwiseCallStatus &)> then);
    void triggerCalibrationCapture();
    void startApply();
    void restorePreviousCalibration();
    void restoreSavedOriginal(const std::string &reason, std::function<void()> then);
    void onCalibrationSettingsBaseFetched(const BerthwiseCallStatus &status, const Record &record, bool keepOriginal,
                                          const nlohmann::json &settings);
    std::string text(const std::string &source, const std::vector<std::string> &arguments = {});
    // An outcome the operator reads in the panel and, marked with its level ("[INFO]", "[WARN]", "[ERR]"), in the
    // footer, which is where the answer to every action is looked for.
    void answer(const std::string &shown, BerthwiseBannerRole role, const char *mark);
    void refuseOtherGroup();
    std::string groundText(const BerthwiseGroundInfo &ground);
    void onOriginalConfigRead(const BerthwiseCallStatus &status, const Record &record);
    void onCalibrationSettingsApplied(const BerthwiseCallStatus &status);
    void onCalibrationSampleSolved(bool nearSample, std::uint64_t runId, std::uint64_t generation, const std::string &resultText, const BerthwiseCalibrationSolution &solution, const BerthwiseNearFarDiagnostics &diagnostics);
    void onCalibrationResultApplied(const BerthwiseCallStatus &status);
    void onOriginalConfigRestored(const BerthwiseCallStatus &status, const std::string &reason,
                                  std::function<void()> continuation);

    Port &port;
    bool wireRadians = false;
    std::string startDocument;
    nlohmann::json calibrationSettings;
    BerthwiseGroundInfo nearGround;
};

} // namespace rq6ui
