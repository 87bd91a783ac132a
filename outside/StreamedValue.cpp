#include "outside/StreamedValue.h"

#include <cstddef>
#include <cstdint>

namespace rq6outside {

namespace {

// Qt 5's type ids, as QVariant streams them from Qt 5.0 on.
enum Type : std::uint32_t {
    Invalid = 0, Bool = 1, Int = 2, UInt = 3, LongLong = 4, ULongLong = 5, Double = 6, Char16 = 7, VariantMap = 8,
    VariantList = 9, String = 10, StringList = 11, ByteArray = 12, BitArray = 13, Date = 14, Time = 15,
    DateTime = 16, Url = 17, Locale = 18, Rect = 19, RectF = 20, Size = 21, SizeF = 22, Line = 23, LineF = 24,
    Point = 25, PointF = 26, RegExp = 27, VariantHash = 28, Uuid = 30, Long = 32, Short = 33, SChar8 = 34,
    ULong = 35, UShort = 36, UChar = 37, Float = 38, SignedChar = 40, Variant = 41, RegularExpression = 44,
    ByteArrayList = 49, Color = 67,
};

constexpr int kQtStream4_2 = 8;
constexpr int kQtStream4_6 = 12;
constexpr int kQtStream5_0 = 13;
constexpr int kQtStream5_2 = 15;
constexpr std::uint32_t kNull = 0xffffffffu;
// Deeper than any value a program stores, shallow enough for Qt's recursive reader.
constexpr int kDepthLimit = 32;

class Walk {
public:
    Walk(std::string_view bytes, int version) : at(bytes.data()), left(bytes.size()), version(version) {}

    // False only when the value claims more than its bytes hold or cannot be checked. Running out inside a
    // fixed-size field ends the walk with true: Qt's reader stops there too, and reads every later count as 0.
    bool variant(int depth) {
        if (depth > kDepthLimit) return false;
        std::uint32_t type = number(4);
        if (version < kQtStream5_0) type = qt5TypeOf(type);
        if (version >= kQtStream4_2) skip(1);
        if (ended) return true;
        if (type == Invalid) return version >= kQtStream5_0 || string(); // Qt 4 wrote an empty string after it
        return value(type, depth);
    }

private:
    const char *at;
    std::size_t left;
    int version;
    bool ended = false;

    static std::uint32_t qt5TypeOf(std::uint32_t qt4) {
        if (qt4 == 127 || qt4 == 75) return 1024; // a user type and QSizePolicy: never checked
        if (qt4 >= 128) return qt4 - 97;
        if (qt4 > 75 && qt4 <= 86) return qt4 - 1;
        return qt4;
    }

    bool skip(std::size_t n) {
        if (n > left) ended = true;
        if (ended) return true;
        at += n;
        left -= n;
        return true;
    }

    std::uint32_t number(std::size_t size) {
        std::uint32_t out = 0;
        if (size > left) ended = true;
        if (ended) return 0;
        for (std::size_t i = 0; i < size; ++i) out = (out << 8) | static_cast<unsigned char>(at[i]);
        at += size;
        left -= size;
        return out;
    }

    // A QByteArray: a length in bytes (all ones for a null one), then that many bytes.
    bool bytes() {
        const std::uint32_t n = number(4);
        if (ended || n == kNull) return true;
        return n <= left && skip(n);
    }

    // A QString: the same with UTF-16 units. Qt refuses an odd length but reads on right after it, out of step with
    // the value's own parts, so such a string is refused here.
    bool string() {
        const std::uint32_t n = number(4);
        if (ended || n == kNull) return true;
        return n % 2 == 0 && n <= left && skip(n);
    }

    // A count, then that many elements of at least `unit` bytes each, each read by `element`.
    template <typename Element>
    bool list(std::size_t unit, Element element) {
        const std::uint32_t n = number(4);
        if (std::uint64_t(n) * unit > left) return false;
        for (std::uint32_t i = 0; i < n && !ended; ++i)
            if (!element()) return false;
        return true;
    }

    std::size_t smallestVariant() const { return version >= kQtStream4_2 ? 5 : 4; }

    bool value(std::uint32_t type, int depth) {
        switch (type) {
        case Bool: case SChar8: case UChar: case SignedChar: return skip(1);
        case Char16: case Short: case UShort: return skip(2);
        case Int: case UInt: case Time: return skip(4);
        case LongLong: case ULongLong: case Double: case Long: case ULong: case Size: case Point: return skip(8);
        case Float: return skip(version >= kQtStream4_6 ? 8 : 4);
        case Date: return skip(version >= kQtStream5_0 ? 8 : 4);
        case Color: return skip(11);
        case Rect: case SizeF: case Line: case PointF: case Uuid: return skip(16);
        case RectF: case LineF: return skip(32);
        case ByteArray: case Url: return bytes();
        case String: case Locale: return string();
        case RegExp: return string() && skip(3);
        case RegularExpression: return string() && skip(4);
        case BitArray: {
            const std::uint32_t bits = number(4);
            return (std::uint64_t(bits) + 7) / 8 <= left && skip((std::size_t(bits) + 7) / 8);
        }
        case DateTime: return dateTime();
        case StringList: return list(4, [this] { return string(); });
        case ByteArrayList: return list(4, [this] { return bytes(); });
        case VariantList: return list(smallestVariant(), [this, depth] { return variant(depth + 1); });
        case VariantMap: case VariantHash:
            return list(4 + smallestVariant(), [this, depth] { return string() && variant(depth + 1); });
        case Variant: return variant(depth + 1);
        default: return false; // a form not known here cannot be checked
        }
    }

    bool dateTime() {
        skip(version >= kQtStream5_0 ? 12 : 8);
        const std::uint32_t spec = number(1);
        if (ended || version < kQtStream5_2) return true;
        if (spec == 2) return skip(4); // an offset from UTC
        if (spec != 3) return true;
        // A time zone: its name, or "OffsetFromUtc" followed by the zone's own fields.
        const char *name = at;
        if (!string()) return false;
        static const char kOffset[] = "OffsetFromUtc";
        bool offset = !ended && at - name == 4 + 26;
        for (std::size_t i = 0; offset && i < 13; ++i) offset = name[4 + 2 * i] == 0 && name[5 + 2 * i] == kOffset[i];
        if (!offset) return true;
        return string() && skip(4) && string() && string() && skip(4) && string();
    }
};

} // namespace

bool streamedVariantFits(std::string_view bytes, int streamVersion) {
    return Walk(bytes, streamVersion).variant(0);
}

} // namespace rq6outside
