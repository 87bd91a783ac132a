/*
 * Holds the rules for naming, numbering and presenting camera groups, as free functions without
 * shared state. Validation returns a code that a second function turns into a message. Generated
 * ids are recognised by one parser, on which both the display name and the merge key rest. The
 * defaults for a new group come from scanning the names and ports of the existing ones, with the
 * group's stored configuration as an additional source.
 */
#include "devices/CameraGroupNames.h"

#include "app/i18n/LanguageManager.h"
#include "outside/OutsideJson.h"

#include <QSet>
#include <QStringList>
#include <QUuid>

#include <cstring>
#include <filesystem>
#include <optional>

namespace {

constexpr int kMaxNameBytes = 128;
constexpr int kFirstDefaultPort = 60061;
constexpr int kLowestDefaultPort = 1024;

QString genericGroupName() {
    return LanguageManager::translate(QStringLiteral("虚拟相机"));
}

// The UUID after "vc_", or a null one. QUuid reads the all-zero UUID as null too, which is a UUID all the same.
bool parseGeneratedId(const QString &id, QUuid &uuid) {
    if (!id.startsWith(QLatin1String("vc_"))) return false;
    const QString rest = id.mid(3);
    // QUuid accepts the text with or without braces, so both spellings of an id count as
    // generated.
    uuid = QUuid::fromString(rest);
    if (!uuid.isNull()) return true;
    QString bare = rest;
    if (bare.startsWith(QLatin1Char('{')) && bare.endsWith(QLatin1Char('}'))) bare = bare.mid(1, bare.size() - 2);
    return bare == QLatin1String("00000000-0000-0000-0000-000000000000");
}

} // namespace

int validateCameraGroupName(const QString &name) {
    const QByteArray bytes = name.toUtf8();
    if (bytes.isEmpty()) return 1;
    // The limit counts bytes, not characters: 42 Chinese characters of three bytes each make 126
    // and pass, while 43 make 129 and fail.
    if (bytes.size() > kMaxNameBytes) return 2;
    if (bytes == "." || bytes == "..") return 3;
    if (bytes.endsWith(' ') || bytes.endsWith('.')) return 4;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        // The range test must come first: strchr also finds the terminating zero, so a NUL byte
        // has to be caught before it. Bytes of multi-byte UTF-8 characters are 128 or above and
        // pass.
        if (byte < 32 || byte == 127 || std::strchr("/\\:*?\"<>|", c) != nullptr) return 5;
    }
    // The platform's own path parser has the last word on what counts as a single component.
    // Building the path can throw, for instance when the bytes cannot be converted, and that is
    // treated as an invalid name.
    try {
        const std::filesystem::path path(bytes.toStdString());
        if (path.has_root_name() || path.has_root_directory() || path.has_parent_path() ||
            path != path.filename())
            return 6;
    } catch (...) {
        return 6;
    }
    if (isReservedDeviceName(bytes.toStdString())) return 7;
    return 0;
}

QString cameraGroupNameMessage(int code) {
    switch (code) {
    case 0: return {};
    case 1: return QStringLiteral("相机组名称不能为空");
    case 2: return QStringLiteral("相机组名称不能超过 128 个 UTF-8 字节");
    case 3: return QStringLiteral("相机组名称不能是 . 或 ..");
    case 4: return QStringLiteral("相机组名称不能以空格或句点结尾");
    case 5: return QStringLiteral("相机组名称不能包含路径分隔符、控制字符或 : * ? \" < > |");
    case 6: return QStringLiteral("相机组名称必须是单个目录名称，不能是路径");
    case 7: return QStringLiteral("相机组名称不能使用 CON、NUL、COM1 或 LPT1 等保留设备名");
    default: return QStringLiteral("相机组名称不合法");
    }
}

bool isReservedDeviceName(const std::string &utf8) {
    // Without a dot, find returns npos and the whole name is the stem. "COM1.log" gives "com1" and
    // is reserved, whereas "COM10" has five characters and "COM0" ends in a digit below 1, so both
    // are accepted.
    std::string stem = utf8.substr(0, utf8.find('.'));
    for (char &c : stem)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (stem == "con" || stem == "prn" || stem == "aux" || stem == "nul") return true;
    return stem.size() == 4 && (stem.compare(0, 3, "com") == 0 || stem.compare(0, 3, "lpt") == 0) &&
           stem[3] >= '1' && stem[3] <= '9';
}

QString algorithmKeyForType(int algorithmType) {
    switch (algorithmType) {
    case 1: return QStringLiteral("Skidlens");
    case 2: return QStringLiteral("Orvale");
    // The wire enum spells this one "Berthwisf"; configurations have always said "Berthwise".
    case 3: return QStringLiteral("Berthwise");
    case 4: return QStringLiteral("Dorasel");
    case 5: return QStringLiteral("Tallyform");
    case 6: return QStringLiteral("Voxanta");
    default: return {};
    }
}

bool isGeneratedCameraGroupId(const QString &id) {
    QUuid uuid;
    return parseGeneratedId(id, uuid);
}

QString cameraGroupDisplayName(const QString &id, const QString &displayName) {
    const QString name = displayName.trimmed();
    // A display name equal to the id says nothing new, so it is passed over here. A generated id
    // then becomes the generic name, and any other id is shown as it is.
    if (!name.isEmpty() && name != id) return name;
    if (isGeneratedCameraGroupId(id)) return genericGroupName();
    if (!name.isEmpty()) return name;
    return id.isEmpty() ? genericGroupName() : id;
}

std::string cameraGroupMergeKey(const std::string &id, int port) {
    QUuid uuid;
    if (!parseGeneratedId(QString::fromStdString(id), uuid)) return {};
    // The key is built from the parsed UUID rather than the id text, so ids that differ only in
    // letter case or braces give the same key. The port keeps groups with the same UUID but
    // different ports apart.
    return uuid.toString().toStdString() + ":" + std::to_string(port);
}

CameraGroupDefaults cameraGroupDefaults(const std::vector<algPlatform::GrpcTypes::VirtualCameraInfo> &groups,
                                        int centerPort) {
    QSet<QString> usedNames;
    QSet<int> usedPorts;
    for (const auto &group : groups) {
        const nlohmann::json config = rq6outside::parseJson(group.config_json);
        const auto text = [&config](const char *key) -> std::optional<QString> {
            // Configuration that is not a JSON object, a missing key and a value that is not a
            // string all end up as nullopt, so odd configuration never stops the scan.
            const auto it = config.is_object() ? config.find(key) : config.end();
            if (it == config.end() || !it->is_string()) return std::nullopt;
            return QString::fromStdString(it->get<std::string>());
        };
        // Every name a group goes by counts: its display name, its id and the camera name of its configuration.
        QStringList names{QString::fromStdString(group.display_name), QString::fromStdString(group.camera_id)};
        if (const std::optional<QString> configured = text("camera_name")) names << *configured;
        for (const QString &name : names)
            if (!name.trimmed().isEmpty()) usedNames.insert(name.trimmed().toCaseFolded());

        int port = group.port;
        // The bind address is consulted only when the listed port is below 1. The text after the
        // last colon is the port: "host:60062" gives 60062, and without a colon the whole text is
        // tried.
        if (const std::optional<QString> bind = text("grpc_bind"); port < 1 && bind) {
            bool ok = false;
            const int bound = bind->mid(bind->lastIndexOf(QLatin1Char(':')) + 1).toInt(&ok, 10);
            if (ok) port = bound;
        }
        if (port >= 1 && port <= 65535) usedPorts.insert(port);
    }

    CameraGroupDefaults defaults;
    defaults.name = QStringLiteral("virt_new");
    // Names are compared case-folded, so an existing "VIRT_1" leads to "virt_2". The name
    // "virt_new" remains only if every number is taken.
    for (int n = 1; n <= 999999; ++n) {
        const QString candidate = QStringLiteral("virt_%1").arg(n);
        if (!usedNames.contains(candidate.toCaseFolded())) {
            defaults.name = candidate;
            break;
        }
    }
    const auto freePort = [&](int port) { return !usedPorts.contains(port) && port != centerPort; };
    // The search runs upwards from 60061 to 65535 and then from 1024 to 60060, leaving out the
    // center's own port. With 60061 in use and the center on 60062, the result is 60063. The port
    // stays 0 if both ranges are exhausted.
    for (int port = kFirstDefaultPort; port <= 65535 && defaults.port == 0; ++port)
        if (freePort(port)) defaults.port = port;
    for (int port = kLowestDefaultPort; port < kFirstDefaultPort && defaults.port == 0; ++port)
        if (freePort(port)) defaults.port = port;
    return defaults;
}

int preferredAlgorithmType(int rememberedType, const algPlatform::GrpcTypes::ParamWithPose &params) {
    if (rememberedType > 0) return rememberedType;
    for (const auto &entry : params.switches)
        if (entry.enable) return entry.algorithm_type;
    if (!params.params.empty()) return params.params.front().algorithm_type;
    if (!params.switches.empty()) return params.switches.front().algorithm_type;
    return 0;
}
