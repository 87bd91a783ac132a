#pragma once

// The widget-free half of the export dialog: what the filters send, how the catalogue becomes filter items, and
// the small path and estimate rules of the export jobs.

#include "client/CenterTypes.h"

#include <QDate>
#include <QHash>
#include <QString>
#include <QTime>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// One ExportLogsData / ListExportFiles filter. start_ms = end_ms = 0 asks for the whole time span.
struct ExportRequest {
    uint64_t startMs = 0;
    uint64_t endMs = 0;
    std::vector<std::string> categories;
    std::vector<std::string> cameras;    // empty: every camera group
    std::vector<std::string> extensions; // empty: every extension
    std::vector<std::string> algorithms; // empty: every algorithm
    std::string resultStatus = "all";
};

// The algorithm folder key that the export filter preselects for an algorithm type; empty for unknown types.
QString exportAlgorithmKey(int algorithmType);
// The Chinese source text for an algorithm folder key; other keys come back unchanged.
QString algorithmDisplayName(const QString &key);
// The algorithm folder of "category/camera/algorithm/file..." paths: the third part when there are four or more.
QString algorithmFromRelPath(const QString &relPath);

// The filter's milliseconds for a local date and time range, the whole end minute included. False when either end
// is invalid or the end lies before the start.
bool timeRangeMs(const QDate &startDate, const QTime &startTime, const QDate &endDate, const QTime &endTime,
                 uint64_t &startMs, uint64_t &endMs);

using FilterItems = std::vector<std::pair<QString, QString>>; // (label source text or shown text, value)

// The category filter: one item per group ("日志", "数据") when the catalogue has groups, otherwise one item per
// category labelled by its (localised) Chinese name. `defaults` receives the selection for a fresh catalogue: every
// group item, or only the first category.
FilterItems exportCategoryItems(const std::vector<algPlatform::GrpcTypes::ExportCategoryInfo> &categories,
                                std::vector<QString> &defaults);
// Checked category values to category keys: "group:x" stands for every category of group x, in catalogue order.
// Nothing checked means every category.
std::vector<std::string>
expandCategorySelection(const std::vector<std::string> &checked,
                        const std::vector<algPlatform::GrpcTypes::ExportCategoryInfo> &categories);

// Size and log count of a statistics listing, scaled up to the center's total when the listing was cut short.
struct ExportEstimate {
    uint64_t bytes = 0;
    uint64_t logs = 0;
};
ExportEstimate scaleExportEstimate(uint64_t received, uint64_t total, bool truncated, uint64_t bytes, uint64_t logs);

// The relative path with its second part, when that is the camera group's id, replaced by the name shown for it.
QString withCameraShown(const QString &relPath, const QString &camera, const QString &shownName);

// Remembers the display name of every group that has an id and a name (a later group replaces an earlier one).
void mergeCameraGroupNames(QHash<QString, QString> &names,
                           const std::vector<algPlatform::GrpcTypes::VirtualCameraInfo> &groups);

// The second pass of an export that clears what it exported: the same filter restricted to the deletable
// categories, and to files the center had before the first pass began (a whole-span export reaches up to that
// moment, a range no further). False when nothing may be cleared.
bool clearPassRequest(const ExportRequest &exported,
                      const std::vector<algPlatform::GrpcTypes::ExportCategoryInfo> &categories,
                      uint64_t firstPassStartMs, ExportRequest &clear);
