/*
 * Turns camera clouds into world points and a coloured top-view image, and converts between stored
 * JSON parameters and the boxes drawn on that view. A point passes through its camera pose, then
 * the global pose, then an optional view correction, and the rasterizer keeps for each pixel the
 * point nearest to its camera. Boxes are read from volume regions or storage slots, and two write
 * functions put the edited list back. The storage reader and writer share the same slot test and
 * conversion, which lets the writer tell what was shown and what changed.
 */
#include "editors/OverheadWorld.h"

#include "app/PoseConversions.h"
#include "outside/CheckedNumbers.h"
#include "pages/stock/StorageDocument.h"
#include "pages/stock/VolumeDocument.h"

#include <pcl/point_cloud.h>
#include <pcl/point_types.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

using nlohmann::json;

namespace {

constexpr double kDegToRad = 3.14159265358979323846 / 180.0;
// Pixels along the longer side of the image; the shorter side follows from the extent of the
// points.
constexpr int kTopViewLongSide = 800;

// The matrix is stored row by row, so element(m, 1, 3), the Y translation, is entry 7.
double element(const OverheadMatrix &m, int row, int column) { return m[static_cast<size_t>(4 * row + column)]; }

// Rotates and shifts one point. The bottom row is not read, as it is 0 0 0 1 for the pose matrices
// built here.
OverheadPoint3 apply(const OverheadMatrix &m, double x, double y, double z)
{
    OverheadPoint3 out{};
    for (int row = 0; row < 3; ++row)
        out[static_cast<size_t>(row)] =
            element(m, row, 0) * x + element(m, row, 1) * y + element(m, row, 2) * z + element(m, row, 3);
    return out;
}

// Draws the points seen from above, with a distance buffer to settle which one owns a pixel. It is
// a template because world points and corrected points are separate types with the same member
// names.
template <typename Point>
OverheadTopView rasterize(const std::vector<Point> &points)
{
    OverheadTopView view;
    // The limits start inside out so that the first point sets them. The running value stands
    // first in min and max on purpose: a NaN compares false, and the first argument is then kept.
    double minX = std::numeric_limits<double>::max();
    double maxX = -std::numeric_limits<double>::max();
    double minY = minX;
    double maxY = maxX;
    for (const Point &p : points) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    // No points, or points without extent in X or Y, return a view without an image. Going on
    // would divide by a zero width or height below.
    if (points.empty() || !(maxX > minX && maxY > minY)) return view;

    // A margin of 3 % on each side: points spanning 1000 mm give a view 1060 mm wide.
    const double marginX = 0.03 * (maxX - minX);
    const double marginY = 0.03 * (maxY - minY);
    view.xMin = minX - marginX;
    view.xMax = maxX + marginX;
    view.yMin = minY - marginY;
    view.yMax = maxY + marginY;
    const double w = view.xMax - view.xMin;
    const double h = view.yMax - view.yMin;
    int width = kTopViewLongSide;
    int height = kTopViewLongSide;
    // Keeps the same scale on both axes: 2000 x 1000 mm becomes 800 x 400 pixels. A very thin
    // strip could round to 0 pixels, so one pixel is the least.
    if (w >= h)
        height = std::max(1, static_cast<int>(std::lround(h * kTopViewLongSide / w)));
    else
        width = std::max(1, static_cast<int>(std::lround(w * kTopViewLongSide / h)));

    view.image = QImage(width, height, QImage::Format_RGB888);
    view.image.fill(QColor(18, 20, 25));
    // Holds for each pixel the squared distance of the point drawn there, starting at the largest
    // double so that the first point wins.
    std::vector<double> nearest(static_cast<size_t>(width) * static_cast<size_t>(height),
                                std::numeric_limits<double>::max());
    // Taken once: the non-const scanLine() checks for sharing on every call, once per point.
    uchar *const bits = view.image.bits();
    // QImage pads each row to a multiple of 4 bytes: 333 pixels take 999 bytes but a row spans
    // 1000. Using 3 * width instead would skew the picture.
    const size_t stride = static_cast<size_t>(view.image.bytesPerLine());
    for (const Point &p : points) {
        const double fx = (p.x - view.xMin) / w * (width - 1);
        // Y is flipped, because world Y grows upwards while image rows count downwards: yMax lands
        // in row 0.
        const double fy = (view.yMax - p.y) / h * (height - 1);
        // Tested as doubles before the casts, since casting a NaN or a huge value to int is
        // undefined. The negated form also drops NaN, which fails each comparison.
        if (!(fx > -1.0 && fx < width) || !(fy > -1.0 && fy < height)) continue;
        const int column = static_cast<int>(fx);
        const int row = static_cast<int>(fy);
        if (column < 0 || column >= width || row < 0 || row >= height) continue;
        // Nearness is measured from the camera that saw the point, not by height. Squared
        // distances order the points just as well, so no root is taken.
        const double dx = p.x - p.cameraX;
        const double dy = p.y - p.cameraY;
        const double dz = p.z - p.cameraZ;
        const double key = dx * dx + dy * dy + dz * dz;
        double &slot = nearest[static_cast<size_t>(row) * static_cast<size_t>(width) + static_cast<size_t>(column)];
        // With equal distances the later point replaces the earlier one.
        if (key <= slot) {
            slot = key;
            uchar *pixel = bits + static_cast<size_t>(row) * stride + 3 * static_cast<size_t>(column);
            pixel[0] = static_cast<uchar>(std::clamp(p.r, 0, 255));
            pixel[1] = static_cast<uchar>(std::clamp(p.g, 0, 255));
            pixel[2] = static_cast<uchar>(std::clamp(p.b, 0, 255));
        }
    }
    return view;
}

// The first three entries of an array member, each a number or its default.
OverheadPoint3 readTriple(const json &region, const char *key, const OverheadPoint3 &fallback)
{
    OverheadPoint3 out = fallback;
    if (!region.is_object()) return out;
    const auto it = region.find(key);
    if (it == region.end() || !it->is_array() || it->size() < 3) return out;
    // Each entry falls back on its own: [1, "a", 3] gives 1, the default for Y, and 3.
    for (size_t i = 0; i < 3; ++i)
        if ((*it)[i].is_number()) out[i] = (*it)[i].get<double>();
    return out;
}

// Held in the int range as the storage page reads it, so that 2^32 does not wrap to a 2D slot.
int ruleOf(const json &target)
{
    if (!target.is_object()) return 1;
    const auto it = target.find("rule");
    // A missing rule, and one that is not stored as an integer, such as 0.0 or the text "0",
    // counts as 1 and so as a 3D slot.
    if (it == target.end() || !it->is_number_integer()) return 1;
    return *rq6outside::clampedIntOf(*it, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
}

// The caller must have checked that the array holds at least count entries, since indexing a const
// json array past its end is undefined.
bool allNumbers(const json &array, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        if (!array[i].is_number()) return false;
    return true;
}

// A 3D slot whose six bounds are numbers: the top view shows it as a box and writes it back from that box. Any
// other slot is carried through the write-back as it stands.
bool becomesBox(const json &target)
{
    // The reader and the write-back both use this test. If they disagreed on a slot, it could be
    // left out of the view and then dropped from the document as if the user had deleted it.
    if (!target.is_object() || ruleOf(target) == 0) return false;
    const auto it = target.find("coord3d");
    return it != target.end() && it->is_array() && it->size() > 5 && allNumbers(*it, 6);
}

bool readBool(const json &object, const char *key, bool fallback)
{
    const auto it = object.find(key);
    return (it != object.end() && it->is_boolean()) ? it->get<bool>() : fallback;
}

// As the storage page reads them: a class ID beyond int is no class, not a wrapped one; it is kept in the document.
bool beyondInt(const json &entry)
{
    return entry.is_number_integer() && !rq6outside::intOf(entry);
}

// A 3D slot (becomesBox) as the top view shows it.
OverheadBox storageBoxOf(const std::string &slotId, const json &target)
{
    // The slot must have passed becomesBox, because the six bounds are read without another check.
    const json &c = target["coord3d"];
    OverheadBox box;
    box.name = QString::fromStdString(slotId);
    // The label remembers the ID the slot was stored under; the name may be edited later.
    box.label = box.name;
    box.mode = ruleOf(target);
    const auto classes = target.find("target_semantic_types");
    if (classes != target.end() && classes->is_array())
        for (const json &entry : *classes)
            if (const std::optional<int> classId = entry.is_number_integer() ? rq6outside::intOf(entry) : std::nullopt)
                box.classIds.push_back(*classId);
    const auto at = [&c](size_t i) { return c[i].get<double>(); };
    // coord3d lists the bounds in pairs, X, X, Y, Y, Z, Z, and either order within a pair is
    // accepted. Volume regions instead store two corner triples.
    box.xMin = std::min(at(0), at(1));
    box.xMax = std::max(at(0), at(1));
    box.yMin = std::min(at(2), at(3));
    box.yMax = std::max(at(2), at(3));
    box.zMin = std::min(at(4), at(5));
    box.zMax = std::max(at(4), at(5));
    const auto color = target.find("color");
    // Without three numeric entries the box keeps its default colour.
    if (color != target.end() && color->is_array() && color->size() > 2 && allNumbers(*color, 3)) {
        box.r = *rq6ui::storageColourChannel((*color)[0], slotId);
        box.g = *rq6ui::storageColourChannel((*color)[1], slotId);
        box.b = *rq6ui::storageColourChannel((*color)[2], slotId);
    }
    return box;
}

// A camera marks a pixel without a measurement by NaN or by the origin.
bool isMeasured(const pcl::PointXYZRGB &point)
{
    if (!std::isfinite(point.x) || !std::isfinite(point.y) || !std::isfinite(point.z)) return false;
    return !(point.x == 0.0f && point.y == 0.0f && point.z == 0.0f);
}

// Counted before the points are appended so the list is allocated once at its final size: growing it camera by
// camera copied every earlier point again, and a depth camera leaves a good part of its pixels unmeasured.
std::size_t measuredPointCount(const tarNel::ColorCloud &cloud)
{
    return static_cast<std::size_t>(std::count_if(cloud.points.begin(), cloud.points.end(), isMeasured));
}

} // namespace

// Callers treat a shorter vector as no pose at all and do not fill it up with zeros.
bool hasFullPose(const std::vector<float> &pose) { return pose.size() >= 6; }

// Builds the matrix Rz * Ry * Rx with the translation in the last column, so a point turns about
// the fixed X axis first, then Y, then Z. With rz = 90 and the rest 0, (1, 0, 0) maps to (0, 1,
// 0). poseFromVector is told the stored unit, and the angles are taken as degrees from there on.
OverheadMatrix globalExtrinsicTransform(const std::vector<float> &pose, bool radians)
{
    if (!hasFullPose(pose)) return overheadIdentityMatrix();
    const Pose6 p = poseFromVector(pose, radians ? 1 : 0);
    const double ax = p.rx * kDegToRad;
    const double ay = p.ry * kDegToRad;
    const double az = p.rz * kDegToRad;
    const double cx = std::cos(ax), sx = std::sin(ax);
    const double cy = std::cos(ay), sy = std::sin(ay);
    const double cz = std::cos(az), sz = std::sin(az);
    return {cy * cz, sx * sy * cz - cx * sz, sx * sz + cx * sy * cz, static_cast<double>(p.x),
            cy * sz, cx * cz + sx * sy * sz, cx * sy * sz - sx * cz, static_cast<double>(p.y),
            -sy,     sx * cy,                cx * cy,                static_cast<double>(p.z),
            0.0,     0.0,                    0.0,                    1.0};
}

// The camera pose stands on the right, so it acts first and the global pose second. A camera
// without a pose counts as identity, which leaves the global pose alone in effect.
OverheadMatrix overheadCameraToWorld(const OverheadPoses &poses, int camera)
{
    const auto it = poses.cameras.find(camera);
    const OverheadMatrix c = (it != poses.cameras.end() && hasFullPose(it->second))
                                 ? globalExtrinsicTransform(it->second, poses.radians)
                                 : overheadIdentityMatrix();
    if (!hasFullPose(poses.global)) return c;
    return multiplyOverheadMatrices(globalExtrinsicTransform(poses.global, poses.radians), c);
}

void appendCameraPointsToOverhead(OverheadWorldPoints &out, const OverheadPoses &poses, int camera,
                                  const tarNel::ColorCloudPtr &cloud)
{
    if (!cloud) return;
    const OverheadMatrix m = overheadCameraToWorld(poses, camera);
    // When buildOverheadWorldPoints has already reserved the sum over all cameras, this asks for
    // no more than that and nothing is copied.
    out.reserve(out.size() + measuredPointCount(*cloud));
    for (const pcl::PointXYZRGB &point : cloud->points) {
        if (!isMeasured(point)) continue;
        const OverheadPoint3 w = apply(m, point.x, point.y, point.z);
        // The translation column is where the camera itself stands in the world. It travels with
        // each point because the rasterizer measures distance from there.
        out.push_back({w[0], w[1], w[2], element(m, 0, 3), element(m, 1, 3), element(m, 2, 3), point.r, point.g,
                       point.b});
    }
}

// Looks at whether a cloud has points, not whether they are measured, so true does not promise
// that buildOverheadWorldPoints returns any.
bool overheadCloudsAvailable(const OverheadCloudSources &sources)
{
    if (sources.latest && !sources.latest->points.empty()) return true;
    return std::any_of(sources.byCamera.begin(), sources.byCamera.end(),
                       [](const auto &entry) { return entry.second && !entry.second->points.empty(); });
}

OverheadWorldPoints buildOverheadWorldPoints(const OverheadCloudSources &sources, const OverheadPoses &poses,
                                             int algorithm)
{
    OverheadWorldPoints points;
    // Only algorithm 6 with more than one camera entry merges the clouds, each through its own
    // pose. Anything else uses one cloud.
    if (algorithm == 6 && sources.byCamera.size() > 1) {
        std::size_t total = 0;
        for (const auto &entry : sources.byCamera)
            if (entry.second) total += measuredPointCount(*entry.second);
        points.reserve(total);
        for (const auto &[camera, cloud] : sources.byCamera)
            if (cloud && !cloud->points.empty()) appendCameraPointsToOverhead(points, poses, camera, cloud);
    }
    // If the merge gave no measured point, the single-cloud path below is tried as well.
    if (!points.empty()) return points;
    tarNel::ColorCloudPtr cloud;
    // The latest cloud wins over the stored one, and both are mapped with the pose of
    // cameraOfRecord. If neither is there, cloud stays null and appending does nothing.
    if (sources.latest && !sources.latest->points.empty()) {
        cloud = sources.latest;
    } else {
        const auto it = sources.byCamera.find(sources.cameraOfRecord);
        if (it != sources.byCamera.end()) cloud = it->second;
    }
    appendCameraPointsToOverhead(points, poses, sources.cameraOfRecord, cloud);
    return points;
}

// Writes the pose for display, in millimetres and degrees whatever unit is stored. The angles are
// listed Rz, Ry, Rx, the reverse of their order in the pose.
QString overheadPoseText(const std::vector<float> &pose, bool radians, const QString &missingText)
{
    if (!hasFullPose(pose)) return missingText;
    const Pose6 p = poseFromVector(pose, radians ? 1 : 0);
    return QStringLiteral("t=(%1,%2,%3) mm, Rz/Ry/Rx=(%4,%5,%6) deg")
        .arg(static_cast<double>(p.x), 0, 'f', 1)
        .arg(static_cast<double>(p.y), 0, 'f', 1)
        .arg(static_cast<double>(p.z), 0, 'f', 1)
        .arg(static_cast<double>(p.rz), 0, 'f', 2)
        .arg(static_cast<double>(p.ry), 0, 'f', 2)
        .arg(static_cast<double>(p.rx), 0, 'f', 2);
}

OverheadTopView rasterizeOverheadTopView(const OverheadWorldPoints &points) { return rasterize(points); }
OverheadTopView rasterizeOverheadTopView(const OverheadPointList &points) { return rasterize(points); }

// Hands out an empty list with room for capacity points, reusing an old one where it can so that
// repeated recomputes need not allocate.
std::shared_ptr<OverheadPointList> OverheadPointRecycler::take(std::size_t capacity)
{
    for (const std::shared_ptr<OverheadPointList> &list : lists) {
        // A count of 1 means that only the recycler still holds the list. A higher count means a
        // view is still using the points, and clearing them would empty that view.
        if (list.use_count() != 1) continue;
        list->clear();
        list->reserve(capacity);
        return list;
    }
    auto fresh = std::make_shared<OverheadPointList>();
    fresh->reserve(capacity);
    // At most three lists are kept. If those are all in use, the new one is handed out without
    // being stored and is freed with its last user.
    if (lists.size() < 3) lists.push_back(fresh);
    return fresh;
}

// Maps points and camera origins through the correction and draws the result. The input stays
// unchanged, so each call starts from the uncorrected points and corrections do not add up. Null
// points give an empty list and no image.
OverheadViewData recomputeOverheadView(const OverheadWorldPointsPtr &points, const OverheadViewCorrection &correction,
                                       OverheadPointRecycler *recycler)
{
    const OverheadMatrix k = overheadCorrectionMatrix(correction);
    const std::size_t count = points ? points->size() : 0;
    std::shared_ptr<OverheadPointList> corrected =
        recycler ? recycler->take(count) : std::make_shared<OverheadPointList>();
    if (points) {
        corrected->reserve(count);
        // Points come camera by camera, so the corrected camera origin is reused while the origin stays bit for
        // bit the same; the result is exactly what mapping it again would give.
        OverheadPoint3 origin{};
        OverheadPoint3 c{};
        bool haveOrigin = false;
        for (const OverheadPoint &p : *points) {
            const OverheadPoint3 w = apply(k, p.x, p.y, p.z);
            const OverheadPoint3 next = {p.cameraX, p.cameraY, p.cameraZ};
            // haveOrigin is needed for a first camera at exactly (0, 0, 0), which would match the
            // initial origin. With an X offset of 100 its corrected place is (100, 0, 0), but c
            // would stay at zero.
            if (!haveOrigin || std::memcmp(next.data(), origin.data(), sizeof origin) != 0) {
                origin = next;
                c = apply(k, p.cameraX, p.cameraY, p.cameraZ);
                haveOrigin = true;
            }
            // The order here is position, colour, camera, while the world points put the camera
            // before the colour.
            corrected->push_back({w[0], w[1], w[2], p.r, p.g, p.b, c[0], c[1], c[2]});
        }
    }
    // Drawn before the list is moved into the result below.
    const OverheadTopView view = rasterize(*corrected);
    OverheadViewData data;
    data.image = view.image;
    data.xMin = view.xMin;
    data.xMax = view.xMax;
    data.yMin = view.yMin;
    data.yMax = view.yMax;
    data.points = std::move(corrected);
    return data;
}

// Algorithm 6 reads volume regions and 5 reads storage slots; other values give no boxes.
std::vector<OverheadBox> overheadBoxesFromParams(const json &source, int algorithm)
{
    std::vector<OverheadBox> boxes;
    // Works on a copy, so normalising does not touch the caller's document.
    json doc = source.is_object() ? source : json::object();
    if (algorithm == 6) {
        rq6ui::normalizeVolumeParams(doc);
        const auto regions = doc.find("regions");
        if (regions == doc.end() || !regions->is_object()) return boxes;
        for (const auto &[key, region] : regions->items()) {
            const OverheadPoint3 lo = readTriple(region, "box_min", {-1200.0, -138.0, -100.0});
            const OverheadPoint3 hi = readTriple(region, "box_max", {1200.0, 185.0, 3000.0});
            const double offset = rq6ui::volumeInstallHeightOffset(region, rq6ui::kDefaultInstallHeightOffset);
            // The lower Z of the box is the install height, not box_min's Z as such; that Z less
            // the offset is handed in as the second value.
            const double floor = rq6ui::volumeInstallHeight(region, lo[2] - offset);
            OverheadBox box;
            box.name = QString::fromStdString(key);
            box.xMin = std::min(lo[0], hi[0]);
            box.xMax = std::max(lo[0], hi[0]);
            box.yMin = std::min(lo[1], hi[1]);
            box.yMax = std::max(lo[1], hi[1]);
            box.zMin = std::min(floor, hi[2]);
            box.zMax = std::max(floor, hi[2]);
            boxes.push_back(box);
        }
    } else if (algorithm == 5) {
        const auto targets = doc.find("storage_targets");
        if (targets == doc.end() || !targets->is_object()) return boxes;
        for (const auto &[slotId, target] : targets->items()) {
            // Slots that are not shown here are kept by writeOverheadStorageTargets, which applies
            // the same test.
            if (!becomesBox(target)) continue;
            boxes.push_back(storageBoxOf(slotId, target));
            const auto classes = target.find("target_semantic_types");
            if (classes == target.end() || !classes->is_array()) continue;
            for (const json &entry : *classes)
                if (beyondInt(entry))
                    rq6outside::logDroppedValue("storage slot " + slotId + ": class ID " + rq6outside::valueText(entry) +
                                                " kept but not shown");
        }
    }
    return boxes;
}

// One limit serves offsets and angles alike, so rounding residue up to 1e-6 in either direction
// does not count as a correction.
bool overheadCorrectionMoves(const OverheadViewCorrection &c)
{
    for (double v : {c.offsetX, c.offsetY, c.offsetZ, c.rx, c.ry, c.rz})
        if (std::fabs(v) > 1e-6) return true;
    return false;
}

// Folds the view correction into the global pose. The view applies correction * (global * camera),
// which equals (correction * global) * camera, so the merged pose puts the points where the
// corrected view showed them, up to float rounding. The correction must be reset afterwards, or it
// would act twice.
std::vector<float> mergeCorrectionIntoPose(const std::vector<float> &global, const OverheadViewCorrection &correction,
                                           bool radians)
{
    const OverheadMatrix n =
        multiplyOverheadMatrices(overheadCorrectionMatrix(correction), globalExtrinsicTransform(global, radians));
    // Takes the upper left 3 x 3 block of the row-by-row matrix; entries 3, 7 and 11 between them
    // are the translation used below.
    const double rotation[9] = {n[0], n[1], n[2], n[4], n[5], n[6], n[8], n[9], n[10]};
    double rx = 0.0, ry = 0.0, rz = 0.0;
    rotationToEulerZyxDeg(rotation, rx, ry, rz);
    Pose6 pose;
    pose.x = static_cast<float>(n[3]);
    pose.y = static_cast<float>(n[7]);
    pose.z = static_cast<float>(n[11]);
    pose.rx = static_cast<float>(rx);
    pose.ry = static_cast<float>(ry);
    pose.rz = static_cast<float>(rz);
    return poseToVector(pose, radians ? 1 : 0);
}

// Rebuilds the regions from the boxes, so a region whose box is gone disappears from the document.
void writeOverheadVolumeRegions(json &doc, const std::vector<OverheadBox> &boxes)
{
    if (!doc.is_object()) doc = json::object();
    rq6ui::normalizeVolumeParams(doc);
    const json old = doc.contains("regions") && doc["regions"].is_object() ? doc["regions"] : json::object();
    // A box whose name is not among the old regions starts as a copy of the first one and so
    // inherits its other settings. Keys are sorted as text, so "10" comes before "2".
    const json templ = old.empty() ? json::object() : old.begin().value();
    json regions = json::object();
    for (const OverheadBox &box : boxes) {
        const std::string id = box.name.trimmed().toStdString();
        if (id.empty()) continue;
        json region = old.contains(id) ? old[id] : templ;
        if (!region.is_object()) region = json::object();
        region["box_min"] = {box.xMin, box.yMin, box.zMin};
        region["box_max"] = {box.xMax, box.yMax, box.zMax};
        // The reader takes the lower Z of the box from the install height, so it must be written
        // along with box_min.
        rq6ui::setVolumeInstallHeight(region, box.zMin);
        regions[id] = region;
    }
    doc["regions"] = regions;
}

// Finds the first box whose name belongs to a 2D slot, or returns an empty string. Asked before
// writing, it prevents a loss: writeOverheadStorageTargets would put the box in that slot's place.
QString overheadBoxNamedLike2dSlot(const json &doc, const std::vector<OverheadBox> &boxes)
{
    const auto targets = doc.is_object() ? doc.find("storage_targets") : doc.end();
    if (!doc.is_object() || targets == doc.end() || !targets->is_object()) return {};
    for (const OverheadBox &box : boxes) {
        const auto it = targets->find(box.name.toStdString());
        if (it != targets->end() && ruleOf(*it) == 0) return box.name;
    }
    return {};
}

void writeOverheadStorageTargets(json &doc, const std::vector<OverheadBox> &boxes, int newRule)
{
    if (!doc.is_object()) doc = json::object();
    // A value the view could not read (an array, a text, a number) shows no boxes; with none drawn it goes back
    // as it came rather than as an empty object.
    const auto stored = doc.find("storage_targets");
    if (boxes.empty() && stored != doc.end() && !stored->is_object()) return;
    const json old = doc.contains("storage_targets") && doc["storage_targets"].is_object() ? doc["storage_targets"]
                                                                                            : json::object();
    json kept = json::object();
    // Slots the view did not show go over unchanged. Those it did show return only through their
    // box in the loop below, which is how deleting a box deletes its slot.
    for (const auto &[id, entry] : old.items())
        if (!becomesBox(entry)) kept[id] = entry;
    for (const OverheadBox &box : boxes) {
        const std::string key = box.name.toStdString();
        // For a slot A01 renamed to B02 the settings are looked up under A01 and stored under B02,
        // and A01 itself is not carried over. A box without a label is looked up by its name.
        const std::string origin = box.label.isEmpty() ? key : box.label.toStdString();
        json base = old.contains(origin) && old[origin].is_object() ? old[origin] : json::object();
        // What the user did not change goes back as it came: a rule or class beyond int, bounds in their stored
        // order, a colour outside 0..255 all read as something the view can show, and writing that back would
        // change the slot behind the user's back.
        const std::optional<OverheadBox> before =
            becomesBox(base) ? std::optional<OverheadBox>(storageBoxOf(origin, base)) : std::nullopt;
        // A negative mode means that the box has no rule of its own and takes newRule.
        const int rule = box.mode >= 0 ? box.mode : newRule;
        if (!before || before->mode != box.mode) base["rule"] = rule;
        if (!before || before->xMin != box.xMin || before->xMax != box.xMax || before->yMin != box.yMin ||
            before->yMax != box.yMax || before->zMin != box.zMin || before->zMax != box.zMax)
            base["coord3d"] = {box.xMin, box.xMax, box.yMin, box.yMax, box.zMin, box.zMax};
        if (!before || before->r != box.r || before->g != box.g || before->b != box.b)
            base["color"] = {box.r, box.g, box.b};
        if (!before || before->classIds != box.classIds) {
            // Classes too large for int were not shown, so the user cannot have removed them. With
            // 3 and 2^40 stored and 5 switched on, the slot gets 3, 5 and 2^40.
            json classes = box.classIds;
            if (const auto stored = base.find("target_semantic_types"); stored != base.end() && stored->is_array())
                for (const json &entry : *stored)
                    if (beyondInt(entry)) classes.push_back(entry);
            base["target_semantic_types"] = classes;
        }
        // A slot that was not a box before gets both flags, keeping a stored boolean if there is
        // one. Slots that were shown keep theirs as they are, even if absent.
        if (!before) {
            base["flip_result"] = readBool(base, "flip_result", false);
            base["position_validate"] = readBool(base, "position_validate", true);
        }
        kept[key] = base;
    }
    doc["storage_targets"] = kept;
}
