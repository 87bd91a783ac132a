#pragma once
// The volume-measurement parameter document: up to five regions keyed by canonical decimal IDs, plus root options.
// Normalisation turns any stored or fetched form (including the older single-region root) into the keyed form; the
// install-height rule ties `install_height`, the local `install_height_offset` (80 mm by default, never sent) and
// the lower Z bound `box_min`[2] together; the wire form drops the offsets. Plain functions on JSON values.
#include <nlohmann/json.hpp>

#include <QString>

#include <string>

namespace rq6ui {

constexpr double kDefaultInstallHeightOffset = 80.0;
constexpr int kMaxVolumeRegions = 5;

nlohmann::json defaultVolumeRegion();
// The canonical decimal text of an int >= 1: "1" and "17", not "0", "01", "+1", " 1", "1a" or "2147483648".
bool isVolumeRegionId(const std::string &key);

double volumeInstallHeightOffset(const nlohmann::json &region, double fallback);
bool hasVolumeBoxMinZ(const nlohmann::json &region);
double volumeInstallHeight(const nlohmann::json &region, double fallback);
void completeVolumeInstallHeight(nlohmann::json &region);
void setVolumeInstallHeightOffset(nlohmann::json &region, double offset);
void setVolumeInstallHeight(nlohmann::json &region, double height);
// -2 for unreadable boxes, the first axis (0..2) narrower than 50, 50, 10 mm, else -1.
int checkVolumeRegionBounds(const nlohmann::json &region);
QString volumeRegionBoundsError(const nlohmann::json &region, const std::string &id);

void normalizeVolumeParams(nlohmann::json &doc);
void normalizeFetchedVolumeParams(nlohmann::json &doc, const nlohmann::json *previous);
void stripVolumeInstallHeightOffsets(nlohmann::json &doc);
// The wire form: normalised, without offsets, compact. A text that is no JSON object comes back unchanged.
std::string normalizeVolumeParamsText(const std::string &text);

// The checks before a deploy of `text`, after the panel's last write error: empty when the document may go,
// else the message to report.
QString volumeParamsError(const std::string &text, const QString &panelError);

} // namespace rq6ui
