/*
 * Maps the many spellings of transports and codecs onto canonical names by table lookup. Some type
 * names stand for a transport and a codec at once: normalizeTransportType turns such a name into
 * persistent_tcp, and codecFromLegacyType gives the codec half. Names that the two normalize
 * functions do not know come back trimmed but otherwise as written, so new types pass through. The
 * alias tables are function-local statics built on first use, and the QString overloads only
 * convert and forward.
 */
#include "protocols/ProtocolAliases.h"

#include <algorithm>

namespace rq6protocols {

namespace {

struct TransportRow {
    const char *canonical;
    // Lookups lower only the input, so an alias stored with a capital would never match.
    std::vector<std::string> aliases; // lower case; matched in any letter case
    bool connection;                  // also part of an entry's effective transport
};

const std::vector<TransportRow> &transportRows()
{
    static const std::vector<TransportRow> rows = {
        {"mongoose_tcp", {"tcp", "short_tcp", "short_connection", "mongoose_tcp"}, true},
        {"persistent_tcp", {"persistent_tcp", "mongoose_persistent_tcp", "long_tcp", "long_connection"}, true},
        {"korvane_tallyform", {"korvane", "korvane_tallyform"}, false},
        {"modbus", {"modbus", "modbus_tcp"}, false},
    };
    return rows;
}

struct DisplayRow {
    const char *type;
    const char *text;
};

// Two of these types have no alias row and so match in exact case: ndc gets its label, while NDC
// is shown as typed.
const DisplayRow kDisplayNames[] = {
    {"mongoose_tcp", "短连接 TCP"},       {"persistent_tcp", "长连接 TCP"}, {"ndc", "NDC 协议"},
    {"korvane_tallyform", "Korvane 库位转发"}, {"modbus", "Modbus TCP"},   {"legacy_modbus", "旧版 Modbus"},
};

bool contains(const std::vector<std::string> &list, const std::string &text)
{
    return std::find(list.begin(), list.end(), text) != list.end();
}

std::string toStd(const QString &text) { return text.toStdString(); }

} // namespace

// Strips just these four characters at both ends; text made of nothing else becomes empty.
std::string trimAscii(const std::string &text)
{
    static const char *blanks = " \t\r\n";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

// Touches A to Z only, so the result does not depend on the locale and the UTF-8 bytes of other
// letters stay intact.
std::string asciiLower(const std::string &text)
{
    std::string lower = text;
    for (char &c : lower) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

const std::vector<CodecFamily> &codecFamilies()
{
    static const std::vector<CodecFamily> families = {
        {"kvrtA_codec", {"kvrta_codec", "kvrta"}, true, {"kvrtA", "kvrta", "kvrtA_tcp", "kvrta_tcp"}, false},
        {"venlow_softpack_json_codec",
         {"venlow_softpack_json_codec", "venlow_softpack_json", "tarnel_softpack_json_codec", "tarnel_softpack_json"},
         false,
         {"venlow_softpack_json", "venlow_softpack_json_tcp", "tarnel_softpack_json", "tarnel_softpack_json_tcp"},
         true},
        {"softpack_json_codec",
         {"softpack_json_codec", "softpack_json", "formal_softpack_json_codec", "formal_softpack_json"},
         false,
         {"softpack_json", "softpack_json_tcp", "formal_softpack_json", "formal_softpack_json_tcp"},
         true},
        {"plain_softpack_json_codec",
         {"plain_softpack_json_codec", "plain_softpack_json", "softpack_json_no_header_codec", "softpack_json_no_header"},
         false,
         {"plain_softpack_json", "plain_softpack_json_tcp", "softpack_json_no_header", "softpack_json_no_header_tcp"},
         true},
    };
    return families;
}

// Returns an index into codecFamilies, or -1, and expects trimmed text. KVRTA matches the first
// family, which ignores case; SOFTPACK_JSON gives -1, since the other families compare exactly.
int codecFamilyOfCodec(const std::string &codec)
{
    const auto &families = codecFamilies();
    for (size_t i = 0; i < families.size(); ++i) {
        const auto &family = families[i];
        if (contains(family.codecAliases, family.codecAliasesAnyCase ? asciiLower(codec) : codec))
            return static_cast<int>(i);
    }
    return -1;
}

// Compares in exact case even for the first family: kvrtA and kvrta are both listed, KVRTA is not
// found.
int codecFamilyOfCombinedName(const std::string &name)
{
    const auto &families = codecFamilies();
    for (size_t i = 0; i < families.size(); ++i) {
        if (contains(families[i].combinedNames, name))
            return static_cast<int>(i);
    }
    return -1;
}

// Neither trims nor resolves combined names, and only rows marked as connection apply: LONG_TCP
// becomes persistent_tcp, Modbus comes back as Modbus. Empty text means mongoose_tcp here, whereas
// normalizeTransportType leaves it empty.
std::string connectionTransportAlias(const std::string &type)
{
    const std::string lower = asciiLower(type);
    if (lower.empty())
        return "mongoose_tcp";
    for (const auto &row : transportRows()) {
        if (row.connection && contains(row.aliases, lower))
            return row.canonical;
    }
    return type;
}

std::string normalizeTransportType(const std::string &type)
{
    const std::string trimmed = trimAscii(type);
    // Tested on the text as written, since combined names match by exact case; kvrtA_tcp ends here
    // as persistent_tcp.
    if (codecFamilyOfCombinedName(trimmed) >= 0)
        return "persistent_tcp";
    const std::string lower = asciiLower(trimmed);
    for (const auto &row : transportRows()) {
        if (contains(row.aliases, lower))
            return row.canonical;
    }
    return trimmed;
}

QString normalizeTransportType(const QString &type) { return QString::fromStdString(normalizeTransportType(toStd(type))); }

std::string normalizeCodecType(const std::string &codec)
{
    const std::string trimmed = trimAscii(codec);
    const int family = codecFamilyOfCodec(trimmed);
    if (family >= 0)
        return codecFamilies()[static_cast<size_t>(family)].codec;
    if (asciiLower(trimmed) == "default")
        return "default";
    return trimmed;
}

QString normalizeCodecType(const QString &codec) { return QString::fromStdString(normalizeCodecType(toStd(codec))); }

// Empty when the type is not a combined name: kvrta_tcp gives kvrtA_codec, tcp gives an empty
// string.
std::string codecFromLegacyType(const std::string &type)
{
    const int family = codecFamilyOfCombinedName(trimAscii(type));
    return family >= 0 ? codecFamilies()[static_cast<size_t>(family)].codec : std::string();
}

QString codecFromLegacyType(const QString &type) { return QString::fromStdString(codecFromLegacyType(toStd(type))); }

// Normalising first lets aliases count: softpack_json gives true, default and unknown codecs give
// false.
bool isBusinessCodec(const std::string &codec)
{
    const std::string canonical = normalizeCodecType(codec);
    for (const auto &family : codecFamilies()) {
        if (family.codec == canonical)
            return true;
    }
    return false;
}

bool isBusinessCodec(const QString &codec) { return isBusinessCodec(toStd(codec)); }

namespace {

// SoftPack_JSON as a codec becomes softpack_json_codec, while normalizeCodecType alone would leave
// it as typed. Transport keys lose the codec half, so kvrta_tcp and long_tcp share persistent_tcp.
std::string registeredKey(const std::string &name, RegisteredKind kind)
{
    // Lower case first: the soft-pack aliases are written in lower case and match only so, while a center may
    // register them in any case.
    const std::string lower = asciiLower(trimAscii(name));
    return asciiLower(kind == RegisteredKind::Transport ? normalizeTransportType(lower) : normalizeCodecType(lower));
}

} // namespace

// Blank names match nothing, not even each other.
bool sameRegisteredName(const std::string &a, const std::string &b, RegisteredKind kind)
{
    const std::string key = registeredKey(a, kind);
    return !key.empty() && key == registeredKey(b, kind);
}

bool sameRegisteredName(const QString &a, const QString &b, RegisteredKind kind)
{
    return sameRegisteredName(toStd(a), toStd(b), kind);
}

QString transportDisplayName(const QString &type)
{
    const std::string canonical = normalizeTransportType(toStd(type));
    for (const auto &row : kDisplayNames) {
        if (canonical == row.type)
            return QString::fromUtf8(row.text);
    }
    return QString::fromStdString(canonical);
}

} // namespace rq6protocols
