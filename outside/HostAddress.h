#pragma once

// Host addresses typed by users or sent by centers, read in one strict form each, so that the text that was
// checked is the text that is used. The C library's resolver would take "19.20" for 19.0.0.20, "010.0.0.1" for
// 8.0.0.1 and "0x0A.0.0.1" for 10.0.0.1; none of these pass here.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace rq6outside {

// Four decimal parts of 0 to 255 separated by dots: no leading zeros ("0" itself is fine), no signs, blanks, hex
// or short forms.
std::optional<std::uint32_t> parseIpv4(std::string_view text);
// The dotted text of an address, most significant byte first.
std::string formatIpv4(std::uint32_t value);

// Whether the C library's resolver would read the text as an IPv4 address in any of its old forms (one to four
// parts, each decimal, octal with a leading 0 or hex with 0x), or the text holds only digits and dots. Such a text
// is an attempt at an address, never a host name.
bool looksLikeIpv4(std::string_view text);

// An IPv6 literal without brackets, optionally with a zone after "%" made of letters, digits, "-", "_" and "."
// (at most 64 of them). The normalised text is the address in its shortest lower-case form, then "%" and the zone
// as written.
std::optional<std::string> normalizedIpv6(std::string_view text);

// A DNS host name: labels of letters, digits, "-" and "_" separated by single dots (one trailing dot allowed), no
// label starting or ending with "-", at most 63 characters a label and 253 in all, and not looksLikeIpv4.
bool isHostName(std::string_view text);

enum class HostKind { Ipv4, Ipv6, Name };
struct Host {
    HostKind kind = HostKind::Name;
    std::string text; // normalised: the dotted address, the shortest IPv6 form with its zone, the name in lower case
};
// Any of the three; no value for anything else (blanks, control characters, brackets, a port, an empty text).
std::optional<Host> parseHost(std::string_view text);

// "host:port", with an IPv6 host in brackets: "[fe80::1%eth0]:50052".
std::string joinHostPort(std::string_view host, std::uint16_t port);

} // namespace rq6outside
