#include "pointcloud/XyzImage.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <vector>
#include <iostream>

#include <boost/date_time/posix_time/posix_time.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <pcl/console/print.h>

#include "outside/FileWrite.h"
#include "outside/ImageCodecs.h"
#include "outside/ImageDecode.h"

namespace tarNel {

namespace {

constexpr std::size_t kStampLength = 23; // "%Y-%m-%d/%H-%M-%S.mmm"
constexpr double kTenth = 0.1;

// The low byte, or 16 bits, of a value truncated toward zero; values beyond any integer count as 0.
std::int64_t truncated(double v) {
    return std::isfinite(v) && std::fabs(v) < 9e18 ? static_cast<std::int64_t>(v) : 0;
}
std::uint8_t lowByte(double v) {
    return static_cast<std::uint8_t>(truncated(v) & 0xff);
}
std::uint16_t lowWord(double v) {
    return static_cast<std::uint16_t>(truncated(v) & 0xffff);
}

std::size_t byteCount(const cv::Mat &image) {
    return image.total() * image.elemSize();
}

// The stamp needs 23 bytes; a smaller image carries none.
bool hasStamp(const cv::Mat &image) {
    return byteCount(image) >= kStampLength && image.data[0] == '2';
}
std::string stampOf(const cv::Mat &image) {
    return std::string(reinterpret_cast<const char *>(image.data), kStampLength);
}

std::string currentStamp() {
    // One clock reading for both parts, so the milliseconds belong to the printed second.
    const boost::posix_time::ptime now = boost::posix_time::microsec_clock::local_time();
    const std::tm local = boost::posix_time::to_tm(now);
    char seconds[32];
    std::strftime(seconds, sizeof seconds, "%Y-%m-%d/%H-%M-%S", &local);
    const long millis = static_cast<long>(now.time_of_day().total_milliseconds() % 1000);
    char stamp[40];
    std::snprintf(stamp, sizeof stamp, "%s.%03ld", seconds, millis);
    return stamp;
}

// Xyz files are PNG and their colour companions JPEG (or PNG); nothing else reaches a decoder, so a file that
// claims some other format (medical imaging, say) never meets that format's decoder. A file that claims more
// pixels than any depth camera gives is not decoded either.
constexpr std::uint64_t kMaxPixels = 4096ull * 4096ull;
constexpr std::streamoff kMaxFileBytes = 512ll << 20;

// The image at `path` as cv::imread with the unchanged flag reads it, when it is an expected format within the
// pixel limit (and of the given size, when one is given); an empty image otherwise. Never throws.
cv::Mat decodeExpected(const std::string &path, bool jpeg_too, int rows = -1, int cols = -1) {
    try {
        std::ifstream in(path, std::ios::binary | std::ios::ate);
        const std::streamoff size = in ? static_cast<std::streamoff>(in.tellg()) : -1;
        if (size <= 0 || size > kMaxFileBytes) return cv::Mat();
        std::vector<uchar> bytes(static_cast<std::size_t>(size));
        in.seekg(0);
        if (!in.read(reinterpret_cast<char *>(bytes.data()), size)) return cv::Mat();
        // The format by its magic bytes, and the size its header declares, before any decoder sees the file.
        const auto format = rq6outside::imageFormatOf(bytes.data(), bytes.size());
        if (!format || (*format == rq6outside::ImageFormat::Jpeg && !jpeg_too)) return cv::Mat();
        const auto declared = rq6outside::declaredImageSize(bytes.data(), bytes.size(), *format);
        if (!declared) return cv::Mat();
        if (rows >= 0 && (declared->height != static_cast<std::uint64_t>(rows) ||
                          declared->width != static_cast<std::uint64_t>(cols)))
            return cv::Mat();
        rq6outside::ImageLimits limits;
        limits.maxWidth = limits.maxHeight = static_cast<std::uint32_t>(kMaxPixels);
        limits.maxPixels = kMaxPixels;
        return rq6outside::decodeImage(bytes.data(), bytes.size(), *format, limits, cv::IMREAD_UNCHANGED);
    } catch (const cv::Exception &) {
        return cv::Mat();
    } catch (const std::exception &) {
        return cv::Mat();
    }
}

bool readable(const cv::Mat &image) {
    return image.data && image.total() >= 1 && image.dims >= 1 && image.cols > 1;
}

float signedSample(std::uint16_t v) {
    return static_cast<float>(static_cast<std::int16_t>(v)) * static_cast<float>(kTenth);
}
float unsignedSample(std::uint16_t v) {
    return static_cast<float>(v) * static_cast<float>(kTenth);
}

struct ZRange {
    float min = 1300.f;
    float max = 1200.f;
};

// The file's 16-bit samples as an xyz image; empty unless the file is 16-bit three-channel.
cv::Mat decode(const cv::Mat &raw, ZRange &range) {
    if (raw.type() != CV_16UC3) return cv::Mat();
    cv::Mat xyz(raw.rows, raw.cols, CV_32FC3);
    for (int r = 0; r < raw.rows; ++r) {
        for (int c = 0; c < raw.cols; ++c) {
            const cv::Vec3w &s = raw.at<cv::Vec3w>(r, c);
            const float z = unsignedSample(s[2]);
            xyz.at<cv::Vec3f>(r, c) = cv::Vec3f(signedSample(s[0]), signedSample(s[1]), z);
            if (std::fabs(z) > 0.000001f) {
                range.min = std::min(range.min, z);
                range.max = std::max(range.max, z);
            }
        }
    }
    return xyz;
}

// Blue far below the range, through red, green and blue, to a dark blue beyond it.
void colourByDepth(pcl::PointXYZRGB &p, float z, const ZRange &range) {
    const float l = (z - range.min) / (range.max - range.min);
    if (l < 0.f) {
        p.r = p.g = p.b = 2;
    } else if (l > 1.f) {
        p.r = 22;
        p.g = 22;
        p.b = 155;
    } else if (l < 0.5f) {
        p.r = lowByte(255.f - 2.f * l * 255.f);
        p.g = lowByte(2.f * l * 255.f);
        p.b = 10;
    } else {
        p.r = 10;
        p.g = lowByte((1.0 - l) * 510.0);
        p.b = lowByte(l * 510.f - 255.f);
    }
}

// Every failure of OpenCV (or of memory) while reading is the readers' documented -1, never an exception.
template <typename Body> int guarded(Body body) {
    try {
        return body();
    } catch (const cv::Exception &) {
        return -1;
    } catch (const std::bad_alloc &) {
        return -1;
    }
}

} // namespace

int saveImageCloud(const cv::Mat &xyz, const std::string &path) {
    if (xyz.type() != CV_32FC3) {
        std::printf("Invalid xyz image type!\n");
        return -1;
    }
    cv::Mat raw(xyz.rows, xyz.cols, CV_16UC3);
    for (int r = 0; r < xyz.rows; ++r) {
        for (int c = 0; c < xyz.cols; ++c) {
            const cv::Vec3f &p = xyz.at<cv::Vec3f>(r, c);
            cv::Vec3w &s = raw.at<cv::Vec3w>(r, c);
            for (int k = 0; k < 3; ++k) s[k] = lowWord(p[k] * 10.0f);
        }
    }
    if (byteCount(raw) >= kStampLength) std::memcpy(raw.data, currentStamp().data(), kStampLength);
    // Encoded in memory and written whole, so a full disk leaves no cut image under the name.
    std::vector<uchar> encoded;
    const std::string extension = path.rfind('.') == std::string::npos ? std::string(".png") : path.substr(path.rfind('.'));
    try {
        if (!rq6outside::encodeImage(extension, raw, encoded)) return 0;
    } catch (const cv::Exception &) {
        return 0;
    }
    return rq6outside::writeFileWhole(path, std::string(encoded.begin(), encoded.end())) ? 1 : 0;
}

int loadImageCloud(const std::string &path, cv::Mat &xyz) {
    return guarded([&] {
        const cv::Mat raw = decodeExpected(path, false);
        if (!readable(raw)) {
            std::printf("Not a valid png file: %s\n", path.c_str());
            return -1;
        }
        if (hasStamp(raw))
            std::cout << "> Image loaded " << raw.cols << "_" << raw.rows << ". ts=" << stampOf(raw) << std::endl;
        else
            std::cout << "Image loaded " << raw.cols << "_" << raw.rows << std::endl;
        ZRange range;
        xyz = decode(raw, range);
        return 0;
    });
}

int loadImageCloud(const std::string &path, XyzCloud &cloud) {
    return guarded([&] {
        const cv::Mat raw = decodeExpected(path, false);
        // Anything but three 16-bit samples per pixel would be read past its end.
        if (!readable(raw) || raw.type() != CV_16UC3) {
            std::printf("Un-supported image cloud file: %s\n", path.c_str());
            return -1;
        }
        cloud.points.clear();
        cloud.points.reserve(raw.total());
        for (int r = 0; r < raw.rows; ++r) {
            for (int c = 0; c < raw.cols; ++c) {
                const cv::Vec3w &s = raw.at<cv::Vec3w>(r, c);
                cloud.points.emplace_back(signedSample(s[0]), signedSample(s[1]), unsignedSample(s[2]));
            }
        }
        cloud.width = static_cast<std::uint32_t>(raw.cols);
        cloud.height = static_cast<std::uint32_t>(raw.rows);
        cloud.is_dense = true;
        return 0;
    });
}

int loadImageCloud(const std::string &path, ColorCloud &cloud) {
    return guarded([&] {
        cloud.clear();
        const std::size_t at = path.find(".png");
        const cv::Mat raw = decodeExpected(path, false);
        if (at == std::string::npos || at <= 1 || !readable(raw)) {
            PCL_WARN("Not a valid png file: %s\n", path.c_str());
            return -1;
        }
        std::string colour_path = path;
        colour_path.replace(at, 4, ".jpg");
        // A companion of another size would not be used; it is not even decoded.
        const cv::Mat colour = decodeExpected(colour_path, true, raw.rows, raw.cols);

        if (hasStamp(raw)) {
            const std::string stamp = stampOf(raw);
            std::cout << "Image loaded " << raw.cols << "_" << raw.rows << ". ts=" << stamp << std::endl;
            cloud.header.frame_id = stamp;
        } else {
            std::cout << "Image loaded " << raw.cols << "_" << raw.rows << std::endl;
        }

        if (colour.rows == raw.rows && colour.cols == raw.cols) {
            // Both images are read pixel by pixel as 16-bit xyz and 8-bit colour; other layouts give no points.
            const bool usable = raw.type() == CV_16UC3 && colour.depth() == CV_8U;
            if (usable && (colour.channels() == 3 || colour.channels() == 1)) {
                cloud.points.reserve(raw.total());
                for (int r = 0; r < raw.rows; ++r) {
                    for (int c = 0; c < raw.cols; ++c) {
                        const cv::Vec3w &s = raw.at<cv::Vec3w>(r, c);
                        std::uint8_t red, green, blue;
                        if (colour.channels() == 3) {
                            const cv::Vec3b &px = colour.at<cv::Vec3b>(r, c);
                            red = px[2];
                            green = px[1];
                            blue = px[0];
                        } else {
                            red = green = blue = colour.at<std::uint8_t>(r, c);
                        }
                        cloud.points.emplace_back(signedSample(s[0]), signedSample(s[1]), unsignedSample(s[2]), red,
                                                  green, blue);
                    }
                }
            }
        } else {
            ZRange range;
            const cv::Mat xyz = decode(raw, range);
            if (range.max - range.min < 200.f) range.max = range.min + 200.f;
            std::cout << "loading min-max: " << range.min << ", " << range.max << std::endl;
            cloud.points.reserve(xyz.total());
            for (int r = 0; r < xyz.rows; ++r) {
                for (int c = 0; c < xyz.cols; ++c) {
                    const cv::Vec3f &v = xyz.at<cv::Vec3f>(r, c);
                    pcl::PointXYZRGB p(v[0], v[1], v[2], 0, 0, 0);
                    colourByDepth(p, v[2], range);
                    cloud.points.push_back(p);
                }
            }
        }
        // A cloud that received no points keeps width and height 0 rather than claim the image's size.
        if (!cloud.points.empty()) {
            cloud.width = static_cast<std::uint32_t>(raw.cols);
            cloud.height = static_cast<std::uint32_t>(raw.rows);
        }
        cloud.is_dense = true;
        return 0;
    });
}

int convertXyzToCloud(const cv::Mat &xyz, const float *bounds, ColorCloud &cloud, int step) {
    if (xyz.type() != CV_32FC3) {
        std::cerr << "Invalid xyz type! type=" << xyz.type() << std::endl;
        return -1;
    }
    if (step < 1) return -1; // the walk below would never advance
    cloud.clear();
    for (int r = step; r < xyz.rows - step; r += step) {
        for (int c = step; c < xyz.cols - step; c += step) {
            const cv::Vec3f &p = xyz.at<cv::Vec3f>(r, c);
            if (bounds[0] < p[0] && p[0] < bounds[1] && bounds[2] < p[1] && p[1] < bounds[3] && bounds[4] < p[2] &&
                p[2] < bounds[5]) {
                const std::uint8_t green = lowByte(std::min<double>(truncated(p[2] / 10.f), 255));
                cloud.push_back(pcl::PointXYZRGB(p[0], p[1], p[2], 200, green, 200));
            }
        }
    }
    return static_cast<int>(cloud.points.size());
}

cv::Mat cloud2depthVis(XyzCloudPtr cloud, int step) {
    if (step < 1) return cv::Mat();
    const unsigned s = static_cast<unsigned>(step);
    cv::Mat image(static_cast<int>(cloud->height / s), static_cast<int>(cloud->width / s), CV_8UC1);
    for (int i = 0; i < image.rows; ++i) {
        for (int j = 0; j < image.cols; ++j) {
            const std::size_t index = s * (static_cast<std::size_t>(i) * cloud->width + static_cast<std::size_t>(j));
            image.at<std::uint8_t>(i, j) = lowByte(cloud->points.at(index).z * 100.f);
        }
    }
    if (image.empty()) return cv::Mat(image.rows, image.cols, CV_8UC3);
    cv::cvtColor(image, image, cv::COLOR_GRAY2BGR);
    return image;
}

} // namespace tarNel
