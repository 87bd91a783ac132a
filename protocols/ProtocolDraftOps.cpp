/*
 * Rewrites a draft into canonical spelling and answers questions about the ports and hosts its
 * entries occupy. canonicalizeDraftEntries first migrates the lists and then settles type and
 * codec per entry, while resolveDefaultTargets replaces group ids by names. The publisher helpers
 * derive the effective endpoint from type, port and options, and suggestFreePort combines them
 * with resolveTransport to find a port that no enabled entry of the draft claims. Apart from the
 * rewriting functions, everything here only reads the document.
 */
#include "protocols/ProtocolDraftOps.h"

#include "protocols/ProtocolAliases.h"
#include "protocols/ProtocolDocument.h"
#include "protocols/ProtocolEntryRules.h"
#include "protocols/ProtocolJson.h"

#include <set>

namespace rq6protocols {

using nlohmann::json;

namespace {

std::string canonicalType(const json &entry) { return normalizeTransportType(stringMember(entry, "type")); }

// An absent or non-string default_target is left as it is.
void resolveTarget(json &holder, const TargetIndex &targets)
{
    auto target = holder.find("default_target");
    if (target != holder.end() && target->is_string())
        *target = targetDisplayName(targets, target->get<std::string>());
}

} // namespace

std::string draftJsonText(const json &value) { return dumpProtocolJson(value, 2); }

// normalizeEntry has to run first, as it creates options and moves a codec_type at entry level
// into it, where the code below reads it. An entry with a blank type or non-object options gets
// that migration and nothing more.
void canonicalizeEntry(json &entry, bool isTrigger)
{
    if (!entry.is_object())
        return;
    normalizeEntry(entry, isTrigger ? kTriggerDirection : kPublisherDirection);
    auto options = entry.find("options");
    if (options == entry.end() || !options->is_object())
        return;
    auto typeMember = entry.find("type");
    if (typeMember == entry.end() || !typeMember->is_string() || trimAscii(typeMember->get<std::string>()).empty())
        return;
    const std::string storedType = typeMember->get<std::string>();
    std::string type = normalizeTransportType(storedType);
    if (isTrigger) {
        // The codec is derived from storedType, the spelling before normalization, because an
        // older type name can itself imply the codec. A codec_type that is not blank takes
        // precedence.
        std::string codec = stringMember(*options, "codec_type");
        if (trimAscii(codec).empty())
            codec = codecFromLegacyType(storedType);
        codec = normalizeCodecType(codec);
        if (isBusinessCodec(codec) && type == "mongoose_tcp")
            type = "persistent_tcp";
        // "default" is not written, so an entry without a codec_type does not gain one that says
        // nothing.
        if (!codec.empty() && codec != "default")
            (*options)["codec_type"] = codec;
    }
    entry["type"] = type;
}

void canonicalizeDraftEntries(json &document)
{
    if (!document.is_object())
        return;
    normalizeCollections(document);
    for (const auto &[key, trigger] : {std::pair<const char *, bool>{"triggers", true}, {"publishers", false}}) {
        auto list = document.find(key);
        if (list == document.end() || !list->is_array())
            continue;
        for (auto &entry : *list)
            canonicalizeEntry(entry, trigger);
    }
}

// An unknown target is returned unchanged. With groups a1 "Line" and b2 "Dock", a1 becomes "Line";
// if b2 were also called "Line", a1 would stay a1.
std::string targetDisplayName(const TargetIndex &targets, const std::string &target)
{
    auto group = targets.find(target);
    if (group == targets.end())
        return target;
    // A name that two groups share would make the target ambiguous; such groups keep their id.
    for (const auto &[id, name] : targets) {
        if (id != group->first && name == group->second)
            return target;
    }
    return group->second;
}

void resolveDefaultTargets(json &document, const TargetIndex &targets)
{
    if (!document.is_object())
        return;
    for (const char *key : {"triggers", "publishers"}) {
        auto list = document.find(key);
        if (list == document.end() || !list->is_array())
            continue;
        for (auto &entry : *list) {
            if (!entry.is_object())
                continue;
            // Both places are needed: normalizeEntry keeps default_target on the entry for
            // triggers but moves it into options for publishers.
            resolveTarget(entry, targets);
            auto options = entry.find("options");
            if (options != entry.end() && options->is_object())
                resolveTarget(*options, targets);
        }
    }
}

// Returns 0 for a publisher that does not listen, 2 for one that listens on UDP and 1 for the
// other listeners. http, udp and tcp_forward listen only in "serve" mode, compared without regard
// to case or surrounding blanks; legacy_modbus does so without any mode.
int publisherListenKind(const json &entry)
{
    if (!entry.is_object())
        return 0;
    const std::string type = canonicalType(entry);
    if (type == "legacy_modbus")
        return 1;
    if (type != "http" && type != "udp" && type != "tcp_forward")
        return 0;
    auto options = entry.find("options");
    if (options == entry.end() || !options->is_object())
        return 0;
    const QString mode = QString::fromStdString(stringMember(*options, "mode")).trimmed();
    if (mode.compare(QLatin1String("serve"), Qt::CaseInsensitive) != 0)
        return 0;
    return type == "udp" ? 2 : 1;
}

bool hostsOverlap(const QString &a, const QString &b)
{
    const QString left = a.trimmed().toLower();
    const QString right = b.trimmed().toLower();
    return isWildcardHost(left) || isWildcardHost(right) || left == right;
}

// Only a host that is present and blank counts. A missing one does not, since
// publisherEndpointHost substitutes 127.0.0.1. For korvane_tallyform a string target_ip decides,
// whatever host says.
bool hasBlankTarget(const json &entry)
{
    if (!entry.is_object())
        return false;
    const std::string type = canonicalType(entry);
    if (type == "legacy_modbus")
        return false;
    if (type == "korvane_tallyform") {
        auto options = entry.find("options");
        if (options != entry.end() && options->is_object() && options->contains("target_ip") &&
            (*options)["target_ip"].is_string())
            return trimAscii((*options)["target_ip"].get<std::string>()).empty();
    }
    auto host = entry.find("host");
    return host != entry.end() && host->is_string() && trimAscii(host->get<std::string>()).empty();
}

QString publisherEndpointHost(const json &entry)
{
    if (!entry.is_object())
        return {};
    const std::string type = canonicalType(entry);
    // hostsOverlap treats the empty result as a wildcard, so this type competes with listeners on
    // any host.
    if (type == "legacy_modbus")
        return {}; // it listens on every interface
    auto host = entry.find("host");
    QString result = host != entry.end() && host->is_string() ? QString::fromStdString(host->get<std::string>())
                                                              : QStringLiteral("127.0.0.1");
    auto options = entry.find("options");
    if (type == "korvane_tallyform" && options != entry.end() && options->is_object()) {
        auto targetIp = options->find("target_ip");
        if (targetIp != options->end() && targetIp->is_string())
            result = QString::fromStdString(targetIp->get<std::string>());
    }
    return result;
}

int publisherEndpointPort(const json &entry)
{
    if (!entry.is_object())
        return 9001;
    // 9001 is the center's "no port given": the Modbus and Korvane types then take their own defaults.
    int port = 9001;
    auto member = entry.find("port");
    if (member != entry.end() && (member->is_number_integer() || member->is_number_unsigned()))
        port = intFromJson(*member, 9001);
    // Any other port is final and the options are not consulted. Without an option, 9001 turns
    // into 1502 for modbus, 502 for legacy_modbus and 8080 for korvane_tallyform; the remaining
    // types keep 9001.
    if (port != 9001)
        return port;
    const std::string type = canonicalType(entry);
    auto options = entry.find("options");
    const bool hasOptions = options != entry.end() && options->is_object();
    if (type == "modbus" || type == "legacy_modbus") {
        port = type == "modbus" ? 1502 : 502;
        if (hasOptions && options->contains("modbus_port"))
            port = intMember(*options, "modbus_port", port);
        return port;
    }
    if (type == "korvane_tallyform") {
        port = 8080;
        if (hasOptions && options->contains("target_port")) {
            const json &target = (*options)["target_port"];
            if (target.is_string() || target.is_number_integer())
                port = intFromJson(target, port);
        }
    }
    return port;
}

// Free means unclaimed by this draft; no socket is opened to test it. Entries count only if they
// are enabled, listen with the same kind of transport and have an overlapping host, so a UDP
// listener does not block the same number for the other kind.
int suggestFreePort(const json &document, const CapabilityView &capabilities, int direction, const QString &host,
                    int preferred, const QString &type)
{
    const int start = std::max(1, std::min(preferred, 65535));
    const std::string canonical = normalizeTransportType(type.toStdString());
    const bool publisher = direction == kPublisherDirection;
    const int wanted = publisher ? (canonical == "udp" ? 2 : 1)
                                 : (capabilities.isUdpTrigger(QString::fromStdString(canonical)) ? 2 : 1);
    // legacy_modbus listens on every interface, so the given host is replaced by an empty one,
    // which overlaps with all others.
    const QString compareHost = publisher && canonical == "legacy_modbus" ? QString() : host;

    std::set<int> used;
    auto list = [&document](const char *key) -> const json * {
        if (!document.is_object())
            return nullptr;
        auto found = document.find(key);
        return found != document.end() && found->is_array() ? &*found : nullptr;
    };
    if (const json *publishers = list("publishers")) {
        for (const auto &entry : *publishers) {
            if (entry.is_object() && isEntryEnabled(entry) && publisherListenKind(entry) == wanted &&
                hostsOverlap(publisherEndpointHost(entry), compareHost))
                used.insert(publisherEndpointPort(entry));
        }
    }
    if (const json *triggers = list("triggers")) {
        for (const auto &entry : *triggers) {
            if (!entry.is_object() || !isEntryEnabled(entry))
                continue;
            // Uses the effective port and not the stored one: where resolveTransport turns 9000
            // into 5501, it is 5501 that is taken.
            const ProtocolTransportInfo info = resolveTransport(entry);
            const std::string kindType = info.recognized ? info.transport : canonicalType(entry);
            const int kind = capabilities.isUdpTrigger(QString::fromStdString(kindType)) ? 2 : 1;
            if (kind == wanted && hostsOverlap(QString::fromStdString(stringMember(entry, "listen_host")), compareHost))
                used.insert(info.listenPort);
        }
    }
    // Searches upwards from start and then wraps round to 1. With 9000 and 9001 taken, a preferred
    // 9000 gives 9002; a preferred 70000 starts at 65535. If every port is claimed, start is
    // returned although it is in use.
    for (int port = start; port <= 65535; ++port) {
        if (!used.count(port))
            return port;
    }
    for (int port = 1; port < start; ++port) {
        if (!used.count(port))
            return port;
    }
    return start;
}

} // namespace rq6protocols
