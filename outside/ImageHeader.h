#pragma once

// What an encoded image says about itself before any decoder sees it: its format by its magic bytes and the size
// its header declares. Free of OpenCV, so that any reader can check bytes cheaply.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace rq6outside {

enum class ImageFormat { Png, Jpeg };

// "png", "jpg" or "jpeg" in any case; no value for any other label.
std::optional<ImageFormat> imageFormatOfLabel(std::string_view label);
// The format whose magic bytes the data starts with: PNG's eight-byte signature, or JPEG's start-of-image marker.
std::optional<ImageFormat> imageFormatOf(const void *data, std::size_t size);

struct ImageSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};
// The size declared by the header of an image of `format`: the PNG header chunk, or the first JPEG frame header
// before any scan. No value when the data does not start with that format's magic bytes or declares no size.
std::optional<ImageSize> declaredImageSize(const void *data, std::size_t size, ImageFormat format);

// The largest image a decode may produce: sides of 8192 and their product unless a reader knows tighter bounds
// (a frame's own width x height, say).
struct ImageLimits {
    std::uint32_t maxWidth = 8192;
    std::uint32_t maxHeight = 8192;
    std::uint64_t maxPixels = 8192ull * 8192ull;
};
// A declared size that is not empty and within the limits.
bool withinLimits(const ImageSize &size, const ImageLimits &limits);

} // namespace rq6outside
