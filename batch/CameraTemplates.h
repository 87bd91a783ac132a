#pragma once

#include "batch/BatchRun.h"

#include "client/GrpcTypes.h"

#include <QString>

#include <string>
#include <vector>

namespace rq6batch {

// Checks a base-camera template file and extracts the parameter object as compact JSON: an outer "payload" and one
// "base_params" entry are unwrapped. reset keeps its value unless the template carries its own flag. On failure
// paramJson is left alone and error holds the reason.
bool parseCameraTemplate(const QString &text, std::string &paramJson, bool &reset, QString &error);
// The editor's text, which shows the parameter object itself: checked as it stands and sent as it stands (compact),
// never unwrapped again, so that an inner "payload" or "base_params" key is sent as shown.
bool parseCameraParameterText(const QString &text, std::string &paramJson, QString &error);
// The parameter object of a valid template indented by two blanks, for the editor.
QString indentedCameraTemplate(const std::string &paramJson);
// The editor's own hint: a template with a top-level "qds" object subscribes and wants its streams reset.
bool templateAsksForStreamReset(const QString &text);

// The camera kinds a template run can choose, in the order the tool offers them: type number and untranslated name.
struct CameraKind {
    int type;
    const char *name;
};
extern const CameraKind kCameraKinds[3];
// The translated name of a camera kind as the tool offers it; the number for a kind it does not offer.
QString cameraKindName(int cameraType);

// cameraType < 0 takes every type (also an unset one); an empty cameraId every camera of the type.
bool matchesCameraFilter(const algPlatform::GrpcTypes::BaseCameraStatus &camera, int cameraType,
                         const std::string &cameraId);

struct CameraTemplateJob {
    std::vector<BatchTarget> targets;
    std::string paramJson;
    bool reset = true;
    int cameraType = -1;
    std::string cameraId; // trimmed; empty matches every camera of the type
    int workerCount = 1;
};

struct BatchRunResult {
    int total = 0;
    BatchCounts counts;
    bool cancelled = false;
};

// One center: lists its base cameras, keeps the matching ones and sends the template to each in turn.
TargetOutcome applyCameraTemplateToCenter(BatchReporter &reporter, int index, const BatchTarget &target,
                                          const std::string &paramJson, bool reset, int cameraType,
                                          const std::string &cameraId);

// The coordinator of a camera template run.
BatchRunResult runCameraParameterBatch(BatchReporter &reporter, const CameraTemplateJob &job,
                                       const ThreadStarter &starter = {});

} // namespace rq6batch
