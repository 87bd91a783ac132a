/*
 * Reads text as an IPv4 address, an IPv6 address or a host name, and gives back a rebuilt or
 * normalised copy. parseHost sets the order: strict IPv4 first, then IPv6 for any text with a
 * colon, then the host name. The loose IPv4 test guards that last step, so that text refused as a
 * strict address cannot pass as a name. The functions keep no shared state.
 */
#include "outside/HostAddress.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>

namespace rq6outside {

namespace {

// Plain ASCII ranges keep the answer independent of the locale, and a negative char is simply
// refused.
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// One part of an inet_aton address: decimal, octal after a leading 0, or hex after 0x (digits may be absent).
bool isAtonPart(std::string_view part) {
    if (part.empty()) return false;
    if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X'))
        return std::all_of(part.begin() + 2, part.end(), isHexDigit);
    return std::all_of(part.begin(), part.end(), isDigit);
}

bool isZone(std::string_view zone) {
    if (zone.empty() || zone.size() > 64) return false;
    return std::all_of(zone.begin(), zone.end(),
                       [](char c) { return isLetter(c) || isDigit(c) || c == '-' || c == '_' || c == '.'; });
}

} // namespace

std::optional<std::uint32_t> parseIpv4(std::string_view text) {
    std::uint32_t value = 0;
    int parts = 0;
    std::size_t at = 0;
    while (true) {
        const std::size_t dot = text.find('.', at);
        const std::string_view part = text.substr(at, dot == std::string_view::npos ? std::string_view::npos : dot - at);
        // An empty part covers empty text as well as leading, doubled and trailing dots. Three
        // digits at most keep the sum below at 999 or less, so it cannot overflow.
        if (part.empty() || part.size() > 3 || !std::all_of(part.begin(), part.end(), isDigit)) return std::nullopt;
        if (part.size() > 1 && part[0] == '0') return std::nullopt;
        unsigned byte = 0;
        for (const char c : part) byte = byte * 10 + unsigned(c - '0');
        // A fifth part stops here, before another shift would push the first byte out of the 32
        // bits.
        if (byte > 255 || ++parts > 4) return std::nullopt;
        value = (value << 8) | byte;
        if (dot == std::string_view::npos) break;
        at = dot + 1;
    }
    if (parts != 4) return std::nullopt;
    return value;
}

std::string formatIpv4(std::uint32_t value) {
    return std::to_string((value >> 24) & 0xFF) + '.' + std::to_string((value >> 16) & 0xFF) + '.' +
           std::to_string((value >> 8) & 0xFF) + '.' + std::to_string(value & 0xFF);
}

bool looksLikeIpv4(std::string_view text) {
    if (text.empty()) return false;
    // Catches what the loop below would turn down, such as "1.2.3.4.5" or "1..2".
    if (std::all_of(text.begin(), text.end(), [](char c) { return isDigit(c) || c == '.'; })) return true;
    int parts = 0;
    std::size_t at = 0;
    while (true) {
        const std::size_t dot = text.find('.', at);
        const std::string_view part = text.substr(at, dot == std::string_view::npos ? std::string_view::npos : dot - at);
        // The resolver takes one trailing dot as well.
        if (part.empty() && dot == std::string_view::npos && parts > 0) break;
        // "0x0A.1" passes with two parts; "10.example" fails at its second part and may still be a
        // host name.
        if (!isAtonPart(part) || ++parts > 4) return false;
        if (dot == std::string_view::npos) break;
        at = dot + 1;
    }
    return true;
}

std::optional<std::string> normalizedIpv6(std::string_view text) {
    const std::size_t percent = text.find('%');
    const std::string_view address = text.substr(0, percent);
    std::string zone;
    if (percent != std::string_view::npos) {
        const std::string_view z = text.substr(percent + 1);
        if (!isZone(z)) return std::nullopt;
        zone = "%" + std::string(z);
    }
    // inet_pton reads up to a NUL; the text must be exactly the address.
    if (address.empty() || address.size() > 45 || address.find(':') == std::string_view::npos) return std::nullopt;
    // A string_view need not end in a NUL, which inet_pton relies on.
    const std::string copy(address);
    if (copy.find('\0') != std::string::npos) return std::nullopt;
    in6_addr bytes{};
    if (inet_pton(AF_INET6, copy.c_str(), &bytes) != 1) return std::nullopt;
    char out[INET6_ADDRSTRLEN] = {};
    // Printing the parsed bytes gives each address one spelling: "FE80:0:0::1" becomes "fe80::1".
    if (!inet_ntop(AF_INET6, &bytes, out, sizeof out)) return std::nullopt;
    return std::string(out) + zone;
}

bool isHostName(std::string_view text) {
    // 254 leaves room for a trailing dot; the limit of 253 applies once it is removed.
    if (text.empty() || text.size() > 254 || looksLikeIpv4(text)) return false;
    // Only one dot goes: "a.." still ends in an empty label and is refused.
    if (text.back() == '.') text.remove_suffix(1);
    if (text.empty() || text.size() > 253) return false;
    std::size_t at = 0;
    while (true) {
        const std::size_t dot = text.find('.', at);
        const std::string_view label = text.substr(at, dot == std::string_view::npos ? std::string_view::npos : dot - at);
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
        if (!std::all_of(label.begin(), label.end(),
                         [](char c) { return isLetter(c) || isDigit(c) || c == '-' || c == '_'; }))
            return false;
        if (dot == std::string_view::npos) break;
        at = dot + 1;
    }
    return true;
}

std::optional<Host> parseHost(std::string_view text) {
    if (const auto v4 = parseIpv4(text)) return Host{HostKind::Ipv4, formatIpv4(*v4)};
    if (text.find(':') != std::string_view::npos) {
        if (auto v6 = normalizedIpv6(text)) return Host{HostKind::Ipv6, std::move(*v6)};
        // A colon is in no valid host name, so a failed IPv6 reading is final.
        return std::nullopt;
    }
    if (!isHostName(text)) return std::nullopt;
    // A trailing dot stays, as isHostName shortens only its own view: "Example.COM." becomes
    // "example.com.".
    std::string name(text);
    std::transform(name.begin(), name.end(), name.begin(), [](char c) { return char(std::tolower((unsigned char)c)); });
    return Host{HostKind::Name, std::move(name)};
}

std::string joinHostPort(std::string_view host, std::uint16_t port) {
    const std::string p = std::to_string(port);
    // The host must come without brackets, since any colon in it adds a pair.
    if (host.find(':') != std::string_view::npos) return "[" + std::string(host) + "]:" + p;
    return std::string(host) + ":" + p;
}

} // namespace rq6outside
