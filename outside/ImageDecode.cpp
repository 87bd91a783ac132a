#include "outside/ImageDecode.h"

#include "outside/ImageCodecs.h"

#include <opencv2/core.hpp>

#include <climits>
#include <new>

namespace rq6outside {

cv::Mat decodeImage(const void *data, std::size_t size, ImageFormat format, const ImageLimits &limits, int flags) {
    const std::optional<ImageSize> declared = declaredImageSize(data, size, format);
    if (!declared || !withinLimits(*declared, limits) || size > std::size_t(INT_MAX)) return cv::Mat();
    try {
        const cv::Mat bytes(1, int(size), CV_8UC1, const_cast<void *>(data));
        cv::Mat image = decodeImageBytes(bytes, flags);
        // The decoder has the last word: a header that lied about the size must not slip past the limits. A JPEG
        // turned by its orientation tag comes out with its sides swapped.
        const std::uint32_t w = std::uint32_t(image.cols), h = std::uint32_t(image.rows);
        const bool asDeclared = (w == declared->width && h == declared->height) ||
                                (w == declared->height && h == declared->width);
        if (image.empty() || image.dims != 2 || !asDeclared) return cv::Mat();
        return image;
    } catch (const cv::Exception &) {
    } catch (const std::bad_alloc &) {
    } catch (const std::exception &) {
    }
    return cv::Mat();
}

} // namespace rq6outside
