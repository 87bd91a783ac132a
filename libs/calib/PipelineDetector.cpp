/*
 * Turns one input cloud into object poses, drawing inspection output along the way. A run enters
 * runPipeline, which resets the result members, narrows the points down into aoi_cloud, has
 * runFilters thin them and the segmenter group them, and may stop early with a negative
 * result_code. computePose then looks up the clusters' indices in that same aoi_cloud, so the
 * cloud must not be replaced between the two. A preview follows the same path and leaves it at the
 * chosen step. Parameters have to be accepted beforehand, since a detector that is not ready
 * returns right after the reset.
 */
#include "calib/PipelineDetector.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iostream>
#include <iterator>
#include <limits>

#include <opencv2/imgproc.hpp>
#include <pcl/common/transforms.h>

#include "calib/DashedLines.h"
#include "calib/JsonNumbers.h"
#include "calib/Log.h"
#include "pointcloud/Clustering.h"
#include "pointcloud/Drawing.h"
#include "pointcloud/Filters.h"
#include "pointcloud/CloudHelpers.h"
#include "pointcloud/CloudProject.h"
#include "pointcloud/Neighbours.h"
#include "pointcloud/Obb.h"
#include "pointcloud/OutlierFilters.h"
#include "pointcloud/SegmentEuclidean.h"

namespace trivance {

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// A new cloud instead of a cleared one: whoever still holds the pointer from an earlier run keeps
// that run's points.
tarNel::ColorCloudPtr newCloud() {
    return tarNel::ColorCloudPtr(new tarNel::ColorCloud);
}

// Rounds to the nearest pixel where a plain cast would cut off the fraction: 10.7 becomes 11, not
// 10.
cv::Point roundedPixel(const cv::Point2f &p) {
    return cv::Point(cvRound(p.x), cvRound(p.y));
}

} // namespace

const std::vector<cv::Scalar> PipelineDetector::random_colors_ = {
    {254, 143, 203, 0}, {176, 109, 229, 0}, {177, 220, 192, 0}, {9, 229, 142, 0},  {138, 64, 0, 0},  {63, 28, 8, 0},
    {86, 82, 27, 0},    {68, 231, 75, 0},   {141, 107, 149, 0}, {210, 13, 239, 0}, {141, 35, 68, 0}, {242, 110, 208, 0},
};

PipelineDetector::PipelineDetector()
    : downsampled_cloud(newCloud())
    , aoi_cloud(newCloud())
    , segmenter(std::make_shared<tarNel::SegmentEuclidean>()) {
    // A placeholder of 640 x 480 pixels, so that projector points at an object before the first
    // parameters arrive; rebuildProjector replaces it. aoi_cloud is set in the initialiser list
    // and can be passed here.
    projector = std::make_shared<tarNel::CloudProject>(aoi_cloud, Eigen::Vector3f::Zero(), 640, 480,
                                                       tarNel::CloudProject::PROJECT_XY, 2.0f);
}

PipelineDetector::~PipelineDetector() = default;

// An index of 0 or more gives a repeatable colour by wrapping round the table: with its 12
// entries, 14 picks entry 2. A negative index draws one from a generator seeded with the tick
// count.
cv::Scalar PipelineDetector::getRandColor(std::int32_t i) {
    const int n = static_cast<int>(random_colors_.size());
    if (i >= 0) return random_colors_[static_cast<std::size_t>(i % n)];
    cv::RNG rng(static_cast<std::uint64_t>(cv::getTickCount()));
    return random_colors_[static_cast<std::size_t>(rng.uniform(0, n - 1))];
}

// Poses need clusters, so a run without segmentation, or one that stopped early, ends with empty
// results and the code runPipeline stored. After a complete chain that code is -98, and
// computePose replaces it only when no pose comes out.
void PipelineDetector::run() {
    runPipeline();
    if (!clusters.empty()) computePose();
}

void PipelineDetector::runPreview(std::int32_t step_to) {
    if (step_to < 0 || step_to > 3) {
        logError() << "Invalid Preview Step !! step = " << step_to;
        result_code = -100;
        return;
    }
    // runPipeline reads the step from this member. It goes back to -1 afterwards, or the next
    // run() would stop at the preview's step. Step 3 has no exit of its own: it passes through
    // segmentation like a full run, just without computePose.
    preview_step = step_to;
    runPipeline();
    result_code = 0;
    preview_step = -1;
}

// The returned time is the end of this stage and serves as the start of the next, so consecutive
// stages leave no gap between them.
PipelineDetector::Clock::time_point PipelineDetector::noteStage(const std::string &stage, Clock::time_point since) {
    const Clock::time_point now = Clock::now();
    stage_ms.emplace_back(stage, std::chrono::duration<double, std::milli>(now - since).count());
    return now;
}

void PipelineDetector::logReasons() const {
    for (const std::string &r : reasons) logDebug() << r;
}

void PipelineDetector::runPipeline() {
    logDebug() << name << " ----> TO RUN, work_id=" << work_id << "; V=" << version_tag
               << "; segment=" << (run_segment ? 1 : 0);
    // Stands for a run that has begun but not ended; each return below stores its own code over
    // it.
    result_code = -99;
    const Clock::time_point t0 = Clock::now();

    // The reset comes before the ready check, so a detector without parameters shows empty results
    // instead of those of the previous run.
    result_cloud = newCloud();
    result_image = cv::Mat(240, 320, CV_8UC3, cv::Scalar(100, 100, 100));
    text_origin = cv::Point(8, 24);
    results.clear();
    downsampled_cloud = newCloud();
    aoi_cloud = newCloud();
    clusters.clear();
    reasons.clear();
    stage_ms.clear();
    logDebug() << "Para reseted.";

    if (!ready) {
        result_code = -101;
        logError() << " ## Pipeline-para NOT SET!";
        cv::putText(result_image, "Pipeline-para NOT SET!", cv::Point(10, 100), cv::FONT_HERSHEY_SIMPLEX, 1.0,
                    cv::Scalar(0, 0, 255), 2, cv::LINE_8);
        return;
    }

    Clock::time_point stage = Clock::now();
    const std::size_t kept = tarNel::voxelFilter(input_cloud, *downsampled_cloud, leafsize);
    stage = noteStage("voxel_grid", stage);
    logDebug() << "s1 downsample " << input_cloud->size() << " -> " << kept << "; time: " << msSince(t0);

    // R and t are both treated as zero up to a length of 0.01, which saves the pass over the
    // cloud: t = (0.005, 0, 0) alone moves nothing. The transform works in place, and its last
    // argument keeps the colours. The box below is therefore compared with transformed
    // coordinates.
    if (R.norm() > 0.01f || t.norm() > 0.01f) {
        pcl::transformPointCloud(*downsampled_cloud, *downsampled_cloud, getTransform(), true);
        stage = noteStage("transform", stage);
        logDebug() << "s2 rotate: " << msSince(t0);
    }

    // Leaves before the crop: the result holds the whole downsampled cloud without a box, and
    // result_image is still the grey placeholder.
    if (preview_step == 0) {
        *result_cloud = *downsampled_cloud;
        result_code = 0;
        logReasons();
        logDebug() << "Preview 0 finished";
        return;
    }

    if (show_bbox) tarNel::addBoxToCloud(result_cloud, box_min, box_max, 20.0f);
    logDebug() << "aoi max: " << box_max.transpose();
    logDebug() << "aoi_min: " << box_min.transpose();

    // The crop writes to a cloud of its own. downsampled_cloud stays complete because the outlier
    // drawing and the exit for too few points both still need the points outside the box.
    tarNel::cropByMinMax(downsampled_cloud, *aoi_cloud, box_min, box_max);
    stage = noteStage("crop", stage);
    logDebug() << "s3 box-cut " << downsampled_cloud->size() << " -> " << aoi_cloud->size()
               << "; time: " << msSince(t0);

    if (show_outlier) {
        tarNel::ColorCloudPtr outliers = newCloud();
        // The loop takes points by reference and so darkens them in downsampled_cloud itself. The
        // exit for too few points adds that cloud to the result, where the outside points then
        // appear dark as well. aoi_cloud was cropped before this and keeps its colours.
        for (pcl::PointXYZRGB &p : downsampled_cloud->points) {
            const bool inside = tarNel::in_range(p.x, box_min.x(), box_max.x()) &&
                                tarNel::in_range(p.y, box_min.y(), box_max.y()) &&
                                tarNel::in_range(p.z, box_min.z(), box_max.z());
            if (inside) continue;
            // Dividing before adding keeps the sum small: white gives 42 + 42 + 42 = 126, and the
            // doubled red is 252, which still fits into a byte. The outcome is a dark shade with a
            // red tint.
            const std::uint8_t s = static_cast<std::uint8_t>(p.r / 6 + p.g / 6 + p.b / 6);
            p.b = s;
            p.g = s;
            p.r = static_cast<std::uint8_t>(2 * s);
            outliers->push_back(p);
        }
        tarNel::ColorCloud thinned;
        // Voxel edges four times as long are enough for a backdrop: at a leafsize of 5 the
        // outliers are thinned to one point per 20 mm cell.
        tarNel::voxelFilter(outliers, thinned, leafsize * 4.0f);
        *result_cloud += thinned;
    }

    // The size is cast to a signed type because min_size is signed; compared as unsigned, a
    // negative min_size would become a huge limit and refuse every cloud.
    if (static_cast<std::int64_t>(aoi_cloud->size()) < min_size) {
        *result_cloud += *downsampled_cloud;
        result_code = -1;
        logReasons();
        logError() << "Too few points after cropping! =" << aoi_cloud->size();
        // Projects the assembled result instead of the nearly empty AOI, so the image shows where
        // the points lie relative to the box.
        projector->update(result_cloud);
        result_image = projector->image.clone();
        return;
    }

    // With segmentation on, the points reach the result later through the segmenter's rendering;
    // adding them here too would draw them twice.
    if (!run_segment) *result_cloud += *aoi_cloud;

    // The projector must get this run's cloud before its image is cloned. The clone keeps the
    // lines and text drawn below out of the projector's own image.
    projector->update(aoi_cloud);
    result_image = projector->image.clone();
    // Opposite corners of the box may land in either order in the image; the rectangle built from
    // two points sorts them itself.
    const cv::Point corner_a = roundedPixel(projector->project(box_min));
    const cv::Point corner_b = roundedPixel(projector->project(box_max));
    dashed_rect2(result_image, cv::Rect(corner_a, corner_b), cv::Scalar(224, 255, 255), 12, 1);

    if (!name.empty()) {
        const cv::Point at(result_image.cols / 2, result_image.rows - 12);
        // A negative work_id means that there is none to show, and the label is the name alone.
        if (work_id < 0)
            cv::putText(result_image, name, at, cv::FONT_HERSHEY_SIMPLEX, 0.4, cv::Scalar(192, 192, 192), 1,
                        cv::LINE_8);
        else
            cv::putText(result_image, name + ", w_id=" + std::to_string(work_id), at, cv::FONT_HERSHEY_SIMPLEX, 0.4,
                        cv::Scalar(0, 215, 255), 0, cv::LINE_8);
    }

    stage = noteStage("inspection output", stage);
    if (preview_step == 1) {
        result_code = 0;
        logReasons();
        logDebug() << "Preview 1 finished.";
        return;
    }

    // Replaces aoi_cloud with the points that survive. The filters time themselves, so the stage
    // clock starts afresh afterwards instead of counting their time twice.
    runFilters();
    stage = Clock::now();
    logReasons();

    // runFilters has emptied result_cloud for this step, leaving the box and the removed points;
    // the kept points are added here to complete the picture.
    if (preview_step == 2) {
        result_code = 0;
        *result_cloud += *aoi_cloud;
        logDebug() << "Preview 2 finished.";
        return;
    }

    // Checked again because the filters may have removed most of the cloud since the first test. A
    // separate code, -3 instead of -1, tells the two cases apart.
    if (static_cast<std::int64_t>(aoi_cloud->size()) < min_size) {
        result_code = -3;
        logError() << "Too few points after filters! =" << aoi_cloud->size();
        return;
    }

    // Without segmentation no cluster is formed, and run() therefore skips computePose.
    if (!run_segment) {
        clusters.clear();
        logDebug() << "No segment in Pipeline!";
    } else {
        // Set after the filters, as they put a new cloud behind aoi_cloud; the indices of the
        // resulting clusters refer to this one. The cloud's own size is passed next to min_size,
        // so the second limit grows with the frame.
        segmenter->setInputCloud(aoi_cloud);
        segmenter->setParameter(min_size, static_cast<int>(aoi_cloud->size()), tolerance);
        logDebug() << "[SegmentEuclidean] at " << min_size << ", " << aoi_cloud->size() << ", " << tolerance;
        clusters = segmenter->getClusters();
        stage = noteStage("segmentation", stage);
        if (show_segments) {
            // With room for the marks drawn after it (pose axes, hole centres, the board's triangle: a few thousand
            // points), which would otherwise copy the whole segmented frame again to grow the cloud.
            constexpr std::size_t kMarkRoom = 16384;
            result_cloud->reserve(result_cloud->size() + segmenter->input_cloud->size() + kMarkRoom);
            segmenter->appendRenderResult(*result_cloud);
            noteStage("inspection output (segments)", stage);
        }
        if (clusters.empty()) {
            result_code = -4;
            logError() << "Empty cluseter after segment!";
            return;
        }
    }

    // Reaching this line means that the chain ran to its end, with clusters or with segmentation
    // switched off.
    result_code = -98;
    logDebug() << "Ending detection stream; clusters: " << clusters.size() << " <<<";
    logDebug() << "============ runPipeline() end===============";
}

// Applies the filters in order, each to what the one before it left: a filter writes the indices
// it keeps, and aoi_cloud is rebuilt from them. The list is cut from the back, so of five entries
// the first three remain, and the member itself stays shortened.
void PipelineDetector::runFilters() {
    // At most three filters run per cloud.
    while (filter_texts.size() > 3) filter_texts.pop_back();
    if (filter_texts.empty())
        logDebug() << "## no filters";
    else
        logDebug() << "## start to run filters, size=" << filter_texts.size();

    const pcl::PointXYZRGB removed_colors[3] = {tarNel::getColorPoint(0, 0, 0, 255, 0, 0),
                                                tarNel::getColorPoint(0, 0, 0, 139, 0, 0),
                                                tarNel::getColorPoint(0, 0, 0, 159, 85, 0)};
    int executed = 0;
    // The statistical filter's neighbour lists serve the normals of the filter right after it.
    tarNel::NeighbourLists lists;
    // Indices kept by the latest filter, counted in the cloud as it was before that filter. They
    // link the points of the present cloud to neighbour lists made on the earlier one.
    tarNel::IndexVector listed_kept;

    // Drops the box and outliers runPipeline has drawn, so that this step shows just the filters'
    // effect.
    if (preview_step == 2) {
        result_cloud->clear();
        if (show_bbox) tarNel::addBoxToCloud(result_cloud, box_min, box_max, 10.0f);
    }

    for (const std::string &text : filter_texts) {
        // The try block covers one filter: an entry that fails to parse or lacks its type is
        // logged, aoi_cloud stays as it was, and the next entry still runs.
        try {
            pcl::PointIndices::Ptr kept(new pcl::PointIndices);
            const Clock::time_point start = Clock::now();

            // Taken over and emptied on every pass, so the lists last for one filter. Later the
            // cloud has been rebuilt again and the point numbers no longer match. An entry of
            // unknown type uses them up as well.
            tarNel::NeighbourLists previous_lists = std::move(lists);
            lists = tarNel::NeighbourLists();
            const nlohmann::json entry = nlohmann::json::parse(text);
            const std::string type = entry.at("type").get<std::string>();
            if (type == "normal_filter") {
                // The fallback values here and in the branches below equal those in
                // checkFilterBounds. Change both together, or the check will accept a different
                // value from the one used.
                const int k_n = detail::int32Or(entry, "KN_normal", 24);
                Eigen::Vector3f reference(0.0f, 0.0f, 1.0f);
                // Anything but an array of three numbers is passed over, and the z axis stays the
                // reference.
                const auto ref = entry.find("ref_vector");
                if (ref != entry.end() && ref->is_array() && ref->size() == 3 &&
                    std::all_of(ref->begin(), ref->end(), [](const nlohmann::json &v) { return v.is_number(); }))
                    reference = Eigen::Vector3f(detail::numberAsFloat((*ref)[0]), detail::numberAsFloat((*ref)[1]),
                                                detail::numberAsFloat((*ref)[2]));
                const float angle = detail::floatOr(entry, "delta_angle", 15.0f);
                tarNel::NormalCloudPtr normals(new tarNel::NormalCloud);
                tarNel::computeNormals(aoi_cloud, *normals, k_n, listed_kept, previous_lists);
                tarNel::normalFilter(normals, kept->indices, angle, reference, false);
            } else if (type == "radius_filter") {
                const float radius = detail::floatOr(entry, "radius", 15.0f);
                const int n = detail::int32Or(entry, "min_size", 8);
                std::cout << "radius: " << radius << "; min_size: " << n << std::endl;
                tarNel::radiusFilter(aoi_cloud, radius, n, kept->indices, tarNel::IndexVector());
            } else if (type == "statistical_filter") {
                const int mean_k = detail::int32Or(entry, "Nr_K", 20);
                const float mult = detail::floatOr(entry, "stddev_mult", 1.0f);
                tarNel::statisticalFilter(aoi_cloud, mean_k, mult, kept->indices, lists);
            } else {
                // Skips the rebuild below as well: the cloud passes on unchanged, and no colour is
                // used up.
                logWarn() << "un-implatemented filter: " << type;
                continue;
            }
            const Clock::time_point filtered = noteStage(type, start);
            logDebug() << "Filter [" << type << "] " << aoi_cloud->size() << " --> " << kept->indices.size()
                       << " ms: " << msSince(start);

            const pcl::PointXYZRGB &color = removed_colors[executed % 3];
            ++executed;
            // What the filter removed is only drawn in the preview: a frame's worth of sorting otherwise.
            if (preview_step == 2 && show_outlier) {
                std::vector<int> all(aoi_cloud->size());
                for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<int>(i);
                // set_difference needs both ranges sorted. A copy is sorted because the extraction
                // and listed_kept below use the filter's own order. With five points and kept
                // indices 4, 0, 2, the removed ones are 1 and 3.
                std::vector<int> kept_sorted = kept->indices;
                std::sort(kept_sorted.begin(), kept_sorted.end());
                std::vector<int> removed;
                std::set_difference(all.begin(), all.end(), kept_sorted.begin(), kept_sorted.end(),
                                    std::back_inserter(removed));
                for (int i : removed) {
                    pcl::PointXYZRGB p = (*aoi_cloud)[static_cast<std::size_t>(i)];
                    p.r = color.r;
                    p.g = color.g;
                    p.b = color.b;
                    result_cloud->points.push_back(p);
                }
                // Appending to points directly bypasses the cloud's own bookkeeping, so width and
                // height have to be brought in line with the new size.
                result_cloud->width = static_cast<std::uint32_t>(result_cloud->size());
                result_cloud->height = 1;
            }
            // The old cloud is read in full before the pointer moves to the new one. The indices
            // may be moved away only after this, since the extraction reads them.
            aoi_cloud =
                tarNel::ColorCloudPtr(new tarNel::ColorCloud(tarNel::extractPointCloud(aoi_cloud, kept, false)));
            listed_kept = std::move(kept->indices);
            noteStage(type + " (kept cloud)", filtered);
        } catch (const nlohmann::json::exception &e) {
            logWarn() << "para parsing err: " << e.what();
        }
    }
}

// Computes one pose per cluster, starting from the identity. Methods 1 and 2 set the position
// alone, method 3 also the orientation; 0, 4 and unknown numbers leave the identity, so the number
// of poses still equals the number of clusters.
void PipelineDetector::computePose() {
    logInfo() << "To compute result pose, method: " << pose_compute_method;
    std::vector<Eigen::Affine3f> poses;
    for (const pcl::PointIndices &cluster : clusters) {
        Eigen::Affine3f pose = Eigen::Affine3f::Identity();
        switch (pose_compute_method) {
        case 1: {
            Eigen::Vector3f sum = Eigen::Vector3f::Zero();
            for (int i : cluster.indices) sum += (*aoi_cloud)[static_cast<std::size_t>(i)].getVector3fMap();
            // Guards the division: a cluster without indices keeps its pose at the origin.
            if (!cluster.indices.empty()) pose.translation() = sum / static_cast<float>(cluster.indices.size());
            break;
        }
        case 2: {
            // The limits start reversed, so the first usable point replaces both of them.
            Eigen::Vector3f lo = Eigen::Vector3f::Constant(std::numeric_limits<float>::max());
            Eigen::Vector3f hi = Eigen::Vector3f::Constant(std::numeric_limits<float>::lowest());
            for (int i : cluster.indices) {
                const Eigen::Vector3f p = (*aoi_cloud)[static_cast<std::size_t>(i)].getVector3fMap();
                // A cloud not marked dense may hold NaN or infinite coordinates, which would spoil
                // the limits.
                if (!aoi_cloud->is_dense && !p.allFinite()) continue;
                lo = lo.cwiseMin(p);
                hi = hi.cwiseMax(p);
            }
            // Takes the middle of the extent, not the mean of the points: x values 10, 12 and 30
            // give 20, where method 1 gives about 17.3.
            pose.translation() = (lo + hi) * 0.5f;
            if (debug_level >= 1) tarNel::addBoxToCloud(result_cloud, lo, hi, 3.0f);
            break;
        }
        case 3: {
            pcl::PointIndices::Ptr indices(new pcl::PointIndices(cluster));
            const tarNel::OBB box = tarNel::getOBB(aoi_cloud, 0, indices, Eigen::Vector3f(0.0f, 0.0f, 1.0f));
            pose.linear() = box.rotation;
            pose.translation() = box.position.getVector3fMap();
            if (debug_level != 0) {
                tarNel::ColorCloud box_cloud;
                // The difference of the two corners gives the edge lengths; the pose set above
                // then places the drawn box.
                const Eigen::Vector3f edges = box.max_point.getVector3fMap() - box.min_point.getVector3fMap();
                tarNel::createOBBCloud(edges, pose, box_cloud, 5.0f);
                *result_cloud += box_cloud;
            }
            break;
        }
        case 0:
        case 4:
            break;
        default:
            logError() << "Not-implementated method!";
            break;
        }
        poses.push_back(pose);
    }
    for (const Eigen::Affine3f &pose : poses) {
        tarNel::add_axis(result_cloud, pose, 60.0f);
        results.push_back(pose);
        // Uses the projector as runPipeline left it, so the cross falls on the same scale and view
        // as the points in result_image.
        const cv::Point p = roundedPixel(projector->project(Eigen::Vector3f(pose.translation())));
        cv::line(result_image, cv::Point(p.x - 8, p.y), cv::Point(p.x + 8, p.y), cv::Scalar(230, 216, 173), 2,
                 cv::LINE_8);
        cv::line(result_image, cv::Point(p.x, p.y - 8), cv::Point(p.x, p.y + 8), cv::Scalar(230, 216, 173), 2,
                 cv::LINE_8);
    }
    logInfo() << "Sorting with method: " << sort_method;
    // Smallest z comes first: poses at 900 and 850 end up as 850, 900. With another method number
    // the results keep the order of the clusters.
    if (sort_method == 0)
        std::sort(results.begin(), results.end(), [](const Eigen::Affine3f &a, const Eigen::Affine3f &b) {
            return a.translation().z() < b.translation().z();
        });
    if (results.empty()) {
        result_code = -5;
        logError() << "No good candidate!";
    }
}

} // namespace trivance
