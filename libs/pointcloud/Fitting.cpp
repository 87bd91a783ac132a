/*
 * Fits planes, lines and other sample consensus models to coloured clouds, grows smooth regions
 * into clusters and registers one cloud onto another with ICP. The fixed plane and line fits share
 * one helper, while the general fit picks its segmentation object by model type. Both ICP entry
 * points go through one routine that tries the project's own loop first and falls back to PCL with
 * a parallel correspondence search. Results come back through output parameters, and a returned
 * bool does not mean the same everywhere: for the model fit it says the type was accepted, for ICP
 * that the iteration converged.
 */
#include "pointcloud/Fitting.h"

#include <cmath>
#include <cstdio>
#include <iostream>
#include <limits>
#include <memory>

#include <opencv2/core.hpp>
#include <pcl/features/normal_3d.h>
#include <pcl/registration/icp.h>
#include <pcl/sample_consensus/method_types.h>
#include <pcl/sample_consensus/model_types.h>
#include <pcl/search/kdtree.h>
#include <pcl/segmentation/region_growing.h>
#include <pcl/segmentation/sac_segmentation.h>

#include "pointcloud/IcpLoop.h"
#include "pointcloud/MedianPlane.h"
#include "pointcloud/Neighbours.h"
#include "pointcloud/Threads.h"

namespace tarNel {

namespace {

using ColorTree = pcl::search::KdTree<pcl::PointXYZRGB>;

// PCL's nearest-neighbour correspondences, searched in parallel on the library's threads: the same tree, the same
// searches and the same order of correspondences, so ICP takes the very same steps.
class ParallelCorrespondences
    : public pcl::registration::CorrespondenceEstimation<pcl::PointXYZRGB, pcl::PointXYZRGB, float> {
public:
    using Ptr = std::shared_ptr<ParallelCorrespondences>;

    // Each index gets its own slot in found and valid, so the ranges write without locks and the
    // serial pass afterwards restores index order. With four indices and the second too far away,
    // the result holds slots 0, 2 and 3 whatever the thread timing.
    void determineCorrespondences(pcl::Correspondences &correspondences, double max_distance) override {
        if (!initCompute()) return;
        // The tree reports squared distances, so the limit is squared once here; a max_distance of
        // 0.05 rejects neighbours above 0.0025.
        const double maxSqrDistance = max_distance * max_distance;
        const auto n = static_cast<int>(indices_->size());
        pcl::Correspondences found(indices_->size());
        // Bytes rather than vector<bool>, whose packed bits would make neighbouring slots share
        // memory between threads.
        std::vector<char> valid(indices_->size(), 0);
        detail::parallelFor(cv::Range(0, n), [&](const cv::Range &range) {
            // These buffers belong to one range; sharing them across ranges would let searches
            // overwrite each other.
            pcl::Indices index(1);
            std::vector<float> distance(1);
            for (int i = range.start; i < range.end; ++i) {
                const int idx = (*indices_)[i];
                tree_->nearestKSearch((*input_)[idx], 1, index, distance);
                if (distance[0] > maxSqrDistance) continue;
                found[i] = pcl::Correspondence(idx, index[0], distance[0]);
                valid[i] = 1;
            }
        });
        correspondences.clear();
        correspondences.reserve(found.size());
        for (std::size_t i = 0; i < found.size(); ++i)
            if (valid[i]) correspondences.push_back(found[i]);
        deinitCompute();
    }

    pcl::registration::CorrespondenceEstimationBase<pcl::PointXYZRGB, pcl::PointXYZRGB, float>::Ptr
    clone() const override {
        // The copy keeps the derived type, so PCL code that clones the estimator still gets the
        // parallel search.
        return std::make_shared<ParallelCorrespondences>(*this);
    }
};

// Null indices mean the whole cloud is fitted. An iteration count of 0 or less becomes 50.
void segmentModel(const ColorCloudPtr &cloud, int model, int method, float threshold, int iterations,
                  pcl::PointIndices &inliers, pcl::ModelCoefficients &coefficients,
                  const pcl::PointIndices::Ptr &indices) {
    detail::Segmentation<pcl::PointXYZRGB> segmentation(false);
    // The coefficients are refined on the inliers after sampling, not left as those of the minimal
    // sample that won.
    segmentation.setOptimizeCoefficients(true);
    segmentation.setModelType(model);
    segmentation.setMethodType(method);
    segmentation.setDistanceThreshold(threshold);
    segmentation.setMaxIterations(iterations > 0 ? iterations : 50);
    segmentation.setInputCloud(cloud);
    if (indices) segmentation.setIndices(indices);
    segmentation.segment(inliers, coefficients);
}

// The table order must match PCL's method constants 0 to 6. Null for other values doubles as the
// validity test in sacModelFit.
const char *methodName(int method) {
    static const char *const names[] = {"SAC_RANSAC", "SAC_LMEDS",  "SAC_MSAC",  "SAC_RRANSAC",
                                        "SAC_RMSAC",  "SAC_MLESAC", "SAC_PROSAC"};
    return method >= 0 && method <= 6 ? names[method] : nullptr;
}

} // namespace

// Least median of squares ranks candidates by their median error, not by how many points fall
// within the threshold, so the plane should hold more than half of the points considered. The
// coefficients are a, b, c, d of ax + by + cz + d = 0.
void extractPlane(const ColorCloudPtr &cloud, float threshold, int iterations, pcl::PointIndices &inliers,
                  pcl::ModelCoefficients &coefficients, const pcl::PointIndices::Ptr &indices) {
    segmentModel(cloud, pcl::SACMODEL_PLANE, pcl::SAC_LMEDS, threshold, iterations, inliers, coefficients, indices);
}

// RANSAC counts points within the threshold, so the line may be a minority of the points. The six
// coefficients are a point on the line followed by its direction.
void extractLine(const ColorCloudPtr &cloud, float threshold, int iterations, pcl::PointIndices &inliers,
                 pcl::ModelCoefficients &coefficients, const pcl::PointIndices::Ptr &indices) {
    segmentModel(cloud, pcl::SACMODEL_LINE, pcl::SAC_RANSAC, threshold, iterations, inliers, coefficients, indices);
}

// True means only that the segmentation ran; callers must look at the inliers to learn whether a
// model was found. A rejected type leaves both outputs untouched.
bool sacModelFit(const ColorCloudPtr &cloud, const FITTING_Param &param, pcl::PointIndices &inliers,
                 pcl::ModelCoefficients &coefficients) {
    if (param.model_type < 0 || param.model_type > 6) {
        PCL_WARN("Type - %d NOT implemented! \n", param.model_type);
        return false;
    }
    // Sphere, cylinder and cone are fitted with the help of normals.
    const bool with_normals = param.model_type >= 4;
    std::unique_ptr<pcl::SACSegmentation<pcl::PointXYZRGB>> segmentation;
    // A non-owning view of the object held by segmentation, kept because the normal setters do not
    // exist on the base class. It stays null for types 0 to 3.
    pcl::SACSegmentationFromNormals<pcl::PointXYZRGB, pcl::Normal> *normal_segmentation = nullptr;
    if (with_normals) {
        auto owned = std::make_unique<pcl::SACSegmentationFromNormals<pcl::PointXYZRGB, pcl::Normal>>(false);
        normal_segmentation = owned.get();
        segmentation = std::move(owned);
    } else {
        std::cout << "[Set] use model_type: "
                  << "SACSegmentation" << '\n';
        segmentation = std::make_unique<detail::Segmentation<pcl::PointXYZRGB>>(false);
    }
    segmentation->setOptimizeCoefficients(true);
    segmentation->setModelType(param.model_type);
    // RANSAC is set first so that it remains in force when method_type is outside 0 to 6.
    segmentation->setMethodType(pcl::SAC_RANSAC);
    if (const char *name = methodName(param.method_type)) {
        std::cout << "[Set] use method type: " << name << '\n';
        segmentation->setMethodType(param.method_type);
    }
    // Only the cylinder reads radius_min and radius_max; sphere and cone are fitted without them.
    if (param.model_type == pcl::SACMODEL_CYLINDER) segmentation->setRadiusLimits(param.radius_min, param.radius_max);
    segmentation->setDistanceThreshold(param.distance_threshold);
    segmentation->setMaxIterations(param.max_iterations);
    segmentation->setInputCloud(cloud);
    if (normal_segmentation) {
        NormalCloudPtr normals(new NormalCloud);
        // PCL pairs normals with points by index and refuses the fit when the counts differ, so
        // they are computed from the very cloud being segmented.
        computeNormals(cloud, *normals, 0.f, 24);
        normal_segmentation->setInputNormals(normals);
        normal_segmentation->setNormalDistanceWeight(param.normal_distance_weight);
    }
    segmentation->segment(inliers, coefficients);
    return true;
}

// Points in regions smaller or larger than the size limits end up in no cluster, so the clusters
// need not cover the cloud.
int regionGrowCluster(const ColorCloudPtr &cloud, const CLUSTER_Param &param, ClusterList &clusters) {
    ColorTree::Ptr tree(new ColorTree(true));
    NormalCloudPtr normals(new NormalCloud);
    pcl::NormalEstimation<pcl::PointXYZRGB, pcl::Normal> estimation;
    estimation.setSearchMethod(tree);
    estimation.setKSearch(param.normal_k);
    estimation.setInputCloud(cloud); // faces the normals towards the cloud's sensor origin
    estimation.compute(*normals);

    pcl::RegionGrowing<pcl::PointXYZRGB, pcl::Normal> growing;
    growing.setMinClusterSize(param.min_cluster_size);
    growing.setMaxClusterSize(param.max_cluster_size);
    growing.setSearchMethod(tree);
    growing.setNumberOfNeighbours(param.neighbours);
    growing.setInputCloud(cloud);
    growing.setInputNormals(normals);
    // PCL expects radians: 3 degrees becomes about 0.052.
    growing.setSmoothnessThreshold(static_cast<float>(param.smoothness_deg * M_PI / 180.0));
    growing.setCurvatureThreshold(static_cast<float>(param.curvature_threshold));
    growing.extract(clusters);

    std::cout << "Number of clusters is equal to " << clusters.size() << '\n';
    if (!clusters.empty()) std::cout << "First cluster has " << clusters.front().indices.size() << " points." << '\n';
    std::cout << "These are the indices of the points of the initial" << '\n'
              << "cloud that belong to the first cluster:" << '\n';
    return static_cast<int>(clusters.size());
}

namespace {

// Our loop where it can run, PCL's own object for the clouds it leaves to PCL (empty ones, points without
// coordinates), which reports them as it does.
bool alignByIcp(const ColorCloudPtr &source, const ColorCloudPtr &target, const ICP_Param &param,
                Eigen::Matrix4f &final_transform, float &score, ColorCloud &aligned) {
    detail::IcpRun run;
    // The return value says whether the loop took the pair at all; whether it converged is a
    // separate flag in run.
    if (detail::runIcp(source, target, param.max_correspondence_distance, param.transformation_epsilon,
                       param.euclidean_fitness_epsilon, param.max_iterations, run, aligned)) {
        final_transform = run.transform;
        score = static_cast<float>(run.fitness);
        return run.converged;
    }
    pcl::IterativeClosestPoint<pcl::PointXYZRGB, pcl::PointXYZRGB> icp;
    ColorTree::Ptr source_tree(new ColorTree(true));
    ColorTree::Ptr target_tree(new ColorTree(true));
    // The target tree must be filled here, because the true passed to setSearchMethodTarget below
    // tells PCL not to rebuild it.
    if (target) target_tree->setInputCloud(target);
    icp.setCorrespondenceEstimation(std::make_shared<ParallelCorrespondences>());
    icp.setSearchMethodSource(source_tree);
    icp.setSearchMethodTarget(target_tree, true);
    icp.setInputSource(source);
    icp.setInputTarget(target);
    icp.setMaxCorrespondenceDistance(param.max_correspondence_distance);
    icp.setTransformationEpsilon(param.transformation_epsilon);
    icp.setEuclideanFitnessEpsilon(param.euclidean_fitness_epsilon);
    icp.setMaximumIterations(param.max_iterations);
    icp.align(aligned);
    final_transform = icp.getFinalTransformation();
    // Mean squared distance from the aligned points to their nearest target points. The huge range
    // keeps distant pairs in the mean, so the score does not depend on
    // max_correspondence_distance.
    score = static_cast<float>(icp.getFitnessScore(std::numeric_limits<double>::max()));
    return icp.hasConverged();
}

} // namespace

bool icpAlign(const ColorCloudPtr &source, const ColorCloudPtr &target, const ICP_Param &param,
              Eigen::Matrix4f &transform) {
    Eigen::Matrix4f final_transform;
    float score = 0.f;
    ColorCloud aligned;
    const bool converged = alignByIcp(source, target, param, final_transform, score, aligned);
    // The caller's transform keeps its old value when ICP does not converge.
    if (converged) transform = final_transform;
    return converged;
}

// The score and the aligned cloud are written even without convergence, unlike transform. The
// aligned pointer must not be null, as it is dereferenced at once.
bool icpMatch(const ColorCloudPtr &source, const ColorCloudPtr &target, const ICP_Param &param,
              Eigen::Matrix4f &transform, float &score, ColorCloudPtr aligned) {
    Eigen::Matrix4f final_transform;
    const bool converged = alignByIcp(source, target, param, final_transform, score, *aligned);

    for (pcl::PointXYZRGB &p : aligned->points) {
        p.g = 250;
        // Red is reduced modulo 256: 30 becomes 10, while 10 becomes 246. Blue is kept.
        p.r = static_cast<std::uint8_t>(p.r - 20);
    }
    if (converged) transform = final_transform;

    std::cout << "icp.hasconverged: " << converged << '\n';
    std::cout << "icp.score: " << score << '\n';
    // Prints the estimate of this run rather than the caller's transform, so an attempt that did
    // not converge can be inspected too.
    const Eigen::Matrix4f &t = final_transform;
    std::printf("Rotation final_transform :\n");
    std::printf("    | %6.3f %6.3f %6.3f | \n", t(0, 0), t(0, 1), t(0, 2));
    std::printf("R = | %6.3f %6.3f %6.3f | \n", t(1, 0), t(1, 1), t(1, 2));
    std::printf("    | %6.3f %6.3f %6.3f | \n", t(2, 0), t(2, 1), t(2, 2));
    std::printf("Translation vector :\n");
    std::printf("t = < %6.3f, %6.3f, %6.3f >\n\n", t(0, 3), t(1, 3), t(2, 3));
    return converged;
}

} // namespace tarNel
