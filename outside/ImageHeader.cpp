/*
 * Finds an image's format and declared size by reading a few header bytes, without decoding
 * pixels. declaredImageSize checks the magic bytes first, then reads PNG's fixed offsets or walks
 * the JPEG segments. Its result is only the header's claim, which withinLimits can then test.
 */
#include "outside/ImageHeader.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace rq6outside {

namespace {

using Byte = unsigned char;

constexpr Byte kPngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

// The caller must have checked that the bytes exist; 0x01 0x02 gives 258.
std::uint32_t bigEndian(const Byte *b, std::size_t at, int bytes) {
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v = v << 8 | b[at + static_cast<std::size_t>(i)];
    return v;
}

bool isPng(const Byte *b, std::size_t size) {
    return size >= sizeof kPngSignature && std::equal(std::begin(kPngSignature), std::end(kPngSignature), b);
}

bool isJpeg(const Byte *b, std::size_t size) { return size >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF; }

std::optional<ImageSize> pngSize(const Byte *b, std::size_t size) {
    static const Byte kHeader[] = {'I', 'H', 'D', 'R'};
    // The chunk type is at 12, the width at 16 and the height at 20, so 24 bytes suffice.
    if (size < 24 || !std::equal(std::begin(kHeader), std::end(kHeader), b + 12)) return std::nullopt;
    return ImageSize{bigEndian(b, 16, 4), bigEndian(b, 20, 4)};
}

std::optional<ImageSize> jpegSize(const Byte *b, std::size_t size) {
    // Starts after the two-byte start marker; four bytes must remain for a marker and its length.
    for (std::size_t at = 2; at + 4 <= size;) {
        if (b[at] != 0xFF) return std::nullopt;
        const Byte code = b[at + 1];
        if (code == 0xFF) { // fill byte
            ++at;
            continue;
        }
        // Markers without a length.
        if (code == 0x01 || (code >= 0xD0 && code <= 0xD7)) {
            at += 2;
            continue;
        }
        // C4, C8 and CC lie in the frame range but are not frame headers.
        const bool frame = code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC;
        if (frame) {
            if (at + 9 > size) return std::nullopt;
            // After marker, length and a precision byte comes the height, then the width.
            return ImageSize{bigEndian(b, at + 7, 2), bigEndian(b, at + 5, 2)};
        }
        if (code == 0xDA || code == 0xD9) return std::nullopt; // scan or end before any frame header
        const std::uint32_t length = bigEndian(b, at + 2, 2);
        // The length counts its own two bytes, so a smaller one is malformed.
        if (length < 2) return std::nullopt;
        // A jump past the end ends the loop with no size.
        at += 2 + length;
    }
    return std::nullopt;
}

} // namespace

std::optional<ImageFormat> imageFormatOfLabel(std::string_view label) {
    std::string lower(label);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) { return char(std::tolower((unsigned char)c)); });
    if (lower == "png") return ImageFormat::Png;
    if (lower == "jpg" || lower == "jpeg") return ImageFormat::Jpeg;
    return std::nullopt;
}

std::optional<ImageFormat> imageFormatOf(const void *data, std::size_t size) {
    const auto *b = static_cast<const Byte *>(data);
    if (!b) return std::nullopt;
    if (isPng(b, size)) return ImageFormat::Png;
    if (isJpeg(b, size)) return ImageFormat::Jpeg;
    return std::nullopt;
}

std::optional<ImageSize> declaredImageSize(const void *data, std::size_t size, ImageFormat format) {
    const auto *b = static_cast<const Byte *>(data);
    if (!b) return std::nullopt;
    if (format == ImageFormat::Png) return isPng(b, size) ? pngSize(b, size) : std::nullopt;
    return isJpeg(b, size) ? jpegSize(b, size) : std::nullopt;
}

bool withinLimits(const ImageSize &size, const ImageLimits &limits) {
    // The product is taken in 64 bits: 65536 x 65536 would wrap to 0 in 32 and pass.
    return size.width > 0 && size.height > 0 && size.width <= limits.maxWidth && size.height <= limits.maxHeight &&
           std::uint64_t(size.width) * size.height <= limits.maxPixels;
}

} // namespace rq6outside
