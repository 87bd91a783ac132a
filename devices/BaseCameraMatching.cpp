/*
 * Scores how well a requested device fits a returned status, and builds the pairing of whole lists
 * on that score. Each device takes its best camera, and a camera can be taken once. The result is
 * all or nothing: either every device gets an id, in the order requested, or the id list comes
 * back empty with an error text.
 */
#include "devices/BaseCameraMatching.h"

#include "devices/BaseCameraIdentity.h"

#include <nlohmann/json.hpp>

#include <set>

namespace {

constexpr int kQdsCamera = 4;

} // namespace

QString macHexDigits(const std::string &mac) {
    const QString lower = QString::fromStdString(mac).toLower();
    QString digits;
    for (const QChar c : lower)
        if ((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f')))
            digits += c;
    return digits;
}

std::string discoveredDeviceKey(const algPlatform::GrpcTypes::DeviceInfo &device) {
    // A JSON array quotes its strings, so a separator inside a serial or an id cannot make two
    // different devices share a key.
    const nlohmann::json key = nlohmann::json::array(
        {device.type, hostWithoutPort(device.ip).toStdString(), device.id, device.serial,
         macHexDigits(device.mac).toStdString(), device.handle});
    // With the replace handler, text that is not valid UTF-8 gets a substitute character; the
    // default handler would throw.
    return "discovered:" + key.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

int deviceMatchScore(const algPlatform::GrpcTypes::DeviceInfo &device,
                     const algPlatform::GrpcTypes::BaseCameraStatus &status) {
    if (status.camera_id.empty()) return -1;
    bool statusQds = false;
    // A negative type means that the status carries none, and then only its type name can tell a
    // QDS camera.
    if (status.type >= 0) {
        if (status.type != device.type) return -1;
        statusQds = status.type == kQdsCamera;
    } else {
        statusQds = status.type_name == "QDS_CAMERA";
    }
    const bool deviceQds = device.type == kQdsCamera;
    if (statusQds != deviceQds) return -1;

    const QString deviceHost = hostWithoutPort(device.ip);
    const QString statusHost = hostWithoutPort(status.ip);
    if (deviceQds) return !deviceHost.isEmpty() && deviceHost == statusHost ? 2 : -1;

    int score = 0;
    // The host is stricter than serial and MAC: once the device has one, a status without a host
    // is no match either.
    if (!deviceHost.isEmpty()) {
        if (statusHost.isEmpty() || statusHost != deviceHost) return -1;
        score += 1;
    }
    if (!device.serial.empty() && !status.serial.empty()) {
        if (device.serial != status.serial) return -1;
        score += 2;
    }
    const QString deviceMac = macHexDigits(device.mac);
    const QString statusMac = macHexDigits(status.mac);
    if (!deviceMac.isEmpty() && !statusMac.isEmpty()) {
        if (deviceMac != statusMac) return -1;
        score += 4;
    }
    // Zero means that nothing could be compared, which is no match. Host and MAC without a serial
    // give 1 + 4 = 5, all three give 7.
    return score > 0 ? score : -1;
}

bool matchRegisteredCameras(const std::vector<algPlatform::GrpcTypes::DeviceInfo> &requested,
                            const std::vector<algPlatform::GrpcTypes::BaseCameraStatus> &returned,
                            std::vector<std::string> &cameraIds, std::string &error) {
    std::vector<std::string> ids;
    std::set<std::string> taken;
    for (const auto &device : requested) {
        int best = -1;
        const std::string *bestId = nullptr;
        bool ambiguous = false;
        for (const auto &status : returned) {
            const int score = deviceMatchScore(device, status);
            if (score < 0) continue;
            if (score > best) {
                best = score;
                bestId = &status.camera_id;
                ambiguous = false;
            } else if (score == best && status.camera_id != *bestId) {
                ambiguous = true;
            }
        }
        // The insert comes last, so an id is marked as taken only for a device with one clear
        // winner; it fails when an earlier device has that id.
        if (!bestId || ambiguous || !taken.insert(*bestId).second) {
            cameraIds.clear();
            error = "base camera registration identity mismatch: " + (device.ip.empty() ? device.id : device.ip);
            return false;
        }
        ids.push_back(*bestId);
    }
    // The ids are collected in a local list and handed over here, so the caller never sees a
    // partial pairing. An empty request succeeds with an empty list.
    cameraIds = std::move(ids);
    error.clear();
    return true;
}
