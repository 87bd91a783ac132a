/*
 * Turns an organised colour cloud into two OpenCV images on one pixel grid, converts an image for
 * display in Qt, and writes an image to disk as PNG. Cloud point r * width + c lands in pixel (r,
 * c) of both images, so a pixel found in the colour image also finds its point in the other. File
 * work can be handed to queueWrite, which runs it on one pool thread shared by the whole process,
 * and finishQueuedWrites blocks until that pool is idle.
 */
#include "handeye/HandEyeImages.h"

#include "handeye/HandEyeSolve.h"

#include <QThreadPool>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "outside/ImageCodecs.h"

#include <cstdio>
#include <vector>

namespace rq6handeye {

bool cloudToImages(const tarNel::ColorCloudPtr &cloud, cv::Mat &pointImage, cv::Mat &colorImage) {
    if (!cloud) {
        std::fprintf(stderr, "Invalid cloud size! null\n");
        return false;
    }
    const std::size_t width = cloud->width;
    const std::size_t height = cloud->height;
    // The product check is what makes the row starts below valid: at 640 x 480 the last row begins
    // at point 306560 and ends at 307199, the last one there is.
    if (cloud->size() < 10 || width < 10 || height < 10 || cloud->size() != width * height) {
        std::fprintf(stderr, "Invalid cloud size! %zux%zu\n", width, height);
        return false;
    }
    const int rows = static_cast<int>(height);
    const int cols = static_cast<int>(width);
    pointImage.create(rows, cols, CV_32FC3); // reuses the buffer when size and type already match
    colorImage.create(rows, cols, CV_8UC3);
    for (int r = 0; r < rows; ++r) {
        auto *xyz = pointImage.ptr<cv::Vec3f>(r);
        auto *bgr = colorImage.ptr<cv::Vec3b>(r);
        const pcl::PointXYZRGB *src = &cloud->points[static_cast<std::size_t>(r) * width];
        for (int c = 0; c < cols; ++c) {
            xyz[c] = cv::Vec3f(src[c].x, src[c].y, src[c].z);
            bgr[c] = cv::Vec3b(src[c].b, src[c].g, src[c].r);
        }
    }
    return true;
}

QImage matToQImage(const cv::Mat &image) {
    cv::Mat bgr;
    if (image.type() == CV_8UC3) {
        // Shares the pixels instead of copying them; they are only read below.
        bgr = image;
    } else if (image.type() == CV_8UC1) {
        cv::cvtColor(image, bgr, cv::COLOR_GRAY2BGR);
    } else {
        std::printf("Un-spported Image Type.\n");
        std::fflush(stdout);
        return QImage();
    }
    QImage out(bgr.cols, bgr.rows, QImage::Format_ARGB32);
    for (int r = 0; r < bgr.rows; ++r) {
        const auto *src = bgr.ptr<cv::Vec3b>(r);
        auto *dst = reinterpret_cast<QRgb *>(out.scanLine(r));
        // QRgb is laid out as 0xAARRGGBB, so blue, green, red 10, 20, 30 becomes 0xFF1E140A.
        for (int c = 0; c < bgr.cols; ++c) dst[c] = qRgba(src[c][2], src[c][1], src[c][0], 255);
    }
    return out;
}

bool writePngReplacing(const QString &path, const cv::Mat &image) noexcept {
    // An exception leaving a noexcept function would end the program, so even a failed allocation
    // becomes false.
    try {
        std::vector<uchar> png;
        if (image.empty() || !rq6outside::encodeImage(".png", image, png)) return false;
        return replaceFileByRename(path, QByteArray(reinterpret_cast<const char *>(png.data()), int(png.size())));
    } catch (...) {
        return false;
    }
}

namespace {

// One thread, so the queue keeps its order. Never destroyed: a tool closing at exit has already waited for it.
QThreadPool &writePool() {
    static QThreadPool *const pool = [] {
        auto *made = new QThreadPool;
        made->setMaxThreadCount(1);
        return made;
    }();
    return *pool;
}

} // namespace

void queueWrite(std::function<void()> write) {
    writePool().start([write = std::move(write)] {
        // Qt does not support an exception leaving a pool task, so it ends here and the next write
        // still runs.
        try {
            write();
        } catch (...) {
        }
    });
}

// Must not be called from inside a queued write, which would then wait for itself.
void finishQueuedWrites() { writePool().waitForDone(); }

} // namespace rq6handeye
