/*
 * Turns the export dialog's choices into requests and the center's catalogue into filter items,
 * through free functions that share no state. Two of them hold to one convention:
 * exportCategoryItems hands out values such as "group:log", and expandCategorySelection later
 * turns these back into category keys. clearPassRequest needs such expanded keys in the request,
 * because it looks up each one in the catalogue. Where a function returns a bool and fills a
 * reference, the reference counts only when the bool is true.
 */
#include "maintenance/ExportFilters.h"

#include "app/AlgorithmNames.h"
#include "app/i18n/BackendErrors.h"

#include <QDateTime>
#include <QStringList>

#include <algorithm>
#include <limits>

namespace gt = algPlatform::GrpcTypes;

QString exportAlgorithmKey(int algorithmType) { return rq6ui::algorithmLibraryKey(algorithmType); }

QString algorithmDisplayName(const QString &key) {
    // Some centers spell the docking folder "Berthwisf".
    const QString known = key == QLatin1String("Berthwisf") ? QStringLiteral("Berthwise") : key;
    // Reverse lookup over the types 0 to 6. A type beyond 6 would need a higher bound here, or its
    // raw key would be displayed.
    for (int type = 0; type <= 6; ++type)
        if (known == rq6ui::algorithmLibraryKey(type)) return rq6ui::algorithmFamilyName(type);
    return key;
}

QString algorithmFromRelPath(const QString &relPath) {
    // Empty parts are kept so that positions hold: "a//b/c.jpg" has four parts and still gives
    // "b".
    const QStringList parts = relPath.split(QLatin1Char('/'), Qt::KeepEmptyParts);
    return parts.size() < 4 ? QString() : parts.at(2);
}

bool timeRangeMs(const QDate &startDate, const QTime &startTime, const QDate &endDate, const QTime &endTime,
                 uint64_t &startMs, uint64_t &endMs) {
    // QDateTime reads an invalid time as midnight, so the times are checked on their own.
    if (!startTime.isValid() || !endTime.isValid()) return false;
    const QDateTime start(startDate, startTime, Qt::LocalTime);
    // The end is expected on a full minute. Seconds in endTime would push the limit into the next
    // minute: 10:00:30 would end at 10:01:29.999.
    const QDateTime end(endDate, endTime, Qt::LocalTime);
    if (!start.isValid() || !end.isValid() || end < start) return false;
    const qint64 from = start.toMSecsSinceEpoch();
    // A moment before 1970 is negative and would wrap to a huge unsigned value. Until here the
    // outputs are untouched, so false leaves the caller's values as they were.
    if (from < 0) return false;
    startMs = static_cast<uint64_t>(from);
    // The end minute counts as a whole: 10:00 to 10:00 is 10:00:00.000 to 10:00:59.999.
    endMs = static_cast<uint64_t>(end.toMSecsSinceEpoch()) + 60000 - 1;
    return true;
}

FilterItems exportCategoryItems(const std::vector<gt::ExportCategoryInfo> &categories, std::vector<QString> &defaults) {
    FilterItems items;
    const auto hasGroup = [&](const char *group) {
        return std::any_of(categories.begin(), categories.end(),
                           [&](const gt::ExportCategoryInfo &c) { return c.group == group; });
    };
    // The order is fixed, logs before data, whatever the catalogue's order. One of these groups is
    // enough to skip the item-per-category fallback below.
    if (hasGroup("log")) items.emplace_back(QStringLiteral("日志"), QStringLiteral("group:%1").arg("log"));
    if (hasGroup("data")) items.emplace_back(QStringLiteral("数据"), QStringLiteral("group:%1").arg("data"));
    defaults.clear();
    if (!items.empty()) {
        for (const auto &item : items) defaults.push_back(item.second);
        return items;
    }
    for (const auto &c : categories) {
        // The key stands in for a missing Chinese name in the label; the item's value is the key
        // in both cases.
        const QString name = QString::fromStdString(c.name_zh.empty() ? c.key : c.name_zh);
        items.emplace_back(localizeBackendError(name, Awaited::Nothing), QString::fromStdString(c.key));
    }
    if (!items.empty()) defaults.push_back(items.front().second);
    return items;
}

std::vector<std::string> expandCategorySelection(const std::vector<std::string> &checked,
                                                 const std::vector<gt::ExportCategoryInfo> &categories) {
    std::vector<std::string> keys;
    if (checked.empty()) {
        for (const auto &c : categories) keys.push_back(c.key);
        return keys;
    }
    const std::string groupPrefix = "group:";
    for (const auto &value : checked) {
        // A value shorter than the prefix simply compares unequal and is taken as a plain key.
        if (value.compare(0, groupPrefix.size(), groupPrefix) != 0) {
            keys.push_back(value);
            continue;
        }
        const std::string group = value.substr(groupPrefix.size());
        // Keys are not made unique: a category checked by itself and through its group appears
        // twice. A group without categories adds nothing.
        for (const auto &c : categories)
            if (c.group == group) keys.push_back(c.key);
    }
    return keys;
}

ExportEstimate scaleExportEstimate(uint64_t received, uint64_t total, bool truncated, uint64_t bytes, uint64_t logs) {
    ExportEstimate estimate{bytes, logs};
    // Received 0 would divide by zero, and received at or above total would shrink the figures.
    // Otherwise 200 of 1000 entries give a factor of 5, so 30 logs become 150.
    if (!truncated || received == 0 || received >= total) return estimate;
    const double factor = double(total) / double(received);
    const auto scaled = [factor](uint64_t value) {
        const double v = double(value) * factor;
        // Converting a double beyond the uint64_t range is undefined, so such values stop at the
        // maximum.
        return v >= double(std::numeric_limits<uint64_t>::max()) ? std::numeric_limits<uint64_t>::max()
                                                                  : static_cast<uint64_t>(v);
    };
    estimate.bytes = scaled(bytes);
    estimate.logs = scaled(logs);
    return estimate;
}

QString withCameraShown(const QString &relPath, const QString &camera, const QString &shownName) {
    QStringList parts = relPath.split(QLatin1Char('/'), Qt::KeepEmptyParts);
    // With camera "7" shown as "Gate", "camera_data/7/x/a.jpg" becomes "camera_data/Gate/x/a.jpg".
    // A path of two parts stays unchanged.
    if (parts.size() <= 2 || camera.isEmpty() || parts.at(1) != camera) return relPath;
    parts[1] = shownName;
    return parts.join(QLatin1Char('/'));
}

bool clearPassRequest(const ExportRequest &exported, const std::vector<gt::ExportCategoryInfo> &categories,
                      uint64_t firstPassStartMs, ExportRequest &clear) {
    clear = exported;
    clear.categories.clear();
    for (const auto &key : exported.categories) {
        const auto it = std::find_if(categories.begin(), categories.end(),
                                     [&](const gt::ExportCategoryInfo &c) { return c.key == key; });
        // A key that the catalogue does not list counts as not deletable.
        if (it != categories.end() && it->deletable) clear.categories.push_back(key);
    }
    // Without a start moment there is no upper bound for the clearing, so it is refused.
    if (clear.categories.empty() || firstPassStartMs == 0) return false;
    // Files that arrive while the archive streams were not in it; a window of 0..0 would reach them.
    const bool wholeSpan = exported.startMs == 0 && exported.endMs == 0;
    clear.startMs = wholeSpan ? 0 : exported.startMs;
    clear.endMs = wholeSpan ? firstPassStartMs : std::min(exported.endMs, firstPassStartMs);
    // A range of 1000 to 9000 with a first pass at 5000 clears 1000 to 5000; a range starting at
    // 6000 clears nothing. An end of 0 is refused because 0..0 means the whole span.
    return clear.endMs != 0 && clear.startMs <= clear.endMs;
}

void mergeCameraGroupNames(QHash<QString, QString> &names, const std::vector<gt::VirtualCameraInfo> &groups) {
    for (const auto &group : groups) {
        const QString id = QString::fromStdString(group.camera_id);
        const QString name = QString::fromStdString(group.display_name).trimmed();
        // A group that arrives without a name leaves the name learned earlier in place.
        if (!id.isEmpty() && !name.isEmpty()) names.insert(id, name);
    }
}
