#include "calib/Codes.h"
#include "outside/ImageCodecs.h"

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

bool mapped(const char *library) {
    std::ifstream maps("/proc/self/maps");
    std::stringstream text;
    text << maps.rdbuf();
    return text.str().find(library) != std::string::npos;
}

} // namespace

// This program links the two libraries and the image layer but not the codec library: a process that codes no image
// must not pay for loading it, and the first image must still be coded as OpenCV codes it. Every test program and
// the window start this way, about 1,700 times in a test run.
TEST(ImageCodecs, LoadedAtTheFirstImageAndCodedAsOpenCvCodesIt) {
    // A call into Trivance keeps both libraries among the program's own (Dorasel comes with it).
    ASSERT_FALSE(trivance::needTwoCamerasText(1).empty());
    ASSERT_TRUE(mapped("libTrivance") && mapped("libDorasel"));
    ASSERT_FALSE(mapped("libopencv_imgcodecs")) << "the codec library was loaded before any image was coded";
    // Nor does PCL's I/O library come with them: it brings VTK and some fifty libraries more.
    EXPECT_FALSE(mapped("libpcl_io")) << "a library links PCL's I/O library again";

    cv::Mat image(5, 7, CV_16UC3);
    for (int r = 0; r < image.rows; ++r)
        for (int c = 0; c < image.cols; ++c)
            image.at<cv::Vec3w>(r, c) = cv::Vec3w(ushort(r * 1000 + c), ushort(65535 - c), ushort(r));
    std::vector<uchar> png;
    ASSERT_TRUE(rq6outside::encodeImage(".png", image, png));
    EXPECT_TRUE(rq6outside::imageCodecsProblem().empty()) << rq6outside::imageCodecsProblem();
    EXPECT_TRUE(mapped("libopencv_imgcodecs"));

    const cv::Mat back =
        rq6outside::decodeImageBytes(cv::Mat(1, int(png.size()), CV_8UC1, png.data()), cv::IMREAD_UNCHANGED);
    ASSERT_EQ(back.type(), image.type());
    ASSERT_EQ(back.size(), image.size());
    EXPECT_EQ(cv::norm(back, image, cv::NORM_INF), 0.0);

    std::vector<uchar> jpeg;
    ASSERT_TRUE(rq6outside::encodeImage(".jpg", cv::Mat(8, 8, CV_8UC3, cv::Scalar(10, 20, 30)), jpeg));
    EXPECT_EQ(rq6outside::decodeImageBytes(cv::Mat(1, int(jpeg.size()), CV_8UC1, jpeg.data()), cv::IMREAD_COLOR).size(),
              cv::Size(8, 8));
}
