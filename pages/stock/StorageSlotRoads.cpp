/*
 * Converts the slot list between its stored form and what the editors and views need, and reads
 * JSON text for the overlay and the class table. A 2D edit goes through rgbRegionsFromSlots, the
 * editor, applyRgbRegions and selectionAfterRgbEdit, with each region's label carrying the slot ID
 * it started from. For the overlay, deployedOverlaySlots yields slots that slotOverlayBoxes turns
 * into boxes with ordered bounds. Malformed entries are skipped without giving up the rest of the
 * document. Results are returned as new values; writeBoxToSlot alone changes its argument.
 */
#include "pages/stock/StorageSlotRoads.h"

#include "live/ResultReaders.h"
#include "outside/CheckedNumbers.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <limits>

namespace rq6ui {
namespace {

// Past any camera image by far, and small enough that a rectangle's width and height stay within int.
constexpr int kFarthestPixel = 1 << 24;

// A corner as whole pixels; the editor clips what lies off its image, so only the int range needs guarding here.
int pixelOf(float v, const QString &slotId) {
    // When the clamp yields no number the corner falls back to pixel 0; anything beyond 2^24
    // either way is held at that limit.
    const int pixel = rq6outside::clampedIntOf(double(v), -kFarthestPixel, kFarthestPixel).value_or(0);
    // Written as a negated "less than" so that NaN is logged too, since every ordered comparison
    // with NaN is false. A lost fraction, such as 12.7 held as a whole pixel, stays under 1 and is
    // not logged.
    if (!(std::fabs(double(v) - pixel) < 1.0))
        rq6outside::logDroppedValue("storage slot " + slotId.toStdString() + ": 2D corner " + std::to_string(v) +
                                    " held at " + std::to_string(pixel));
    return pixel;
}

int colourChannel(int v) { return std::clamp(v, 0, 255); }

bool isNumber(const json &v) { return v.is_number(); }

} // namespace

std::vector<RgbRoiRegion> rgbRegionsFromSlots(const std::vector<StorageTarget> &slotList) {
    std::vector<RgbRoiRegion> out;
    for (const StorageTarget &slot : slotList) {
        if (!slot.has2d || slot.rule != 0) continue;
        const auto &c = slot.coord2d;
        // Corners may be stored in either order. QRect counts both corners as inside, so x from 10
        // to 20 has width 11 but right() 20, and applyRgbRegions reads the same numbers back.
        const QPoint topLeft(pixelOf(std::min(c[0], c[2]), slot.id), pixelOf(std::min(c[1], c[3]), slot.id));
        const QPoint bottomRight(pixelOf(std::max(c[0], c[2]), slot.id), pixelOf(std::max(c[1], c[3]), slot.id));
        // A colour QColor cannot hold would come back from the editor as black.
        const QColor colour(colourChannel(slot.color[0]), colourChannel(slot.color[1]), colourChannel(slot.color[2]));
        out.push_back({slot.id, slot.id, QRect(topLeft, bottomRight), colour, slot.targetSemanticTypes});
    }
    return out;
}

QStringList threeDimensionalSlotIds(const std::vector<StorageTarget> &slotList) {
    QStringList ids;
    for (const StorageTarget &slot : slotList)
        if (slot.rule != 0) ids << slot.id;
    return ids;
}

// All regions are checked before any slot is built, so a refusal names the first bad region and
// returns an empty list.
RgbRegionsApplied applyRgbRegions(const std::vector<StorageTarget> &slotList, const std::vector<RgbRoiRegion> &regions) {
    RgbRegionsApplied result;
    const QStringList taken = threeDimensionalSlotIds(slotList);
    for (const RgbRoiRegion &region : regions) {
        if (isResultMetaKey(region.id.toStdString())) {
            result.problem = RgbRegionsApplied::Problem::ReservedId;
            result.badId = region.id;
            return result;
        }
        if (taken.contains(region.id, Qt::CaseSensitive)) {
            result.problem = RgbRegionsApplied::Problem::TakenBy3d;
            result.badId = region.id;
            return result;
        }
    }
    for (const StorageTarget &slot : slotList)
        if (slot.rule != 0) result.slotList.push_back(slot);
    for (const RgbRoiRegion &region : regions) {
        const QString from = region.label.isEmpty() ? region.id : region.label;
        StorageTarget slot;
        // Searched in the old list, not in the growing result: when A is renamed to B and B to A
        // in one edit, each region still finds its own former slot and keeps that slot's remaining
        // fields.
        const auto old = std::find_if(slotList.begin(), slotList.end(),
                                      [&](const StorageTarget &s) { return s.rule == 0 && s.id == from; });
        if (old != slotList.end()) slot = *old;
        slot.id = region.id;
        slot.rule = 0;
        const QRect &r = region.rect;
        slot.coord2d = {float(r.left()), float(r.top()), float(r.right()), float(r.bottom())};
        slot.has2d = true;
        slot.targetSemanticTypes = region.classes;
        // A rule-0 slot leaves here without a 3D box, whatever the copied slot held.
        slot.coord3d = {};
        slot.has3d = false;
        slot.color = {region.color.red(), region.color.green(), region.color.blue()};
        result.slotList.push_back(slot);
    }
    // Kept rather than lost: the editor never saw them, so the user cannot have meant to delete them.
    for (const StorageTarget &slot : slotList) {
        if (slot.rule != 0 || slot.has2d) continue;
        // A region may have taken this ID in the meantime; the region then wins, and the ID is not
        // listed twice.
        const bool reused = std::any_of(result.slotList.begin(), result.slotList.end(),
                                        [&](const StorageTarget &s) { return s.id == slot.id; });
        if (!reused) result.slotList.push_back(slot);
    }
    return result;
}

QString selectionAfterRgbEdit(const QString &selected, const std::vector<RgbRoiRegion> &regions) {
    if (selected.isEmpty()) return regions.empty() ? QString() : regions.front().id;
    // A selection that no region came from is returned unchanged, which also covers a selected 3D
    // slot.
    QString picked = selected;
    for (const RgbRoiRegion &region : regions)
        if (region.label == selected) picked = region.id;
    return picked;
}

std::vector<StorageTarget> deployedOverlaySlots(std::string_view deployedText) {
    std::vector<StorageTarget> out;
    const json doc = parseResultJson(deployedText);
    if (!doc.is_object()) return out;
    const auto targets = doc.find("storage_targets");
    if (targets == doc.end() || !targets->is_object()) return out;
    for (auto it = targets->begin(); it != targets->end(); ++it) {
        const json &entry = it.value();
        if (!entry.is_object()) continue;
        // An entry without a rule counts as rule 1 and is drawn; an explicit 0 is what marks a
        // slot as 2D.
        int rule = 1;
        if (const auto r = entry.find("rule"); r != entry.end()) {
            // A rule the writer never produces (not an integer) draws no box rather than a guessed one.
            if (!r->is_number_integer() && !r->is_number_unsigned()) continue;
            // Held in the int range as the storage page reads it: 2^32 is no 2D slot.
            rule = *rq6outside::clampedIntOf(*r, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
        }
        if (rule == 0) continue;
        const auto coord = entry.find("coord3d");
        if (coord == entry.end() || !coord->is_array() || coord->size() < 6) continue;
        // All six are checked before the first is read; elements past the sixth are ignored.
        if (!std::all_of(coord->begin(), coord->begin() + 6, isNumber)) continue;
        StorageTarget slot;
        slot.id = QString::fromStdString(it.key());
        slot.rule = rule;
        for (int i = 0; i < 6; ++i) slot.coord3d[i] = storageCoordinate((*coord)[i], it.key(), "coord3d");
        slot.has3d = true;
        // A colour that is not exactly three integers is ignored; the slot is still listed, with
        // its default colour.
        const auto colour = entry.find("color");
        if (colour != entry.end() && colour->is_array() && colour->size() == 3 &&
            std::all_of(colour->begin(), colour->end(),
                        [](const json &v) { return v.is_number_integer() || v.is_number_unsigned(); }))
            for (int i = 0; i < 3; ++i) slot.color[i] = *storageColourChannel((*colour)[i], it.key());
        out.push_back(slot);
    }
    return out;
}

std::vector<SlotOverlayBox> slotOverlayBoxes(const std::vector<StorageTarget> &slotList, const QString &selectedId) {
    std::vector<SlotOverlayBox> out;
    for (const StorageTarget &slot : slotList) {
        if (!slot.has3d || slot.rule == 0) continue;
        const auto &c = slot.coord3d;
        SlotOverlayBox box;
        box.source = QStringLiteral("roi_%1").arg(slot.id);
        // Axis 1 reads c[2] and c[3]. Reversed bounds are put in order, so 900 and 100 become 100
        // to 900.
        for (int axis = 0; axis < 3; ++axis) {
            box.min[axis] = std::min(c[2 * axis], c[2 * axis + 1]);
            box.max[axis] = std::max(c[2 * axis], c[2 * axis + 1]);
        }
        box.color = !selectedId.isEmpty() && selectedId == slot.id ? std::array<int, 3>{255, 230, 0} : slot.color;
        out.push_back(box);
    }
    return out;
}

ModelClassInfo readModelClassInfo(std::string_view cachedText) {
    ModelClassInfo info;
    const json doc = cachedText.empty() ? json() : parseResultJson(cachedText);
    if (!doc.is_object()) return info;
    const auto text = [&](const char *key) {
        const auto it = doc.find(key);
        return it != doc.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
    };
    info.path = text("model_path");
    info.version = text("model_version");
    info.error = text("model_config_error");
    const auto classes = doc.find("model_classes");
    if (classes == doc.end() || !classes->is_array()) return info;
    // Counted before filtering, so five elements with two unusable ones give 5 here and three
    // rows.
    info.elementCount = int(classes->size());
    for (const json &element : *classes) {
        if (!element.is_object()) continue;
        const auto index = element.find("index");
        const auto name = element.find("name");
        if (index == element.end() || !(index->is_number_integer() || index->is_number_unsigned())) continue;
        if (name == element.end() || !name->is_string()) continue;
        ModelClassRow row;
        if (const auto head = element.find("head"); head != element.end() && head->is_string())
            row.head = QString::fromStdString(head->get<std::string>());
        row.index = QString::fromStdString(index->dump());
        row.name = QString::fromStdString(name->get<std::string>());
        const auto params = element.find("parameters");
        // Missing parameters show as an empty object. The replace handler substitutes invalid
        // UTF-8, where the default strict handler would throw.
        row.parameters = QString::fromStdString(
            params == element.end() ? std::string("{}")
                                    : params->dump(-1, ' ', false, json::error_handler_t::replace));
        info.rows.push_back(row);
    }
    return info;
}

QString modelFileName(const QString &path) {
    QString trimmed = path;
    while (trimmed.size() > 1 && (trimmed.endsWith(QLatin1Char('/')) || trimmed.endsWith(QLatin1Char('\\'))))
        trimmed.chop(1);
    // Either separator counts. With neither, cut is -1 and mid(0) returns the whole name; a lone
    // "/" survives the loop above and gives an empty name.
    const int cut = std::max(trimmed.lastIndexOf(QLatin1Char('/')), trimmed.lastIndexOf(QLatin1Char('\\')));
    return trimmed.mid(cut + 1);
}

// Counts slots without looking at their IDs, so the proposal still has to pass checkNewSlotId: 7
// gives SLOT_008, 999 gives SLOT_1000.
QString proposedSlotId(int slotCount) { return QStringLiteral("SLOT_%1").arg(slotCount + 1, 3, 10, QLatin1Char('0')); }

NewSlotIdProblem checkNewSlotId(const QString &id, const std::vector<StorageTarget> &slotList) {
    switch (checkSlotId(id)) {
    case SlotIdProblem::Empty: return NewSlotIdProblem::Empty;
    case SlotIdProblem::BadCharacter: return NewSlotIdProblem::BadCharacter;
    case SlotIdProblem::Reserved: return NewSlotIdProblem::Reserved;
    case SlotIdProblem::None: break;
    }
    for (const StorageTarget &slot : slotList)
        if (slot.id == id) return NewSlotIdProblem::Taken;
    return NewSlotIdProblem::None;
}

void writeBoxToSlot(StorageTarget &slot, const std::array<double, 6> &box) {
    for (int i = 0; i < 6; ++i) slot.coord3d[i] = float(box[i]);
    slot.has3d = true;
    // Rule 2 is kept, so a semantic 3D slot stays semantic. Left at 0, the slot would be skipped
    // by slotOverlayBoxes despite its box.
    if (slot.rule == 0) slot.rule = 1;
}

} // namespace rq6ui
