/*
 * Judges a center's registered types against one algorithm, using a snapshot of three lists:
 * trigger types, publisher types and codecs (the interceptors). An algorithm id is first turned
 * into a key, from the center's catalogue or the built-in table, because capabilities list their
 * algorithms by key. Small yes-or-no rules then decide on one capability or one stored entry, and
 * capabilitiesForCreation applies the same rules to a copy of the snapshot. Registered names are
 * matched through sameRegisteredName, so aliases and letter case do not matter. The view holds
 * references to the snapshot and the catalogue, so both must outlive it.
 */
#include "protocols/ProtocolCapabilities.h"

#include "protocols/ProtocolAliases.h"
#include "protocols/ProtocolCatalogue.h"
#include "protocols/ProtocolDocument.h"

#include <algorithm>

namespace rq6protocols {

using algPlatform::GrpcTypes::ProtocolCapabilityInfo;
using algPlatform::GrpcTypes::ProtocolConfigSnapshotInfo;
using nlohmann::json;

namespace {


// Null is a normal result for an id outside the built-in table (0 to 6); the callers then fall
// back to an empty string.
const BuiltinAlgorithm *builtin(int id)
{
    for (const auto &row : builtinAlgorithms()) {
        if (row.type == id)
            return &row;
    }
    return nullptr;
}

// A center may register a type under an alias the client knows ("modbus_tcp" for modbus) or in another letter case
// while every entry is stored under the canonical name, so a registered name counts after the same mapping.
bool registersType(const ProtocolCapabilityInfo &capability, const std::string &type)
{
    return sameRegisteredName(capability.name, type, RegisteredKind::Transport);
}

bool isLongConnection(const std::string &type)
{
    return sameRegisteredName(type, "persistent_tcp", RegisteredKind::Transport);
}

// Base 10 is fixed, so "12" and "-3" count as numbers while "0x1F" and an empty text do not.
bool isNumeric(const QString &text)
{
    bool ok = false;
    text.toLongLong(&ok, 10);
    return ok;
}

} // namespace

bool isGenericPublisherType(const QString &type)
{
    const std::string name = type.toStdString();
    for (const char *generic : {"mongoose_tcp", "tcp_forward", "udp", "http"}) {
        if (sameRegisteredName(name, generic, RegisteredKind::Transport))
            return true;
    }
    return false;
}

QString CapabilityView::algorithmKey(int id) const
{
    for (const auto &entry : catalog) {
        if (entry.algorithm_id != id)
            continue;
        const QString key = QString::fromStdString(entry.key).trimmed();
        // A key of digits only cannot match the names that capabilities list. For id 3 with the
        // catalogue key "3", the built-in key of 3 is used instead.
        if (!key.isEmpty() && !isNumeric(key))
            return key;
        // The first row with the id decides: when its key is unusable the built-in table follows,
        // not a later row with the same id.
        break;
    }
    const auto *row = builtin(id);
    return row ? row->key : QString();
}

QString CapabilityView::algorithmName(int id) const
{
    for (const auto &entry : catalog) {
        if (entry.algorithm_id != id)
            continue;
        const QString name = QString::fromStdString(entry.name_zh).trimmed();
        if (!name.isEmpty())
            return name;
        break;
    }
    const auto *row = builtin(id);
    return row ? row->label : QString();
}

QString CapabilityView::algorithmEnglishName(int id) const
{
    for (const auto &entry : catalog) {
        if (entry.algorithm_id == id)
            return QString::fromStdString(entry.name_en).trimmed();
    }
    return QString();
}

bool CapabilityView::hasCapabilityCatalog() const
{
    return !snapshot.trigger_protocols.empty() || !snapshot.publisher_protocols.empty() ||
           !snapshot.interceptors.empty();
}

bool CapabilityView::capabilitySupportsAlgorithm(const ProtocolCapabilityInfo &capability, int id) const
{
    // An empty algorithm list counts as support here. Callers that need an explicit mention of the
    // algorithm go through listsAndSupports.
    if (capability.algorithms.empty() || id == -1)
        return true;
    const QString key = algorithmKey(id);
    // Without a key there is nothing to compare, so an id that neither table knows hides no
    // capability.
    if (key.isEmpty())
        return true;
    return std::any_of(capability.algorithms.begin(), capability.algorithms.end(), [&key](const std::string &name) {
        return QString::fromStdString(name).compare(key, Qt::CaseInsensitive) == 0;
    });
}

bool CapabilityView::listsAndSupports(const ProtocolCapabilityInfo &capability) const
{
    // Stricter than capabilitySupportsAlgorithm: a capability without a list fails here, so that
    // the filter rules can treat generic types separately.
    return !capability.algorithms.empty() && capabilitySupportsAlgorithm(capability, algorithmType);
}

bool CapabilityView::capabilityMatchesFilter(const ProtocolCapabilityInfo &capability, int direction) const
{
    if (!filtered() || listsAndSupports(capability) || isCustomTypeForEveryAlgorithm(capability))
        return true;
    if (direction == kPublisherDirection)
        return isGenericPublisherType(QString::fromStdString(capability.name));
    // A long connection carries an algorithm through its codec, so the trigger stays on offer as
    // long as at least one registered codec lists the algorithm. With no such codec it is hidden.
    if (isLongConnection(capability.name)) {
        return std::any_of(snapshot.interceptors.begin(), snapshot.interceptors.end(),
                           [this](const ProtocolCapabilityInfo &codec) { return listsAndSupports(codec); });
    }
    return false;
}

bool CapabilityView::codecSupportsFilter(const QString &codec) const
{
    if (!filtered())
        return true;
    // Normalising trims, so a blank codec becomes empty here. Like "default" it is bound to no
    // algorithm and passes. A named codec must be registered and list the algorithm.
    const QString canonical = normalizeCodecType(codec);
    if (canonical.isEmpty() || canonical == QLatin1String("default"))
        return true;
    return std::any_of(snapshot.interceptors.begin(), snapshot.interceptors.end(),
                       [&](const ProtocolCapabilityInfo &c) {
                           return sameRegisteredName(QString::fromStdString(c.name), canonical, RegisteredKind::Codec) &&
                                  listsAndSupports(c);
                       });
}

bool CapabilityView::entryMatchesFilter(const json &entry, int direction) const
{
    // Without registrations, or for an entry that is no object, there is nothing to judge by, so
    // the entry stays listed.
    if (!filtered() || !hasCapabilityCatalog() || !entry.is_object())
        return true;
    const bool trigger = direction == kTriggerDirection;
    const ProtocolTransportInfo info = resolveTransport(entry);
    const std::string rawType = entry.contains("type") && entry["type"].is_string() ? entry["type"].get<std::string>()
                                                                                  : std::string();
    // For a trigger the resolved transport wins, because an older type name may combine transport
    // and codec. A publisher is judged by its normalised type alone.
    const std::string type = trigger && info.recognized ? info.transport : normalizeTransportType(rawType);
    const auto &list = trigger ? snapshot.trigger_protocols : snapshot.publisher_protocols;
    bool genericTrigger = false;
    for (const auto &capability : list) {
        if (!registersType(capability, type))
            continue;
        if (listsAndSupports(capability) || isCustomTypeForEveryAlgorithm(capability))
            return true;
        if (!trigger && isGenericPublisherType(QString::fromStdString(type)))
            return true;
        // This is remembered rather than returned, because a later capability under the same type
        // may still list the algorithm and settle the matter at once.
        if (trigger && capability.algorithms.empty() && isLongConnection(type))
            genericTrigger = true;
    }
    // Also reached when no capability is registered under the entry's type; such an entry is not
    // listed while a filter is set.
    if (!genericTrigger)
        return false;
    std::string codec;
    auto options = entry.find("options");
    if (options != entry.end() && options->is_object() && options->contains("codec_type") &&
        (*options)["codec_type"].is_string())
        codec = normalizeCodecType((*options)["codec_type"].get<std::string>());
    // The explicit codec_type option comes first; the codec implied by the resolved transport only
    // fills in when the option is missing, blank or not a string.
    if (codec.empty() && info.recognized)
        codec = normalizeCodecType(info.codec);
    // Checked before the call because codecSupportsFilter accepts blank and "default" codecs,
    // whereas a generic long connection without a business codec must not be listed.
    if (codec.empty() || codec == "default")
        return false;
    return codecSupportsFilter(QString::fromStdString(codec));
}

// The pointer leads into the snapshot's own list, so it is valid only while that list is alive and
// unchanged.
const ProtocolCapabilityInfo *CapabilityView::findTransportCapability(const QString &type, int direction) const
{
    const auto &list = direction == kTriggerDirection ? snapshot.trigger_protocols : snapshot.publisher_protocols;
    for (const auto &capability : list) {
        if (registersType(capability, type.toStdString()))
            return &capability;
    }
    return nullptr;
}

const ProtocolCapabilityInfo *CapabilityView::findCodecCapability(const QString &codec) const
{
    for (const auto &capability : snapshot.interceptors) {
        if (sameRegisteredName(QString::fromStdString(capability.name), codec, RegisteredKind::Codec))
            return &capability;
    }
    return nullptr;
}

bool CapabilityView::isRegisteredIn(const QString &type, bool triggers) const
{
    return findTransportCapability(type, triggers ? kTriggerDirection : kPublisherDirection) != nullptr;
}

bool CapabilityView::isUdpTrigger(const QString &type) const
{
    for (const auto &capability : snapshot.trigger_protocols) {
        // The first trigger registered under the type decides, even if a later one has another
        // listener transport.
        if (registersType(capability, type.toStdString()))
            return QString::fromStdString(capability.listener_transport).trimmed().compare(QLatin1String("udp"),
                                                                            Qt::CaseInsensitive) == 0;
    }
    return false;
}

ProtocolConfigSnapshotInfo CapabilityView::capabilitiesForCreation() const
{
    // The filter works on a copy. The predicates below keep reading the full snapshot, so removing
    // codecs from the copy first does not affect which long-connection triggers survive.
    ProtocolConfigSnapshotInfo copy = snapshot;
    if (filtered() && hasCapabilityCatalog()) {
        auto removeIf = [](std::vector<ProtocolCapabilityInfo> &list, auto drop) {
            list.erase(std::remove_if(list.begin(), list.end(), drop), list.end());
        };
        removeIf(copy.publisher_protocols,
                 [this](const ProtocolCapabilityInfo &c) { return !capabilityMatchesFilter(c, kPublisherDirection); });
        removeIf(copy.interceptors, [this](const ProtocolCapabilityInfo &c) { return !listsAndSupports(c); });
        removeIf(copy.trigger_protocols,
                 [this](const ProtocolCapabilityInfo &c) { return !capabilityMatchesFilter(c, kTriggerDirection); });
    }
    for (auto &capability : copy.trigger_protocols) {
        // With the display name cleared, capabilityTitle shows the plain type name for a long
        // connection that was kept for its codecs' sake.
        if (filtered() && hasCapabilityCatalog() && capability.algorithms.empty() && isLongConnection(capability.name))
            capability.display_name.clear();
    }
    return copy;
}

bool isCustomTypeForEveryAlgorithm(const ProtocolCapabilityInfo &capability)
{
    return capability.algorithms.empty() &&
           QString::fromStdString(capability.category).trimmed().compare(QLatin1String("custom"), Qt::CaseInsensitive) == 0;
}

bool isGenericTrigger(const ProtocolCapabilityInfo &capability)
{
    // Custom types are excluded because they are offered for any algorithm and need no codec to
    // qualify.
    return capability.algorithms.empty() && !isCustomTypeForEveryAlgorithm(capability) &&
           isLongConnection(capability.name);
}

std::string capabilityTitle(const ProtocolCapabilityInfo &capability)
{
    return capability.display_name.empty() ? capability.name : capability.display_name;
}

} // namespace rq6protocols
