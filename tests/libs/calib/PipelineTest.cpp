/*
 * Runs the whole chain on made-up clouds: transform and downsampling, cut to the AOI, filters,
 * clustering, then one pose per cluster. Each stage that leaves too little ends the run with its
 * own negative code, so the tests tell the stages apart by code, cluster count and pose count.
 * Parameters must be set before a run, and the input cloud is filled directly. The last tests
 * cover the colour table and the dashed drawing helpers.
 */
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "CraftedClouds.h"
#include "LogCapture.h"
#include "calib/DashedLines.h"
#include "calib/PipelineDetector.h"
#include "pointcloud/CloudProject.h"

namespace {

using calibtest::Cloud;
using calibtest::flatGrid;

class Pipeline : public trivance::PipelineDetector {
public:
    using PipelineDetector::runPipeline;
};

// Builds a complete document, with extra members appended at the end. A key repeated in extra
// replaces the value given here, which the case that switches segmentation off relies on. The
// points of the test grids are 10 mm apart, so the 2 mm leaf merges none of them and the 20 mm
// tolerance joins a plate into one cluster.
std::string params(const std::string &extra = "") {
    std::string text = R"({"leafsize":2,"box_min":[-1000,-1000,0],"box_max":[1000,1000,3000],"min_size":30,)"
                       R"("run_segment":true,"tolerance":20,"pixel_mm":5)";
    if (!extra.empty()) text += "," + extra;
    return text + "}";
}

// Counts exact matches only, so blended edge pixels of drawn text are left out. The image must be
// 8-bit with three channels, in blue, green, red order.
int countColour(const cv::Mat &image, const cv::Vec3b &bgr) {
    int n = 0;
    for (int r = 0; r < image.rows; ++r)
        for (int c = 0; c < image.cols; ++c) n += image.at<cv::Vec3b>(r, c) == bgr;
    return n;
}

TEST(Pipeline, WithoutParametersReportsNotSet) {
    calibtest::LogCapture log;
    Pipeline d;
    *d.input_cloud = *flatGrid(500, 500, 10, {}, calibtest::at(0, 0, 1000));
    d.run();
    EXPECT_EQ(d.getResult(), -101);
    // The list starts with an entry to show that getResult empties it instead of leaving an old
    // pose behind.
    std::vector<Eigen::Affine3f> poses{Eigen::Affine3f::Identity()};
    EXPECT_EQ(d.getResult(poses), -101);
    EXPECT_TRUE(poses.empty());
    const cv::Mat image = d.getResultImage();
    ASSERT_EQ(image.rows, 240);
    ASSERT_EQ(image.cols, 320);
    EXPECT_EQ(image.at<cv::Vec3b>(0, 0), cv::Vec3b(100, 100, 100));
    EXPECT_GT(countColour(image, cv::Vec3b(0, 0, 255)), 100); // the red text
    EXPECT_TRUE(log.contains("error", " ## Pipeline-para NOT SET!"));
}

TEST(Pipeline, ResultCodesOfTheChain) {
    // 100 points a metre apart: enough for the AOI, but no two of them within the cluster tolerance.
    Cloud::Ptr scattered(new Cloud);
    // The grid has 10 by 10 points with 180 mm between neighbours, from -900 to 720 mm, so it lies
    // inside the AOI while each gap is far above the 20 mm tolerance.
    for (int i = 0; i < 100; ++i) {
        pcl::PointXYZRGB p;
        p.x = -900.0f + 180.0f * static_cast<float>(i % 10);
        p.y = -900.0f + 180.0f * static_cast<float>(i / 10);
        p.z = 1500.0f;
        scattered->push_back(p);
    }
    // The farther plate is added first, so the order by depth expected below cannot come from the
    // input order.
    Cloud::Ptr two_plates = flatGrid(300, 300, 10, {}, calibtest::at(0, -400, 2000));
    *two_plates += *flatGrid(300, 300, 10, {}, calibtest::at(0, 400, 1000));

    struct Case {
        const char *what;
        Cloud::Ptr cloud;
        std::string params;
        int code;
        std::size_t clusters;
        std::size_t poses;
    };
    // Depth 5000 is beyond the box limit of 3000. A 1 mm radius on a 10 mm grid finds no
    // neighbours, so the filter empties the cloud. The code -98 is also what a run that reaches
    // its end reports, with or without segmentation.
    const Case cases[] = {
        {"nothing inside the AOI", flatGrid(300, 300, 10, {}, calibtest::at(0, 0, 5000)), params(), -1, 0, 0},
        {"filters remove everything", flatGrid(300, 300, 10, {}, calibtest::at(0, 0, 1000)),
         params(R"("filters":[{"type":"radius_filter","radius":1,"min_size":50}])"), -3, 0, 0},
        {"no cluster big enough", scattered, params(), -4, 0, 0},
        {"segmentation switched off", two_plates, params(R"("run_segment":false)"), -98, 0, 0},
        {"one pose per cluster", two_plates, params(R"("pose_compute_method":1)"), -98, 2, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Pipeline d;
        d.updatePara(c.params);
        ASSERT_TRUE(d.ready);
        *d.input_cloud = *c.cloud;
        d.run();
        EXPECT_EQ(d.getResult(), c.code);
        EXPECT_EQ(d.clusters.size(), c.clusters);
        std::vector<Eigen::Affine3f> poses;
        d.getResult(poses);
        ASSERT_EQ(poses.size(), c.poses);
        if (c.poses == 2) {
            // Sorted by depth: the nearer plate first, each pose at its plate's centroid.
            EXPECT_NEAR(poses[0].translation().z(), 1000.0f, 1e-2f);
            EXPECT_NEAR(poses[0].translation().y(), 400.0f, 1.0f);
            EXPECT_NEAR(poses[1].translation().z(), 2000.0f, 1e-2f);
        }
    }
}

// Even when a run stops at the AOI with -1, the result cloud and an image of projector size must
// be there to look at.
TEST(Pipeline, TooFewInTheAoiShowsTheDownsampledCloud) {
    Pipeline d;
    d.updatePara(params());
    const Cloud::Ptr outside = flatGrid(300, 300, 10, {}, calibtest::at(0, 0, 5000));
    *d.input_cloud = *outside;
    d.run();
    ASSERT_EQ(d.getResult(), -1);
    Cloud shown;
    d.getResultCloud(shown);
    // The box drawing, the dimmed outliers (thinned) and the downsampled cloud itself.
    EXPECT_GT(shown.size(), d.downsampled_cloud->size());
    EXPECT_EQ(d.getResultImage().cols, d.projector->width);
    EXPECT_EQ(d.getResultImage().rows, d.projector->height);
}

TEST(Pipeline, SmallRotationsAndShiftsAreNotApplied) {
    pcl::PointXYZRGB p;
    p.x = 100.0f;
    p.y = 0.0f;
    p.z = 1000.0f;
    struct Case {
        const char *rt;
        Eigen::Vector3f expected;
    };
    // The angles are in degrees: 90 about z takes (100, 0, 1000) to (0, 100, 1000). The shift is
    // added in millimetres, so 10 along z gives 1010.
    const Case cases[] = {
        {R"("R":[0.005,0,0],"t":[0,0,0.009])", {100.0f, 0.0f, 1000.0f}},
        {R"("R":[0,0,90])", {0.0f, 100.0f, 1000.0f}},
        {R"("t":[0,0,10])", {100.0f, 0.0f, 1010.0f}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rt);
        Pipeline d;
        d.updatePara(params(c.rt));
        // A single point is its own voxel centroid, so downsampling does not move it and the
        // result shows the transform alone.
        d.input_cloud->push_back(p);
        d.runPreview(0);
        ASSERT_EQ(d.downsampled_cloud->size(), 1u);
        EXPECT_TRUE(d.downsampled_cloud->points[0].getVector3fMap().isApprox(c.expected, 1e-3f))
            << d.downsampled_cloud->points[0].getVector3fMap().transpose();
    }
}

TEST(Pipeline, FilterEntries) {
    calibtest::LogCapture log;
    const Cloud::Ptr plate = flatGrid(400, 400, 10, {}, calibtest::at(0, 0, 1000));
    // Counts the log lines that begin with this filter's report, which gives the number of times
    // it ran.
    const auto filterLines = [&log](const std::string &type) {
        int n = 0;
        for (const std::string &l : log.lines()) n += l.rfind("debug|Filter [" + type + "]", 0) == 0;
        return n;
    };

    {
        Pipeline d;
        const std::string f = R"({"type":"statistical_filter","Nr_K":8})";
        d.updatePara(params(R"("filters":[)" + f + "," + f + "," + f + "," + f + "]"));
        ASSERT_EQ(d.filter_texts.size(), 4u);
        *d.input_cloud = *plate;
        log.clear();
        d.run();
        // At most three filters are run. All four entries are still listed after updatePara; the
        // run itself cuts the list to three.
        EXPECT_EQ(filterLines("statistical_filter"), 3);
        EXPECT_EQ(d.filter_texts.size(), 3u);
    }
    {
        // An unknown type and an entry without a type are skipped; the next filter still runs.
        Pipeline d;
        d.updatePara(params(R"("filters":[{"type":"median"},{"type":"normal_filter","delta_angle":30}])"));
        ASSERT_TRUE(d.ready);
        // The entry without a type is put in by hand, because updatePara would refuse a document
        // that contains it.
        d.filter_texts.insert(d.filter_texts.begin() + 1, R"({"KN_normal":12})");
        *d.input_cloud = *plate;
        log.clear();
        d.run();
        EXPECT_TRUE(log.contains("warning", "un-implatemented filter: median"));
        EXPECT_TRUE(log.contains("warning", "para parsing err: "));
        EXPECT_EQ(filterLines("normal_filter"), 1);
        EXPECT_EQ(d.getResult(), -98);
        EXPECT_EQ(d.aoi_cloud->size(), d.downsampled_cloud->size()); // a flat plate facing the camera passes
    }
    {
        // Preview 2 shows what each filter removed in its colour: the first executed filter in red.
        Pipeline d;
        d.updatePara(params(R"("filters":[{"type":"median"},{"type":"radius_filter","radius":15,"min_size":3}])"));
        Cloud::Ptr cloud = flatGrid(400, 400, 10, {}, calibtest::at(0, 0, 1000));
        // This point is inside the AOI but far from the plate, so the filter removes it alone.
        // Even a corner of the plate has three neighbours within 15 mm, two at 10 and one at 14.1.
        pcl::PointXYZRGB lonely;
        lonely.x = 900.0f;
        lonely.y = 900.0f;
        lonely.z = 2500.0f;
        cloud->push_back(lonely);
        *d.input_cloud = *cloud;
        d.runPreview(2);
        EXPECT_EQ(d.getResult(), 0);
        EXPECT_EQ(d.aoi_cloud->size(), cloud->size() - 1);
        Cloud shown;
        d.getResultCloud(shown);
        int red = 0;
        // The depth is compared as well, so that red points of the box drawing or elsewhere are
        // not counted. The unknown filter ahead of it takes no colour, so the radius filter gets
        // the first one.
        for (const auto &p : shown.points) red += p.r == 255 && p.g == 0 && p.b == 0 && p.z == 2500.0f;
        EXPECT_EQ(red, 1);
    }
}

TEST(Pipeline, Previews) {
    calibtest::LogCapture log;
    Pipeline d;
    d.updatePara(params());
    *d.input_cloud = *flatGrid(300, 300, 10, {}, calibtest::at(0, 0, 1000));
    for (int bad : {4, -1}) {
        // A foreign value is set before each call, so -100 must come from this call and not from
        // the one before.
        d.result_code = 7;
        d.runPreview(bad);
        EXPECT_EQ(d.getResult(), -100);
        EXPECT_TRUE(log.contains("error", "Invalid Preview Step !! step = " + std::to_string(bad)));
    }
    for (int step = 0; step <= 3; ++step) {
        d.runPreview(step);
        EXPECT_EQ(d.getResult(), 0);
        // The step is set back to -1 after a preview, so a later run is not cut short by it.
        EXPECT_EQ(d.preview_step, -1);
    }
    // Preview 3 runs the segmentation but computes no pose.
    EXPECT_EQ(d.clusters.size(), 1u);
    std::vector<Eigen::Affine3f> poses;
    d.getResult(poses);
    EXPECT_TRUE(poses.empty());
}

TEST(Pipeline, ComputePose) {
    calibtest::LogCapture log;
    Pipeline d;
    // With no clusters there is nothing to compute, which is reported as -5.
    d.computePose();
    EXPECT_EQ(d.getResult(), -5);

    d.updatePara(params(R"("pose_compute_method":7)"));
    Cloud::Ptr cloud = flatGrid(300, 300, 10, {}, calibtest::at(0, -400, 1500));
    *cloud += *flatGrid(300, 300, 10, {}, calibtest::at(0, 400, 1500));
    *d.input_cloud = *cloud;
    log.clear();
    d.run();
    std::vector<Eigen::Affine3f> poses;
    d.getResult(poses);
    ASSERT_EQ(poses.size(), 2u);
    // An unknown method still gives one pose per cluster, the identity, and logs one error for
    // each, so the pose list stays in step with the clusters.
    for (const auto &p : poses) EXPECT_TRUE(p.matrix().isIdentity());
    int errors = 0;
    for (const std::string &l : log.lines()) errors += l == "error|Not-implementated method!";
    EXPECT_EQ(errors, 2);

    // Bounds centre and oriented box.
    for (int method : {2, 3}) {
        Pipeline m;
        m.updatePara(params("\"pose_compute_method\":" + std::to_string(method)));
        *m.input_cloud = *flatGrid(300, 200, 10, {}, calibtest::at(100, 50, 1500));
        // The plate is symmetric, so the centre of its bounds and that of its oriented box are
        // both its middle, (100, 50, 1500).
        m.run();
        m.getResult(poses);
        ASSERT_EQ(poses.size(), 1u);
        EXPECT_TRUE(poses[0].translation().isApprox(Eigen::Vector3f(100, 50, 1500), 1e-3f))
            << method << ": " << poses[0].translation().transpose();
    }
}

TEST(Pipeline, RandomColours) {
    EXPECT_EQ(trivance::PipelineDetector::getRandColor(13), cv::Scalar(176, 109, 229, 0));
    EXPECT_EQ(trivance::PipelineDetector::getRandColor(0), cv::Scalar(254, 143, 203, 0));
    EXPECT_EQ(trivance::PipelineDetector::getRandColor(11), cv::Scalar(242, 110, 208, 0));
    const auto &table = trivance::PipelineDetector::random_colors_;
    // A negative index asks for a random entry. Twenty draws are only a sample, but each must be
    // in the table.
    for (int i = 0; i < 20; ++i) {
        const cv::Scalar c = trivance::PipelineDetector::getRandColor(-1);
        const auto at = std::find(table.begin(), table.end(), c);
        ASSERT_NE(at, table.end());
        EXPECT_LT(at - table.begin(), 11); // never the last entry
    }
}

TEST(Pipeline, DashedLine) {
    cv::Mat image(10, 120, CV_8UC3, cv::Scalar::all(0));
    trivance::dashed_line2(image, cv::Point(0, 5), cv::Point(100, 5), cv::Scalar(255, 255, 255), 12, 1);
    std::string row;
    for (int x = 0; x <= 104; ++x) row += image.at<cv::Vec3b>(5, x)[0] ? '#' : '.';
    // Three dashes and three gaps of 12 cover pixels 0 to 71. The rest of the line is drawn solid
    // up to and including its end point, 72 to 100, which is 29 pixels, and 101 to 104 stay black.
    const std::string expected = std::string(12, '#') + std::string(12, '.') + std::string(12, '#') +
                                 std::string(12, '.') + std::string(12, '#') + std::string(12, '.') +
                                 std::string(29, '#') + std::string(4, '.');
    EXPECT_EQ(row, expected);

    cv::Mat small(10, 10, CV_8UC3, cv::Scalar::all(0));
    trivance::dashed_line2(small, cv::Point(1, 1), cv::Point(6, 1), cv::Scalar(255, 255, 255), 12, 1);
    // reshape(1) splits the three channels into separate elements, so each white pixel counts
    // three times and the sum is divided by 3. Pixels 1 to 6 make six.
    EXPECT_EQ(cv::countNonZero(small.reshape(1)) / 3, 6); // shorter than a dash: solid

    cv::Mat rect(60, 60, CV_8UC3, cv::Scalar::all(0));
    trivance::dashed_rect2(rect, cv::Rect(5, 5, 40, 30), cv::Scalar(0, 0, 255), 4, 1);
    EXPECT_EQ(rect.at<cv::Vec3b>(5, 5), cv::Vec3b(0, 0, 255));
    // The far corner is drawn at x + width and y + height, 45 and 35, one past the last pixel that
    // cv::Rect itself contains. The matrix is indexed by row first.
    EXPECT_EQ(rect.at<cv::Vec3b>(35, 45), cv::Vec3b(0, 0, 255));
    EXPECT_EQ(rect.at<cv::Vec3b>(20, 20), cv::Vec3b(0, 0, 0));
}

} // namespace
