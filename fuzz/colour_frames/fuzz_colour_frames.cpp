// Colour frames as a center could send them: the first four bytes give the frame's width and height (one byte
// each, times 8 for the second pair of bytes) and a label; the rest is the payload. A frame decodes only as its
// label says, never larger than the frame declares, and never throws out of the stream thread's call.
#include "live/FrameDecoding.h"
#include "outside/ImageDecode.h"

#include "fuzz/FuzzCheck.h"

#include <opencv2/imgcodecs.hpp>

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 4) return 0;
    static const char *const labels[] = {"png", "jpeg", "jpg", "PNG", "bgr8", "rgb8", "mono8", "", "dcm", "bmp"};
    algPlatform::GrpcTypes::RGBFrame frame;
    frame.intr.width = 1 + data[0] % 64 + 8 * (data[1] % 8);
    frame.intr.height = 1 + data[2] % 64;
    frame.format = labels[data[3] % (sizeof labels / sizeof *labels)];
    frame.data.assign(reinterpret_cast<const char *>(data + 4), size - 4);

    cv::Mat out;
    const bool decoded = rq6ui::decodeRgbFrameToBgrMat(frame, out);
    FUZZ_CHECK(decoded == !out.empty());
    if (decoded) {
        FUZZ_CHECK(out.type() == CV_8UC3);
        const auto encoded = rq6outside::imageFormatOfLabel(frame.format);
        if (encoded) {
            // Only the labelled format, and never more pixels than it declares or the frame holds.
            const auto declared = rq6outside::declaredImageSize(frame.data.data(), frame.data.size(), *encoded);
            FUZZ_CHECK(declared.has_value());
            FUZZ_CHECK(std::uint64_t(out.cols) * std::uint64_t(out.rows) <=
                       std::uint64_t(declared->width) * declared->height);
            FUZZ_CHECK(std::uint64_t(out.cols) * std::uint64_t(out.rows) <=
                       std::uint64_t(frame.intr.width) * std::uint64_t(frame.intr.height));
        } else {
            FUZZ_CHECK(out.cols == frame.intr.width && out.rows == frame.intr.height);
        }
    }
    // The helper alone, by magic bytes: what it decodes is the size the header declares.
    if (const auto format = rq6outside::imageFormatOf(frame.data.data(), frame.data.size())) {
        const cv::Mat image = rq6outside::decodeImage(frame.data.data(), frame.data.size(), *format,
                                                      {256, 256, 256 * 256}, cv::IMREAD_UNCHANGED);
        if (!image.empty()) {
            const auto declared = rq6outside::declaredImageSize(frame.data.data(), frame.data.size(), *format);
            FUZZ_CHECK(declared && std::uint64_t(image.total()) ==
                                       std::uint64_t(declared->width) * std::uint64_t(declared->height));
        }
    }
    return 0;
}
