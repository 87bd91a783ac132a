/*
 * Checks the way from an organised cloud to point and colour images, from there to a Qt image, and
 * from an image to a PNG file. Clouds with a recognisable value at each index show that pixels
 * land in the right row, column and channel. The refusal cases check two things together: the
 * function reports failure, and whatever the caller had before, images or file, is left as it was.
 */
#include "handeye/HandEyeImages.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

using namespace rq6handeye;

namespace {

// Builds a cloud whose points tell their own index: x is the index, y the column and z the negated
// row. In a cloud 12 wide, point 25 is (25, 1, -2) with red 25 and blue 230, so swapped axes or
// channels show up.
tarNel::ColorCloudPtr organisedCloud(std::uint32_t width, std::uint32_t height) {
    auto cloud = std::make_shared<tarNel::ColorCloud>(width, height);
    for (std::uint32_t i = 0; i < width * height; ++i) {
        auto &p = cloud->points[i];
        p.x = float(i);
        p.y = float(i % width);
        p.z = -float(i / width);
        p.r = static_cast<std::uint8_t>(i % 256);
        p.g = 7;
        p.b = static_cast<std::uint8_t>(255 - i % 256);
    }
    return cloud;
}

} // namespace

TEST(HandEyeImages, OrganisedCloudBecomesPointAndColourImages) {
    auto cloud = organisedCloud(12, 10);
    cv::Mat points, colours;
    ASSERT_TRUE(cloudToImages(cloud, points, colours));
    ASSERT_EQ(points.type(), CV_32FC3);
    ASSERT_EQ(colours.type(), CV_8UC3);
    ASSERT_EQ(points.size(), cv::Size(12, 10));
    for (int i = 0; i < 120; ++i) {
        const auto &p = cloud->points[static_cast<std::size_t>(i)];
        EXPECT_EQ(points.at<cv::Vec3f>(i / 12, i % 12), cv::Vec3f(p.x, p.y, p.z));
        // The colour image is in OpenCV's blue, green, red order, the reverse of the order in
        // which the point's channels are usually named.
        EXPECT_EQ(colours.at<cv::Vec3b>(i / 12, i % 12), cv::Vec3b(p.b, p.g, p.r));
    }
}

TEST(HandEyeImages, RefusedCloudsLeaveTheImagesAlone) {
    // Filled beforehand with known values and a size that no case has, so any write during a
    // refusal would be noticed.
    cv::Mat points(3, 3, CV_32FC3, cv::Scalar(1, 2, 3)), colours(3, 3, CV_8UC3, cv::Scalar(4, 5, 6));
    auto shortOfPoints = organisedCloud(12, 10);
    shortOfPoints->points.resize(100); // fewer points than width × height
    auto extraPoints = organisedCloud(12, 10);
    // Resizing the points vector alone leaves width and height at 12 by 10, which is why the
    // expected text names that size although the count is wrong.
    extraPoints->points.resize(130);
    const struct {
        const char *name;
        tarNel::ColorCloudPtr cloud;
        const char *stderrText;
    } cases[] = {
        {"null", nullptr, "Invalid cloud size! null\n"},
        {"narrow", organisedCloud(9, 100), "Invalid cloud size! 9x100\n"},
        {"low", organisedCloud(100, 9), "Invalid cloud size! 100x9\n"},
        {"unorganised", organisedCloud(9, 1), "Invalid cloud size! 9x1\n"},
        {"fewer points than its size", shortOfPoints, "Invalid cloud size! 12x10\n"},
        {"more points than its size", extraPoints, "Invalid cloud size! 12x10\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(cloudToImages(c.cloud, points, colours));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.stderrText);
        EXPECT_EQ(points.size(), cv::Size(3, 3));
        EXPECT_EQ(points.at<cv::Vec3f>(1, 1), cv::Vec3f(1, 2, 3));
        EXPECT_EQ(colours.at<cv::Vec3b>(2, 2), cv::Vec3b(4, 5, 6));
    }
}

TEST(HandEyeImages, MatToQImageShowsColourAndGreyOnly) {
    cv::Mat bgr(2, 3, CV_8UC3, cv::Scalar(10, 20, 30));
    const QImage colour = matToQImage(bgr);
    ASSERT_EQ(colour.format(), QImage::Format_ARGB32);
    ASSERT_EQ(colour.size(), QSize(3, 2));
    // The last pixel of the 3 by 2 image. Blue 10, green 20, red 30 must come out as red 30, green
    // 20, blue 10 with full opacity.
    EXPECT_EQ(colour.pixel(2, 1), qRgba(30, 20, 10, 255));

    cv::Mat grey(2, 3, CV_8UC1, cv::Scalar(77));
    const QImage g = matToQImage(grey);
    ASSERT_FALSE(g.isNull());
    EXPECT_EQ(g.pixel(0, 0), qRgba(77, 77, 77, 255));
    EXPECT_TRUE(g.allGray());

    // This complaint goes to standard output, unlike the one from cloudToImages(), which goes to
    // standard error.
    testing::internal::CaptureStdout();
    EXPECT_TRUE(matToQImage(cv::Mat(2, 3, CV_32FC1, cv::Scalar(0.5))).isNull());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Un-spported Image Type.\n");
}

TEST(HandEyeImages, PngReplacesTheFileWithTheSamePixels) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("marked.png"));
    cv::Mat image(30, 40, CV_8UC3);
    // The upper bound is exclusive, so 256 lets the values reach 255.
    cv::randu(image, cv::Scalar::all(0), cv::Scalar::all(256));

    ASSERT_TRUE(writePngReplacing(path, image));
    // Read unchanged so that the decoder converts neither depth nor channels; a maximum difference
    // of 0 then means that each value survived.
    const cv::Mat back = cv::imread(QFile::encodeName(path).toStdString(), cv::IMREAD_UNCHANGED);
    ASSERT_EQ(back.type(), image.type());
    EXPECT_EQ(cv::norm(back, image, cv::NORM_INF), 0.0);

    // Nothing to encode: refused, and the last image stays.
    EXPECT_FALSE(writePngReplacing(path, cv::Mat()));
    EXPECT_EQ(cv::norm(cv::imread(QFile::encodeName(path).toStdString(), cv::IMREAD_UNCHANGED), image, cv::NORM_INF),
              0.0);
    // No folder to write into: refused without throwing.
    EXPECT_FALSE(writePngReplacing(dir.filePath(QStringLiteral("missing/marked.png")), image));
}
