#pragma once

// The rules behind the device dialogs, free of widgets: the camera-group configuration document, the base-camera
// address change and the base-camera template dispatch.

#include "client/CenterTypes.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace rq6ui {

// ---- Camera-group configuration ----

// The document as the editor shows it: identity, algorithm parameters, extrinsics and the center's own directories
// are left out; the name goes to the name field.
struct VcamConfigView {
    bool isObject = false;
    QString text; // two-space indented object, or the document unchanged when it is no object
    std::optional<QString> cameraName;
};
VcamConfigView vcamConfigForEditing(const QString &document);

struct VcamConfigApply {
    enum Outcome { Ready, NotObject, EmptyName, BadName };
    Outcome outcome = NotObject;
    QString document;     // compact, when Ready
    QString nameMessage;  // BadName: the untranslated reason
    QStringList droppedKeys; // directory keys the user typed; never sent
};
// The editor's text and the display name made into the document that is sent.
VcamConfigApply prepareVcamConfig(const QString &editorText, const QString &displayName);
// Keys the center owns and that are neither shown nor sent.
const QStringList &vcamDirectoryKeys();

// ---- Base-camera address change ----

enum class CameraIpHint { Invalid, Same, OtherSubnet, Ok };
struct CameraIpCheck {
    bool applyEnabled = false;
    CameraIpHint hint = CameraIpHint::Invalid;
};
// All fields as typed (trimmed here); `current` is the device's address without port.
CameraIpCheck checkCameraIpInput(const QString &ip, const QString &mask, const QString &gateway, const QString &current,
                                 bool editable);
// The untranslated hint text.
QString cameraIpHintSource(CameraIpHint hint);
// Contiguous one-bits from the top and not zero.
bool isValidNetmask(const QString &mask);
// The request for a device: every identifier the record holds, and its address as stored.
algPlatform::GrpcTypes::BaseCameraIpChange cameraIpChangeRequest(const algPlatform::GrpcTypes::DeviceInfo &device,
                                                                  const QString &newIp, const QString &mask,
                                                                  const QString &gateway);
// 3 changed, 4 changed but not saved (-8 with an address), 5 not confirmed.
int cameraIpResultMode(const algPlatform::GrpcTypes::Status &status, const algPlatform::GrpcTypes::DeviceInfo &updated);
struct CameraIpNotice {
    QString text; // translated
    QString role;
};
CameraIpNotice cameraIpNotice(int mode, const QString &text, const QString &detail);

// ---- Base-camera templates ----

struct TemplateEditorContent {
    QString text;
    std::optional<bool> reset;
};
// What the editor and the reset box take from a preset document.
TemplateEditorContent templateEditorContent(const QString &presetJson);
// A settings object of the QDS camera family (a top-level "qds" member).
bool isQdsTemplate(const QString &text);
// Any JSON value: empty or unparsable texts are refused.
bool isDispatchableTemplate(const QString &trimmedText);

struct TemplateTarget {
    int cameraIndex = 0;
    QString cameraId;
};
std::vector<algPlatform::GrpcTypes::BaseCameraParam> templateDispatchEntries(const std::vector<TemplateTarget> &targets,
                                                                              const QString &trimmedText, bool reset);
QString templateTargetKey(const algPlatform::GrpcTypes::BaseCameraStatus &status);
QString templateTargetText(const algPlatform::GrpcTypes::BaseCameraStatus &status);
QString templateTargetTooltip(const algPlatform::GrpcTypes::BaseCameraStatus &status);

// Base-camera state words (untranslated) and colours: 1 online, 2 timed out, 3 offline, 4 stopped.
QString baseCameraStateWord(int state);
QString baseCameraStateColor(int state);

} // namespace rq6ui
