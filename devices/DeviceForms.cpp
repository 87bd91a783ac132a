/*
 * Holds the rules behind the camera-group, base-camera address and base-camera template dialogs as
 * plain functions: text and backend structs go in, and requests, outcomes, hints or display texts
 * come out. For a camera group, a fetched document is stripped for editing and later checked and
 * completed for sending. For an address change, the input check decides whether applying is
 * possible, the request is built from the same texts, and the returned status is mapped to a mode
 * number that selects the notice. For templates, a preset is unwrapped into editor text, which is
 * then copied into one entry per target. No function touches a widget or keeps state between
 * calls; the only static is a constant key list.
 */
#include "devices/DeviceForms.h"

#include "app/i18n/BackendErrors.h"
#include "app/i18n/LanguageManager.h"
#include "devices/BaseCameraIdentity.h"
#include "devices/CameraGroupNames.h"
#include "live/ConnectionTexts.h"
#include "outside/HostAddress.h"
#include "outside/OutsideJson.h"

#include <nlohmann/json.hpp>

namespace rq6ui {

namespace gt = algPlatform::GrpcTypes;
using nlohmann::json;

namespace {

// Documents from the center and the editors' texts: the client's one outside-JSON parse.
json parse(const QString &text) { return rq6outside::parseJson(text.toStdString()); }

QString dump(const json &value, int indent) { return QString::fromStdString(rq6outside::writeJson(value, indent)); }

// One strict dotted-decimal form: "10.0.0.01", "010.0.0.1", "0x0A.0.0.1" and "19.20" are no addresses here.
bool parseIpv4(const QString &text, quint32 &value) {
    // On failure `value` keeps what the caller put there, so callers start from 0 and use the
    // number only after a true result.
    const auto parsed = rq6outside::parseIpv4(text.toStdString());
    if (!parsed) return false;
    value = *parsed;
    return true;
}

// The address as checked and sent; empty when the text is no address.
QString normalizedIpv4(const QString &text) {
    quint32 value = 0;
    return parseIpv4(text.trimmed(), value) ? QString::fromStdString(rq6outside::formatIpv4(value)) : QString();
}

} // namespace

// ---- Camera-group configuration ----

const QStringList &vcamDirectoryKeys() {
    // Removed both when a document is shown and when it is sent, so a directory typed into the
    // editor never goes out.
    static const QStringList keys{QStringLiteral("work_dir"), QStringLiteral("params_dir"), QStringLiteral("log_dir"),
                                  QStringLiteral("data_dir")};
    return keys;
}

// Anything that doesn't parse to a JSON object is handed back as raw text, with `isObject` and
// `cameraName` left at their defaults.
VcamConfigView vcamConfigForEditing(const QString &document) {
    VcamConfigView view;
    json doc = parse(document);
    if (!doc.is_object()) {
        view.text = document;
        return view;
    }
    view.isObject = true;
    // The name has to be read before the erasing below removes it. A `camera_name` that is not a
    // string is dropped without reaching the view.
    auto name = doc.find("camera_name");
    if (name != doc.end() && name->is_string()) view.cameraName = QString::fromStdString(name->get<std::string>());
    // Erasing an absent key does nothing. prepareVcamConfig puts back only `camera_name`, so the
    // other keys here don't return on their own.
    for (const char *key : {"camera_id", "camera_name", "alg_params", "camera_ext_params", "global_ext_params"})
        doc.erase(key);
    for (const QString &key : vcamDirectoryKeys()) doc.erase(key.toStdString());
    view.text = dump(doc, 2);
    return view;
}

// The first failing check decides the outcome: object, then empty name, then name rules;
// `document` and `droppedKeys` are filled only when all pass. With the name "A",
// {"work_dir":"x","camera_id":"7","fps":5} is sent with just `camera_name` "A" and `fps` 5, and
// `droppedKeys` holds "work_dir".
VcamConfigApply prepareVcamConfig(const QString &editorText, const QString &displayName) {
    VcamConfigApply out;
    const QString text = editorText.trimmed();
    json doc = text.isEmpty() ? json() : parse(text);
    if (!doc.is_object()) {
        out.outcome = VcamConfigApply::NotObject;
        return out;
    }
    const QString name = displayName.trimmed();
    if (name.isEmpty()) {
        out.outcome = VcamConfigApply::EmptyName;
        return out;
    }
    if (const int code = validateCameraGroupName(name)) {
        out.outcome = VcamConfigApply::BadName;
        out.nameMessage = cameraGroupNameMessage(code);
        return out;
    }
    for (const QString &key : vcamDirectoryKeys())
        if (doc.erase(key.toStdString())) out.droppedKeys << key;
    // Dropped without being reported in `droppedKeys`. The name field then overrides any
    // `camera_name` typed into the JSON.
    doc.erase("camera_id");
    doc["camera_name"] = name.toStdString();
    out.document = dump(doc, -1);
    out.outcome = VcamConfigApply::Ready;
    return out;
}

// ---- Base-camera address change ----

bool isValidNetmask(const QString &mask) {
    quint32 m = 0;
    // Zero needs its own test: its complement is all ones, adding 1 wraps to 0, and the bit test
    // below would accept it.
    if (!parseIpv4(mask.trimmed(), m) || m == 0) return false;
    const quint32 n = ~m;
    return (n & (n + 1)) == 0;
}

CameraIpCheck checkCameraIpInput(const QString &ipText, const QString &maskText, const QString &gatewayText,
                                 const QString &current, bool editable) {
    CameraIpCheck check;
    quint32 a = 0, m = 0, g = 0;
    const QString ip = ipText.trimmed();
    // The chain stops at the first failure, so `a`, `m` and `g` are all set only when `parsed` is
    // true; the subnet test below runs only then.
    const bool parsed = parseIpv4(ip, a) && parseIpv4(maskText.trimmed(), m) && isValidNetmask(maskText) &&
                        parseIpv4(gatewayText.trimmed(), g);
    // Comparing text is enough because the parser accepts one spelling per address; this relies on
    // `current` having that spelling too.
    const bool same = ip == current;
    check.applyEnabled = editable && parsed && !same;
    if (!parsed)
        check.hint = CameraIpHint::Invalid;
    else if (same)
        check.hint = CameraIpHint::Same;
    else if (g != 0 && (g & m) != (a & m))
        check.hint = CameraIpHint::OtherSubnet;
    else
        check.hint = CameraIpHint::Ok;
    return check;
}

// Returns the untranslated source text, unlike cameraIpNotice, which translates before returning.
QString cameraIpHintSource(CameraIpHint hint) {
    switch (hint) {
    case CameraIpHint::Invalid: return QStringLiteral("请输入合法 IPv4；子网掩码必须连续且非零");
    case CameraIpHint::Same: return QStringLiteral("新 IP 与当前 IP 相同");
    case CameraIpHint::OtherSubnet: return QStringLiteral("提示：网关与新 IP 不在同一子网，中台仍允许下发");
    case CameraIpHint::Ok: break;
    }
    return QStringLiteral("校验通过；修改后请重新搜索相机");
}

// The device fields are copied unchanged to identify the camera. A text that is no address becomes
// an empty string rather than an error, so checkCameraIpInput must have passed first.
gt::BaseCameraIpChange cameraIpChangeRequest(const gt::DeviceInfo &device, const QString &newIp, const QString &mask,
                                             const QString &gateway) {
    gt::BaseCameraIpChange change;
    change.device_id = device.id;
    change.serial = device.serial;
    change.mac = device.mac;
    change.discovery_handle = device.handle;
    change.current_ip = device.ip;
    // What is sent is the text that was checked, in its one form.
    change.new_ip = normalizedIpv4(newIp).toStdString();
    change.netmask = normalizedIpv4(mask).toStdString();
    change.gateway = normalizedIpv4(gateway).toStdString();
    return change;
}

int cameraIpResultMode(const gt::Status &status, const gt::DeviceInfo &updated) {
    // Code -8 together with an address means the camera did change but saving the configuration
    // failed; -8 without an address counts as an ordinary failure. The results are mode numbers of
    // cameraIpNotice.
    if (status.code == -8 && !updated.ip.empty()) return 4;
    return status.code == 0 ? 3 : 5;
}

// `text` is the new address in modes 3 and 4; `detail` is backend error text in modes 1, 4 and 5.
// An unknown mode gives an empty notice.
CameraIpNotice cameraIpNotice(int mode, const QString &text, const QString &detail) {
    const QString warn = QStringLiteral("bannerWarn");
    const QString ok = QStringLiteral("bannerOk");
    switch (mode) {
    case 0: return {tr_("设备当前未打开且未被相机组引用；提交时中台会再次校验。"), ok};
    case 1:
        return {detail.isEmpty() ? tr_("中台未确认该设备可修改；请先连接中台并重新搜索基础相机")
                                 : localizeBackendError(detail, Awaited::Nothing),
                warn};
    case 2: return {tr_("正在重新发现并修改相机 IP…"), warn};
    case 3: return {tr_("IP 修改成功：%1。请关闭窗口并重新搜索基础相机。").arg(text), ok};
    case 4:
        // Both values go in through one `arg` call, so a percent marker inside the address text
        // can't be taken for the second placeholder.
        return {
            tr_("相机 IP 已改为 %1，但配置保存失败：%2").arg(text, backendErrorText(detail.toUtf8(), Awaited::Request)),
            warn};
    case 5:
        return {tr_("IP 修改未确认成功：%1").arg(backendErrorText(detail.toUtf8(), Awaited::Request)), warn};
    default: return {QString(), warn};
    }
}

// ---- Base-camera templates ----

TemplateEditorContent templateEditorContent(const QString &presetJson) {
    TemplateEditorContent out;
    out.text = presetJson;
    const json doc = parse(presetJson);
    if (!doc.is_object()) return out;
    // Only the first entry of `base_params` is used. A preset without this wrapper stays in the
    // editor as it is.
    auto params = doc.find("base_params");
    if (params == doc.end() || !params->is_array() || params->empty() || !params->front().is_object()) return out;
    const json &first = params->front();
    auto reset = first.find("reset");
    // Taken over even if `param_json` turns out to be missing, in which case the whole preset
    // remains the text.
    if (reset != first.end() && reset->is_boolean()) out.reset = reset->get<bool>();
    auto param = first.find("param_json");
    if (param == first.end()) return out;
    // `param_json` may be JSON packed in a string: "{\"a\":1}" is unpacked and shown as an
    // indented object, while a string that doesn't parse is shown raw.
    if (param->is_string()) {
        const std::string inner = param->get<std::string>();
        const json parsed = rq6outside::parseJson(inner);
        out.text = parsed.is_discarded() ? QString::fromStdString(inner) : dump(parsed, 2);
    } else {
        out.text = dump(*param, 2);
    }
    return out;
}

bool isQdsTemplate(const QString &text) {
    // Only a top-level `qds` key counts, whatever its value.
    const json doc = parse(text);
    return doc.is_object() && doc.contains("qds");
}

bool isDispatchableTemplate(const QString &trimmedText) {
    // Any value that parses is enough; unlike prepareVcamConfig, no object is demanded.
    return !trimmedText.isEmpty() && !parse(trimmedText).is_discarded();
}

// Each target gets the same text and reset flag, in list order and without merging duplicates. The
// text isn't checked here; isDispatchableTemplate does that.
std::vector<gt::BaseCameraParam> templateDispatchEntries(const std::vector<TemplateTarget> &targets,
                                                         const QString &trimmedText, bool reset) {
    std::vector<gt::BaseCameraParam> entries;
    for (const auto &t : targets) {
        gt::BaseCameraParam p;
        p.camera_index = t.cameraIndex;
        p.camera_id = t.cameraId.toStdString();
        p.param_json = trimmedText.toStdString();
        p.reset = reset;
        entries.push_back(std::move(p));
    }
    return entries;
}

QString templateTargetKey(const gt::BaseCameraStatus &s) {
    // The prefixes keep the two kinds of key apart: camera id "3" gives "camera:3", while index 3
    // without an id gives "index:3".
    return s.camera_id.empty() ? QStringLiteral("index:%1").arg(s.camera_index)
                               : QStringLiteral("camera:%1").arg(QString::fromStdString(s.camera_id));
}

QString templateTargetText(const gt::BaseCameraStatus &s) {
    // Falls back from name to id to index, so a camera with neither name nor id at index 4 is
    // listed as "#4".
    QString name = QString::fromStdString(s.name);
    if (name.isEmpty()) name = QString::fromStdString(s.camera_id);
    if (name.isEmpty()) name = QStringLiteral("#%1").arg(s.camera_index);
    const QString stateText = QString::fromStdString(s.state_text);
    // The backend's own state text wins over the word for the numeric state.
    const QString state =
        localizeBackendError(stateText.isEmpty() ? baseCameraStateWord(s.state) : stateText, Awaited::Nothing);
    return QStringLiteral("%1 | %2 | %3 | %4 | RGB %5 | Depth %6 | All %7 fps")
        .arg(name, QString::fromStdString(s.ip), QString::fromStdString(s.type_name), state)
        .arg(frameRateText(s.rgb_fps), frameRateText(s.depth_fps), frameRateText(s.fps));
}

QString templateTargetTooltip(const gt::BaseCameraStatus &s) {
    return QStringLiteral("last_frame_ts=%1\nlast_rgb_ts=%2\nlast_depth_ts=%3\nlast_success_ms=%4\nlast_update_ms=%5")
        .arg(s.last_frame_ts)
        .arg(s.last_rgb_ts)
        .arg(s.last_depth_ts)
        .arg(s.last_success_ms)
        .arg(s.last_update_ms);
}

QString baseCameraStateWord(int state) {
    switch (state) {
    case 1: return QStringLiteral("在线");
    case 2: return QStringLiteral("超时");
    case 3: return QStringLiteral("离线");
    case 4: return QStringLiteral("已停止");
    default: return QStringLiteral("未知");
    }
}

QString baseCameraStateColor(int state) {
    switch (state) {
    case 1: return QStringLiteral("#1f8f4d");
    case 2: return QStringLiteral("#b7791f");
    case 3: return QStringLiteral("#c53030");
    // Stopped (4) shares this grey with unknown states, though baseCameraStateWord gives it a word
    // of its own.
    default: return QStringLiteral("#6b7280");
    }
}

} // namespace rq6ui
