/*
 * Checks camera parameter templates and sends one to the matching cameras of many centers. The two
 * parse functions turn text into compact JSON, which a CameraTemplateJob carries into
 * runCameraParameterBatch. That hands the targets to a pool, whose callback runs
 * applyCameraTemplateToCenter for a single center: connect, list, filter, then write camera by
 * camera. Progress and results go out through the shared BatchReporter, and the outcome of each
 * center feeds the final counts.
 */
#include "batch/CameraTemplates.h"
#include "batch/BatchText.h"

#include "client/CenterClient.h"
#include "outside/OutsideJson.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace rq6batch {
namespace {

using json = nlohmann::json;

constexpr int kListTimeoutMs = 8000;
// A write gets far longer than the listing, 90 s against 8 s. A failed write is counted and not
// sent again.
constexpr int kWriteTimeoutMs = 90000;

// The client's one outside-JSON parse; a refusal throws the JSON library's parse error with its reason, so that
// the template checks report it as they report every other error of the library.
json parseText(const std::string &text) {
    std::string error;
    json value = rq6outside::parseJson(text, error);
    // A refused text comes back as a discarded value; throwing here lets the parse functions
    // handle it in the same catch as a missing key or a wrong type.
    if (value.is_discarded()) throw std::runtime_error(error);
    return value;
}

// The checks of a parameter object, as the editor shows it and as it is sent; false with the reason in `error`.
bool checkParameterObject(const json &root, QString &error) {
    // At least one of the three keys must be present, which also refuses "{}" and arrays. Only sdk
    // is looked into further; the contents of qds and cmd pass unchecked.
    if (!root.is_object() || root.empty() || !(root.contains("sdk") || root.contains("qds") || root.contains("cmd"))) {
        error = batchText("需要 sdk、qds 或 cmd 参数对象");
        return false;
    }
    if (root.contains("sdk")) {
        const json &sdk = root.at("sdk");
        if (!sdk.is_object()) {
            error = batchText("sdk 必须是对象");
            return false;
        }
        // The calls key is optional, but when present it must hold at least one entry.
        if (sdk.contains("calls") && (!sdk.at("calls").is_array() || sdk.at("calls").empty())) {
            error = batchText("sdk.calls 必须是非空数组");
            return false;
        }
    }
    if (root.contains("sdk") && root.contains("qds")) {
        error = batchText("SDK 模板和 QDS 订阅选项请分开下发");
        return false;
    }
    return true;
}

// An empty text is a missing template, not a syntax error for the JSON library to describe.
bool refuseEmpty(const QString &text, QString &error) {
    // True means refused, so the callers return false on true.
    if (!text.trimmed().isEmpty()) return false;
    error = batchText("模板为空");
    return true;
}

} // namespace

// Unwraps up to three layers: a file whose payload is a string, with a base_params entry whose
// param_json is a string too, is parsed three times. paramJson and reset are written only after
// the last check.
bool parseCameraTemplate(const QString &text, std::string &paramJson, bool &reset, QString &error) {
    if (refuseEmpty(text, error)) return false;
    try {
        json root = parseText(text.toStdString());
        if (root.is_object() && root.contains("payload")) {
            // The payload is copied out before root is overwritten, because it is a part of root.
            json payload = root.at("payload");
            root = payload.is_string() ? parseText(payload.get<std::string>()) : std::move(payload);
        }
        bool newReset = reset;
        if (root.is_object() && root.contains("base_params")) {
            const json &list = root.at("base_params");
            // Exactly one entry is accepted, since its parameters go to all cameras chosen by the
            // filter and several entries would leave open which one to send.
            if (!list.is_array() || list.size() != 1 || !list.at(0).is_object()) {
                error = batchText("模板必须包含一份共享 param_json，目标相机由本页选择");
                return false;
            }
            const json &element = list.at(0);
            // An entry without the flag means true, whatever the caller passed in. A flag that is
            // not a boolean throws and ends in the catch below, as does a missing param_json.
            newReset = element.contains("reset") ? element.at("reset").get<bool>() : true;
            // list and element point into root, so the inner value must be copied before root is
            // replaced.
            json inner = element.at("param_json");
            root = std::move(inner);
        }
        if (root.is_string()) root = parseText(root.get<std::string>());
        if (!checkParameterObject(root, error)) return false;
        paramJson = rq6outside::writeJson(root);
        reset = newReset;
        return true;
    } catch (const std::exception &e) {
        error = QString::fromUtf8(e.what());
        return false;
    }
}

bool parseCameraParameterText(const QString &text, std::string &paramJson, QString &error) {
    if (refuseEmpty(text, error)) return false;
    try {
        const json root = parseText(text.toStdString());
        // Nothing is unwrapped here, so a text with only base_params at the top is refused for
        // lacking sdk, qds and cmd.
        if (!checkParameterObject(root, error)) return false;
        paramJson = rq6outside::writeJson(root);
        return true;
    } catch (const std::exception &e) {
        error = QString::fromUtf8(e.what());
        return false;
    }
}

QString indentedCameraTemplate(const std::string &paramJson) {
    return QString::fromStdString(rq6outside::writeJson(rq6outside::parseJson(paramJson), 2));
}

bool templateAsksForStreamReset(const QString &text) {
    const json root = rq6outside::parseJson(text.toStdString());
    // Looks at the top level only: a qds object still wrapped in payload or base_params answers
    // false.
    return root.is_object() && root.contains("qds");
}

// The type -1 works as "all" because matchesCameraFilter treats negative types as no restriction.
// The names are translated in cameraKindName at call time, so they follow the language then in
// use.
const CameraKind kCameraKinds[3] = {{4, "QDS 相机"}, {0, "TNSDK K 系列"}, {-1, "全部基础相机"}};

QString cameraKindName(int cameraType) {
    for (const CameraKind &kind : kCameraKinds)
        if (kind.type == cameraType) return batchText(kind.name);
    return QString::number(cameraType);
}

bool matchesCameraFilter(const algPlatform::GrpcTypes::BaseCameraStatus &camera, int cameraType,
                         const std::string &cameraId) {
    // Both conditions must hold: type 4 with an ID takes that camera only if its type is 4. The ID
    // is compared exactly, including case.
    return (cameraType < 0 || camera.type == cameraType) && (cameraId.empty() || camera.camera_id == cameraId);
}

TargetOutcome applyCameraTemplateToCenter(BatchReporter &reporter, int index, const BatchTarget &target,
                                          const std::string &paramJson, bool reset, int cameraType,
                                          const std::string &cameraId) {
    const auto row = [&](const QString &status, int percent, const QString &detail) {
        reporter.postRow(index, status, percent, detail);
    };
    row(batchText("查询相机"), 0, batchText("读取基础相机列表"));
    algPlatformGrpc::CenterClient client;
    // The stored host has no brackets, so an IPv6 address must pass through grpcHost first.
    if (!client.connect(grpcHost(target.host), target.port)) {
        row(batchText("失败"), 0, batchText("中台连接初始化失败"));
        return TargetOutcome::Failed;
    }
    std::vector<algPlatform::GrpcTypes::BaseCameraStatus> cameras;
    const auto listed = client.getBaseCameraStatus({}, cameras, kListTimeoutMs);
    if (listed.code != 0) {
        row(batchText("失败"), 0, centerText(listed.message, Awaited::Listing));
        const QString detail = centerTextDetail(listed.message, Awaited::Listing);
        if (!detail.isEmpty()) reporter.postRowToolTip(index, detail);
        return TargetOutcome::Failed;
    }
    std::vector<algPlatform::GrpcTypes::BaseCameraStatus> kept;
    for (const auto &c : cameras)
        if (matchesCameraFilter(c, cameraType, cameraId)) kept.push_back(c);
    // No match counts as a failure, so that a mistyped ID does not look like a finished run. It
    // also keeps the division by m below from dividing by zero.
    if (kept.empty()) {
        row(batchText("失败"), 0, batchText("没有匹配的基础相机，未下发"));
        return TargetOutcome::Failed;
    }
    const int m = static_cast<int>(kept.size());
    int ok = 0;
    int fail = 0;
    for (const auto &camera : kept) {
        // Progress counts finished cameras, failed ones included: 3 of 4 done gives 75.
        const int percent = (ok + fail) * 100 / m;
        // Cancelling is noticed between cameras, so a write under way is completed, and cameras
        // already written keep their new parameters.
        if (reporter.cancelled()) {
            row(batchText("已取消"), percent, batchText("成功 %1，失败 %2；其余未下发").arg(ok).arg(fail));
            return TargetOutcome::Cancelled;
        }
        row(batchText("下发中"), percent, QString::fromStdString(camera.camera_id));
        algPlatform::GrpcTypes::BaseCameraParam param;
        param.camera_index = camera.camera_index;
        param.camera_id = camera.camera_id;
        param.param_json = paramJson;
        param.reset = reset;
        // Each call carries a single camera, so its code belongs to that camera and one failure
        // does not stop the others.
        const auto sent = client.setBaseCameraParams({param}, kWriteTimeoutMs);
        QString result;
        if (sent.code == 0) {
            ++ok;
            result = batchText("下发成功");
        } else {
            ++fail;
            result = batchText("下发失败（超时不自动重试）");
        }
        reporter.log(batchText("[%1 / %2] %3，code=%4，%5")
                         .arg(target.label, QString::fromStdString(camera.camera_id), result)
                         .arg(sent.code)
                         .arg(centerText(sent.message, Awaited::Request)));
    }
    row(fail == 0 ? batchText("完成") : batchText("失败"), 100,
        batchText("成功 %1 路，失败 %2 路").arg(ok).arg(fail));
    // A single failed camera makes the whole center Failed, even if the others succeeded.
    return fail == 0 ? TargetOutcome::Success : TargetOutcome::Failed;
}

BatchRunResult runCameraParameterBatch(BatchReporter &reporter, const CameraTemplateJob &job,
                                       const ThreadStarter &starter) {
    const int n = static_cast<int>(job.targets.size());
    // The count is filled in first, so the two arg() calls land in %2 and %3.
    reporter.log(batchCountedText("开始批量设置相机参数：%n 台中台，类型 %2，相机 ID %3。", n)
                     .arg(cameraKindName(job.cameraType))
                     .arg(job.cameraId.empty() ? batchText("全部匹配") : QString::fromStdString(job.cameraId)));
    PoolOptions options =
        makePoolOptions(job.workerCount, batchText("相机参数下发"), batchText("[%1] 下发异常：%2"), starter);
    options.takeAfterCancel = true;
    BatchRunResult result;
    result.total = n;
    result.counts = runTargetPool(
        job.targets, reporter,
        [&job, &reporter](int i, const BatchTarget &t) {
            return applyCameraTemplateToCenter(reporter, i, t, job.paramJson, job.reset, job.cameraType, job.cameraId);
        },
        options);
    // Read after the pool returns, so it can be true even when the cancel came too late to stop
    // any center.
    result.cancelled = reporter.cancelled();
    return result;
}

} // namespace rq6batch
