#include "live/render/CloudBuild.h"

#include <pcl/point_cloud.h>
#include <pcl/point_types.h>

#include <algorithm>
#include <cmath>
#include <thread>

namespace {

// Open addressing over 64-bit keys. Keys never have bit 63 set, so all-ones marks an empty slot.
class VoxelKeySet {
public:
    explicit VoxelKeySet(std::uint64_t expected) {
        std::uint64_t capacity = 1024;
        // Start near the expected distinct count (a guess: thinning keeps few points per voxel) and grow as needed.
        while (capacity < expected / 2 && capacity < (std::uint64_t(1) << 26)) capacity <<= 1;
        allocate(capacity);
    }

    // True when the key was not yet present.
    bool insert(std::uint64_t key) {
        if ((m_size + 1) * 2 > m_slots.size()) grow();
        return place(key);
    }

private:
    static constexpr std::uint64_t kEmpty = ~std::uint64_t(0);

    void allocate(std::uint64_t capacity) {
        m_slots.assign(capacity, kEmpty);
        m_mask = capacity - 1;
        m_size = 0;
    }

    bool place(std::uint64_t key) {
        std::uint64_t i = (key * 0x9E3779B97F4A7C15ull) >> 20 & m_mask;
        while (true) {
            const std::uint64_t slot = m_slots[i];
            if (slot == key) return false;
            if (slot == kEmpty) {
                m_slots[i] = key;
                ++m_size;
                return true;
            }
            i = (i + 1) & m_mask;
        }
    }

    void grow() {
        std::vector<std::uint64_t> old;
        old.swap(m_slots);
        allocate(old.size() * 2);
        for (std::uint64_t key : old)
            if (key != kEmpty) place(key);
    }

    std::vector<std::uint64_t> m_slots;
    std::uint64_t m_mask = 0;
    std::uint64_t m_size = 0;
};

std::int64_t cellIndex(float coordinate, float leaf) {
    const float cell = std::floor(coordinate / leaf);
    // 2^63 is exact in single precision; anything outside (or NaN) has no integer cell.
    if (!(cell >= -9.2233720368547758e18f && cell < 9.2233720368547758e18f)) return 0;
    return static_cast<std::int64_t>(cell);
}

} // namespace

std::uint64_t voxelKey(float x, float y, float z, int leafSize) {
    const float leaf = static_cast<float>(leafSize);
    const auto bits = [&](float v) { return static_cast<std::uint64_t>(cellIndex(v, leaf)) & 0x1FFFFFull; };
    return bits(x) << 42 | bits(y) << 21 | bits(z);
}

int buildWorkerCount(std::uint64_t pointCount, unsigned hardwareThreads) {
    int workers = hardwareThreads == 0 ? 1 : static_cast<int>(std::min<unsigned>(hardwareThreads, kMaxBuildWorkers));
    while (workers > 1 && pointCount / static_cast<std::uint64_t>(workers) < kMinPointsPerWorker) --workers;
    return workers;
}

std::uint64_t buildStride(std::uint64_t pointCount, int leafSize) {
    return leafSize <= 0 && pointCount > kMaxDisplayVertices ? pointCount / kMaxDisplayVertices + 1 : 1;
}

void buildSlice(const BuildSlice &slice) {
    const pcl::PointXYZRGB *points = slice.cloud->points.data();
    const std::uint64_t count = slice.end - slice.begin;
    const std::uint64_t stride = slice.stride;
    const int leaf = slice.leafSize;
    const bool voxels = leaf > 0;
    // Local until the end, so that the hot loop keeps its state in registers. Without voxels nearly every point
    // stays, so the slice takes room for all of them at once.
    std::vector<float> out = std::move((*slice.outputs)[std::size_t(slice.sliceIndex)]); // may come with room
    out.clear();
    out.reserve(6 * (stride > 1 ? count / stride + 1 : voxels ? count / 4 + 16 : count));
    VoxelKeySet seen(voxels ? count : 0);

    float minX = 1e30f, minY = 1e30f, minZ = 1e30f, maxX = -1e30f, maxY = -1e30f, maxZ = -1e30f;
    for (std::uint64_t k = slice.begin; k < slice.end; ++k) {
        const pcl::PointXYZRGB &p = points[k];
        const float x = p.x, y = p.y, z = p.z;
        if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) continue;
        if (x == 0.0f && y == 0.0f && z == 0.0f) continue; // no measurement
        // Points the stride or a voxel drops still count for the bounds, except voxel duplicates inside the slice.
        const bool keep = stride == 1 || k % stride == 0;
        if (keep) {
            if (voxels && !seen.insert(voxelKey(x, y, z, leaf))) continue;
            const float vertex[6] = {x, y, z, p.r / 255.0f, p.g / 255.0f, p.b / 255.0f};
            out.insert(out.end(), vertex, vertex + 6);
        }
        minX = std::min(minX, x), minY = std::min(minY, y), minZ = std::min(minZ, z);
        maxX = std::max(maxX, x), maxY = std::max(maxY, y), maxZ = std::max(maxZ, z);
    }
    (*slice.outputs)[std::size_t(slice.sliceIndex)] = std::move(out);
    (*slice.bounds)[std::size_t(slice.sliceIndex)] = {minX, minY, minZ, maxX, maxY, maxZ};
}

void buildCloudVertices(const tarNel::ColorCloudPtr &cloud, int leafSize, unsigned hardwareThreads, CloudBuild &out) {
    out = CloudBuild{};
    const std::uint64_t n = cloud ? cloud->points.size() : 0;
    if (n == 0) return;

    const std::uint64_t stride = buildStride(n, leafSize);
    const int workers = buildWorkerCount(n, hardwareThreads);
    std::vector<std::vector<float>> outputs(static_cast<std::size_t>(workers));
    std::vector<SliceBounds> bounds(static_cast<std::size_t>(workers));
    // Without voxels the slices' vertices are simply joined: the first slice gets room for all of them up front, so
    // that joining appends the others instead of copying everything into a new array.
    if (leafSize <= 0 && workers > 1) outputs[0].reserve(6 * (n / stride + std::uint64_t(workers)));
    std::vector<BuildSlice> slices;
    for (int i = 0; i < workers; ++i) {
        const std::uint64_t begin = static_cast<std::uint64_t>(i) * n / static_cast<std::uint64_t>(workers);
        const std::uint64_t end = static_cast<std::uint64_t>(i + 1) * n / static_cast<std::uint64_t>(workers);
        slices.push_back(BuildSlice{cloud, leafSize, stride, begin, end, i, &outputs, &bounds});
    }
    if (workers == 1) {
        buildSlice(slices[0]);
    } else {
        std::vector<std::thread> threads;
        threads.reserve(slices.size());
        for (const BuildSlice &slice : slices) threads.emplace_back(buildSlice, std::cref(slice));
        for (std::thread &t : threads) t.join();
    }

    std::uint64_t total = 0;
    for (const auto &o : outputs) total += o.size() / 6;
    if (total == 0) return;

    // Voxels cut by slice borders: the first vertex in slice order wins, as if one worker had walked the cloud.
    if (leafSize > 0 && workers > 1) {
        std::vector<float> merged;
        merged.reserve(6 * std::min<std::uint64_t>(total, 3000000));
        VoxelKeySet seen(total);
        for (const auto &o : outputs)
            for (std::size_t v = 0; v < o.size(); v += 6)
                if (seen.insert(voxelKey(o[v], o[v + 1], o[v + 2], leafSize)))
                    merged.insert(merged.end(), o.begin() + std::ptrdiff_t(v), o.begin() + std::ptrdiff_t(v + 6));
        outputs.assign(1, std::move(merged));
    }

    // The outputs in slice order now are the merged vertices; cap them straight into the build.
    std::uint64_t h = 0;
    for (const auto &o : outputs) h += o.size() / 6;
    if (h <= kMaxDisplayVertices && (outputs.size() == 1 || outputs[0].capacity() >= 6 * h)) {
        out.vertices = std::move(outputs[0]);
        for (std::size_t i = 1; i < outputs.size(); ++i)
            out.vertices.insert(out.vertices.end(), outputs[i].begin(), outputs[i].end());
    } else {
        const std::uint64_t step = h <= kMaxDisplayVertices ? 1 : h / kMaxDisplayVertices + 1;
        out.vertices.reserve(6 * ((h + step - 1) / step));
        std::uint64_t next = 0; // merged index of the next vertex to keep
        std::uint64_t first = 0; // merged index of the current output's first vertex
        for (const auto &o : outputs) {
            const std::uint64_t count = o.size() / 6;
            if (step == 1) {
                out.vertices.insert(out.vertices.end(), o.begin(), o.end());
            } else {
                for (; next < first + count; next += step)
                    out.vertices.insert(out.vertices.end(), o.begin() + std::ptrdiff_t(6 * (next - first)),
                                        o.begin() + std::ptrdiff_t(6 * (next - first) + 6));
            }
            first += count;
        }
    }
    out.vertexCount = static_cast<int>(out.vertices.size() / 6);

    SliceBounds all = {1e30f, 1e30f, 1e30f, -1e30f, -1e30f, -1e30f};
    for (const SliceBounds &b : bounds)
        for (int a = 0; a < 3; ++a) all[a] = std::min(all[a], b[a]), all[a + 3] = std::max(all[a + 3], b[a + 3]);
    out.minX = all[0], out.minY = all[1], out.minZ = all[2];
    out.maxX = all[3], out.maxY = all[4], out.maxZ = all[5];
    out.hasPoints = out.vertexCount > 0;
    out.uploadPending = true;
    out.buffer = 0;
}
