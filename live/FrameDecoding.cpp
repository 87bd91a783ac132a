/*
 * Turns received depth, colour and point cloud payloads into OpenCV matrices, QImages and coloured
 * PCL clouds. Raw frames first pass a size check against their declared width and height, and the
 * pixels are then copied or converted, so results do not point into the frame. Depth becomes 3D by
 * scaling a ray per pixel: the stream path takes undistorted rays from a shared cache and storage
 * from a recycling pool, while picking computes its rays directly. Both caches and the pool are
 * function-local statics guarded by mutexes. Failures come back as false, null or an empty value.
 */
#include "live/FrameDecoding.h"

#include "outside/ImageDecode.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <pcl/point_cloud.h>
#include <pcl/point_types.h>

#include <QByteArray>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <list>
#include <mutex>

namespace rq6ui {
namespace {

using algPlatform::GrpcTypes::DepthFrame;
using algPlatform::GrpcTypes::PointCloudFrame;
using algPlatform::GrpcTypes::RGBFrame;

// Pixel count and byte needs in checked 64-bit arithmetic: a lying header must not wrap into a small size.
bool pixelCount(int w, int h, std::uint64_t &n) {
    if (w <= 0 || h <= 0) return false;
    // The product stays just under 2^62, so even four bytes per pixel, the largest need in this
    // file, still fits in 64 bits. On failure n is left untouched.
    n = std::uint64_t(w) * std::uint64_t(h); // both below 2^31: no overflow
    return true;
}

bool bytesFor(std::uint64_t n, std::uint64_t perPixel, std::uint64_t &bytes) {
    return !__builtin_mul_overflow(n, perPixel, &bytes);
}

bool hasAtLeast(const std::string &data, std::uint64_t n, std::uint64_t perPixel) {
    std::uint64_t need = 0;
    return bytesFor(n, perPixel, need) && std::uint64_t(data.size()) >= need;
}

bool hasExactly(const std::string &data, std::uint64_t n, std::uint64_t perPixel) {
    std::uint64_t need = 0;
    return bytesFor(n, perPixel, need) && std::uint64_t(data.size()) == need;
}

QByteArray lowered(const std::string &text) { return QByteArray::fromStdString(text).toLower(); }

// cv::Mat takes a non-const pointer even for data that is only read. A matrix built on this
// pointer does not own the bytes, so it must not be written to and must be cloned or converted
// before the frame goes away.
void *payloadOf(const std::string &data) { return const_cast<char *>(data.data()); }

// A small least-recently-used cache of shared read-only values, one mutex for lookup and build.
template <typename Key, typename Value> class SharedLru {
public:
    template <typename Build> std::shared_ptr<const Value> get(const Key &key, Build build) {
        // The lock is held while building, so threads asking for the same missing key wait for one
        // build instead of repeating it. A build may use another cache, as the rays use the pixel
        // grid, but calling back into its own cache would deadlock.
        std::lock_guard lock(mutex);
        for (auto it = entries.begin(); it != entries.end(); ++it) {
            if (it->first == key) {
                // splice relinks the node at the front without copying the value, so the list
                // stays ordered from most to least recently used and trimming at the back removes
                // the stalest entry. Callers that still hold an evicted value keep it alive
                // through their shared_ptr.
                entries.splice(entries.begin(), entries, it);
                return entries.front().second;
            }
        }
        auto value = std::make_shared<const Value>(build());
        entries.emplace_front(key, value);
        while (int(entries.size()) > kPixelGridCacheSizes) entries.pop_back();
        return value;
    }

private:
    std::mutex mutex;
    std::list<std::pair<Key, std::shared_ptr<const Value>>> entries;
};

// Undistorted normalised rays per pixel of one camera model. They depend only on the pixel, so a stream of frames
// from one camera undistorts each pixel once instead of once per frame.
struct RayKey {
    int width, height;
    float fx, fy, cx, cy;
    std::vector<float> dist;
    // The fields are compared exactly, so the slightest change of calibration or size gets its own
    // entry and never reuses old rays.
    bool operator==(const RayKey &o) const {
        return width == o.width && height == o.height && fx == o.fx && fy == o.fy && cx == o.cx && cy == o.cy &&
               dist == o.dist;
    }
};

std::shared_ptr<const PixelGrid> undistortedRays(const RayKey &key) {
    static SharedLru<RayKey, PixelGrid> cache;
    return cache.get(key, [&] {
        const auto grid = pixelGridForSize(key.width, key.height);
        PixelGrid rays(grid->size());
        for (std::size_t i = 0; i < grid->size(); ++i) {
            // Divides by the focal lengths, so the caller must have ruled out zero first. With cx
            // = 320 and fx = 500, column 420 gives x = 0.2 before undistortion. The rays keep the
            // row-major order of the grid, which lets a reader walk them with a single pointer.
            float x = ((*grid)[i].x - key.cx) / key.fx;
            float y = ((*grid)[i].y - key.cy) / key.fy;
            undistortNormalizedPoint(x, y, key.dist);
            rays[i] = {x, y};
        }
        return rays;
    });
}

tarNel::ColorCloudPtr emptyColorCloud() { return std::make_shared<tarNel::ColorCloud>(); }

using PointStorage = tarNel::ColorCloud::VectorType;

// Point buffers given up by destroyed clouds, oldest first. The mutex is needed because a cloud's
// deleter runs on whichever thread drops the last reference.
struct SparePoints {
    static constexpr std::size_t kKept = 3;
    std::mutex mutex;
    std::vector<PointStorage> spare;
};

} // namespace

// Returns a cloud whose points may still hold values of an earlier frame, so the caller must write
// every point. Only the points vector is sized here: width, height and the other fields keep their
// defaults until the caller sets them.
tarNel::ColorCloudPtr makeRecycledCloud(std::size_t points) {
    static const auto pool = std::make_shared<SparePoints>();
    auto *cloud = new tarNel::ColorCloud;
    {
        std::lock_guard lock(pool->mutex);
        // Storage of the same size first (nothing to construct), else any that is large enough without waste.
        auto best = pool->spare.end();
        for (auto it = pool->spare.begin(); it != pool->spare.end(); ++it) {
            if (it->size() == points) {
                best = it;
                break;
            }
            // The upper limit keeps a small cloud from tying up a huge buffer: for 100000 points,
            // capacities from 100000 to 201024 qualify. The search goes on after such a match,
            // since an exact size may still follow.
            if (it->capacity() >= points && it->capacity() <= 2 * points + 1024) best = it;
        }
        if (best != pool->spare.end()) {
            cloud->points = std::move(*best);
            pool->spare.erase(best);
        }
    }
    cloud->points.resize(points);
    // The deleter holds the pool weakly, so a cloud that outlives the static pool at program exit
    // is simply deleted. Otherwise buffers of at least 65536 points go back, pushing out the
    // oldest when three are already kept.
    const std::weak_ptr<SparePoints> weak = pool;
    return tarNel::ColorCloudPtr(cloud, [weak](tarNel::ColorCloud *c) {
        if (const auto p = weak.lock(); p && c->points.capacity() >= 65536) {
            std::lock_guard lock(p->mutex);
            if (p->spare.size() >= SparePoints::kKept) p->spare.erase(p->spare.begin());
            p->spare.push_back(std::move(c->points));
        }
        delete c;
    });
}

tarNel::ColorCloudPtr recycledCopy(const tarNel::ColorCloud &cloud) {
    tarNel::ColorCloudPtr copy = makeRecycledCloud(cloud.size());
    copy->header = cloud.header;
    // The sizes match because the copy was made with cloud.size() points, and the bytes replace
    // whatever the recycled storage held. An empty cloud is skipped since its data pointer may be
    // null.
    if (!cloud.empty()) std::memcpy(copy->points.data(), cloud.points.data(), cloud.size() * sizeof(pcl::PointXYZRGB));
    copy->width = cloud.width;
    copy->height = cloud.height;
    copy->is_dense = cloud.is_dense;
    copy->sensor_origin_ = cloud.sensor_origin_;
    copy->sensor_orientation_ = cloud.sensor_orientation_;
    return copy;
}

// A known label decides the pixel type. Without one the size does: 640 x 480 is 307200 pixels, so
// exactly 1228800 bytes are read as floats, and any other size from 614400 bytes up as 16-bit
// values. Surplus bytes are ignored.
bool decodeDepthFrameToMat(const DepthFrame &frame, cv::Mat &out, QString &text) {
    out.release();
    text.clear();
    const int w = frame.intr.width;
    const int h = frame.intr.height;
    std::uint64_t n = 0;
    if (!pixelCount(w, h, n) || frame.data.empty()) return false;
    const QByteArray format = lowered(frame.format);
    int type = -1;
    if (format == "depth16" || format == "16uc1" || format == "mono16") type = CV_16UC1;
    else if (format == "depth32f" || format == "32fc1") type = CV_32FC1;
    else if (hasExactly(frame.data, n, 4)) type = CV_32FC1;
    else if (hasAtLeast(frame.data, n, 2)) type = CV_16UC1;
    else return false;
    // The labelled branches have not looked at the size yet. Without this check a short payload
    // would be read past its end by the clone below.
    if (!hasAtLeast(frame.data, n, type == CV_16UC1 ? 2 : 4)) return false;
    out = cv::Mat(h, w, type, payloadOf(frame.data)).clone();
    return !out.empty();
}

namespace {

// An encoded frame is decoded only as the format it is labelled with, checked by its magic bytes, and only when its
// header declares no more pixels than the frame's own size (and no side above 8192): a center's bytes must reach
// neither a decoder picked by content nor an allocation of gigabytes.
cv::Mat decodeEncodedFrame(const RGBFrame &frame, rq6outside::ImageFormat format) {
    rq6outside::ImageLimits limits;
    // The casts rely on the caller having rejected sides of zero or less, because a negative one
    // would turn into an enormous limit.
    limits.maxPixels = std::uint64_t(frame.intr.width) * std::uint64_t(frame.intr.height);
    return rq6outside::decodeImage(frame.data.data(), frame.data.size(), format, limits, cv::IMREAD_COLOR);
}

} // namespace

// The label picks the branch, and an empty label is accepted only if the size is exactly three or
// four bytes per pixel, taken as BGR or BGRA. An unknown label with three bytes per pixel matches
// no branch and yields false.
bool decodeRgbFrameToBgrMat(const RGBFrame &frame, cv::Mat &out) {
    out.release();
    const int w = frame.intr.width;
    const int h = frame.intr.height;
    std::uint64_t n = 0;
    if (!pixelCount(w, h, n) || frame.data.empty()) return false;
    const QByteArray format = lowered(frame.format);
    const auto wrap = [&](int type) { return cv::Mat(h, w, type, payloadOf(frame.data)); };
    // Stream threads call this: no exception of OpenCV or of an allocation may leave.
    try {
        if (const auto encoded = rq6outside::imageFormatOfLabel(frame.format)) {
            // The decoded sides are not compared with w and h here, so a caller that needs a
            // certain size has to check it, as depthFrameToColorCloud does.
            out = decodeEncodedFrame(frame, *encoded);
        } else if ((format == "bgr8" || format == "rgb8") && hasAtLeast(frame.data, n, 3)) {
            // Cloned before the channel swap because cvtColor then works in place, and without the
            // clone it would write into the const frame.
            out = wrap(CV_8UC3).clone();
            if (format == "rgb8") cv::cvtColor(out, out, cv::COLOR_RGB2BGR);
        } else if ((format == "bgra8" || format == "rgba8") && hasAtLeast(frame.data, n, 4)) {
            cv::cvtColor(wrap(CV_8UC4), out, format == "bgra8" ? cv::COLOR_BGRA2BGR : cv::COLOR_RGBA2BGR);
        } else if ((format == "mono8" || format == "gray8") && hasAtLeast(frame.data, n, 1)) {
            cv::cvtColor(wrap(CV_8UC1), out, cv::COLOR_GRAY2BGR);
        } else if (format.isEmpty() && hasExactly(frame.data, n, 3)) {
            out = wrap(CV_8UC3).clone();
        } else if (format.isEmpty() && hasExactly(frame.data, n, 4)) {
            cv::cvtColor(wrap(CV_8UC4), out, cv::COLOR_BGRA2BGR);
        } else if (hasExactly(frame.data, n, 1)) {
            // Any label (a known raw one too) with exactly one byte per pixel is grey.
            cv::cvtColor(wrap(CV_8UC1), out, cv::COLOR_GRAY2BGR);
        }
    } catch (const cv::Exception &) {
        out.release();
    } catch (const std::exception &) {
        out.release();
    }
    return !out.empty();
}

QImage decodeRgbFrameToImage(const RGBFrame &frame) {
    cv::Mat bgr;
    if (!decodeRgbFrameToBgrMat(frame, bgr)) return QImage();
    return copyToQImage(bgr);
}

QImage copyToQImage(const cv::Mat &image) {
    if (image.empty()) return QImage();
    if (image.type() == CV_8UC3) {
        cv::Mat rgb;
        cv::cvtColor(image, rgb, cv::COLOR_BGR2RGB);
        // The row step is passed because QImage otherwise expects rows padded to four bytes: 641
        // pixels take 1923 bytes, not 1924. copy() detaches the image from the local matrix, whose
        // memory is freed on return.
        return QImage(rgb.data, rgb.cols, rgb.rows, int(rgb.step), QImage::Format_RGB888).copy();
    }
    if (image.type() == CV_8UC1)
        return QImage(image.data, image.cols, image.rows, int(image.step), QImage::Format_Grayscale8).copy();
    return QImage();
}

// Lists each pixel's column and row in row-major order: at width 640, column 5 of row 2 sits at
// index 1285. A size of zero or less gives an empty grid rather than null.
std::shared_ptr<const PixelGrid> pixelGridForSize(int width, int height) {
    static SharedLru<std::pair<int, int>, PixelGrid> cache;
    return cache.get({width, height}, [&] {
        PixelGrid grid;
        if (width <= 0 || height <= 0) return grid;
        grid.resize(std::size_t(width) * std::size_t(height));
        for (int r = 0; r < height; ++r)
            for (int c = 0; c < width; ++c) grid[std::size_t(r) * std::size_t(width) + std::size_t(c)] = {float(c), float(r)};
        return grid;
    });
}

// Inverts the lens model by fixed-point iteration, overwriting x and y. The coefficients come in
// the order k1, k2, p1, p2, k3; fewer than four leave the point unchanged, and those after the
// fifth are ignored.
void undistortNormalizedPoint(float &x, float &y, const std::vector<float> &dist) {
    if (dist.size() < 4) return;
    const float k1 = dist[0], k2 = dist[1], p1 = dist[2], p2 = dist[3];
    const float k3 = dist.size() >= 5 ? dist[4] : 0.0f;
    const float xd = x, yd = y;
    float ux = xd, uy = yd;
    for (int i = 0; i < 5; ++i) {
        const float r2 = ux * ux + uy * uy;
        const float radial = 1.0f + k1 * r2 + k2 * r2 * r2 + k3 * r2 * r2 * r2;
        const float dx = 2.0f * p1 * ux * uy + p2 * (r2 + 2.0f * ux * ux);
        const float dy = p1 * (r2 + 2.0f * uy * uy) + 2.0f * p2 * ux * uy;
        // Distorts the current guess and adds the remaining difference to the measured point. With
        // k1 = 0.1, the rest zero and a start at (0.5, 0), the first round gives 0.5 + (0.5 -
        // 0.5125) = 0.4875 and the second about 0.4884.
        const float nx = ux + (xd - (ux * radial + dx));
        const float ny = uy + (yd - (uy * radial + dy));
        ux = nx;
        uy = ny;
    }
    x = ux;
    y = uy;
}

// Builds an organised cloud with one point per depth pixel, in the raw depth unit, since
// depth_scale is not applied. Colour is optional: if it is missing or cannot be decoded, valid
// points turn white and the cloud is still returned.
tarNel::ColorCloudPtr depthFrameToColorCloud(const DepthFrame &depth, const RGBFrame &rgb, bool has_rgb,
                                             bool colorize) {
    cv::Mat image;
    QString unused;
    if (!decodeDepthFrameToMat(depth, image, unused)) return nullptr;
    const auto &in = depth.intr;
    // Written as a negated comparison so that a NaN focal length is rejected as well as zero and
    // negative ones.
    if (image.empty() || !(in.fx > 0.0f) || !(in.fy > 0.0f)) return nullptr;
    const int w = image.cols;
    const int h = image.rows;
    const auto rays = undistortedRays({w, h, in.fx, in.fy, in.cx, in.cy, in.dist});

    cv::Mat colour;
    // Colour is looked up by the depth pixel's own row and column, so an image of another size is
    // first stretched to the depth size. A failed resize only costs the colour.
    if (colorize && has_rgb && decodeRgbFrameToBgrMat(rgb, colour) && (colour.cols != w || colour.rows != h)) {
        try {
            cv::resize(colour, colour, cv::Size(w, h), 0, 0, cv::INTER_LINEAR);
        } catch (const cv::Exception &) {
            colour.release();
        }
    }
    const bool useColour = !colour.empty() && colour.cols == w && colour.rows == h && colour.type() == CV_8UC3;

    auto cloud = makeRecycledCloud(std::size_t(w) * std::size_t(h));
    cloud->width = std::uint32_t(w);
    cloud->height = std::uint32_t(h);
    cloud->is_dense = false;
    const bool sixteen = image.type() == CV_16UC1;
    // This pointer is not reset per row. It advances once per pixel, valid or not, to stay in step
    // with the row-major rays.
    const PixelPosition *ray = rays->data();
    for (int r = 0; r < h; ++r) {
        const std::uint8_t *bgr = useColour ? colour.ptr<std::uint8_t>(r) : nullptr;
        pcl::PointXYZRGB *out = &cloud->points[std::size_t(r) * std::size_t(w)];
        const std::uint16_t *d16 = sixteen ? image.ptr<std::uint16_t>(r) : nullptr;
        const float *d32 = sixteen ? nullptr : image.ptr<float>(r);
        for (int c = 0; c < w; ++c, ++ray, ++out) {
            float d = 0.0f;
            bool valid = false;
            if (sixteen) {
                valid = d16[c] != 0;
                d = float(d16[c]);
            } else {
                d = d32[c];
                valid = d > 0.0f;
            }
            const float px = d * ray->x, py = d * ray->y, pz = d;
            if (valid && std::isfinite(px) && std::isfinite(py) && std::isfinite(pz) && pz != 0.0f) {
                out->x = px;
                out->y = py;
                out->z = pz;
                if (bgr) {
                    out->b = bgr[3 * c];
                    out->g = bgr[3 * c + 1];
                    out->r = bgr[3 * c + 2];
                } else {
                    out->r = out->g = out->b = 255;
                }
            } else {
                // Pixels without usable depth become black points at the origin instead of being
                // dropped, so index r * w + c still leads back to its pixel. This also clears old
                // values from recycled storage.
                out->x = out->y = out->z = 0.0f;
                out->r = out->g = out->b = 0;
            }
            out->a = 255;
            out->data[3] = 1.0f; // recycled storage: the homogeneous coordinate as a new point has it
        }
    }
    return cloud;
}

// Gives one XYZ triple per pixel, moved by the row-major 4 x 4 matrix t, of which the top three
// rows are used. The translation in t[3], t[7] and t[11] must be in the same unit as the depth
// after scaling. Pixels without depth stay at zero and are not transformed.
cv::Mat depthToXyzMat(const cv::Mat &depth, const DepthIntrinsics &k, const float t[16], bool applyScale) {
    if (depth.empty() || !(k.fx > 0.0f) || !(k.fy > 0.0f)) return cv::Mat();
    if (depth.type() != CV_16UC1 && depth.type() != CV_32FC1) return cv::Mat();
    cv::Mat xyz(depth.rows, depth.cols, CV_32FC3, cv::Scalar::all(0));
    const float scale = applyScale ? k.depthScale : 1.0f;
    for (int r = 0; r < depth.rows; ++r) {
        cv::Vec3f *out = xyz.ptr<cv::Vec3f>(r);
        for (int c = 0; c < depth.cols; ++c) {
            float d = 0.0f;
            if (depth.type() == CV_16UC1) {
                const std::uint16_t v = depth.at<std::uint16_t>(r, c);
                if (v == 0) continue;
                d = float(v);
            } else {
                d = depth.at<float>(r, c);
                if (!(d > 0.0f)) continue;
            }
            // With a depth of 1500 and a scale of 0.001, z is 1.5, and a ray x of 0.2 then puts
            // the point at 0.3 before the transform.
            const float z = d * scale;
            float x = (float(c) - k.cx) / k.fx;
            float y = (float(r) - k.cy) / k.fy;
            undistortNormalizedPoint(x, y, k.dist);
            const float p[3] = {x * z, y * z, z};
            for (int i = 0; i < 3; ++i) out[c][i] = t[4 * i] * p[0] + t[4 * i + 1] * p[1] + t[4 * i + 2] * p[2] + t[4 * i + 3];
        }
    }
    return xyz;
}

DepthPick backProjectDepthFrame(const DepthFrame &depth, int x, int y, int viewWidth, int viewHeight) {
    DepthPick pick;
    cv::Mat image;
    QString unused;
    if (!decodeDepthFrameToMat(depth, image, unused) || image.empty()) return pick;
    if (!(depth.intr.fx > 0.0f) || !(depth.intr.fy > 0.0f)) return pick;
    pick.imageValid = true;
    const int w = image.cols, h = image.rows;
    // A view size below 1 means the coordinates are already image pixels. Otherwise they are
    // scaled: x = 400 in a view 800 wide lands on column 320 of a 640 wide image. Clamping
    // follows, so a click outside picks the nearest edge pixel.
    if (viewWidth < 1) viewWidth = w;
    if (viewHeight < 1) viewHeight = h;
    if (viewWidth != w || viewHeight != h) {
        x = int(std::round(double(x) * w / viewWidth));
        y = int(std::round(double(y) * h / viewHeight));
    }
    pick.column = x < 1 ? 0 : std::min(x, w - 1);
    pick.row = y < 1 ? 0 : std::min(y, h - 1);
    const float s = depth.depth_scale;
    const DepthIntrinsics k{depth.intr.fx, depth.intr.fy, depth.intr.cx, depth.intr.cy, s > 0.0f ? s : 1.0f,
                            depth.intr.dist};
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // No scale is applied, so the point stays in the raw depth unit and the unit text below names
    // that unit. A scale that is neither 0.001 nor 1 leaves the choice to the pixel type.
    const cv::Mat xyz = depthToXyzMat(image, k, identity, false);
    if (s > 0.0f && std::fabs(s - 0.001f) < 0.000001f) pick.unit = QStringLiteral("mm");
    else if (s > 0.0f && std::fabs(s - 1.0f) < 0.000001f) pick.unit = QStringLiteral("m");
    else pick.unit = image.type() == CV_16UC1 ? QStringLiteral("mm") : QStringLiteral("m");
    if (xyz.empty()) return pick;
    const cv::Vec3f p = xyz.at<cv::Vec3f>(pick.row, pick.column);
    if (std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]) && p[2] != 0.0f) {
        pick.pointValid = true;
        pick.x = p[0];
        pick.y = p[1];
        pick.z = p[2];
    }
    return pick;
}

int resultCloudRecordSize(const PointCloudFrame &frame) {
    const std::size_t size = frame.data.size();
    if (size == 0) return 0;
    // A label the sender gives wins when the payload fits it: 96 bytes of "xyz" are eight points, not three.
    const QByteArray format = lowered(frame.format);
    const int labelled = format == "xyz" ? 12 : format == "xyzrgb" ? 16 : format == "xyz_rgb32" ? 32 : 0;
    if (labelled && size % std::size_t(labelled) == 0) return labelled;
    // Larger records are tried first, which settles ambiguous sizes: 48 unlabelled bytes are three
    // 16-byte points, not four of 12. 36 bytes fit only 12, and 100 bytes fit none and give 0.
    for (int record : {32, 16, 12})
        if (size % std::size_t(record) == 0) return record;
    return 0;
}

tarNel::ColorCloudPtr decodeResultCloud(const PointCloudFrame &frame, std::uint64_t maxPoints) {
    const int record = resultCloudRecordSize(frame);
    if (record == 0) return nullptr;
    const std::uint64_t n = frame.data.size() / std::size_t(record);
    // Rounds up so that the limit is kept: 1000000 points with a limit of 300000 give a step of 4
    // and at most 250000 points. A limit of 0 takes every record.
    const std::uint64_t step = maxPoints > 0 && maxPoints < n ? (n + maxPoints - 1) / maxPoints : 1;
    auto cloud = emptyColorCloud();
    cloud->points.reserve(std::size_t(n / step + 1));
    const char *bytes = frame.data.data();
    for (std::uint64_t i = 0; i < n; i += step) {
        const char *rec = bytes + i * std::uint64_t(record);
        float xyz[3];
        // Records are copied out because the byte buffer promises no alignment for floats.
        // Non-finite points are skipped after thinning, so the result can be smaller than the step
        // suggests.
        std::memcpy(xyz, rec, sizeof xyz);
        if (!std::isfinite(xyz[0]) || !std::isfinite(xyz[1]) || !std::isfinite(xyz[2])) continue;
        pcl::PointXYZRGB p;
        p.x = xyz[0];
        p.y = xyz[1];
        p.z = xyz[2];
        if (record == 12) {
            p.r = 255, p.g = 180, p.b = 40;
        } else {
            std::uint32_t rgb = 0;
            // The colour follows the coordinates directly in 16-byte records and sits at offset 16
            // in 32-byte ones. It is packed as red, green, blue from the high byte down:
            // 0x00FF8000 gives 255, 128, 0.
            std::memcpy(&rgb, rec + (record == 32 ? 16 : 12), sizeof rgb);
            p.r = std::uint8_t(rgb >> 16), p.g = std::uint8_t(rgb >> 8), p.b = std::uint8_t(rgb);
        }
        p.a = 255;
        cloud->points.push_back(p);
    }
    if (cloud->points.empty()) return nullptr;
    cloud->width = std::uint32_t(cloud->points.size());
    cloud->height = 1;
    cloud->is_dense = false;
    return cloud;
}

// Fills the ball with three nested shells of 10 rings with 18 points each, 540 in all, which
// matches the reserve. The outermost shell lies exactly at radius. Colour values are cut to eight
// bits, so 256 would become 0.
tarNel::ColorCloudPtr makeMarkerBallCloud(float x, float y, float z, float radius, int red, int green, int blue) {
    constexpr float kPi = 3.1415927f;
    auto cloud = emptyColorCloud();
    cloud->points.reserve(540);
    for (float f : {0.45f, 0.75f, 1.0f}) {
        const float rho = radius * f;
        for (int i = 0; i <= 9; ++i) {
            const float theta = float(i) * kPi / 9.0f;
            for (int j = 0; j < 18; ++j) {
                const float phi = float(j) * 2.0f * kPi / 18.0f;
                pcl::PointXYZRGB p;
                p.x = x + rho * std::sin(theta) * std::cos(phi);
                p.y = y + rho * std::sin(theta) * std::sin(phi);
                p.z = z + rho * std::cos(theta);
                p.r = std::uint8_t(red), p.g = std::uint8_t(green), p.b = std::uint8_t(blue), p.a = 255;
                cloud->points.push_back(p);
            }
        }
    }
    cloud->width = std::uint32_t(cloud->points.size());
    cloud->height = 1;
    cloud->is_dense = true;
    return cloud;
}

} // namespace rq6ui
