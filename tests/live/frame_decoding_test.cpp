/*
 * Feeds hand-built depth, colour and point cloud frames to the decoding functions and checks the
 * images, clouds and picked points that come back. Two small builders set header, label and
 * payload independently, so a test can make them disagree. The table-driven tests pair a label and
 * payload with an accepted or rejected outcome; others compare coordinates and colours with values
 * worked out by hand or by OpenCV. No camera, network or event loop is involved. The tests keep no
 * common state of their own, but pixelGridForSize holds a cache inside the code under test, which
 * the last test fills on purpose.
 */
#include "live/FrameDecoding.h"

#include <gtest/gtest.h>
#include <opencv2/calib3d.hpp>
#include <opencv2/imgcodecs.hpp>
#include <pcl/point_cloud.h>
#include <pcl/point_types.h>

#include <cmath>
#include <cstring>
#include <random>

using namespace rq6ui;
using algPlatform::GrpcTypes::DepthFrame;
using algPlatform::GrpcTypes::PointCloudFrame;
using algPlatform::GrpcTypes::RGBFrame;

namespace {

// The byte count is not derived from w and h, which lets a test hand over too little or too much
// data for the header. With the default fill a 16-bit depth sample reads as 0x0101 = 257, so it
// counts as a measurement. The intrinsics are usable as they stand; tests that need broken ones
// overwrite them.
template <typename Frame> Frame frameOf(int w, int h, std::size_t bytes, const std::string &format, char fill = 1) {
    Frame f;
    f.intr.width = w;
    f.intr.height = h;
    f.intr.fx = f.intr.fy = 100.0f;
    f.intr.cx = w / 2.0f;
    f.intr.cy = h / 2.0f;
    f.data.assign(bytes, fill);
    f.format = format;
    return f;
}

// Samples are copied in host byte order, two bytes apiece. The number of values is not checked
// against w * h, so the caller has to pass exactly one per pixel.
DepthFrame depth16(int w, int h, const std::vector<std::uint16_t> &values) {
    DepthFrame f = frameOf<DepthFrame>(w, h, 0, "depth16");
    f.data.assign(reinterpret_cast<const char *>(values.data()), values.size() * 2);
    return f;
}

} // namespace

// The frame is 4 x 3, so 16-bit depth needs 24 bytes and float depth 48. Surplus bytes are
// accepted (31 for 24), one missing byte is not. An empty or unknown label is settled by the
// payload: 48 bytes are read as float, 36 are too few for that but enough for 16 bit, and 23 fit
// neither.
TEST(FrameDecoding, DepthFormatsChooseThePixelTypeAndNeedTheirBytes) {
    const int n = 4 * 3;
    struct Case {
        const char *format;
        std::size_t bytes;
        int type; // -1: rejected
    } cases[] = {
        {"depth16", 2 * n, CV_16UC1},     {"DEPTH16", 2 * n + 7, CV_16UC1}, {"depth16", 2 * n - 1, -1},
        {"16UC1", 2 * n, CV_16UC1},       {"mono16", 2 * n, CV_16UC1},      {"depth32f", 4 * n, CV_32FC1},
        {"32fc1", 4 * n - 1, -1},         {"", 4 * n, CV_32FC1},            {"weird", 3 * n, CV_16UC1},
        {"", 2 * n - 1, -1},              {"", 0, -1},
    };
    for (const auto &c : cases) {
        cv::Mat image;
        // Starts non-empty so that the check below proves the decoder clears the text, on success
        // and on rejection alike.
        QString text = "x";
        const bool ok = decodeDepthFrameToMat(frameOf<DepthFrame>(4, 3, c.bytes, c.format), image, text);
        EXPECT_EQ(ok, c.type >= 0) << c.format << " " << c.bytes;
        EXPECT_TRUE(text.isEmpty());
        if (ok) {
            EXPECT_EQ(image.type(), c.type) << c.format;
            EXPECT_EQ(image.size(), cv::Size(4, 3));
        }
    }
    cv::Mat image;
    QString text;
    // The 24 bytes would do for a real picture; the zero width alone has to cause the rejection.
    EXPECT_FALSE(decodeDepthFrameToMat(frameOf<DepthFrame>(0, 3, 24, "depth16"), image, text));
    // A header whose size overflows 32-bit products must not pass the size check.
    EXPECT_FALSE(decodeDepthFrameToMat(frameOf<DepthFrame>(65536, 65536, 16, "depth16"), image, text));
    // Without a label the float size is considered too. Four bytes per pixel make (2^32 - 2)^2
    // here, just below 2^64, so the product fits an unsigned 64-bit number but not a signed one.
    EXPECT_FALSE(decodeDepthFrameToMat(frameOf<DepthFrame>(2147483647, 2147483647, 16, ""), image, text));
}

// A known label decides the channel order, whatever its case. Without one, the bytes per pixel
// decide: 3 is BGR, 4 is BGRA, 1 is grey, and 2 is rejected. An encoded label such as png gets no
// such second chance.
TEST(FrameDecoding, ColourFormatsGiveBgr) {
    const int n = 2 * 2;
    // One pixel's bytes as the frame carries them, and the BGR it must become.
    struct Case {
        const char *format;
        std::string pixel;
        std::size_t bytes; // 0: exactly n pixels
        bool ok;
        cv::Vec3b bgr;
    } cases[] = {
        {"bgr8", "\x01\x02\x03", 0, true, {1, 2, 3}},
        {"rgb8", "\x01\x02\x03", 0, true, {3, 2, 1}},
        {"BGRA8", "\x01\x02\x03\x04", 0, true, {1, 2, 3}},
        {"rgba8", "\x01\x02\x03\x04", 0, true, {3, 2, 1}},
        {"mono8", "\x07", 0, true, {7, 7, 7}},
        {"gray8", "\x07", 0, true, {7, 7, 7}},
        {"", "\x01\x02\x03", 0, true, {1, 2, 3}},
        {"", "\x01\x02\x03\x04", 0, true, {1, 2, 3}},
        {"", "\x09", 0, true, {9, 9, 9}},
        {"bgr8", "\x09", 0, true, {9, 9, 9}}, // too short for bgr8, exactly one byte per pixel: grey
        {"yuyv", "\x05", 0, true, {5, 5, 5}},
        {"yuyv", "\x05\x05", 0, false, {}},
        {"", "\x01\x02", 0, false, {}},
        {"png", "\x01\x02\x03", 0, false, {}}, // no fallback to the raw formats
    };
    for (const auto &c : cases) {
        RGBFrame f = frameOf<RGBFrame>(2, 2, 0, c.format);
        for (int i = 0; i < n; ++i) f.data += c.pixel;
        cv::Mat out;
        EXPECT_EQ(decodeRgbFrameToBgrMat(f, out), c.ok) << c.format << " " << c.pixel.size();
        // The expectation above does not end the test when it fails, so an empty image must be
        // kept away from the pixel access below.
        if (c.ok && !out.empty()) {
            EXPECT_EQ(out.type(), CV_8UC3);
            // The last pixel is the one that exposes a wrong stride: the bytes 1 2 3 4 repeated
            // and read in threes would start pixel 3 at byte 9 and give 2, 3, 4.
            EXPECT_EQ(out.at<cv::Vec3b>(1, 1), c.bgr) << c.format << " " << c.pixel.size();
        }
    }
    // Mat takes rows first, so this picture is 5 wide and 3 high. PNG is lossless, which allows an
    // exact colour comparison after decoding.
    cv::Mat png(3, 5, CV_8UC3, cv::Scalar(10, 20, 30));
    std::vector<uchar> encoded;
    cv::imencode(".png", png, encoded);
    RGBFrame f = frameOf<RGBFrame>(640, 480, 0, "PNG");
    f.data.assign(encoded.begin(), encoded.end());
    const QImage image = decodeRgbFrameToImage(f);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(5, 3)); // the file's size, not the intrinsic one
    // OpenCV's scalar was in BGR order, so 10, 20, 30 must arrive as red 30, green 20, blue 10.
    EXPECT_EQ(image.pixel(1, 1), qRgb(30, 20, 10));
}

// Encoded frames reach only the decoder of their label, and only within the frame's size.
TEST(FrameDecoding, EncodedColourFramesAreCheckedBeforeDecoding) {
    // Uses EXPECT because the ASSERT macros return without a value, which a lambda returning a
    // string does not allow.
    const auto encode = [](const char *extension, int w, int h) {
        std::vector<uchar> bytes;
        EXPECT_TRUE(cv::imencode(extension, cv::Mat(h, w, CV_8UC3, cv::Scalar(1, 2, 3)), bytes));
        return std::string(bytes.begin(), bytes.end());
    };
    const std::string png = encode(".png", 8, 6);
    const std::string jpeg = encode(".jpg", 8, 6);
    std::string huge = png; // the header chunk says 20000 x 20000
    // In a PNG the width lies at bytes 16 to 19 and the height at 20 to 23, most significant byte
    // first. 0x4e20 is 78 * 256 + 32 = 20000.
    for (int i = 0; i < 4; ++i) huge[std::size_t(16 + i)] = huge[std::size_t(20 + i)] = "\x00\x00\x4e\x20"[i];
    // DICOM has its magic word after a 128-byte preamble, so 132 bytes are enough to be recognised
    // by content. OpenCV picks a decoder by content, not by our label, hence the need for a check
    // in front of it.
    std::string dicom(132, '\0');
    dicom.replace(128, 4, "DICM");
    struct Case {
        const char *name;
        const char *format;
        std::string data;
        int w, h;
        bool ok;
    };
    // The limit is a pixel count: 8 x 6 = 48 exceeds a frame of 8 x 5 = 40, while a small picture
    // in a 640 x 480 frame passes and keeps its own size. The 20000 x 20000 case has a frame
    // header that agrees with the file, so comparing those two alone would not reject it.
    const Case cases[] = {
        {"png", "png", png, 8, 6, true},
        {"jpeg", "JPEG", jpeg, 8, 6, true},
        {"jpg in a larger frame", "jpg", jpeg, 640, 480, true},
        {"132 bytes of DICOM labelled png", "png", dicom, 640, 480, false},
        {"132 bytes of DICOM labelled jpeg", "jpeg", dicom, 640, 480, false},
        {"jpeg labelled png", "png", jpeg, 8, 6, false},
        {"png labelled jpg", "jpg", png, 8, 6, false},
        {"declares 20000 x 20000", "png", huge, 20000, 20000, false},
        {"more pixels than the frame", "png", png, 8, 5, false},
        {"cut short", "png", png.substr(0, 60), 8, 6, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RGBFrame f = frameOf<RGBFrame>(c.w, c.h, 0, c.format);
        f.data = c.data;
        cv::Mat out;
        EXPECT_EQ(decodeRgbFrameToBgrMat(f, out), c.ok);
        // A rejected frame must leave the output empty, so that a caller cannot show a partly
        // decoded picture.
        EXPECT_EQ(out.empty(), !c.ok);
        if (c.ok) {
            EXPECT_EQ(out.size(), cv::Size(8, 6));
        }
    }
}

// The labels stand for records of 12, 16 and 32 bytes. 96 is a multiple of all three, so there the
// label decides. When the payload is no multiple of the label's size, or the label says nothing,
// the largest fitting size wins: 48 gives 16, 36 gives 12, and 13 gives 0 for undecodable.
TEST(FrameDecoding, ResultCloudRecordsFollowTheLabelWhenThePayloadFitsIt) {
    struct Case {
        const char *format;
        std::size_t bytes;
        int record;
    } cases[] = {
        {"", 96, 32},   {"", 48, 16},         {"", 36, 12},        {"", 13, 0},         {"xyz", 96, 12},
        {"XYZ", 96, 12}, {"xyzrgb", 96, 16},  {"xyz_rgb32", 96, 32}, {"xyz_rgb32", 48, 16}, {"xyzrgb", 36, 12},
        {"other", 96, 32},
    };
    for (const auto &c : cases) {
        PointCloudFrame f;
        f.format = c.format;
        f.data.assign(c.bytes, 0);
        EXPECT_EQ(resultCloudRecordSize(f), c.record) << c.format << " " << c.bytes;
    }
}

TEST(FrameDecoding, ResultCloudColoursSamplingAndSkippedRecords) {
    PointCloudFrame f;
    const auto add16 = [&](float x, float y, float z, std::uint32_t rgb) {
        // A 16-byte record is three floats followed by the colour packed as 0x00RRGGBB. The frame
        // gets no label, and its three records make 48 bytes, which resolve to 16-byte records by
        // size.
        char rec[16] = {};
        const float p[3] = {x, y, z};
        std::memcpy(rec, p, 12);
        std::memcpy(rec + 12, &rgb, 4);
        f.data.append(rec, 16);
    };
    add16(1, 2, 3, 0x112233);
    add16(NAN, 0, 0, 0);
    add16(0, 0, 0, 0x00ff00);
    // A limit of 0 means no thinning, so a missing point can only be due to its coordinates.
    auto cloud = decodeResultCloud(f, 0);
    ASSERT_TRUE(cloud);
    ASSERT_EQ(cloud->size(), 2u); // the non-finite record is skipped, the origin is kept
    EXPECT_EQ(cloud->points[0].r, 0x11);
    EXPECT_EQ(cloud->points[0].g, 0x22);
    EXPECT_EQ(cloud->points[0].b, 0x33);
    EXPECT_EQ(cloud->height, 1u);

    PointCloudFrame many;
    many.format = "xyz";
    for (int i = 0; i < 2 * 5 + 1; ++i) {
        const float p[3] = {float(i), 0, 1};
        many.data.append(reinterpret_cast<const char *>(p), 12);
    }
    // 11 records for a limit of 5 round up to a step of 3. A step of 2 would keep records 0, 2, 4,
    // 6, 8 and 10, one more than allowed.
    cloud = decodeResultCloud(many, 5);
    ASSERT_TRUE(cloud);
    ASSERT_EQ(cloud->size(), 4u); // k = 3: records 0, 3, 6, 9
    EXPECT_EQ(cloud->points[3].x, 9.0f);
    // Records of 12 bytes have no colour, so the points get a fixed orange.
    EXPECT_EQ(cloud->points[0].r, 255);
    EXPECT_EQ(cloud->points[0].g, 180);
    EXPECT_EQ(cloud->points[0].b, 40);
    // An empty frame gives a null pointer, not an empty cloud, so callers have to test the pointer
    // first.
    EXPECT_FALSE(decodeResultCloud(PointCloudFrame{}, 5));
}

TEST(FrameDecoding, UndistortionMatchesOpenCv) {
    // The order is OpenCV's k1, k2, p1, p2, k3. The second model leaves out k3, so both accepted
    // lengths are covered.
    const std::vector<std::vector<float>> models = {
        {-0.12f, 0.05f, 0.001f, -0.0015f, 0.01f}, {0.08f, -0.02f, -0.0008f, 0.0005f}};
    const cv::Matx33d k(600, 0, 320, 0, 600, 240, 0, 0, 1);
    for (const auto &dist : models) {
        std::vector<cv::Point2f> pixels;
        for (int v = 0; v < 480; v += 60)
            for (int u = 0; u < 640; u += 80) pixels.emplace_back(float(u), float(v));
        std::vector<cv::Point2f> expected;
        // Without a rectification or projection matrix the result stays in normalised coordinates,
        // as ours does. COUNT alone makes OpenCV run its 100 iterations instead of stopping at a
        // tolerance.
        cv::undistortPoints(pixels, expected, k, std::vector<double>(dist.begin(), dist.end()), cv::noArray(),
                            cv::noArray(), cv::TermCriteria(cv::TermCriteria::COUNT, 100, 0));
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            // Same normalisation as the matrix k above. At a focal length of 600 the tolerance of
            // 2e-4 is 0.12 of a pixel.
            float x = (pixels[i].x - 320.0f) / 600.0f, y = (pixels[i].y - 240.0f) / 600.0f;
            undistortNormalizedPoint(x, y, dist);
            // Five fixed iterations against OpenCV's converged answer: close at every pixel, corners included.
            EXPECT_NEAR(x, expected[i].x, 2e-4) << i;
            EXPECT_NEAR(y, expected[i].y, 2e-4) << i;
        }
    }
    float x = 0.3f, y = -0.2f;
    undistortNormalizedPoint(x, y, {0.5f, 0.5f});
    EXPECT_EQ(x, 0.3f); // fewer than four coefficients: unchanged
    EXPECT_EQ(y, -0.2f);
}

TEST(FrameDecoding, OrganisedCloudKeepsGridAndColoursFromResizedImage) {
    std::vector<std::uint16_t> values(4 * 2, 1000);
    // Zero stands for no measurement. The pixel still keeps its slot in the cloud, so row * width
    // + column goes on finding the point of a pixel.
    values[1] = 0;
    DepthFrame depth = depth16(4, 2, values);
    depth.intr.fx = depth.intr.fy = 500.0f;
    depth.intr.cx = 1.5f;
    depth.intr.cy = 0.5f;
    RGBFrame rgb = frameOf<RGBFrame>(2, 1, 0, "bgr8");
    rgb.data = std::string("\x0a\x14\x1e\x0a\x14\x1e", 6); // half the size, one colour: resizing keeps it

    auto cloud = depthFrameToColorCloud(depth, rgb, true, true);
    ASSERT_TRUE(cloud);
    EXPECT_EQ(cloud->width, 4u);
    EXPECT_EQ(cloud->height, 2u);
    EXPECT_FALSE(cloud->is_dense);
    const auto &p = cloud->points[0];
    EXPECT_FLOAT_EQ(p.z, 1000.0f);
    // Worked out: 1000 * (0 - 1.5) / 500 = -3, in the same unit as the depth sample.
    EXPECT_FLOAT_EQ(p.x, 1000.0f * (0.0f - 1.5f) / 500.0f);
    EXPECT_EQ(p.r, 30);
    EXPECT_EQ(p.b, 10);
    EXPECT_EQ(cloud->points[1].z, 0.0f); // no measurement: origin, black
    EXPECT_EQ(cloud->points[1].r, 0);
    EXPECT_EQ(cloud->points[1].a, 255);

    cloud = depthFrameToColorCloud(depth, rgb, true, false);
    ASSERT_TRUE(cloud);
    EXPECT_EQ(cloud->points[0].r, 255); // white without colouring
    // Back-projection divides by the focal length, so zero must give a null cloud and not infinite
    // coordinates.
    depth.intr.fx = 0;
    EXPECT_FALSE(depthFrameToColorCloud(depth, rgb, false, false));
}

TEST(FrameDecoding, RandomFramesNeverCrash) {
    // The fixed seed makes a crashing frame come back on the next run.
    std::mt19937 rng(7);
    const char *formats[] = {"", "depth16", "32fc1", "bgr8", "rgba8", "png", "jpg", "mono8", "xyz", "xyz_rgb32"};
    for (int i = 0; i < 300; ++i) {
        // Sizes run from -3 to 36, so negative and zero dimensions occur. The largest picture
        // takes 36 * 36 * 4 = 5184 bytes, and payloads of 0 to 5999 bytes fall on both sides of
        // what a header needs.
        const int w = int(rng() % 40) - 3, h = int(rng() % 40) - 3;
        const std::size_t bytes = rng() % 6000;
        const char *format = formats[rng() % 10];
        std::string data(bytes, '\0');
        for (auto &b : data) b = char(rng());
        DepthFrame depth = frameOf<DepthFrame>(w, h, 0, format);
        depth.data = data;
        depth.intr.dist.assign(rng() % 7, 0.01f);
        RGBFrame rgb = frameOf<RGBFrame>(w + 1, h, 0, format);
        rgb.data = data;
        PointCloudFrame cloud;
        cloud.data = data;
        cloud.format = format;
        depthFrameToColorCloud(depth, rgb, true, true);
        // Clicks from -10 to 49 land outside the picture as well, and the view size may be 0.
        // Return values are ignored here: getting to the end is the whole test.
        backProjectDepthFrame(depth, int(rng() % 60) - 10, int(rng() % 60) - 10, int(rng() % 50), int(rng() % 50));
        decodeRgbFrameToImage(rgb);
        decodeResultCloud(cloud, rng() % 100);
    }
    SUCCEED();
}

TEST(FrameDecoding, BackProjectionScalesClampsAndNamesTheUnit) {
    std::vector<std::uint16_t> values(8 * 4);
    // Distinct samples let z reveal which pixel was read.
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = std::uint16_t(1000 + i);
    DepthFrame depth = depth16(8, 4, values);
    depth.depth_scale = 0.001f;

    // A view size of 0 x 0 means the position is already in depth pixels. z stays the raw sample,
    // 1000 + 2 * 8 + 3 = 1019; the scale of 0.001 is not multiplied in.
    DepthPick pick = backProjectDepthFrame(depth, 3, 2, 0, 0);
    EXPECT_TRUE(pick.imageValid && pick.pointValid);
    EXPECT_EQ(pick.column, 3);
    EXPECT_EQ(pick.row, 2);
    EXPECT_FLOAT_EQ(pick.z, float(1000 + 2 * 8 + 3));
    EXPECT_EQ(pick.unit, "mm");

    // The view is 16 x 8 for a picture of 8 x 4: 6 * 8 / 16 = 3 and 4 * 4 / 8 = 2.
    pick = backProjectDepthFrame(depth, 6, 4, 16, 8); // view twice the depth size
    EXPECT_EQ(pick.column, 3);
    EXPECT_EQ(pick.row, 2);
    // Positions outside are pulled to the nearest edge, here column 0 and row 3, and not refused.
    pick = backProjectDepthFrame(depth, -5, 10, 0, 0);
    EXPECT_EQ(pick.column, 0);
    EXPECT_EQ(pick.row, 3);

    DepthFrame metres = frameOf<DepthFrame>(2, 2, 16, "32fc1", 0);
    const float one = 1.5f;
    std::memcpy(&metres.data[0], &one, 4);
    metres.depth_scale = 0.5f;
    pick = backProjectDepthFrame(metres, 0, 0, 0, 0);
    EXPECT_EQ(pick.unit, "m");
    EXPECT_TRUE(pick.pointValid);
    metres.intr.fy = 0;
    EXPECT_FALSE(backProjectDepthFrame(metres, 0, 0, 0, 0).imageValid);
}

TEST(FrameDecoding, MarkerAndPixelGrid) {
    // Radius 0 collapses the ball onto its centre. The 540 points are three shells of 180, which
    // is why index 180 below opens the middle shell, at 0.75 of the radius.
    auto marker = makeMarkerBallCloud(1, 2, 3, 0, 255, 0, 200);
    ASSERT_EQ(marker->size(), 540u);
    for (const auto &p : marker->points) EXPECT_TRUE(p.x == 1 && p.y == 2 && p.z == 3);
    marker = makeMarkerBallCloud(0, 0, 0, 10, 1, 2, 3);
    EXPECT_NEAR(marker->points[539].z, -10.0f, 1e-4); // the last point is the outer shell's lower pole
    EXPECT_NEAR(marker->points[180].z, 7.5f, 1e-5);   // upper pole of the middle shell
    const auto grid = pixelGridForSize(3, 2);
    ASSERT_EQ(grid->size(), 6u);
    EXPECT_EQ((*grid)[5].x, 2.0f);
    EXPECT_EQ((*grid)[5].y, 1.0f);
    EXPECT_EQ(pixelGridForSize(3, 2), grid); // shared while kept
    // Asks for as many new sizes as the cache holds. The local grid keeps the old one alive, so a
    // rebuilt grid cannot turn up at the same address and pass for it.
    for (int i = 0; i < kPixelGridCacheSizes; ++i) pixelGridForSize(10 + i, 10);
    EXPECT_NE(pixelGridForSize(3, 2), grid); // pushed out by newer sizes
}
