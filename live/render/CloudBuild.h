#pragma once
// Turning a coloured cloud into the flat vertex array a view uploads in one piece: invalid points dropped, thinned
// by a voxel grid (or a stride for huge clouds when the grid is off), capped near 1.5 million vertices, split over
// up to 8 short-lived worker threads. The caller's cloud is only read.
#include "live/render/CloudEngineInterface.h"

#include <array>
#include <cstdint>
#include <vector>

struct CloudBuild {
    std::vector<float> vertices; // x, y, z, red, green, blue per vertex; colours in 0..1
    unsigned int buffer = 0;     // GPU buffer of the source, 0 when none exists
    bool uploadPending = false;
    int vertexCount = 0;
    float minX = 0, minY = 0, minZ = 0, maxX = 0, maxY = 0, maxZ = 0;
    bool hasPoints = false;
};

// min x, min y, min z, max x, max y, max z
using SliceBounds = std::array<float, 6>;

struct BuildSlice {
    tarNel::ColorCloudPtr cloud;
    int leafSize = 0;
    std::uint64_t stride = 1;
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
    int sliceIndex = 0;
    std::vector<std::vector<float>> *outputs = nullptr; // a worker writes only its own element
    std::vector<SliceBounds> *bounds = nullptr;
};

// Points beyond this count are pre-thinned by a stride when voxel thinning is off; also the cap on the vertex count.
constexpr std::uint64_t kMaxDisplayVertices = 1500000;
constexpr int kMaxBuildWorkers = 8;
constexpr std::uint64_t kMinPointsPerWorker = 65536;

// 21 bits per axis: voxels 2^21 cells apart share a key, which costs at most a dropped point on absurd clouds.
// Coordinates whose cell index does not fit a signed 64-bit integer count as cell 0.
std::uint64_t voxelKey(float x, float y, float z, int leafSize);

void buildSlice(const BuildSlice &slice);

// One whole build. `hardwareThreads` is the machine's thread count (0 when unknown); at most 8 workers are used and
// each gets at least 65,536 points.
void buildCloudVertices(const tarNel::ColorCloudPtr &cloud, int leafSize, unsigned hardwareThreads, CloudBuild &out);

// The worker count a build of `pointCount` points uses.
int buildWorkerCount(std::uint64_t pointCount, unsigned hardwareThreads);
// Keep every stride-th point; 1 keeps all.
std::uint64_t buildStride(std::uint64_t pointCount, int leafSize);
