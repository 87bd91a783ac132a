#pragma once

// The storage-slot parameter document of the storage algorithm (type 5): the slots under `storage_targets`, keyed
// by slot ID, and the global detection options. Reading and writing are plain functions, so that the pages, the
// roads that write slots and the fuzz target share one definition of the format. Keys the editors do not handle
// survive every write, at the top level and inside a slot entry, and so does every slot value the editors still
// hold as they read it. Never throws.

#include <nlohmann/json_fwd.hpp>

#include <QString>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rq6ui {

// One storage slot.
struct StorageTarget {
    QString id;
    std::array<float, 4> coord2d{};   // x0, y0, x1, y1 in colour-image pixels
    std::array<float, 6> coord3d{};   // xmin, xmax, ymin, ymax, zmin, zmax in mm
    std::array<int, 3> color{255, 120, 0};
    int rule = 1;                     // 0 semantic on the colour image, 1 depth only, 2 depth and semantic
    std::vector<int> targetSemanticTypes;
    bool has2d = false;
    bool has3d = false;
    bool flipResult = false;
    bool positionValidate = true;

    friend bool operator==(const StorageTarget &a, const StorageTarget &b);
};

// The global options as the parameter page's controls hold them.
struct StorageOptions {
    double thresh2d = 0.7;        // 2d_thresh
    int ptCount = 50;             // 3d_pt_count_thresh, -1 disables the check
    int occupancyRatio = 0;       // 3d_occupancy_ratio, %
    bool volumeDetection = false; // volume_detection
    bool alignDetection = false;  // align_detection
    bool volumeMerge = false;     // volume_merge
    double volumeExpand = 0.5;    // volume_expand_ratio
    QString modelPath;            // model_path
    int alignAngle = 8;           // align_angle_thresh, degrees
    bool aiRemoval = false;       // ai_removal
    int damping = 3;              // damping, frames
    int filterGround = 80;        // filter_ground, mm
};

// The ranges of the option controls; a value read is held inside them as the control would hold it.
struct StorageOptionRanges {
    int ptCountMin = -1, ptCountMax = 1000000;
    int occupancyMin = 0, occupancyMax = 100;
    int dampingMin = 1, dampingMax = 30;
    int alignAngleMin = 0, alignAngleMax = 45;
    int filterGroundMin = 0, filterGroundMax = 100000; // the page raises the form's minimum to 0
    double thresh2dMin = 0.0, thresh2dMax = 1.0;
    double expandMin = 0.0, expandMax = 2.0;
};

struct StorageDocument {
    StorageOptions options;
    std::vector<StorageTarget> slotList; // ascending byte order of the IDs
};

// One colour channel of a slot as the spin boxes hold it: a number truncated and held inside 0..255 (a value held
// is logged), no value for anything else. Every reader of slot colours goes through it.
std::optional<int> storageColourChannel(const nlohmann::json &value, const std::string &slotId);

// One coordinate of a slot (a JSON number) as the float the slot keeps. A value no float holds would turn into an
// infinity that no document can carry and no box can be drawn with: it is 0, and logged. Every reader of slot
// coordinates goes through it.
float storageCoordinate(const nlohmann::json &value, const std::string &slotId, const char *key);

// Reads a document; nullopt when the text is not a JSON object (then nothing may change).
std::optional<StorageDocument> readStorageDocument(std::string_view text, const StorageOptionRanges &ranges = {});

// Writes the slots and options over `base` (the cached document; anything but an object counts as empty).
// `permissionLevel` 1..3: the model path is written from 2, the expand ratio only at 3. A slot the editors did not
// change goes back as it came, and so does a slot entry that is no object, and slots held in another shape than an
// object while `slotList` is empty.
std::string writeStorageDocument(std::string_view base, const StorageOptions &options,
                                 const std::vector<StorageTarget> &slotList, int permissionLevel);

// A slot value the editors cannot show, and a save keeps as it stands: a rule that is no int (beyond int, or no
// integer at all), a class ID beyond int, a coordinate beyond float, a slot entry that is no object, or (once, with
// no slot ID) a `storage_targets` that is no object, kept until a slot is added.
struct UneditableSlotValue {
    enum class Kind { Rule, Class, Coordinate, Entry, Targets };
    QString slotId;
    Kind kind = Kind::Rule;
    QString value; // as the document writes it
};
std::vector<UneditableSlotValue> uneditableSlotValues(std::string_view text);

// `edited` with its `storage_targets` replaced by those of `deployed`; empty when `deployed` is not an object or
// has no `storage_targets`.
std::string withDeployedTargets(std::string_view edited, std::string_view deployed);

// Whether the `storage_targets` of two documents differ (an absent key or a text that is no object counts as an
// empty object).
bool storageTargetsDiffer(std::string_view a, std::string_view b);

// The text of a document re-serialised as the pages write it; empty when it is not an object.
std::string normalizedStorageText(std::string_view text);

enum class SlotIdProblem { None, Empty, BadCharacter, Reserved };
SlotIdProblem checkSlotId(const QString &id);

// Class ids from the editor's text: parts split at blanks, commas and semicolons, each a decimal integer; parts that
// do not convert are dropped, order and repeats kept.
std::vector<int> parseClassIds(const QString &text);

} // namespace rq6ui
