#pragma once
// Synthetic clouds shared by the Dorasel tests and benchmarks. Everything is generated from a seed, so a failing case
// replays exactly.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <random>

#include <Eigen/Core>

#include "pointcloud/Types.h"

namespace synthetic {

inline pcl::PointXYZRGB colouredPoint(float x, float y, float z, std::uint8_t r = 200, std::uint8_t g = 200,
                                      std::uint8_t b = 200) {
    pcl::PointXYZRGB p(r, g, b);
    p.x = x;
    p.y = y;
    p.z = z;
    return p;
}

inline void finishUnorganised(tarNel::ColorCloud &cloud) {
    cloud.width = static_cast<std::uint32_t>(cloud.size());
    cloud.height = 1;
    cloud.is_dense = true;
}

// A small cloud from listed coordinates, for hand-made cases.
inline tarNel::ColorCloudPtr cloudOf(std::initializer_list<Eigen::Vector3f> points) {
    auto cloud = std::make_shared<tarNel::ColorCloud>();
    for (const auto &p : points) cloud->push_back(colouredPoint(p.x(), p.y(), p.z()));
    finishUnorganised(*cloud);
    return cloud;
}

inline tarNel::XyzCloudPtr xyzCloudOf(std::initializer_list<Eigen::Vector3f> points) {
    auto cloud = std::make_shared<tarNel::XyzCloud>();
    for (const auto &p : points) cloud->push_back(pcl::PointXYZ(p.x(), p.y(), p.z()));
    cloud->width = static_cast<std::uint32_t>(cloud->size());
    cloud->height = 1;
    return cloud;
}

// `count` distinct cloud indices in random order: a subset as callers pass them, not sorted.
inline tarNel::IndexVector shuffledSubset(std::size_t cloudSize, std::size_t count, std::uint32_t seed) {
    tarNel::IndexVector all(cloudSize);
    for (std::size_t i = 0; i < cloudSize; ++i) all[i] = static_cast<int>(i);
    std::mt19937 rng(seed);
    std::shuffle(all.begin(), all.end(), rng);
    all.resize(count);
    return all;
}

// Gaussian blobs of blobPoints points each (sigma 1) at random centres in a cube of edge 100, plus scattered points
// uniformly in the cube. Blob points have close neighbours; most scattered points are isolated.
inline tarNel::ColorCloudPtr blobsWithOutliers(int blobs, int blobPoints, int outliers, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> inCube(0.f, 100.f);
    std::normal_distribution<float> spread(0.f, 1.f);
    std::uniform_int_distribution<int> colour(0, 255);
    auto cloud = std::make_shared<tarNel::ColorCloud>();
    cloud->reserve(static_cast<std::size_t>(blobs * blobPoints + outliers));
    for (int b = 0; b < blobs; ++b) {
        const Eigen::Vector3f centre(inCube(rng), inCube(rng), inCube(rng));
        const auto r = static_cast<std::uint8_t>(colour(rng));
        for (int i = 0; i < blobPoints; ++i)
            cloud->push_back(colouredPoint(centre.x() + spread(rng), centre.y() + spread(rng), centre.z() + spread(rng),
                                           r, 100, 50));
    }
    for (int i = 0; i < outliers; ++i) cloud->push_back(colouredPoint(inCube(rng), inCube(rng), inCube(rng)));
    finishUnorganised(*cloud);
    return cloud;
}

// A scene as a depth camera sees it, in millimetres: a floor at z = 0 on a regular grid with a little height noise,
// a few boxes standing on it (their tops and sides), and scattered outliers above the floor. About `points` points.
inline tarNel::ColorCloudPtr floorWithBoxes(std::size_t points, std::uint32_t seed = 7) {
    std::mt19937 rng(seed);
    std::normal_distribution<float> jitter(0.f, 0.5f);
    const std::size_t outliers = points / 100;
    const std::size_t boxPoints = points / 5;
    const std::size_t floorPoints = points - outliers - boxPoints;
    const float extent = 2000.f; // floor of 2 m x 2 m
    const auto side = static_cast<int>(std::sqrt(static_cast<double>(floorPoints)));
    const float step = extent / static_cast<float>(side);

    auto cloud = std::make_shared<tarNel::ColorCloud>();
    cloud->reserve(points);
    for (int i = 0; i < side; ++i)
        for (int j = 0; j < side; ++j)
            cloud->push_back(colouredPoint(i * step + 0.2f * jitter(rng), j * step + 0.2f * jitter(rng), jitter(rng),
                                           120, 120, 120));

    // Boxes: (min x, min y, edge x, edge y, height); points spread over their tops and four sides.
    const float boxes[][5] = {{200, 300, 400, 300, 250}, {900, 1100, 300, 500, 400}, {1400, 300, 350, 350, 150}};
    const std::size_t perBox = boxPoints / 3;
    std::uniform_real_distribution<float> unit(0.f, 1.f);
    for (const auto &box : boxes) {
        const float x0 = box[0], y0 = box[1], ex = box[2], ey = box[3], h = box[4];
        for (std::size_t i = 0; i < perBox; ++i) {
            const float u = unit(rng), v = unit(rng);
            const int face = static_cast<int>(unit(rng) * 5.f);
            Eigen::Vector3f p;
            switch (face) {
            case 0:
                p = {x0 + u * ex, y0 + v * ey, h};
                break;
            case 1:
                p = {x0, y0 + u * ey, v * h};
                break;
            case 2:
                p = {x0 + ex, y0 + u * ey, v * h};
                break;
            case 3:
                p = {x0 + u * ex, y0, v * h};
                break;
            default:
                p = {x0 + u * ex, y0 + ey, v * h};
                break;
            }
            cloud->push_back(colouredPoint(p.x() + jitter(rng), p.y() + jitter(rng), p.z() + jitter(rng), 30, 90, 200));
        }
    }

    std::uniform_real_distribution<float> overFloor(0.f, extent);
    std::uniform_real_distribution<float> height(50.f, 800.f);
    while (cloud->size() < points)
        cloud->push_back(colouredPoint(overFloor(rng), overFloor(rng), height(rng), 250, 20, 20));
    finishUnorganised(*cloud);
    return cloud;
}

} // namespace synthetic
