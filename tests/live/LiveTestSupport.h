#pragma once
// Shared by the live-view tests: one application object per test program with a private settings store and
// language folder (see LiveTestSupport.cpp), and small cloud and waiting helpers.
#include "live/render/CloudEngineInterface.h"

#include <pcl/point_cloud.h>
#include <pcl/point_types.h>

#include <functional>
#include <initializer_list>

struct TestPoint {
    float x, y, z;
    unsigned char r = 255, g = 255, b = 255;
};

tarNel::ColorCloudPtr makeCloud(std::initializer_list<TestPoint> points);
// A cube of points of one colour around `centre`.
tarNel::ColorCloudPtr makeBlock(float cx, float cy, float cz, float halfEdge, unsigned char r, unsigned char g,
                                unsigned char b, int perEdge = 10);

// Turns the event loop until `done` holds or `timeoutMs` passed; true when it holds.
bool waitUntil(const std::function<bool()> &done, int timeoutMs = 20000);
