#pragma once

#include "client/CenterTypes.h"
#include "protocols/ProtocolAliases.h"
#include "protocols/ProtocolCatalogue.h"

#include <QString>
#include <nlohmann/json.hpp>

#include <vector>

// Naming and offering new protocol entries: what the creation dialog proposes and which registered types fit.
namespace rq6protocols {

// A name made from a protocol type: lower case, anything but letters, digits, "_" and "-" turned into "_", runs of
// "_" folded, "_" stripped at both ends; "protocol" when nothing is left.
QString protocolNameFromType(const QString &type);
// baseName, or baseName_2, _3, ... when the name is taken by an entry of the same direction in the draft.
QString uniqueProtocolName(const nlohmann::json &draft, const QString &baseName, int direction);
// A capability's direction ("trigger", "forward"/"publisher", or blank for both) fits the entry direction.
bool capabilityMatchesDirection(const algPlatform::GrpcTypes::ProtocolCapabilityInfo &capability, int direction);
// Some capability of the list fits the direction and is registered under the name (sameRegisteredName).
bool capabilityListContains(const std::vector<algPlatform::GrpcTypes::ProtocolCapabilityInfo> &list, int direction,
                            const QString &name, RegisteredKind kind);
// The codec a template's options name, trimmed; empty when none.
QString templateCodecType(const ProtocolTemplate &source);

} // namespace rq6protocols
