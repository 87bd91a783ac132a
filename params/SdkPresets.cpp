#include "params/SdkPresets.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <nlohmann/json.hpp>

#include <algorithm>

namespace rq6ui {
namespace {

using json = nlohmann::json;

constexpr int kDefaultOrder = 100;
constexpr int kDefaultPriority = 100;

struct Folder {
    QString path;
    int priority = 0;
};

QString resolveFolder(const QString &path) {
    const QString cleaned = QDir::cleanPath(path);
    const QFileInfo info(cleaned);
    if (info.isDir()) {
        const QString canonical = info.canonicalFilePath();
        if (!canonical.isEmpty()) return canonical;
    }
    return info.absoluteFilePath();
}

// Folders reached twice (a program run from the folder that holds its templates) are read once, with the
// priority of their first mention.
void addFolder(QVector<Folder> &folders, const QString &path, int priority) {
    const QString resolved = resolveFolder(path);
    for (const Folder &f : folders)
        if (f.path == resolved) return;
    folders.push_back({resolved, priority});
}

json wrapped(const json &value) {
    return json{{"base_params", json::array({json{{"camera_index", -1}, {"param_json", value}, {"reset", true}}})}};
}

// The preset document of one entry, or nothing when the entry is not a preset.
bool presetDocument(const json &entry, json &document) {
    if (!entry.is_object()) return false;
    const auto payload = entry.find("payload");
    if (payload != entry.end() && payload->is_string()) {
        document = json::parse(payload->get_ref<const std::string &>(), nullptr, false, false);
        return !document.is_discarded();
    }
    if (payload != entry.end() && payload->is_object()) {
        document = *payload;
        if (payload->contains("type") && !payload->contains("base_params")) document = wrapped(*payload);
        return true;
    }
    if (entry.contains("base_params")) {
        document = entry;
        return true;
    }
    if (entry.contains("type") && entry.contains("sdk")) {
        document = wrapped(entry);
        return true;
    }
    return false;
}

// Members of the wrong type are read as absent, so that a stray number for a name still yields a usable entry.
QString stringMember(const json &entry, const char *key, const QString &fallback) {
    const auto it = entry.find(key);
    return it != entry.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : fallback;
}

int intMember(const json &entry, const char *key, int fallback) {
    const auto it = entry.find(key);
    if (it == entry.end()) return fallback;
    if (it->is_number_integer()) return it->get<int>();
    if (it->is_number()) return static_cast<int>(it->get<double>());
    return fallback;
}

bool replaces(const SdkPreset &candidate, const SdkPreset &stored) {
    if (candidate.priority != stored.priority) return candidate.priority < stored.priority;
    if (candidate.order != stored.order) return candidate.order < stored.order;
    return QString::localeAwareCompare(candidate.path, stored.path) < 0;
}

void readPresetFile(const QFileInfo &file, int folderPriority, QHash<QString, SdkPreset> &byId) {
    if (file.fileName().compare(QLatin1String("default_sdk_presets.json"), Qt::CaseInsensitive) == 0) return;
    QFile f(file.filePath());
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return;
    const json root = json::parse(f.readAll().toStdString(), nullptr, false, false);
    if (root.is_discarded()) return;
    const json candidates = root.is_array() ? root : json::array({root});
    for (const json &entry : candidates) {
        json document;
        if (!presetDocument(entry, document)) continue;
        SdkPreset preset;
        preset.id = stringMember(entry, "id", file.completeBaseName());
        preset.name = stringMember(entry, "name", preset.id);
        preset.order = intMember(entry, "order", kDefaultOrder);
        preset.priority = std::min(folderPriority, intMember(entry, "priority", kDefaultPriority));
        preset.path = file.absoluteFilePath();
        preset.json = QString::fromStdString(document.dump(2));
        auto stored = byId.find(preset.id);
        if (stored == byId.end())
            byId.insert(preset.id, preset);
        else if (replaces(preset, *stored))
            *stored = preset;
    }
}

QFileInfoList jsonFiles(const QString &folder, QDir::SortFlags sort) {
    return QDir(folder).entryInfoList({QStringLiteral("*.json")}, QDir::Files | QDir::Readable, sort);
}

} // namespace

QStringList templateRoots() {
    const QString appDir = QCoreApplication::applicationDirPath();
    return {QStringLiteral(RQ6_SOURCE_TEMPLATES_DIR), appDir + QStringLiteral("/templates"),
            appDir + QStringLiteral("/../templates"), QDir::currentPath() + QStringLiteral("/templates")};
}

QVector<SdkPreset> loadSdkPresetsFrom(const QStringList &presetRoots) {
    QVector<Folder> folders;
    for (const QString &root : presetRoots) {
        addFolder(folders, root, 0);
        addFolder(folders, root + QStringLiteral("/custom"), 0);
        addFolder(folders, root + QStringLiteral("/default"), kDefaultPriority);
    }
    QHash<QString, SdkPreset> byId;
    for (const Folder &folder : folders) {
        if (!QFileInfo(folder.path).isDir()) continue;
        for (const QFileInfo &file : jsonFiles(folder.path, QDir::Name)) readPresetFile(file, folder.priority, byId);
    }
    QVector<SdkPreset> presets;
    presets.reserve(byId.size());
    for (const SdkPreset &p : byId) presets.push_back(p);
    std::sort(presets.begin(), presets.end(), [](const SdkPreset &a, const SdkPreset &b) {
        if (a.priority != b.priority) return a.priority < b.priority;
        if (a.order != b.order) return a.order < b.order;
        return QString::localeAwareCompare(a.name, b.name) < 0;
    });
    return presets;
}

QVector<SdkPreset> loadSdkPresets() {
    QStringList roots;
    for (const QString &root : templateRoots()) roots << root + QStringLiteral("/sdk_presets");
    return loadSdkPresetsFrom(roots);
}

QString loadTemplateJson(const QString &category) {
    const QString cleaned = QDir::cleanPath(category);
    QVector<Folder> folders;
    for (const QString &root : templateRoots()) {
        const QString path = root + QLatin1Char('/') + cleaned;
        if (QFileInfo(path).isDir()) addFolder(folders, path, 0);
    }
    for (const Folder &folder : folders) {
        for (const QFileInfo &file : jsonFiles(folder.path, QDir::Name | QDir::IgnoreCase)) {
            QFile f(file.filePath());
            if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) continue;
            const QString text = QString::fromUtf8(f.readAll()).trimmed();
            if (!text.isEmpty()) return text;
        }
    }
    return {};
}

} // namespace rq6ui
