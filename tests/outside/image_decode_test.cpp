/*
 * Makes small PNG and JPEG images in memory and holds the decoder to them: a buffer becomes an
 * image only when its content matches the format label, its declared size fits the limits and its
 * data is whole. The first test runs a table of good, mislabelled, oversized and damaged buffers
 * through decodeImage, where an empty matrix means refusal. The second asks for the detected
 * format, the declared size and the label lookup separately.
 */
#include "outside/ImageDecode.h"

#include <opencv2/imgcodecs.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace rq6outside;

namespace {

using Bytes = std::vector<unsigned char>;

Bytes encoded(const char *extension, int width, int height) {
    // cv::Mat takes rows before columns, so the height goes first here; swapping them would turn
    // the 6 x 4 image into 4 x 6.
    cv::Mat image(height, width, CV_8UC3, cv::Scalar(10, 200, 30));
    Bytes out;
    EXPECT_TRUE(cv::imencode(extension, image, out));
    return out;
}

// A PNG whose header chunk declares another size (its checksum no longer matches, which the decoder reports).
Bytes withDeclaredPngSize(Bytes png, std::uint32_t width, std::uint32_t height) {
    // A PNG starts with 8 signature bytes, then 4 of chunk length and 4 of chunk type, so the
    // width fills bytes 16 to 19 and the height 20 to 23, highest byte first. 20000 is 0x4E20 and
    // is written 00 00 4E 20. The buffer must hold at least 24 bytes.
    for (int i = 0; i < 4; ++i) {
        png[std::size_t(16 + i)] = static_cast<unsigned char>(width >> (24 - 8 * i));
        png[std::size_t(20 + i)] = static_cast<unsigned char>(height >> (24 - 8 * i));
    }
    return png;
}

} // namespace

TEST(ImageDecode, OnlyTheLabelledFormatWithinItsDeclaredSize) {
    const Bytes png = encoded(".png", 6, 4);
    const Bytes jpeg = encoded(".jpg", 6, 4);
    // 132 bytes with a DICOM preamble: another decoder would take them by content.
    Bytes dicom(132, 0);
    dicom[128] = 'D', dicom[129] = 'I', dicom[130] = 'C', dicom[131] = 'M';
    Bytes bmp = {'B', 'M'};
    bmp.resize(200, 0);
    // Forty bytes keep the signature and the whole 25-byte header chunk (33 together), so the
    // declared size is still readable and the refusal has to come from the missing pixel data.
    Bytes truncated(png.begin(), png.begin() + 40);
    // The pixel limit equals the 6 x 4 area, 24, so the accepted rows sit exactly on it, and the
    // row allowing 23 must be refused.
    const ImageLimits frame{8192, 8192, 6 * 4};
    struct Case {
        const char *name;
        Bytes bytes;
        ImageFormat format;
        ImageLimits limits;
        bool decodes;
    };
    const Case cases[] = {
        {"png as png", png, ImageFormat::Png, frame, true},
        {"jpeg as jpeg", jpeg, ImageFormat::Jpeg, frame, true},
        {"jpeg labelled png", jpeg, ImageFormat::Png, frame, false},
        {"png labelled jpeg", png, ImageFormat::Jpeg, frame, false},
        {"dicom labelled png", dicom, ImageFormat::Png, {}, false},
        {"bmp labelled jpeg", bmp, ImageFormat::Jpeg, {}, false},
        {"more pixels than the frame", png, ImageFormat::Png, {8192, 8192, 6 * 4 - 1}, false},
        {"wider than allowed", png, ImageFormat::Png, {5, 8192}, false},
        {"taller than allowed", jpeg, ImageFormat::Jpeg, {8192, 3}, false},
        {"declares 20000 x 20000", withDeclaredPngSize(png, 20000, 20000), ImageFormat::Png, {}, false},
        {"declares zero width", withDeclaredPngSize(png, 0, 4), ImageFormat::Png, {}, false},
        {"header lies about a smaller size", withDeclaredPngSize(png, 3, 2), ImageFormat::Png, {}, false},
        {"truncated png", truncated, ImageFormat::Png, {}, false},
        {"empty", Bytes{}, ImageFormat::Png, {}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const cv::Mat image = decodeImage(c.bytes.data(), c.bytes.size(), c.format, c.limits, cv::IMREAD_COLOR);
        EXPECT_EQ(!image.empty(), c.decodes);
        if (!image.empty()) {
            EXPECT_EQ(image.cols, 6);
            EXPECT_EQ(image.rows, 4);
            EXPECT_EQ(image.type(), CV_8UC3);
        }
    }
}

TEST(ImageDecode, HeadersAndLabels) {
    const Bytes png = encoded(".png", 7, 3);
    const Bytes jpeg = encoded(".jpg", 9, 5);
    EXPECT_EQ(imageFormatOf(png.data(), png.size()), ImageFormat::Png);
    EXPECT_EQ(imageFormatOf(jpeg.data(), jpeg.size()), ImageFormat::Jpeg);
    EXPECT_FALSE(imageFormatOf("GIF89a", 6).has_value());
    const auto p = declaredImageSize(png.data(), png.size(), ImageFormat::Png);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->width, 7u);
    EXPECT_EQ(p->height, 3u);
    const auto j = declaredImageSize(jpeg.data(), jpeg.size(), ImageFormat::Jpeg);
    ASSERT_TRUE(j);
    EXPECT_EQ(j->width, 9u);
    EXPECT_EQ(j->height, 5u);
    // A JPEG that ends before its frame header, and one whose segment length is zero.
    const unsigned char cut[] = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F'};
    // A JPEG segment length counts its own two bytes, so 2 is the least it can hold; a length of 0
    // gives a scan no valid next position, although an FF C0 marker follows.
    const unsigned char zero[] = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x00, 0xFF, 0xC0, 0, 8, 0, 4, 0, 6, 3};
    EXPECT_FALSE(declaredImageSize(cut, sizeof cut, ImageFormat::Jpeg).has_value());
    EXPECT_FALSE(declaredImageSize(zero, sizeof zero, ImageFormat::Jpeg).has_value());
    for (const char *label : {"png", "PNG", "jpg", "Jpeg"}) EXPECT_TRUE(imageFormatOfLabel(label)) << label;
    for (const char *label : {"", "bmp", "dcm", "png "}) EXPECT_FALSE(imageFormatOfLabel(label)) << label;
}
