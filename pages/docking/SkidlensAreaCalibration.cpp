/*
 * Prepares what an area calibration sends, runs its two blocking camera calls in order and turns
 * error codes into user text. areaCalibrationRequest builds the payload of the first call;
 * runAreaCalibrationCalls sends it, then sets the work id, and reports both results in one
 * outcome. The caller's mutex is held across both calls, and the stream epoch tells whether the
 * request still fits.
 */
#include "pages/docking/SkidlensAreaCalibration.h"

#include "app/i18n/LanguageManager.h"
#include "client/CameraClient.h"
#include "live/ConnectionTexts.h"

#include <nlohmann/json.hpp>

#include <exception>
#include "client/AlgorithmIds.h"

namespace rq6ui {

namespace {

constexpr int kAutoDetectOnceWorkId = 2;
constexpr int kSetParamsTimeoutMs = 90000;
constexpr int kSetWorkIdTimeoutMs = 60000;

} // namespace

QString skidlensAreaCalibrationErrorText(int code, const std::string &message) {
    switch (code) {
    case 1:
        return LanguageManager::translate(QStringLiteral(
            "数据格式不匹配，无法完成自动标定。请检查相机 RGBD 数据是否对齐，或切换至手动标定区域。"));
    case 9:
        return LanguageManager::translate(
            QStringLiteral("垛堆位置过于靠近视野边缘，无法完成自动标定。请将垛堆移至视野中心，或切换至手动标定区域。"));
    case 10:
        return LanguageManager::translate(
            QStringLiteral("当前垛堆尺寸过小，无法完成自动标定。请使用满垛重新标定，或切换至手动标定区域。"));
    default:
        // The code fills %1 first and the message fills %2 last, so a percent sign inside the
        // message is not taken for a placeholder.
        return LanguageManager::translate(QStringLiteral("拆垛算法区域标定失败（错误码 %1）：%2"))
            .arg(code)
            .arg(backendErrorText(QByteArray::fromStdString(message), Awaited::Request));
    }
}

// These are the codes with their own text above; a new case there needs a decision here.
bool skidlensAreaCalibrationCodeAsksUser(int code) { return code == 1 || code == 9 || code == 10; }

std::string skidlensTriggerParamText(const QString &templateName) {
    const nlohmann::json text{{"active_template", templateName.trimmed().toStdString()}, {"save", false}};
    return text.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

algPlatform::GrpcTypes::ParamWithPose
areaCalibrationRequest(const std::string &paramsText, std::vector<algPlatform::GrpcTypes::AlgorithmSwitch> switches) {
    algPlatform::GrpcTypes::ParamWithPose request;
    request.params.push_back({kDepalletizing, paramsText});
    request.switches = std::move(switches);
    for (auto &s : request.switches)
        if (s.algorithm_type == kDepalletizing) s.trigger_only = true;
    return request;
}

AreaCalibrationOutcome runAreaCalibrationCalls(algPlatformGrpc::CameraClient &client, std::mutex &clientMutex,
                                               const std::atomic<std::uint64_t> &streamEpoch, std::uint64_t epoch,
                                               const algPlatform::GrpcTypes::ParamWithPose &request) {
    AreaCalibrationOutcome out;
    try {
        const std::lock_guard<std::mutex> lock(clientMutex);
        // Checked after the lock is taken, since waiting for it can outlast a change of stream.
        // The outcome then keeps its initial -1 for both calls.
        if (streamEpoch.load() != epoch) return out;
        out.setParams = client.setParamWithPose(request, kSetParamsTimeoutMs);
        if (out.setParams.code != 0 || streamEpoch.load() != epoch) return out;
        // Set before the call, so that an exception from it lands in setWorkId and one from the
        // first call in setParams.
        out.workIdCalled = true;
        out.setWorkId = client.setWorkId(kDepalletizing, kAutoDetectOnceWorkId, kSetWorkIdTimeoutMs);
    } catch (const std::exception &e) {
        (out.workIdCalled ? out.setWorkId : out.setParams) = {-1, e.what()};
    } catch (...) {
        (out.workIdCalled ? out.setWorkId : out.setParams) = {-1, "unknown failure"};
    }
    return out;
}

} // namespace rq6ui
