#pragma once

// Whether a camera found by a search is one that a center manages, and which registered camera is which requested
// device after a registration. Host, serial and MAC count only when both sides have them; any of them that both
// have and that differs rules the pair out. QDS cameras are known by their host alone.

#include "client/CenterTypes.h"

#include <QString>

#include <string>
#include <vector>

// "discovered:" and the compact JSON array [type, host, id, serial, MAC digits, handle].
std::string discoveredDeviceKey(const algPlatform::GrpcTypes::DeviceInfo &device);
// Lower case, only 0-9 and a-f kept.
QString macHexDigits(const std::string &mac);
// 1 for the host, 2 for the serial, 4 for the MAC; 2 for a QDS pair on the same host; -1 for no match.
int deviceMatchScore(const algPlatform::GrpcTypes::DeviceInfo &device,
                     const algPlatform::GrpcTypes::BaseCameraStatus &status);
// Pairs each requested device, in order, with the returned camera that scores best against it. A device without a
// candidate, with a tie between two cameras, or whose camera went to an earlier device fails the whole pairing.
bool matchRegisteredCameras(const std::vector<algPlatform::GrpcTypes::DeviceInfo> &requested,
                            const std::vector<algPlatform::GrpcTypes::BaseCameraStatus> &returned,
                            std::vector<std::string> &cameraIds, std::string &error);
