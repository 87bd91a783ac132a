/*
 * Reads point clouds from PCD text or bytes and writes them back as binary PCD. readPcdFile loads
 * a whole file and hands it to parsePcd, where the header is checked against the limits before any
 * point memory is sized from it. Ascii and compressed data are then brought into the point-major
 * layout that plain binary data already has, so one loop fills the cloud from all three encodings.
 * Helpers report bad input by throwing Refused, which parsePcd turns into a false result, an empty
 * cloud and a reason. Writing goes through encodeBinaryPcd, which builds the complete file in
 * memory first.
 */
#include "pointcloud/PcdFile.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <new>
#include <stdexcept>
#include <string_view>
#include <vector>

#include <pcl/common/io.h>
#include <lzf.h>
#include <pcl/io/pcd_io.h>
#include <sstream>

#include "outside/FileWrite.h"

namespace tarNel {

namespace {

// A refusal; caught at the top and turned into the reason.
struct Refused : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Declared as not returning, which lets coordinate end in a call to it without a return value.
[[noreturn]] void refuse(const std::string &why) {
    throw Refused(why);
}

// One column of the file. A point spends size * count bytes on it; count starts at 1 because the
// COUNT line may be absent, while the zero size and type fail sizeMatchesType unless the header
// sets them.
struct Field {
    std::string name;
    std::uint64_t size = 0;
    char type = 0;
    std::uint64_t count = 1;
    std::uint64_t offset = 0; // within a point of the point-major layout
};

enum class Encoding { Ascii, Binary, Compressed };

// What the header declares. The encoding decides how the bytes from data_start onwards are read;
// point_bytes is the sum over all fields and thus the stride between points.
struct Header {
    std::vector<Field> fields;
    std::uint64_t width = 0, height = 1, points = 0;
    // Tells a missing POINTS line, which is filled in from width times height, from an explicit
    // POINTS 0.
    bool has_points = false;
    std::uint64_t point_bytes = 0;
    Encoding encoding = Encoding::Ascii;
    std::size_t data_start = 0;
};

// Splits at blanks, tabs and carriage returns, so files with CRLF line ends read the same. The
// results are views into the caller's text and must not outlive it; a blank line gives an empty
// list.
std::vector<std::string_view> tokens(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
        const std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
        // Trailing blanks leave start at the end of the line, and no empty token may come of that.
        if (i > start) out.push_back(line.substr(start, i - start));
    }
    return out;
}

// Succeeds only when the whole text is consumed: "12" passes, "12a" and "+12" do not. The result
// does not depend on the locale, and "nan" is readable as a float.
template <typename T> bool parseNumber(std::string_view text, T &value) {
    const char *end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end;
}

// Because the target is unsigned, "-1" is refused here, as is a number that does not fit 64 bits.
std::uint64_t count(std::string_view text, const char *what) {
    std::uint64_t value = 0;
    if (!parseNumber(text, value)) refuse(std::string(what) + " is not a whole number: " + std::string(text));
    return value;
}

// The key itself is t[0], hence one token more than the values.
void expectValues(const std::vector<std::string_view> &t, std::size_t n, const char *key) {
    if (t.size() != n + 1) refuse(std::string(key) + " must have " + std::to_string(n) + " values");
}

// Besides guarding the header, this bounds size to 8 and leaves asciiToBinary only the ten
// combinations its switch handles.
bool sizeMatchesType(std::uint64_t size, char type) {
    if (type == 'F') return size == 4 || size == 8;
    return (type == 'U' || type == 'I') && (size == 1 || size == 2 || size == 4 || size == 8);
}

// Takes lines until DATA, then checks what depends on several lines together. FIELDS must precede
// SIZE, TYPE and COUNT, since their values are matched to the fields by position.
Header readHeader(std::string_view file, const PcdLimits &limits) {
    Header h;
    bool seen_fields = false, seen_size = false, seen_type = false, seen_count = false, seen_width = false;
    std::size_t at = 0;
    while (true) {
        const std::size_t eol = file.find('\n', at);
        // The DATA line needs its newline too, because the first data byte is the one right after
        // it.
        if (eol == std::string_view::npos) refuse("header has no DATA line");
        const std::string_view line = file.substr(at, eol - at);
        at = eol + 1;
        const std::vector<std::string_view> t = tokens(line);
        if (t.empty() || t[0][0] == '#') continue;
        const std::string_view key = t[0];
        if (key == "VERSION" || key == "VIEWPOINT") {
            continue; // neither changes how the points are read
        } else if (key == "FIELDS") {
            if (seen_fields || t.size() < 2) refuse("FIELDS missing or repeated");
            // Every field takes at least one byte, so more names than bytes can never fit. Testing
            // first also bounds the pairwise search for duplicates below.
            if (t.size() - 1 > limits.max_point_bytes) refuse("too many fields");
            for (std::size_t i = 1; i < t.size(); ++i) {
                // Lookups by name take the first match, so names must be unique; "_" marks padding
                // and may repeat.
                for (const Field &f : h.fields)
                    if (f.name == t[i] && f.name != "_") refuse("field " + f.name + " appears twice");
                h.fields.push_back(Field{std::string(t[i])});
            }
            seen_fields = true;
        } else if (key == "SIZE" || key == "TYPE" || key == "COUNT") {
            if (!seen_fields) refuse(std::string(key) + " before FIELDS");
            bool &seen = key == "SIZE" ? seen_size : key == "TYPE" ? seen_type : seen_count;
            if (seen) refuse(std::string(key) + " repeated");
            seen = true;
            expectValues(t, h.fields.size(), key == "SIZE" ? "SIZE" : key == "TYPE" ? "TYPE" : "COUNT");
            for (std::size_t i = 0; i < h.fields.size(); ++i) {
                Field &f = h.fields[i];
                if (key == "SIZE") {
                    f.size = count(t[i + 1], "SIZE");
                } else if (key == "TYPE") {
                    if (t[i + 1].size() != 1) refuse("unknown TYPE " + std::string(t[i + 1]));
                    f.type = t[i + 1][0];
                } else {
                    f.count = count(t[i + 1], "COUNT");
                    // Bounding the count here keeps size * count from overflowing when the offsets
                    // are summed later.
                    if (f.count < 1 || f.count > limits.max_point_bytes) refuse("COUNT out of range");
                }
            }
        } else if (key == "WIDTH") {
            expectValues(t, 1, "WIDTH");
            h.width = count(t[1], "WIDTH");
            seen_width = true;
        } else if (key == "HEIGHT") {
            expectValues(t, 1, "HEIGHT");
            h.height = count(t[1], "HEIGHT");
        } else if (key == "POINTS") {
            expectValues(t, 1, "POINTS");
            h.points = count(t[1], "POINTS");
            h.has_points = true;
        } else if (key == "DATA") {
            expectValues(t, 1, "DATA");
            if (t[1] == "ascii")
                h.encoding = Encoding::Ascii;
            else if (t[1] == "binary")
                h.encoding = Encoding::Binary;
            else if (t[1] == "binary_compressed")
                h.encoding = Encoding::Compressed;
            else
                refuse("unknown DATA encoding " + std::string(t[1]));
            // The position was already moved past the newline, so this is the start of the data.
            h.data_start = at;
            break;
        } else {
            refuse("unknown header line " + std::string(key.substr(0, 32)));
        }
    }
    // HEIGHT, COUNT and POINTS may be absent: they fall back to 1, 1 and width times height.
    if (!seen_fields || !seen_size || !seen_type || !seen_width) refuse("header lacks FIELDS, SIZE, TYPE or WIDTH");
    for (Field &f : h.fields) {
        if (!sizeMatchesType(f.size, f.type))
            refuse("field " + f.name + " has SIZE " + std::to_string(f.size) + " for TYPE " + std::string(1, f.type));
        // Offsets are running sums: x, y, z and rgb of 4 bytes each land at 0, 4, 8 and 12, giving
        // 16 bytes per point.
        f.offset = h.point_bytes;
        h.point_bytes += f.size * f.count; // each term at most 8 KiB, the sum bounded below
        if (h.point_bytes > limits.max_point_bytes)
            refuse("points larger than " + std::to_string(limits.max_point_bytes) + " bytes");
    }
    if (h.width > std::numeric_limits<std::uint32_t>::max() || h.height > std::numeric_limits<std::uint32_t>::max())
        refuse("WIDTH or HEIGHT out of range");
    const std::uint64_t product = h.width * h.height; // both below 2^32: no overflow
    if (!h.has_points) h.points = product;
    if (product != h.points) refuse("WIDTH x HEIGHT does not equal POINTS");
    // Has to come before the decoders and the cloud allocate by the number of points.
    if (h.points > limits.max_points) refuse("more than " + std::to_string(limits.max_points) + " points");
    return h;
}

// Insists on a single 4-byte float because parseInto copies the raw bytes straight into the point;
// doubles are refused, not converted. The reference points into the header, which must outlive it.
const Field &coordinate(const Header &h, const char *name) {
    for (const Field &f : h.fields)
        if (f.name == name) {
            if (f.type != 'F' || f.size != 4 || f.count != 1)
                refuse(std::string("field ") + name + " is not one 4-byte float");
            return f;
        }
    refuse(std::string("field ") + name + " missing");
}

// Colour is optional, so an absent or unsuitable field gives null instead of a refusal. Type F is
// accepted because the packed colour may be stored as a float's bits, which are copied and never
// converted.
const Field *colour(const Header &h) {
    for (const Field &f : h.fields)
        if ((f.name == "rgb" || f.name == "rgba") && f.size == 4 && f.count == 1 && f.type != 'I') return &f;
    return nullptr;
}

// The text values of point after point, one line each, into the point-major binary layout.
std::string asciiToBinary(const Header &h, std::string_view text) {
    // Two points of three values need at least 2 * 3 * 2 - 1 = 11 characters, as in "1 2 3" and "4
    // 5 6" with one newline between; the last value needs no separator.
    std::uint64_t values = 0;
    for (const Field &f : h.fields) values += f.count;
    // Every value takes at least one character and a separator: a short file cannot make us allocate much.
    if (h.points > 0 && text.size() < h.points * values * 2 - 1) refuse("ascii data shorter than its points");
    std::string out(h.points * h.point_bytes, '\0');
    std::size_t at = 0;
    for (std::uint64_t p = 0; p < h.points; ++p) {
        std::vector<std::string_view> t;
        // Blank lines between points are skipped, and running out of text while looking for a
        // point is a refusal.
        while (t.empty()) {
            if (at >= text.size()) refuse("ascii data ends after " + std::to_string(p) + " points");
            std::size_t eol = text.find('\n', at);
            // The last line may lack a newline; the position then ends up past the text, which the
            // test above catches if more points are due.
            if (eol == std::string_view::npos) eol = text.size();
            t = tokens(text.substr(at, eol - at));
            at = eol + 1;
        }
        if (t.size() != values)
            refuse("ascii point " + std::to_string(p) + " has " + std::to_string(t.size()) + " values");
        std::size_t v = 0;
        for (const Field &f : h.fields) {
            for (std::uint64_t k = 0; k < f.count; ++k, ++v) {
                // With 16-byte points and z at offset 8, the z of point 2 goes to 2 * 16 + 8 = 40.
                char *dst = &out[p * h.point_bytes + f.offset + k * f.size];
                bool ok = false;
                // The argument only selects the type to parse. The bytes are copied with memcpy
                // because packed fields need not be aligned for their type.
                auto put = [&](auto value) {
                    ok = parseNumber(t[v], value);
                    std::memcpy(dst, &value, sizeof value);
                };
                // Sizes repeat between types, so unsigned ones are shifted by 10 and signed ones
                // by 20: F4 is 4, U4 is 14, I4 is 24. Only I8, which gives 28, is left for the
                // default.
                switch (f.type == 'F' ? f.size : f.type == 'U' ? f.size + 10 : f.size + 20) {
                case 4:
                    put(float());
                    break;
                case 8:
                    put(double());
                    break;
                case 11:
                    // One-byte types are parsed as numbers, not characters: "65" stores 65, and
                    // "300" is out of range and refused.
                    put(std::uint8_t());
                    break;
                case 12:
                    put(std::uint16_t());
                    break;
                case 14:
                    put(std::uint32_t());
                    break;
                case 18:
                    put(std::uint64_t());
                    break;
                case 21:
                    put(std::int8_t());
                    break;
                case 22:
                    put(std::int16_t());
                    break;
                case 24:
                    put(std::int32_t());
                    break;
                default:
                    put(std::int64_t());
                    break;
                }
                if (!ok) refuse("ascii value not readable as its TYPE: " + std::string(t[v].substr(0, 32)));
            }
        }
    }
    return out;
}

// binary_compressed keeps each field's values together (all x, then all y, ...) after two sizes.
std::string decompress(const Header &h, std::string_view data) {
    if (data.size() < 8) refuse("compressed data lacks its sizes");
    std::uint32_t packed = 0, unpacked = 0;
    std::memcpy(&packed, data.data(), 4);
    std::memcpy(&unpacked, data.data() + 4, 4);
    // The header alone determines the unpacked size; both sizes stored in the data must agree with
    // what is known before they are used.
    const std::uint64_t expected = h.points * h.point_bytes;
    if (unpacked != expected)
        refuse("compressed data declares " + std::to_string(unpacked) + " bytes, points need " +
               std::to_string(expected));
    if (packed != data.size() - 8)
        refuse("compressed data declares " + std::to_string(packed) + " bytes, file holds " +
               std::to_string(data.size() - 8));
    // Without points there is nothing to unpack, and the zero packed size that goes with it must
    // not reach the refusal below.
    if (expected == 0) return std::string();
    // LZF turns three bytes into at most 264: a larger claim is a lie, refused before anything is allocated.
    if (packed == 0 || expected > std::uint64_t{packed} * 88 + 16) refuse("compressed size does not fit the data size");
    std::string fields(expected, '\0');
    // The return value is the number of bytes produced, 0 on an error, so a short result counts as
    // damage too.
    if (lzf_decompress(data.data() + 8, packed, &fields[0], unpacked) != unpacked)
        refuse("compressed data is damaged");
    std::string out(expected, '\0');
    // Start of the current field's block. For three points of x, y, z and rgb the blocks begin at
    // 0, 12, 24 and 36; the y of point 1 moves from 12 + 4 = 16 to 1 * 16 + 4 = 20.
    std::uint64_t block = 0;
    for (const Field &f : h.fields) {
        const std::uint64_t bytes = f.size * f.count;
        for (std::uint64_t p = 0; p < h.points; ++p)
            std::memcpy(&out[p * h.point_bytes + f.offset], &fields[block + p * bytes], bytes);
        block += h.points * bytes;
    }
    return out;
}

// Leaves the cloud alone until the header, the needed fields and the data size have all been
// accepted.
void parseInto(std::string_view file, ColorCloud &cloud, const PcdLimits &limits) {
    const Header h = readHeader(file, limits);
    const Field &x = coordinate(h, "x");
    const Field &y = coordinate(h, "y");
    const Field &z = coordinate(h, "z");
    const Field *rgb = colour(h);
    const std::string_view data = file.substr(h.data_start);

    // Owns the converted bytes that the view below may refer to, so it must live until the copy
    // loop is done. Plain binary data is read in place.
    std::string decoded;
    std::string_view points = data;
    if (h.encoding == Encoding::Binary) {
        // The size must match exactly, trailing bytes included; the copy loop reads every point
        // without further bounds checks.
        if (data.size() != h.points * h.point_bytes)
            refuse("binary data holds " + std::to_string(data.size()) + " bytes, header declares " +
                   std::to_string(h.points * h.point_bytes));
    } else {
        decoded = h.encoding == Encoding::Ascii ? asciiToBinary(h, data) : decompress(h, data);
        points = decoded;
    }

    cloud.resize(h.points);
    bool dense = true;
    for (std::uint64_t p = 0; p < h.points; ++p) {
        const char *src = points.data() + p * h.point_bytes;
        pcl::PointXYZRGB &q = cloud.points[p];
        std::memcpy(&q.x, src + x.offset, 4);
        std::memcpy(&q.y, src + y.offset, 4);
        std::memcpy(&q.z, src + z.offset, 4);
        if (rgb) std::memcpy(&q.rgba, src + rgb->offset, 4);
        // Overrides the alpha byte from the file, so points come out opaque whatever it held.
        q.a = 255;
        // A point without finite coordinates is kept, which preserves the grid of an organised
        // cloud. The flag must then be false, since code such as getOBB tests single points only
        // when the cloud is not dense.
        dense = dense && std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z);
    }
    // Set after resize, which may turn the cloud into a single row.
    cloud.width = static_cast<std::uint32_t>(h.width);
    cloud.height = static_cast<std::uint32_t>(h.height);
    cloud.is_dense = dense;
}

// Common ending of the readers: a failure never leaves a partly filled cloud behind, and success
// empties the reason so that no older text remains. The reason may be null.
bool finish(bool ok, const std::string &why, ColorCloud &cloud, std::string *reason) {
    if (!ok) cloud.clear();
    if (reason) *reason = why;
    return ok;
}

} // namespace

bool parsePcd(const char *bytes, std::size_t size, ColorCloud &cloud, std::string *reason, const PcdLimits &limits) {
    try {
        parseInto(std::string_view(bytes, size), cloud, limits);
        return finish(true, std::string(), cloud, reason);
    } catch (const Refused &e) {
        return finish(false, e.what(), cloud, reason);
    } catch (const std::bad_alloc &) {
        // bad_alloc is itself a std::exception, so it has to be caught ahead of the general
        // handler to get this clearer reason.
        return finish(false, "not enough memory for the points", cloud, reason);
    } catch (const std::exception &e) {
        return finish(false, e.what(), cloud, reason);
    } catch (...) {
        return finish(false, "unknown failure", cloud, reason);
    }
}

bool readPcdFile(const std::string &path, ColorCloud &cloud, std::string *reason, const PcdLimits &limits) {
    try {
        // Opened at the end so that the position gives the file size, which is checked before the
        // buffer is allocated.
        std::ifstream in(path, std::ios::binary | std::ios::ate);
        if (!in) return finish(false, "cannot open the file", cloud, reason);
        const std::streamoff size = in.tellg();
        // The largest file the limits allow: the header's few lines and the largest ascii text of the points.
        if (size < 0 || static_cast<std::uint64_t>(size) > limits.max_points * limits.max_point_bytes * 4 + 65536)
            return finish(false, "file size out of range", cloud, reason);
        std::string bytes(static_cast<std::size_t>(size), '\0');
        in.seekg(0);
        // Fewer bytes than the measured size count as a failure, for instance when the file shrank
        // in between.
        if (!in.read(&bytes[0], size)) return finish(false, "cannot read the file", cloud, reason);
        return parsePcd(bytes.data(), bytes.size(), cloud, reason, limits);
    } catch (const std::exception &e) {
        return finish(false, e.what(), cloud, reason);
    }
}

// The data must follow the header's FIELDS line in order and size, so both are derived from the
// same point type. Points without finite coordinates are written as they are.
std::string encodeBinaryPcd(const ColorCloud &cloud) {
    std::ostringstream out;
    out << pcl::PCDWriter().generateHeader<pcl::PointXYZRGB>(cloud) << "DATA binary\n";
    // The file holds the named fields packed, without the padding of the in-memory point.
    std::vector<pcl::PCLPointField> fields;
    std::size_t packed = 0;
    for (const pcl::PCLPointField &f : pcl::getFields<pcl::PointXYZRGB>()) {
        if (f.name == "_") continue;
        fields.push_back(f);
        // For this point type the sum is 16 bytes, x, y, z and rgb of 4 each, while a point in
        // memory takes 32.
        packed += f.count * pcl::getFieldSize(f.datatype);
    }
    std::string data(cloud.size() * packed, '\0');
    char *dst = &data[0];
    for (const pcl::PointXYZRGB &point : cloud.points) {
        const char *src = reinterpret_cast<const char *>(&point);
        for (const pcl::PCLPointField &f : fields) {
            const std::size_t n = f.count * pcl::getFieldSize(f.datatype);
            std::memcpy(dst, src + f.offset, n);
            dst += n;
        }
    }
    return out.str() + data;
}

// On failure the reason receives the writer's system text; on success it is left untouched, unlike
// in the readers, which empty it.
bool writePcdFile(const std::string &path, const ColorCloud &cloud, std::string *reason) {
    rq6outside::FileFailure failure;
    if (rq6outside::writeFileWhole(path, encodeBinaryPcd(cloud), &failure)) return true;
    if (reason != nullptr) *reason = failure.system;
    return false;
}

} // namespace tarNel
