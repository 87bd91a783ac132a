#pragma once

// The small rules that give a camera group its name, port and face. A group's name becomes a directory name on the
// center, so the accepted names are those of one portable directory name.

#include "client/CenterTypes.h"

#include <QString>

#include <string>
#include <vector>

// 0 valid; 1 empty; 2 above 128 UTF-8 bytes; 3 "." or ".."; 4 ends with a blank or a dot; 5 a control or forbidden
// character; 6 not a single path component; 7 a reserved device name. Works on the bytes as typed (no trimming).
int validateCameraGroupName(const QString &name);
// The source text (Chinese, untranslated) for a code of validateCameraGroupName; empty for 0.
QString cameraGroupNameMessage(int code);
// CON, PRN, AUX, NUL, COM1-9 and LPT1-9 in any ASCII case; anything from the first dot on is ignored.
bool isReservedDeviceName(const std::string &utf8);

// The built-in key that a new group's configuration names for an algorithm type; empty for 0 and unknown types.
QString algorithmKeyForType(int algorithmType);

// "vc_" followed by a UUID: an id the center generated when it made the group.
bool isGeneratedCameraGroupId(const QString &id);
// The name under which a group is shown everywhere: its own display name, else the generic "虚拟相机" for generated
// ids, else its id.
QString cameraGroupDisplayName(const QString &id, const QString &displayName);
// The key under which one generated group seen through several centers is shown once: "{uuid}:port"; empty for
// ids that are not generated (such groups are never merged).
std::string cameraGroupMergeKey(const std::string &id, int port);

// What a new group gets so that it collides with no group of the center: the first "virt_N" that no group uses as
// its display name, id or configured `camera_name`, in any case, and a free gRPC port (0 = let the center choose).
struct CameraGroupDefaults {
    QString name;
    int port = 0;
};
CameraGroupDefaults cameraGroupDefaults(const std::vector<algPlatform::GrpcTypes::VirtualCameraInfo> &groups,
                                        int centerPort);

// The algorithm type that lists and cards show for a group: the remembered type when above 0, else the first enabled
// switch, the first parameter entry, the first switch, else 0.
int preferredAlgorithmType(int rememberedType, const algPlatform::GrpcTypes::ParamWithPose &params);
