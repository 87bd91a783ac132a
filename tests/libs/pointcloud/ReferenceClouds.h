#pragma once
// Clouds on which the library's own searches are held against plain PCL: a scene, random blobs with outliers,
// points exactly a tolerance apart, duplicates, points without coordinates and at the origin, far-apart points,
// one point and none. Each comes with the tolerances (or radii) worth trying on it.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "SyntheticClouds.h"

namespace reference {

using tarNel::ColorCloud;
using tarNel::ColorCloudPtr;
using tarNel::IndexVector;

inline ColorCloudPtr withPoints(ColorCloudPtr cloud, std::initializer_list<Eigen::Vector3f> extra) {
    for (const auto &p : extra) cloud->push_back(synthetic::colouredPoint(p.x(), p.y(), p.z()));
    synthetic::finishUnorganised(*cloud);
    return cloud;
}

// Points 0.5 apart along x: the spacing equals the tolerance in the table, and PCL's strict test splits them.
inline ColorCloudPtr lineAtTolerance() {
    auto cloud = std::make_shared<ColorCloud>();
    for (int i = 0; i < 12; ++i) cloud->push_back(synthetic::colouredPoint(100.f + 0.5f * i, -3.f, 7.25f));
    // A diagonal step whose rounded squared length lands just on either side of the tolerance's square.
    for (int i = 0; i < 12; ++i) cloud->push_back(synthetic::colouredPoint(0.3f * i, 0.4f * i, 50.f));
    synthetic::finishUnorganised(*cloud);
    return cloud;
}

// Isolated pairs and triples of coincident points, and coincident points inside a blob: many clusters of one size,
// so their order after the size sort shows too.
inline ColorCloudPtr duplicates() {
    auto cloud = synthetic::blobsWithOutliers(2, 40, 0, 17);
    const auto copy = *cloud;
    for (int i = 0; i < 10; ++i) cloud->push_back(copy[i]);
    for (int i = 0; i < 30; ++i) {
        const auto p = synthetic::colouredPoint(200.f + 10.f * i, 0.f, 0.f);
        for (int k = 0; k < 2 + i % 2; ++k) cloud->push_back(p);
    }
    synthetic::finishUnorganised(*cloud);
    return cloud;
}

inline ColorCloudPtr nanAndOrigin() {
    auto cloud = synthetic::blobsWithOutliers(3, 30, 20, 5);
    for (std::size_t i = 0; i < cloud->size(); i += 7) (*cloud)[i].x = std::numeric_limits<float>::quiet_NaN();
    (*cloud)[3].z = std::numeric_limits<float>::infinity();
    for (int i = 0; i < 6; ++i) cloud->push_back(synthetic::colouredPoint(0.f, 0.f, 0.f));
    cloud->push_back(synthetic::colouredPoint(0.2f, 0.f, 0.f));
    synthetic::finishUnorganised(*cloud);
    cloud->is_dense = false;
    return cloud;
}

struct CloudCase {
    std::string what;
    ColorCloudPtr cloud;
    std::vector<float> tolerances;
};

inline std::vector<CloudCase> cloudTable() {
    auto scene = synthetic::floorWithBoxes(30000, 11);
    scene->header.frame_id = "scene";
    return {
        {"scene with floor, boxes and outliers", scene, {30.f, 8.f, 3.f}},
        {"blobs with outliers", synthetic::blobsWithOutliers(8, 80, 200, 3), {1.5f, 4.f, -1.5f}},
        {"line at the tolerance", lineAtTolerance(), {0.5f, 0.50001f}},
        {"duplicates", duplicates(), {1.f, 0.f, 0.01f}},
        {"NaN and origin points", nanAndOrigin(), {1.5f, 0.25f}},
        {"far apart with a tiny tolerance",
         withPoints(std::make_shared<ColorCloud>(), {{0, 0, 0}, {1e-7f, 0, 0}, {3e30f, 0, 0}, {3e30f, -2e30f, 1}}),
         {1e-6f}},
        {"one point", synthetic::cloudOf({{1, 2, 3}}), {1.f}},
        {"empty", std::make_shared<ColorCloud>(), {1.f}},
    };
}

inline std::vector<IndexVector> subsetsOf(const ColorCloud &cloud) {
    if (cloud.size() < 4) return {{}};
    IndexVector shuffled = synthetic::shuffledSubset(cloud.size(), cloud.size() * 2 / 3, 9);
    IndexVector repeated = shuffled;
    repeated.insert(repeated.end(), shuffled.begin(), shuffled.begin() + shuffled.size() / 4);
    return {{}, shuffled, repeated};
}


} // namespace reference
