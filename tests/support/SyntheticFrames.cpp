/*
 * Makes the depth, colour and result messages of a small synthetic scene: three boxes above a flat
 * floor. The boxes are computed from camera index and sequence number alone, with no state kept
 * between calls, so streams asked for the same pair show the same scene. Depth and colour both
 * start from one ray-cast raster, and the result's JSON and point cloud come straight from the box
 * list. The packing functions for depth and colour also take pixels drawn elsewhere. A finished
 * result can then be stripped of unwanted parts or split into a header and data slices.
 */
#include "support/SyntheticFrames.h"

#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>

#include "outside/ImageCodecs.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstring>
#include <string>

namespace rq6test {
namespace {

// An upright block aligned with the camera's x and y axes; only its top face is ever drawn or
// sampled.
struct Box {
    float cx, cy;        // centre on the floor, millimetres in the camera frame
    float length, width; // along x and y
    float height;        // above the floor
    std::array<uint8_t, 3> bgr;
};

// The leftmost columns have no depth, so clients meet invalid pixels in each frame.
constexpr int kHoleColumns = 2;
// Negative, because labels from 0 up are indices into the box list.
constexpr int kFloorLabel = -1;
constexpr int kHoleLabel = -2;

// The list's order matters: raster labels and result ids are indices into it. For camera 0 the
// first box's centre runs from x = -350 at sequence 0 to -155 at sequence 39, then jumps back.
// Each further camera sees the scene shifted by another -150 mm.
std::vector<Box> sceneBoxes(int cameraIndex, std::uint64_t sequence) {
    // The boxes ride a conveyor: 5 mm per frame, wrapping every 40 frames.
    const float drift = static_cast<float>(sequence % 40) * 5.0f - 100.0f - static_cast<float>(cameraIndex) * 150.0f;
    return {{-250.0f + drift, -150.0f, 300.0f, 200.0f, 400.0f, {40, 90, 160}},
            {200.0f + drift, 100.0f, 250.0f, 250.0f, 600.0f, {160, 110, 40}},
            {-100.0f + drift, 300.0f, 200.0f, 150.0f, 250.0f, {60, 150, 60}}};
}

// The edges count as inside. `x` and `y` must be taken at the height of the box's top.
bool inside(const Box &b, float x, float y) {
    return std::abs(x - b.cx) <= b.length / 2 && std::abs(y - b.cy) <= b.width / 2;
}

// Depth in millimetres and what each pixel sees, by casting the pixel's ray onto the box tops and the floor.
struct Raster {
    // Row by row, in step with `label`; 0 stands for no measurement.
    std::vector<float> depthMm;
    std::vector<int> label;
};

// Gives the nearest surface per pixel. The ray has z = 1, so the stored value is the depth along
// the camera's axis and not the length of the ray.
Raster render(int width, int height, int cameraIndex, std::uint64_t sequence) {
    const auto intr = syntheticIntrinsics(width, height);
    const auto boxes = sceneBoxes(cameraIndex, sequence);
    Raster r;
    // Starting from the floor makes the comparison below do all the work: a pixel that no box
    // covers is already right.
    r.depthMm.assign(static_cast<std::size_t>(width) * height, kFloorDepthMm);
    r.label.assign(r.depthMm.size(), kFloorLabel);
    for (int v = 0; v < height; ++v) {
        for (int u = 0; u < width; ++u) {
            const std::size_t i = static_cast<std::size_t>(v) * width + u;
            if (u < kHoleColumns) {
                r.depthMm[i] = 0.0f;
                r.label[i] = kHoleLabel;
                continue;
            }
            const float xn = (u - intr.cx()) / intr.fx();
            const float yn = (v - intr.cy()) / intr.fy();
            for (std::size_t k = 0; k < boxes.size(); ++k) {
                const float z = kFloorDepthMm - boxes[k].height;
                // The ray is scaled to the top's depth before the footprint test. Where two tops
                // cover a pixel the smaller depth wins, so the 600 mm box hides the 400 mm one in
                // either order.
                if (z < r.depthMm[i] && inside(boxes[k], xn * z, yn * z)) {
                    r.depthMm[i] = z;
                    r.label[i] = static_cast<int>(k);
                }
            }
        }
    }
    return r;
}

std::string lower(std::string s) {
    // The parameter is unsigned because `std::tolower` is undefined for negative character values.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// `cameraIndex` and `sequence` must be those `r` was rendered with, since its labels index the box
// list built again here.
std::string bgrImage(const Raster &r, int width, int height, int cameraIndex, std::uint64_t sequence) {
    const auto intr = syntheticIntrinsics(width, height);
    const auto boxes = sceneBoxes(cameraIndex, sequence);
    std::string bgr(static_cast<std::size_t>(width) * height * 3, '\0');
    for (int v = 0; v < height; ++v) {
        for (int u = 0; u < width; ++u) {
            const std::size_t i = static_cast<std::size_t>(v) * width + u;
            // Holes keep this black.
            std::array<uint8_t, 3> px{0, 0, 0};
            if (r.label[i] >= 0) {
                px = boxes[r.label[i]].bgr;
            } else if (r.label[i] == kFloorLabel) {
                // 250 mm checkers, so that the floor's scale shows in the image.
                const float x = (u - intr.cx()) / intr.fx() * kFloorDepthMm;
                const float y = (v - intr.cy()) / intr.fy() * kFloorDepthMm;
                // `floor` keeps the squares even across zero, where truncation would make a
                // double-width one. For x = -10 and y = 10 the sum is -1 + 0 = -1, whose lowest
                // bit is 1, so the square is dark.
                const bool dark =
                    (static_cast<int>(std::floor(x / 250.0f)) + static_cast<int>(std::floor(y / 250.0f))) & 1;
                px.fill(dark ? 96 : 128);
            }
            std::memcpy(&bgr[i * 3], px.data(), 3);
        }
    }
    return bgr;
}

// `bgr` must hold width * height * 3 bytes. Names are matched without regard to case, and an
// unknown one gets the bytes unchanged.
std::string encodeColour(const std::string &bgr, int width, int height, const std::string &format) {
    const std::string f = lower(format);
    const std::size_t n = static_cast<std::size_t>(width) * height;
    if (f == "jpeg" || f == "jpg" || f == "png") {
        // The matrix only borrows the bytes of `bgr`; the cast is there because its constructor
        // takes a non-const pointer.
        const cv::Mat image(height, width, CV_8UC3, const_cast<char *>(bgr.data()));
        std::vector<uchar> encoded;
        rq6outside::encodeImage(f == "png" ? ".png" : ".jpg", image, encoded);
        return std::string(encoded.begin(), encoded.end());
    }
    if (f == "mono8" || f == "gray8") {
        std::string grey(n, '\0');
        for (std::size_t i = 0; i < n; ++i) {
            const auto *p = reinterpret_cast<const uint8_t *>(&bgr[i * 3]);
            // The weights add up to 256, so the shift keeps the full range: white gives 255 * 256
            // >> 8 = 255.
            grey[i] = static_cast<char>((p[0] * 29 + p[1] * 150 + p[2] * 77) >> 8);
        }
        return grey;
    }
    const bool rgbOrder = f == "rgb8" || f == "rgba8";
    const bool alpha = f == "bgra8" || f == "rgba8";
    if (!rgbOrder && !alpha) return bgr;
    const std::size_t step = alpha ? 4 : 3;
    // Filling with 0xff makes the alpha byte opaque; the loop writes the three colours only.
    std::string out(n * step, '\xff');
    for (std::size_t i = 0; i < n; ++i) {
        out[i * step + 0] = bgr[i * 3 + (rgbOrder ? 2 : 0)];
        out[i * step + 1] = bgr[i * 3 + 1];
        out[i * step + 2] = bgr[i * 3 + (rgbOrder ? 0 : 2)];
    }
    return out;
}

template <typename T> void appendLe(std::string &out, T value) {
    char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T)); // the build targets are little-endian
    out.append(bytes, sizeof(T));
}

// Packed point records of the box tops. The client picks the record size from the payload size, testing 32 before
// 16 before 12, so the point count is trimmed until the size cannot be mistaken for a larger record.
std::string boxTopCloud(const std::vector<Box> &boxes, int recordBytes) {
    // Points lie on a 25 mm grid with both edges included. The 300 x 200 box gives 13 x 9 = 117
    // points, the others 121 and 63, 301 in all.
    std::string out;
    std::size_t points = 0;
    for (const Box &b : boxes) {
        // Packed as 0x00RRGGBB: the first box's {40, 90, 160} becomes 0xA05A28.
        const uint32_t colour = (uint32_t(b.bgr[2]) << 16) | (uint32_t(b.bgr[1]) << 8) | b.bgr[0];
        for (float dx = -b.length / 2; dx <= b.length / 2; dx += 25.0f) {
            for (float dy = -b.width / 2; dy <= b.width / 2; dy += 25.0f) {
                appendLe(out, b.cx + dx);
                appendLe(out, b.cy + dy);
                appendLe(out, kFloorDepthMm - b.height);
                if (recordBytes == 32) {
                    // Padding that puts the colour at byte 16; with the 12 zero bytes after it the
                    // record comes to 32.
                    appendLe(out, 0.0f);
                    appendLe(out, colour);
                    out.append(12, '\0');
                } else if (recordBytes == 16) {
                    appendLe(out, colour);
                }
                ++points;
            }
        }
    }
    // Sizes other than 32 and 16 fall back to bare coordinates, just as the loop wrote them.
    const std::size_t record = recordBytes == 32 ? 32 : recordBytes == 16 ? 16 : 12;
    // A 16-byte record is ambiguous for even counts: 300 points make 4800 bytes, which is also 150
    // records of 32. A 12-byte record is ambiguous when the count is a multiple of 4. One point
    // less settles either case, and the 301 points above need no trimming.
    auto ambiguous = [&](std::size_t n) {
        const std::size_t size = n * record;
        return (record < 32 && size % 32 == 0) || (record == 12 && size % 16 == 0);
    };
    while (points > 0 && ambiguous(points)) --points;
    // Cuts off the bytes of the points dropped from the count.
    out.resize(points * record);
    return out;
}

} // namespace

// The one camera model for drawing and for the frames' own intrinsics, so a client that projects
// pixels back finds the boxes where they were placed. At 160 x 120 it gives fx = fy = 144, cx =
// 79.5 and cy = 59.5.
algPlatformGrpc::CameraIntrinsics syntheticIntrinsics(int width, int height) {
    algPlatformGrpc::CameraIntrinsics intr;
    intr.set_width(width);
    intr.set_height(height);
    // Both focal lengths use the width, which makes the pixels square.
    intr.set_fx(0.9f * width);
    intr.set_fy(0.9f * width);
    intr.set_cx((width - 1) / 2.0f);
    intr.set_cy((height - 1) / 2.0f);
    // Zero distortion matches the ray casting, which applies none.
    for (int i = 0; i < 5; ++i) intr.add_dist(0.0f);
    return intr;
}

algPlatformGrpc::DepthFrame syntheticDepthFrame(const FakeStreamConfig &config, int cameraIndex, std::uint64_t sequence,
                                                std::uint64_t timestamp) {
    return depthFrameOf(config, cameraIndex, timestamp, render(config.width, config.height, cameraIndex, sequence).depthMm);
}

// `depthMm` must hold width * height values, row by row, as the frame takes its size from
// `config`. For the 16-bit formats they must also round to 0..65535.
algPlatformGrpc::DepthFrame depthFrameOf(const FakeStreamConfig &config, int cameraIndex, std::uint64_t timestamp,
                                         const std::vector<float> &depthMm) {
    const std::string f = lower(config.depthFormat);
    const bool named16 = f == "depth16" || f == "16uc1" || f == "mono16";
    // A known 16-bit name overrides `floatDepth`; the flag decides only for names not listed here.
    const bool floatMetres = f == "depth32f" || f == "32fc1" || (!named16 && config.floatDepth);
    std::string data;
    data.reserve(depthMm.size() * (floatMetres ? 4 : 2));
    for (float mm : depthMm) {
        if (floatMetres)
            appendLe(data, mm / 1000.0f);
        else
            appendLe(data, static_cast<uint16_t>(std::lround(mm)));
    }
    algPlatformGrpc::DepthFrame frame;
    frame.set_camera_index(cameraIndex);
    frame.set_timestamp(timestamp);
    *frame.mutable_intr() = syntheticIntrinsics(config.width, config.height);
    frame.set_data(std::move(data));
    frame.set_format(config.depthFormat);
    // The scale turns stored values into metres: 1234.6 mm travels as 1235 with 0.001, or as
    // 1.2346 with 1. A hole stays 0 either way.
    frame.set_depth_scale(floatMetres ? 1.0f : 0.001f);
    return frame;
}

algPlatformGrpc::RGBFrame syntheticRgbFrame(const FakeStreamConfig &config, int cameraIndex, std::uint64_t sequence,
                                            std::uint64_t timestamp) {
    const Raster r = render(config.width, config.height, cameraIndex, sequence);
    return rgbFrameOf(config, cameraIndex, timestamp, bgrImage(r, config.width, config.height, cameraIndex, sequence));
}

algPlatformGrpc::RGBFrame rgbFrameOf(const FakeStreamConfig &config, int cameraIndex, std::uint64_t timestamp,
                                     const std::string &bgr) {
    algPlatformGrpc::RGBFrame frame;
    frame.set_camera_index(cameraIndex);
    frame.set_timestamp(timestamp);
    *frame.mutable_intr() = syntheticIntrinsics(config.width, config.height);
    frame.set_data(encodeColour(bgr, config.width, config.height, config.rgbFormat));
    // Sent in the configured spelling, even when the name is unknown and the bytes are plain bgr8.
    frame.set_format(config.rgbFormat);
    return frame;
}

// The scene's boxes as each algorithm type reports them: depalletizing a column-major pose per bag, volume a region
// map of measured boxes, storage slots (those of the storage fixture) with their states and occupancy, docking a
// pallet list, the others a plain list of objects.
static nlohmann::json resultDocument(int algorithmType, const std::vector<Box> &boxes, std::uint64_t sequence) {
    // Braces holding only key and value pairs become a JSON object here, while a flat list of
    // numbers, such as the pose below, becomes an array.
    nlohmann::json doc = {{"ret_code", 0}, {"error_str", ""}, {"frame", sequence}};
    nlohmann::json list = nlohmann::json::array();
    for (std::size_t k = 0; k < boxes.size(); ++k) {
        const Box &b = boxes[k];
        const double top = kFloorDepthMm - b.height;
        switch (algorithmType) {
        case 1: {
            // Box k is reported turned by 0.1 * k radians about z, so box 0 is not turned. The
            // matrix is written column by column, which puts the position in elements 12 to 14.
            const double c = std::cos(0.1 * double(k)), s = std::sin(0.1 * double(k));
            list.push_back({{"result_index", k},
                            {"rot_matrix", {c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, b.cx, b.cy, top, 1}},
                            {"length_3d", b.length},
                            {"width_3d", b.width}});
            break;
        }
        case 3:
            list.push_back({{"instance_id", k},
                            {"ret_code", 0},
                            {"pallet_type", "川字"},
                            {"forklift_pose", {{"x", b.cx}, {"y", b.cy}, {"z", top}, {"roll", 0}, {"pitch", 0}, {"yaw", 1.5}}},
                            {"pallet", {{"is_onload", k % 2 == 0}, {"leg_count", 3}}}});
            break;
        default:
            list.push_back({{"id", k}, {"cx", b.cx}, {"cy", b.cy}, {"cz", top}, {"x", b.cx}, {"y", b.cy}, {"z", top},
                            {"length", b.length}, {"width", b.width}, {"height", b.height}, {"angle", 0}});
        }
    }
    // The first switch shaped the entries, this one decides under which key they go. Both must
    // know a type whose entries have a form of their own.
    switch (algorithmType) {
    case 1: doc["results"] = list; break;
    case 3:
        doc["schema"] = "berth-wise-result-v3";
        doc["valid"] = true;
        doc["pallets"] = list;
        break;
    case 5:
        // Slot values are fixed and do not follow the boxes; A1's coverage and its separate
        // occupancy member must agree.
        doc["A1"] = {{"status", 1}, {"quality", 1}, {"coverage_percent", 62.5}};
        doc["A2"] = {{"status", 0}, {"quality", 0}, {"coverage_percent", 0.0}};
        doc["A1__occupancy"] = 62.5;
        break;
    case 6: doc["result"] = {{"1", {{"ret_code", 0}, {"count", list.size()}, {"VX", list}}}}; break;
    default: doc["results"] = list;
    }
    return doc;
}

algPlatformGrpc::AlgoResult syntheticAlgoResult(const FakeStreamConfig &config, std::uint64_t sequence,
                                                std::uint64_t timestamp) {
    // Results show camera 0's view. The same index and sequence go to the colour image below, so
    // that picture, cloud and JSON agree.
    const auto boxes = sceneBoxes(0, sequence);
    const nlohmann::json doc = resultDocument(config.algorithmType, boxes, sequence);

    algPlatformGrpc::AlgoResult result;
    result.set_timestamp(timestamp);
    result.set_result_json(doc.dump());
    result.set_algorithm_type(config.algorithmType);
    result.set_algorithm_name(config.algorithmName);
    *result.mutable_result_rgb() = syntheticRgbFrame(config, 0, sequence, timestamp);
    auto *cloud = result.mutable_result_cloud();
    cloud->set_camera_index(0);
    cloud->set_timestamp(timestamp);
    // The same fallback as in the cloud's packing: anything but 32 or 16 is named and packed as
    // plain coordinates.
    cloud->set_format(config.cloudRecordBytes == 32 ? "xyz_rgb32" : config.cloudRecordBytes == 16 ? "xyzrgb" : "xyz");
    cloud->set_data(boxTopCloud(boxes, config.cloudRecordBytes));
    return result;
}

// Removes what the channel did not ask for. Time stamp and algorithm type and name stay, even with
// all three switches off.
void applyChannelConfig(algPlatformGrpc::AlgoResult &result, const algPlatformGrpc::AlgoResultChannelConfig &config) {
    if (!config.send_result_pointcloud()) result.clear_result_cloud();
    if (!config.send_result_rgb()) result.clear_result_rgb();
    if (!config.send_algorithm_result()) result.clear_result_json();
}

// Splits a result into a header message and slices of its payloads, cloud before colour. With
// slices of 2 bytes, a 5-byte cloud and a 3-byte image give 3 + 2 slices, so six messages with the
// header.
std::vector<algPlatformGrpc::AlgoResult> chunkAlgoResult(const algPlatformGrpc::AlgoResult &whole,
                                                         std::uint32_t chunkBytes) {
    // Zero selects 2 MiB, which also keeps the division below from dividing by zero.
    const std::size_t sliceBytes = chunkBytes == 0 ? 2097152u : chunkBytes;
    const bool cloud = whole.has_result_cloud() && !whole.result_cloud().data().empty();
    const bool rgb = whole.has_result_rgb() && !whole.result_rgb().data().empty();
    // Without payload bytes there is nothing to slice, and the result goes out whole, with no
    // chunk envelope.
    if (!cloud && !rgb) return {whole};

    struct Part {
        const char *name;
        const std::string *bytes;
    };
    // The pointers refer to `whole`, not to the header copy, whose payloads are cleared below.
    std::vector<Part> parts;
    if (cloud) parts.push_back({"cloud", &whole.result_cloud().data()});
    if (rgb) parts.push_back({"rgb", &whole.result_rgb().data()});
    // Rounds up, so a shorter remainder gets a slice of its own: 5 bytes in slices of 2 make 3.
    auto slices = [&](const Part &p) { return (p.bytes->size() + sliceBytes - 1) / sliceBytes; };

    std::vector<algPlatformGrpc::AlgoResult> out;
    algPlatformGrpc::AlgoResult header = whole;
    // A declared part must follow, so a present but empty payload is not declared.
    if (cloud)
        header.mutable_result_cloud()->clear_data();
    else
        header.clear_result_cloud();
    if (rgb)
        header.mutable_result_rgb()->clear_data();
    else
        header.clear_result_rgb();
    std::size_t total = 0;
    for (const Part &p : parts) total += slices(p);
    auto *envelope = header.mutable_chunk();
    envelope->set_part("header");
    envelope->set_index(0);
    // The header counts the slices of both parts together, whereas each slice carries the count of
    // its own part.
    envelope->set_count(static_cast<uint32_t>(total));
    // The envelope points into `header`, so it has to be complete before the move.
    out.push_back(std::move(header));

    for (const Part &p : parts) {
        const std::size_t count = slices(p);
        for (std::size_t k = 0; k < count; ++k) {
            algPlatformGrpc::AlgoResult piece;
            // Slices carry the header's time stamp but none of its other result fields.
            piece.set_timestamp(whole.timestamp());
            auto *c = piece.mutable_chunk();
            c->set_part(p.name);
            c->set_index(static_cast<uint32_t>(k));
            c->set_count(static_cast<uint32_t>(count));
            // `substr` stops at the end of the payload, so the last slice may be shorter.
            c->set_data(p.bytes->substr(k * sliceBytes, sliceBytes));
            out.push_back(std::move(piece));
        }
    }
    return out;
}

} // namespace rq6test
