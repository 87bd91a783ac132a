#include "protocols/ProtocolDraftOps.h"

#include "protocols/ProtocolAliases.h"
#include "protocols/ProtocolDocument.h"
#include "protocols/ProtocolJson.h"

#include <set>

namespace rq6protocols {

using nlohmann::json;

namespace {

std::string stringMember(const json &object, const char *key)
{
    auto member = object.find(key);
    return member != object.end() && member->is_string() ? member->get<std::string>() : std::string();
}

std::string canonicalType(const json &entry) { return normalizeTransportType(stringMember(entry, "type")); }

void resolveTarget(json &holder, const TargetIndex &targets, const std::set<std::string> &sharedNames)
{
    auto target = holder.find("default_target");
    if (target == holder.end() || !target->is_string())
        return;
    auto group = targets.find(target->get<std::string>());
    if (group != targets.end() && !sharedNames.count(group->second))
        *target = group->second;
}

bool isEnabled(const json &entry)
{
    auto enabled = entry.find("enabled");
    return enabled == entry.end() || (enabled->is_boolean() && enabled->get<bool>());
}

} // namespace

std::string draftJsonText(const json &value) { return dumpProtocolJson(value, 2); }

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
        std::string codec = stringMember(*options, "codec_type");
        if (trimAscii(codec).empty())
            codec = codecFromLegacyType(storedType);
        codec = normalizeCodecType(codec);
        if (isBusinessCodec(codec) && type == "mongoose_tcp")
            type = "persistent_tcp";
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

void resolveDefaultTargets(json &document, const TargetIndex &targets)
{
    if (!document.is_object())
        return;
    // A name that two groups share would make the target ambiguous; such groups keep their id.
    std::set<std::string> seen;
    std::set<std::string> shared;
    for (const auto &[id, name] : targets) {
        if (!seen.insert(name).second)
            shared.insert(name);
    }
    for (const char *key : {"triggers", "publishers"}) {
        auto list = document.find(key);
        if (list == document.end() || !list->is_array())
            continue;
        for (auto &entry : *list) {
            if (!entry.is_object())
                continue;
            resolveTarget(entry, targets, shared);
            auto options = entry.find("options");
            if (options != entry.end() && options->is_object())
                resolveTarget(*options, targets, shared);
        }
    }
}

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
    return entry.is_object() ? QString::fromStdString(stringMember(entry, "host")) : QString();
}

int publisherEndpointPort(const json &entry)
{
    if (!entry.is_object())
        return 0;
    auto port = entry.find("port");
    if (port == entry.end() || !port->is_number_integer())
        return 0;
    const auto value = port->get<int64_t>();
    return value >= 0 && value <= 65535 ? static_cast<int>(value) : 0;
}

int suggestFreePort(const json &document, const CapabilityView &capabilities, int direction, const QString &host,
                    int preferred, const QString &type)
{
    const int start = std::max(1, std::min(preferred, 65535));
    const std::string canonical = normalizeTransportType(type.toStdString());
    const bool publisher = direction == kPublisherDirection;
    const int wanted = publisher ? (canonical == "udp" ? 2 : 1)
                                 : (capabilities.isUdpTrigger(QString::fromStdString(canonical)) ? 2 : 1);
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
            if (entry.is_object() && isEnabled(entry) && publisherListenKind(entry) == wanted &&
                hostsOverlap(publisherEndpointHost(entry), compareHost))
                used.insert(publisherEndpointPort(entry));
        }
    }
    if (const json *triggers = list("triggers")) {
        for (const auto &entry : *triggers) {
            if (!entry.is_object() || !isEnabled(entry))
                continue;
            const ProtocolTransportInfo info = resolveTransport(entry);
            const std::string kindType = info.recognized ? info.transport : canonicalType(entry);
            const int kind = capabilities.isUdpTrigger(QString::fromStdString(kindType)) ? 2 : 1;
            if (kind == wanted && hostsOverlap(QString::fromStdString(stringMember(entry, "listen_host")), compareHost))
                used.insert(info.listenPort);
        }
    }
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
