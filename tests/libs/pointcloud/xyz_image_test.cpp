// Xyz images: files with their stamp and colour companion, the readers, the conversion and the depth view.
#include <regex>
#include <string>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include "TempDir.h"
#include "pointcloud/XyzImage.h"

using testfs::TempDir;

namespace {

const std::regex kStamp(R"(\d{4}-\d\d-\d\d/\d\d-\d\d-\d\d\.\d{3})");

// A 4 x 3 xyz image; pixels 0 to 3 hold the stamp once saved, so the values under test sit after them.
cv::Mat sampleImage() {
    cv::Mat xyz(3, 4, CV_32FC3, cv::Scalar(0, 0, 0));
    xyz.at<cv::Vec3f>(1, 1) = cv::Vec3f(1.26f, -3.5f, 1000.04f); // pixel 5
    xyz.at<cv::Vec3f>(1, 2) = cv::Vec3f(-3276.8f, 3276.7f, 4000.f);
    xyz.at<cv::Vec3f>(2, 3) = cv::Vec3f(0.f, 0.f, 6553.5f);
    return xyz;
}

// A file written without a stamp: three 16-bit samples per pixel as they are stored.
std::string writeRaw(const TempDir &dir, const std::string &name, const cv::Mat &samples) {
    const std::string path = dir.file(name);
    EXPECT_TRUE(cv::imwrite(path, samples));
    return path;
}

cv::Mat rawWithZ(int rows, int cols, const std::vector<std::uint16_t> &z) {
    cv::Mat raw(rows, cols, CV_16UC3, cv::Scalar(0, 0, 0));
    for (std::size_t i = 0; i < z.size(); ++i) raw.at<cv::Vec3w>(static_cast<int>(i))[2] = z[i];
    return raw;
}

void expectNear(const cv::Vec3f &a, const cv::Vec3f &b) {
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(a[k], b[k], 1e-3f) << k;
}

} // namespace

TEST(XyzImage, SavedSamplesAreTenthsWithTheStampInFront) {
    TempDir dir;
    const std::string path = dir.file("cloud.png");
    ASSERT_EQ(tarNel::saveImageCloud(sampleImage(), path), 1);

    const cv::Mat raw = cv::imread(path, cv::IMREAD_UNCHANGED);
    ASSERT_EQ(raw.type(), CV_16UC3);
    EXPECT_EQ(raw.at<cv::Vec3w>(1, 1), cv::Vec3w(12, 0xFFDD, 10000));
    EXPECT_EQ(raw.at<cv::Vec3w>(1, 2), cv::Vec3w(0x8000, 32767, 40000));
    EXPECT_EQ(raw.at<cv::Vec3w>(2, 3), cv::Vec3w(0, 0, 65535));
    const std::string stamp(reinterpret_cast<const char *>(raw.data), 23);
    EXPECT_TRUE(std::regex_match(stamp, kStamp)) << stamp;

    testing::internal::CaptureStdout();
    EXPECT_EQ(tarNel::saveImageCloud(cv::Mat(2, 2, CV_32FC1), dir.file("wrong.png")), -1);
    EXPECT_EQ(tarNel::saveImageCloud(sampleImage(), dir.file("missing/cloud.png")), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Invalid xyz image type!\n");
}

TEST(XyzImage, EveryReaderGetsTheValuesBackIncludingLargeZ) {
    TempDir dir;
    const std::string path = dir.file("cloud.png");
    ASSERT_EQ(tarNel::saveImageCloud(sampleImage(), path), 1);

    cv::Mat xyz;
    testing::internal::CaptureStdout();
    ASSERT_EQ(tarNel::loadImageCloud(path, xyz), 0);
    const std::string line = testing::internal::GetCapturedStdout();
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, std::regex("> Image loaded 4_3\\. ts=(.{23})\\n"))) << line;
    EXPECT_TRUE(std::regex_match(m[1].str(), kStamp));
    ASSERT_EQ(xyz.type(), CV_32FC3);
    expectNear(xyz.at<cv::Vec3f>(1, 1), {1.2f, -3.5f, 1000.f});
    expectNear(xyz.at<cv::Vec3f>(1, 2), {-3276.8f, 3276.7f, 4000.f});
    expectNear(xyz.at<cv::Vec3f>(2, 3), {0.f, 0.f, 6553.5f});

    tarNel::XyzCloud plain;
    ASSERT_EQ(tarNel::loadImageCloud(path, plain), 0);
    ASSERT_EQ(plain.size(), 12u);
    EXPECT_EQ(plain.width, 4u);
    EXPECT_EQ(plain.height, 3u);
    EXPECT_TRUE(plain.is_dense);
    // z is unsigned in every reader: 4000 and 6553.5 come back as they were written.
    expectNear(cv::Vec3f(plain[5].x, plain[5].y, plain[5].z), {1.2f, -3.5f, 1000.f});
    expectNear(cv::Vec3f(plain[6].x, plain[6].y, plain[6].z), {-3276.8f, 3276.7f, 4000.f});
    EXPECT_NEAR(plain[11].z, 6553.5f, 1e-3f);
    EXPECT_EQ(plain[11].data[3], 1.f);

    tarNel::ColorCloud coloured;
    testing::internal::CaptureStdout();
    ASSERT_EQ(tarNel::loadImageCloud(path, coloured), 0);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(coloured.size(), 12u);
    EXPECT_EQ(coloured.header.frame_id, m[1].str());
    expectNear(cv::Vec3f(coloured[6].x, coloured[6].y, coloured[6].z), {-3276.8f, 3276.7f, 4000.f});
}

TEST(XyzImage, ColouredReaderTakesTheCompanionOrColoursByDepth) {
    TempDir dir;
    const cv::Mat raw = rawWithZ(2, 3, {0, 5000, 8000, 40000, 5000, 5000});
    const std::string path = writeRaw(dir, "scan.png", raw);

    // Without a stamp or a companion the points are coloured along the range of the non-zero z.
    tarNel::ColorCloud cloud;
    testing::internal::CaptureStdout();
    ASSERT_EQ(tarNel::loadImageCloud(path, cloud), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Image loaded 3_2\nloading min-max: 500, 4000\n");
    ASSERT_EQ(cloud.size(), 6u);
    EXPECT_EQ(cloud.width, 3u);
    EXPECT_EQ(cloud.height, 2u);
    EXPECT_TRUE(cloud.header.frame_id.empty());
    const auto colour = [&](int i) { return cv::Vec3b(cloud[i].r, cloud[i].g, cloud[i].b); };
    EXPECT_EQ(colour(0), cv::Vec3b(2, 2, 2));     // z 0 lies below the range
    EXPECT_EQ(colour(1), cv::Vec3b(255, 0, 10));  // the nearest z
    EXPECT_EQ(colour(3), cv::Vec3b(10, 0, 255));  // the farthest z
    EXPECT_EQ(colour(2), cv::Vec3b(211, 43, 10)); // l = 300 / 3500
    EXPECT_NEAR(cloud[3].z, 4000.f, 1e-3f);

    struct Range {
        std::vector<std::uint16_t> z;
        std::string line;
    };
    const Range ranges[] = {
        {{5000, 8000, 6000}, "loading min-max: 500, 1200\n"},
        {{12500, 12500}, "loading min-max: 1250, 1450\n"},
        {{0, 0}, "loading min-max: 1300, 1500\n"},
    };
    for (const Range &r : ranges) {
        const std::string p = writeRaw(dir, "range.png", rawWithZ(1, 3, r.z));
        testing::internal::CaptureStdout();
        ASSERT_EQ(tarNel::loadImageCloud(p, cloud), 0);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "Image loaded 3_1\n" + r.line);
    }

    // A grey companion of the same size colours every point with its value.
    ASSERT_TRUE(cv::imwrite(dir.file("scan.jpg"), cv::Mat(2, 3, CV_8UC1, cv::Scalar(77))));
    testing::internal::CaptureStdout();
    ASSERT_EQ(tarNel::loadImageCloud(path, cloud), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Image loaded 3_2\n");
    ASSERT_EQ(cloud.size(), 6u);
    for (const auto &p : cloud.points) {
        EXPECT_NEAR(p.r, 77, 1);
        EXPECT_EQ(p.r, p.g);
        EXPECT_EQ(p.r, p.b);
    }
    EXPECT_NEAR(cloud[3].z, 4000.f, 1e-3f);

    // A colour companion: channels 2, 1, 0 are red, green and blue (JPEG may move a value by one or two).
    ASSERT_TRUE(cv::imwrite(dir.file("scan.jpg"), cv::Mat(2, 3, CV_8UC3, cv::Scalar(30, 90, 200))));
    testing::internal::CaptureStdout();
    ASSERT_EQ(tarNel::loadImageCloud(path, cloud), 0);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(cloud.size(), 6u);
    EXPECT_NEAR(cloud[4].r, 200, 2);
    EXPECT_NEAR(cloud[4].g, 90, 2);
    EXPECT_NEAR(cloud[4].b, 30, 2);
    EXPECT_EQ(cloud[4].a, 255);
}

TEST(XyzImage, UnreadableOrUnsupportedFiles) {
    TempDir dir;
    const std::string eight_bit = dir.file("grey.png");
    ASSERT_TRUE(cv::imwrite(eight_bit, cv::Mat(4, 4, CV_8UC3, cv::Scalar(1, 2, 3))));
    const std::string missing = dir.file("missing.png");

    cv::Mat xyz(1, 1, CV_8UC1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(tarNel::loadImageCloud(missing, xyz), -1);
    EXPECT_EQ(xyz.type(), CV_8UC1); // untouched
    EXPECT_EQ(tarNel::loadImageCloud(eight_bit, xyz), 0);
    EXPECT_TRUE(xyz.empty());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Not a valid png file: " + missing + "\nImage loaded 4_4\n");

    // The plain reader reads three 16-bit samples per pixel, so it refuses anything else.
    tarNel::XyzCloud plain;
    testing::internal::CaptureStdout();
    EXPECT_EQ(tarNel::loadImageCloud(eight_bit, plain), -1);
    EXPECT_EQ(tarNel::loadImageCloud(missing, plain), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Un-supported image cloud file: " + eight_bit + "\nUn-supported image cloud file: " + missing + "\n");

    // The coloured reader wants ".png" after at least two characters.
    ASSERT_TRUE(cv::imwrite(dir.file("a.png"), rawWithZ(1, 2, {1, 2})));
    tarNel::ColorCloud cloud;
    const testfs::WorkIn work(dir.path()); // "a.png" exists here, and is refused all the same
    for (const std::string &path : {std::string("a.png"), dir.file("cloud.tiff"), missing}) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(tarNel::loadImageCloud(path, cloud), -1) << path;
        EXPECT_NE(testing::internal::GetCapturedStderr().find("Not a valid png file: " + path + "\n"),
                  std::string::npos);
    }
    // An 8-bit file with a matching companion has no 16-bit samples to read: no points, no claimed size.
    ASSERT_TRUE(cv::imwrite(dir.file("grey.jpg"), cv::Mat(4, 4, CV_8UC3, cv::Scalar(9, 9, 9))));
    testing::internal::CaptureStdout();
    EXPECT_EQ(tarNel::loadImageCloud(eight_bit, cloud), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(cloud.size(), 0u);
    EXPECT_EQ(cloud.width * cloud.height, 0u);
}

TEST(XyzImage, ImagesTooSmallForAStampCarryNone) {
    TempDir dir;
    const std::string path = dir.file("tiny.png");
    cv::Mat xyz(1, 2, CV_32FC3, cv::Scalar(0.f, 0.f, 0.f));
    xyz.at<cv::Vec3f>(0, 0) = cv::Vec3f(5.0f, 0.f, 1.f); // x is stored as 50, the character '2'
    ASSERT_EQ(tarNel::saveImageCloud(xyz, path), 1);
    cv::Mat back;
    testing::internal::CaptureStdout();
    ASSERT_EQ(tarNel::loadImageCloud(path, back), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Image loaded 2_1\n");
    expectNear(back.at<cv::Vec3f>(0, 0), {5.f, 0.f, 1.f});
}

TEST(XyzImage, ConversionToACloudWithinBounds) {
    cv::Mat xyz(5, 5, CV_32FC3, cv::Scalar(1.f, 1.f, 1.f));
    xyz.at<cv::Vec3f>(2, 2) = cv::Vec3f(1.f, 2.f, 3000.f);
    const float bounds[6] = {0, 10, 0, 10, 0, 5000};
    tarNel::ColorCloud cloud;
    cloud.push_back(pcl::PointXYZRGB(9, 9, 9, 1, 1, 1));
    EXPECT_EQ(tarNel::convertXyzToCloud(xyz, bounds, cloud, 2), 1); // a margin of one step: only (2, 2)
    ASSERT_EQ(cloud.size(), 1u);
    EXPECT_EQ(cloud.width, 1u);
    EXPECT_EQ(cloud.height, 1u);
    EXPECT_EQ(cv::Vec3b(cloud[0].r, cloud[0].g, cloud[0].b), cv::Vec3b(200, 255, 200)); // green min(300, 255)
    EXPECT_EQ(cloud[0].z, 3000.f);

    EXPECT_EQ(tarNel::convertXyzToCloud(xyz, bounds, cloud, 1), 9);
    EXPECT_EQ(cloud[0].g, 0);                       // z 1 / 10 truncates to 0
    const float tight[6] = {1, 10, 0, 10, 0, 5000}; // x = 1 is on the bound, so outside
    EXPECT_EQ(tarNel::convertXyzToCloud(xyz, tight, cloud, 1), 0);
    EXPECT_EQ(cloud.width, 0u);

    EXPECT_EQ(tarNel::convertXyzToCloud(xyz, bounds, cloud, 0), -1); // would never advance
    testing::internal::CaptureStderr();
    EXPECT_EQ(tarNel::convertXyzToCloud(cv::Mat(5, 5, CV_16UC3), bounds, cloud, 1), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Invalid xyz type! type=" + std::to_string(CV_16UC3) + "\n");
}

TEST(XyzImage, DepthView) {
    auto cloud = std::make_shared<tarNel::XyzCloud>(640, 480, pcl::PointXYZ(0, 0, 1.f));
    cloud->at(2, 0).z = 3.f; // column 2, row 0: pixel (0, 1) with step 2
    const cv::Mat view = tarNel::cloud2depthVis(cloud, 2);
    ASSERT_EQ(view.type(), CV_8UC3);
    EXPECT_EQ(view.rows, 240);
    EXPECT_EQ(view.cols, 320);
    EXPECT_EQ(view.at<cv::Vec3b>(0, 0), cv::Vec3b(100, 100, 100));
    EXPECT_EQ(view.at<cv::Vec3b>(0, 1), cv::Vec3b(44, 44, 44)); // 300 wraps to 44

    EXPECT_TRUE(tarNel::cloud2depthVis(cloud, 0).empty());
    auto short_cloud = std::make_shared<tarNel::XyzCloud>(4, 4, pcl::PointXYZ(0, 0, 1.f));
    short_cloud->points.resize(10); // claims 16 points, holds 10
    EXPECT_THROW(tarNel::cloud2depthVis(short_cloud, 1), std::out_of_range);
}

namespace {

std::string bytesOf(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out += static_cast<char>(v);
    return out;
}

// A PNG signature and header chunk claiming the given size; no image data follows.
std::string pngHeader(uint32_t width, uint32_t height) {
    std::string out = bytesOf({0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13}) + "IHDR";
    for (uint32_t v : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>(v >> shift & 0xff);
    return out + bytesOf({16, 2, 0, 0, 0, 0, 0, 0, 0});
}

void writeBytes(const std::string &path, const std::string &bytes) {
    std::FILE *f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

} // namespace

// Only the formats the readers expect reach a decoder, and only within a depth camera's size.
TEST(XyzImage, OnlyExpectedFormatsOfASaneSizeAreDecoded) {
    TempDir dir;
    std::string dicom(128, '\0');
    dicom += "DICM";
    dicom += std::string(64, '\x01');
    const struct {
        const char *name;
        std::string bytes;
    } cases[] = {
        {"medical.png", dicom},
        {"tiff.png", bytesOf({'I', 'I', 42, 0, 8, 0, 0, 0}) + std::string(32, '\0')},
        {"jpeg.png", bytesOf({0xFF, 0xD8, 0xFF, 0xE0}) + std::string(32, '\0')},
        {"huge.png", pngHeader(65535, 65535)},
        {"wide.png", pngHeader(4097, 4096)},
        {"truncated.png", pngHeader(4, 3)},
        {"empty.png", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(c.name);
        writeBytes(path, c.bytes);
        cv::Mat xyz;
        tarNel::XyzCloud plain;
        tarNel::ColorCloud coloured;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_EQ(tarNel::loadImageCloud(path, xyz), -1);
        EXPECT_EQ(tarNel::loadImageCloud(path, plain), -1);
        EXPECT_EQ(tarNel::loadImageCloud(path, coloured), -1);
        testing::internal::GetCapturedStdout();
        testing::internal::GetCapturedStderr();
    }

    // A colour companion in another format, or of another size, is not used: the points are coloured by depth.
    const std::string scan = writeRaw(dir, "scan.png", rawWithZ(1, 2, {1000, 1100}));
    for (const std::string &companion :
         {dicom, pngHeader(2, 1) + "x", bytesOf({0xFF, 0xD8, 0xFF, 0xC0, 0, 11, 8, 0xFF, 0xFF, 0xFF, 0xFF, 3})}) {
        writeBytes(dir.file("scan.jpg"), companion);
        tarNel::ColorCloud cloud;
        testing::internal::CaptureStdout();
        EXPECT_EQ(tarNel::loadImageCloud(scan, cloud), 0);
        EXPECT_NE(testing::internal::GetCapturedStdout().find("loading min-max: "), std::string::npos);
        EXPECT_EQ(cloud.size(), 2u);
    }
}
