#pragma once

#include <QString>

#include <string>
#include <vector>

// The one place that knows how codecs and transports are spelt. Every normaliser, the transport resolution of an
// entry, the creation dialog and the option forms read these functions; nothing else compares spellings.
namespace rq6protocols {

// Text without space, tab, carriage return and line feed at both ends.
std::string trimAscii(const std::string &text);
// ASCII letters in lower case; other bytes as they are.
std::string asciiLower(const std::string &text);

// A business codec family: a customer framing on a long TCP connection that serves depalletizing.
struct CodecFamily {
    std::string codec;                     // canonical codec id
    std::vector<std::string> codecAliases; // codec spellings that mean the family
    bool codecAliasesAnyCase = false;      // the aliases above match in any letter case
    std::vector<std::string> combinedNames; // older combined transport-and-codec type names, exact
    bool softPackListenPort = false;        // the generic listen port 9000 stands for 5501
};

// Families in matching order (the order matters to the transport resolution).
const std::vector<CodecFamily> &codecFamilies();
// Index into codecFamilies() of the family whose codec aliases match `codec` as written, else -1.
int codecFamilyOfCodec(const std::string &codec);
// Index of the family that has `name` among its combined names (exact), else -1.
int codecFamilyOfCombinedName(const std::string &name);

// The connection rows of the transport table applied to `type` as written (no trimming): the short and long TCP
// spellings in any case become "mongoose_tcp" / "persistent_tcp", an empty type is "mongoose_tcp", anything else
// stays. This is what an entry's stored type means when the center runs it.
std::string connectionTransportAlias(const std::string &type);

// Canonical transport type of a trimmed text; an unknown type stays as written (trimmed), a blank one is empty.
std::string normalizeTransportType(const std::string &type);
QString normalizeTransportType(const QString &type);
// Canonical codec id of a trimmed text: family aliases, "default" in any case; else the trimmed text.
std::string normalizeCodecType(const std::string &codec);
QString normalizeCodecType(const QString &codec);
// The codec that an older combined type name implies (trimmed, exact), else empty.
std::string codecFromLegacyType(const std::string &type);
QString codecFromLegacyType(const QString &type);
// Whether the codec, normalised, is one of the business codec ids.
bool isBusinessCodec(const std::string &codec);
bool isBusinessCodec(const QString &codec);
// What a name given to a center's registered types names: a transport (trigger or publisher type) or a codec.
enum class RegisteredKind { Transport, Codec };
// Whether two names mean the same registered type: both trimmed, mapped through the aliases of their kind, and
// compared in any letter case; a blank name matches nothing. Offering, creating, filtering and looking up a type
// all compare through this, so that what is offered is also found.
bool sameRegisteredName(const std::string &a, const std::string &b, RegisteredKind kind);
bool sameRegisteredName(const QString &a, const QString &b, RegisteredKind kind);
// Source text (untranslated) shown for a transport: its display name, else its normalised text.
QString transportDisplayName(const QString &type);

// String literals would fit both overloads above.
inline std::string normalizeTransportType(const char *type) { return normalizeTransportType(std::string(type)); }
inline std::string normalizeCodecType(const char *codec) { return normalizeCodecType(std::string(codec)); }
inline std::string codecFromLegacyType(const char *type) { return codecFromLegacyType(std::string(type)); }
inline bool isBusinessCodec(const char *codec) { return isBusinessCodec(std::string(codec)); }

} // namespace rq6protocols
