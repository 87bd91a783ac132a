#pragma once
// Per-point neighbourhoods, cloud resolution, centroid, bounds and surface normals.
#include <cstddef>
#include <vector>

#include <Eigen/Core>

#include "pointcloud/HeldMemory.h"
#include "pointcloud/Types.h"

namespace tarNel {

// K nearest neighbours of every point (or of every subset point, in subset order), searched in parallel. The
// neighbour indices are cloud indices; this overload lists them nearest first with their squared distances.
void calculateAdjacentPoints(const ColorCloudPtr &cloud, int k, Neighbourhoods &neighbours,
                             NeighbourDistances &sqrDistances, const IndexVector &indices);
// As above, in the order the search returns them and without distances.
void calculateAdjacentPoints(const ColorCloudPtr &cloud, int k, Neighbourhoods &neighbours, const IndexVector &indices);

// All points within the radius of every point (or subset point), at most maxNeighbours each (0: no limit). With a
// subset, neighbours come from the subset only.
void calculateAdjacentPoints(const ColorCloudPtr &cloud, float radius, Neighbourhoods &neighbours,
                             NeighbourDistances &sqrDistances, int maxNeighbours, const IndexVector &indices);
void calculateAdjacentPoints(const ColorCloudPtr &cloud, float radius, Neighbourhoods &neighbours, int maxNeighbours,
                             const IndexVector &indices);

// Mean distance from each point to its nearest other point; 0 for fewer than two points.
float computeCloudResolution(const ColorCloudPtr &cloud);

Eigen::Vector3f computeCentroid(const ColorCloud &cloud, const IndexVector &indices);

// Leaves min at +FLT_MAX and max at -FLT_MAX when no point counts.
void getMinMax3D(const ColorCloud &cloud, Eigen::Vector3f &min, Eigen::Vector3f &max, const IndexVector &indices);

// Normals oriented towards the viewpoint, from the k nearest neighbours when k >= 1, else from the radius when it is
// positive; otherwise the result is empty.
NormalCloud estimateNormals(const ColorCloudPtr &cloud, int k, float radius, const PointIndicesPtr &indices,
                            const ColorCloudPtr &surface, const pcl::PointXYZ &viewpoint);

// Normals from the k nearest neighbours when k > 2, else from the radius.
void computeNormals(const XyzCloudPtr &cloud, NormalCloud &normals, float radius, int k);
void computeNormals(const ColorCloudPtr &cloud, NormalCloud &normals, float radius, int k);

// The nearest-first neighbour lists of every point of a cloud, as a search left them, so that a later step on part
// of that cloud can reuse them instead of searching again. Empty (k of 0) when no lists were kept.
// The lists of a frame are large (points x k x 8 bytes); their memory is held for the next lists once these are
// dropped (see HeldMemory.h, releaseScratch()).
struct NeighbourLists {
    int k = 0;                                                                  // entries per point
    std::size_t points = 0;                                                     // cloud size at the search
    detail::HeldVector<int, detail::HeldKind::ListNeighbours> neighbours;       // points x k cloud indices; a
                                                                                // point's first `count` entries hold
    detail::HeldVector<float, detail::HeldKind::ListDistances> sqrDistances;    // points x k
    detail::HeldVector<int, detail::HeldKind::ListCounts> count;                // per point
};

// computeNormals(cloud, normals, 0, k) for a cloud made of the points `kept` (ascending positions) of the cloud the
// lists were searched in: each point's nearest kept neighbours come from its list less the points dropped since,
// and only points left with fewer than k are searched again. The same normals, bit for bit.
void computeNormals(const ColorCloudPtr &cloud, NormalCloud &normals, int k, const IndexVector &kept,
                    const NeighbourLists &lists);

} // namespace tarNel
