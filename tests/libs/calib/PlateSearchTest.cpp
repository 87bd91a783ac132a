/*
 * Runs the board detector on synthetic plates with known hole positions and checks the centres,
 * failure codes, diagnosis lines and debug images that come back. The search tests go through
 * Probe, which lays out the AOI cloud, clusters and image by hand and starts the circle search
 * directly. The tests on parameters, empty input and debug images use a plain detector through
 * updatePara() and detect(). Settings must be in place before a search, because the detector holds
 * them as state next to the failure code and reasons read afterwards. The closing test works on
 * bare images and needs no detector.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <thread>

#include <unistd.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "CraftedClouds.h"
#include "LogCapture.h"
#include "calib/BoardDetector.h"
#include "calib/DetectParams.h"
#include "calib/HoleImage.h"
#include "calib/Parallel.h"

namespace {

namespace fs = std::filesystem;
using calibtest::at;
using calibtest::boardHoles;
using calibtest::Cloud;
using calibtest::flatGrid;

// The using-declarations make two inherited methods callable from the tests, and as a subclass it
// can fill the inherited cloud, clusters and image itself. A case can so hand over exact clusters,
// without filtering or segmentation deciding what the search gets to see.
class Probe : public trivance::BoardDetector {
public:
    using BoardDetector::CalCirclePoints;
    using BoardDetector::sortCirclePoints;

    // Puts the parts into the AOI, one cluster each, as the chain would leave them.
    std::vector<Eigen::Vector3f> search(const std::vector<Cloud::Ptr> &parts) {
        // The cloud and the cluster list must be renewed together: clusters hold indices into this
        // cloud, so entries left from an earlier call would refer to the wrong points.
        aoi_cloud.reset(new Cloud);
        clusters.clear();
        for (const Cloud::Ptr &part : parts) {
            pcl::PointIndices cluster;
            // The indices are taken before the part is appended, so the current cloud size is the
            // offset. With parts of 100 and 50 points the second cluster gets 100 to 149;
            // appending first would give 150 to 199, past the end.
            for (std::size_t i = 0; i < part->size(); ++i)
                cluster.indices.push_back(static_cast<int>(aoi_cloud->size() + i));
            *aoi_cloud += *part;
            clusters.push_back(cluster);
        }
        result_image = cv::Mat(480, 640, CV_8UC3, cv::Scalar::all(100));
        // The tests compare the whole list of reasons or its length, so messages of an earlier
        // call must not remain.
        reasons.clear();
        return CalCirclePoints(aoi_cloud, -1);
    }
};

// Builds a regular expression, not plain text. Both arguments go in as they are, so callers escape
// the parentheses in them. The bar is escaped here because a bare one would mean "either side" and
// the expression would no longer demand both halves.
std::string line(const char *counters, const char *reason) {
    return std::string("not-detected diagnosis: ") + counters + " \\| main reason: " + reason;
}

// Without clusters no counters are printed: the sole reason is a fixed sentence, under code 103.
TEST(PlateSearch, NoClusters) {
    Probe d;
    EXPECT_TRUE(d.search({}).empty());
    EXPECT_EQ(d.failure_code, 103);
    EXPECT_EQ(d.reasons,
              std::vector<std::string>{"not detected: no candidate cluster (AOI cloud may be empty / not segmented)"});
}

TEST(PlateSearch, FailureCodesAndDiagnosticLine) {
    Probe tilted_ref;
    const float steep = 70.0f;
    struct Case {
        const char *what;
        std::vector<Cloud::Ptr> parts;
        int code;
        std::string expected; // a regular expression for the whole line
        // Adjusts the detector before the search, for rows whose plate would not reach the wanted
        // check with the default settings.
        std::function<void(Probe &)> setup;
    };
    const auto none = [](Probe &) {};
    // The counters show where a cluster was dropped, the code and the text after the bar give the
    // main reason. When clusters fail differently one reason wins: the steep plate alone gives
    // 106, but beside the long plate the result is 107 although both counters stand at 1. The
    // lengths accept 1099 as well as 1100, since the measured extent may come out just below the
    // nominal one.
    const std::vector<Case> cases = {
        {"narrow strip",
         {flatGrid(150, 900, 10, {}, at(0, 0, 2000))},
         104,
         line("clusters=1 too_small=1 low_plane_ratio=0 bad_tilt=0 bad_board_size=0 too_few_contours=0 "
              "bad_ratio/fill=0 bad_hole_radius=0 bad_triangle=0 max_circles_found=0/3",
              "all candidate clusters too small \\(none board-sized\\)"),
         none},
        {"long plate",
         {flatGrid(1100, 700, 10, {}, at(0, 0, 2000))},
         107,
         line("clusters=1 too_small=0 low_plane_ratio=0 bad_tilt=0 bad_board_size=1\\(max_cluster_len~1(099|100)mm\\) "
              "too_few_contours=0 bad_ratio/fill=0 bad_hole_radius=0 bad_triangle=0 max_circles_found=0/3",
              "board size mismatch"),
         none},
        {"merged with a wall",
         {flatGrid(1300, 700, 10, {}, at(0, 0, 2000))},
         107,
         line("clusters=1 too_small=0 low_plane_ratio=0 bad_tilt=0 bad_board_size=1\\(max_cluster_len~1(299|300)mm,"
              "likely merged with background\\) too_few_contours=0 bad_ratio/fill=0 bad_hole_radius=0 bad_triangle=0 "
              "max_circles_found=0/3",
              "board merged with background \\(oversized cluster\\) \\(tip: move board away from wall/floor or "
              "tighten AOI\\)"),
         none},
        {"steep plate",
         {flatGrid(800, 770, 10, boardHoles(), at(0, 0, 2000, steep))},
         106,
         line("clusters=1 too_small=0 low_plane_ratio=0 bad_tilt=1 bad_board_size=0 too_few_contours=0 "
              "bad_ratio/fill=0 bad_hole_radius=0 bad_triangle=0 max_circles_found=0/3",
              "camera-board tilt out of range"),
         none},
        {"steep plate and long plate",
         {flatGrid(800, 770, 10, boardHoles(), at(0, 0, 2000, steep)), flatGrid(1100, 700, 10, {}, at(0, 0, 1000))},
         107,
         ".*bad_tilt=1 bad_board_size=1.* \\| main reason: board size mismatch",
         none},
        {"two faces of a box",
         {[] {
             // Both faces are joined in one cloud, so search() makes a single cluster of them.
             // They have the same number of points and stand at 90 degrees to each other, so a
             // plane fitted to one face leaves about half of the cluster off it.
             Cloud::Ptr c = flatGrid(400, 400, 10, {}, at(0, 0, 2000));
             *c += *flatGrid(400, 400, 10, {}, at(0, 200, 2200, 90));
             return c;
         }()},
         105,
         ".*low_plane_ratio=1 .* \\| main reason: plane inlier ratio too low",
         none},
        {"plate without holes",
         {flatGrid(800, 770, 10, {}, at(0, 0, 2000))},
         108,
         ".*too_few_contours=1 .* \\| main reason: too few contours \\(<4, not a board\\)",
         none},
        {"small holes",
         {flatGrid(800, 770, 10, boardHoles(40), at(0, 0, 2000))},
         110,
         ".*bad_hole_radius=3\\(measured 4[0-9]~4[0-9]mm, need 50~90\\) bad_triangle=0 max_circles_found=0/3 \\| "
         "main reason: hole radius out of range",
         none},
        {"slots on a narrow plate",
         {flatGrid(900, 400, 10,
                   {{{-330, 0}, 40},
                    {{-270, 0}, 40},
                    {{-210, 0}, 40},
                    {{-60, 0}, 40},
                    {{0, 0}, 40},
                    {{60, 0}, 40},
                    {{210, 0}, 40},
                    {{270, 0}, 40},
                    {{330, 0}, 40}},
                   at(0, 0, 2000))},
         109,
         ".*bad_ratio/fill=3 bad_hole_radius=0 bad_triangle=0 max_circles_found=0/3 \\| main reason: hole "
         "aspect/fill ratio mismatch",
         [](Probe &d) {
             // The plate has to match the expected size, or it would be dropped before its holes
             // are examined. Its circles of radius 40 stand 60 mm apart in threes and overlap, so
             // they merge into slots: the first runs from -370 to -170, 200 mm long and 80 mm
             // high. That makes three outlines with a poor aspect ratio.
             d.board_size = {900, 400};
         }},
        {"triangle too small",
         {flatGrid(800, 770, 10, boardHoles(70, 200, 250), at(0, 0, 2000))},
         111,
         ".*bad_hole_radius=0\\(measured 7[0-9]~7[0-9]mm, need 50~90\\) bad_triangle=1 max_circles_found=3/3 \\| main "
         "reason: triangle "
         "\\(right-angle/edge length\\) mismatch",
         none},
        // Turned in its plane, so that the outline is no four-point rectangle and is examined as well.
        {"four passing outlines",
         {flatGrid(600, 600, 10, boardHoles(80, 240, 320),
                   at(0, 0, 2000) * Eigen::AngleAxisf(0.5f, Eigen::Vector3f::UnitZ()))},
         103,
         ".*bad_ratio/fill=0 bad_hole_radius=0\\(measured .*\\) bad_triangle=0 max_circles_found=4/3 \\| main "
         "reason: no valid candidate cluster",
         [](Probe &d) {
             // These settings let the plate's own outline count as a circle beside the three
             // holes. The radius band is wide, 190 with a tolerance of 120, and reaches down to
             // 70, so the 80 mm holes pass as well. Four circles are one too many for a triangle,
             // yet no single check failed, which leaves the general code 103.
             d.board_size = {600, 600};
             d.size_tolerance = 300;
             d.circle_radius = 190;
             d.circle_tolerance = 120;
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A new detector for every row keeps the settings changed by one setup out of the next
        // row.
        Probe d;
        c.setup(d);
        EXPECT_TRUE(d.search(c.parts).empty());
        EXPECT_EQ(d.failure_code, c.code);
        // This must stop the test on failure, because the next line reads the first element.
        ASSERT_EQ(d.reasons.size(), 1u);
        // regex_match demands that the whole line fits, which is why rows that look at just a part
        // of it start with ".*".
        EXPECT_TRUE(std::regex_match(d.reasons[0], std::regex(c.expected))) << d.reasons[0];
        EXPECT_TRUE(d.circle_radii.empty());
    }
}

// The search gets a plate shifted off the optical axis, once facing the camera and once tilted by
// 35 degrees, so an error in the way back from the plate's plane to camera coordinates would show
// in the centres.
TEST(PlateSearch, FindsTheHolesOfACraftedPlate) {
    for (float tilt : {0.0f, 35.0f}) {
        SCOPED_TRACE(tilt);
        Probe d;
        const Eigen::Affine3f pose = at(100, -50, 2000, tilt);
        const auto found = d.search({flatGrid(900, 900, 2, boardHoles(), pose, 1.0f)});
        // The count is asserted because the loop below indexes three points. On success there may
        // be no reason to print, hence the test for an empty list.
        ASSERT_EQ(found.size(), 3u) << (d.reasons.empty() ? "" : d.reasons[0]);
        EXPECT_EQ(d.failure_code, 0);
        EXPECT_EQ(d.getResult(), 0);
        const auto holes = boardHoles();
        // Corner first; then by the cross product's sign: seen from the camera, the y-leg end before the x-leg end.
        const Eigen::Vector3f expected[3] = {pose * Eigen::Vector3f(-150, -200, 0),
                                             pose * Eigen::Vector3f(-150, 200, 0),
                                             pose * Eigen::Vector3f(150, -200, 0)};
        // The corner hole at (-150, -200) has one leg of 400 along y and one of 300 along x. The
        // distance is taken in space after the pose, so an error in depth counts like one within
        // the plate.
        for (int i = 0; i < 3; ++i)
            EXPECT_LT((found[i] - expected[i]).norm(), 1.0f) << i << ": " << found[i].transpose();
        ASSERT_EQ(d.circle_radii.size(), 3u);
        for (float r : d.circle_radii) EXPECT_NEAR(r, 80.0f, 5.0f);
        // The slots are read by position. From the values expected here, slot 1 is the tilt in
        // degrees and slot 2 the plate's length in millimetres, so a reordering of plane_stats
        // breaks these lines.
        EXPECT_NEAR(d.plane_stats[0], 100.0f, 0.01f);
        EXPECT_NEAR(d.plane_stats[1], tilt, 0.5f);
        EXPECT_NEAR(d.plane_stats[2], 900.0f, 5.0f);
        EXPECT_FLOAT_EQ(d.plane_stats[4], 4.0f); // the finest resolution, for a 2 mm grid
        EXPECT_GE(d.plane_stats[7], 0.0f);
    }
}

// The right-angle corner comes first whatever the input order. For the other two, the default rule
// goes by the sign of the cross product: y400 before x300 gives z = 0 * 0 - 400 * 300 = -120000.
// With sort_by_leg the shorter leg goes first, so x300 precedes y400.
TEST(PlateSearch, SortCirclePoints) {
    calibtest::LogCapture log;
    using V = Eigen::Vector3f;
    struct Case {
        std::vector<V> points;
        int longest_side;
        bool by_leg;
        bool ok;
        // For rows that fail, just the number of points is compared, so the values given there do
        // not matter. The side check fails with nothing written, the collinear row with three
        // points already in the output.
        std::vector<V> out;
    };
    // A 300/400/500 triangle, so 500 passes the side check and 430 is too far off.
    const V o(0, 0, 0), x300(300, 0, 0), y400(0, 400, 0);
    const std::vector<Case> cases = {
        {{o, x300, y400}, 500, false, true, {o, y400, x300}},
        {{o, x300, y400}, 500, true, true, {o, x300, y400}},
        {{x300, y400, o}, 500, false, true, {o, y400, x300}},
        {{y400, o, x300}, 500, true, true, {o, x300, y400}},
        {{o, x300, y400}, 430, false, false, {}},
        {{o, V(250, 0, 0), V(500, 0, 0)}, 500, false, false, {o, o, V(500, 0, 0)}},
    };
    for (const Case &c : cases) {
        Probe d;
        d.longest_side = c.longest_side;
        d.sort_by_leg = c.by_leg;
        std::vector<V> out;
        EXPECT_EQ(d.sortCirclePoints(c.points, out), c.ok);
        ASSERT_EQ(out.size(), c.out.size());
        if (!c.ok) continue;
        for (std::size_t i = 0; i < out.size(); ++i) EXPECT_TRUE(out[i].isApprox(c.out[i])) << i;
    }
    // The log gathers the messages of the whole loop. The first comes from the collinear row,
    // whose cross product is zero, and the second from the row that asks for a longest side of
    // 430.
    EXPECT_TRUE(log.contains("warning", "叉积 z 分量接近零"));
    EXPECT_TRUE(log.contains("info", "最大边长不符合要求: 500 需要长边: 430"));

    // Near-equal legs: a warning, and still ordered by length.
    log.clear();
    Probe d;
    d.sort_by_leg = true;
    std::vector<V> out;
    // The longest side is about 495.3 here, which the default setting accepts. The legs differ by
    // 0.5 mm, too little to tell them apart reliably, so a warning is logged.
    const float leg = 350.0f;
    ASSERT_TRUE(d.sortCirclePoints({o, V(leg, 0, 0), V(0, leg + 0.5f, 0)}, out));
    EXPECT_TRUE(out[1].isApprox(V(leg, 0, 0)));
    EXPECT_TRUE(log.contains("warning", "两直角边近乎等长"));
}

TEST(PlateSearch, BoardKeysOfTheParameters) {
    calibtest::LogCapture log;
    trivance::BoardDetector d;
    EXPECT_EQ(d.name, "BoardDetector");
    // The value 1 for sort_by_leg is a number where a boolean is needed, and the JSON library
    // throws on that conversion. The error is logged, not passed on, and keys read before it keep
    // their new values. Reading does not follow the order of the text: morph_size stands last but
    // is still taken.
    d.updatePara(R"({"leafsize":2,"pixel_mm":5,"board_size":[900,900],"sort_by_leg":1,"morph_size":3})");
    EXPECT_TRUE(d.ready);
    EXPECT_EQ(d.board_size, (std::vector<float>{900, 900}));
    EXPECT_FALSE(d.sort_by_leg);
    EXPECT_EQ(d.morph_size, 3); // read before the failing key
    EXPECT_TRUE(log.contains("error", "json-para paring error: "));

    // An empty object is merged into a full parameter set, so a second update on the same detector
    // replaces what the first one left; morph_size goes from 3 to 10. The numbers below have to
    // follow any change of those defaults.
    d.updatePara(trivance::mergeDetectParams("{}").dump());
    EXPECT_TRUE(d.ready);
    EXPECT_EQ(d.name, "calibrate");
    EXPECT_FLOAT_EQ(d.size_tolerance, 350);
    EXPECT_FLOAT_EQ(d.circle_radius, 80);
    EXPECT_FLOAT_EQ(d.circle_tolerance, 30);
    EXPECT_EQ(d.max_incline, 60);
    EXPECT_EQ(d.morph_size, 10);
    EXPECT_FLOAT_EQ(d.min_ratio_thr, 0.6f);
    EXPECT_EQ(d.longest_side, 500);
    EXPECT_FLOAT_EQ(d.tolerance, 50);
    EXPECT_EQ(d.min_size, 30);
    EXPECT_EQ(d.filter_texts.size(), 2u);
}

TEST(PlateSearch, EmptyInput) {
    trivance::BoardDetector d;
    d.updatePara(trivance::mergeDetectParams("{}").dump());
    // A null pointer and a cloud without points must be answered alike, before anything
    // dereferences the pointer or fits a plane.
    for (const Cloud::Ptr &cloud : {Cloud::Ptr(), Cloud::Ptr(new Cloud)}) {
        // An arbitrary marker value; a detection that started work on the detector could overwrite
        // it.
        d.result_code = 5;
        const trivance::BoardObservation obs = d.detect(cloud);
        EXPECT_FALSE(obs.found);
        EXPECT_EQ(obs.error_code, 102);
        EXPECT_EQ(obs.reasons, std::vector<std::string>{"empty input cloud"});
        EXPECT_TRUE(obs.centers.empty());
        EXPECT_EQ(d.result_code, 5); // the detector was not touched
    }
}

// The hole outline must come back where it is: OpenCV's closing with an even kernel moves it, the centred closing
// does not.
TEST(PlateSearch, ClosingKeepsHolesInPlace) {
    // Finds the centre of the dark pixels: they are inverted to 255, and dark areas joined to the
    // top left corner are cleared so that they do not count. With the binary flag every remaining
    // pixel weighs 1, so m00 is the area. The image must contain a hole, or this divides by zero.
    const auto holeCentre = [](const cv::Mat &image) {
        cv::Mat hole = image == 0;
        cv::floodFill(hole, cv::Point(0, 0), 0); // keep only the enclosed hole
        const cv::Moments m = cv::moments(hole, true);
        return cv::Point2d(m.m10 / m.m00, m.m01 / m.m00);
    };
    for (int size : {4, 5, 10, 11}) {
        SCOPED_TRACE(size);
        cv::Mat image(120, 120, CV_8UC1, cv::Scalar(255));
        cv::circle(image, cv::Point(60, 60), 20, cv::Scalar(0), cv::FILLED);
        // Measured before the gaps are cut, so that they do not enter the reference position.
        // There are 16 gap pixels 40 columns right of the centre; left open, they would pull x by
        // about 16 * 40 / 1270, or 0.5 pixels, ten times the tolerance.
        const cv::Point2d before = holeCentre(image);
        // Sampling gaps for the closing to fill.
        for (int r = 5; r < 115; r += 7) image.at<std::uint8_t>(r, 100) = 0;

        cv::Mat centred = image.clone();
        trivance::detail::closeCentred(centred, size);
        const cv::Point2d after = holeCentre(centred);
        EXPECT_NEAR(after.x, before.x, 0.05);
        EXPECT_NEAR(after.y, before.y, 0.05);
        // Row 19 is one of the gap rows, 5 + 2 * 7.
        EXPECT_EQ(centred.at<std::uint8_t>(19, 100), 255); // the gap was closed

        // The counter-check: an even kernel has no middle pixel, so dilation and erosion with the
        // same anchor do not cancel out. A visible shift here shows that the measurement above
        // could detect one.
        if (size % 2 == 0) {
            cv::Mat plain = image.clone();
            cv::morphologyEx(plain, plain, cv::MORPH_CLOSE,
                             cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(size, size)));
            const cv::Point2d shifted = holeCentre(plain);
            EXPECT_GT(std::hypot(shifted.x - before.x, shifted.y - before.y), 0.5);
        }
    }
    // Pixel (c, r) covers [min + c f, min + (c + 1) f): its centre is half a pixel in.
    const Eigen::Vector2f p = trivance::detail::pixelToPlate(cv::Point2f(3, 0), 4.0f, Eigen::Vector4f(-10, 20, 0, 1));
    // For column 3 and row 0 at 4 mm per pixel: x = -10 + 3.5 * 4 = 4 and y = 20 + 0.5 * 4 = 22.
    EXPECT_TRUE(p.isApprox(Eigen::Vector2f(4, 22)));
}

class DebugImages : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run at the same time out of each other's
        // folder. The folder is removed but not created, since one test checks that it does not
        // appear.
        dir = fs::path(::testing::TempDir()) / ("trivance_debug_" + std::to_string(::getpid()));
        fs::remove_all(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    static std::string params(int debug_level, const fs::path &debug_dir) {
        nlohmann::json p = trivance::mergeDetectParams("{}");
        p["debug_level"] = debug_level;
        p["debug_dir"] = debug_dir.string();
        p["filters"] = nlohmann::json::array(); // the crafted plate needs no cleaning
        return p.dump();
    }
    static Cloud::Ptr plate() { return flatGrid(900, 900, 5, boardHoles(), at(0, 0, 2000, 20)); }

    // Lists files whose names start with the prefix, in no particular order. A folder that does
    // not exist gives an empty list, because the directory iterator would throw on it.
    std::vector<std::string> files(const std::string &prefix) const {
        std::vector<std::string> out;
        if (!fs::exists(dir)) return out;
        for (const auto &e : fs::directory_iterator(dir))
            if (e.path().filename().string().rfind(prefix, 0) == 0) out.push_back(e.path().string());
        return out;
    }

    fs::path dir;
};

// The result image used to be written on every success as cloud_-1_image_result_2d.jpg into the working directory,
// so parallel detectors overwrote one file; now it is a debug image with a name of its own.
TEST_F(DebugImages, NothingIsWrittenOutsideDebugMode) {
    // Counting the entries before and after also catches a stray file under some other name than
    // the one checked below.
    const auto cwd_before = std::distance(fs::directory_iterator(fs::current_path()), fs::directory_iterator());
    trivance::BoardDetector d;
    d.updatePara(params(0, dir));
    ASSERT_TRUE(d.detect(plate()).found);
    EXPECT_FALSE(fs::exists(dir));
    EXPECT_FALSE(fs::exists(fs::current_path() / "cloud_-1_image_result_2d.jpg"));
    EXPECT_EQ(std::distance(fs::directory_iterator(fs::current_path()), fs::directory_iterator()), cwd_before);
}

TEST_F(DebugImages, EachCallWritesItsOwnFilesAlsoInParallel) {
    {
        trivance::BoardDetector d;
        d.updatePara(params(1, dir));
        ASSERT_TRUE(d.detect(plate()).found);
        // The second call on the same detector must not overwrite the first image, so two files
        // are expected. At level 1 no contour images are written.
        ASSERT_TRUE(d.detect(plate()).found);
        EXPECT_EQ(files("cloud_-1_image_result_2d_").size(), 2u);
        EXPECT_TRUE(files("contour_").empty());
    }
    // Starts the parallel part from zero, or the two images from above would be counted too.
    fs::remove_all(dir);

    const int threads = 3, per_thread = 2;
    std::atomic<int> found{0};
    {
        // The inner block ends the group's lifetime before the counter and the files are examined;
        // with threads still running the counts could be short.
        trivance::parallel::JoiningThreadGroup group;
        group.Spawn(threads, [&] {
            // Every thread has its own detector, so file names must differ between detectors as
            // well as between calls: 3 threads with 2 calls give 6 images.
            trivance::BoardDetector d;
            d.updatePara(params(2, dir));
            for (int i = 0; i < per_thread; ++i) found += d.detect(plate()).found;
        });
    }
    EXPECT_EQ(found.load(), threads * per_thread);
    const auto results = files("cloud_-1_image_result_2d_");
    EXPECT_EQ(results.size(), static_cast<std::size_t>(threads * per_thread));
    // A lower bound, since one detection may write more than one contour image.
    EXPECT_GE(files("contour_").size(), static_cast<std::size_t>(threads * per_thread));
    // imread returns an empty image for a file it cannot decode, so this also catches images
    // damaged by writers that got in each other's way.
    for (const std::string &f : results) EXPECT_FALSE(cv::imread(f).empty()) << f;
}

} // namespace
