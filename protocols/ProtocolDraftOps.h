#pragma once

#include "protocols/ProtocolCapabilities.h"

#include <QString>
#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <string>

// Operations on the draft document between the center's text and the visual editor.
namespace rq6protocols {

// The text of the full-JSON view: two-space indentation, invalid UTF-8 replaced.
std::string draftJsonText(const nlohmann::json &value);

// Entries in their canonical transport and codec form.
void canonicalizeEntry(nlohmann::json &entry, bool isTrigger);
void canonicalizeDraftEntries(nlohmann::json &document);

// Camera-group ids in default targets become the group's name when no other group has that name.
using TargetIndex = std::map<std::string, std::string>; // group id -> display name
void resolveDefaultTargets(nlohmann::json &document, const TargetIndex &targets);
// The group's name for a group id whose name no other group has; any other target as it is.
std::string targetDisplayName(const TargetIndex &targets, const std::string &target);

// Listener kinds: 0 none, 1 TCP, 2 UDP.
int publisherListenKind(const nlohmann::json &entry);
bool hostsOverlap(const QString &a, const QString &b);
bool hasBlankTarget(const nlohmann::json &entry);
// Where a publisher sends to or, when it listens, listens on.
QString publisherEndpointHost(const nlohmann::json &entry);
int publisherEndpointPort(const nlohmann::json &entry);

// The first port from `preferred` on that no enabled listener of the same kind uses on an overlapping host.
int suggestFreePort(const nlohmann::json &document, const CapabilityView &capabilities, int direction,
                    const QString &host, int preferred, const QString &type);

} // namespace rq6protocols
