#include "params/SdkPresets.h"

#include "outside/CheckedNumbers.h"
#include "outside/OutsideJson.h"

#include <QCollator>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <string>
#include <utility>
#include <vector>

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

// The preset document of one entry written as text, or nothing when the entry is not a preset. The entry is only
// copied where it is wrapped.
bool presetDocumentText(const json &entry, std::string &text) {
    if (!entry.is_object()) return false;
    const auto payload = entry.find("payload");
    if (payload != entry.end() && payload->is_string()) {
        const json document = rq6outside::parseJson(payload->get_ref<const std::string &>());
        if (document.is_discarded()) return false;
        text = document.dump(2);
        return true;
    }
    if (payload != entry.end() && payload->is_object()) {
        text = payload->contains("type") && !payload->contains("base_params") ? wrapped(*payload).dump(2)
                                                                               : payload->dump(2);
        return true;
    }
    if (entry.contains("base_params")) {
        text = entry.dump(2);
        return true;
    }
    if (entry.contains("type") && entry.contains("sdk")) {
        text = wrapped(entry).dump(2);
        return true;
    }
    return false;
}

// Members of the wrong type are read as absent, so that a stray number for a name still yields a usable entry.
QString stringMember(const json &entry, const char *key, const QString &fallback) {
    const auto it = entry.find(key);
    return it != entry.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : fallback;
}

// A number beyond int (1e30, 2^63) is read as absent too, never converted into an arbitrary order.
int intMember(const json &entry, const char *key, int fallback) { return rq6outside::intMemberOr(entry, key, fallback); }

bool replaces(const SdkPreset &candidate, const SdkPreset &stored) {
    if (candidate.priority != stored.priority) return candidate.priority < stored.priority;
    if (candidate.order != stored.order) return candidate.order < stored.order;
    return QString::localeAwareCompare(candidate.path, stored.path) < 0;
}

// `folder` is absolute and resolved, so the file's absolute path is the two joined.
void readPresetFile(const QString &folder, const QString &fileName, int folderPriority,
                    QHash<QString, SdkPreset> &byId) {
    if (fileName.compare(QLatin1String("default_sdk_presets.json"), Qt::CaseInsensitive) == 0) return;
    // An unreadable file fails to open here and is skipped like one the listing left out.
    QFile f(folder + QLatin1Char('/') + fileName);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return;
    const QByteArray content = f.readAll();
    const json root = rq6outside::parseJson(std::string_view(content.constData(), std::size_t(content.size())));
    if (root.is_discarded()) return;
    QString baseName, path;
    const auto take = [&](const json &entry) {
        std::string document;
        if (!presetDocumentText(entry, document)) return;
        if (path.isEmpty()) {
            baseName = fileName.left(fileName.lastIndexOf(QLatin1Char('.')));
            path = f.fileName();
        }
        SdkPreset preset;
        preset.id = stringMember(entry, "id", baseName);
        preset.name = stringMember(entry, "name", preset.id);
        preset.order = intMember(entry, "order", kDefaultOrder);
        preset.priority = std::min(folderPriority, intMember(entry, "priority", kDefaultPriority));
        preset.path = path;
        preset.json = QString::fromStdString(document);
        auto stored = byId.find(preset.id);
        if (stored == byId.end())
            byId.insert(preset.id, std::move(preset));
        else if (replaces(preset, *stored))
            *stored = std::move(preset);
    };
    if (root.is_array())
        for (const json &entry : root) take(entry);
    else
        take(root);
}

// Names of the files (symbolic links to files included) ending in ".json" in any case, sorted by name. The
// directory entry's type is enough for most entries, so most files are never stat'ed.
QStringList jsonFileNames(const QString &folder) {
    QStringList names;
    const QByteArray path = QFile::encodeName(folder);
    DIR *dir = ::opendir(path.constData());
    if (!dir) return names;
    while (const dirent *entry = ::readdir(dir)) {
        const std::size_t length = std::strlen(entry->d_name);
        if (length < 5 || ::strcasecmp(entry->d_name + length - 5, ".json") != 0) continue;
        bool regular = entry->d_type == DT_REG;
        if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
            struct stat st {};
            regular = ::stat((path + '/' + entry->d_name).constData(), &st) == 0 && S_ISREG(st.st_mode);
        }
        if (regular) names << QFile::decodeName(entry->d_name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

QFileInfoList jsonFiles(const QString &folder, QDir::SortFlags sort) {
    return QDir(folder).entryInfoList({QStringLiteral("*.json")}, QDir::Files | QDir::Readable, sort);
}

} // namespace

QStringList templateRoots() {
    const QString appDir = QCoreApplication::applicationDirPath();
    // No source-tree root: the build puts templates/ beside the program, and an installed program has no source tree.
    return {appDir + QStringLiteral("/templates"),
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
        for (const QString &name : jsonFileNames(folder.path)) readPresetFile(folder.path, name, folder.priority, byId);
    }
    // Names compare in the user's locale; their collation keys are made once rather than in every comparison.
    const QCollator collator;
    std::vector<std::pair<QCollatorSortKey, const SdkPreset *>> keyed;
    keyed.reserve(std::size_t(byId.size()));
    for (const SdkPreset &p : byId) keyed.emplace_back(collator.sortKey(p.name), &p);
    std::sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) {
        const SdkPreset &x = *a.second, &y = *b.second;
        if (x.priority != y.priority) return x.priority < y.priority;
        if (x.order != y.order) return x.order < y.order;
        return a.first.compare(b.first) < 0;
    });
    QVector<SdkPreset> presets;
    presets.reserve(int(keyed.size()));
    for (const auto &k : keyed) presets.push_back(*k.second);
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
