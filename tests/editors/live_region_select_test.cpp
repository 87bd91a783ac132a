/*
 * Checks how a rectangle drawn on an image becomes a 3D box and then JSON parameters. The tests
 * follow that path: corners are ordered and limited to the image, scaled onto the cloud's grid,
 * the valid points of that window are bounded, and the box is written into a parameter text.
 * Synthetic clouds encode column and row in x and y, so expected bounds can be worked out by hand.
 * The tests share no state; the last one covers the pick marker's size.
 */
#include "editors/LiveRegionSelect.h"

#include "outside/OutsideJson.h"

#include <Eigen/Geometry>
#include <gtest/gtest.h>
#include <pcl/point_cloud.h>
#include <pcl/point_types.h>

#include <cmath>
#include <limits>

using namespace rq6ui;

namespace {

// An organised cloud whose point at (column, row) is (column, row, 1000 + column + row); everything else invalid.
tarNel::ColorCloudPtr gridCloud(int width, int height) {
    auto cloud = std::make_shared<tarNel::ColorCloud>();
    cloud->width = std::uint32_t(width);
    cloud->height = std::uint32_t(height);
    // Width and height are set first: PCL's resize leaves them alone when their product equals the
    // new count, so the cloud stays organised.
    cloud->resize(std::size_t(width) * std::size_t(height));
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column) {
            pcl::PointXYZRGB &p = (*cloud)[std::size_t(row * width + column)];
            p.x = float(column);
            p.y = float(row);
            p.z = float(1000 + column + row);
        }
    return cloud;
}

} // namespace

TEST(LiveRegionSelect, RectangleMapsOntoTheCloudGrid) {
    struct Case {
        int left, top, right, bottom, srcW, srcH, cloudW, cloudH;
        CloudGridWindow expected;
    };
    // Each corner is scaled by cloud size over image size and the fraction is dropped: 199 * 640 /
    // 1280 = 99.5 gives column 99. In the finer cloud pixel 1279 gives 2558, not the last column
    // 2559.
    const Case cases[] = {
        {100, 100, 199, 149, 1280, 720, 640, 360, {50, 99, 50, 74}},
        {100, 100, 199, 149, 640, 360, 640, 360, {100, 199, 100, 149}},
        // No image size: pixels taken as grid positions, limited to the grid.
        {5, 7, 900, 500, 0, 0, 640, 360, {5, 639, 7, 359}},
        // A cloud finer than the image.
        {1, 1, 1279, 719, 1280, 720, 2560, 1440, {2, 2558, 2, 1438}},
    };
    for (const Case &c : cases) {
        const CloudGridWindow w =
            cloudGridWindow(c.left, c.top, c.right, c.bottom, c.srcW, c.srcH, c.cloudW, c.cloudH);
        EXPECT_EQ(w.firstColumn, c.expected.firstColumn) << c.left;
        EXPECT_EQ(w.lastColumn, c.expected.lastColumn) << c.right;
        EXPECT_EQ(w.firstRow, c.expected.firstRow) << c.top;
        EXPECT_EQ(w.lastRow, c.expected.lastRow) << c.bottom;
    }
}

TEST(LiveRegionSelect, SlotRectangleIsOrderedAndInsideTheImage) {
    // The corners arrive in reverse order and partly outside: x 700 and -20 become 639 and 0, y
    // 900 and 30 become 479 and 30, and each pair comes out sorted.
    const ImageRectangle r = clampImageRectangle(700, 900, -20, 30, 640, 480);
    EXPECT_EQ(r.x0, 0);
    EXPECT_EQ(r.y0, 30);
    EXPECT_EQ(r.x1, 639);
    EXPECT_EQ(r.y1, 479);
    // A height of 0 must still give index 0, not -1.
    const ImageRectangle tiny = clampImageRectangle(3, 4, 5, 6, 1, 0);
    EXPECT_EQ(tiny.x1, 0);
    EXPECT_EQ(tiny.y1, 0);
}

TEST(LiveRegionSelect, BoxCoversTheValidPointsOfTheWindowOnly) {
    auto cloud = gridCloud(640, 360);
    // Invalid points inside the window must not widen the box; a far point outside it must not either.
    (*cloud)[50 * 640 + 50].x = std::numeric_limits<float>::quiet_NaN();
    (*cloud)[74 * 640 + 99] = pcl::PointXYZRGB();
    (*cloud)[10 * 640 + 10].z = 99999.0f;
    RegionBox box;
    // The rectangle halves to columns 50 to 99 and rows 50 to 74, that is 50 * 25 = 1250 points;
    // the null placement leaves them in cloud coordinates.
    ASSERT_EQ(measureRegionBox(cloud, 100, 100, 199, 149, 1280, 720, nullptr, box), RegionBoxOutcome::Measured);
    EXPECT_EQ(box.count, 50 * 25 - 2); // (50, 50) is NaN, (99, 74) sits at the origin
    EXPECT_FLOAT_EQ(box.min[0], 50.0f);
    EXPECT_FLOAT_EQ(box.max[0], 99.0f);
    EXPECT_FLOAT_EQ(box.min[1], 50.0f);
    EXPECT_FLOAT_EQ(box.max[1], 74.0f);
    EXPECT_FLOAT_EQ(box.min[2], 1000.0f + 51 + 50); // (50, 50) is NaN
    EXPECT_FLOAT_EQ(box.max[2], 1000.0f + 98 + 74); // (99, 74) is invalid
}

TEST(LiveRegionSelect, BoxRefusals) {
    RegionBox box;
    EXPECT_EQ(measureRegionBox(nullptr, 0, 0, 10, 10, 100, 100, nullptr, box), RegionBoxOutcome::NoCloud);
    EXPECT_EQ(measureRegionBox(std::make_shared<tarNel::ColorCloud>(), 0, 0, 10, 10, 100, 100, nullptr, box),
              RegionBoxOutcome::NoCloud);

    auto unorganised = gridCloud(10, 10);
    unorganised->height = 20; // claims more points than it holds
    EXPECT_EQ(measureRegionBox(unorganised, 0, 0, 9, 9, 10, 10, nullptr, box), RegionBoxOutcome::NotOrganised);

    // 3 x 3 = 9 valid points: one short; 2 x 5 = 10 is enough.
    auto cloud = gridCloud(10, 10);
    EXPECT_EQ(measureRegionBox(cloud, 2, 2, 4, 4, 10, 10, nullptr, box), RegionBoxOutcome::TooFewPoints);
    // The count is filled in even when the box is refused.
    EXPECT_EQ(box.count, 9);
    EXPECT_EQ(measureRegionBox(cloud, 2, 2, 3, 6, 10, 10, nullptr, box), RegionBoxOutcome::Measured);
    EXPECT_EQ(box.count, 10);
}

TEST(LiveRegionSelect, PlacementMapsEachPointBeforeTheBounds) {
    auto cloud = gridCloud(40, 30);
    // The product applies from right to left: tilt about x, turn about z, then shift. With a
    // rotation, bounding first and mapping the corners afterwards would generally give a larger
    // box.
    Eigen::Affine3d placement = Eigen::Translation3d(200.0, -50.0, 800.0) *
                                Eigen::AngleAxisd(0.6, Eigen::Vector3d::UnitZ()) *
                                Eigen::AngleAxisd(-0.3, Eigen::Vector3d::UnitX());
    RegionPlacement m{};
    // The placement is stored row by row, whereas Eigen stores matrices by column unless told
    // otherwise, so copying the raw data would transpose it.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) m[std::size_t(4 * r + c)] = placement.matrix()(r, c);

    Eigen::AlignedBox3d reference;
    for (int row = 5; row <= 20; ++row)
        for (int column = 8; column <= 30; ++column) {
            const pcl::PointXYZRGB &p = (*cloud)[std::size_t(row * 40 + column)];
            reference.extend(placement * Eigen::Vector3d(p.x, p.y, p.z));
        }
    RegionBox box;
    ASSERT_EQ(measureRegionBox(cloud, 8, 5, 30, 20, 40, 30, &m, box), RegionBoxOutcome::Measured);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(box.min[std::size_t(i)], reference.min()[i], 1e-3) << i;
        EXPECT_NEAR(box.max[std::size_t(i)], reference.max()[i], 1e-3) << i;
    }
}

TEST(LiveRegionSelect, BoxIsWrittenIntoTheParameters) {
    RegionBox box;
    box.count = 42;
    box.min = {-100.0f, -200.0f, 300.0f};
    box.max = {100.0f, 200.0f, 900.0f};
    std::string out;

    ASSERT_EQ(writeRegionBoxToParams(R"({"keep":1,"roi_region_3d":[0,0,0,0,0,0]})", 1, "", box, out),
              RegionWriteOutcome::Written);
    nlohmann::json doc = rq6outside::parseJson(out);
    EXPECT_EQ(doc["keep"], 1);
    // The flat array pairs the limits per axis, xmin, xmax, ymin, ymax, zmin, zmax, while a region
    // keeps two corners.
    EXPECT_EQ(doc["roi_region_3d"], nlohmann::json({-100.0, 100.0, -200.0, 200.0, 300.0, 900.0}));
    EXPECT_NE(out.find("\n  \""), std::string::npos); // indented for the editor

    const std::string volume = R"({"regions":{"1":{"box_min":[0,0,0],"box_max":[1,1,1]},
                                              "2":{"box_min":[0,0,0],"box_max":[1,1,1]}}})";
    std::string id;
    ASSERT_EQ(writeRegionBoxToParams(volume, 6, "2", box, out, &id), RegionWriteOutcome::Written);
    doc = rq6outside::parseJson(out);
    EXPECT_EQ(id, "2");
    EXPECT_EQ(doc["regions"]["2"]["box_max"], nlohmann::json({100.0, 200.0, 900.0}));
    EXPECT_EQ(doc["regions"]["1"]["box_max"], nlohmann::json({1, 1, 1}));
    // install_height was absent before; it takes the lower z of the box, 300.
    EXPECT_DOUBLE_EQ(doc["regions"]["2"]["install_height"].get<double>(), 300.0);
    EXPECT_FALSE(doc.contains("roi_region_3d"));

    // A region the combo names but the document lacks: the first region in key order.
    ASSERT_EQ(writeRegionBoxToParams(volume, 6, "7", box, out, &id), RegionWriteOutcome::Written);
    EXPECT_EQ(id, "1");
    EXPECT_EQ(rq6outside::parseJson(out)["regions"]["1"]["box_max"], nlohmann::json({100.0, 200.0, 900.0}));

    // Nothing fetched yet.
    ASSERT_EQ(writeRegionBoxToParams("  \n", 0, "", box, out), RegionWriteOutcome::Written);
    EXPECT_EQ(rq6outside::parseJson(out)["roi_region_3d"].size(), 6u);
}

// Blank text starts a new document, but other text must parse as one whole object. The list
// includes a cut-off object, valid JSON of other kinds, and an object with a stray byte after it.
TEST(LiveRegionSelect, ATextThatIsNoObjectIsNeverReplaced) {
    RegionBox box;
    box.min = {0, 0, 0};
    box.max = {1, 1, 1};
    for (const char *text : {"[1, 2]", "{\"a\": ", "42", "\"text\"", "{}\x01"}) {
        for (const int type : {0, 6}) {
            std::string out = "untouched";
            EXPECT_EQ(writeRegionBoxToParams(text, type, "1", box, out), RegionWriteOutcome::NotAnObject) << text;
            EXPECT_EQ(out, "untouched");
        }
    }
}

TEST(LiveRegionSelect, PickMarkerFollowsTheDistance) {
    struct Case {
        float x, y, z, radius;
    };
    // The radius is 0.012 of the distance: 1500 gives 18 and 30 gives 0.36. At 0.1 that would be
    // 0.0012, so the floor of 0.006 applies. An infinite distance must still give a finite size.
    const Case cases[] = {
        {0, 0, 1500, 18.0f},     // millimetres
        {0, 0, 30, 0.36f},       // metres
        {300, 400, 0, 6.0f},     // near, millimetres: the floor
        {0, 0.1f, 0, 0.006f},    // near, metres: the floor
        {0, 0, std::numeric_limits<float>::infinity(), 6.0f},
    };
    for (const Case &c : cases) EXPECT_NEAR(pickMarkerRadius(c.x, c.y, c.z), c.radius, 1e-5) << c.z;
}
