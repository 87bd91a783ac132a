#pragma once

// Names, identity and addresses of base cameras: how a camera reported by a status is paired with a camera of a
// group, how a device's type becomes a short name, and how near an address is to this machine.

#include "client/CenterTypes.h"

#include <QHostAddress>
#include <QString>

#include <string>

// "K3-PRO" from "tn_device_k3 pro"; "AB" from a bare name "camera_ab_01"; "UNKNOWN" when nothing is left.
QString normalizeDeviceName(const algPlatform::GrpcTypes::DeviceInfo &device);
// Lower case without ":" and "-".
QString normalizeMacAddress(const std::string &mac);
// Same id, else same serial, else same MAC, else same address without port.
bool isSameBaseCamera(const algPlatform::GrpcTypes::DeviceInfo &device,
                      const algPlatform::GrpcTypes::BaseCameraStatus &status);
// A frame rate of a base-camera status with one decimal. A center can send NaN or an infinity, which says nothing
// about frames: such a rate reads as unknown, in the interface language.
QString frameRateText(double rate);
// Trimmed; the part before the ":" when there is exactly one.
QString stripPortSuffix(const std::string &address);
// As stripPortSuffix, but a bracketed host ("[::1]:80") stays whole.
QString hostWithoutPort(const std::string &address);

// 2 when the address lies in a wired subnet of this machine, 1 in a wireless one, else 0; the most specific subnet
// decides, the lower score among equally specific ones. Entries need `address`, `prefixLength`, `interfaceType`.
int subnetEntryScore(const QHostAddress &address, const QHostAddress &entry, int prefixLength, int interfaceType,
                     int &bestPrefix, int bestScore);
template <class Entries> int localSubnetScore(const QString &address, const Entries &entries) {
    const QHostAddress parsed(address.trimmed());
    int bestPrefix = -1;
    int score = 0;
    for (const auto &entry : entries)
        score = subnetEntryScore(parsed, entry.address, entry.prefixLength, entry.interfaceType, bestPrefix, score);
    return score;
}
